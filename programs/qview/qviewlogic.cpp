/*
 * Turns plain values of the part-queue viewer into decisions and message texts. The functions keep
 * no state between calls, and only ApplyQueueStatus changes an argument; the others hand back a
 * result. Reply lines feed JudgeReply, HasAcknowledgement and AnnouncedRecords, and the lines
 * JudgeReply keeps can go on to JoinCommandErrors. The QueueStatus that ApplyQueueStatus fills
 * travels inside ButtonInput to DecideButtons and QueueShownEmpty, so it has to be filled before
 * they are asked. "Nothing to say" comes back as nullopt or as an empty string, while an unusable
 * queue parameter raises.
 */
#include "programs/qview/qviewlogic.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "platform/serial/portnames.h"
#include "tamsyn/IDvStatusLine.h"

namespace cvqview {
namespace {

// Replaces a reported maximum of 0, so that QueueFillText never shows a count out of 0 after a
// complete ApplyQueueStatus.
constexpr std::int32_t kDefaultQueueMax = 100;

// Keeps empty parts: "1,,3" gives "1", "" and "3", a separator at the end adds an empty last part,
// and an empty text gives one empty part. The result therefore has one part more than the text has
// separators, which ParsePlacement relies on when it counts them.
std::vector<std::string> splitAt(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The parameter at a 0-based position, or the error an index past the end raises.
const std::string& param(const std::vector<std::string>& params, size_t i) {
    if (i >= params.size()) nvforms::Raise(nvforms::kErrSubscriptOutOfRange);
    return params[i];
}

// The last blank-separated word of a line.
std::string lastWord(const std::string& line) {
    // Blanks at the end are skipped first, otherwise the search below would stop at one of them
    // and find no word. For "!X OK " end is 4 and the blank before it is at 2, so the two
    // characters from 3 on, "OK", are returned.
    const size_t end = line.find_last_not_of(' ');
    if (end == std::string::npos) return {};
    const size_t blank = line.find_last_of(' ', end);
    const size_t start = blank == std::string::npos ? 0 : blank + 1;
    return line.substr(start, end + 1 - start);
}

}  // namespace

std::string CameraNamePart(const std::string& cameraName) {
    std::string name = cameraName;
    // Takes the colon off a port name such as "COM1:". The loop below drops colons anywhere else
    // too.
    if (!name.empty() && name.back() == ':') name.pop_back();
    std::string kept;
    for (char c : name) {
        // Compared as unsigned, since a plain char may be signed: the bytes of a non-ASCII UTF-8
        // character would then be negative, count as below 0x20 and vanish from the name.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') continue;
        kept.push_back(c);
    }
    // Runs after the separators are gone, because dropping them can bring dots together: "./." has
    // become ".." by now. Each search starts again at the front, since an erase can also join two
    // dots; "...." takes two rounds and "..." leaves ".".
    for (size_t at = kept.find(".."); at != std::string::npos; at = kept.find(".."))
        kept.erase(at, 2);
    return kept;
}

std::string MakeImageFileName(const std::string& folder, const std::string& cameraName, std::int32_t countCycle,
                              bool saveAsTif) {
    std::string name = folder;
    if (name.empty() || name.back() != '/') name.push_back('/');
    char cycle[24];
    // Widened before the sign is turned, because the negative of the smallest 32-bit value does
    // not fit into 32 bits.
    const long long count = countCycle;
    // The sign stands in front of the nine padded digits: 42 gives "000000042" and -42 gives
    // "-000000042". Ten-digit counts are written in full, and the longest text, a sign and ten
    // digits, fits the buffer easily.
    std::snprintf(cycle, sizeof cycle, count < 0 ? "-%09lld" : "%09lld", count < 0 ? -count : count);
    name += CameraNamePart(cameraName) + "_" + cycle + (saveAsTif ? ".tif" : ".bmp");
    return name;
}

bool IsSerialCameraName(const std::string& name) {
    // ParsePortName wants a place for the port number; only its verdict is used here.
    int number = 0;
    return nvserial::ParsePortName(name, &number);
}

// Both forms begin with the same word, so HasAcknowledgement looks for the same status line
// whichever was sent.
std::string UploadRequest(const std::string& cameraName) {
    return IsSerialCameraName(cameraName) ? "PARTQREQ 27" : "PARTQREQ";
}

// One "OK" is enough, but a single line that is no status line outweighs it, wherever it stands. A
// status line without "OK" counts neither way, so a reply made only of such lines, or an empty
// one, is not ok and yet has no errors to show.
ReplyVerdict JudgeReply(const std::vector<std::string>& lines) {
    ReplyVerdict v;
    bool success = false;
    bool failed = false;
    for (const std::string& line : lines) {
        // A status line keeps its meaning behind a stray byte the line picked up before its "!".
        const std::optional<std::string_view> status = tamsyn::StatusLineText(line);
        if (!status) {
            v.errors.push_back(line);
            failed = true;
            continue;
        }
        if (lastWord(std::string(*status)) == "OK") success = true;
    }
    v.ok = success && !failed;
    return v;
}

bool HasAcknowledgement(const std::vector<std::string>& lines, const std::string& cmd) {
    // For "PARTQREQ 27" this is "PARTQREQ"; a command without a blank is taken whole, since find
    // then returns npos.
    const std::string word = cmd.substr(0, cmd.find(' '));
    for (const std::string& line : lines)
        if (tamsyn::IsStatusLineOf(line, word)) return true;
    return false;
}

std::string JoinCommandErrors(const std::vector<std::string>& errors) {
    std::string out;
    for (size_t i = 0; i < errors.size(); ++i) {
        if (i) out += "\r\n";
        out += errors[i];
    }
    return out;
}

std::string ErrorText(const std::string& text, std::int32_t number, const std::string& description) {
    return text + " " + nvforms::Hex(number) + " - " + description;
}

std::optional<std::int32_t> AnnouncedRecords(const std::vector<std::string>& lines) {
    static const std::string kAnnouncement = "!PARTQUEUE ";
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // A line shorter than the announcement simply compares unequal, so no length check is
        // needed. The blank at the end of kAnnouncement keeps longer command words from matching.
        if (it->compare(0, kAnnouncement.size(), kAnnouncement) != 0) continue;
        const std::string digits = it->substr(kAnnouncement.size());
        // At most nine digits are accepted, which keeps the number within 32 bits (999999999 at
        // most) and stol from throwing. A malformed last announcement ends the search: an earlier
        // one is not used in its place.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return static_cast<std::int32_t>(std::stol(digits));
    }
    return std::nullopt;
}

// Expects received to be below announced and does not check it. With 9 of 10 received, lost is 1
// and the singular wording is chosen.
std::string InterruptedUploadText(std::int32_t received, std::int32_t announced) {
    const std::int32_t lost = announced - received;
    return "PartQueue upload interrupted: " + std::to_string(received) + " of " + std::to_string(announced) +
           " records received. The other " +
           std::to_string(lost) + (lost == 1 ? " is" : " are") + " lost: the camera cleared " +
           (lost == 1 ? "it" : "them") + " with the request.";
}

std::string ReleaseFailedText(const std::string& camera, std::optional<std::int32_t> error,
                              const std::string& description, const std::string& refusal) {
    // The codes are written as unsigned hexadecimal and cast, as error numbers arrive in a signed
    // 32-bit value. All of them become negative but keep their order, so the range test further
    // down still works.
    constexpr std::int32_t kNotConnected = static_cast<std::int32_t>(0x80040120u);
    constexpr std::int32_t kLinkFailuresFirst = static_cast<std::int32_t>(0x80040C70u);
    constexpr std::int32_t kLinkFailuresLast = static_cast<std::int32_t>(0x80040C73u);
    constexpr std::int32_t kLineWaitTimedOut = static_cast<std::int32_t>(0x80040190u);
    constexpr std::int32_t kTimedOut = static_cast<std::int32_t>(0x80040C71u);
    const std::string stays = " It may stay controlled by this program until it is reset or released by other means.";
    constexpr std::int32_t kRefused = static_cast<std::int32_t>(0x80004005u);  // an error status: E_FAIL
    if (!error || *error == kRefused) {
        // The camera's own error lines go before the description of the raised error. Without an
        // error the description is ignored, and when no reason is left the brackets are dropped as
        // well.
        const std::string why = !refusal.empty() ? refusal : error ? description : std::string();
        return "Camera " + camera + " refused \"RELEASE\"" + (why.empty() ? "" : " (" + why + ")") + "." + stays;
    }
    // Has to come before the range test: kTimedOut lies between kLinkFailuresFirst and
    // kLinkFailuresLast and would otherwise be told as a lost connection.
    if (*error == kTimedOut || *error == kLineWaitTimedOut)
        return "Camera " + camera + " did not answer \"RELEASE\"." + stays;
    if (*error == kNotConnected || (*error >= kLinkFailuresFirst && *error <= kLinkFailuresLast))
        return "Camera " + camera + " could not be released: the connection to it is lost, so \"RELEASE\" could not "
               "be sent." + stays;
    return "Camera " + camera + " could not be released: " + description + "." + stays;
}

std::string StoppedUploadText(UploadStop why, const std::string& camera, std::int32_t received,
                              std::optional<std::int32_t> announced) {
    // An announced count that was reached means nothing was lost, whatever the reason for
    // stopping. Without an announcement that cannot be known, so a text is always made then.
    if (why == UploadStop::None || (announced && received >= *announced)) return {};
    // Ended and Silent share the last wording.
    std::string text = why == UploadStop::Cancelled       ? "PartQueue upload cancelled: "
                       : why == UploadStop::CameraChanged ? "PartQueue upload stopped by the change of camera: "
                                                          : "PartQueue upload stopped as the program was ended: ";
    // Only an announced count allows an exact loss: 3 of 10 received leaves "the remaining 7". The
    // two texts after this one say "may have cleared" because the size of the queue is unknown.
    if (announced)
        return text + std::to_string(received) + " of " + std::to_string(*announced) + " records from " + camera +
               " received; the remaining " + std::to_string(*announced - received) +
               " were cleared on the camera with the request.";
    if (received == 0)
        return text + "no records from " + camera + " received; the camera may have cleared its queue with the request.";
    return text + std::to_string(received) + " records from " + camera +
           " received; the camera may have cleared the rest of its queue with the request.";
}

std::string KeptOnEndText(std::int32_t kept, const std::string& camera, const std::string& folder,
                          const std::vector<std::string>& files) {
    // The wording turns on kept being exactly 1. Nothing compares kept with the number of files,
    // so the caller has to keep the two in step.
    std::string text = std::to_string(kept) + (kept == 1 ? " record" : " records") + " uploaded from " + camera +
                       (kept == 1 ? " was" : " were") +
                       " not saved and the camera no longer holds " + (kept == 1 ? "it" : "them") +
                       ": the program was ended, so " + (kept == 1 ? "its image was" : "their images were") +
                       " saved in " + folder + ":";
    for (const std::string& f : files) text += " " + f;
    return text;
}

std::string EndAfterUploadText(const std::string& camera) {
    return "the part queue of " + camera +
           " is being uploaded: the program ends once its records have come, and saves them first.";
}

std::int64_t UploadSilenceBoundMs(bool serial, std::optional<std::uint32_t> reportTimeoutMs) {
    constexpr std::int64_t kXmodemAnnouncementMs = 3000, kDefaultReportTimeoutMs = 64000, kLongestReportTimeoutMs = 60000;
    if (serial) return kXmodemAnnouncementMs;
    // A time-out above the longest one is not cut down to it but replaced by the default: 60000 is
    // returned as it is, 60001 gives 64000. A serial camera has returned before this, so its
    // reportTimeoutMs plays no part.
    if (!reportTimeoutMs || *reportTimeoutMs == 0 || *reportTimeoutMs > kLongestReportTimeoutMs)
        return kDefaultReportTimeoutMs;
    return *reportTimeoutMs;
}

std::string SilentUploadText(const std::string& camera, std::int64_t silentMs, bool released,
                             std::optional<std::int32_t> queued) {
    // Rounds up to whole seconds, so a short silence is not shown as 0 s: 3000 ms gives 3, 3001 ms
    // gives 4. A negative time counts as 0.
    const std::int64_t seconds = (std::max<std::int64_t>(silentMs, 0) + 999) / 1000;
    std::string text = "PartQueue upload given up as the program was ended: " + camera +
                       " accepted the request but sent nothing in " + std::to_string(seconds) +
                       " s; no records received. ";
    text += released ? "The camera was released"
                     : "The camera did not answer \"RELEASE\" and may still be controlled by this program";
    if (queued)
        text += *queued == 1 ? "; it holds 1 record in its queue." : "; it holds " + std::to_string(*queued) +
                                                                          " records in its queue.";
    else
        text += "; what its queue holds could not be read.";
    return text;
}

std::string DefaultImageFolder(const std::string& picturesFolder, const std::string& homeFolder) {
    return picturesFolder.empty() ? homeFolder : picturesFolder;
}

std::string SavedText(const std::string& path) { return "Image saved as " + path; }

std::string SavedAllText(std::int32_t saved, const std::string& folder) {
    return std::to_string(saved) + (saved == 1 ? " image" : " images") + " saved in " + folder;
}

std::string SaveAllStoppedText(std::int32_t record, const std::string& path, std::int32_t saved, std::int32_t total) {
    return "Record " + std::to_string(record) + " could not be saved as " + path + "; " + std::to_string(saved) +
           " of " + std::to_string(total) + " saved.";
}

std::optional<std::string> NoRoomText(const std::string& folder, std::uint64_t freeBytes, std::uint64_t neededBytes) {
    // Exactly as many free bytes as needed counts as room.
    if (freeBytes >= neededBytes) return std::nullopt;
    return "The disk holding " + folder + " is full: " + std::to_string(freeBytes) + " bytes are free there, and the "
           "image needs about " + std::to_string(neededBytes) + ". Make room on it, or save into another folder "
           "(\"Select Image Folder...\" under \"Save\").";
}

std::optional<std::string> FolderRefusedText(const std::string& folder, int error) {
    switch (error) {
    case 0:
        return std::nullopt;
    case ENOENT:
        return "The folder " + folder + " does not exist (any more). Save into another folder (\"Select Image "
               "Folder...\" under \"Save\").";
    case ENOTDIR:
        return folder + " is not a folder. Save into another folder (\"Select Image Folder...\" under \"Save\").";
    case EROFS:
        return "The disk holding " + folder + " is read-only: nothing can be saved there. Save into another folder "
               "(\"Select Image Folder...\" under \"Save\").";
    case EACCES:
    case EPERM:
        return "You may not write into the folder " + folder + ". Save into another folder (\"Select Image "
               "Folder...\" under \"Save\").";
    default:
        // The text of strerror is copied into the result at once, because a later call may
        // overwrite its buffer.
        return "The folder " + folder + " cannot be written to: " + std::strerror(error) + ".";
    }
}

std::string LostOnEndText(std::int32_t lost, const std::string& camera) {
    return std::to_string(lost) + (lost == 1 ? " record" : " records") + " uploaded from " + camera +
           " could be saved in no folder and " + (lost == 1 ? "is" : "are") + " lost: the camera no longer holds " +
           (lost == 1 ? "it" : "them") + ".";
}

std::string ViewerCaption(std::int32_t records, const std::string& camera) {
    if (records < 1) return kProgramTitle;
    return std::string(kProgramTitle) + " - " + std::to_string(records) + (records == 1 ? " record" : " records") +
           " from " + camera;
}

std::string CloseQuestion(bool uploading, const std::string& camera, std::int32_t unsaved) {
    // An upload goes before unsaved records: while one runs, their number is not mentioned. An
    // empty result, for no upload and an unsaved count below 1, means there is nothing to ask.
    if (uploading)
        return "The part queue of " + camera +
               " is being uploaded. Closing stops the upload, and the records not yet received are lost: the camera "
               "clears its queue as it sends it. Close anyway?";
    if (unsaved == 1)
        return "1 record uploaded from " + camera + " is not saved, and the camera no longer holds it. Close anyway?";
    if (unsaved > 1)
        return std::to_string(unsaved) + " records uploaded from " + camera +
               " are not saved, and the camera no longer holds them. Close anyway?";
    return {};
}

void ApplyQueueStatus(QueueStatus& status, const std::vector<std::string>& partq,
                      const std::vector<std::string>& partqCount) {
    // Only an exact "N" switches the queue off; any other mode counts as active. "Y 0 100", split
    // at its blanks, gives an active queue with a maximum of 100, the middle parameter being
    // passed over.
    status.active = param(partq, 0) != "N";
    status.max = nvforms::CLng(std::string_view(param(partq, 2)));
    status.count = nvforms::CLng(std::string_view(param(partqCount, 0)));
    if (status.max == 0) status.max = kDefaultQueueMax;
}

std::string QueueFillText(const QueueStatus& status) {
    if (!status.active) return "Part Queue Not Active";
    return std::to_string(status.count) + "/" + std::to_string(status.max) + " Records";
}

// The connection decides Refresh alone; Upload and Clear follow the queue status, and the rest
// follow the uploaded records. With 3 records, index 1 allows only Forward, index 2 both
// directions and index 3 only Back.
ButtonStates DecideButtons(const ButtonInput& in) {
    ButtonStates s;
    s.refresh = in.connected;
    s.upload = s.clear = in.queue.count >= 1 && in.queue.active;
    const bool any = in.records >= 1;
    s.back = in.index >= 2 && any;
    s.forward = any && in.index < in.records;
    s.save = s.verify = any;
    return s;
}

bool QueueShownEmpty(const ButtonInput& in) {
    // A QueueStatus not filled yet has active false, which keeps this false until a status has
    // been read.
    return in.connected && in.queue.active && in.queue.count == 0 && in.records == 0;
}

bool SaveAsTifFromText(const std::string& stored) {
    const std::optional<double> v = nvforms::TryCDbl(stored);
    // Text that is no number and fractions such as "1.5" end here as TIFF, so a value of 0 is the
    // only way to BMP.
    if (!v || std::floor(*v) != *v) return true;
    return *v != 0;
}

std::optional<Placement> ParsePlacement(const std::string& stored) {
    if (stored.empty()) return std::nullopt;
    const std::vector<std::string> parts = splitAt(stored, ',');
    // Parts after the fourth are ignored, so "1,2,3,4,5" is read like "1,2,3,4".
    if (parts.size() < 4) return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> v = nvforms::TryCDbl(parts[static_cast<size_t>(i)]);
        if (!v) return std::nullopt;
        // Goes through single precision, as FormatPlacement does when writing; whole numbers up to
        // 16777216 pass unchanged. One part that cannot be converted discards the whole placement,
        // so no half-read position is returned.
        const std::optional<std::int32_t> whole = nvforms::TryCLng(static_cast<double>(static_cast<float>(*v)));
        if (!whole) return std::nullopt;
        values[i] = *whole;
    }
    return Placement{values[0], values[1], values[2], values[3]};
}

// Writes the parts in the order ParsePlacement reads them; a change of order or separator here
// must be made there too, or stored positions are misread.
std::string FormatPlacement(const Placement& p) {
    auto single = [](int v) { return nvforms::CStr(static_cast<double>(static_cast<float>(v))); };
    return single(p.left) + "," + single(p.top) + "," + single(p.width) + "," + single(p.height);
}

}  // namespace cvqview
