/*
 * Holds the application mode dialog's decisions as constant tables and functions that keep no
 * state. Camera words are matched exactly against the tables, giving list positions and text ids.
 * Retry handling starts from the parameter count: LayoutOfRetryLine yields the light parameter's
 * index, and ListEntries and RetryListText work from that index. Typed numbers pass through
 * numberOf and wholeOf before any limit is applied. Several functions return positions in these
 * tables, so the order of rows is part of the contract.
 */
#include "programs/zelkova/setup/appmoderules.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zelkova {

namespace {

// The ids of the texts (kept beside the rules so that this file needs no window library).
constexpr int kOff = 1613, kOn = 1614, kStrobe = 1615, kPowerStrobe = 1616, kOnPStrobed = 1617, kExternal = 1618;
constexpr int kOnExt = 2224, kStrobeExt = 2225, kPowerStrobeExt = 2226, kOnPStrobedExt = 2227;

// The order matters twice: the first six rows are the choices offered below level 4, and each
// row's position is the entry number used in the word tables below.
constexpr LightingChoice kLighting[] = {
    {kOff, "OFF", false},
    {kOn, "ON", false},
    {kStrobe, "STROBE", false},
    {kPowerStrobe, "POWER_STROBE", false},
    {kOnPStrobed, "ON_AND_PSTROBED", false},
    {kExternal, "EXTERN", true},
    {kOnExt, "ON_AND_EXT", true},
    {kStrobeExt, "STROBE_AND_EXT", true},
    {kPowerStrobeExt, "POWER_STROBE_AND_EXT", true},
    {kOnPStrobedExt, "ON_AND_PSTROBED_AND_EXT", true},
};

// Ties a camera word to a position in kLighting and a summary text. Two words may share a position
// but keep their own summaries: ON_AND_PSTROBED and ON_AND_STROBED both give entry 4, with ids
// 1640 and 1641.
struct WordRow {
    const char* word;
    int entry;
    int summaryId;
};

constexpr WordRow kIllumWords[] = {
    {"OFF", 0, 1637},
    {"ON", 1, 1638},
    {"STROBE", 2, 1639},
    {"POWER_STROBE", 3, 1658},
    {"ON_AND_PSTROBED", 4, 1640},
    {"ON_AND_STROBED", 4, 1641},
    {"EXTERNAL", 5, 1642},
    {"ON_AND_EXT", 6, 2234},
    {"STROBE_AND_EXT", 7, 2235},
    {"POWER_STROBE_AND_EXT", 8, 2228},
    {"ON_AND_PSTROBED_AND_EXT", 9, 2236},
    {"ON_AND_STROBED_AND_EXT", 9, 2237},
};

constexpr WordRow kRetryLightWords[] = {
    {"OFF", 0, 1651},
    {"ON", 1, 1652},
    {"STROBE", 2, 1653},
    {"POWER_STROBE", 3, 1654},
    {"ON_AND_PSTROBED", 4, 1655},
    {"ON_AND_STROBED", 4, 1656},
    {"EXTERNAL", 5, 1657},
    {"ON_AND_EXT", 6, 2229},
    {"STROBE_AND_EXT", 7, 2230},
    {"POWER_STROBE_AND_EXT", 8, 2231},
    {"ON_AND_PSTROBED_AND_EXT", 9, 2232},
    {"ON_AND_STROBED_EXT", 9, 2233},
};

// The template takes the row count from the array itself, so rows can be added without touching a
// length.
template <size_t N>
std::optional<WordFace> faceOf(const WordRow (&rows)[N], const std::string& word) {
    for (const WordRow& row : rows)
        if (word == row.word) return WordFace{row.entry, row.summaryId};
    return std::nullopt;
}

// Each line of text describes the value beside it in the same row; change a value and its line
// together.
struct ModeRow {
    const char* mode;
    ModeValues values;
    const char* trigLine;
    const char* photoLine;
    const char* retryLine;
    const char* illumLine;
};

constexpr ModeRow kModes[] = {
    {kModeDemo, {"C", "AUTO", "NONE", "ON"}, "Trigger to Continuous", "Photometry to Automatic", "Retry to None",
     "Illumination to ON"},
    {kModeMotion, {"T", "MANUAL", "NONE", "POWER_STROBE"}, "Trigger to Use Trigger", "Photometry to Manual",
     "Retry to None", "Illumination to Power Strobe"},
    {kModeStopAndScan, {"T", "AUTO", "NONE", "STROBE"}, "Trigger to Use Trigger", "Photometry to Automatic",
     "Retry to None", "Illumination to Strobe"},
    {kModeSupermarket, {"C", "AUTO", "SUPERMARKET", "ON"}, "Trigger to Continuous", "Photometry to Automatic",
     "Retry to Supermarket", "Illumination to ON"},
};

const ModeRow* modeRow(const std::string& mode) {
    for (const ModeRow& row : kModes)
        if (mode == row.mode) return &row;
    return nullptr;
}

// RetryModeEntryOf returns positions in this table, so reordering it means changing that switch
// too. The five old-format modes must stay in front, because RetryModesFor cuts the table after
// them. LIST appears twice, told apart by its flag.
constexpr RetryModeEntry kRetryModes[] = {
    {1606, "NONE", nullptr}, {1607, "TIME", nullptr},   {1608, "COUNT", nullptr}, {1609, "GPIO", nullptr},
    {1610, "SUPERMARKET", nullptr}, {1611, "LIST", "N"}, {1646, "LIST", "A"},     {1612, "LIGHT", nullptr},
};
constexpr size_t kOldFormatModes = 5;

// A typed text as a number: blanks around it allowed, nothing else; std::nullopt when it is none.
std::optional<double> numberOf(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (*begin == '\0') return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    while (*end == ' ' || *end == '\t') ++end;
    // Rejects text with no number, with trailing characters, or with an infinite or NaN value: "
    // 12 " gives 12, while "12a", "inf" and "1e999" give nothing.
    if (end == begin || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Rounded to the nearest whole number, halves to the even one, kept within the range of long long.
long long wholeOf(double value) {
    // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    const double r = std::nearbyint(value);
    // Converting a double outside the range of long long is undefined, so large values are capped
    // before the cast.
    if (r >= 9.0e18) return 9000000000000000000LL;
    if (r <= -9.0e18) return -9000000000000000000LL;
    return static_cast<long long>(r);
}

}  // namespace

std::vector<LightingChoice> LightingChoicesForLevel(int level) {
    const size_t n = level >= kExtendedLightingLevel ? std::size(kLighting) : 6;
    return {std::begin(kLighting), std::begin(kLighting) + static_cast<std::ptrdiff_t>(n)};
}

bool ExternalLightingChecked(int level) { return level >= kExtendedLightingLevel; }

std::optional<WordFace> IlluminationFace(const std::string& word) { return faceOf(kIllumWords, word); }
std::optional<WordFace> RetryLightFace(const std::string& word) { return faceOf(kRetryLightWords, word); }

// The order of the tests decides: a supermarket retry wins whatever the trigger, and any trigger
// other than "T" means Demo. With "T", "AUTO" photometry gives Stop and Scan and every other word
// gives Motion. Illumination plays no part.
const char* DerivedMode(const std::string& retry, const std::string& trig, const std::string& photo) {
    if (retry == "SUPERMARKET") return kModeSupermarket;
    if (trig != "T") return kModeDemo;
    return photo == "AUTO" ? kModeStopAndScan : kModeMotion;
}

std::optional<ModeValues> ValuesOfMode(const std::string& mode) {
    const ModeRow* row = modeRow(mode);
    if (!row) return std::nullopt;
    return row->values;
}

bool ModeWritesRetry(const std::string& mode, const std::string& retry) {
    return mode == kModeSupermarket || retry != "LIST";
}

// An unknown mode gives the same empty list as a mode that changes nothing. Example: choosing
// Motion over C, AUTO, LIST, ON gives the trigger, photometry and illumination lines.
std::vector<std::string> ModeChangeLines(const std::string& mode, const CurrentWords& now) {
    const ModeRow* row = modeRow(mode);
    if (!row) return {};
    std::vector<std::string> lines;
    if (now.trig != row->values.trig) lines.emplace_back(row->trigLine);
    if (now.photo != row->values.photo) lines.emplace_back(row->photoLine);
    // Over a list retry the line is left out, also for the supermarket mode that writes it anyway.
    if (now.retry != "LIST" && now.retry != row->values.retry) lines.emplace_back(row->retryLine);
    if (now.illum != row->values.illum) lines.emplace_back(row->illumLine);
    return lines;
}

RetryLayout LayoutOfRetryLine(size_t count, int previousLightParam) {
    if (count == 4) return {true, previousLightParam};
    if (count >= 11) return {false, 19};
    if (count >= 5) return {false, 7};
    // Too short for anything past the inter-symbol wait: treated as the old line, so that a list or
    // light choice never lands on parameters 0-2.
    return {true, previousLightParam};
}

// The list fills parameters 4 up to the one before the light parameter: 7 - 4 = 3 and 19 - 4 = 15.
int ListEntries(int lightParam) {
    if (lightParam == 19) return 15;
    if (lightParam == 7) return 3;
    return 0;
}

std::vector<RetryModeEntry> RetryModesFor(bool oldFormat) {
    const size_t n = oldFormat ? kOldFormatModes : std::size(kRetryModes);
    return {std::begin(kRetryModes), std::begin(kRetryModes) + static_cast<std::ptrdiff_t>(n)};
}

RetryArea AreaOfRetryWord(const std::string& word) {
    static constexpr std::pair<const char*, RetryArea> kAreas[] = {
        {"NONE", RetryArea::None}, {"TIME", RetryArea::Time}, {"COUNT", RetryArea::Count},
        {"GPIO", RetryArea::Gpio}, {"SUPERMARKET", RetryArea::Supermarket}, {"LIST", RetryArea::List},
        {"LIGHT", RetryArea::Light},
    };
    for (const auto& [w, area] : kAreas)
        if (word == w) return area;
    return RetryArea::Unknown;
}

// Gives the position in kRetryModes, or -1 for an unknown word. Any flag but "A" falls to entry 5.
int RetryModeEntryOf(RetryArea area, const std::string& acquireFlag) {
    switch (area) {
    case RetryArea::None: return 0;
    case RetryArea::Time: return 1;
    case RetryArea::Count: return 2;
    case RetryArea::Gpio: return 3;
    case RetryArea::Supermarket: return 4;
    case RetryArea::List: return acquireFlag == "A" ? 6 : 5;
    case RetryArea::Light: return 7;
    case RetryArea::Unknown: break;
    }
    return -1;
}

// "0", "0.0" and " 0 " all count as infinite; blank or non-numeric text does not.
bool InfiniteWait(const std::string& p3) {
    const std::optional<double> n = numberOf(p3);
    return n && *n == 0;
}

std::string RetryListText(const std::vector<std::string>& params, int lightParam) {
    // Missing parameters read as empty, so a short line keeps its commas: five parameters with
    // light parameter 7 and "12" at index 4 give "12,,".
    auto p = [&params](size_t i) { return i < params.size() ? params[i] : std::string(); };
    std::string text;
    const int entries = ListEntries(lightParam);
    if (entries == 3) return p(4) + "," + p(5) + "," + p(6);
    if (entries != 15) return text;
    // Fifteen entries make two lines: five on the first, ten on the second. Parameters 9 to 13
    // each bring a trailing comma, so 14 follows without one of its own.
    for (size_t i = 4; i <= 8; ++i) text += (i > 4 ? "," : "") + p(i);
    text += "\r\n";
    for (size_t i = 9; i <= 13; ++i) text += p(i) + ",";
    for (size_t i = 14; i <= 18; ++i) text += (i > 14 ? "," : "") + p(i);
    return text;
}

std::vector<bool> PidBoxesShown(const std::vector<std::string>& shownTexts) {
    std::vector<bool> shown(shownTexts.size(), false);
    // Only the direct neighbour counts: texts "3", "0", "5", "0" show boxes 0, 1 and 3 and hide
    // box 2. An empty text is not "0", so the box after it shows.
    for (size_t i = 0; i < shownTexts.size(); ++i) shown[i] = i == 0 || shownTexts[i - 1] != "0";
    return shown;
}

long long ReadWhole(const std::string& text) { return wholeOf(numberOf(text).value_or(0.0)); }

std::optional<long long> ClampedTimeout(const std::string& text, long long top) {
    const std::optional<double> n = numberOf(text);
    if (!n) return std::nullopt;
    // Rounding comes before clamping: with a top of 60, "-0.4" gives 0 and "75" gives 60.
    const long long v = wholeOf(*n);
    return v < 0 ? 0 : (v > top ? top : v);
}

RetryTimeValue RetryTimeRule(const std::string& text) {
    // The range is tested on the rounded value: "34.6" becomes 35 and is accepted, while "34.5"
    // rounds to the even 34 and comes back as 35 with refused set. Empty text counts as 0 and ends
    // the same way.
    const long long v = wholeOf(numberOf(text).value_or(0.0));
    if (v < 35) return {35, true};
    if (v > 60000) return {60000, true};
    return {v, false};
}

}  // namespace zelkova
