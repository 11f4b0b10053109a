/*
 * Implements a control with one check box per light, in rows that arrow buttons can reorder. The
 * child controls are built from a table; after that the state lives in the enabled mask with one
 * bit per light, the order array that maps a row to a light, and the mode flags. Property setters
 * change this state and then bring boxes, rows and size in line with it. Clicks go the other way,
 * from the boxes and arrows into the state and out as signals. Two scope flags keep the control's
 * own box changes from being taken for clicks.
 */
#include "lightctl/ctlZkLightControl.h"

#include <QFontMetrics>

#include <algorithm>
#include <string>
#include <vector>


#include "platform/com/errorinfo.h"
#include "forms/buttons.h"
#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/fontmap.h"
#include "forms/formbuilder.h"
#include "forms/labels.h"
#include "lightctl/lightcontrol_dispatch.h"
#include "lightctl/lightcontrol_layout.h"

namespace lightctl {
namespace {

// The index is the light number, which is also the light's bit position in the enabled mask and
// its index in the box and option arrays.
const char* const kDefaultCaptions[kLightCount] = {"90",      "D",       "45Q",     "30T - NS", "30T - EW",
                                                   "30Q",     "30S - N", "30S - E", "30S - S",  "30S - W"};

// Sets a flag for the length of a scope (the busy flag: the control changes its check boxes itself
// meanwhile, so their clicks do nothing).
class BusyScope {
public:
    explicit BusyScope(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    // Restores the value found on entry and not plain false, so an inner scope on the same flag
    // leaves it set for the outer one.
    ~BusyScope() { m_flag = m_was; }
    // A copy would restore the flag a second time, at the wrong moment, so copying is ruled out.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_flag;
    bool m_was;
};

// Being noreturn, this ends the caller's path: after a failed test the code that follows may rely
// on the checked value, such as the array pointer in NewCheckBoxOrder.
[[noreturn]] void RaiseInvalidArg(const char* text) { nvforms::Raise(E_INVALIDARG, kLightControlSource, text); }

// The array an order arrives in: one dimension with bounds 0..9, directly or by reference;
// nullptr for anything else.
SAFEARRAY* OrderArrayOf(const VARIANT& value) {
    // One level of reference to another Variant is followed, then the array is taken directly or
    // through its pointer. A null pointer at either step ends in nullptr.
    const VARIANT* v = value.vt == (VT_BYREF | VT_VARIANT) ? value.pvarVal : &value;
    if (!v || !(v->vt & VT_ARRAY)) return nullptr;
    SAFEARRAY* sa = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
    LONG lower = -1;
    LONG upper = -1;
    // The tests stop at the first failure, so the bounds are read only from an existing array of
    // one dimension. The array returned still belongs to the caller's Variant and must not be
    // destroyed here.
    if (!sa || SafeArrayGetDim(sa) != 1 || FAILED(SafeArrayGetLBound(sa, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(sa, 1, &upper)) || lower != 0 || upper != kLightCount - 1)
        return nullptr;
    return sa;
}

// Element i of an order array when it is an Integer (plain or inside a Variant) of a light.
bool OrderEntryOf(SAFEARRAY* sa, LONG i, short* light) {
    VARTYPE kind = VT_EMPTY;
    SafeArrayGetVartype(sa, &kind);
    if (kind == VT_I2) {
        if (FAILED(SafeArrayGetElement(sa, &i, light))) return false;
    } else if (kind == VT_VARIANT) {
        nvcom::Variant e;
        if (FAILED(SafeArrayGetElement(sa, &i, &e))) return false;
        // Only VT_I2 is taken, plain or by reference. An element of type VT_I4 is refused even
        // when its value, say 3, would fit.
        if (e.vt == VT_I2) *light = e.iVal;
        else if (e.vt == (VT_BYREF | VT_I2) && e.piVal) *light = *e.piVal;
        else return false;
    } else {
        return false;
    }
    // The caller uses the number as a subscript into arrays of kLightCount entries, so -1 and 10
    // have to be refused here.
    return *light >= 0 && *light < kLightCount;
}

}  // namespace

QString DefaultLightCaption(int n) {
    // An index out of range gives a text here, whereas EnableButtonCaption raises an error for it.
    if (n < 0 || n >= kLightCount) return QStringLiteral("Unknown Index Value");
    return QString::fromLatin1(kDefaultCaptions[n]);
}

ctlZkLightControl::ctlZkLightControl(QWidget* parent, const QString& name) : Control(parent, name) {
    // The children have to exist first, because initialise sets their captions, places and values.
    createChildren();
    initialise();
}

ctlZkLightControl::~ctlZkLightControl() = default;

nvforms::Control* ctlZkLightControl::createSibling(QWidget* parent, const QString& name) const {
    return new ctlZkLightControl(parent, name);
}

// The control's parts as a table: the heading, the two column labels, a check box and a hidden
// option button per light, and the arrows between rows (their places follow the rows at start).
const nvforms::FormSpec& ctlZkLightControl::spec() {
    using namespace layout;
    // The names are in the order in which the table takes them, so one index k can run on through
    // the three loops below: 0 to 9 for the check boxes, 10 to 19 for the option buttons, then the
    // arrows. A change of order in one place needs the same change in the other.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 0; i < kLightCount; ++i) n.push_back("chkLightEnabled(" + std::to_string(i) + ")");
        for (int i = 0; i < kLightCount; ++i) n.push_back("optLightSelect(" + std::to_string(i) + ")");
        for (int i = 0; i < kArrowCount; ++i) n.push_back("cmdMove(" + std::to_string(i) + ")");
        return n;
    }();
    // Built on the first call and shared by all instances, so nothing that belongs to a single
    // control may go in here.
    static const nvforms::FormSpec table = [] {
        nvforms::FormSpec t{.name = "ctlZkLightControl"};
        t.rows = {
            {.name = "lblCaption", .kind = "Label", .text = "Light Control",
             .rect = {kCaptionLeft, kCaptionTop, kCaptionWidth, kCaptionHeight},
             .font = {.name = "MS Sans Serif", .size = 8.25, .bold = true}},
            {.name = "lblAvailable", .kind = "Label", .text = "Available",
             .rect = {kAvailableLeft, kColumnLabelTop, kAvailableWidth, kColumnLabelHeight}},
            {.name = "lblCurrentlySelected", .kind = "Label", .text = "Selected",
             .rect = {kSelectedLeft, kColumnLabelTop, kSelectedWidth, kColumnLabelHeight}},
        };
        size_t k = 0;
        for (int n = 0; n < kLightCount; ++n, ++k)
            t.rows.push_back({.name = names[k], .kind = "CheckBox", .rect = {kBoxLeft, RowTop(n), kBoxWidth, kBoxHeight}});
        for (int n = 0; n < kLightCount; ++n, ++k)
            t.rows.push_back({.name = names[k], .kind = "OptionButton",
                              .rect = {kOptionLeft, RowTop(n) - kOptionRise, kOptionWidth, kBoxHeight}, .visible = false});
        // The arrows all start at 0, 0; initialise gives them their places from the boxes.
        for (int b = 0; b < kArrowCount; ++b, ++k)
            t.rows.push_back({.name = names[k], .kind = "CommandButton", .rect = {0, 0, kArrowWidth, kArrowHeight}});
        return t;
    }();
    return table;
}

void ctlZkLightControl::createChildren() {
    using namespace layout;
    setFont(nvforms::MapFont(QStringLiteral("MS Sans Serif"), 8.25));
    Move(Left(), Top(), kDesignWidth, kDesignHeight);
    using C = ctlZkLightControl;
    // An entry names a control array without an index: "chkLightEnabled" covers all the check
    // boxes, and the handler receives the index of the clicked one, here the light number.
    nvforms::BuildControls(*this, *this, spec(),
                           {
                               {"chkLightEnabled", "Click", &C::checkBoxClicked},
                               {"cmdMove", "Click", &C::arrowClicked},
                               {"lblCaption", &C::m_lblCaption},
                               {"lblCurrentlySelected", &C::m_lblSelected},
                               {"chkLightEnabled", &C::m_boxes},
                               {"optLightSelect", &C::m_options},
                               {"cmdMove", &C::m_arrows},
                           },
                           [this] {
                               // With no focus policy, clicking an arrow leaves the keyboard focus
                               // where it was.
                               for (nvforms::CommandButton* arrow : m_arrows) arrow->setFocusPolicy(Qt::NoFocus);
                           });
}

void ctlZkLightControl::initialise() {
    using namespace layout;
    ResetCaptionsToDefault();
    // The order starts all zero, so it repeats a light and is reset.
    bool repeats = false;
    for (int i = 0; i < kLightCount && !repeats; ++i)
        for (int j = i + 1; j < kLightCount; ++j)
            if (m_order[i] == m_order[j]) repeats = true;
    if (repeats)
        for (int r = 0; r < kLightCount; ++r) m_order[r] = static_cast<short>(r);
    // A mask below 1 enables no light. It becomes 1, light 0 alone, so that the search below has a
    // light to find when the selected one is not enabled; it takes the lowest number.
    if (m_enabledMask < 1) m_enabledMask = 1;
    if (!lightEnabled(m_selectedLight))
        for (int n = 0; n < kLightCount; ++n)
            if (lightEnabled(n)) {
                m_selectedLight = n;
                break;
            }
    for (int n = 0; n < kLightCount; ++n) {
        m_options[n]->setHeight(m_boxes[n]->Height());
        m_options[n]->setTop(m_boxes[n]->Top() - kOptionRise);
    }
    for (int b = 0; b < kArrowCount; ++b) {
        // Even buttons move a light down and odd ones move it up: button 4 stands in row 2, button
        // 5 in row 3. showRows and arrowClicked use the same numbering, so the three must change
        // together.
        const bool down = b % 2 == 0;
        const int row = down ? b / 2 : (b + 1) / 2;
        m_arrows[b]->setCaption(down ? QStringLiteral("\u2193") : QStringLiteral("\u2191"));
        m_arrows[b]->setLeft(down ? kDownLeft : kUpLeft);
        // At this point box number and row are the same, as the boxes still stand where the table
        // put them. The arrows are therefore placed before layoutRows moves boxes to other rows.
        m_arrows[b]->setTop(m_boxes[row]->Top());
    }
    refreshBoxes();
    showSelection();
    m_selectVisible = false;
    layoutRows();
    sizeControl();
    m_selectVisible = false;
    // The mode can change m_reorderVisible, and the width depends on it, so the size is worked out
    // again afterwards.
    applyBehaviorMode();
    sizeControl();
}

// Bit n stands for light n: with mask 5, lights 0 and 2 are enabled.
bool ctlZkLightControl::lightEnabled(long light) const {
    // A number outside the ten lights has no bit: it is never enabled.
    return light >= 0 && light < kLightCount && (m_enabledMask & (1 << light)) != 0;
}

// --- properties -----------------------------------------------------------------------------------
void ctlZkLightControl::setCaption(const QString& text) {
    m_caption = text;
    m_lblCaption->setCaption(text);
    emit PropertyChanged(QStringLiteral("Caption"));
}

void ctlZkLightControl::setAutomaticSizing(bool on) {
    m_automaticSizing = on;
    if (on) sizeControl();
    emit PropertyChanged(QStringLiteral("AutomaticSizing"));
}

void ctlZkLightControl::setBehaviorMode(int mode) {
    m_behaviorMode = mode;
    // This sets the flags that showRows and sizeControl read, so it has to come before them.
    applyBehaviorMode();
    showRows();
    sizeControl();
    emit PropertyChanged(QStringLiteral("BehaviorMode"));
}

void ctlZkLightControl::setSelectedLight(int light) {
    m_selectedLight = light;
    // The fallback value is stored without the enabled test and without a signal.
    if (light == m_fallbackLight) return;
    showSelection();
    // showSelection reports a light that is not enabled through this flag, after putting the
    // fallback into m_selectedLight. The flag is cleared before the error is raised, as nothing
    // after the raise would run.
    if (m_selectionError) {
        m_selectionError = false;
        RaiseInvalidArg("Cannot select a light that is not enabled.");
    }
    emit PropertyChanged(QStringLiteral("SelectedLight"));
}

void ctlZkLightControl::setLightsEnabled(short mask) {
    if (mask < 1) RaiseInvalidArg("Mask must be greater than 0");
    // 1023, all ten lights, is taken: the message names the bound that applies.
    if (mask > layout::kAllLightsMask) RaiseInvalidArg("Mask must be less than 1024");
    // The selected light needs its bit in the new mask only while the selection is visible. All
    // tests come before the assignment, so a refused mask leaves the control as it was.
    const bool selectedIn = m_selectedLight >= 0 && m_selectedLight < kLightCount && (mask & (1 << m_selectedLight));
    if (m_selectVisible && !selectedIn) RaiseInvalidArg("Mask must include currently selected light");
    m_enabledMask = mask;
    // The boxes change under the busy flag, so checkBoxClicked does not send a LightEnableChanged
    // of its own and listeners get just the one below.
    refreshBoxes();
    emit LightEnableChanged(mask);
    emit PropertyChanged(QStringLiteral("LightsEnabled"));
}

void ctlZkLightControl::setReorderVisible(bool on) {
    m_reorderVisible = on;
    showRows();
    sizeControl();
    emit PropertyChanged(QStringLiteral("ReorderVisible"));
}

QString ctlZkLightControl::EnableButtonCaption(short nIndex) const {
    if (nIndex < 0 || nIndex >= kLightCount) nvforms::Raise(nvforms::kErrSubscriptOutOfRange, kLightControlSource);
    return m_boxes[nIndex]->Caption();
}

void ctlZkLightControl::setEnableButtonCaption(short nIndex, const QString& text) {
    if (nIndex < 0 || nIndex >= kLightCount) nvforms::Raise(nvforms::kErrSubscriptOutOfRange, kLightControlSource);
    m_boxes[nIndex]->setCaption(text);
    emit PropertyChanged(QStringLiteral("EnableButtonCaption"));
}

QString ctlZkLightControl::CheckBoxOrderString() const {
    QStringList parts;
    // The numbers go from the top row to the bottom one, so the default order reads
    // "0,1,2,3,4,5,6,7,8,9".
    for (short light : m_order) parts << QString::number(light);
    return parts.join(QLatin1Char(','));
}

nvcom::Variant ctlZkLightControl::CheckBoxOrderArray() const {
    // The array has bounds 0 to 9 and Integer elements, which is a form NewCheckBoxOrder accepts,
    // so a caller can hand it back to restore an order.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I2, 0, kLightCount);
    for (LONG r = 0; r < kLightCount; ++r) SafeArrayPutElement(sa, &r, &m_order[r]);
    return nvcom::Variant::fromArray(sa, VT_I2);
}

void ctlZkLightControl::setNumberLightsShown(short n) {
    if (n < 1 || n > kLightCount) RaiseInvalidArg("Number of lights to be shown must be one to ten inclusive.");
    m_lightsShown = n;
    showRows();
    sizeControl();
    emit PropertyChanged(QStringLiteral("NumberLightsShown"));
}

// A wrong shape or a value outside the lights raises an error, while a repeated light only returns
// false. The entries are gathered in a local array first, so in both cases the order in use is
// unchanged.
bool ctlZkLightControl::NewCheckBoxOrder(nvcom::Variant& vNewOrder) {
    SAFEARRAY* sa = OrderArrayOf(vNewOrder);
    if (!sa) RaiseInvalidArg("Variant passed in must be a ten element single dimension array.");
    std::array<short, kLightCount> order{};
    for (LONG i = 0; i < kLightCount; ++i)
        if (!OrderEntryOf(sa, i, &order[i]))
            RaiseInvalidArg("All array entries must be integer values from 0 to 9 inclusive");
    // Ten entries from 0 to 9 without a repeat must name every light once, so no separate test for
    // a missing light is needed.
    std::array<bool, kLightCount> seen{};
    for (short light : order) {
        if (seen[light]) return false;
        seen[light] = true;
    }
    m_order = order;
    layoutRows();
    return true;
}

void ctlZkLightControl::ResetCheckBoxOrderToDefault() {
    for (int r = 0; r < kLightCount; ++r) m_order[r] = static_cast<short>(r);
    // The rows move without a signal here, as in NewCheckBoxOrder; LightOrderChanged is sent for
    // arrow clicks.
    layoutRows();
}

void ctlZkLightControl::ResetCaptionsToDefault() {
    for (int n = 0; n < kLightCount; ++n) {
        m_captions[n] = DefaultLightCaption(n);
        m_boxes[n]->setCaption(m_captions[n]);
    }
}

IDispatch* ctlZkLightControl::dispatch() {
    // Made on first use and then kept, so later calls return the same object. The control keeps
    // its own reference; a caller that wants to hold the pointer longer has to add one.
    if (!m_dispatch) m_dispatch = MakeLightControlDispatch(this);
    return m_dispatch.get();
}

// --- modes, boxes and rows ------------------------------------------------------------------------
void ctlZkLightControl::applyBehaviorMode() {
    switch (m_behaviorMode) {
    case eModeReorder:
        m_selectVisible = false;
        m_reorderMode = true;
        m_reorderVisible = true;
        m_singleMode = false;
        // m_reorderMode has to be set before this. The clicks raised by clearing the boxes would
        // otherwise be read as a new mask; as it is, m_enabledMask keeps its lights and
        // refreshBoxes can show them again in another mode.
        uncheckAll();
        break;
    case eModeSingle:
        m_reorderMode = false;
        m_reorderVisible = false;
        m_selectVisible = false;
        m_singleMode = true;
        refreshBoxes();
        break;
    case eModeMulti:
        m_reorderMode = m_reorderVisible = m_selectVisible = m_singleMode = false;
        refreshBoxes();
        break;
    // An unknown mode changes no flag and no box, so the behaviour in force before it stays.
    default:
        break;
    }
}

void ctlZkLightControl::uncheckAll() {
    const BusyScope clearing(m_clearing);
    for (nvforms::CheckBox* b : m_boxes) b->setValue(nvforms::vbUnchecked);
}

void ctlZkLightControl::refreshBoxes() {
    const BusyScope busy(m_busy);
    bool first = true;
    for (int n = 0; n < kLightCount; ++n) {
        // Single mode checks just the first enabled light: mask 6 checks light 1 and leaves light
        // 2 unchecked, while the mask itself stays 6.
        const bool check = lightEnabled(n) && (!m_singleMode || first);
        // Cleared only after check is worked out, or the first enabled light would be left out as
        // well.
        if (lightEnabled(n)) first = false;
        m_boxes[n]->setValue(check ? nvforms::vbChecked : nvforms::vbUnchecked);
    }
}

bool ctlZkLightControl::showSelection() {
    if (lightEnabled(m_selectedLight)) {
        m_options[m_selectedLight]->setValue(true);
        return true;
    }
    m_selectedLight = m_fallbackLight;
    m_selectionError = true;
    return false;
}

void ctlZkLightControl::layoutRows() {
    using namespace layout;
    for (int r = 0; r < kLightCount; ++r) {
        // m_order leads from a row to a light. If it begins 2, 0, 1, the box of light 2 moves to
        // the top row and that of light 0 to the second.
        const int light = m_order[r];
        m_boxes[light]->setTop(RowTop(r));
        m_options[light]->setTop(m_boxes[light]->Top() - kOptionRise);
    }
    // A new order can bring other lights into the shown rows, so visibility is settled again after
    // each move.
    showRows();
}

// The arrows show only while reordering shows (a mode that hides it narrows the control to the
// boxes, and would leave slivers of buttons at its edge), and only between shown rows.
void ctlZkLightControl::showRows() {
    if (m_lightsShown <= 0) {
        for (nvforms::CommandButton* b : m_arrows) b->setVisible(m_reorderVisible);
        return;
    }
    for (int r = 0; r < kLightCount; ++r) {
        const int light = m_order[r];
        if (r < m_lightsShown) {
            m_boxes[light]->show();
            m_options[light]->hide();
            if (r == 0) {
                // Row 0 has no row above it, so it only hides the first pair of arrows; row 1
                // decides about that pair in its own turn.
                m_arrows[0]->hide();
                m_arrows[1]->hide();
            } else {
                // Row r shares two arrows with the row above: button 2r - 2 points down in row r -
                // 1 and button 2r - 1 points up in row r. Row 3 thus handles buttons 4 and 5.
                m_arrows[2 * r - 2]->setVisible(m_reorderVisible);
                m_arrows[2 * r - 1]->setVisible(m_reorderVisible);
            }
        } else {
            m_boxes[light]->hide();
            m_options[light]->hide();
            if (m_lightsShown < kLightCount) {
                // m_lightsShown is at least 1 here, so r is at least 1 in this branch and neither
                // index can be negative.
                m_arrows[2 * r - 1]->hide();
                m_arrows[2 * r - 2]->hide();
            }
        }
    }
}

void ctlZkLightControl::sizeControl() {
    using namespace layout;
    // "Selected" heads the selection column, which only a control showing it has.
    m_lblSelected->setVisible(m_selectVisible && kSelectedLeft + kSelectedWidth <= Width());
    if (!m_automaticSizing) return;
    // The top of the first row that is not shown is the lower edge of the control: with four
    // lights shown, RowTop(4) is where the fifth row would begin.
    const int height = RowTop(m_lightsShown);
    int width = kNarrowWidth;
    if (m_selectVisible && m_reorderVisible) width = kWideWidth;
    else if (m_reorderVisible) width = kReorderWidth;
    // The heading is never cut: the control is at least as wide as its text and the margins
    // beside it. The selection's column label shows only where the width takes it in whole.
    const int heading = nvforms::PixelsToTwipsX(QFontMetrics(m_lblCaption->font()).horizontalAdvance(m_lblCaption->Caption()));
    // The text is measured in pixels but the layout counts in twips, hence the conversion before
    // the comparison. kCaptionLeft is added twice, as the left margin and an equal one on the
    // right.
    width = std::max(width, kCaptionLeft + heading + kCaptionLeft);
    // The same test as at the top, now with the new width, since the first one used the width
    // before resizing.
    m_lblSelected->setVisible(m_selectVisible && kSelectedLeft + kSelectedWidth <= width);
    setWidth(width);
    setHeight(height);
}

// --- user clicks ----------------------------------------------------------------------------------
void ctlZkLightControl::checkBoxClicked(int light) {
    if (m_reorderMode) {
        // Every click clears the boxes, also one the control makes itself; the clicks that the
        // clearing makes find it under way.
        if (!m_clearing) uncheckAll();
        return;
    }
    // Clicks caused by refreshBoxes or by the loop below end here, so they do not build a mask
    // from boxes that are only half updated.
    if (m_busy) return;
    if (m_singleMode) {
        // Unchecks the other boxes and leaves the clicked one as the click made it. If the click
        // cleared it, the mask below becomes 0 and refreshBoxes restores the earlier state.
        const BusyScope busy(m_busy);
        for (int n = 0; n < kLightCount; ++n)
            if (n != light) m_boxes[n]->setValue(nvforms::vbUnchecked);
    }
    // The mask is rebuilt from all the boxes and not by flipping one bit: lights 0 and 3 checked
    // give 1 + 8 = 9. Boxes in rows that are not shown count too.
    short mask = 0;
    for (int n = 0; n < kLightCount; ++n)
        if (m_boxes[n]->Value() == nvforms::vbChecked) mask = static_cast<short>(mask | (1 << n));
    if (mask != 0) {
        m_enabledMask = mask;
        emit LightEnableChanged(mask);
    } else {
        refreshBoxes();  // the last checked box cannot be cleared
    }
}

void ctlZkLightControl::arrowClicked(int button) {
    // The two arrows between a pair of rows make the same swap: button 4 gives r = 2 and swaps
    // rows 2 and 3, button 5 gives r = 3 and swaps rows 3 and 2.
    if (button % 2 == 0) {
        const int r = button / 2;
        std::swap(m_order[r], m_order[r + 1]);
    } else {
        const int r = (button + 1) / 2;
        std::swap(m_order[r], m_order[r - 1]);
    }
    // The order has already changed when the signal goes out, so a listener reads the new one, but
    // the boxes move to their rows only afterwards.
    emit LightOrderChanged(CheckBoxOrderArray());
    layoutRows();
}

}  // namespace lightctl
