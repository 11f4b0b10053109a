// The camera configuration file without a window: what the dialogs offer, how a save's reading of
// the listing can end, how the file's text is cut into lines, which lines are sent to the camera,
// which replies tell of a refusal, and the log window's texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelkova {

inline constexpr const char* kConfigFileTitle = "Select Configuration File";
// "Corvane™ Configuration Files (*.ccf)|*.ccf" as the dialog shows it.
inline constexpr const char* kConfigFileFilter = "Corvane\u2122 Configuration Files (*.ccf)|*.ccf";

// How a save ended. Only Complete writes the file; every other end writes none and is told in a box.
enum class ListingEnd {
    Complete,   // its own listing came whole, up to its status line, and the file holds it
    Refused,    // the camera refused "SHOW CONFIG"
    NotSent,    // "SHOW CONFIG" could not be sent (the link failed, or the window has no link)
    Busy,       // the link still waits for an earlier command's answer: "SHOW CONFIG" was not sent
    FileFailed, // the file could not be made or written
    Abandoned,  // no line that could be the listing's came for the listing's silence limit
    LineCut,    // a line reached the link's longest line and was cut there
    Pending,    // an earlier listing given up on kept coming for the longest wait: nothing was asked
    LinkDropped,  // the link closed or dropped (and may have been made again): the listing is lost
};
// Told when a save ends with ListingEnd::LineCut.
inline constexpr const char* kListingLineCut =
    "The configuration was not saved: a line of the camera's listing is longer than the 1 MiB a "
    "line may have, and it was cut short.";
// Told when a save ends with ListingEnd::Abandoned.
inline constexpr const char* kListingAbandoned =
    "The configuration was not saved: the camera did not send its whole listing in time. Try again "
    "when the camera is less busy.";
// Told when a save ends with ListingEnd::Pending.
inline constexpr const char* kListingPending =
    "The configuration was not saved: the camera is still sending the listing an earlier save gave "
    "up on, and a new listing could not be told from it. Save again once the camera has sent "
    "nothing for 10 seconds.";
// Told when a save ends with ListingEnd::LinkDropped.
inline constexpr const char* kListingLinkDropped =
    "The configuration was not saved: the link to the camera dropped while the camera sent its "
    "listing. Save again once the camera is connected.";
// Told when a save ends with ListingEnd::Refused.
inline constexpr const char* kListingRefused =
    "The configuration was not saved: the camera refused to list its configuration.";
// Told when a save ends with ListingEnd::NotSent.
inline constexpr const char* kListingNotSent =
    "The configuration was not saved: the request for the camera's listing could not be sent. Save "
    "again once the camera is connected.";
// Told when a save ends with ListingEnd::Busy.
inline constexpr const char* kListingBusy =
    "The configuration was not saved: the link to the camera still waits for the answer to an "
    "earlier command, so no listing was asked for. Save again once the camera has answered it or "
    "has sent nothing for 10 seconds.";
// Told when a save ends with ListingEnd::FileFailed.
inline constexpr const char* kListingFileFailed =
    "The configuration was not saved: the file could not be written. Choose another folder or "
    "free some space, and save again.";
// The box a save that ended that way shows: every end but Complete has one.
const char* ListingEndMessage(ListingEnd end);

// The file's text cut into lines; a line ends at CR LF, LF or CR. A final line without its end
// counts; the empty text has no lines.
std::vector<std::string> SplitConfigLines(const std::string& text);

enum class ConfigLine {
    Skip,     // empty, or a status line beginning with "!"
    Send,     // a command, sent unchanged
    Invalid,  // holds a control character (other than the line's end): never sent, an error
};
ConfigLine ClassifyConfigLine(const std::string& line);

// What the log shows, in red under the line, for a line that did not reach the camera.
inline constexpr const char* kLineNotSent = "not sent: the link to the camera is lost";

// A reply line that tells the camera refused the command: a status line ("!...") with "ERROR"
// after its first character.
bool IsRefusalLine(const std::string& line);

// The path a save writes: the chosen one, with ".ccf" added when its file name has no extension
// (so the load dialog, which lists "*.ccf", finds it again).
std::string ConfigSavePath(const std::string& chosen);
// The folder a file dialog starts in: the folder of the file chosen last, else the home folder.
std::string ConfigDialogFolder(const std::string& lastChosen, const std::string& home);

// What ended a load before the end of its file (the state is looked at again after every event pump:
// the user may have done any of these meanwhile).
enum class LoadStop {
    None,
    WindowClosed,   // the main window closed: the program ends, nothing more is told
    CameraChanged,  // another camera took the focus: nothing more goes to any camera
    LogClosed,      // the user closed the log window
    LinkLost,       // the link to the camera is gone
    LinkDropped,    // the link dropped and was made again: control of the camera went with it
    ControlLost,    // the camera no longer gives this program control (another client took or released it)
};

// Told (as lines of the log, or in a box when the log is gone) when a load ends before the end of its
// file: why, when the camera or its link ended it, and how far it came (with the lines the camera
// refused among those sent).
std::vector<std::string> LoadStoppedLines(LoadStop why, int32_t linesSent, int32_t linesInFile,
                                          int32_t linesRefused);

// "12 Lines loaded,  1 error reported" while the load runs.
std::string LoadProgressCaption(int32_t linesSent, int32_t errors);
// The caption when the load is done: none (the log closes) without errors, else
// "1 error was reported:" or "<n> errors were reported:".
std::optional<std::string> LoadFinalCaption(int32_t errors);

}  // namespace zelkova
