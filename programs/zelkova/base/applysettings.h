// The routines every window of the program shares: writing a dialog's changed camera settings,
// and a few small questions.
#pragma once

#include <string>

struct IDvASCIIConnection;
struct _Application;

namespace zelkova {

inline constexpr const char* kWriteErrorTitle = "Error in writing a setting to camera";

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
