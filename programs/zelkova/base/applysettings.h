// The routines every window of the program shares: writing a dialog's changed camera settings,
// and a few small questions.
#pragma once

#include <string>
#include <vector>

struct IDvASCIIConnection;
struct _Application;

namespace zelkova {

inline constexpr const char* kWriteErrorTitle = "Error in writing a setting to camera";
// After the refusal's description, the box lists the call's settings that were not sent under this.
inline constexpr const char* kNotSentText = "Settings not sent:";

// What becomes of a call's changed settings that did not reach the camera.
enum class Unwritten {
    // A dialog with OK and Apply: they are marked changed again in the dialog's mirror, so the
    // dialog keeps the user's edits and the next OK or Apply sends them again.
    KeepForRetry,
    // A window that writes each edit at once: the refused one takes the camera's value read back,
    // the others lose their mark (nothing is sent again by itself).
    ReadBack,
};

// Takes the dialog's changed settings into the program-wide mirror and writes every changed one
// to the camera with serial polling suspended; polling resumes after a failed write too. A setting
// the camera does not accept (any status but OK, no status in time, a failing link) leaves the
// program-wide mirror's changed settings and is read back; the write stops there and the settings
// it did not reach lose their mark in the program-wide mirror, so nothing of this call is sent by
// another window's later call. The failure is shown under kWriteErrorTitle with the refused line
// and the settings not sent; what becomes of them in the caller's mirror `unwritten` says. A call
// made while another one waits inside its write (a handler running in the pumped wait) on the same
// link puts its changes into the program-wide mirror and returns: the running write sends them,
// each setting with its newest value, and tells of a failure (a call on another camera's link
// writes its own). A caller that writes in steps names in `laterLines` the lines its next steps
// would send: a failed write lists them among the settings not sent. A call for a mirror that comes
// of input made before the failure of its last write was told (input held while that write
// waited, handled as its box comes or after) writes nothing and gives false: the write is not
// repeated before the user saw why it failed. A setting counts as written only when the camera took it, in its wait
// or by an answer that came after it (followed while the link still owes it); a refusal is told in
// the camera's words, an answer that never came as a write the camera may still have taken. True
// when nothing was refused (also when there was nothing to write).
bool ApplySettings(IDvASCIIConnection* conn, _Application* app, Unwritten unwritten = Unwritten::KeepForRetry,
                   const std::vector<std::string>& laterLines = {});

// Whether the file exists; any error gives false.
bool FileExists(const std::string& path);
// Whether saved images are TIFF: "ImageSaveFormat" of "General" (default "TIF") in any case.
bool IsTifImageFormat();
// The name of the camera's one enabled linear symbology, asked with "BARCODE ENABLE" on conn.
// A failed query or a parameter that is no hexadecimal number raises.
std::string GetBarcodeTypeName(IDvASCIIConnection* conn);

}  // namespace zelkova
