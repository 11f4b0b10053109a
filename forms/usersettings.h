// The per-user settings area of the runtime: text values by application, section and key, kept
// under the current user's "SOFTWARE\Norvale\Program Settings\<app>\<section>". Programs of older
// versions kept their settings here; start-up takes them over into the settings store.
//
// An application or section name must be non-empty and hold no '\' (so a name never reaches a
// key outside its own), a key name must be non-empty: otherwise nothing is read or written.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace nvforms {

// The registry key (below HKEY_CURRENT_USER) of a section.
std::string settingsSectionKey(const std::string& app, const std::string& section);

// The stored text, or defaultValue when there is none (or the names are not valid).
std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                       const std::string& defaultValue = "");

// Stores the text. ERROR_SUCCESS, ERROR_INVALID_PARAMETER for names that are not valid, or the
// registry's error.
LONG SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                 const std::string& value);

// Deletes a whole section (no key given) or one key of it. ERROR_FILE_NOT_FOUND when it is not
// there (callers for which a missing section is no error ignore that), ERROR_INVALID_PARAMETER
// for names that are not valid.
LONG DeleteSetting(const std::string& app, const std::string& section,
                   const std::optional<std::string>& key = std::nullopt);

// Every key of a section with its text, in the order they were stored; empty when the section is
// missing or holds none.
std::vector<std::pair<std::string, std::string>> GetAllSettings(const std::string& app, const std::string& section);

}  // namespace nvforms
