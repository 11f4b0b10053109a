#include "programs/zelkova/base/setupcommon_prompts.h"

#include <optional>

#include "forms/prompter.h"
#include "programs/zelkova/base/strings.h"

namespace zelkova {

int ShowFailureBox(const FailureBox& box, const nvforms::RuntimeError& e) {
    const std::optional<std::string> title =
        box.title.empty() ? std::nullopt : std::optional<std::string>(box.title);
    return nvforms::MsgBox(FailureBoxText(box, e), box.icon, title);
}

void ShowNoAnswerBox(const nvforms::RuntimeError& e) {
    nvforms::MsgBox(e.description(), nvforms::vbExclamation, LoadString(IDS_SETUP_COMM_ERROR_TITLE));
}

}  // namespace zelkova
