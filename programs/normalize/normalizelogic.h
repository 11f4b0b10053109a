// The lighting normalization utility's rules that need no window: the light channel names, what a
// reply line of the camera means, the commands that put a camera into calibration mode and take it
// out again, the light switching commands, the hardware options, the statistics of a search-area
// histogram, the placement of the main window and the error window's text. The windows gather
// what these read and show or send what they give.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace normalize {

inline constexpr const char* kProgramName = "CorvaneNormalization";  // the settings' application name
inline constexpr const char* kCaptionPrefix = "Corvane Normalization, Version ";
inline constexpr const char* kFormValueSection = "Form value frmMain";
inline constexpr const char* kWindowStateSection = "Window state frmMain";
inline constexpr const char* kLogFileName = "LogResults.txt";
inline constexpr const char* kLogHeader = "Light Number, Light, Coarse Offset, Exposure, Gain, Dark Mean, Light Mean";

inline constexpr int kLightCount = 10;
inline constexpr std::int16_t kAllLights = 1023;
// Every camera command but the support test's queries waits this long for its acknowledgement.
inline constexpr int kCommandTimeoutMs = 10000;
inline constexpr int kAfterTriggerMs = 50;
inline constexpr int kLightSwitchWaitMs = 500;
inline constexpr int kCloseWaitMs = 200;

// The name of light n (0-9) in camera commands; "Error" for any other number.
std::string LightName(int n);

// ---- reply lines -------------------------------------------------------------------------------

// What the reply lines of the command link have told so far.
struct ReplyState {
    bool replyOK = false;
    std::string lastLine;
    std::string savedTrigger;  // " C", " T", ...: the last two characters of a TRIG line
    std::string savedTimeout;  // the text after "TIMEOUT READ", its blank kept (" 1000")
    std::string savedVerify;   // the words after "VERIFY " of a VERIFY line
    std::string savedTarget;   // the words after "TARGET " of a TARGET line
    std::string savedPhotometry;  // the words after "PHOTOEX " of a PHOTOEX line
    std::string savedOffset;      // the words after "ADC " of an ADC line ("4 000")
    std::string savedLight;       // an ILLUM or LIGHT_CTL line as it came ("ILLUM ON")
};

// The last command of each setting calibration mode and the run change (trigger, read time-out,
// verification, target light) that this program sent the camera, by the setting's word: what the
// camera holds when a restore of that setting did not go through.
using SentSettings = std::map<std::string, std::string>;
// Notes cmd when it sets one of those settings (a query sets nothing).
void NoteSentSetting(SentSettings& sent, const std::string& cmd);

// Takes one line (case-sensitive patterns): a line holding "OK" ends a command's wait and stores
// nothing else; TRIG, TIMEOUT, VERIFY, TARGET and PHOTOEX lines keep what they report. True when
// the line holds "ACK", which arms the after-trigger timer.
bool HandleReplyLine(ReplyState& state, const std::string& line);

// ---- calibration mode --------------------------------------------------------------------------

// The support test refuses a camera whose CONTRASTCAL or XLIGHTCHANNELS query failed, went
// unanswered or was answered "INVALID COMMAND".
bool SupportRefused(const std::optional<std::string>& contrastReply, const std::optional<std::string>& lightReply);

// The refusal's box text for the camera of that network name.
std::string RefusalText(const std::string& networkName);

// The box of a camera that answered nothing at all to the support test, not even a refusal.
inline constexpr const char* kNoAnswerTitle = "Camera Does Not Answer";
inline constexpr const char* kNoAnswerStep = "Camera Does Not Answer";
std::string NoAnswerText(const std::string& networkName);

// The commands that enter calibration mode: control, off line, the four queries whose answers the
// line handler keeps, then verification off, a short read time-out, continuous triggering and the
// target light.
const std::vector<std::string>& EnterCalibrationCommands();

// The lighting hardware type in an XLIGHTCHANNELS reply (the number from its 15th character on);
// nothing when that is no whole number.
std::optional<int> LightHardwareOfReply(const std::string& reply);

// One step of leaving calibration mode: a command to send, or a pause in milliseconds.
struct LeaveStep {
    std::string command;  // empty: a pause
    int waitMs = 0;
    bool operator==(const LeaveStep&) const = default;
};

// What a stopped run found in the camera before it began and changed since, to be put back: each
// as the camera reported it, empty for nothing to put back.
struct RunStart {
    std::string photometry;  // the words after "PHOTOEX "
    std::string offset;      // the words after "ADC " ("4 000")
    std::string light;       // the light's command ("ILLUM ON", "LIGHT_CTL OFF")
};

// The steps that restore what the camera reported before calibration mode: trigger mode, read
// time-out (601-9999 kept, anything else 600), verification word and target light when they were
// reported in a form that can be sent back, and what a stopped run found (its photometry, coarse
// offset and light), all before the settings are saved for the next start. Without saveBoot the
// settings are not saved ("SAVE BOOT" is left out).
std::vector<LeaveStep> LeaveCalibrationSteps(const ReplyState& saved, const RunStart& restore, bool saveBoot = true);
// The same for a camera whose trigger or read time-out before calibration mode may be unknown (the
// program closed before its query was answered; sent: what this program set since): a value the
// camera never reported is never saved at start-up. One calibration mode did not change is left as
// the camera holds it; one it changed is set to its default for now and the start-up settings are
// not saved ("SAVE BOOT" left out). unreadChanged, when given, gets the names of the latter
// ("trigger", "read time-out").
std::vector<LeaveStep> LeaveCalibrationSteps(const ReplyState& saved, const RunStart& restore, bool saveBoot,
                                             const SentSettings& sent, std::vector<std::string>* unreadChanged);
// The same with a stopped run's photometry alone (photometry: the words after "PHOTOEX ").
std::vector<LeaveStep> LeaveCalibrationSteps(const ReplyState& saved, const std::string& photometry = {},
                                             bool saveBoot = true);

// The reported value of a run's setting as its restoring command; nothing when it cannot be sent
// back as it came.
std::optional<std::string> OffsetRestoreCommand(const std::string& savedOffset);
std::optional<std::string> LightRestoreCommand(const std::string& savedLight);

// Told when a stopped run left its search steps' values in the camera and the camera had not said
// what it had before for some of them (their query refused or unanswered): nothing can go back for
// those, and its start-up settings are not saved over. unknown names them ("exposure and gain",
// "coarse offset", "light").
inline constexpr const char* kUnknownStartTitle = "Start-up Settings Not Saved";
std::string UnknownStartText(const std::string& networkName, const std::vector<std::string>& unknown);
std::string UnknownStartText(const std::string& networkName);
// Told when calibration mode changed a setting whose value before it the camera never reported
// (unread names them: "trigger", "read time-out"): it was set to its default and the start-up
// settings were not saved.
std::string UnreadStartText(const std::string& networkName, const std::vector<std::string>& unread);

// Words of letters, digits, '.', '-' and '_' with single blanks between: a reply's value that
// can be sent back as it came.
bool IsPlainWords(const std::string& text);

// What leaving calibration mode left undone, from the leaving commands the camera did not take
// (refused, failed, or not sent because the link was gone).
struct LeaveOutcome {
    std::vector<std::string> failed;  // the leaving commands that did not go through, in order
    std::string error;                // the first failure's description and number
    long number = 0;
    bool linkLost = false;            // a command could not go out: the link is gone
    // The settings the camera still holds ("trigger TRIG C", ...), whether it is still off line
    // and whether its start-up settings were saved.
    // Each named by the command this program sent the camera last for it (sent), else by the one
    // calibration mode sets.
    std::vector<std::string> StillHeld(const std::vector<LeaveStep>& steps, const SentSettings& sent = {}) const;
    bool Offline() const;
    bool Unsaved() const;
    // A command that restores something the camera keeps failed (a failed CONTROL, OFFLINE or
    // RELEASE alone leaves nothing behind): the user is told and may try again.
    bool Undone() const;
};

// Told when a run stopped because another camera was chosen during it; the camera it ran on is
// restored next.
inline constexpr const char* kStoppedForChoiceTitle = "Normalization Stopped";
std::string StoppedForChoiceText(const std::string& networkName);

// The box of a restore that left something undone; it offers to try again.
inline constexpr const char* kNotRestoredTitle = "Camera Not Restored";
std::string NotRestoredText(const std::string& networkName, const LeaveOutcome& outcome,
                            const std::vector<LeaveStep>& steps, const SentSettings& sent = {});
// Its last line: what its two buttons do.
inline constexpr const char* kNotRestoredChoice = "Retry to try again; Cancel leaves the camera as it is.";

// A close's box that nobody can answer (the program is being ended from outside) as one line of
// standard error: its title, then its lines as sentences; a line that offers the box's buttons says
// what the end chose instead.
std::string EndedBoxLine(const std::string& title, const std::string& text);

// The count of measured images after one more: it starts again from 1 once it passed 999.
std::int32_t NextSampleCount(std::int32_t count);

// ---- lights ------------------------------------------------------------------------------------

// The command that switches the light of that hardware type on or off (state "ON"/"OFF" in any
// case); nothing for another type or state.
std::optional<std::string> LightSwitchCommand(int hardwareType, const std::string& state, int lightSelected);

// The four general outputs given to the light-control bits, saved, back on line.
const std::vector<std::string>& AssignLightOutputCommands();

// The three hardware options of the main window, by option index.
struct HardwareOption {
    int type;
    const char* caption;
    const char* description;
};
const std::array<HardwareOption, 3>& HardwareOptions();
// The option of a hardware type; -1 for a type without one.
int OptionOfHardware(int type);
// The question asked before the hardware type is changed.
std::string ConfirmLightTypeText(const std::string& description);

// ---- histogram ---------------------------------------------------------------------------------

using GreyHistogram = std::array<std::int32_t, 256>;

struct HistogramStats {
    double darkMean = 0;
    double lightMean = 0;
    double lightStdDev = 0;
    std::int32_t scale = 0;  // the plot's height in counts
};

// The statistics of a search area's histogram: levels below the overall mean are dark, the others
// light; bins at or below 5 % of the peak (at most 250) are noise. The dark mean keeps
// previousDarkMean when no dark level is occupied.
HistogramStats HistogramStatistics(const GreyHistogram& histo, double previousDarkMean);

// The grid and scale step of a plot of that height: a tenth, rounded half to even.
int GridStep(int scaleHeight);

// A stored Boolean setting: "True"/"False" in any case, or a number (0 is False); anything else
// raises the type-mismatch error.
bool SettingToBool(const std::string& text);

// ---- window and error text ---------------------------------------------------------------------

// RestoreFormPosition's rule: the stored place moved so that the right and bottom edges are on
// the screen, and never to a negative left or top.
void ClampToScreen(int& left, int& top, int width, int height, int screenWidth, int screenHeight);

// One report of the error window.
std::string ErrorReport(const std::string& procName, long number, const std::string& description);
// The error window keeps its last 800 characters once its text grows beyond 1000.
std::string TrimErrorText(const std::string& text);

}  // namespace normalize
