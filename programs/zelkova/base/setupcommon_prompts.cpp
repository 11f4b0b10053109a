/*
 * Puts failed queries and commands on screen as message boxes. The wording mostly comes from
 * elsewhere: FailureBoxText, the error's own description, OutcomeText or the link's words. What is
 * decided here is the icon, the title and the text used when an unsent command has no words.
 * Nothing is kept between calls.
 */
#include "programs/zelkova/base/setupcommon_prompts.h"

#include <optional>
#include <string>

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

void ShowCommandOutcomeBox(const std::string& command, const zelkit::CommandOutcome& outcome,
                           const std::string& consequence) {
    const std::string title = LoadString(IDS_SETUP_COMM_ERROR_TITLE);
    switch (outcome.result) {
    case zelkit::CommandResult::Taken: return;
    case zelkit::CommandResult::Refused:
        nvforms::MsgBox(zelkit::OutcomeText(command, outcome), nvforms::vbExclamation, title);
        return;
    case zelkit::CommandResult::Unanswered:
        // The joining space goes in only with a consequence, so without one the text ends exactly
        // as OutcomeText gives it.
        nvforms::MsgBox(zelkit::OutcomeText(command, outcome) + (consequence.empty() ? "" : " " + consequence),
                        nvforms::vbExclamation, title);
        return;
    case zelkit::CommandResult::NotSent:
        // Without words from the link, the text falls back to the general send error and the icon
        // rises from exclamation to critical.
        if (!outcome.words.empty()) nvforms::MsgBox(outcome.words, nvforms::vbExclamation, title);
        else nvforms::MsgBox(LoadString(IDS_SETUP_SEND_ERROR), nvforms::vbCritical, title);
        return;
    }
}

}  // namespace zelkova
