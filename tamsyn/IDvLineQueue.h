// IDvLineQueue: the lines a camera sent on an ASCII connection, in arrival order.
#pragma once
#include "platform/com/unknown.h"
#include "tamsyn/tamsyn_ids.h"

// Lets a client attach to a command link, wait for a number of lines with a time limit, and then
// take lines out or look at them by index.
struct IDvASCIIConnection;

struct IDvLineQueue : IDispatch {
    static constexpr IID IID_ = IID_IDvLineQueue;
    // -4 is the standard DISPID_NEWENUM, by which scripting clients find the enumerator for a For
    // Each loop.
    virtual HRESULT get__NewEnum(IUnknown** ppEnum) = 0;                  // -4
    virtual HRESULT Connect(IDvASCIIConnection* toObj) = 0;               // 1
    virtual HRESULT WaitForLines(LONG numLines, LONG msecTimeout) = 0;    // 2
    virtual HRESULT Read(BSTR* pLine) = 0;                                // 3
    virtual HRESULT Count(LONG* pCount) = 0;                              // 4
    virtual HRESULT get_Item(LONG nIndex, BSTR* pLine) = 0;               // 5
    virtual HRESULT Disconnect() = 0;                                     // 6
    virtual HRESULT Clear() = 0;                                          // 7
};
