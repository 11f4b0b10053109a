// The default interfaces of the three connection wrappers and the events they share. A wrapper
// stands for the camera a window talks to: it follows the coordinator's focus device (or a camera
// named by its client), opens the channels it needs and re-raises the object model's events.
// Members are in slot order after the dispatch methods; String is a BSTR, Boolean a VARIANT_BOOL,
// Integer a SHORT, Long a LONG. The freeze mode and fail flags are the EFreezeMode and EFailFlags
// values of tamsyn/tamsyn_enums.h.
#pragma once
#include "kit/zelkit_ids.h"
#include "platform/com/unknown.h"

struct IDvDevice;
struct IDvASCIIConnection;
struct IDvImageConnection;
struct IDvReportConnection;

struct _CommandConnection : IDispatch {
    static constexpr IID IID_ = IID__CommandConnection;
    virtual HRESULT put_DeviceName(BSTR newVal) = 0;
    virtual HRESULT get_DeviceName(BSTR* pVal) = 0;
    virtual HRESULT put_AutoConnect(VARIANT_BOOL newVal) = 0;
    virtual HRESULT get_AutoConnect(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT get_IsConnected(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT get_HaveControl(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT get_IsSerial(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT CommandSend(BSTR bszCmd, LONG lTimeout) = 0;  // lTimeout defaults to 500
    virtual HRESULT get_Device(IDvDevice** ppVal) = 0;
    virtual HRESULT get_ASCIIConnection(IDvASCIIConnection** ppVal) = 0;
    virtual HRESULT ImageUploadStart() = 0;
    virtual HRESULT CommandQuery(BSTR szItem, BSTR* pResult) = 0;
    virtual HRESULT BroadcastMessage(BSTR bszSender, BSTR bszMessage, BSTR bszParam) = 0;  // bszParam defaults to ""
    virtual HRESULT put_ThrowErrors(VARIANT_BOOL newVal) = 0;
    virtual HRESULT get_ThrowErrors(VARIANT_BOOL* pVal) = 0;
};

struct _ImageConnection : IDispatch {
    static constexpr IID IID_ = IID__ImageConnection;
    virtual HRESULT put_DeviceName(BSTR newVal) = 0;
    virtual HRESULT get_DeviceName(BSTR* pVal) = 0;
    virtual HRESULT put_AutoConnect(VARIANT_BOOL newVal) = 0;
    virtual HRESULT get_AutoConnect(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT FreezeModeSet(LONG newMode, LONG newFlags) = 0;  // newFlags defaults to FAIL_ANY
    virtual HRESULT get_IsConnected(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT get_HaveControl(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT get_IsSerial(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT CommandSend(BSTR bszCmd, LONG lTimeout) = 0;  // lTimeout defaults to 500
    virtual HRESULT get_Device(IDvDevice** ppVal) = 0;
    virtual HRESULT get_ASCIIConnection(IDvASCIIConnection** ppVal) = 0;
    virtual HRESULT get_ImageConnection(IDvImageConnection** ppVal) = 0;
    virtual HRESULT CommandQuery(BSTR* szItem, BSTR* pResult) = 0;  // szItem by reference here
    virtual HRESULT DisconnectAll() = 0;
    virtual HRESULT BroadcastMessage(BSTR bszSender, BSTR bszMessage, BSTR bszParam) = 0;  // bszParam defaults to ""
    virtual HRESULT put_ThrowErrors(VARIANT_BOOL newVal) = 0;
    virtual HRESULT get_ThrowErrors(VARIANT_BOOL* pVal) = 0;
};

struct _ReportConnection : IDispatch {
    static constexpr IID IID_ = IID__ReportConnection;
    virtual HRESULT put_DeviceName(BSTR newVal) = 0;
    virtual HRESULT get_DeviceName(BSTR* pVal) = 0;
    virtual HRESULT put_AutoConnect(VARIANT_BOOL newVal) = 0;
    virtual HRESULT get_AutoConnect(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT get_IsConnected(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT get_HaveControl(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT get_IsSerial(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT CommandSend(BSTR bszCmd, LONG lTimeout) = 0;  // lTimeout defaults to 500
    virtual HRESULT get_Device(IDvDevice** ppVal) = 0;
    virtual HRESULT get_ASCIIConnection(IDvASCIIConnection** ppVal) = 0;
    virtual HRESULT get_ReportConnection(IDvReportConnection** ppVal) = 0;
    virtual HRESULT CommandQuery(BSTR szItem, BSTR* pResult) = 0;
    virtual HRESULT DisconnectAll() = 0;
    virtual HRESULT BroadcastMessage(BSTR bszSender, BSTR bszMessage, BSTR bszParam) = 0;  // bszParam defaults to ""
    virtual HRESULT put_ThrowErrors(VARIANT_BOOL newVal) = 0;
    virtual HRESULT get_ThrowErrors(VARIANT_BOOL* pVal) = 0;
};

namespace zelkit {

// __CommandConnection, __ImageConnection, __ReportConnection (dispatch only): the same eleven
// events with the same dispatch identifiers in all three.
enum KitConnectionEventId : DISPID {
    DISPID_OnNewRecord = 1,                    // IDvCycleReport objReport
    DISPID_OnConnectionReset = 2,
    DISPID_OnControlStatusChanged = 3,         // newStatus: Integer in CommandConnection, Long in the others
    DISPID_OnOnlineStatusChanged = 4,          // newStatus: Integer in CommandConnection, Long in the others
    DISPID_OnNewLine = 5,                      // BSTR bszLine
    DISPID_OnSentLine = 6,                     // BSTR bszLine
    DISPID_OnDataTransferStarted = 7,
    DISPID_OnDataTransferPercentComplete = 8,  // Integer nPercent
    DISPID_OnDataTransferAborted = 9,
    DISPID_OnBroadcastMessage = 10,            // BSTR bstrSender, BSTR bstrMsg, BSTR bstrParam
    DISPID_OnConnectionDropped = 11,           // Long errCode, BSTR bszDescription
};

}  // namespace zelkit
