/*
 * Routes clipboard() to the Clipboard that setClipboard last stored, or to a wrapper over Qt's
 * clipboard while that pointer is null.
 */
#include "forms/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace nvforms {
namespace {

class SystemClipboard final : public Clipboard {
public:
    void Clear() override { QGuiApplication::clipboard()->clear(); }
    void SetData(const QImage& picture) override { QGuiApplication::clipboard()->setImage(picture); }
    QImage GetData() const override { return QGuiApplication::clipboard()->image(); }
};

Clipboard* g_clipboard = nullptr;

}  // namespace

Clipboard& clipboard() {
    static SystemClipboard system;
    return g_clipboard ? *g_clipboard : system;
}

// A null return means the system clipboard was in use, and passing it back restores that.
Clipboard* setClipboard(Clipboard* c) {
    Clipboard* before = g_clipboard;
    g_clipboard = c;
    return before;
}

}  // namespace nvforms
