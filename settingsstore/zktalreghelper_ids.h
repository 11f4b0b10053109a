// Identifiers of the ZkTalRegHelper type library, its class and interfaces: one fixed set shared
// by the server, its registration and every client.
#pragma once
#include "platform/com/guid.h"

inline constexpr GUID LIBID_ZkTalRegHelper = NV_GUID("F0F1308F-9F39-43E8-B8D5-65FB2BB8A4CE");
inline constexpr GUID CLSID_CRegHelper = NV_GUID("84E05370-026F-48A3-A9DD-01AE0A9B0E96");
inline constexpr GUID IID__CRegHelper = NV_GUID("388CB6BA-AE19-4803-9531-10E9D201C3D0");
// The collection handed out by GetJobMostRecentlyUsedList.
inline constexpr GUID IID__Collection = NV_GUID("A26B2A50-138F-46FE-A6CD-351D7B322881");
