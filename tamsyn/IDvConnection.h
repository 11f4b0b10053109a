// IDvConnection: what every camera link object offers (the ASCII, report and image connections),
// and the dispatch identifiers of their common event interface _IDvConnectionEvents.
#pragma once
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "tamsyn/tamsyn_ids.h"

struct IDvConnection : IDispatch {
    static constexpr IID IID_ = IID_IDvConnection;
    virtual HRESULT Disconnect() = 0;                              // 1001
    virtual HRESULT Connect(BSTR bszName) = 0;                     // 1002
    virtual HRESULT get_Connected(VARIANT_BOOL* pConnected) = 0;   // 1003
    virtual HRESULT Reconnect() = 0;                               // 1004
    // The link core's address, for the object model's own use.
    virtual HRESULT get__Connection(LONG_PTR* pConnection) = 0;    // 1005
};

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvConnection>();

namespace tamsyn {

// _IDvConnectionEvents (dispatch only): the events of the connection objects.
enum ConnectionEventId : DISPID {
    DISPID_OnNewLine = 1,                      // BSTR bszLine
    DISPID_OnNewRecord = 2,                    // IDvCycleReport objReport
    DISPID_OnDataTransferStarted = 3,
    DISPID_OnDataTransferRetry = 4,
    DISPID_OnDataTransferAborted = 5,
    DISPID_OnDataTransferPercentComplete = 6,  // short nPercent
    DISPID_OnConnected = 7,
    DISPID_OnDisconnected = 8,
    DISPID_OnSentLine = 9,                     // BSTR bszLine
    DISPID_OnSendingLine = 10,                 // BSTR bszCommand
    DISPID_OnSentCommand = 11,                 // BSTR bszCommand
    DISPID_OnPartQueueReceived = 12,           // IDvCycleReportCollection objColl
    DISPID_OnConnectionDropped = 13,           // long errCode, BSTR bszDescription
    DISPID_OnDataTransferComplete = 14,
};

}  // namespace tamsyn
