#include "forms/app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include "forms/core/twips.h"
#include "forms/inputgate.h"
#include "forms/prompter.h"
#include "platform/win/messages.h"

#ifndef NORVALE_VERSION_MAJOR
#define NORVALE_VERSION_MAJOR 0
#define NORVALE_VERSION_MINOR 0
#define NORVALE_VERSION_PATCH 0
#endif

namespace nvforms {
namespace {
QString g_title;
bool g_titleSet = false;
int g_pointer = vbDefault;
}  // namespace

namespace App {
QString Path() { return QCoreApplication::applicationDirPath(); }

QString EXEName() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

QString Title() { return g_titleSet ? g_title : EXEName(); }

void setTitle(const QString& title) {
    g_title = title;
    g_titleSet = true;
    // Message boxes of the program's own code carry this title when they name none.
    setProgramTitle(title.toStdString());
}

int Major() { return NORVALE_VERSION_MAJOR; }
int Minor() { return NORVALE_VERSION_MINOR; }
int Revision() { return NORVALE_VERSION_PATCH; }
}  // namespace App

namespace Screen {
double TwipsPerPixelX() { return nvforms::TwipsPerPixelX(); }
double TwipsPerPixelY() { return nvforms::TwipsPerPixelY(); }

void GetWorkArea(int& left, int& top, int& width, int& height) {
    QScreen* s = QGuiApplication::primaryScreen();
    const QRect r = s ? s->availableGeometry() : QRect();
    left = PixelsToTwipsX(r.left());
    top = PixelsToTwipsY(r.top());
    width = PixelsToTwipsX(r.width());
    height = PixelsToTwipsY(r.height());
}

int MousePointer() { return g_pointer; }

void setMousePointer(int pointer) {
    const int wanted = pointer == vbHourglass ? vbHourglass : vbDefault;
    if (wanted == g_pointer) return;
    // One override at most, so a pair of sets always restores the pointer.
    if (g_pointer == vbHourglass) QApplication::restoreOverrideCursor();
    if (wanted == vbHourglass) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    g_pointer = wanted;
}
}  // namespace Screen

void DoEvents() {
    // What runs here is the work's own progress; the user's input acts once the work is done.
    const BusyScope busy;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ::PumpWaitingMessages();
}

}  // namespace nvforms
