// IDvCoordinator: the process's one view of the cameras around the PC (the discovered devices,
// the focus device, a broadcast channel and the serial ports); and the dispatch identifiers of its
// event interface _IDvCoordinatorEvents.
#pragma once
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "tamsyn/tamsyn_ids.h"

struct IDvDevice;
struct IDvDeviceCollection;

struct IDvCoordinator : IDispatch {
    static constexpr IID IID_ = IID_IDvCoordinator;
    // The user name and password are accepted and never used, stored or sent.
    virtual HRESULT DeviceFocusSet(BSTR bszName, BSTR bszUser, BSTR bszPassword) = 0;  // 1
    virtual HRESULT DeviceFocusGet(IDvDevice** pVal) = 0;                                // 5
    virtual HRESULT get_Devices(IDvDeviceCollection** pVal) = 0;                         // 6
    virtual HRESULT PageHyperlink(BSTR bszPageURL) = 0;                                  // 7
    virtual HRESULT RegisterPageHyperlink(BSTR bszPageURL, BSTR bszText) = 0;           // 8
    virtual HRESULT ClearDevices() = 0;                                                  // 9
    virtual HRESULT BroadcastMessage(BSTR bstrSender, BSTR bstrMsg, BSTR bstrParam) = 0;  // 10
    virtual HRESULT get_DetectedSerialPorts(SAFEARRAY** ppVal) = 0;                      // 11
    virtual HRESULT IsDetectedSerialPort(BSTR bszName, VARIANT_BOOL* pVal) = 0;          // 12
    virtual HRESULT get_DetectedSerialPortCount(LONG* pVal) = 0;                         // 13
};

namespace tamsyn {

// _IDvCoordinatorEvents (dispatch only). 2 is not used.
enum CoordinatorEventId : DISPID {
    DISPID_OnDeviceFocus = 1,              // IDvDevice objDevice (null: focus cleared)
    DISPID_OnDeviceDiscovered = 3,         // IDvDevice newDevice
    DISPID_OnDeviceStatusChanged = 4,      // IDvDevice device, EOnlineStatus newStatus
    DISPID_OnPageHyperlink = 5,            // BSTR bszPageURL
    DISPID_OnPageHyperlinkRegistered = 6,  // BSTR bszPageURL, BSTR bszText
    DISPID_OnDeviceListCleared = 7,
    DISPID_OnBroadcastMessage = 8,         // BSTR bstrSender, BSTR bstrMsg, BSTR bstrParam
};

}  // namespace tamsyn
