// The program's start: the settings store, the image folder, the take-over of settings that older
// versions kept in the runtime's own settings area, and the one main window. Beside it the routines
// every window shares: writing a dialog's changed camera settings, and a few small questions.
#pragma once

#include <QPointer>

#include <string>

struct IDvASCIIConnection;
struct _Application;

namespace zelkova {

class BasicInterface;

// The one main window; null before it is made and once it is gone.
extern QPointer<BasicInterface> g_MainForm;

inline constexpr const char* kAppName = "Zelkova";
inline constexpr const char* kMainWindowName = "BasicInterface";
inline constexpr const char* kWriteErrorTitle = "Error in writing a setting to camera";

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

// Takes the dialog's changed settings into the program-wide mirror and writes every changed one
// to the camera with serial polling suspended; polling resumes after a failed write too. A call
// made while another one waits inside its write (a dialog's handler running in the pumped wait)
// only adds its changes: the running call goes on writing until nothing changed is left or one
// write fails, so the last of a quick series reaches the camera. A failure shows its description
// under kWriteErrorTitle; nothing reaches the caller.
void ApplySettings(IDvASCIIConnection* conn, _Application* app);

// Whether the file exists; any error gives false.
bool FileExists(const std::string& path);
// Whether saved images are TIFF: "ImageSaveFormat" of "General" (default "TIF") in any case.
bool IsTifImageFormat();
// The name of the camera's one enabled linear symbology, asked with "BARCODE ENABLE" on conn.
// A failed query or a parameter that is no hexadecimal number raises.
std::string GetBarcodeTypeName(IDvASCIIConnection* conn);

}  // namespace zelkova
