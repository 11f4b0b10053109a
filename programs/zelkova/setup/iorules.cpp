/*
 * Converts between the positions and words of I/O lines, tags and criteria types, and corrects the
 * argument texts typed for them. The word tables are indexed by position, and the range tests and
 * level limits rely on that order. Typed numbers pass through ReadNumber and masks through
 * MaskText; Argument1Rule and Argument2Rule then choose a range from the tag and type.
 * CriteriaParams lays out the parameters without checking the values again. Nothing is remembered
 * between calls.
 */
#include "programs/zelkova/setup/iorules.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"

namespace zelkova {

namespace {

constexpr const char* kLineWords[kIoLineCount] = {"OPTO_OUT1", "OPTO_OUT2", "OPTO_OUT3", "GPIO_OUT1",
                                                  "GPIO_OUT2", "GPIO_OUT3", "GPIO_OUT4"};

// The order carries meaning: the constants below, IsInputTag and LastTagPosition all refer to
// positions here. A level's choice is cut off at a last position, so level 6 ends at CALIBRATE
// (20) and level 7 at MATCH_BIT_4 (24).
constexpr const char* kTagWords[kTagCount] = {
    "",           "PASS",        "FAIL",        "DV",          "RTE",         "GOOD",
    "FAIR",       "POOR",        "ANGLE_FAILURE", "LOCATE_FAILURE", "DECODE_FAILURE", "MATCH_FAILURE",
    "READY",      "READ_A",      "READ_B",      "READ_C",      "READ_D",      "RETRY",
    "LEARN",      "MATCH_SET",   "CALIBRATE",   "MATCH_BIT_1", "MATCH_BIT_2", "MATCH_BIT_3",
    "MATCH_BIT_4", "LIGHT_CTL_BIT_1", "LIGHT_CTL_BIT_2", "LIGHT_CTL_BIT_3", "LIGHT_CTL_BIT_4"};
constexpr int kAngleFailure = 8;
constexpr int kLocateFailure = 9;
constexpr int kFirstInputTag = 13, kLastInputTag = 20;

constexpr const char* kTypeWords[kTypeCount] = {"BOOL",      "MASK",      "NOMINAL_DEV", "MAX_MIN",
                                                "INPUT_POS", "INPUT_NEG", "INPUT_BOTH"};
// Indexed by CriteriaType, in the same order as kTypeWords.
constexpr TypeFace kTypeFaces[kTypeCount] = {
    {{false, ""}, {false, ""}},           {{true, "Mask"}, {false, ""}},       {{true, "Nominal"}, {true, "Dev"}},
    {{true, "Max"}, {true, "Min"}},       {{true, "Delay"}, {true, "Latch"}},  {{true, "Delay"}, {true, "Latch"}},
    {{true, "Delay"}, {true, "Latch"}}};

constexpr int kAngleLimit = 359;
constexpr long long kPlainLimit = 1000;
constexpr long long kInputLimit = 10000;
constexpr long long kLargestMask = 0x7FFFFFFF;
constexpr size_t kMaskDigitsTaken = 20;
// Beyond this a whole number is no camera value; it stops a rounding from overflowing.
constexpr double kLargestWhole = 1e15;

bool hasMaskPrefix(const std::string& text) {
    const std::string head = text.substr(0, 2);
    return head == "&h" || head == "&H" || head == "0x" || head == "0X";
}
// The mask's digits: after a prefix at most 20 characters, else the whole text.
std::string maskDigits(const std::string& text) {
    return hasMaskPrefix(text) ? text.substr(2, kMaskDigitsTaken) : text;
}

long long limit(long long v, long long lo, long long hi) { return std::clamp(v, lo, hi); }
// A value out of range becomes 0, not the nearer end: 400 against 0 to 359 gives 0, where limit
// would give 359.
long long zeroOutside(long long v, long long lo, long long hi) { return v < lo || v > hi ? 0 : v; }

std::string text(long long v) { return std::to_string(v); }

const std::string kListedInputs = "READ_A, READ_B, READ_C, READ_D, RETRY, LEARN, and MATCH_SET";
const std::string kListedInputsWithCalibrate = "READ_A, READ_B, READ_C, READ_D, RETRY, LEARN, MATCH_SET, and CALIBRATE";
// Matches LastTagPosition, which offers CALIBRATE from level 6, so the messages name only inputs
// the camera offers.
constexpr int kCalibrateLevel = 6;

const std::string& listedInputs(int level) {
    return level < kCalibrateLevel ? kListedInputs : kListedInputsWithCalibrate;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

const char* IoLineWord(int line) { return line >= 0 && line < kIoLineCount ? kLineWords[line] : ""; }

bool IsGPIOLine(int line) { return line >= kFirstGpioLine && line < kIoLineCount; }

// A GPIO line's position is already its number; an opto output line gives 0.
int AssignExNumber(int line) { return IsGPIOLine(line) ? line : 0; }

std::string IoLineCaption(int line, bool inputTag) {
    // The input flag has no effect on an opto line. Position 3 gives "GPIO_OUT1", or "GPIO_IN1"
    // with an input tag.
    if (!IsGPIOLine(line)) return "OPTO_OUT" + text(line + 1);
    return (inputTag ? "GPIO_IN" : "GPIO_OUT") + text(line - 2);
}

const char* TagWord(int tag) { return tag >= 0 && tag < kTagCount ? kTagWords[tag] : ""; }

int LastTagPosition(int level) {
    if (level >= 8) return 28;
    if (level == 7) return 24;
    if (level == 6) return 20;
    return 19;
}

int TagPosition(const std::string& word) {
    // The search skips the empty entry, whose position 0 is also the answer for an unknown word;
    // the result cannot tell the two apart.
    for (int t = 1; t < kTagCount; ++t)
        if (word == kTagWords[t]) return t;
    return 0;
}

bool IsInputTag(int tag) { return tag >= kFirstInputTag && tag <= kLastInputTag; }

const char* TypeWord(int type) { return type >= 0 && type < kTypeCount ? kTypeWords[type] : ""; }

int TypePosition(const std::string& word) {
    for (int t = 0; t < kTypeCount; ++t)
        if (word == kTypeWords[t]) return t;
    // Not 0, because position 0 is a real type, BOOL.
    return -1;
}

bool IsInputType(int type) { return type >= kInputPos && type <= kInputBoth; }

TypeFace FaceOfType(int type) { return type >= 0 && type < kTypeCount ? kTypeFaces[type] : TypeFace{}; }

// Tags without a case of their own keep the BOOL type and leave both argument texts unset.
// LOCATE_FAILURE sets only the first text, since a mask has one argument.
TagDefaults DefaultsOfTag(int tag) {
    TagDefaults d;
    if (tag == kAngleFailure) {
        d.type = kNominalDev;
        d.arg1Text = "0";
        d.arg2Text = "15";
    } else if (tag == kLocateFailure) {
        d.type = kMask;
        d.arg1Text = "&H7FFFFFFF";
    } else if (IsInputTag(tag)) {
        d.type = kInputPos;
        d.arg1Text = "0";
        d.arg2Text = "0";
    }
    // Taken last, so that the boxes and labels follow the type chosen above.
    d.face = FaceOfType(d.type);
    return d;
}

long long ReadNumber(const std::string& textIn) {
    double v = 0;
    try {
        v = nvforms::Val(textIn);
    } catch (const nvforms::RuntimeError&) {
        return 0;  // beyond any range a camera value has: no number
    }
    // The limit comes before the conversion, because converting a double too large for the integer
    // type is undefined. Halves go to the even neighbour: "2.5" gives 2 and "3.5" gives 4.
    v = std::clamp(v, -kLargestWhole, kLargestWhole);
    return static_cast<long long>(nvforms::RoundHalfEven(v));
}

// Reads hexadecimal digits up to the first other character: "&h1fG" gives 1, then 1 * 16 + 15 =
// 31, stops at G and returns "0x1F". Text without leading digits gives "0x0".
std::string MaskText(const std::string& typed) {
    unsigned long long value = 0;
    for (char c : maskDigits(typed)) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        value = value * 16 + static_cast<unsigned>(digit);
        // Stopping once the value passes 32 bits keeps a long text from wrapping round to a small,
        // plausible mask; the test below then turns it into 0.
        if (value > 0xFFFFFFFFull) break;
    }
    // As a signed 32-bit value: the top bit set (or more than 32 bits) is no mask.
    if (value > static_cast<unsigned long long>(kLargestMask)) value = 0;
    char digits[16];
    // At most eight digits are left after the test above, so the buffer is large enough.
    std::snprintf(digits, sizeof digits, "%llX", value);
    return std::string("0x") + digits;
}

// Values outside the range move to the nearer end: "-5" gives "0" and "20000" gives "10000".
std::string OptoInputText(const std::string& typed) { return text(limit(ReadNumber(typed), 0, kInputLimit)); }

// The angle case is tested first, as it has its own range and would otherwise fall through to the
// plain limit at the end.
ArgumentTexts Argument1Rule(int tag, int type, const std::string& arg1, const std::string& arg2) {
    if (tag == kAngleFailure && type == kNominalDev) return {text(zeroOutside(ReadNumber(arg1), 0, kAngleLimit)), {}};
    if (type == kMaxMin) {
        long long a1 = ReadNumber(arg1);
        const long long a2 = ReadNumber(arg2);
        if (tag == kAngleFailure) a1 = zeroOutside(a1, 0, kAngleLimit);
        ArgumentTexts out{text(a1), {}};
        // The maximum just edited wins: with maximum 5 and minimum 9, the minimum is moved down to
        // 5. Otherwise the other text stays unset, and the caller can leave that box alone.
        if (a1 < a2) out.other = text(a1);
        return out;
    }
    if (type == kMask) return {MaskText(arg1), {}};
    if (IsInputType(type)) return {text(limit(ReadNumber(arg1), 0, kInputLimit)), {}};
    return {text(limit(ReadNumber(arg1), -kPlainLimit, kPlainLimit)), {}};
}

// The counterpart of Argument1Rule for the second box. It has no mask case, because a mask shows
// no second argument.
ArgumentTexts Argument2Rule(int tag, int type, const std::string& arg1, const std::string& arg2) {
    if (tag == kAngleFailure && type == kNominalDev) return {text(zeroOutside(ReadNumber(arg2), 0, kAngleLimit)), {}};
    if (type == kMaxMin) {
        long long a2 = ReadNumber(arg2);
        const long long a1 = ReadNumber(arg1);
        if (tag == kAngleFailure) a2 = zeroOutside(a2, 0, kAngleLimit);
        ArgumentTexts out{text(a2), {}};
        // Here the edited minimum wins: with maximum 5 and minimum 9, the maximum is raised to 9.
        if (a2 > a1) out.other = text(a2);
        return out;
    }
    if (IsInputType(type)) return {text(limit(ReadNumber(arg2), 0, kInputLimit)), {}};
    return {text(limit(ReadNumber(arg2), -kPlainLimit, kPlainLimit)), {}};
}

std::vector<std::string> CriteriaParams(const std::string& type, const std::string& arg1, const std::string& arg2) {
    switch (TypePosition(type)) {
    case kBool: return {type, "", ""};
    // Only the prefix is rewritten, so the default "&H7FFFFFFF" goes out as "0x7FFFFFFF" even if
    // its box was never left. The digits themselves are passed on as they stand.
    case kMask: return {type, "0x" + maskDigits(arg1), ""};
    case kNominalDev:
    case kMaxMin:
    case kInputPos:
    case kInputNeg:
    case kInputBoth: return {type, arg1, arg2};
    default: return {type};
    }
}

bool Gpio1AssignmentAllowed(const std::string& illum, const std::vector<std::string>& retryEx,
                            const LightingChoices& choices) {
    if (contains(illum, "EXT")) return false;
    const size_t n = retryEx.size();
    // The tested parameter depends on the list's length: 19 for more than ten, 7 for five to ten,
    // otherwise 0. With 12 parameters index 19 does not exist, so the test is skipped; index 0 is
    // "LIGHT" itself and cannot block.
    const size_t k = n > 10 ? 19 : (n >= 5 ? 7 : 0);
    if (n > 0 && retryEx[0] == "LIGHT" && k < n && contains(retryEx[k], "EXT")) return false;
    // A choice without a function counts as empty text, which does not block.
    const auto ask = [](const std::function<std::string()>& f) { return f ? f() : std::string(); };
    // The retry lighting is asked for only when the retry mode is "Light". The comparisons are
    // case-sensitive: the dialog's texts are searched for "Ext", the camera's for "EXT".
    if (ask(choices.retryMode) == "Light" && contains(ask(choices.retryLighting), "Ext")) return false;
    return !contains(ask(choices.lighting), "Ext");
}

std::string IoQueryFailedText(const std::string& description) {
    return "Error querying IO settings from camera (" + description + ")";
}

std::string InputTypeRefused(const std::string& type, int level) {
    return type + " is only valid with the inputs " + listedInputs(level);
}

std::string OutputTypeRefused(int level) {
    return "Only INPUT_POS, INPUT_NEG, and INPUT_BOTH may be used with the inputs " + listedInputs(level);
}

}  // namespace zelkova
