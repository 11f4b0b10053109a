// Identifiers of the ZKMSGWNDLib type library, its classes and interfaces: one fixed set shared by
// the server, its registration and every client.
#pragma once
#include "platform/com/guid.h"

inline constexpr GUID LIBID_ZKMSGWNDLib = NV_GUID("E2EB8646-B47E-4AF4-B5D4-3A6D23266CF8");
inline constexpr GUID CLSID_ZkDebugMessenger = NV_GUID("66FAB5B0-C3D5-449E-98A3-4031F53C5A32");
inline constexpr GUID IID_IZkDebugMessenger = NV_GUID("9B4C68B8-D09D-4F2F-A952-407593E4408F");
// The message scroll control's class and interfaces (the control itself is a widget; hosts reach
// it through ZkMsgWnd::dispatch()).
inline constexpr GUID CLSID_ZkMsgWnd = NV_GUID("B0CEAD46-4B6E-4046-A796-FDD016C21D20");
inline constexpr GUID DIID__DZkMsgWnd = NV_GUID("BFD1031D-4285-4455-8E68-D30BF773FDB0");
inline constexpr GUID DIID__DZkMsgWndEvents = NV_GUID("BBA178A5-8806-412E-80D2-6AF9B4E53C10");
