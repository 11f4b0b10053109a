// The part queue dialog's rules without a window: its lists (the text of each entry and the word
// the camera knows it by), which FTP setting and capacity query a camera's software level has,
// whether the camera's replies carry every parameter the dialog reads, which controls are enabled,
// the capacity text, and what OK copies into the camera settings (or the first check that refuses).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/dlgcommsetup_rules.h"

namespace zelkova {

// One entry of a list: its text and the word the camera uses for it.
struct QueueListEntry {
    StringId text;
    const char* word;
};

// The qualifier list (which cycles the queue keeps) and the specific failure list, in list order.
std::span<const QueueListEntry> QualifierEntries();
std::span<const QueueListEntry> SpecificFailureEntries();
// The position of the entry whose word equals word exactly (case counts); -1 when none does.
int QueueWordIndex(std::span<const QueueListEntry> list, const std::string& word);

// Positions of the two-entry lists: on/off, save method, and the Yes/No lists.
inline constexpr int kOnIndex = 0;
inline constexpr int kOffIndex = 1;
inline constexpr int kCameraMemoryIndex = 0;
inline constexpr int kFtpIndex = 1;
inline constexpr int kYesIndex = 0;
inline constexpr int kNoIndex = 1;
// The qualifier whose cycles are narrowed by the specific failure list.
inline constexpr int kFailedQualifierIndex = 2;

// The camera's part queue settings.
inline constexpr const char* kPartQueue = "PARTQ";
inline constexpr const char* kPartQueueFail = "PARTQFAIL";
inline constexpr const char* kPartQueueCapacity = "PARTQCAPACITY";

// "PARTQFTPEX" (with a limit of FTP records) from level 7 on, "PARTQFTP" below.
bool HasFtpRecordLimit(int level);
const char* FtpSettingFor(int level);
// The parameters the FTP setting of that level has.
size_t FtpParamCount(int level);
// The camera memory's capacity is asked from level 4 on.
bool AsksCapacity(int level);

// Whether the replies hold every parameter the dialog reads: the mode, qualifier and maximum of
// "PARTQ" and the failure word of "PARTQFAIL" (else the first of the two that comes short), and
// each parameter of the level's FTP setting.
const char* IncompleteQueueSetting(const std::vector<std::string>& partq, const std::vector<std::string>& partqfail);
bool FtpReplyComplete(const std::vector<std::string>& ftp, int level);

// "Capacity = ~ " and parameter 0 (images saved) or 1 (not saved) of the capacity reply; empty
// when the reply lacks that parameter.
std::string CapacityText(const std::vector<std::string>& capacity, bool imagesSaved);

// ---- which controls are enabled ----

struct QueueStateInputs {
    bool control = false;  // this computer controls the camera
    bool on = false;       // "On" selected
    bool failed = false;   // the "Failed" qualifier selected
    bool ftp = false;      // the FTP save method selected
    int level = 0;
};

struct QueueControlStates {
    bool ok = false, onOff = false;    // btnOK, cmbOnOff
    bool qualifier = false;            // cmbQualify, txtSize
    bool specificFailure = false;      // cmbQualFail
    bool ftpRecords = false;           // lblMaxFTPRecords, txtFTPSize
    // The save method, host, path and both save lists are disabled; otherwise they keep their state.
    bool disableSaving = false;
};

QueueControlStates QueueControlStatesFor(const QueueStateInputs& in);

// ---- OK ----

// The controls as the user left them (list positions, -1 when nothing is selected).
struct QueueForm {
    int level = 0;
    int onOff = -1;
    int qualifier = -1;
    int specificFailure = -1;
    std::string size;
    bool saveMethodEnabled = false;
    int saveMethod = -1;
    std::string host, path;
    int saveResults = -1;
    int saveImages = -1;
    std::string ftpSize;
    std::string cameraMode;  // "PARTQ" parameter 0 as the camera has it
};

// Why OK refuses, and the field that takes the focus then.
enum class QueueRefusal { None, MaxRecords, MaxFtpRecords, HostAndPathNeeded, NothingToSave, HostText, PathText };
enum class QueueField { None, Size, FtpSize, Host, Path };

struct QueueOk {
    std::vector<ParamEdit> edits;  // in the order they are set; none when refused
    QueueRefusal refusal = QueueRefusal::None;
    QueueField focus = QueueField::None;
};

// The maximum records of the queue (a 16-bit whole number, read as a decimal number with halves
// rounded to the even neighbour, not negative) and of FTP (the same, at most 9999); nothing when
// the text is refused.
std::optional<int> QueueSizeValue(const std::string& text);
std::optional<int> FtpRecordsValue(const std::string& text);

// The queue mode an "On" at OK writes: "Y" with save images "Yes", "R" with "No"; with no save
// images choice (the FTP setting could not be read) the camera's own "Y" or "R" stays, so an edit
// of another value does not stop the queue keeping images.
std::string QueueOnMode(int saveImages, const std::string& cameraMode);

QueueOk CollectQueueOk(const QueueForm& form);

}  // namespace zelkova
