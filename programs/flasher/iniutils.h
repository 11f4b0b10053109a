// The utility's settings: text values under the current user's "SOFTWARE\Norvale\CorvaneFlasher".
// Reads never fail (a missing key or value gives the default); a value is read whole, whatever its
// length, without blanks at its ends. Storing an empty text deletes the value; a key that cannot be
// opened for writing raises 0x80004005 (nvforms::RuntimeError) naming the key.
#pragma once

#include <string>

#include "platform/registry/cameralogin.h"
#include "platform/registry/registry.h"

namespace cvflasher {

inline constexpr const char* kFlasherKey = "SOFTWARE\\Norvale\\CorvaneFlasher";
// The login passed when a camera's command link is opened (the object model does not use it).
inline constexpr const char* kLoginUserValue = nvreg::kCameraLoginUserValue;
inline constexpr const char* kLoginPasswordValue = nvreg::kCameraLoginPasswordValue;
inline constexpr const char* kDefaultLogin = nvreg::kDefaultToolLogin;

using nvreg::RootKeyName;

std::string ReadRegString(HKEY root, const std::string& keyPath, const std::string& valueName,
                          const std::string& defaultText);
void WriteRegString(HKEY root, const std::string& keyPath, const std::string& valueName, const std::string& value);

// The utility's key, or its subkey named by section when that is not empty.
std::string GetFlasherSetting(const std::string& valueName, const std::string& defaultText,
                              const std::string& section = {});
void SaveFlasherSetting(const std::string& valueName, const std::string& value, const std::string& section = {});

}  // namespace cvflasher
