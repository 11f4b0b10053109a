// IDvDeviceRegistry: a table of camera parameters read and written by path over a command link.
#pragma once
#include "platform/com/unknown.h"
#include "tamsyn/tamsyn_ids.h"

// A path and its default are set once under a numeric id, after which reads and writes name only
// that id; string and long entries have separate calls, and Connect supplies the command link.
struct IDvASCIIConnection;

struct IDvDeviceRegistry : IDispatch {
    static constexpr IID IID_ = IID_IDvDeviceRegistry;
    virtual HRESULT DefineString(LONG id, BSTR bstrRegPath, BSTR bstrDefault) = 0;  // 1
    virtual HRESULT DefineLong(LONG id, BSTR bstrRegPath, LONG lDefault) = 0;       // 2
    // The flag is a LONG, not a VARIANT_BOOL, in all four read and write calls.
    virtual HRESULT ReadString(LONG id, LONG bFromDevice, BSTR* bstrValue) = 0;     // 3
    virtual HRESULT ReadLong(LONG id, LONG bFromDevice, LONG* pValue) = 0;          // 4
    virtual HRESULT WriteLong(LONG id, LONG lValue, LONG bToDevice) = 0;            // 5
    virtual HRESULT WriteString(LONG id, BSTR bstrValue, LONG bToDevice) = 0;       // 6
    virtual HRESULT Connect(IDvASCIIConnection* objConnection) = 0;                 // 7
    virtual HRESULT Disconnect() = 0;                                               // 8
};
