// IDvASCIIConnection: a camera's command link (TCP 49095 or a serial port).
#pragma once
#include "tamsyn/IDvConnection.h"

struct IDvLineQueue;

// The longest line a command link delivers: the bytes of a longer line beyond it, up to its end,
// are dropped, so a line this long may have been cut.
inline constexpr unsigned long kDvLongestLine = 1ul << 20;

struct IDvASCIIConnection : IDvConnection {
    static constexpr IID IID_ = IID_IDvASCIIConnection;
    virtual HRESULT CommandSend(BSTR bszCmd, LONG lTimeout) = 0;                      // 2 (lTimeout 10000)
    virtual HRESULT get_Name(BSTR* pName) = 0;                                         // 7
    // Defaults: 0, FALSE, TRUE, TRUE, 250, 10500.
    virtual HRESULT ImageUploadStart(LONG nCompression, VARIANT_BOOL useTriggers, VARIANT_BOOL doDecode,
                                     VARIANT_BOOL useAutoPhoto, LONG lGain, LONG lExposure) = 0;  // 8
    virtual HRESULT ImageUploadAbort() = 0;                                            // 9
    virtual HRESULT LineRead(LONG nTimeout, BSTR* pLine) = 0;                          // 18 (nTimeout 1000)
    virtual HRESULT get_LineQueue(IDvLineQueue** ppQueue) = 0;                         // 19
    virtual HRESULT get_CommandProcessing(VARIANT_BOOL* pProcessing) = 0;              // 20
    virtual HRESULT get_AutoEnableOutput(VARIANT_BOOL* pEnable) = 0;                   // 21
    virtual HRESULT put_AutoEnableOutput(VARIANT_BOOL enable) = 0;                     // 21
};
