// What the camera access classes share: the library's prompts, error information with a source
// of the caller's choosing, the login handed to the object model, and command-line words.
#pragma once
#include <string>

#include "platform/com/errorinfo.h"
#include "forms/prompter.h"

namespace zelkit {

// The library's message boxes: a box without a title of its own carries the title of the program
// that shows it, as that program's own boxes do (the box is about the program's camera).
const nvforms::ModulePrompts& kitPrompts();

// Sets the calling thread's error information (description and source) and returns hr.
HRESULT raiseError(HRESULT hr, const std::string& source, const std::string& description, REFIID iid = GUID_NULL);
// Puts error information taken earlier back and returns hr.
HRESULT raiseError(HRESULT hr, const nvcom::ErrorDetails& details);
// Takes what a failed call left on this thread (an empty description when nothing).
nvcom::ErrorDetails takeFailure();

// The user name and password handed to the object model when a channel is opened: the values
// "CameraLoginUser" and "CameraLoginPassword" of HKEY_CURRENT_USER\SOFTWARE\Norvale, "joe" and
// "qm" when absent. The object model sends them nowhere; they are never logged.
struct CameraLogin {
    std::string user;
    std::string password;
};
CameraLogin cameraLogin();
extern const char* const kLoginKey;
extern const char* const kLoginUserValue;
extern const char* const kLoginPasswordValue;

// Whether text holds a control character (it would end the command line early or start another).
bool holdsControlCharacter(const std::string& text);

// The text before the first blank (the whole text when it has none).
std::string firstWord(const std::string& text);
// Whether line begins with word followed by a blank or the end of the line.
bool firstWordIs(const std::string& line, const std::string& word);

}  // namespace zelkit
