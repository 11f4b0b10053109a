/*
 * Keeps text settings in the registry under HKEY_CURRENT_USER, one key per application and section
 * and one value per setting. Reading, saving, listing and deleting check their names first and
 * only then build the path with settingsSectionKey, which checks nothing itself.
 */
#include "forms/usersettings.h"

namespace nvforms {
namespace {

constexpr const char* kSettingsRoot = "SOFTWARE\\Norvale\\Program Settings";

bool validPart(const std::string& name) { return !name.empty() && name.find('\\') == std::string::npos; }

bool validSection(const std::string& app, const std::string& section) {
    return validPart(app) && validPart(section);
}

}  // namespace

std::string settingsSectionKey(const std::string& app, const std::string& section) {
    return std::string(kSettingsRoot) + "\\" + app + "\\" + section;
}

std::string GetSetting(const std::string& app, const std::string& section, const std::string& key,
                       const std::string& defaultValue) {
    if (!validSection(app, section) || key.empty()) return defaultValue;
    return nvreg::getString(HKEY_CURRENT_USER, settingsSectionKey(app, section), key).value_or(defaultValue);
}

LONG SaveSetting(const std::string& app, const std::string& section, const std::string& key,
                 const std::string& value) {
    if (!validSection(app, section) || key.empty()) return ERROR_INVALID_PARAMETER;
    return nvreg::setString(HKEY_CURRENT_USER, settingsSectionKey(app, section), key, value);
}

LONG DeleteSetting(const std::string& app, const std::string& section, const std::optional<std::string>& key) {
    // An absent key and an empty one differ: the absent one selects the whole section below, while
    // an empty string is refused, so a blank name never turns into the deletion of a section.
    if (!validSection(app, section) || (key && key->empty())) return ERROR_INVALID_PARAMETER;
    const std::string path = settingsSectionKey(app, section);
    if (!key) return RegDeleteTree(HKEY_CURRENT_USER, path.c_str());
    nvreg::Key k;
    // Opens without creating, so a missing section comes back as the registry's error and is not
    // made by the attempt to delete from it.
    const LONG opened = RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, k.put());
    if (opened != ERROR_SUCCESS) return opened;
    return RegDeleteValue(k.get(), key->c_str());
}

std::vector<std::pair<std::string, std::string>> GetAllSettings(const std::string& app, const std::string& section) {
    std::vector<std::pair<std::string, std::string>> result;
    if (!validSection(app, section)) return result;
    const std::string path = settingsSectionKey(app, section);
    for (const std::string& name : nvreg::valueNames(HKEY_CURRENT_USER, path)) {
        if (name.empty()) continue;  // the key's default value is no setting
        // A name whose text cannot be read is left out, so the result can be shorter than the list
        // of names.
        if (auto value = nvreg::getString(HKEY_CURRENT_USER, path, name)) result.emplace_back(name, *value);
    }
    return result;
}

}  // namespace nvforms
