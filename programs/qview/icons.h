// The viewer's toolbar pictures, drawn at 16 x 16.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>

namespace cvqview {

// The picture of a key of the toolbar image list: "Back", "Forward", "Download", "Save",
// "RefreshBAD", "Refresh", "tif", "bmp", "Clear".
QPixmap ToolbarPicture(const QString& key);

// The face a word of a picture ("bmp", "tif") is written in: bold, at the largest size (at most
// 8 pixels) at which the whole word fits inside the picture's frame.
QFont PictureWordFont(const QString& word);

}  // namespace cvqview
