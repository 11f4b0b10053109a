// VARIANT and SAFEARRAY: the value and array types of the automation interfaces.
//
// A SAFEARRAY keeps its dimensions with their bounds (rgsabound[0] is the first dimension,
// the one whose index varies fastest) and its elements in column-major order: element
// (i1, i2, ...) lies at (i1 - lb1) + (i2 - lb2) * n1 + ... Elements of kind BSTR, VARIANT,
// DISPATCH and UNKNOWN are owned by the array: put copies (or adds a reference), destroy frees.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/unknown.h"

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct SAFEARRAY;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        SHORT iVal;
        USHORT uiVal;
        char cVal;
        BYTE bVal;
        float fltVal;
        double dblVal;
        DATE date;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        void* byref;
        VARIANT* pvarVal;
        LONG* plVal;
        SHORT* piVal;
        BYTE* pbVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        IDispatch** ppdispVal;
        IUnknown** ppunkVal;
        SAFEARRAY** pparray;
    };
};
using VARIANTARG = VARIANT;

constexpr SCODE DISP_E_PARAMNOTFOUND_SCODE = static_cast<SCODE>(0x80020004);

NV_EXPORT void VariantInit(VARIANT* v);
NV_EXPORT HRESULT VariantClear(VARIANT* v);
NV_EXPORT HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Follows one level of VT_BYREF and copies the value.
NV_EXPORT HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts between the numeric kinds, BOOL, DATE and BSTR (numbers print and parse in the
// C locale); DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW when it cannot. dest may equal src.
NV_EXPORT HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

constexpr USHORT SAFEARRAY_MAX_DIMS = 8;

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    VARTYPE vt;
    SAFEARRAYBOUND rgsabound[SAFEARRAY_MAX_DIMS];
};

NV_EXPORT SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds);
NV_EXPORT SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
NV_EXPORT HRESULT SafeArrayDestroy(SAFEARRAY* psa);
NV_EXPORT UINT SafeArrayGetDim(SAFEARRAY* psa);
NV_EXPORT UINT SafeArrayGetElemsize(SAFEARRAY* psa);
NV_EXPORT HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt);
// nDim is 1-based.
NV_EXPORT HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* lb);
NV_EXPORT HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* ub);
NV_EXPORT HRESULT SafeArrayLock(SAFEARRAY* psa);
NV_EXPORT HRESULT SafeArrayUnlock(SAFEARRAY* psa);
NV_EXPORT HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
NV_EXPORT HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// indices: one per dimension, first dimension first. BSTR elements take a BSTR, VARIANT a
// VARIANT*, interfaces a pointer; the value is copied in.
NV_EXPORT HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* indices, const void* value);
// Copies the element out (a new BSTR, a copied VARIANT, an added reference).
NV_EXPORT HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* value);
NV_EXPORT HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out);
// Total number of elements (the product of every dimension's count).
NV_EXPORT ULONG SafeArrayElementCount(SAFEARRAY* psa);

namespace nvcom {

// Owns one VARIANT (CComVariant-like).
class Variant : public VARIANT {
public:
    Variant() { VariantInit(this); }
    Variant(const VARIANT& v) { VariantInit(this); VariantCopy(this, &v); }
    Variant(const Variant& v) : Variant(static_cast<const VARIANT&>(v)) {}
    Variant(Variant&& v) noexcept { *static_cast<VARIANT*>(this) = v; VariantInit(&v); }
    Variant(LONG v) { VariantInit(this); vt = VT_I4; lVal = v; }
    Variant(SHORT v) { VariantInit(this); vt = VT_I2; iVal = v; }
    Variant(double v) { VariantInit(this); vt = VT_R8; dblVal = v; }
    Variant(bool v) { VariantInit(this); vt = VT_BOOL; boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
    Variant(const char* s) { VariantInit(this); vt = VT_BSTR; bstrVal = SysAllocString(s); }
    Variant(std::string_view s) { VariantInit(this); vt = VT_BSTR; bstrVal = allocBstr(s); }
    Variant(const std::string& s) : Variant(std::string_view(s)) {}
    Variant(IDispatch* d) { VariantInit(this); vt = VT_DISPATCH; pdispVal = d; if (d) d->AddRef(); }
    Variant(IUnknown* u) { VariantInit(this); vt = VT_UNKNOWN; punkVal = u; if (u) u->AddRef(); }
    ~Variant() { VariantClear(this); }
    Variant& operator=(const Variant& v) { if (this != &v) VariantCopy(this, &v); return *this; }
    Variant& operator=(Variant&& v) noexcept {
        if (this != &v) { VariantClear(this); *static_cast<VARIANT*>(this) = v; VariantInit(&v); }
        return *this;
    }
    void clear() { VariantClear(this); }
    // Gives up the value to a plain VARIANT (which must be empty or cleared by the caller).
    void detach(VARIANT* dest) { *dest = *this; VariantInit(this); }
    // Takes ownership of an array.
    static Variant fromArray(SAFEARRAY* psa, VARTYPE elementVt) {
        Variant v; v.vt = static_cast<VARTYPE>(VT_ARRAY | elementVt); v.parray = psa; return v;
    }
};

// Value of a VARIANT as a number or text, for convenience (after VariantChangeType).
NV_EXPORT bool variantToLong(const VARIANT& v, LONG* out);
NV_EXPORT bool variantToDouble(const VARIANT& v, double* out);
NV_EXPORT bool variantToString(const VARIANT& v, std::string* out);

}  // namespace nvcom
