// The debug window's placement value "PosWnd": the window state (0 normal, 2 maximised) and the
// normal-state rectangle in twips, "state,left,top,width,height". A rectangle is used only when it
// lies inside the screen's work area, so a value written on a larger screen leaves the window at
// its default place.
#pragma once
#include <optional>
#include <string>

namespace debugwnd {

struct Placement {
    int state = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Placement&) const = default;
};

// The work area's right and bottom edges in twips.
struct WorkArea {
    int right = 0;
    int bottom = 0;
};

// The stored value read back: exactly four commas give the five fields (each a whole number),
// anything else all zeros.
Placement ParsePosWnd(const std::string& value);
std::string FormatPosWnd(const Placement& p);

// Whether the window, in state windowState, takes the stored rectangle at load: only a normal
// window, only a rectangle of some size that lies inside the work area.
bool ShouldApplyRect(int windowState, const Placement& stored, const WorkArea& area);

// What to store when the window closes in windowState with its current rectangle: a maximised
// window keeps the stored normal rectangle; nothing is stored for a minimised window or a
// rectangle outside the work area.
std::optional<Placement> PlacementToSave(int windowState, const Placement& current, const Placement& stored,
                                         const WorkArea& area);

}  // namespace debugwnd
