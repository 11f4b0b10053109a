// What the part-queue viewer decides without a window: the names of saved image files, which
// upload request a camera gets, whether a command's reply lines mean success, the queue status
// read from the camera's settings, which buttons are enabled, and the texts of its boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cvqview {

// The program's title, caption of its main window.
inline constexpr const char* kProgramTitle = "Corvane\u2122 ZavudEzed";

// --- saved image files ---

// The camera's name as a part of a file name: without its last character when that is ":", and
// then without path separators, "..", ":" and control characters, so no name reaches outside the
// save folder.
std::string CameraNamePart(const std::string& cameraName);
// folder + "/" (unless it already ends in one) + camera part + "_" + the cycle count with at least
// nine digits + ".tif" or ".bmp".
std::string MakeImageFileName(const std::string& folder, const std::string& cameraName, std::int32_t countCycle,
                              bool saveAsTif);

// --- camera commands ---

// A serial camera is named by its port: "COM", digits and an optional ":", in any case (the
// object model's rule; a network camera named "COMPASS" is not serial).
bool IsSerialCameraName(const std::string& name);
// After a serial camera's name, when its port cannot be opened: as zelkova says it.
inline constexpr const char* kPortInUseText = "is not available, likely in use by another application";
// The upload request for the camera: a serial link asks for image compression 27.
std::string UploadRequest(const std::string& cameraName);

struct ReplyVerdict {
    bool ok = false;
    std::vector<std::string> errors;  // the lines that are no status lines, in order
};
// The lines received for a command, reply included: success needs a status line (a stray byte in
// front of its "!" hides nothing) that ends with the word "OK"; any other line fails the command
// and is kept.
ReplyVerdict JudgeReply(const std::vector<std::string>& lines);
// Whether the lines hold the camera's acknowledgement of cmd: the status line of its first word
// (any case), a stray byte in front of its "!" and all.
bool HasAcknowledgement(const std::vector<std::string>& lines, const std::string& cmd);
// The kept lines with CR LF between each two.
std::string JoinCommandErrors(const std::vector<std::string>& errors);

// The text of the viewer's error box: text, a blank, the number in upper-case hexadecimal,
// " - " and the description.
std::string ErrorText(const std::string& text, std::int32_t number, const std::string& description);

// --- upload ---

// The number of records the camera announced for its upload: that of the last line
// "!PARTQUEUE <n>" among lines; nothing when there is none.
std::optional<std::int32_t> AnnouncedRecords(const std::vector<std::string>& lines);
// The box of an upload cut short: how many of the announced records arrived, and that the others
// are lost: the camera cleared them with the request.
std::string InterruptedUploadText(std::int32_t received, std::int32_t announced);
// Why "RELEASE" did not go through, in words, and what it leaves: the error raised while sending it
// (its number and description; an error status of the camera's answer is its refusal, as are the
// error lines of a reply, given as refusal).
std::string ReleaseFailedText(const std::string& camera, std::optional<std::int32_t> error,
                              const std::string& description, const std::string& refusal);

// Why an upload ended before its camera had sent what it announced.
// Silent: the program was being ended and the camera, which had accepted the request, sent
// nothing within the link's bound of silence.
enum class UploadStop { None, Cancelled, CameraChanged, Ended, Silent };
// The box of an upload stopped after its request went out: how many records came from the camera
// and that the camera cleared the rest with the request (how many, when it announced them).
// Nothing when every announced record came.
std::string StoppedUploadText(UploadStop why, const std::string& camera, std::int32_t received,
                              std::optional<std::int32_t> announced);

// The window's caption: the program's title and, while records are shown, how many and the camera
// they came from, which need not be the camera chosen now.
std::string ViewerCaption(std::int32_t records, const std::string& camera);

// What the window asks before the user closes it: during an upload, or while records not saved
// are shown (they are no longer on the camera); nothing when closing loses nothing.
std::string CloseQuestion(bool uploading, const std::string& camera, std::int32_t unsaved);

// What the viewer writes on standard error when it is ended from outside (a stop signal) while it
// holds records the camera no longer has: how many were kept, from which camera, the folder and
// each file's name.
std::string KeptOnEndText(std::int32_t kept, const std::string& camera, const std::string& folder,
                          const std::vector<std::string>& files);
// An upload under way when the program is asked to end from outside: it ends once the records have
// come.
std::string EndAfterUploadText(const std::string& camera);
// How long a camera that accepted the upload's request may stay silent before it announces its
// records, once the program is being ended: the bound its link puts on a record that is due (the
// report time-out of a network camera, as configured, 0 or none meaning the default; the XMODEM
// announcement's silence on a serial line).
std::int64_t UploadSilenceBoundMs(bool serial, std::optional<std::uint32_t> reportTimeoutMs);
// An upload given up for that silence: that no record came, whether the camera was released, and
// what its queue holds now when that could be read.
std::string SilentUploadText(const std::string& camera, std::int64_t silentMs, bool released,
                             std::optional<std::int32_t> queued);

// Where the viewer's images go until the user chooses a folder: as the suite's other programs save
// theirs, the desktop's pictures folder when there is one, else the home folder (given here).
std::string DefaultImageFolder(const std::string& picturesFolder, const std::string& homeFolder);
// What the window says after a save: the file written; after "Save All", how many and where.
std::string SavedText(const std::string& path);
std::string SavedAllText(std::int32_t saved, const std::string& folder);
// "Save All" stopped by a record that could not be written: which record, and how many of all
// were saved before it.
std::string SaveAllStoppedText(std::int32_t record, const std::string& path, std::int32_t saved, std::int32_t total);
// Why an image could not be written, when the folder's disk has less room than the image needs:
// a full disk, told as one, with what helps. nullopt when there is room (the reason lies
// elsewhere).
std::optional<std::string> NoRoomText(const std::string& folder, std::uint64_t freeBytes, std::uint64_t neededBytes);
// Why an image could not be written when the folder itself refuses it: error is what the system
// said when the folder was looked at for writing (errno; 0: it looked writable). nullopt for 0
// (the reason lies elsewhere).
std::optional<std::string> FolderRefusedText(const std::string& folder, int error);
// The records a stop signal could save in none of the window's folders: gone for good, since the
// camera cleared them when it sent them.
std::string LostOnEndText(std::int32_t lost, const std::string& camera);

// --- queue status ---

struct QueueStatus {
    bool active = false;
    std::int32_t max = 0;
    std::int32_t count = 0;
    bool operator==(const QueueStatus&) const = default;
};
// Takes the status over from the parameters of "PARTQ" (mode, -, maximum) and of "PARTQCOUNT"
// (count), in that order; a missing or unusable parameter raises nvforms::RuntimeError and leaves
// what was taken over before it. A maximum of 0 becomes 100.
void ApplyQueueStatus(QueueStatus& status, const std::vector<std::string>& partq,
                      const std::vector<std::string>& partqCount);
// The gauge's tool tip: "5/100 Records", or "Part Queue Not Active".
std::string QueueFillText(const QueueStatus& status);

// --- buttons ---

struct ButtonInput {
    bool connected = false;     // a command connection is set and connected
    QueueStatus queue;
    std::int32_t index = 0;     // selected record, 1-based
    std::int32_t records = 0;   // uploaded records
};
struct ButtonStates {
    bool refresh = false, upload = false, clear = false, back = false, forward = false, save = false,
         verify = false;
    bool operator==(const ButtonStates&) const = default;
};
ButtonStates DecideButtons(const ButtonInput& in);

// What the window says over its empty strip when the camera's queue, read and active, holds no
// record and nothing uploaded is shown: otherwise an empty strip and a grey "Upload" would not
// tell an empty queue from a camera that has not answered yet.
inline constexpr const char* kQueueEmptyText = "The camera's part queue is empty";
bool QueueShownEmpty(const ButtonInput& in);

// --- settings ---

// "SaveAsTif": a whole number, non-zero = TIFF; a text that is not a whole number means TIFF.
bool SaveAsTifFromText(const std::string& stored);

struct Placement {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Placement&) const = default;
};
// "PosMainForm": four numbers in twips joined by ","; nothing for fewer parts or a part that is
// no number.
std::optional<Placement> ParsePlacement(const std::string& stored);
std::string FormatPlacement(const Placement& p);

}  // namespace cvqview
