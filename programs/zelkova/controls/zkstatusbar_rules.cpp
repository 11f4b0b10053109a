#include "programs/zelkova/controls/zkstatusbar_rules.h"

namespace zelkova {
namespace {

// The range of a coordinate or size a window takes (twips); beyond it a move fails.
constexpr int kMaxTwips = 0x7FFF * 15;

int right(const nvforms::TwipsRect& r) { return r.left + r.width; }
int bottom(const nvforms::TwipsRect& r) { return r.top + r.height; }

bool applicable(const nvforms::TwipsRect& r) {
    auto inRange = [](int v) { return v >= -kMaxTwips && v <= kMaxTwips; };
    return r.width >= 0 && r.height >= 0 && inRange(r.left) && inRange(r.top) && inRange(r.width) &&
           inRange(r.height);
}

// Moves target to r when r can be applied; a step that cannot be is skipped as a whole.
bool place(nvforms::TwipsRect& target, const nvforms::TwipsRect& r) {
    if (!applicable(r)) return false;
    target = r;
    return true;
}

}  // namespace

std::string StatusMessageText(const std::string& msg) {
    std::string out = " ";
    out.reserve(msg.size() + 1);
    for (size_t i = 0; i < msg.size(); ++i) {
        if (msg[i] == '\r' && i + 1 < msg.size() && msg[i + 1] == '\n') {
            out.push_back(' ');
            ++i;
        } else {
            out.push_back(msg[i]);
        }
    }
    return out;
}

GrayLook GrayFieldLook(int32_t value) {
    return {static_cast<unsigned>(value) * 0x010101u, value < 141};
}

std::string StatusButtonImageKey(const std::string& key, bool active, bool option) {
    if (!active) return key + "_inactive";
    return key + (option ? "_option" : "_active");
}

StatusBarLayout LayOutStatusBar(const StatusBarGeometry& g) {
    StatusBarLayout out{g.info1, g.info2, g.info3, g.sendVTrigger, g.waitTriggerMsg, g.toolbar, g.progress};
    // The margin, the right limit and the counts' right edge. Kept as whole numbers of the full
    // range: a limit held in 16 bits would stop the panes following a window wider than 2184 pixels.
    const int m = g.totalField.left;
    const int r = g.innerWidth - m;
    const int c = right(g.failField);

    // 1. The toolbar as wide as its buttons.
    place(out.toolbar, {out.toolbar.left, out.toolbar.top, g.toolbarButtonsWidth, out.toolbar.height});
    // 2. The trigger row: the button at the margin and the frame after it, or the frame alone.
    out.triggerVisible = g.waiting;
    if (g.waiting) {
        place(out.sendVTrigger, {m, out.info1.top, out.sendVTrigger.width, out.info1.height});
        const int left = right(out.sendVTrigger) + g.px3;
        place(out.info1, {left, out.info1.top, c - left, out.info1.height});
    } else {
        place(out.info1, {m, out.info1.top, c - m, out.info1.height});
    }
    // 3. The progress bar over the whole trigger row.
    if (g.progressVisible) place(out.progress, {m, out.info1.top, c - m, out.info1.height});
    // 4. The banner inside the frame.
    place(out.waitTriggerMsg, {out.info1.left + g.px2, out.info1.top + g.px2, out.info1.width - 2 * g.px2,
                               out.info1.height - 2 * g.px2});
    // 5. The toolbar after the frame, a little above the information pane.
    place(out.toolbar, {right(out.info1) + g.px3, out.info2.top - g.px2, out.toolbar.width, out.toolbar.height});
    // 6. The information pane from the toolbar to the right limit.
    const int info2Left = right(out.toolbar) + g.px3;
    place(out.info2, {info2Left, out.info2.top, r - info2Left, out.info2.height});
    // 7. The status pane to the right limit.
    place(out.info3, {out.info3.left, out.info3.top, r - out.info3.left, out.info3.height});
    // 8. The control as high as the trigger row reaches.
    const int height = bottom(out.info1);
    if (height >= 0 && height <= kMaxTwips) out.height = height;
    return out;
}

}  // namespace zelkova
