/*
 * Builds what a caller by dispatch id gets from the light control, and the tables that describe
 * the control to its type library. The rows made by members() feed both: MakeLightControlDispatch
 * binds them to a live control, LightControlTable turns them into a description. withTexts then
 * lays help strings and parameter names over the rows, matching by dispatch id. The event table
 * takes the same path but starts from rows of its own. Both tables are built on first use, kept in
 * function-local statics and handed out by reference.
 */
#include "lightctl/lightcontrol_dispatch.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/com/dispatch.h"
#include "forms/dispatchfacade.h"
#include "lightctl/ctlZkLightControl.h"

namespace lightctl {
namespace {

using C = ctlZkLightControl;

// The one list of the control's members: the facade calls through these rows and the library
// describes them.
nvforms::DispatchFacadeBuilder<C> members() {
    // A fresh builder on each call: a caller that binds it or alters its table leaves the next
    // caller's rows as they are.
    nvforms::DispatchFacadeBuilder<C> b;
    // A property that can be set takes two rows under one id, a get and a put. The two
    // CheckBoxOrder properties have a get alone, so the order is changed through the methods at
    // the end.
    b.get("Caption", kDispidCaption, &C::Caption)
        .put("Caption", kDispidCaption, &C::setCaption)
        .get("AutomaticSizing", kDispidAutomaticSizing, &C::AutomaticSizing)
        .put("AutomaticSizing", kDispidAutomaticSizing, &C::setAutomaticSizing)
        .get("BehaviorMode", kDispidBehaviorMode, &C::BehaviorMode)
        .put("BehaviorMode", kDispidBehaviorMode, &C::setBehaviorMode)
        .get("SelectedLight", kDispidSelectedLight, &C::SelectedLight)
        .put("SelectedLight", kDispidSelectedLight, &C::setSelectedLight)
        .get("LightsEnabled", kDispidLightsEnabled, &C::LightsEnabled)
        .put("LightsEnabled", kDispidLightsEnabled, &C::setLightsEnabled)
        .get("ReorderVisible", kDispidReorderVisible, &C::ReorderVisible)
        .put("ReorderVisible", kDispidReorderVisible, &C::setReorderVisible)
        .get("EnableButtonCaption", kDispidEnableButtonCaption, &C::EnableButtonCaption)
        .put("EnableButtonCaption", kDispidEnableButtonCaption, &C::setEnableButtonCaption)
        .get("CheckBoxOrderString", kDispidCheckBoxOrderString, &C::CheckBoxOrderString)
        .get("CheckBoxOrderArray", kDispidCheckBoxOrderArray, &C::CheckBoxOrderArray)
        .get("NumberLightsShown", kDispidNumberLightsShown, &C::NumberLightsShown)
        .put("NumberLightsShown", kDispidNumberLightsShown, &C::setNumberLightsShown)
        .method("NewCheckBoxOrder", kDispidNewCheckBoxOrder, &C::NewCheckBoxOrder)
        .method("ResetCheckBoxOrderToDefault", kDispidResetCheckBoxOrderToDefault, &C::ResetCheckBoxOrderToDefault)
        .method("ResetCaptionsToDefault", kDispidResetCaptionsToDefault, &C::ResetCaptionsToDefault);
    return b;
}

// One member's description, joined to its table row by dispatch id. A null help or an empty params
// means there is nothing to add, and withTexts leaves that part of the row alone.
struct MemberText {
    DISPID id;
    const char* help;
    std::vector<std::string> params;  // names of the leading parameters
};

// What the library tells of each member; a property's get and put share one entry.
const MemberText kMemberTexts[] = {
    {kDispidCaption, "Gets/Set the text at the top of the control.", {}},
    {kDispidAutomaticSizing,
     "When TRUE, the control is sized such that the border bounds only the visible elements in the control.",
     {}},
    {kDispidBehaviorMode, "Three choices are Reorder, Single select and Multi select", {}},
    {kDispidSelectedLight, "This is the value (0-based) of the currently selected light.", {}},
    {kDispidLightsEnabled, "Mask of the enabled lights: 1 (only the 90 light) to 1023 (all ten lights).", {}},
    {kDispidReorderVisible, "If TRUE then the reorder buttons on the control are visible.", {}},
    {kDispidEnableButtonCaption, "Set the caption for any of the ten (0-based) buttons on the control.", {"nIndex"}},
    {kDispidCheckBoxOrderString, "Provides the current order as a comma delimited string of ten elements.", {}},
    {kDispidCheckBoxOrderArray, "Provides the current order as a variant array, 0-based.", {}},
    {kDispidNumberLightsShown, "The number of enable buttons currently displayed on the control.", {}},
    {kDispidNewCheckBoxOrder, "Method to set the order of the enable buttons from code.", {"vNewOrder"}},
    {kDispidResetCheckBoxOrderToDefault, "This sets the button order back to zero to nine.", {}},
    {kDispidResetCaptionsToDefault, "This sets the text on the buttons back to the default values.", {}},
    {kDispidLightSelectedChanged, nullptr, {}},
    {kDispidLightEnableChanged, "Event fired when one of the enable buttons' state changes.", {}},
    {kDispidLightOrderChanged, "Event fired when the order of the enable buttons changes.", {}},
};

// Works on its own copy of the table and returns it. A property's get and put carry the same id,
// so one entry, such as Caption's, fills both rows. A member without an entry passes through
// unchanged.
nvcom::DispatchTable withTexts(nvcom::DispatchTable table) {
    for (nvcom::DispatchMember& m : table.members) {
        for (const MemberText& t : kMemberTexts) {
            // The scan goes on after a match, so of two entries with the same id the later one
            // would win.
            if (t.id != m.dispid) continue;
            // LightSelectedChanged has a null help, and this test is what skips it.
            if (t.help) m.helpString = t.help;
            // The list is replaced whole, not merged. The test for an empty one matters for the
            // events: their names are given to the event builder, and their entries here have
            // none.
            if (!t.params.empty()) m.paramNames = t.params;
        }
    }
    return table;
}

}  // namespace

nvcom::ComPtr<IDispatch> MakeLightControlDispatch(ctlZkLightControl* control) {
    // Called for its effect, not its result: the server is a function-local static, so the first
    // call constructs it.
    LightControlServer();  // the facade's type information comes from the library this frame serves
    // The same rows that LightControlTable describes, here bound to one control, so a member added
    // to members() reaches both.
    return members().build(control, &IID__ctlZkLightControl);
}

const nvcom::DispatchTable& LightControlTable() {
    static const nvcom::DispatchTable t = [] {
        nvcom::DispatchTable table = withTexts(members().table());
        // The new order comes by reference: the host's own array variable.
        for (nvcom::DispatchMember& m : table.members)
            if (m.dispid == kDispidNewCheckBoxOrder) m.params[0].vt = VT_BYREF | VT_VARIANT;
        return table;
    }();
    return t;
}

// The type in angle brackets is that of the event's single argument: a light's number as LONG, a
// mask as SHORT, the order array in a VARIANT.
const nvcom::DispatchTable& LightControlEventTable() {
    static const nvcom::DispatchTable t =
        withTexts(nvcom::EventTableBuilder()
                      .event<LONG>("LightSelectedChanged", kDispidLightSelectedChanged, {"eLightTypeSingle"})
                      .event<SHORT>("LightEnableChanged", kDispidLightEnableChanged, {"nLightTypeMultiple"})
                      .event<VARIANT>("LightOrderChanged", kDispidLightOrderChanged, {"vNewOrder"})
                      .build());
    return t;
}

}  // namespace lightctl
