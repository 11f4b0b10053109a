// What a window's code asks of the program and the screen: the program's folder, title and
// version, the screen's scale and work area in twips, the busy pointer, and one pass of events.
#pragma once

#include <QString>

namespace nvforms {

// Mouse pointers a window sets on the screen.
enum MousePointerConstants { vbDefault = 0, vbHourglass = 11 };

namespace App {
// Folder of the running program, without a trailing separator.
QString Path();
// File name of the running program without folder and extension.
QString EXEName();
// The program's title: the program's name until one is set. Setting it also sets the title of
// the program's message boxes (programTitle in the prompt layer).
QString Title();
void setTitle(const QString& title);
// Version of the build.
int Major();
int Minor();
int Revision();
}  // namespace App

namespace Screen {
double TwipsPerPixelX();
double TwipsPerPixelY();
// The desktop's work area (the screen less panels) in twips: x scale for left and width, y for
// top and height.
void GetWorkArea(int& left, int& top, int& width, int& height);
// vbDefault or vbHourglass; other values fall back to the default pointer.
int MousePointer();
void setMousePointer(int pointer);
}  // namespace Screen

// Runs what is waiting once: Qt's pending events and the thread's platform messages. The user's
// input to windows open before it is held until the work that calls it is done (BusyScope).
void DoEvents();

}  // namespace nvforms
