// The light control as a host calling by dispatch id sees it.
#pragma once

#include "platform/com/comptr.h"
#include "platform/com/unknown.h"

namespace lightctl {

class ctlZkLightControl;

// Dispatch ids of the control's members and events.
enum LightControlDispid : DISPID {
    kDispidNumberLightsShown = 0x68030000,
    kDispidCheckBoxOrderArray = 0x68030001,
    kDispidCheckBoxOrderString = 0x68030002,
    kDispidEnableButtonCaption = 0x68030003,
    kDispidReorderVisible = 0x68030004,
    kDispidLightsEnabled = 0x68030005,
    kDispidSelectedLight = 0x68030006,
    kDispidBehaviorMode = 0x68030007,
    kDispidAutomaticSizing = 0x68030008,
    kDispidCaption = 0x68030009,
    kDispidNewCheckBoxOrder = 0x60030019,
    kDispidResetCheckBoxOrderToDefault = 0x6003001A,
    kDispidResetCaptionsToDefault = 0x6003001B,
    // events
    kDispidLightSelectedChanged = 1,
    kDispidLightEnableChanged = 2,
    kDispidLightOrderChanged = 3,
};

// The facade over a control; it holds the control weakly.
nvcom::ComPtr<IDispatch> MakeLightControlDispatch(ctlZkLightControl* control);

}  // namespace lightctl
