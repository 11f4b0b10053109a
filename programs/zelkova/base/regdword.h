// 32-bit registry values of the main program outside its settings store: the machine-wide values
// under HKEY_LOCAL_MACHINE\SOFTWARE\Norvale (the PC's serial port parameters among them).
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

namespace zelkova {

inline constexpr const char* kMachineKey = "SOFTWARE\\Norvale";

// The value when it can be read with at least one byte (its type is not examined: only a value of
// four bytes or fewer fits), else the default.
int32_t ReadRegDword(HKEY root, const std::string& keyPath, const std::string& valueName, int32_t defaultValue);
// Creates the key when it is missing and writes a REG_DWORD; a key that cannot be opened raises
// 0x80004005 "Could not open key <root>\<path> for writing (error <code>)".
void WriteRegDword(HKEY root, const std::string& keyPath, const std::string& valueName, int32_t value);

// Under the machine-wide key, or its subkey when that is not empty.
int32_t GetMachineSetting(const std::string& valueName, int32_t defaultValue, const std::string& subkey = {});
// The text converted as the run time converts to a 32-bit integer (a text that is no number raises
// its type mismatch), then written with WriteRegDword.
void SaveMachineSetting(const std::string& valueName, const std::string& value, const std::string& subkey = {});

}  // namespace zelkova
