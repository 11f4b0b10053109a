// Identifiers of the TAMSYNUILib type library (version 1.0), its classes and its interfaces: one
// fixed set shared by the server, its registration and every client.
#pragma once
#include "platform/com/guid.h"

inline constexpr GUID LIBID_TAMSYNUILib = NV_GUID("5586936A-2483-486C-9925-1A70AD221E76");

// Classes of the server's table.
inline constexpr GUID CLSID_dvdc = NV_GUID("BF554BA2-B526-44FD-9E61-2D07BB3E081E");
inline constexpr GUID CLSID_DvDrawObj = NV_GUID("3D995E40-2608-4FC5-8882-C41D2AB603B1");
inline constexpr GUID CLSID_DvDrawHandles = NV_GUID("CDF8D229-86BA-43E0-9B99-93D62069C980");
// The controls of the library, which are widgets here.
inline constexpr GUID CLSID_DvImageView = NV_GUID("2CEDE1E2-B598-45B4-91C1-0B046219007A");
inline constexpr GUID CLSID_TimePlot = NV_GUID("9B6ABEDF-3C59-4714-9DE8-869AE3093310");

inline constexpr GUID IID_IDvDrawObj = NV_GUID("B141FD7E-F6EF-4D30-9518-624895BC2D13");
inline constexpr GUID IID_IDvDC = NV_GUID("C23B9B55-00EF-497B-AA3F-DDD36639539F");
inline constexpr GUID IID_IDvDrawHandles = NV_GUID("3A8FD8D8-52CF-4C1D-BF97-CEA84F318810");
inline constexpr GUID IID_IDvImageView = NV_GUID("A10AEB6A-90F2-478D-8A0E-D36336DCB38D");
inline constexpr GUID IID__IDvImageViewEvents = NV_GUID("07FFD13A-EB56-41D7-BEA8-97BAE4EA0246");
inline constexpr GUID IID_ITimePlot = NV_GUID("11E6C915-F55B-499B-8916-AA2D3FB37D0C");
