/*
 * Turns camera replies into saved settings, and saved settings back into the command lists that
 * enter and leave calibration mode. HandleReplyLine fills a ReplyState, LeaveCalibrationSteps
 * builds the restoring steps from it, and NoteSentSetting records what was changed meanwhile.
 * LeaveOutcome then compares the failed commands with those steps, and the text functions word the
 * result for a box. Separate helpers compute the histogram statistics, the light commands and the
 * window position. Nothing here talks to the camera: commands are returned as text, and the
 * changing state is passed in by the caller.
 */
#include "programs/normalize/normalizelogic.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "platform/nocase.h"

namespace normalize {
namespace {

// The index is the light number. LightSwitchCommand sends the name after LIGHT_CTL, so spelling
// and order are part of the command and not just display text.
const char* const kLightNames[kLightCount] = {"90",     "D",     "45Q",   "30T_NS", "30T_EW",
                                              "30Q",    "30S_N", "30S_E", "30S_S",  "30S_W"};

constexpr const char* kInvalidCommand = "INVALID COMMAND";
// Bounds of a read time-out worth putting back; anything outside them becomes kDefaultTimeout. The
// 50 that calibration mode sets lies below the range, so it is not restored as if it were the
// camera's own value.
constexpr int kShortestKeptTimeout = 601;
constexpr int kLongestKeptTimeout = 9999;
constexpr const char* kDefaultTimeout = "600";
// Milliseconds of the pause steps, which are leave steps with an empty command.
constexpr int kSaveWaitMs = 200;

bool contains(const std::string& line, std::string_view part) { return line.find(part) != std::string::npos; }
// Searching backwards from position 0 can match at the start alone, so the rest of the line is not
// scanned.
bool beginsWith(const std::string& line, std::string_view part) { return line.rfind(part, 0) == 0; }

// The words after "WORD " of a reply line, without surrounding blanks.
std::string afterWord(const std::string& line, std::string_view word) {
    // The word is cut off by length without being compared, so the caller must have matched it
    // first. The min keeps substr from throwing on a line shorter than the word. "ADC 4 11F" with
    // "ADC" gives "4 11F".
    std::string rest = line.substr(std::min(line.size(), word.size()));
    const auto first = rest.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = rest.find_last_not_of(' ');
    return rest.substr(first, last - first + 1);
}

// Strips tabs as well as blanks, unlike afterWord; a carriage return stays.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole number of digits only, within int range; nothing otherwise.
std::optional<long> wholeNumber(const std::string& text) {
    const std::string t = trimmed(text);
    // Nine digits at most keep the value within 999999999, so stol below cannot overflow. A sign
    // or a decimal point is refused too. The unsigned char matters because isdigit is undefined
    // for negative values.
    if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stol(t);
}

// One word of letters, digits and underscores: a verification standard a camera names.
bool isSingleWord(const std::string& text) {
    // Empty text fails, so a verification setting that was not read yields no VERIFY command on
    // leaving.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

std::string LightName(int n) { return n >= 0 && n < kLightCount ? kLightNames[n] : "Error"; }

// Files one reply line into the state and returns whether it contains "ACK". That test is
// independent of the chain below, so a line can both acknowledge and carry a value.
bool HandleReplyLine(ReplyState& state, const std::string& line) {
    const bool ack = contains(line, "ACK");
    // The first match wins, and "OK" is looked for anywhere in the line, so such a line changes no
    // saved setting. The trigger keeps its last two characters, blank included: "TRIG C" is saved
    // as " C", the form LeaveCalibrationSteps compares with. The time-out is what follows the 12
    // characters of "TIMEOUT READ". The light keeps its whole line, because either of two words
    // may begin it and it is sent back unchanged.
    if (contains(line, "OK")) state.replyOK = true;
    else if (beginsWith(line, "TRIG")) state.savedTrigger = line.size() >= 2 ? line.substr(line.size() - 2) : line;
    else if (beginsWith(line, "TIMEOUT")) state.savedTimeout = line.size() > 12 ? line.substr(12) : std::string();
    else if (beginsWith(line, "VERIFY")) state.savedVerify = afterWord(line, "VERIFY");
    else if (beginsWith(line, "TARGET")) state.savedTarget = afterWord(line, "TARGET");
    else if (beginsWith(line, "PHOTOEX")) state.savedPhotometry = afterWord(line, "PHOTOEX");
    else if (beginsWith(line, "ADC")) state.savedOffset = afterWord(line, "ADC");
    else if (beginsWith(line, "ILLUM") || beginsWith(line, "LIGHT_CTL")) state.savedLight = trimmed(line);
    state.lastLine = line;
    return ack;
}

// Both replies must be present, not empty and different from the exact refusal text. The loop
// holds pointers to the optionals, so one star gives the optional and two the string; presence has
// to be tested before the string is touched.
bool SupportRefused(const std::optional<std::string>& contrastReply, const std::optional<std::string>& lightReply) {
    for (const auto* reply : {&contrastReply, &lightReply})
        if (!*reply || (*reply)->empty() || **reply == kInvalidCommand) return true;
    return false;
}

std::string RefusalText(const std::string& networkName) {
    return "The software version on camera " + networkName + " does not support normalization" +
           "\r\nUse the Corvane Radizov to update the camera software." +
           "\r\nThe connection to this camera will now be closed.";
}

std::string NoAnswerText(const std::string& networkName) {
    return "Camera " + networkName + " does not answer." +
           "\r\nCheck that it is powered and connected, then choose it again." +
           "\r\nThe connection to this camera will now be closed.";
}

// The order matters: the four queries come before the commands that overwrite the same settings.
// Sent later, they would report calibration mode's values, and leaving would restore those.
const std::vector<std::string>& EnterCalibrationCommands() {
    static const std::vector<std::string> commands = {
        "CONTROL",     "OFFLINE",         "TIMEOUT READ ?", "TRIG ?",   "VERIFY ?", "TARGET ?",
        "VERIFY NONE", "TIMEOUT READ 50", "TRIG C",         "TARGET ON"};
    return commands;
}

std::optional<int> LightHardwareOfReply(const std::string& reply) {
    // The number starts at the fifteenth character, so a shorter reply holds none. Values above
    // 32767, the largest 16-bit signed number, are refused as well.
    if (reply.size() < 15) return std::nullopt;
    const auto n = wholeNumber(reply.substr(14));
    if (!n || *n > 32767) return std::nullopt;
    return static_cast<int>(*n);
}

// Guards reply text that is sent back as part of a command. Line breaks and other control
// characters fail, so the result stays a single command, and double or outer blanks fail so that
// the words are separated in one way.
bool IsPlainWords(const std::string& text) {
    constexpr size_t kLongest = 200;
    if (text.empty() || text.size() > kLongest || text.front() == ' ' || text.back() == ' ' ||
        text.find("  ") != std::string::npos)
        return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == ' ' || c == '.' || c == '-' || c == '_';
    });
}

std::optional<std::string> OffsetRestoreCommand(const std::string& savedOffset) {
    // "4 Shh": the register, the sign digit and two hexadecimal digits.
    const std::string o = nvtext::toUpperAscii(savedOffset);
    // Upper-casing beforehand lets "4 11f" pass and go out as "ADC 4 11F". Another register, a
    // sign digit other than 0 or 1, or a different length gives no command, and the offset is then
    // not restored.
    const bool coded = o.size() == 5 && o.compare(0, 2, "4 ") == 0 && (o[2] == '0' || o[2] == '1') &&
                       std::isxdigit(static_cast<unsigned char>(o[3])) && std::isxdigit(static_cast<unsigned char>(o[4]));
    if (!coded) return std::nullopt;
    return "ADC " + o;
}

// The saved line is already a complete command, so "ILLUM ON" comes back as it is. A bare "ILLUM"
// has no state to restore and gives nothing.
std::optional<std::string> LightRestoreCommand(const std::string& savedLight) {
    for (const char* word : {"ILLUM ", "LIGHT_CTL "}) {
        const std::string w(word);
        if (savedLight.size() > w.size() && savedLight.compare(0, w.size(), w) == 0 && IsPlainWords(savedLight))
            return savedLight;
    }
    return std::nullopt;
}

// With offset and light left empty, their checks fail and no ADC or light step is produced.
std::vector<LeaveStep> LeaveCalibrationSteps(const ReplyState& saved, const std::string& photometry, bool saveBoot) {
    return LeaveCalibrationSteps(saved, RunStart{photometry, {}, {}}, saveBoot);
}

std::vector<LeaveStep> LeaveCalibrationSteps(const ReplyState& saved, const RunStart& restore, bool saveBoot) {
    // The list is bracketed: control and off line first, ONLINE and RELEASE last, with the
    // restoring commands between them.
    std::vector<LeaveStep> steps = {{"CONTROL"}, {"OFFLINE"}};
    // Any other saved trigger, including one never read, falls back to "TRIG T". The overload
    // taking SentSettings decides whether that default may be sent.
    const bool knownTrigger = saved.savedTrigger == " C" || saved.savedTrigger == " T";
    steps.push_back({knownTrigger ? "TRIG" + saved.savedTrigger : "TRIG T"});
    steps.push_back({"", kSaveWaitMs});
    const auto timeout = wholeNumber(saved.savedTimeout);
    const bool keep = timeout && *timeout >= kShortestKeptTimeout && *timeout <= kLongestKeptTimeout;
    // A saved " 1000" gives "TIMEOUT READ 1000"; " 600", " 50" or an empty value gives "TIMEOUT
    // READ 600".
    steps.push_back({"TIMEOUT READ " + (keep ? std::to_string(*timeout) : std::string(kDefaultTimeout))});
    // Verification and the target light go back as they were, so the saved start-up settings are
    // the camera's own and not those of calibration mode.
    if (isSingleWord(saved.savedVerify)) steps.push_back({"VERIFY " + saved.savedVerify});
    const std::string target = nvtext::toUpperAscii(saved.savedTarget);
    if (target == "ON" || target == "OFF") steps.push_back({"TARGET " + target});
    // A stopped run's search step left its exposure and gain, its coarse offset and its light in
    // the camera.
    if (IsPlainWords(restore.photometry)) steps.push_back({"PHOTOEX " + restore.photometry});
    if (const auto offset = OffsetRestoreCommand(restore.offset)) steps.push_back({*offset});
    if (const auto light = LightRestoreCommand(restore.light)) steps.push_back({*light});
    // Saving has to follow every restoring step, otherwise the start-up settings would hold
    // calibration values.
    if (saveBoot) {
        steps.push_back({"", kSaveWaitMs});
        steps.push_back({"SAVE BOOT"});
    }
    steps.push_back({"", kSaveWaitMs});
    steps.push_back({"ONLINE"});
    steps.push_back({"RELEASE"});
    return steps;
}

// Refines the list for a trigger or time-out the camera never reported. If calibration mode had
// already changed it, the default step stays, the setting is named in unreadChanged and SAVE BOOT
// is dropped, so the default does not become a start-up setting. If it was not changed, its step
// is removed, because sending a default would overwrite a value the camera still has. With no
// trigger read, "TRIG T" therefore stays after "TRIG C" was sent and disappears otherwise.
std::vector<LeaveStep> LeaveCalibrationSteps(const ReplyState& saved, const RunStart& restore, bool saveBoot,
                                             const SentSettings& sent, std::vector<std::string>* unreadChanged) {
    struct Unread {
        bool unread;
        const char* word;  // the restoring command's first word(s)
        const char* name;
    };
    const Unread settings[] = {{saved.savedTrigger.empty(), "TRIG ", "trigger"},
                               {saved.savedTimeout.empty(), "TIMEOUT READ ", "read time-out"}};
    std::vector<std::string> changed;
    std::vector<std::string> untouched;  // the restoring commands left out
    for (const Unread& u : settings) {
        if (!u.unread) continue;
        std::string word(u.word);
        // The map is keyed by the word without its trailing blank, while the prefix test further
        // down needs the blank to match a whole word.
        word.pop_back();
        if (sent.count(word)) changed.push_back(u.name);
        else untouched.push_back(u.word);
    }
    std::vector<LeaveStep> steps = LeaveCalibrationSteps(saved, restore, saveBoot && changed.empty());
    std::erase_if(steps, [&](const LeaveStep& step) {
        return std::any_of(untouched.begin(), untouched.end(),
                           [&](const std::string& w) { return step.command.compare(0, w.size(), w) == 0; });
    });
    // The caller may pass null. Otherwise its vector is replaced, not appended to.
    if (unreadChanged) *unreadChanged = std::move(changed);
    return steps;
}

namespace {

// The settings of calibration mode, by the word of the command that restores each.
struct CalibrationSetting {
    const char* word;     // the restoring command's first words
    const char* name;     // as the box names it
    const char* command;  // what calibration mode set
};
// The first column is also the key in SentSettings, and the row order is the order in which
// StillHeld names the settings. The commands must agree with those in EnterCalibrationCommands.
constexpr CalibrationSetting kCalibrationSettings[] = {
    {"TRIG", "trigger", "TRIG C"},
    {"TIMEOUT READ", "read time-out", "TIMEOUT READ 50"},
    {"VERIFY", "verification", "VERIFY NONE"},
    {"TARGET", "target", "TARGET ON"},
};

bool isCommandOf(const std::string& command, std::string_view word) {
    // The length test comes first so that the index behind the word is valid. The blank there
    // keeps "TRIG" from matching a longer word, and a bare word without a value does not count.
    return command.size() > word.size() && command.compare(0, word.size(), word) == 0 && command[word.size()] == ' ';
}

bool failedOne(const LeaveOutcome& o, const std::string& command) {
    return std::find(o.failed.begin(), o.failed.end(), command) != o.failed.end();
}

}  // namespace

void NoteSentSetting(SentSettings& sent, const std::string& cmd) {
    // A query such as "TRIG ?" changes nothing on the camera. Noting it would make an unread
    // setting look changed.
    if (cmd.size() >= 2 && cmd.compare(cmd.size() - 2, 2, " ?") == 0) return;
    // A later command replaces an earlier one for the same word, so the map holds the last value
    // sent.
    for (const CalibrationSetting& setting : kCalibrationSettings)
        if (isCommandOf(cmd, setting.word)) sent[setting.word] = cmd;
}

// A setting counts as restored when a step for it is not among the failed commands. Otherwise it
// is named with the last command noted for it, or with the table's command when none was noted, as
// in "trigger TRIG C".
std::vector<std::string> LeaveOutcome::StillHeld(const std::vector<LeaveStep>& steps, const SentSettings& sent) const {
    std::vector<std::string> held;
    for (const CalibrationSetting& setting : kCalibrationSettings) {
        bool restored = false;
        for (const LeaveStep& step : steps)
            if (isCommandOf(step.command, setting.word) && !failedOne(*this, step.command)) restored = true;
        if (restored) continue;
        const auto last = sent.find(setting.word);
        held.push_back(std::string(setting.name) + " " + (last != sent.end() ? last->second : setting.command));
    }
    return held;
}

// A camera that refused going off line for the leaving steps was never taken off line by them: a
// refused ONLINE after it says nothing about its state.
bool LeaveOutcome::Offline() const { return failedOne(*this, "ONLINE") && !failedOne(*this, "OFFLINE"); }
bool LeaveOutcome::Unsaved() const { return failedOne(*this, "SAVE BOOT"); }

// Tells whether a failure left the camera changed, unsaved or off line. CONTROL, OFFLINE and
// RELEASE do not count by themselves, since they restore no setting.
bool LeaveOutcome::Undone() const {
    for (const std::string& command : failed) {
        if (command == "SAVE BOOT" || command == "ONLINE" || isCommandOf(command, "PHOTOEX") ||
            isCommandOf(command, "ADC") || isCommandOf(command, "ILLUM") || isCommandOf(command, "LIGHT_CTL"))
            return true;
        for (const CalibrationSetting& setting : kCalibrationSettings)
            if (isCommandOf(command, setting.word)) return true;
    }
    return false;
}

std::string StoppedForChoiceText(const std::string& networkName) {
    return "The normalization of " + networkName +
           " was stopped: another camera was chosen.\r\nThat camera is taken out of calibration mode first.";
}

std::string NotRestoredText(const std::string& networkName, const LeaveOutcome& outcome,
                            const std::vector<LeaveStep>& steps, const SentSettings& sent) {
    std::string text = "Camera " + networkName + " could not be taken out of calibration mode:\r\n" + outcome.error;
    const std::vector<std::string> held = outcome.StillHeld(steps, sent);
    if (!held.empty()) {
        text += "\r\nIt still holds ";
        // Joins as "a, b and c"; a single entry gets no separator.
        for (size_t i = 0; i < held.size(); ++i) text += (i == 0 ? "" : i + 1 == held.size() ? " and " : ", ") + held[i];
        text += ".";
    }
    // Walking the steps instead of the failed list puts the sentences in sending order.
    for (const LeaveStep& step : steps) {
        if (!failedOne(outcome, step.command)) continue;
        if (isCommandOf(step.command, "PHOTOEX")) text += "\r\nIts exposure and gain are those of a stopped normalization.";
        if (isCommandOf(step.command, "ADC")) text += "\r\nIts coarse offset is that of a stopped normalization.";
        if (isCommandOf(step.command, "ILLUM") || isCommandOf(step.command, "LIGHT_CTL"))
            text += "\r\nIts light is as a stopped normalization left it, not " + step.command + ".";
    }
    if (outcome.Unsaved()) text += "\r\nIts start-up settings were not saved.";
    if (outcome.Offline()) text += "\r\nIt is off line.";
    // The closing choice must stay a line of its own: EndedBoxLine recognises it by comparing a
    // whole line.
    return text + "\r\n" + kNotRestoredChoice;
}

// Folds a multi-line box text into one line. Title "Run" with "First\r\nSecond." becomes "Run:
// First. Second."; empty text leaves "Run:".
std::string EndedBoxLine(const std::string& title, const std::string& text) {
    std::string line = title + ":";
    size_t start = 0;
    // The <= lets the piece after the last line break be handled, even when it is empty; start
    // then becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        start = end + 1;
        if (!part.empty() && part.back() == '\r') part.pop_back();
        if (part.empty()) continue;
        if (part == kNotRestoredChoice) part = "The program was ended, so the camera is left as it is.";
        // The full stop is added before the next part is appended, so the last part keeps its own
        // ending. The line is never empty here, as it starts with the title's colon.
        const char last = line.back();
        if (last != '.' && last != ':' && last != '!' && last != '?') line.push_back('.');
        line += " " + part;
    }
    return line;
}

std::string UnknownStartText(const std::string& networkName) { return UnknownStartText(networkName, {"exposure and gain"}); }

std::string UnknownStartText(const std::string& networkName, const std::vector<std::string>& unknown) {
    std::string which;
    for (size_t i = 0; i < unknown.size(); ++i)
        which += (i == 0 ? "" : i + 1 == unknown.size() ? " and " : ", ") + unknown[i];
    return "A stopped normalization run left camera " + networkName + " with the " + which +
           " of one of its search steps, and the camera did not say what it had before the run: that could not be "
           "put back." +
           "\r\nIts start-up settings were not saved: it starts as before, but runs with these values until "
           "then." +
           "\r\nSet its " + which + ", or run the normalization to its end, and save them on the camera.";
}

// Suits the names LeaveCalibrationSteps puts in unreadChanged: those settings were sent their
// defaults and SAVE BOOT was left out.
std::string UnreadStartText(const std::string& networkName, const std::vector<std::string>& unread) {
    std::string which;
    for (size_t i = 0; i < unread.size(); ++i)
        which += (i == 0 ? "" : i + 1 == unread.size() ? " and " : ", ") + unread[i];
    return "Camera " + networkName + " did not report its " + which +
           " before calibration mode, so that could not be put back: it was set to the default." +
           "\r\nIts start-up settings were not saved: it starts as before, but runs with the default until then." +
           "\r\nSet its " + which + " and save them on the camera.";
}

// Counts from 1 to 1000 and starts again: 999 gives 1000, and 1000 gives 1.
std::int32_t NextSampleCount(std::int32_t count) { return (count > 999 ? 0 : count) + 1; }

// Type 1 switches on light 90 whatever lightSelected is; type 10 uses it, so light 3 gives
// "LIGHT_CTL 30T_NS". An unknown state or hardware type gives no command.
std::optional<std::string> LightSwitchCommand(int hardwareType, const std::string& state, int lightSelected) {
    const std::string upper = nvtext::toUpperAscii(state);
    if (upper != "ON" && upper != "OFF") return std::nullopt;
    const bool on = upper == "ON";
    switch (hardwareType) {
        case 0: return "ILLUM " + upper;
        case 1: return on ? "LIGHT_CTL 90" : "LIGHT_CTL OFF";
        case 10: return on ? "LIGHT_CTL " + LightName(lightSelected) : "LIGHT_CTL OFF";
        default: return std::nullopt;
    }
}

// The outputs are assigned while the camera is off line, and SAVE comes before ONLINE.
const std::vector<std::string>& AssignLightOutputCommands() {
    static const std::vector<std::string> commands = {
        "CONTROL",
        "OFFLINE",
        "ASSIGNEX 3 0",
        "ASSIGNEX 4 0",
        "ASSIGNEX 5 0",
        "ASSIGNEX 6 0",
        "IOASSIGN GPIO_OUT1 LIGHT_CTL_BIT_1",
        "IOASSIGN GPIO_OUT2 LIGHT_CTL_BIT_2",
        "IOASSIGN GPIO_OUT3 LIGHT_CTL_BIT_3",
        "IOASSIGN GPIO_OUT4 LIGHT_CTL_BIT_4",
        "SAVE",
        "ONLINE"};
    return commands;
}

// The position in this table is the option index, which differs from the hardware type: type 10 is
// at index 2. OptionOfHardware does the translation, with -1 for an unknown type.
const std::array<HardwareOption, 3>& HardwareOptions() {
    static const std::array<HardwareOption, 3> options = {{
        {0, "Standard Camera", "integrated light"},
        {1, "DOZ Urarurid - Single Light", "single channel external light"},
        {10, "DOZ Urarurid - Multifunction Light", "multi function ten channel external light"},
    }};
    return options;
}

int OptionOfHardware(int type) {
    const auto& options = HardwareOptions();
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].type == type) return static_cast<int>(i);
    return -1;
}

std::string ConfirmLightTypeText(const std::string& description) {
    return std::string("Light type selected ") + "must match lighting hardware." + "\r\nChange lighting type " +
           "to " + description + "?";
}

// Splits the grey levels at the overall mean, drops the sparsely filled ones and averages each
// side. The mean is taken over all levels, before any are dropped.
HistogramStats HistogramStatistics(const GreyHistogram& histo, double previousDarkMean) {
    HistogramStats out;
    // Stays in place when no dark level survives the threshold, so the dark mean carries over from
    // the previous image. The light mean falls to 0 in the same case.
    out.darkMean = previousDarkMean;
    std::int64_t peak = 0, total = 0;
    double weighted = 0;
    for (int i = 0; i < 256; ++i) {
        peak = std::max<std::int64_t>(peak, histo[i]);
        total += histo[i];
        weighted += static_cast<double>(i) * histo[i];
    }
    // An empty histogram leaves the overall mean at 0: every level then counts as light.
    const double overallMean = total > 0 ? weighted / static_cast<double>(total) : 0;
    // Five percent of the fullest level, at most 250 pixels, and a level must exceed it. With a
    // peak of 4000 the threshold is 200, so 200 pixels are dropped and 201 count; from a peak of
    // 5000 on the cap holds.
    const double threshold = std::min(nvforms::RoundHalfEven(static_cast<double>(peak) * 0.05), 250.0);
    struct Side {
        double pixels = 0, weighted = 0;
        int occupied = 0, first = -1;
    } dark, light;
    for (int i = 0; i < 256; ++i) {
        // A level equal to the mean belongs to the light side.
        Side& side = i < overallMean ? dark : light;
        const std::int64_t value = histo[i] > threshold ? histo[i] : 0;
        if (value > 0) ++side.occupied;
        side.pixels += static_cast<double>(value);
        side.weighted += static_cast<double>(i) * static_cast<double>(value);
        if (value >= 1 && side.first < 0) side.first = i;
    }
    if (dark.pixels > 0) out.darkMean = dark.weighted / dark.pixels;
    out.lightMean = light.pixels > 0 ? light.weighted / light.pixels : 0;
    // The spread runs over as many consecutive levels from the first occupied one as are occupied,
    // each counted once, the sum rounded at every step.
    double acc = 0;
    // Equal counts at 200 and 210 give a mean of 205 and two occupied levels. The loop then takes
    // 200 and 201, adding 25 and 16, and the result is the root of 41 / 2, about 4.53.
    for (int k = 0; k < light.occupied; ++k) {
        const double d = light.first + k - out.lightMean;
        acc = nvforms::RoundHalfEven(acc + d * d);
    }
    out.lightStdDev = light.occupied > 0 ? std::sqrt(acc / light.occupied) : 0;
    // The next hundred strictly above the peak: 250 gives 300, 300 gives 400, and an empty
    // histogram gives 100.
    out.scale = static_cast<std::int32_t>(peak + 100 - peak % 100);
    return out;
}

// Halves go to the even number, so 25 gives 2 and 35 gives 4. A height of 5 or less gives 0.
int GridStep(int scaleHeight) { return static_cast<int>(nvforms::RoundHalfEven(scaleHeight / 10.0)); }

// Accepts the words in any case, then numbers, where anything but zero is true: "-1" is true, "0"
// is false. Text that is neither raises a type mismatch.
bool SettingToBool(const std::string& text) {
    const std::string t = trimmed(text);
    if (nvtext::equalsNoCase(t, "True")) return true;
    if (nvtext::equalsNoCase(t, "False")) return false;
    const auto number = nvforms::TryCDbl(t);
    if (!number) nvforms::Raise(nvforms::kErrTypeMismatch);
    return *number != 0;
}

void ClampToScreen(int& left, int& top, int width, int height, int screenWidth, int screenHeight) {
    // In 64 bits: a stored position near the end of the 32-bit range plus the window's size does
    // not wrap round.
    auto clamp = [](int& edge, int size, int screen) {
        std::int64_t e = edge;
        // The far edge is corrected first and the near edge last, so a window larger than the
        // screen starts at 0. At 900 with width 400 on a screen of 1000 it moves to 600; with
        // width 1200 it first gets -200, then 0.
        if (e + size > screen) e = std::int64_t{screen} - size;
        if (e < 0) e = 0;
        edge = static_cast<int>(std::min<std::int64_t>(e, INT32_MAX));
    };
    clamp(left, width, screenWidth);
    clamp(top, height, screenHeight);
}

std::string ErrorReport(const std::string& procName, long number, const std::string& description) {
    return "Error in " + procName + "\r\nError # " + std::to_string(number) + ":" + description + "\r\n";
}

// Keeps the end of the text, where appended reports are the newest. Up to 1000 characters stay
// whole; 1001 are cut to the last 800, which leaves room for more text before the next cut. The
// cut may fall inside a line.
std::string TrimErrorText(const std::string& text) {
    constexpr size_t kLimit = 1000, kKept = 800;
    return text.size() > kLimit ? text.substr(text.size() - kKept) : text;
}

}  // namespace normalize
