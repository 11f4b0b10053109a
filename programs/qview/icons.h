// The viewer's toolbar pictures, drawn at 16 x 16.
#pragma once

#include <QPixmap>
#include <QString>

namespace cvqview {

// The picture of a key of the toolbar image list: "Back", "Forward", "Download", "Save",
// "RefreshBAD", "Refresh", "tif", "bmp", "Clear".
QPixmap ToolbarPicture(const QString& key);

}  // namespace cvqview
