// What the firmware update utility decides without a window: the address check of the static IP
// dialog, the checks of a firmware file, the rule that enables the Update button and the bootloader
// option, the camera list's entry texts, the command line, the camera's flash-state words and the
// reconnect schedule after the reset. The windows forward to these and show what they say.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvforms {
class Clock;
}

namespace cvflasher {

// Colours of the message pane's lines (0x00BBGGRR).
inline constexpr std::uint32_t kStatusColour = 0x00FF00;
inline constexpr std::uint32_t kWarnColour = 0x00FFFF;
inline constexpr std::uint32_t kErrColour = 0x0000FF;

inline constexpr const char* kProgramTitle = "Corvane\u2122 Radizov";
inline constexpr const char* kStaticEntry = "<Static IP Address>";

// The program's exit status, for scripts that run it unattended: the update was done (or none was
// asked for), it failed or could not start, or the command line was refused.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadArguments = 2;

// Four pieces joined by ".", each of one to three decimal digits with a value of at most 255.
bool IsValidIP(std::string_view text);

// A firmware file is a regular file (links followed), not empty and no larger than this.
inline constexpr std::uint64_t kMaxFirmwareBytes = 64ull * 1024 * 1024;
enum class FileCheck { Usable, Missing, Unusable };
FileCheck CheckFirmwareFile(const std::string& path);

// The three files of an update, always in this order.
enum class FirmwarePart { Registry = 0, Kernel = 1, Bootloader = 2 };
inline constexpr int kFirmwarePartCount = 3;

// Why the chosen files cannot be sent: no file chosen, or the first chosen one that is missing or
// unusable, with its path. Empty when every chosen file is usable.
std::string FilesProblem(const int load[kFirmwarePartCount], const std::string paths[kFirmwarePartCount]);

// The bootloader may be flashed unless the camera runs 1.0.0.x with x below 59; a version that
// cannot be read (no camera, fewer than four pieces, a fourth piece that is no number) forbids it.
bool BootloaderAllowed(const std::optional<std::string>& version);

// What UpdateControls reads, and what it does with it.
struct ControlsInput {
    bool cameraSelected = false;
    std::optional<std::string> version;  // of the selected camera; nullopt when it could not be read
    int load[kFirmwarePartCount] = {0, 0, 0};  // check box values, by FirmwarePart
    bool usable[kFirmwarePartCount] = {false, false, false};  // path not empty and a usable file
};
struct ControlsDecision {
    bool bootloaderEnabled = false;
    bool clearBootloader = false;  // the bootloader box is set to 0
    bool updateEnabled = false;
};
ControlsDecision DecideControls(const ControlsInput& in);

// Camera list entries.
struct EntryAddress {
    std::string address;
    bool serial = false;
};
// The last ":"-piece trimmed; an empty one (a port "COM1:") gives the whole entry and the serial flag.
EntryAddress AddressOfEntry(std::string_view entry);
// The text before the first " : ", trimmed (what IsSelectedCamera compares); a static address
// entry's address.
std::string NameOfEntry(std::string_view entry);
// What "LastCameraUsed" stores: the text before the first ":", trimmed; for a static address
// entry ("<Static IP Address> : 10.0.0.5") the address, never the placeholder.
std::string StoredNameOfEntry(std::string_view entry);
// Whether the text before the first ":", blanks kept, equals the stored name (the load's choice);
// a static address entry matches its address.
bool EntryMatchesStoredName(std::string_view entry, std::string_view stored);
std::string Trim(std::string_view s);

// The command line: the arguments joined by single blanks, then split at every blank.
std::string JoinArguments(const std::vector<std::string>& args);
struct BoxOption {
    FirmwarePart part;
    int value;
};
struct CommandLine {
    bool empty = true;
    std::vector<BoxOption> boxes;       // in the order given
    bool quit = false;
    std::optional<std::string> camera;  // upper-cased; nullopt without "-CAM" or with "-CAM" last
};
CommandLine ParseCommandLine(std::string_view line);

// The simulated camera beside a program (a build and an installed prefix put every program in one
// folder): "camsim" in the folder of that program's path.
std::string CamsimBeside(const std::string& programPath);
// The running program's own path ("" when it cannot be read).
std::string RunningProgramPath();
// What a network update that found no FTP receiver on the camera tells as its remedy, naming the
// simulated camera that needs the right to open port 21.
std::string NoFtpReceiverRemedy(const std::string& camsim);

// The camera's flash states, in the order a state line is tested.
enum class FlashState { RegToMem, RegWriting, VxwToMem, VxwWriting, Ok, Error, BtlToMem, BtlWriting, Other };
// The message of a state ("" for Other).
const char* FlashStateMessage(FlashState state);
// Follows the state lines of one flash step: a line is handled when it begins "EFU_" and differs
// from the last state word (which starts as "EFU_INIT"); anything else gives nullopt.
class FlashStateFilter {
public:
    std::optional<FlashState> feed(const std::string& line);
    const std::string& last() const { return m_last; }

private:
    std::string m_last = "EFU_INIT";
};

// Reconnecting after the reset: the first try no earlier than kFirstTryMs after the reset, tries
// kTryGapMs apart, none begun later than kGiveUpMs after it. Before each try pump runs and then,
// unless the time is up, announce; true as soon as a try succeeds.
inline constexpr int kFirstTryMs = 15000;
inline constexpr int kTryGapMs = 2000;
inline constexpr int kGiveUpMs = 45000;
struct ReconnectSteps {
    std::function<void()> pump;
    std::function<void()> announce;
    std::function<bool()> tryOnce;
};
bool RunReconnectSchedule(nvforms::Clock& clock, std::int64_t resetStamp, const ReconnectSteps& steps);

}  // namespace cvflasher
