// Identifiers of the ZelkovaKit type library, its classes (creatable ones and controls) and its
// interfaces: one fixed set, made once for this library and shared by its server, its registration
// and every client.
#pragma once
#include "platform/com/guid.h"

// COM clients compare these values bit for bit and keep them in their own binaries and in the
// registry, so a value in use must not change; an interface whose contract changes needs a new
// identifier. The constants are inline, so many source files can include them without duplicate
// definitions.
inline constexpr GUID LIBID_ZelkovaKit = NV_GUID("5AE8C7AA-7843-40E6-B3ED-43D14CFB93DF");

// Class identifiers are what a client passes to create an object; the interface identifiers below
// are what it then asks that object for. Both have the type GUID, so the compiler does not notice
// when one is used in place of the other.
inline constexpr GUID CLSID_CommandConnection = NV_GUID("B9D5CC2F-4042-4C57-BB12-02029AD3971D");
inline constexpr GUID CLSID_ImageConnection = NV_GUID("C020153F-80CE-481C-8DE9-02EB3EBC8DB3");
inline constexpr GUID CLSID_ReportConnection = NV_GUID("829541C0-793F-4F7C-98B3-AA0CB7703187");
inline constexpr GUID CLSID_Application = NV_GUID("E2B03844-B97C-4328-A9A3-16BD8739B120");

// The names of a pair differ by a single underscore: IID__CommandConnection and
// IID___CommandConnection are two interfaces with two values. Swapping them compiles, and the
// mistake shows only at run time, when QueryInterface is asked for the wrong one.
inline constexpr GUID IID__CommandConnection = NV_GUID("3B6FB076-CB22-4729-B5CF-E7CD7F3F90D5");
inline constexpr GUID IID___CommandConnection = NV_GUID("C11B889C-A9F7-4EB9-8905-901D4ECE3D86");
inline constexpr GUID IID__ImageConnection = NV_GUID("856E0C42-A814-40CE-A798-D2AFE31650E6");
inline constexpr GUID IID___ImageConnection = NV_GUID("6D146D34-0393-489E-9F7E-F027B9259B65");
inline constexpr GUID IID__ReportConnection = NV_GUID("DED6E0EC-0F29-4AF7-A221-CC45E2893424");
inline constexpr GUID IID___ReportConnection = NV_GUID("F69E6445-FBF9-49DB-B02B-23B884D291AA");
// The last two interfaces of this group have no partner with a third underscore.
inline constexpr GUID IID__Application = NV_GUID("258A314E-BDB2-404E-ADAD-7E375745E517");
inline constexpr GUID IID__AppSetting = NV_GUID("34AB6EFA-2738-430D-B4FE-A05418FACEE8");

// The controls: widgets the library describes for their hosts, never registered as classes.
inline constexpr GUID CLSID_ReportGrid = NV_GUID("4E0538F6-2D71-4AFC-8F71-92775FA9937E");
inline constexpr GUID CLSID_ReportToolbar = NV_GUID("9F6E82F3-58CB-4F39-8C04-A1B063FF0F23");
inline constexpr GUID CLSID_ReportChart = NV_GUID("F1BE3AB1-2B89-43AE-B86D-A474B758199C");
inline constexpr GUID CLSID_ImageView = NV_GUID("A904C2B6-70B4-4BC5-8963-D7C919E73FA7");
inline constexpr GUID CLSID_VerifyReportGrid = NV_GUID("C129ECD2-C652-40E7-8ACC-06FF836BC7EF");
inline constexpr GUID CLSID_Cameras = NV_GUID("8CBAF9B9-D883-4324-A69A-EB1459F1723A");
inline constexpr GUID CLSID_CameraDropdown = NV_GUID("E9465C89-C8F3-4AA6-8BB2-17E41EC1A0CA");
inline constexpr GUID CLSID_Terminal = NV_GUID("9D5837AF-CF07-4741-A57D-FB794C49C4F8");

// The controls' interfaces come in the same near-identical pairs as those of the connections, so
// the same care with the underscores applies.
inline constexpr GUID IID__ReportGrid = NV_GUID("036F6F23-182B-4B4F-8B85-FACD6024E4C4");
inline constexpr GUID IID___ReportGrid = NV_GUID("1205D822-2A24-4BB8-9A4A-9E8ADA1855DD");
inline constexpr GUID IID__ReportToolbar = NV_GUID("468BC74E-0D43-4497-8E98-178917D6AE3C");
inline constexpr GUID IID___ReportToolbar = NV_GUID("78A119D2-0193-4F7C-9CDE-F6B79A289F40");
inline constexpr GUID IID__ReportChart = NV_GUID("16744B12-2B56-43A6-9C2D-9CF93DC8B84F");
inline constexpr GUID IID___ReportChart = NV_GUID("F207AA07-8C84-4074-A188-770FC2473396");
inline constexpr GUID IID__ImageView = NV_GUID("C02C43FE-322E-4F2A-8D7E-D907318F3533");
inline constexpr GUID IID___ImageView = NV_GUID("92ED30F2-FF6E-46D8-ACBC-5C6DFCE44FD2");
inline constexpr GUID IID__VerifyReportGrid = NV_GUID("E7C751D4-496D-4044-930D-333AAC5EE685");
inline constexpr GUID IID___VerifyReportGrid = NV_GUID("1157521D-39CC-442B-9C86-37EC4773F93E");
inline constexpr GUID IID__Cameras = NV_GUID("6C1A07CB-7276-43A1-81A3-639FA0F851E9");
inline constexpr GUID IID___Cameras = NV_GUID("8FBDD6DC-5415-4FAC-A4CA-D5128C88D475");
inline constexpr GUID IID__CameraDropdown = NV_GUID("B17684A2-A87E-42C2-9187-215298D1EB0F");
inline constexpr GUID IID___CameraDropdown = NV_GUID("3E96F18E-4D61-4285-BE5D-EA32347DE6A6");
// The one control interface here without a partner of three underscores.
inline constexpr GUID IID__Terminal = NV_GUID("7B5FA846-805B-45F6-B884-482A7DA179D7");
