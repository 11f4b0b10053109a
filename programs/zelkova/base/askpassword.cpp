/*
 * Asks for the control password in a masked box and checks the answer, unless the stored value is
 * empty.
 */
#include "programs/zelkova/base/askpassword.h"

#include <string>

#include "forms/prompter.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/controlpassword.h"

namespace zelkova {
namespace {

// Wipes the typed text before its storage is given back.
void wipe(std::string& text) {
    // Volatile keeps the compiler from dropping writes to a text that is not read again.
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

}  // namespace

bool AskControlPassword() {
    if (ControlPasswordIsEmpty(g_ControlPassword)) return true;
    nvforms::InputAnswer answer =
        nvforms::askInput("Enter Password", std::string("ZelkovaPassword"), std::string(), /*password=*/true);
    const bool allowed = answer.status == nvforms::PromptStatus::Accepted &&
                         ControlPasswordMatches(g_ControlPassword, answer.text);
    // The text is wiped on both outcomes, before the message box can wait for the user.
    wipe(answer.text);
    if (!allowed) nvforms::MsgBox("Invalid Password");
    return allowed;
}

}  // namespace zelkova
