// The one box every setup window (and the main window's connection reset) shows for a failed query
// or command: its text made by FailureBoxText, its icon and title as the box names them.
#pragma once

#include "programs/zelkova/base/setupcommon.h"

namespace zelkova {

// Shows box for error e (an empty title: the program's title); gives the button it closed with.
int ShowFailureBox(const FailureBox& box, const nvforms::RuntimeError& e);

}  // namespace zelkova
