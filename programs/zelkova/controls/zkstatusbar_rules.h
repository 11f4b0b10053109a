// The status bar's rules that need no window: the message text, the grey field's colours, a
// toolbar button's picture key, and the layout of its panes in twips.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "forms/core/formspec.h"

namespace zelkova {

// One blank, then the message with every CR LF pair made one blank (lone CRs and LFs stay).
std::string StatusMessageText(const std::string& msg);

// The grey field for a grey level: its back colour (the grey itself, OLE) and whether its text is
// white (below 141) or black.
struct GrayLook {
    unsigned backColor;
    bool whiteText;
};
GrayLook GrayFieldLook(int32_t value);

// The picture key of a toolbar button: key + "_inactive", "_option" or "_active".
std::string StatusButtonImageKey(const std::string& key, bool active, bool option);

// What the layout reads: the panes' current rectangles, the control's inner width, the state, and
// two and three screen pixels in twips.
struct StatusBarGeometry {
    nvforms::TwipsRect totalField, failField;
    nvforms::TwipsRect info1, info2, info3;
    nvforms::TwipsRect sendVTrigger, waitTriggerMsg, toolbar, progress;
    int innerWidth = 0;
    int toolbarButtonsWidth = 0;  // the sum of the toolbar's button widths
    bool waiting = false;
    bool progressVisible = false;
    int px2 = 30;
    int px3 = 45;
};
// What it gives: the new rectangles (a step whose rectangle cannot be applied, a negative size or
// a coordinate beyond what a window takes, leaves its controls where they were) and the height the
// control takes.
struct StatusBarLayout {
    nvforms::TwipsRect info1, info2, info3, sendVTrigger, waitTriggerMsg, toolbar, progress;
    bool triggerVisible = false;  // the virtual trigger button and the banner
    std::optional<int> height;
};
StatusBarLayout LayOutStatusBar(const StatusBarGeometry& g);

}  // namespace zelkova
