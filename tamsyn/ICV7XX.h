// ICV7XX: a few parameters of one camera series as plain properties.
#pragma once
#include "platform/com/unknown.h"
#include "tamsyn/tamsyn_ids.h"

// Only a pointer to this type is used here, so the declaration is enough; code that calls into the
// connection must include its own header.
struct IDvASCIIConnection;

// Each property is a get_ and put_ pair sharing the number in the trailing comment. Callers reach
// the methods by their position in the virtual table, so the order of declaration is part of the
// contract: a method added in the middle shifts all those after it.
struct ICV7XX : IDispatch {
    static constexpr IID IID_ = IID_ICV7XX;
    // Takes an existing connection object, where IDvConnection::Connect takes a name.
    virtual HRESULT Connect(IDvASCIIConnection* objConnection) = 0;    // 1
    virtual HRESULT Disconnect() = 0;                                  // 2
    virtual HRESULT get_Num2D(LONG* pVal) = 0;                         // 3
    virtual HRESULT put_Num2D(LONG newVal) = 0;                        // 3
    // By COM convention the caller frees the returned string with SysFreeString.
    virtual HRESULT get_DecodeOkString(BSTR* pVal) = 0;                // 4
    virtual HRESULT put_DecodeOkString(BSTR newVal) = 0;               // 4
    virtual HRESULT get_DecodeFailString(BSTR* pVal) = 0;              // 5
    virtual HRESULT put_DecodeFailString(BSTR newVal) = 0;             // 5
    virtual HRESULT get_Num1D(LONG* pVal) = 0;                         // 6
    virtual HRESULT put_Num1D(LONG newVal) = 0;                        // 6
    virtual HRESULT get_Gain(LONG* pVal) = 0;                          // 7
    virtual HRESULT put_Gain(LONG newVal) = 0;                         // 7
    // Number 14 stands between 7 and 8, so the numbers don't give the table order.
    virtual HRESULT get_Application(LONG* pVal) = 0;                   // 14 (EDeviceAppMode)
    virtual HRESULT put_Application(LONG newVal) = 0;                  // 14 (EDeviceAppMode)
    virtual HRESULT get_Exposure(LONG* pVal) = 0;                      // 8
    virtual HRESULT put_Exposure(LONG newVal) = 0;                     // 8
    virtual HRESULT get_DecodeOkBeep(LONG* pVal) = 0;                  // 9
    virtual HRESULT put_DecodeOkBeep(LONG newVal) = 0;                 // 9
    virtual HRESULT get_DecodeFailBeep(LONG* pVal) = 0;                // 10
    virtual HRESULT put_DecodeFailBeep(LONG newVal) = 0;               // 10
    virtual HRESULT get_TargetLaser(LONG* pVal) = 0;                   // 11
    virtual HRESULT put_TargetLaser(LONG newVal) = 0;                  // 11
    virtual HRESULT get_AutoPhotometry(LONG* pVal) = 0;                // 12
    virtual HRESULT put_AutoPhotometry(LONG newVal) = 0;               // 12
    // A property with an argument: Index comes before the value in both calls.
    virtual HRESULT get_TriggerAssign(LONG Index, LONG* pVal) = 0;     // 13
    virtual HRESULT put_TriggerAssign(LONG Index, LONG newVal) = 0;    // 13
};
