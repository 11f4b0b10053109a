// A window described as data: its controls as a table in the layout's order, one row per control
// (each element "Name(i)" of a control array a row of its own), with its kind, its caption (a
// string id or a fixed text), its rectangle in twips, where that rectangle comes from, its
// container and its start state. The rows are plain aggregates, so a window's table is written with
// designated initialisers and reads like the design's table:
//
//     {.name = "OK", .kind = "CommandButton", .text = "OK", .rect = {3360, 120, 1095, 375}, .defaultButton = true},
//
// The builder of the forms runtime (forms/formbuilder.h) makes the controls from it; this part
// knows no Qt, so the tables can be checked and listed without a display.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvforms {

// Where a rectangle comes from: the window's design gives it, or we chose it where the design is silent.
enum class Placed : unsigned char { Ours, Spec };

// Left, top, width and height in twips, relative to the container. A width or height of -1 keeps
// the control's own size.
struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = -1;
    int height = -1;
};

// A layout's font: the name is mapped to an installed family by the runtime. An empty name leaves
// the font the control takes from its container.
struct FontSpec {
    std::string_view name;
    double size = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
};

// One control of a window.
struct ControlRow {
    std::string_view name;  // "Name", or "Name(i)" for element i of a control array
    std::string_view kind;  // a registered kind: "Label", "CommandButton", "TextBox", ...
    int captionId = 0;      // a string id of the window's string table (0: none)
    std::string_view text;  // a fixed caption (used when captionId is 0)
    TwipsRect rect;
    Placed placed = Placed::Ours;
    bool hasRect = true;         // false: a control without a place (a timer, an image list)
    std::string_view container;  // the row holding it; empty: the window itself

    // Start state; what a kind has no use for is left at its default.
    bool visible = true;
    bool enabled = true;
    std::optional<int> value;     // check box 0/1/2, option button or command button 0/1, bar and slider value
    std::optional<int> min;       // progress bar, slider
    std::optional<int> max;       // progress bar, slider
    std::optional<int> interval;  // timer, in milliseconds
    std::optional<int> style;     // combo box style (vbComboDropdown, ...)
    std::optional<int> maxLength;  // text box
    std::optional<int> tabIndex;   // position in the window's tab order, from 0
    std::string_view passwordChar;  // text box
    std::string_view toolTip;
    bool multiLine = false;  // text box
    bool sorted = false;     // list box, combo box
    bool defaultButton = false;
    bool cancelButton = false;
    std::vector<std::string_view> items;  // list box, combo box
    FontSpec font;
    std::optional<unsigned> foreColor;  // OLE colours 0x00BBGGRR
    std::optional<unsigned> backColor;
};

// A window: its name, caption, client size in twips (0 by 0 leaves the size to the window), font,
// the string table its caption ids come from, and its controls in the layout's order.
struct FormSpec {
    std::string_view name;
    int captionId = 0;
    std::string_view caption;
    int clientWidth = 0;
    int clientHeight = 0;
    FontSpec font;
    std::string_view strings;  // the name of the string table (nvforms::findStringTable); may be empty
    std::vector<ControlRow> rows;
};

// "Name" of "Name(i)", and i (-1 for a name without an index).
std::string_view baseName(std::string_view rowName);
int arrayIndex(std::string_view rowName);

// The row of that exact name; nullptr when there is none.
const ControlRow* findRow(const FormSpec& spec, std::string_view name);
// Whether some row is an element "name(i)" of an array of that name.
bool isArrayName(const FormSpec& spec, std::string_view name);

// What is wrong with a table before anything is built: a row without a name or kind, a name twice,
// a container that is not an earlier row, an array element whose index is not a whole number
// of 0 or more. Each problem one line naming the window and the row; empty when none.
std::vector<std::string> checkSpec(const FormSpec& spec);

// The table as tab-separated lines, one per row, headed by `form`: form, name, kind, string id
// (empty for none), text, left, top, width, height (empty without a place), "spec" or "ours", and
// the container. The text of a string id is what textOf gives for it (nothing when it is empty).
// Tabs and line breaks of a text are written as \t and \n.
std::string dumpSpec(std::string_view form, const FormSpec& spec,
                     const std::function<std::string(int id)>& textOf = {});
// The header line of that listing.
std::string dumpHeader();

}  // namespace nvforms
