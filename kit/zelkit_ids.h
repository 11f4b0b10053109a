// Identifiers of the ZelkovaKit type library, its creatable classes and its interfaces: one fixed
// set, made once for this library and shared by its server, its registration and every client.
#pragma once
#include "platform/com/guid.h"

inline constexpr GUID LIBID_ZelkovaKit = NV_GUID("5AE8C7AA-7843-40E6-B3ED-43D14CFB93DF");

inline constexpr GUID CLSID_CommandConnection = NV_GUID("B9D5CC2F-4042-4C57-BB12-02029AD3971D");
inline constexpr GUID CLSID_ImageConnection = NV_GUID("C020153F-80CE-481C-8DE9-02EB3EBC8DB3");
inline constexpr GUID CLSID_ReportConnection = NV_GUID("829541C0-793F-4F7C-98B3-AA0CB7703187");
inline constexpr GUID CLSID_Application = NV_GUID("E2B03844-B97C-4328-A9A3-16BD8739B120");

inline constexpr GUID IID__CommandConnection = NV_GUID("3B6FB076-CB22-4729-B5CF-E7CD7F3F90D5");
inline constexpr GUID IID___CommandConnection = NV_GUID("C11B889C-A9F7-4EB9-8905-901D4ECE3D86");
inline constexpr GUID IID__ImageConnection = NV_GUID("856E0C42-A814-40CE-A798-D2AFE31650E6");
inline constexpr GUID IID___ImageConnection = NV_GUID("6D146D34-0393-489E-9F7E-F027B9259B65");
inline constexpr GUID IID__ReportConnection = NV_GUID("DED6E0EC-0F29-4AF7-A221-CC45E2893424");
inline constexpr GUID IID___ReportConnection = NV_GUID("F69E6445-FBF9-49DB-B02B-23B884D291AA");
inline constexpr GUID IID__Application = NV_GUID("258A314E-BDB2-404E-ADAD-7E375745E517");
inline constexpr GUID IID__AppSetting = NV_GUID("34AB6EFA-2738-430D-B4FE-A05418FACEE8");
