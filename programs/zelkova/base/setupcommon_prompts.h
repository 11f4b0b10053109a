// The one box every setup window (and the main window's connection reset) shows for a failed query
// or command: its text made by FailureBoxText, its icon and title as the box names them.
#pragma once

#include <string>

#include "kit/commandoutcome.h"
#include "programs/zelkova/base/setupcommon.h"

namespace zelkova {

// Shows box for error e (an empty title: the program's title); gives the button it closed with.
int ShowFailureBox(const FailureBox& box, const nvforms::RuntimeError& e);

// The box of a window whose reading stopped because the camera did not answer (IsNoAnswer): the
// error's description, exclamation icon, the title "Communication Error".
void ShowNoAnswerBox(const nvforms::RuntimeError& e);

// The box of a setup window's command the camera did not take (outcome not Taken), titled as the
// setup windows' communication errors: a refusal in the camera's words, a command never answered
// as possibly taken followed by consequence (what the window does about it), a command the link
// did not send in the link's words (without them, the windows' send error).
void ShowCommandOutcomeBox(const std::string& command, const zelkit::CommandOutcome& outcome,
                           const std::string& consequence = {});

}  // namespace zelkova
