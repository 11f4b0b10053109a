/*
 * Defines the program's shared state with its start values and puts all of it back in one call.
 */
#include "programs/zelkova/base/appstate.h"

namespace zelkova {

nvcom::ComPtr<_Application> g_AppSettings;
nvcom::ComPtr<_CRegHelper> g_RegHelper;
std::string g_ControlPassword;
std::string g_ImageSaveDirectory;
int16_t g_FirmwareLevel = 0;
bool g_VerificationOn = false;
int32_t g_VerifyType = 0;
bool g_UsingImageFiles = false;
bool g_Calibrated = false;
std::string g_CalStatusText;
bool g_ReportsRequested = false;

void ReleaseProgramState() {
    // Both pointers are null from here on, and the window placement code raises when it finds no
    // g_RegHelper.
    g_AppSettings.reset();
    g_RegHelper.reset();
    g_ControlPassword.clear();
    g_ImageSaveDirectory.clear();
    g_FirmwareLevel = 0;
    g_VerificationOn = false;
    g_VerifyType = 0;
    g_UsingImageFiles = false;
    g_Calibrated = false;
    g_CalStatusText.clear();
    g_ReportsRequested = false;
}

}  // namespace zelkova
