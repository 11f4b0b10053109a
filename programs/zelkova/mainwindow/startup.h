// The program's start: the settings store, the image folder, the take-over of settings that older
// versions kept in the runtime's own settings area, and the one main window.
#pragma once

#include <QPointer>

namespace zelkova {

class BasicInterface;

// The one main window; null before it is made and once it is gone.
extern QPointer<BasicInterface> g_MainForm;

inline constexpr const char* kAppName = "Zelkova";
inline constexpr const char* kMainWindowName = "BasicInterface";

// Everything of the start before the main window: image files off, the settings store of
// application "Zelkova", the image folder ("ImageSaveDirectory" of "General", default the current
// directory), and the older sections "Window Metrics" and "Learn Options" moved into the store
// (flushed, then deleted from the old place, only when either held a value). A store that cannot
// be made raises.
void PrepareProgramState();
// Makes a fresh main window (unloading one that is there), loads and shows it.
void ShowMainWindow();
// The whole start: PrepareProgramState, then ShowMainWindow.
void Main();

}  // namespace zelkova
