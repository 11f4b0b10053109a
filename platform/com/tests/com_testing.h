// A small in-process server used by the tests of the object layer: one dual interface with
// properties, methods and an event, built the way the real servers are.
#pragma once
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"

struct ICounter : IDispatch {
    static constexpr IID IID_ = NV_GUID("6C0F3F10-2B61-4B9B-9A51-0D1C9E7E0001");
    virtual HRESULT get_Value(LONG* value) = 0;
    virtual HRESULT put_Value(LONG value) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT Add(LONG amount, double scale, LONG* result) = 0;
    virtual HRESULT Describe(VARIANT* optional, BSTR* text) = 0;
    virtual HRESULT Split(LONG value, LONG* high, LONG* low) = 0;
    virtual HRESULT Fail(LONG code) = 0;
};

struct _ICounterEvents : IDispatch {
    static constexpr IID IID_ = NV_GUID("6C0F3F10-2B61-4B9B-9A51-0D1C9E7E0002");
};

inline constexpr CLSID CLSID_Counter = NV_GUID("6C0F3F10-2B61-4B9B-9A51-0D1C9E7E0003");
inline constexpr CLSID CLSID_Unavailable = NV_GUID("6C0F3F10-2B61-4B9B-9A51-0D1C9E7E0004");
// A control of the library: described, never registered or made through a factory.
inline constexpr CLSID CLSID_CounterGauge = NV_GUID("6C0F3F10-2B61-4B9B-9A51-0D1C9E7E0005");
inline constexpr GUID LIBID_CounterLib = NV_GUID("6C0F3F10-2B61-4B9B-9A51-0D1C9E7E0005");
constexpr DISPID DISPID_OnChanged = 1;

// The damaged-library module.
inline constexpr CLSID CLSID_Broken = NV_GUID("6C0F3F10-2B61-4B9B-9A51-0D1C9E7E0006");
inline constexpr GUID LIBID_BrokenLib = NV_GUID("6C0F3F10-2B61-4B9B-9A51-0D1C9E7E0007");

// Exported by the test module besides the four entry points: how many objects live there.
extern "C" using LiveObjectsFn = long (*)();
