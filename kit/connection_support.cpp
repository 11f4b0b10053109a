/*
 * Holds the error, login and text helpers that the camera access classes share. Failures travel in
 * two steps: takeFailure copies a failed call's error information into a value, and raiseError
 * puts it back later, so cleanup calls made in between cannot replace it.
 */
#include "kit/connection_support.h"

#include "platform/com/comptr.h"
#include "platform/registry/registry.h"

namespace zelkit {

const char* const kLoginKey = "SOFTWARE\\Norvale";
const char* const kLoginUserValue = "CameraLoginUser";
const char* const kLoginPasswordValue = "CameraLoginPassword";

namespace {
const char* const kDefaultLoginUser = "joe";
const char* const kDefaultLoginPassword = "qm";
}  // namespace

const nvforms::ModulePrompts& kitPrompts() {
    static const nvforms::ModulePrompts prompts;
    return prompts;
}

// Filling the error object is best effort: if it cannot be created, hr still reaches the caller
// unchanged.
HRESULT raiseError(HRESULT hr, const std::string& source, const std::string& description, REFIID iid) {
    nvcom::ComPtr<ICreateErrorInfo> cei;
    if (SUCCEEDED(CreateErrorInfo(cei.put())) && cei) {
        cei->SetGUID(iid);
        cei->SetSource(source.c_str());
        cei->SetDescription(description.c_str());
        nvcom::ComPtr<IErrorInfo> ei = cei.as<IErrorInfo>();
        SetErrorInfo(0, ei.get());
    }
    return hr;
}

HRESULT raiseError(HRESULT hr, const nvcom::ErrorDetails& details) {
    return raiseError(hr, details.source, details.description, details.guid);
}

nvcom::ErrorDetails takeFailure() {
    nvcom::ErrorDetails d;
    nvcom::takeErrorInfo(&d);
    return d;
}

CameraLogin cameraLogin() {
    CameraLogin login;
    // User and password fall back separately, so a stored user name can be paired with the default
    // password.
    login.user = nvreg::getString(HKEY_CURRENT_USER, kLoginKey, kLoginUserValue).value_or(kDefaultLoginUser);
    login.password =
        nvreg::getString(HKEY_CURRENT_USER, kLoginKey, kLoginPasswordValue).value_or(kDefaultLoginPassword);
    return login;
}

bool holdsControlCharacter(const std::string& text) {
    // The bytes are read as unsigned because with a signed char a Latin-1 letter such as 0xE9
    // would be negative and pass the below-0x20 test.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

std::string firstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

bool firstWordIs(const std::string& line, const std::string& word) {
    // A line shorter than word already fails the compare, so line[word.size()] is read only when
    // it exists. For the word "GET", "GET X" matches and "GETS" does not.
    return line.compare(0, word.size(), word) == 0 && (line.size() == word.size() || line[word.size()] == ' ');
}

}  // namespace zelkit
