/*
 * Defines the tuning pages as data and decides what a typed value leads to. BuildPages cuts the
 * full table down to the pages and rows of one camera level, and ReReadCommands picks the settings
 * to query for that level from a separate ordered list. A setting's command text ties a row, its
 * query and its limits together, with a parameter index where one command carries several values.
 * CheckTyped takes an edited text through parsing, comparison with its partner and the limits, and
 * reports the outcome without writing anything itself.
 */
#include "programs/zelkova/setup/tunetable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>


namespace zelkova::tune {

namespace {

// The open ends of a level span. A row built with both defaults exists at every level from 0 up to
// 32768.
constexpr int kAny = 0;
constexpr int kNoMax = 1 << 15;

// A row of the table with the levels at which it exists (inclusive).
struct LevelRow {
    int minLevel;
    int maxLevel;
    RowDef row;
};

struct LevelPage {
    StringId titleId;
    int minLevel;
    std::vector<LevelRow> rows;
};

// The words passed in first stay at the front and the numbers are appended: range(1, 3, {"AUTO"})
// gives AUTO, 1, 2, 3. If from is above to, only those words come back.
std::vector<std::string> range(int from, int to, std::vector<std::string> first = {}) {
    for (int n = from; n <= to; ++n) first.push_back(std::to_string(n));
    return first;
}

// The parameter index comes last because most list rows use 0. A row that needs another one must
// spell out both levels, as the checksum rows do with 5, kNoMax, 1.
LevelRow list(StringId id, const char* cmd, std::vector<std::string> choices, int minLevel = kAny,
              int maxLevel = kNoMax, int16_t param = 0) {
    return {minLevel, maxLevel, {id, cmd, param, Editor::List, std::move(choices)}};
}

// A typed row carries no choices; its limits are kept in boundsOf, under the same command and
// parameter index.
LevelRow typed(StringId id, const char* cmd, int16_t param, int minLevel = kAny, int maxLevel = kNoMax) {
    return {minLevel, maxLevel, {id, cmd, param, Editor::Typed, {}}};
}

// The same two words in opposite orders. Choices are kept in the order given here, so exchanging
// one list for the other changes the position of each word.
const std::vector<std::string> kOffOn{"OFF", "ON"};
const std::vector<std::string> kOnOff{"ON", "OFF"};
const std::vector<std::string> kPolarity{"AUTO", "DL", "LD"};

// Page order matters: BuildPages takes pages from the front until PagesInUse is reached, so a new
// page has to stand behind all pages of lower levels and be counted there. A new row whose value
// is to be re-read also needs its command in queryOrder.
std::vector<LevelPage> table() {
    std::vector<LevelPage> t;
    t.push_back({IDS_TUNE_PAGE_DATA_MATRIX, kAny,
                 {list(IDS_TUNE_NUM_DATAMATRIX, "NUMDM", range(0, 1)),
                  list(IDS_TUNE_NUM_COLUMNS, "COLS", range(8, 144, {"AUTO"})),
                  list(IDS_TUNE_NUM_ROWS, "ROWS", range(8, 144, {"AUTO"})),
                  list(IDS_TUNE_ECC_LEVEL, "ECC", {"AUTO", "0", "50", "80", "100", "140", "200", "SPEC"}),
                  list(IDS_TUNE_POLARITY, "POL", kPolarity),
                  list(IDS_TUNE_IMAGE_STYLE, "STYLE", {"AUTO", "NORMAL", "MIRROR"}),
                  list(IDS_TUNE_WARP_TYPE, "WARP", {"FAST", "SLOW"}),
                  list(IDS_TUNE_ORIENTATION, "ORIENT", range(1, 8, {"AUTO"})),
                  list(IDS_TUNE_WIDTH_HEIGHT_RATIO, "RATIO", range(3, 50, {"AUTO"})),
                  typed(IDS_TUNE_READ_TIMEOUT, kReadTimeoutCommand, 0),
                  list(IDS_TUNE_CELL_SAMPLE, "CELL SAMPLE", range(1, 7)),
                  list(IDS_TUNE_PIXELS_PER_CELL, "CELL SIZE", range(3, 20)),
                  list(IDS_TUNE_MATRIX_HEIGHT, "HEIGHT", range(20, 1024, {"AUTO"})),
                  list(IDS_TUNE_MATRIX_WIDTH, "WIDTH", range(20, 1024, {"AUTO"})),
                  list(IDS_TUNE_PROBE_DIRECTION, "PROBE DIRECTION", {"CRISS_CROSS", "HORIZONTAL", "VERTICAL", "HORI_VERT", "VERT_HORI"}),
                  list(IDS_TUNE_PROBE_SPEED, "PROBE SPEED", {"NORMAL", "OVERDRIVE", "TURBO"}),
                  list(IDS_TUNE_PROBE_THRESHOLD, "PROBE THRESHOLD", range(5, 100))}});
    t.push_back({IDS_TUNE_PAGE_BARCODE, kAny,
                 {list(IDS_TUNE_NUM_BARCODES, "NUMBC", range(0, 1)),
                  list(IDS_TUNE_HORIZONTAL_SPACING, "BARHPS", range(8, 256)),
                  list(IDS_TUNE_VERTICAL_SPACING, "BARVPS", range(8, 256)),
                  typed(IDS_TUNE_BC_READ_TIMEOUT, kReadTimeoutCommand, 0),
                  list(IDS_TUNE_MIN_BARCODE_HEIGHT, "BARHGT MIN", range(4, 400)),
                  list(IDS_TUNE_MAX_BARCODE_HEIGHT, "BARHGT MAX", range(4, 400)),
                  list(IDS_TUNE_MIN_BARCODE_LENGTH, "BARLEN MIN", range(20, 600)),
                  list(IDS_TUNE_MAX_BARCODE_LENGTH, "BARLEN MAX", range(20, 600)),
                  list(IDS_TUNE_MIN_BARCODE_WIDTH, "BARWDT MIN", range(1, 100)),
                  list(IDS_TUNE_MAX_BARCODE_WIDTH, "BARWDT MAX", range(1, 100)),
                  list(IDS_TUNE_MIN_NUMBER_OF_BARS, "BARNUM MIN", range(2, 100)),
                  list(IDS_TUNE_MAX_NUMBER_OF_BARS, "BARNUM MAX", range(2, 100)),
                  {kAny, kNoMax, {IDS_TUNE_ENABLED_BARCODES, kBarcodeEnableCommand, 0, Editor::Window, {}}},
                  list(IDS_TUNE_MIN_QUIET_ZONE_LENGTH, "BARQZ", range(5, 100), 4),
                  list(IDS_TUNE_MIN_THRESHOLD, "BARTHRES", range(5, 100), 4),
                  list(IDS_TUNE_CONFIDENCE, "BARCONF", range(0, 100), 4),
                  list(IDS_TUNE_BC_PROBE_DIRECTION, "BARPRB", {"HORI", "VERT", "HORI_VERT", "VERT_HORI"}, 4),
                  list(IDS_TUNE_BC_DECODE_NEAR_CENTER, "BC_DECODE_NEAR_CENTER", kOffOn, 4)}});
    // The four PHOTOEX rows are values 3 to 6 of one setting, told apart only by the parameter
    // index. XDIMENSION runs the other way round: its minimum is parameter 1 and its maximum
    // parameter 0, which isMinParam and boundsOf both rely on.
    t.push_back({IDS_TUNE_PAGE_EXPERT, kAny,
                 {typed(IDS_TUNE_AUTO_MIN_EXPOSURE, "PHOTOEX", 3),
                  typed(IDS_TUNE_AUTO_MAX_EXPOSURE, "PHOTOEX", 4),
                  typed(IDS_TUNE_AUTO_MIN_GAIN, "PHOTOEX", 5),
                  typed(IDS_TUNE_AUTO_MAX_GAIN, "PHOTOEX", 6),
                  list(IDS_TUNE_CONTRAST_REPORT, "CONTRAST_REPORT", {"UNCALIBRATED", "REFLECTANCE_CALIBRATED", "SELF_CALIBRATED"}, 4, 8),
                  list(IDS_TUNE_CELL_UNIT_REPORT, "CELL_UNIT_REPORT", {"PIXELS", "MILS"}, 4, 8),
                  typed(IDS_TUNE_MIN_X_DIMENSION, "XDIMENSION", 1, 9),
                  typed(IDS_TUNE_MAX_X_DIMENSION, "XDIMENSION", 0, 9),
                  list(IDS_TUNE_APERTURE, "APERTURE", range(4, 20, {"AUTO"}), 4)}});
    t.push_back({IDS_TUNE_PAGE_DM_FINETUNE, 4,
                 {list(IDS_TUNE_POSITION_ENHANCE_ENABLED, "POSITION_ENHANCE_ENABLED", kOnOff, 4),
                  list(IDS_TUNE_INTENSITY_ENHANCE_ENABLED, "INTENSITY_ENHANCE_ENABLED", kOffOn, 4),
                  list(IDS_TUNE_NO_QUIET_ZONE_CLUTTER, "NO_QUIET_ZONE_CLUTTER", kOffOn, 4),
                  list(IDS_TUNE_NO_TOP_TIMING_BORDER, "NO_TOP_TIMING_BORDER", kOffOn, 4, 4),
                  list(IDS_TUNE_NO_RIGHT_TIMING_BORDER, "NO_RIGHT_TIMING_BORDER", kOffOn, 4, 4),
                  list(IDS_TUNE_DM_IGNORE_SINGLE_EDGES, "DM_IGNORE_SINGLE_EDGES", kOffOn, 5),
                  list(IDS_TUNE_DM_FINETUNE_RESERVED, "DM_FINETUNE_RESERVED", kOffOn, 5),
                  list(IDS_TUNE_DM_ALLOW_STEEP_ANGLE, "DM_ALLOW_STEEP_ANGLE", kOffOn, 4),
                  list(IDS_TUNE_DM_ALLOW_SEVERE_DAMAGE, "DM_ALLOW_SEVERE_DAMAGE", kOffOn, 4),
                  list(IDS_TUNE_DM_ENSURE_ROI, "DM_ENSURE_ROI", kOffOn, 4),
                  list(IDS_TUNE_DM_DECODE_NEAR_CENTER, "DM_DECODE_NEAR_CENTER", kOffOn, 4),
                  list(IDS_TUNE_DM_CELL_OUTLINE, "DM_CELL_OUTLINE", kOffOn, 4)}});
    // The checksum setting changes with the level: level 4 has the single BCCHKSUM row, from level
    // 5 two BCCHKSUMEX rows take its place as parameters 0 and 1 of one command. ListParamIndex
    // depends on where these two rows stand.
    t.push_back({IDS_TUNE_PAGE_BC412, 4,
                 {list(IDS_TUNE_BC412_POLARITY, "BCPOL", kPolarity, 4),
                  list(IDS_TUNE_START_STOP_CHECKING, "BCSTART", kOffOn, 4),
                  list(IDS_TUNE_CHECK_SUM_CHECKING, "BCCHKSUM", kOffOn, 4, 4),
                  list(IDS_TUNE_OPTIONAL_CHECKSUM_ENABLE, "BCCHKSUMEX BAR412", kOffOn, 5, kNoMax, 0),
                  list(IDS_TUNE_OPTIONAL_REMOVE_CS_DISPLAY, "BCCHKSUMEX BAR412", kOffOn, 5, kNoMax, 1),
                  list(IDS_TUNE_DECODE_FORWARD_BACKWARD, "BCDECFWD", kOnOff, 4)}});
    // From level 5 this page repeats the BCPOL row of the page before it, so one camera setting
    // can be reached from two pages.
    t.push_back({IDS_TUNE_PAGE_QR, 4, {list(IDS_TUNE_FINDER_PATTERN_MISALIGNMENT, kFinderCommand, range(0, 6), 4), list(IDS_TUNE_BC412_POLARITY, "BCPOL", kPolarity, 5)}});
    t.push_back({IDS_TUNE_PAGE_CODE39, 5,
                 {list(IDS_TUNE_OPTIONAL_CHECKSUM_ENABLE, "BCCHKSUMEX BAR39", kOffOn, 5, kNoMax, 0),
                  list(IDS_TUNE_OPTIONAL_REMOVE_CS_DISPLAY, "BCCHKSUMEX BAR39", kOffOn, 5, kNoMax, 1)}});
    t.push_back({IDS_TUNE_PAGE_I2OF5, 5,
                 {list(IDS_TUNE_OPTIONAL_CHECKSUM_ENABLE, "BCCHKSUMEX BAR25", kOffOn, 5, kNoMax, 0),
                  list(IDS_TUNE_OPTIONAL_REMOVE_CS_DISPLAY, "BCCHKSUMEX BAR25", kOffOn, 5, kNoMax, 1)}});
    t.push_back({IDS_TUNE_PAGE_UPC, 7, {list(IDS_TUNE_OUTPUT_UPC_AS_EAN, "BC_UPC_AS_EAN", kOffOn, 7)}});
    return t;
}

struct QueryGroup {
    int minLevel;
    int maxLevel;
    std::vector<std::string> commands;
};

// Built on the first call and shared afterwards. The groups are not in table order, and their
// sequence is the order of the queries. A command with several rows, such as PHOTOEX, is listed
// once because one query covers its parameters. APERTURE stands in two groups whose levels, 6 to 8
// and 9 upwards, do not overlap, so no level asks for it twice.
const std::vector<QueryGroup>& queryOrder() {
    static const std::vector<QueryGroup> order{
        {kAny, kNoMax, {"NUMDM", "COLS", "ROWS", "ECC", "POL", "STYLE", "WARP", "ORIENT", "RATIO", "TIMEOUT READ",
                        "CELL SAMPLE", "CELL SIZE", "HEIGHT", "WIDTH", "PROBE DIRECTION", "PROBE SPEED",
                        "PROBE THRESHOLD"}},
        {kAny, kNoMax, {"NUMBC", "BARHPS", "BARVPS", "BARHGT MIN", "BARHGT MAX", "BARLEN MIN", "BARLEN MAX",
                        "BARWDT MIN", "BARWDT MAX", "BARNUM MIN", "BARNUM MAX"}},
        {4, kNoMax, {"BARQZ", "BARTHRES", "BARCONF", "BARPRB", "BC_DECODE_NEAR_CENTER"}},
        {kAny, kNoMax, {"PHOTOEX"}},
        {9, kNoMax, {"XDIMENSION", "APERTURE"}},
        {6, 8, {"CONTRAST_REPORT", "CELL_UNIT_REPORT", "APERTURE"}},
        {4, kNoMax, {"POSITION_ENHANCE_ENABLED", "INTENSITY_ENHANCE_ENABLED", "NO_QUIET_ZONE_CLUTTER"}},
        {5, kNoMax, {"DM_IGNORE_SINGLE_EDGES", "DM_FINETUNE_RESERVED"}},
        {4, 4, {"NO_TOP_TIMING_BORDER", "NO_RIGHT_TIMING_BORDER"}},
        {4, kNoMax, {"DM_ALLOW_STEEP_ANGLE", "DM_ALLOW_SEVERE_DAMAGE", "DM_ENSURE_ROI", "DM_DECODE_NEAR_CENTER",
                     "DM_CELL_OUTLINE", "BCPOL", "BCSTART"}},
        {5, kNoMax, {"BCCHKSUMEX BAR412"}},
        {4, 4, {"BCCHKSUM"}},
        {4, kNoMax, {"BCDECFWD", "QRFINDER"}},
        {5, kNoMax, {"BCCHKSUMEX BAR25", "BCCHKSUMEX BAR39"}},
        {7, kNoMax, {"BC_UPC_AS_EAN"}},
    };
    return order;
}

bool holds(int level, int minLevel, int maxLevel) { return level >= minLevel && level <= maxLevel; }

// Inclusive bounds of a typed row.
struct Bounds {
    long low;
    long high;
};

// No result means that CheckTyped applies no limits of this kind. The PHOTOEX pairs are shifted by
// one, 30 to 19999 against 31 to 20000, so that a minimum at either end still leaves room for a
// larger maximum.
std::optional<Bounds> boundsOf(const std::string& command, int16_t paramIndex) {
    if (command == kReadTimeoutCommand) return Bounds{0, 9999};
    if (command == "PHOTOEX") {
        switch (paramIndex) {
        case 3: return Bounds{30, 19999};
        case 4: return Bounds{31, 20000};
        case 5: return Bounds{0, 1022};
        case 6: return Bounds{1, 1023};
        default: return std::nullopt;
        }
    }
    if (command == "XDIMENSION") {
        if (paramIndex == 1) return Bounds{10, IDS_TUNE_LEARN_TIP};
        if (paramIndex == 0) return Bounds{11, IDS_TUNE_UNLEARN_TIP};
    }
    return std::nullopt;
}

// Whether paramIndex is the "Min" of its pair (it must lie below its partner).
bool isMinParam(const std::string& command, int16_t paramIndex) {
    // CheckTyped asks this only after PartnerIndex has found a partner, so the last line sees just
    // PHOTOEX 3 to 6.
    if (command == "XDIMENSION") return paramIndex == 1;
    return paramIndex == 3 || paramIndex == 5;
}

// A whole number from a typed text (blanks around it allowed, a fraction rounded half to even).
std::optional<double> parseNumber(const std::string& text) {
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return std::nullopt;
    size_t e = text.find_last_not_of(' ');
    std::string body = text.substr(b, e - b + 1);
    char* end = nullptr;
    double v = std::strtod(body.c_str(), &end);
    // The number must reach the end of the trimmed text, so "12a" is refused. strtod also accepts
    // words for infinity and NaN, which the second test removes. Of the rest, "2.5" becomes 2 and
    // "3.5" becomes 4.
    if (end != body.c_str() + body.size() || !std::isfinite(v)) return std::nullopt;
    return std::nearbyint(v);
}

}  // namespace

// Each count is a prefix of table(). The first three pages serve every level; level 4 adds fine
// tuning, BC412 and QR; level 5 adds Code 39 and I2of5; level 7 adds UPC. A change to the pages
// there has to be matched here.
int PagesInUse(int level) {
    if (level < 4) return 3;
    if (level == 4) return 6;
    if (level <= 6) return 8;
    return 9;
}

// Pages are limited by count, rows by their own level span. At level 4 this gives six pages, and
// the BC412 page keeps BCPOL, BCSTART, BCCHKSUM and BCDECFWD, while both BCCHKSUMEX rows drop out.
std::vector<PageDef> BuildPages(int level) {
    std::vector<PageDef> pages;
    for (const LevelPage& page : table()) {
        if (static_cast<int>(pages.size()) >= PagesInUse(level)) break;
        PageDef out{page.titleId, {}};
        for (const LevelRow& r : page.rows)
            if (holds(level, r.minLevel, r.maxLevel)) out.rows.push_back(r.row);
        pages.push_back(std::move(out));
    }
    return pages;
}

// These three rows exist from level 4, but queryOrder asks for them only from level 6. At levels 4
// and 5 the row is there without a value to show.
bool ValueShown(int level, const std::string& command) {
    if (command == "CONTRAST_REPORT" || command == "CELL_UNIT_REPORT" || command == "APERTURE") return level >= 6;
    return true;
}

// Keeps the order of the groups. Level 5, for example, gets BCCHKSUMEX BAR412 but neither BCCHKSUM
// nor the two timing border settings, which belong to level 4 alone.
std::vector<std::string> ReReadCommands(int level) {
    std::vector<std::string> out;
    for (const QueryGroup& g : queryOrder())
        if (holds(level, g.minLevel, g.maxLevel)) out.insert(out.end(), g.commands.begin(), g.commands.end());
    return out;
}

// Pairs 3 with 4 and 5 with 6 for PHOTOEX, and 0 with 1 for XDIMENSION. The relation works both
// ways, so either value of a pair leads to the other.
std::optional<int16_t> PartnerIndex(const std::string& command, int16_t paramIndex) {
    if (command == "PHOTOEX" && paramIndex >= 3 && paramIndex <= 6)
        return static_cast<int16_t>(paramIndex % 2 == 1 ? paramIndex + 1 : paramIndex - 1);
    if (command == "XDIMENSION" && (paramIndex == 0 || paramIndex == 1)) return static_cast<int16_t>(1 - paramIndex);
    return std::nullopt;
}

// For PHOTOEX 3 with partner "400", typing "500" gives MaxLessThanMin and "300" gives Write. Equal
// values fail too, as the comparison is strict in both directions.
TypedCheck CheckTyped(const std::string& command, int16_t paramIndex, const std::string& typed,
                      const std::string& partner) {
    // Ignore is the starting outcome, so the early returns for unreadable text need not set it.
    // Text that is no number also stays in the box as typed.
    TypedCheck out{TypedOutcome::Ignore, typed};
    std::optional<double> parsed = parseNumber(typed);
    if (!parsed) return out;
    // Limiting the double first keeps the cast within long and the box text to five digits: "-5"
    // becomes "0" and "250000" becomes "99999". The box text is replaced even when the value is
    // refused further down.
    long v = static_cast<long>(std::min(std::max(*parsed, 0.0), 99999.0));
    out.boxText = std::to_string(v);
    // Beyond a 16-bit number no bound of the table can hold it: as out of range as 10000 is.
    if (v > 32767) {
        out.outcome = TypedOutcome::OutOfRange;
        return out;
    }
    if (std::optional<int16_t> p = PartnerIndex(command, paramIndex)) {
        std::optional<double> other = parseNumber(partner);
        // Without a usable partner the pair cannot be judged, so nothing is to be written.
        if (!other || std::fabs(*other) > 32767) return out;
        bool ok = isMinParam(command, paramIndex) ? v < *other : v > *other;
        if (!ok) {
            out.outcome = TypedOutcome::MaxLessThanMin;
            return out;
        }
    }
    // The pair is tested before the limits, which decides the outcome when both fail: PHOTOEX 3
    // typed as "20000" with partner "20000" gives MaxLessThanMin, not OutOfRange.
    if (std::optional<Bounds> b = boundsOf(command, paramIndex)) {
        if (v > b->high || v < b->low) {
            out.outcome = TypedOutcome::OutOfRange;
            return out;
        }
    }
    out.outcome = TypedOutcome::Write;
    return out;
}

// Relies on the parameter 0 row standing at an even position, counted from 0 on its page. On the
// BC412 page from level 5 the pair sits at rows 2 and 3, giving 0 and 1. One more row ahead of the
// pair would swap the two parameters.
int16_t ListParamIndex(const std::string& command, int row) {
    if (command == "BCCHKSUMEX BAR39" || command == "BCCHKSUMEX BAR25" || command == "BCCHKSUMEX BAR412")
        return static_cast<int16_t>(row % 2);
    return 0;
}

}  // namespace zelkova::tune
