// The setup dialogs' rules over what the camera replies and what a person types: the
// communications dialog (camera and domain names, addresses, serial lists), the I/O dialogs (tags,
// types, arguments, modes, durations), the output strings and format editor, decoder tuning and
// learn, match string, photometry, beeper, part queue, stored parameter set copy, settings listing
// and application mode. The input's first byte is the camera's level and the dialog that reads the
// first line; every further line is read by the next dialog's rules in turn, as a reply's parameter
// and as a typed text, with its neighbour line as the second parameter where a rule takes two (a
// camera's whole listing meets every dialog without each line meeting all of them). Where a rule promises a bound or a shape, it is asserted: an
// accepted name or address holds only what it may, a number is held to its range, a command line
// holds no line break.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "programs/zelkova/setup/appmoderules.h"
#include "programs/zelkova/setup/beeprules.h"
#include "programs/zelkova/setup/dlgcommsetup_rules.h"
#include "programs/zelkova/setup/dlgpartqueuesetup_rules.h"
#include "programs/zelkova/setup/frmpidcopy_rules.h"
#include "programs/zelkova/setup/frmsettings_rules.h"
#include "programs/zelkova/setup/iorules.h"
#include "programs/zelkova/setup/iosettingsrules.h"
#include "programs/zelkova/setup/learnrules.h"
#include "programs/zelkova/setup/matchrules.h"
#include "programs/zelkova/setup/outputrules.h"
#include "programs/zelkova/setup/photometryrules.h"
#include "programs/zelkova/setup/tunetable.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::linesOf;
using fuzzsupport::check;

using namespace zelkova;

bool noLineBreak(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

bool digitsOnly(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

void commRules(const std::string& a, const std::string& b) {
    if (!CheckCameraName(a)) {
        for (const char c : a)
            check((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    }
    if (!CheckDomainName(a)) {
        for (const char c : a)
            check((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
                  c == '-');
    }
    if (IsValidDottedAddress(a)) {
        for (const char c : a) check((c >= '0' && c <= '9') || c == '.' || c == ' ');
    }
    check(WithoutBlanks(a).find(' ') == std::string::npos);
    NetworkForm form{a, b, a.size() % 2 == 0, a, b, a, std::nullopt};
    NetworkMirror mirror{{a, b, a, b}, a, b, a};
    CheckNetworkEdits(form, mirror);
    const std::vector<std::string> tty{a, b};
    const SerialLists lists = CameraSerialLists(tty);
    CameraSerialEdits(tty, lists);
    SerialPortKey(a);
}

void ioRules(const std::string& a, const std::string& b, int level) {
    const int tag = TagPosition(a);
    const int type = TypePosition(b);
    for (const int t : {tag, static_cast<int>(a.size() % 24)}) {
        for (const int ty : {type, static_cast<int>(b.size() % 8)}) {
            Argument1Rule(t, ty, a, b);
            Argument2Rule(t, ty, a, b);
        }
    }
    ReadNumber(a);
    MaskText(a);
    OptoInputText(a);
    CriteriaParams(a, a, b);
    LightingChoices choices{[&] { return a; }, [&] { return b; }, [&] { return a; }};
    Gpio1AssignmentAllowed(a, {a, b, a, b}, choices);
    IOModePosition(a, level);
    const std::string duration = DurationText(a);
    check(digitsOnly(duration) && std::stol(duration) <= 1500);
    EdgePosition(a);
    PolarityPosition(a);
    InputTypeRefused(a, level);
}

void outputRules(const std::string& a, const std::string& b) {
    check(noLineBreak(MakeOutputCommand(ChannelWord(static_cast<int>(a.size() % 3)), a)) || !noLineBreak(a));
    SendsHeader(a);
    SendsTrailer(a);
    const int length = FixedBufferLength(a);
    check(length >= 0 && length <= 254);
    CodeOfCaption(a);
    int after = -1;
    const int caret = static_cast<int>(b.size()) - 3;
    const std::string joined = InsertAtCaret(a, caret, b, &after);
    check(joined.size() == a.size() + b.size() && after >= 0 && static_cast<size_t>(after) <= joined.size());
    check(joined.compare(static_cast<size_t>(after) - b.size(), b.size(), b) == 0);
}

void tuneRules(const std::string& a, const std::string& b, int level) {
    // The typed rows of the level's table, made once; a line is checked against one of them (the
    // table of a level has many rows, and every line of a listing would otherwise meet them all).
    static std::map<int, std::vector<tune::RowDef>> typedRowsOfLevel;
    auto found = typedRowsOfLevel.find(level);
    if (found == typedRowsOfLevel.end()) {
        std::vector<tune::RowDef> typed;
        for (const tune::PageDef& page : tune::BuildPages(level))
            for (const tune::RowDef& row : page.rows)
                if (row.editor == tune::Editor::Typed) typed.push_back(row);
        found = typedRowsOfLevel.emplace(level, std::move(typed)).first;
    }
    if (!found->second.empty()) {
        const size_t pick = (a.size() * 31 + (b.empty() ? 0u : static_cast<unsigned char>(b[0]))) % found->second.size();
        const tune::RowDef& row = found->second[pick];
        const tune::TypedCheck checked = tune::CheckTyped(row.command, row.paramIndex, a, b);
        if (checked.outcome == tune::TypedOutcome::Write) check(digitsOnly(checked.boxText));
        tune::PartnerIndex(row.command, row.paramIndex);
    }
    tune::ValueShown(level, a);
    const int option = learn::OptionOfWord(a);
    learn::LearnLine(option);
    learn::UndoStatus(option, a);
    std::array<learn::Corner, 4> corners{};
    for (size_t i = 0; i < 4; ++i) corners[i] = {static_cast<double>(ReadNumber(a)) * static_cast<double>(i), 0.5};
    check(noLineBreak(learn::AssistLine(corners, a, b, a.size() % 2 == 0)) || !noLineBreak(a) || !noLineBreak(b));
}

void matchBeepRules(const std::string& a, const std::string& b, int level) {
    if (const std::optional<MatchModeBoxes> boxes = MatchModeOfLetter(a)) check(MatchModeLetter(*boxes) == a);
    if (const std::optional<int32_t> n = ReadMatchNumber(a)) check(MatchNumberOrOverflow(a) == *n);
    for (int field = 0; field < 4; ++field) LimitMatchField(field, MatchNumberOrOverflow(a), MatchNumberOrOverflow(b));
    // A count of more than four digits is shown as an empty cell (-1).
    if (const std::optional<int> count = BeepCountOf(a)) check(*count >= -1 && *count <= 9999 && digitsOnly(a));
    BeepLineComplete({a, b});
    (void)level;
}

void photometryRules(const std::string& a, const std::string& b) {
    ExposureMaxForIllumination(a);
    ExposureMaxForIllumination(std::nullopt);
    MorphMethodIndex(a);
    MorphIterationsIndex(a);
    IterationsNeedReset(a);
    ReadBooleanSetting(a);
    if (const std::optional<int32_t> typed = ParseTypedWhole(a)) {
        const int32_t lo = ParseTypedWhole(b).value_or(0) / 4;  // a range of 1000 that fits 32 bits
        const int32_t clamped = ClampToRange(*typed, lo, lo + 1000);
        check(clamped >= lo && clamped <= lo + 1000 && (clamped == *typed || *typed < lo || *typed > lo + 1000));
    }
    if (ContrastCalLineOk(a)) {
        check(a.rfind("CONTRASTCAL ", 0) == 0);
        for (const char c : a) check(static_cast<unsigned char>(c) >= 0x20);
    }
    PhotoInfoText(a, static_cast<long>(a.size()), b, a, static_cast<long>(b.size()), b);
}

void queueRules(const std::string& a, const std::string& b, int level) {
    QueueWordIndex(QualifierEntries(), a);
    QueueWordIndex(SpecificFailureEntries(), b);
    IncompleteQueueSetting({a, b}, {b});
    FtpReplyComplete({a, b, a}, level);
    CapacityText({a, b}, a.size() % 2 == 0);
    if (const std::optional<int> size = QueueSizeValue(a)) check(*size >= 0 && *size <= 32767);
    if (const std::optional<int> records = FtpRecordsValue(a)) check(*records >= 0 && *records <= 9999);
    QueueOnMode(static_cast<int>(a.size() % 3), b);
    for (const bool toPid : {true, false}) {
        const std::vector<std::string> entries = PidEntries(toPid, {0, 1, static_cast<int16_t>(a.size())});
        for (const std::string& entry : entries) check(noLineBreak(PidCopyCommand(toPid, entry)));
        PidCopyCommand(toPid, a);
    }
    SettingsBlockText(kSettingsBlocks[a.size() % 3], {a, b, "!SETTINGS_HARDWARE OK"});
}

void appModeRules(const std::string& a, const std::string& b, int level) {
    IlluminationFace(a);
    RetryLightFace(a);
    DerivedMode(a, b, a);
    if (const std::optional<ModeValues> values = ValuesOfMode(a)) {
        const CurrentWords now{b, b, b, b};
        for (const std::string& line : ModeChangeLines(a, now)) check(noLineBreak(line) || !noLineBreak(b));
    }
    ModeWritesRetry(a, b);
    const RetryArea area = AreaOfRetryWord(a);
    RetryModeEntryOf(area, b);
    InfiniteWait(a);
    const std::vector<std::string> params = {a, b, a, b, a, b, a};
    for (int light = 0; light < 8; ++light) RetryListText(params, light);
    PidBoxesShown(params);
    ReadWhole(a);
    if (const std::optional<long long> t = ClampedTimeout(a, 65535)) check(*t >= 0 && *t <= 65535);
    RetryTimeRule(a);
    LayoutOfRetryLine(a.size(), static_cast<int>(b.size() % 12));
    (void)level;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int level = data[0] % 12;
    const size_t firstDialog = data[0] / 12;
    const std::vector<std::string> lines = linesOf(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& a = lines[i];
        const std::string& b = lines[(i + 1) % lines.size()];
        try {
            switch ((firstDialog + i) % 8) {
            case 0: commRules(a, b); break;
            case 1: ioRules(a, b, level); break;
            case 2: outputRules(a, b); break;
            case 3: tuneRules(a, b, level); break;
            case 4: matchBeepRules(a, b, level); break;
            case 5: photometryRules(a, b); break;
            case 6: queueRules(a, b, level); break;
            default: appModeRules(a, b, level); break;
            }
        } catch (const nvforms::RuntimeError&) {
            // a conversion of the run time that refuses its text raises, as it does in the dialogs
        }
    }
    return 0;
}
