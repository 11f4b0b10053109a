// The codes the controls' mouse events carry: button 1 left, 2 right, 4 middle; shift state
// 1 Shift, 2 Ctrl, 4 Alt.
#pragma once
#include <Qt>

namespace nvforms {

inline int mouseButtonCode(Qt::MouseButton b) {
    return b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : b == Qt::MiddleButton ? 4 : 0;
}

inline int shiftCode(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

}  // namespace nvforms
