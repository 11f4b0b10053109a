// The light control's library: the control class, its member and event interfaces and its two
// enumerations, served by this module and registered by its entry points. The control is a widget
// its window makes, so the library describes it and nothing registers or creates it as a class.
#include "platform/com/object.h"
#include "platform/com/server.h"
#include "lightctl/ctlZkLightControl.h"
#include "lightctl/lightcontrol_dispatch.h"

namespace lightctl {
namespace {

#define LIGHTCTL_CONSTANT(c) \
    { #c, c }

nvcom::TypeLibInfo library() {
    return {&LIBID_NorvaleZkLightCtl,
            "1.0",
            "Norvale Light Selection Control",
            "NorvaleZkLightCtl",
            {{"enumLightingSingleSelect",
              {LIGHTCTL_CONSTANT(ssLgt90), LIGHTCTL_CONSTANT(ssLgtD), LIGHTCTL_CONSTANT(ssLgt45Q),
               LIGHTCTL_CONSTANT(ssLgt30T_NS), LIGHTCTL_CONSTANT(ssLgt30T_EW), LIGHTCTL_CONSTANT(ssLgt30Q),
               LIGHTCTL_CONSTANT(ssLgt30S_N), LIGHTCTL_CONSTANT(ssLgt30S_E), LIGHTCTL_CONSTANT(ssLgt30S_S),
               LIGHTCTL_CONSTANT(ssLgt30S_W)}},
             {"enumBehaviorMode",
              {LIGHTCTL_CONSTANT(eModeReorder), LIGHTCTL_CONSTANT(eModeSingle), LIGHTCTL_CONSTANT(eModeMulti)}}}};
}

#undef LIGHTCTL_CONSTANT

}  // namespace

nvcom::ComServer& LightControlServer() {
    static nvcom::ComServer server(
        "NorvaleZkLightCtl", library(),
        {{&CLSID_ctlZkLightControl, "ctlZkLightControl", "Apartment", nullptr, &IID__ctlZkLightControl,
          &IID___ctlZkLightControl, false, nvcom::ClassKind::Control}},
        {{&IID__ctlZkLightControl, "_ctlZkLightControl", true, nullptr, &LightControlTable},
         {&IID___ctlZkLightControl, "__ctlZkLightControl", true, nullptr, &LightControlEventTable}});
    return server;
}

}  // namespace lightctl

NV_IMPLEMENT_SERVER_ENTRY_POINTS(lightctl::LightControlServer())
