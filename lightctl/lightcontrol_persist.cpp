// The light control's stored properties: read after creation, written when the host saves. The
// order, the captions of the boxes and their check states are not kept.
#include <algorithm>

#include "forms/comvalue.h"
#include "forms/labels.h"
#include "forms/propertybag.h"
#include "lightctl/ctlZkLightControl.h"

namespace lightctl {
namespace {

// Serves as the fallback on reading and as the default on writing. The two must agree, or a
// control saved with this caption would come back with another.
constexpr const char* kDefaultCaption = "Light Options";

// The fallback is used twice: the bag returns it for a name it does not hold, and it is the result
// when a stored value cannot be turned into a number.
long ReadLong(const nvforms::PropertyBag& bag, const char* name, long fallback) {
    LONG v = 0;
    return nvcom::variantToLong(bag.ReadProperty(name, nvcom::Variant(static_cast<LONG>(fallback))), &v) ? v : fallback;
}

// The fallback travels as -1 or 0, the numbers of VARIANT_TRUE and VARIANT_FALSE. A result other
// than 0 counts as true, so a stored 1 reads like a stored -1.
bool ReadBool(const nvforms::PropertyBag& bag, const char* name, bool fallback) {
    return ReadLong(bag, name, fallback ? -1 : 0) != 0;
}

nvcom::Variant Text(const QString& text) {
    nvcom::Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = nvforms::bstrOf(text);
    return v;
}

}  // namespace

// Fills the fields directly instead of calling the setters, so their checks and signals do not run
// while the state is half read. The parts are brought into line at the end.
void ctlZkLightControl::ReadProperties(const nvforms::PropertyBag& bag) {
    m_automaticSizing = ReadBool(bag, "AutomaticSizing", false);
    m_selectedLight = static_cast<int>(ReadLong(bag, "SelectedLight", ssLgt90));
    // Bit n stands for light n, so the default 1 enables just light 0, the 90 light, which is also
    // the default selection.
    m_enabledMask = static_cast<short>(ReadLong(bag, "LightsEnabled", 1));
    const nvcom::Variant caption = bag.ReadProperty("Caption", nvcom::Variant(kDefaultCaption));
    nvcom::Variant text;
    // Converts into a second variant because the stored value need not be a string: a number
    // becomes its text, and a value with no text form gives the default caption.
    m_caption = SUCCEEDED(VariantChangeType(&text, &caption, 0, VT_BSTR)) ? nvforms::textOf(text.bstrVal)
                                                                           : QString::fromLatin1(kDefaultCaption);
    // SelectVisible has no row among the dispatch members; it comes from the stored properties.
    m_selectVisible = ReadBool(bag, "SelectVisible", false);
    m_reorderVisible = ReadBool(bag, "ReorderVisible", false);
    // Clamped as a long before it is narrowed: 40 gives 10 and 0 gives 1. Narrowed first, 65537
    // would wrap to 1 instead of giving 10.
    m_lightsShown = static_cast<short>(std::clamp<long>(ReadLong(bag, "NumberLightsShown", kLightCount), 1, kLightCount));
    m_behaviorMode = static_cast<int>(ReadLong(bag, "BehaviorMode", eModeReorder));
    // Must follow the reads above: the size depends on the sizing flag, the two visibility flags
    // and the number of rows.
    sizeControl();
    m_lblCaption->setCaption(m_caption);
}

// Each value is written with the default that ReadProperties uses for that name. The bag leaves
// out a value equal to its default, so changing a default in one method alone would alter controls
// saved with it. The order of the calls is the order of the saved lines.
void ctlZkLightControl::WriteProperties(nvforms::PropertyBag& bag) const {
    bag.WriteProperty("AutomaticSizing", nvcom::Variant(m_automaticSizing), nvcom::Variant(false));
    bag.WriteProperty("SelectedLight", nvcom::Variant(static_cast<LONG>(m_selectedLight)),
                      nvcom::Variant(static_cast<LONG>(ssLgt90)));
    bag.WriteProperty("LightsEnabled", nvcom::Variant(static_cast<SHORT>(m_enabledMask)), nvcom::Variant(SHORT(1)));
    bag.WriteProperty("Caption", Text(m_caption), nvcom::Variant(kDefaultCaption));
    bag.WriteProperty("SelectVisible", nvcom::Variant(m_selectVisible), nvcom::Variant(false));
    bag.WriteProperty("ReorderVisible", nvcom::Variant(m_reorderVisible), nvcom::Variant(false));
    bag.WriteProperty("NumberLightsShown", nvcom::Variant(static_cast<SHORT>(m_lightsShown)),
                      nvcom::Variant(static_cast<SHORT>(kLightCount)));
    bag.WriteProperty("BehaviorMode", nvcom::Variant(static_cast<LONG>(m_behaviorMode)),
                      nvcom::Variant(static_cast<LONG>(eModeReorder)));
}

}  // namespace lightctl
