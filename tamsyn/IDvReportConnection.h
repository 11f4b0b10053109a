// IDvReportConnection and IDvImageConnection: a network camera's report link (TCP 49097) and image
// link (TCP 49096), on which cycle records arrive and 24-byte control records go out. The freeze
// mode and fail flags are the EFreezeMode and EFailFlags values of tamsyn/tamsyn_enums.h.
#pragma once
#include "tamsyn/IDvConnection.h"

struct IDvReportConnection : IDvConnection {
    static constexpr IID IID_ = IID_IDvReportConnection;
    virtual HRESULT get_MaxRate(LONG* pVal) = 0;                                   // 0x60030000
    virtual HRESULT put_MaxRate(LONG newVal) = 0;                                  // 0x60030000
    virtual HRESULT FreezeModeSet(LONG newMode, LONG newFlags) = 0;  // 0x60030002 (EFreezeMode, EFailFlags)
    virtual HRESULT get_FreezeMode(LONG* pVal) = 0;                   // 0x60030003 (EFreezeMode)
    virtual HRESULT get_FailFlags(LONG* pVal) = 0;                    // 0x60030004 (EFailFlags)
    virtual HRESULT get_DropWhenBusy(VARIANT_BOOL* pVal) = 0;                      // 0x60030005
    virtual HRESULT put_DropWhenBusy(VARIANT_BOOL newVal) = 0;                     // 0x60030005
};

struct IDvImageConnection : IDvReportConnection {
    static constexpr IID IID_ = IID_IDvImageConnection;
    virtual HRESULT LiveStart() = 0;                             // 0x60040000
    virtual HRESULT LiveStop() = 0;                              // 0x60040001
    virtual HRESULT get_LiveEnabled(VARIANT_BOOL* pVal) = 0;     // 0x60040002
};
