// What the whole main program shares besides its main window: created at start, living until the
// program ends. The program has one user-interface thread, so nothing here is locked.
#pragma once

#include <cstdint>
#include <string>

#include "kit/appsetting_interfaces.h"
#include "platform/com/comptr.h"
#include "settingsstore/zktalreghelper.h"

namespace zelkova {

// The program-wide mirror of the focused camera's settings; created on first use, emptied at
// every connection reset of the main window.
extern nvcom::ComPtr<_Application> g_AppSettings;
// The per-user settings store of application "Zelkova".
extern nvcom::ComPtr<_CRegHelper> g_RegHelper;
// The control password as stored (a salted hash, or a legacy plain text); empty: none is asked.
extern std::string g_ControlPassword;
// Folder of saved images.
extern std::string g_ImageSaveDirectory;
// Generation of the focused camera's software (0 before any camera).
extern int16_t g_FirmwareLevel;
extern bool g_VerificationOn;
extern int32_t g_VerifyType;
extern bool g_UsingImageFiles;
extern bool g_Calibrated;
extern std::string g_CalStatusText;
// Reports or a grab were asked for from the main window's control toolbar; false at start.
extern bool g_ReportsRequested;

// Releases the objects above (before the object model is shut down) and resets the rest.
void ReleaseProgramState();

}  // namespace zelkova
