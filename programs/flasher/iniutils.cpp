/*
 * Maps the utility's settings onto registry text values. GetFlasherSetting and SaveFlasherSetting
 * fix the root and build the path with keyOf, then hand over to ReadRegString and WriteRegString,
 * which work on any key. Nothing is cached, so each call goes to the registry.
 */
#include "programs/flasher/iniutils.h"

#include <cstdint>

#include "forms/core/runtimeerror.h"
#include "programs/flasher/flashlogic.h"

namespace cvflasher {
namespace {

// The cast keeps the bits and gives the negative number -2147467259.
constexpr std::int32_t kErrFail = static_cast<std::int32_t>(0x80004005u);  // E_FAIL

// A section "Window" gives kFlasherKey followed by "\Window".
std::string keyOf(const std::string& section) {
    return section.empty() ? std::string(kFlasherKey) : std::string(kFlasherKey) + "\\" + section;
}

// Serves a failed open and a failed store or delete alike.
[[noreturn]] void raiseWriteError(HKEY root, const std::string& keyPath, LONG code) {
    throw nvforms::RuntimeError(kErrFail, "Could not open key " + RootKeyName(root) + "\\" + keyPath +
                                              " for writing (error " + std::to_string(code) + ")");
}

}  // namespace

std::string ReadRegString(HKEY root, const std::string& keyPath, const std::string& valueName,
                          const std::string& defaultText) {
    const std::optional<std::string> stored = nvreg::getString(root, keyPath, valueName);
    // An empty value counts as missing, in step with WriteRegString, which never stores one. The
    // default is returned untrimmed.
    if (!stored || stored->empty()) return defaultText;
    return Trim(*stored);
}

void WriteRegString(HKEY root, const std::string& keyPath, const std::string& valueName, const std::string& value) {
    nvreg::Key key;
    // Creates the key if it is missing, even when the value is only to be deleted.
    const LONG opened = RegCreateKeyEx(root, keyPath.c_str(), KEY_ALL_ACCESS, key.put(), nullptr);
    if (opened != ERROR_SUCCESS) raiseWriteError(root, keyPath, opened);
    LONG rc;
    if (value.empty()) {
        rc = RegDeleteValue(key.get(), valueName.c_str());
        // The value was already absent, which is the state asked for.
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    } else {
        // The size counts the closing null: "COM1:" is stored as 6 bytes.
        rc = RegSetValueEx(key.get(), valueName.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
    }
    if (rc != ERROR_SUCCESS) raiseWriteError(root, keyPath, rc);
}

std::string GetFlasherSetting(const std::string& valueName, const std::string& defaultText,
                              const std::string& section) {
    return ReadRegString(HKEY_CURRENT_USER, keyOf(section), valueName, defaultText);
}

void SaveFlasherSetting(const std::string& valueName, const std::string& value, const std::string& section) {
    WriteRegString(HKEY_CURRENT_USER, keyOf(section), valueName, value);
}

}  // namespace cvflasher
