// The button of a message box that gives one of its answers (vbOK, vbYes, vbCancel, ...).
#pragma once

#include <QMessageBox>

namespace nvforms {

QMessageBox::StandardButton StandardButtonOf(int answer);

}  // namespace nvforms
