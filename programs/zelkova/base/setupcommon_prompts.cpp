#include "programs/zelkova/base/setupcommon_prompts.h"

#include <optional>

#include "forms/prompter.h"

namespace zelkova {

int ShowFailureBox(const FailureBox& box, const nvforms::RuntimeError& e) {
    const std::optional<std::string> title =
        box.title.empty() ? std::nullopt : std::optional<std::string>(box.title);
    return nvforms::MsgBox(FailureBoxText(box, e), box.icon, title);
}

}  // namespace zelkova
