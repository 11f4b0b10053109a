// The clipboard as the programs use it: one picture at a time. Programs run on the system
// clipboard; tests install a fake (testing/fakes.h) so they neither read nor spoil the desktop's.
#pragma once

#include <QImage>

namespace nvforms {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Empties the clipboard.
    virtual void Clear() = 0;
    // Puts a picture on the clipboard in place of what it held.
    virtual void SetData(const QImage& picture) = 0;
    // The picture on the clipboard; a null image when it holds none.
    virtual QImage GetData() const = 0;
};

// The process's clipboard: the system one until another is installed.
Clipboard& clipboard();
// Installs a clipboard (nullptr: back to the system one); returns the one installed before. The
// caller keeps it alive while installed.
Clipboard* setClipboard(Clipboard* c);

}  // namespace nvforms
