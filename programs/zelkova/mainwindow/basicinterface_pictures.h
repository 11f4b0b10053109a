// The main window's toolbar pictures, drawn in code: the camera toolbar's large ones (a normal and
// a greyed set), the view toolbar's and the control toolbar's, each by its key.
#pragma once

#include <QPixmap>
#include <QString>

namespace zelkova {

inline constexpr int kLargePicturePixels = 18;
inline constexpr int kViewPicturePixels = 24;
inline constexpr int kControlPicturePixels = 16;

// The picture of a key at that size; disabled: the greyed look of a button that cannot be used.
QPixmap MainWindowPicture(const QString& key, int pixels, bool disabled = false);

}  // namespace zelkova
