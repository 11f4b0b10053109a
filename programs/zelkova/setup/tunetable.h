// The decoder tuning window's parameter table without a window: which pages and rows exist for a
// firmware level, which command and parameter each row shows, what a click on its value offers,
// the order in which the window re-reads the camera, and the checks of a typed number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programs/zelkova/base/strings.h"

namespace zelkova::tune {

inline constexpr int kPageCount = 9;
inline constexpr int kMaxRowsPerPage = 41;

// What a click on a row's value cell offers.
enum class Editor { List, Typed, Window };

// One row as the table defines it (caption by its text id; choices of a list row in their order).
struct RowDef {
    StringId captionId{};
    std::string command;
    int16_t paramIndex = 0;
    Editor editor = Editor::List;
    std::vector<std::string> choices;
};

struct PageDef {
    StringId titleId{};
    std::vector<RowDef> rows;
};

// How many pages a level uses: 3 below level 4, 6 at 4, 8 at 5 and 6, 9 from 7.
int PagesInUse(int level);
// The pages in use at a level, each with the rows whose level condition holds, in row order.
std::vector<PageDef> BuildPages(int level);
// Whether the value of a row's command is read and shown at a level: the contrast, cell unit and
// aperture rows exist from level 4 but the camera answers them only from level 6.
bool ValueShown(int level, const std::string& command);

// The commands the re-read queries, in its order, for a level.
std::vector<std::string> ReReadCommands(int level);

// The row that opens the symbology window instead of an editor.
inline constexpr const char* kBarcodeEnableCommand = "BARCODE ENABLE";
inline constexpr const char* kFinderCommand = "QRFINDER";
inline constexpr const char* kReadTimeoutCommand = "TIMEOUT READ";

// ---- typed numbers ----

enum class TypedOutcome {
    Ignore,          // no number: nothing written, no message, the box keeps its text
    Write,           // passes: write the box's text
    MaxLessThanMin,  // the comparison with the partner failed
    OutOfRange,      // outside the row's bounds (or beyond a 16-bit number)
};

struct TypedCheck {
    TypedOutcome outcome = TypedOutcome::Ignore;
    std::string boxText;  // what the text box shows afterwards
};

// The partner parameter a typed row is compared with; nothing for rows without one.
std::optional<int16_t> PartnerIndex(const std::string& command, int16_t paramIndex);

// Checks a typed text for the row (command, paramIndex): converted to a whole number (a fraction
// rounds to the nearest, a half to the even neighbour), held to 0-99999 and shown so; a number
// above 32767 is out of range; then the partner comparison, the upper, the lower bound. partner
// is the partner parameter's text as last read (ignored for rows without one; a partner that is
// no number stops the check silently).
TypedCheck CheckTyped(const std::string& command, int16_t paramIndex, const std::string& typed,
                      const std::string& partner);

// The parameter a list choice changes: the row number's parity for the optional checksum pairs
// (each pair starts on an even row), 0 for every other command.
int16_t ListParamIndex(const std::string& command, int row);

}  // namespace zelkova::tune
