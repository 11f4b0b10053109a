/*
 * Reads and writes 32-bit registry values, with a pair of shortcuts for the machine-wide key.
 * Reading falls back to the default without raising for a missing value, while a failed write
 * raises.
 */
#include "programs/zelkova/base/regdword.h"

#include <optional>

#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"

namespace zelkova {
namespace {

constexpr int32_t kErrFail = static_cast<int32_t>(0x80004005u);  // E_FAIL

std::string machineKey(const std::string& subkey) {
    // An empty subkey gives the machine key itself, without a trailing backslash.
    return subkey.empty() ? std::string(kMachineKey) : std::string(kMachineKey) + "\\" + subkey;
}

}  // namespace

int32_t ReadRegDword(HKEY root, const std::string& keyPath, const std::string& valueName, int32_t defaultValue) {
    const std::optional<DWORD> stored = nvreg::getDword(root, keyPath, valueName);
    // The bits are kept, so a stored 0xFFFFFFFF comes back as -1.
    return stored ? static_cast<int32_t>(*stored) : defaultValue;
}

void WriteRegDword(HKEY root, const std::string& keyPath, const std::string& valueName, int32_t value) {
    nvreg::Key key;
    const LONG opened = RegCreateKeyEx(root, keyPath.c_str(), KEY_ALL_ACCESS, key.put(), nullptr);
    // Starting from the open result lets one check below cover a failure of either call.
    LONG written = opened;
    if (opened == ERROR_SUCCESS) {
        const DWORD data = static_cast<DWORD>(value);
        // The lowest byte goes first, as REG_DWORD data is laid out: 258 (0x102) becomes 02 01 00
        // 00.
        BYTE bytes[4] = {static_cast<BYTE>(data), static_cast<BYTE>(data >> 8), static_cast<BYTE>(data >> 16),
                         static_cast<BYTE>(data >> 24)};
        written = RegSetValueEx(key.get(), valueName.c_str(), REG_DWORD, bytes, sizeof bytes);
    }
    if (written != ERROR_SUCCESS)
        throw nvforms::RuntimeError(kErrFail, "Could not open key " + nvreg::RootKeyName(root) + "\\" + keyPath +
                                                  " for writing (error " + std::to_string(written) + ")");
}

int32_t GetMachineSetting(const std::string& valueName, int32_t defaultValue, const std::string& subkey) {
    return ReadRegDword(HKEY_LOCAL_MACHINE, machineKey(subkey), valueName, defaultValue);
}

void SaveMachineSetting(const std::string& valueName, const std::string& value, const std::string& subkey) {
    // The text is converted before the call, so one that is no number raises before any key is
    // created.
    WriteRegDword(HKEY_LOCAL_MACHINE, machineKey(subkey), valueName, nvforms::CLng(value));
}

}  // namespace zelkova
