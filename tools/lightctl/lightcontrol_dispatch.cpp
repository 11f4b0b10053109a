/*
 * Exposes the light control to late-bound callers by tying names and dispatch ids to member
 * functions of ctlZkLightControl. One chain of builder calls lists the properties and methods, and
 * build binds that list to the control passed in. The ids come from the header's enum, whose three
 * event ids have no entry in the chain.
 */
#include "tools/lightctl/lightcontrol_dispatch.h"

#include "platform/forms/dispatchfacade.h"
#include "tools/lightctl/ctlZkLightControl.h"

namespace lightctl {

nvcom::ComPtr<IDispatch> MakeLightControlDispatch(ctlZkLightControl* control) {
    using C = ctlZkLightControl;
    // A writable property takes two entries with the same name and id, because IDispatch tells a
    // read from a write by the invoke flags: Caption is 0x68030009 both ways. CheckBoxOrderString
    // and CheckBoxOrderArray have a get alone, so no setter is bound for them. A new property
    // needs its id in the enum and its entries here.
    return nvforms::DispatchFacadeBuilder<C>()
        .get("Caption", kDispidCaption, &C::Caption)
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
        .method("ResetCaptionsToDefault", kDispidResetCaptionsToDefault, &C::ResetCaptionsToDefault)
        .build(control);
}

}  // namespace lightctl
