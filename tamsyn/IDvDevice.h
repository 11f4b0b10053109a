// IDvDevice: one camera, its last reported state and its three links; and the dispatch
// identifiers of its event interface _IDvDeviceEvents.
#pragma once
#include "platform/com/unknown.h"
#include "tamsyn/tamsyn_enums.h"
#include "tamsyn/tamsyn_ids.h"

// Gives a client one object through which to read a camera's state and open its links. Reported
// data comes in through _UpdateFromData, whose argument lasts only for the call, so whatever is
// kept has to be copied there. The link members hand out connection objects, and the ids at the
// end tell an event sink what changed. The connection types appear only as pointers, so forward
// declarations are enough.
struct IDvASCIIConnection;
struct IDvReportConnection;
struct IDvImageConnection;

// The declaration order is the vtable order that compiled callers rely on, so inserting or moving
// a member shifts the slots after it. A get and put pair shares one number but takes two slots:
// get_Name and put_Name are both 1.
struct IDvDevice : IDispatch {
    static constexpr IID IID_ = IID_IDvDevice;
    virtual HRESULT get_Name(BSTR* pVal) = 0;                                          // 1
    virtual HRESULT put_Name(BSTR newVal) = 0;                                         // 1
    virtual HRESULT get_NetworkName(BSTR* pVal) = 0;                                   // 2
    virtual HRESULT put_NetworkName(BSTR newVal) = 0;                                  // 2
    // By COM convention the returned pointer carries a reference that the caller releases.
    virtual HRESULT get_ASCIIConnection(IDvASCIIConnection** pVal) = 0;                // 3
    virtual HRESULT put_ASCIIConnection(IDvASCIIConnection* newVal) = 0;               // 3
    virtual HRESULT get_OnlineStatus(LONG* pVal) = 0;                                  // 4 (EOnlineStatus)
    virtual HRESULT put_OnlineStatus(LONG newVal) = 0;                                 // 4 (EOnlineStatus)
    virtual HRESULT get_IPAddress(BSTR* pVal) = 0;                                     // 5
    virtual HRESULT put_IPAddress(BSTR newVal) = 0;                                    // 5
    virtual HRESULT get_TimeStamp(LONG* pVal) = 0;                                     // 6
    virtual HRESULT put_TimeStamp(LONG newVal) = 0;                                    // 6
    virtual HRESULT RefreshInfo() = 0;                                                 // 7
    // The user name and password are accepted and never used, stored or sent.
    virtual HRESULT ConnectASCII(BSTR bszUserName, BSTR bszPassword) = 0;              // 8
    virtual HRESULT DisconnectAll() = 0;                                               // 9
    // data: the address of a tamsyn::DeviceInfo, valid during the call.
    virtual HRESULT _UpdateFromData(LONG_PTR data) = 0;                                // 10
    virtual HRESULT ConnectReports(BSTR bszUserName, BSTR bszPassword) = 0;            // 11
    virtual HRESULT ConnectImages(BSTR bszUserName, BSTR bszPassword) = 0;             // 12
    virtual HRESULT get_ReportConnection(IDvReportConnection** pVal) = 0;              // 13
    virtual HRESULT put_ReportConnection(IDvReportConnection* newVal) = 0;             // 13
    virtual HRESULT get_ImageConnection(IDvImageConnection** pVal) = 0;                // 14
    virtual HRESULT put_ImageConnection(IDvImageConnection* newVal) = 0;               // 14
    // Members 15 to 21 have no put side, so a client can read these values but not set them here.
    virtual HRESULT get_CountCycle(LONG* pVal) = 0;                                    // 15
    virtual HRESULT get_CountPassed(LONG* pVal) = 0;                                   // 16
    virtual HRESULT get_CountAlarms(LONG* pVal) = 0;                                   // 17
    virtual HRESULT get_NumNetworkConnections(LONG* pVal) = 0;                         // 18
    virtual HRESULT get_NameOfController(BSTR* pVal) = 0;                              // 19
    // VARIANT_BOOL true is -1, so compare with VARIANT_FALSE, not with 1.
    virtual HRESULT get_HaveControl(VARIANT_BOOL* pVal) = 0;                           // 20
    virtual HRESULT get_DirtyBits(LONG* pVal) = 0;                                     // 21
    virtual HRESULT FilesSend(LONG whichDrv, VARIANT fileOrList) = 0;                  // 22 (ERamDrive)
    virtual HRESULT get_SoftwareVersion(BSTR* pVal) = 0;                               // 23
    virtual HRESULT get_TimeSinceLastRefresh(LONG* pVal) = 0;                          // 24
    virtual HRESULT get_SoftwareCapability(BSTR* pVal) = 0;                            // 25
};

namespace tamsyn {

// _IDvDeviceEvents (dispatch only).
enum DeviceEventId : DISPID {
    // The sink gets only the number through Invoke, so the values must stay fixed. They may repeat
    // the member numbers 1 to 4 of IDvDevice because they belong to a separate dispatch interface.
    DISPID_DeviceOnConnected = 1,            // IDvConnection connObj
    DISPID_DeviceOnDisconnected = 2,         // IDvConnection connObj
    DISPID_OnOnlineStatusChanged = 3,        // EOnlineStatus newStatus
    DISPID_OnControlStatusChanged = 4,       // EControlStatus newStatus
};

}  // namespace tamsyn
