// Identifiers of the light control's type library, its control class and its two interfaces: one
// fixed set shared by the library, its registration and every host.
#pragma once
#include "platform/com/guid.h"

inline constexpr GUID LIBID_NorvaleZkLightCtl = NV_GUID("C312B510-62F6-4479-A8BD-0A0236330EF1");
inline constexpr GUID CLSID_ctlZkLightControl = NV_GUID("D5731892-3135-4264-981A-E86B6A5568A5");
// The control's own members, served by its dispatch facade.
inline constexpr GUID IID__ctlZkLightControl = NV_GUID("F258FB76-A934-41B5-B000-3FFD12539422");
// The events the control raises.
inline constexpr GUID IID___ctlZkLightControl = NV_GUID("2DCC7D00-3FD4-4D01-841A-667E5C2B182D");
