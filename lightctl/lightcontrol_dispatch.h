// The light control as a host calling by dispatch id sees it, and as its type library describes it.
#pragma once

#include "platform/com/comptr.h"
#include "platform/com/unknown.h"
#include "lightctl/lightctl_ids.h"

namespace nvcom {
class ComServer;
class DispatchTable;
}  // namespace nvcom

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

// The facade over a control; it holds the control weakly and hands out the type information of
// _ctlZkLightControl once the library is registered.
nvcom::ComPtr<IDispatch> MakeLightControlDispatch(ctlZkLightControl* control);

// The members of _ctlZkLightControl as the library describes them: the facade's rows, with their
// help strings and parameter names.
const nvcom::DispatchTable& LightControlTable();
// The events of __ctlZkLightControl.
const nvcom::DispatchTable& LightControlEventTable();

// The library's frame: it describes the control and registers the library; the control itself is
// made by the window that holds it, never through a class factory.
nvcom::ComServer& LightControlServer();

}  // namespace lightctl
