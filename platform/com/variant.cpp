/*
 * Implements VARIANT values and SAFEARRAY arrays: creating, copying, converting and freeing them
 * under one ownership rule. Each value owns its string, array or interface reference, while a
 * by-reference value only borrows its target. A conversion first copies the source with references
 * resolved, converts that copy as text, object or number, and replaces the destination once
 * everything has succeeded. Arrays apply the same rule to their elements, so variants and arrays
 * copy and clear each other recursively when nested. An array carries a lock count, and destroying
 * it is refused until every lock has been released.
 */
#include "platform/com/variant.h"
#include "platform/com/textarray.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/nocase.h"

// Overwrites without freeing, so it suits raw storage or a value whose contents have moved
// elsewhere; use VariantClear on one that still owns something. Zeroing the whole struct makes
// every pointer member of the union read as null.
void VariantInit(VARIANT* v) {
    if (!v) return;
    std::memset(v, 0, sizeof(VARIANT));
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // A by-reference variant doesn't own its target, so only the variant is reset. This test must
    // come first, because a reference to an array has the VT_ARRAY bit set as well.
    if (v->vt & VT_BYREF) {
        VariantInit(v);
        return S_OK;
    }
    if (v->vt & VT_ARRAY) {
        if (v->parray) SafeArrayDestroy(v->parray);
    } else {
        switch (v->vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case VT_DISPATCH: if (v->pdispVal) v->pdispVal->Release(); break;
        case VT_UNKNOWN: if (v->punkVal) v->punkVal->Release(); break;
        default: break;
        }
    }
    VariantInit(v);
    return S_OK;
}

// Builds the complete copy in tmp before touching dest. A failed allocation therefore leaves dest
// as it was, and src may even lie inside something dest owns, because dest is released last.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    VARIANT tmp;
    VariantInit(&tmp);
    // A bitwise copy is enough for plain numbers and for by-reference variants, which go on
    // sharing their target. The branches below replace or add a reference to whatever can't be
    // shared.
    tmp = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            // Drops the pointer borrowed from src, so that tmp never holds the source's own array.
            // An array variant with a null array copies as null.
            tmp.parray = nullptr;
            if (src->parray) {
                HRESULT hr = SafeArrayCopy(src->parray, &tmp.parray);
                if (FAILED(hr)) return hr;
            }
        } else if (src->vt == VT_BSTR) {
            if (src->bstrVal) {
                // Copied by stored byte length and not by looking for a terminator, so zero bytes
                // inside the string survive. A null string stays null.
                tmp.bstrVal = SysAllocStringByteLen(src->bstrVal, SysStringByteLen(src->bstrVal));
                if (!tmp.bstrVal) return E_OUTOFMEMORY;
            }
        } else if (src->vt == VT_DISPATCH) {
            if (tmp.pdispVal) tmp.pdispVal->AddRef();
        } else if (src->vt == VT_UNKNOWN) {
            if (tmp.punkVal) tmp.punkVal->AddRef();
        }
    }
    VariantClear(dest);
    *dest = tmp;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    // A reference that points nowhere, or a VARIANT reference to another one (which could point
    // back at itself), is no value.
    if (!src->byref) return E_INVALIDARG;
    // The remaining type says how to read the pointer. A reference to a VARIANT recurses once at
    // most: the inner one may itself be a reference to, say, a VT_I4, but not to another VARIANT.
    VARTYPE base = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
    if (base == VT_VARIANT)
        return src->pvarVal->vt == (VT_BYREF | VT_VARIANT) ? E_INVALIDARG : VariantCopyInd(dest, src->pvarVal);
    VARIANT tmp;
    VariantInit(&tmp);
    tmp.vt = base;
    if (base & VT_ARRAY) {
        tmp.parray = src->pparray ? *src->pparray : nullptr;
    } else {
        switch (base) {
        // Signed and unsigned kinds of one width share a case because only the bits are moved. For
        // the same reason VT_R4 travels through lVal and the 8-byte kinds through memcpy, with no
        // numeric conversion.
        case VT_I1: case VT_UI1: tmp.bVal = *src->pbVal; break;
        case VT_I2: case VT_UI2: tmp.iVal = *src->piVal; break;
        case VT_BOOL: tmp.boolVal = *src->pboolVal; break;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4: tmp.lVal = *src->plVal; break;
        case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY:
            std::memcpy(&tmp.llVal, src->byref, 8);
            break;
        case VT_BSTR: tmp.bstrVal = *src->pbstrVal; break;
        case VT_DISPATCH: tmp.pdispVal = *src->ppdispVal; break;
        case VT_UNKNOWN: tmp.punkVal = *src->ppunkVal; break;
        default: return DISP_E_BADVARTYPE;
        }
    }
    // tmp is a borrowed view; copying it makes the owned value.
    return VariantCopy(dest, &tmp);
}

namespace {

// Decides whether readNumber's result is to be taken from the 64-bit integer or from the double.
// VT_BOOL and VT_ERROR count as integers; VT_DATE doesn't, since its fraction carries the time.
bool isIntegral(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_BOOL: case VT_ERROR:
        return true;
    default:
        return false;
    }
}

// Reads a numeric variant as a double (exact for 32-bit integers) or a 64-bit integer.
bool readNumber(const VARIANT& v, double* d, long long* ll, bool* integral) {
    *integral = isIntegral(v.vt);
    // For the floating kinds only *d is set and *ll is left alone, so callers must check *integral
    // before using *ll. VT_EMPTY reads as integer 0, while VT_NULL, strings, objects and arrays
    // return false.
    switch (v.vt) {
    // Plain char may be signed or unsigned depending on the platform; the cast makes the byte 0xFF
    // read as -1 on all of them.
    case VT_I1: *ll = static_cast<signed char>(v.cVal); break;
    case VT_UI1: *ll = v.bVal; break;
    case VT_I2: *ll = v.iVal; break;
    case VT_UI2: *ll = v.uiVal; break;
    case VT_I4: case VT_INT: case VT_ERROR: *ll = v.lVal; break;
    case VT_UI4: case VT_UINT: *ll = v.ulVal; break;
    case VT_I8: *ll = v.llVal; break;
    case VT_UI8: *ll = static_cast<long long>(v.ullVal); break;
    // True becomes -1, not 1, so converting a true VT_BOOL to VT_I4 gives -1.
    case VT_BOOL: *ll = v.boolVal ? -1 : 0; break;
    case VT_R4: *d = v.fltVal; return true;
    case VT_R8: case VT_DATE: *d = v.dblVal; return true;
    case VT_EMPTY: *ll = 0; *integral = true; break;
    default: return false;
    }
    *d = static_cast<double>(*ll);
    return true;
}

// Whole numbers round half to even, as automation conversions do.
bool toInteger(double d, bool integral, long long ll, long long lo, long long hi, long long* out) {
    // Integers are compared as integers, because a double can't represent every 64-bit value
    // exactly. The double path below is for floating sources and parsed text.
    if (integral) {
        if (ll < lo || ll > hi) return false;
        *out = ll;
        return true;
    }
    // NaN has to be refused here: both range comparisons below are false for it, so it would slip
    // through to the integer cast.
    if (!std::isfinite(d)) return false;
    // Rounding comes before the range check, so the rounded value decides. 2.5 gives 2 and 3.5
    // gives 4; for a limit of 255, 255.4 is accepted as 255, but 255.5 becomes 256 and is refused.
    double r = std::nearbyint(d);  // default rounding mode: to nearest, ties to even
    if (r < static_cast<double>(lo) || r > static_cast<double>(hi)) return false;
    *out = static_cast<long long>(r);
    return true;
}

std::string formatDouble(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}

// Accepts one number with optional spaces or tabs around it. " 12.5 " gives 12.5, while "12abc",
// an empty text and a null pointer return false.
bool parseNumber(const char* s, double* d) {
    if (!s) { *d = 0; return false; }
    while (*s == ' ' || *s == '\t') ++s;
    if (!*s) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s, &end);
    // strtod leaves end at the start when it found no number at all; the check after the blanks
    // catches trailing characters it didn't consume.
    if (end == s) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    *d = v;
    return true;
}

// The text form of src (VT_BSTR) into out.
// The text of an automation date (days since 1899-12-30; the fraction's magnitude is the time of
// day) as the standard conversion writes it: "12/14/2026 7:10:05 AM", the date alone at midnight,
// the time alone on day 0. Seconds are rounded to the nearest; years 100 to 9999 only.
HRESULT dateToText(double date, std::string* text) {
    constexpr double kFirstDay = -657434.0;  // 1 Jan 100
    constexpr double kLastDay = 2958466.0;   // the day after 31 Dec 9999
    // The lower limit is one day below kFirstDay because a negative date's fraction counts away
    // from zero: -657434.75 still belongs to day -657434, at 6 PM.
    if (!std::isfinite(date) || date <= kFirstDay - 1 || date >= kLastDay) return E_INVALIDARG;
    long long day = static_cast<long long>(date);  // toward zero: the date part of a negative date too
    // The fraction's magnitude is used even for negative dates. For -1.25 the day is -1 and the
    // fraction 0.25, which is 21600 seconds, so the text is 12/29/1899 6:00:00 AM.
    long long seconds = std::llround(std::fabs(date - static_cast<double>(day)) * 86400.0);
    if (seconds >= 86400) {  // rounded up to the next midnight
        seconds -= 86400;
        day += date < 0 ? -1 : 1;
    }
    char buf[64];
    std::string dateText, timeText;
    if (day != 0) {
        // Days to a civil date (proleptic Gregorian), counted from 1970-01-01.
        long long z = day - 25569 + 719468;
        // z counts days from 1 March of year 0, and 146097 is the number of days in 400 Gregorian
        // years. Starting years in March puts the leap day last, so month lengths follow one
        // formula. Day 46370 gives z = 740269, era 5 and doe 9784, hence yoe 26 and doy 288.
        const long long era = (z >= 0 ? z : z - 146096) / 146097;
        const long long doe = z - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        // mp numbers the months from March = 0. Continuing with doy 288: mp is 9, the day of the
        // month is 288 - 275 + 1 = 14 and the month is 12, so the date is 12/14/2026. January and
        // February belong to the next calendar year, hence the 1 added to year.
        const long long mp = (5 * doy + 2) / 153;
        const long long dayOfMonth = doy - (153 * mp + 2) / 5 + 1;
        const long long month = mp < 10 ? mp + 3 : mp - 9;
        const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
        std::snprintf(buf, sizeof buf, "%lld/%lld/%lld", month, dayOfMonth, year);
        dateText = buf;
    }
    // Day 0 at midnight must still print its time, 12:00:00 AM, or the text would be empty.
    if (seconds != 0 || day == 0) {
        const long long hour = seconds / 3600;
        // Hours 0 and 12 both show as 12, and 13 shows as 1. A date of 0.5 is 43200 seconds and
        // prints as 12:00:00 PM.
        const long long hour12 = hour % 12 == 0 ? 12 : hour % 12;
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld %s", hour12, (seconds / 60) % 60, seconds % 60,
                      hour < 12 ? "AM" : "PM");
        timeText = buf;
    }
    *text = dateText.empty() ? timeText : timeText.empty() ? dateText : dateText + " " + timeText;
    return S_OK;
}

HRESULT changeToText(const VARIANT& src, VARIANT& out) {
    double d = 0;
    long long ll = 0;
    bool integral = false;
    std::string text;
    // These kinds are tested before readNumber, which would accept them and print 0 for an empty
    // value, -1 for true and a bare day count for a date.
    if (src.vt == VT_EMPTY) text = "";
    else if (src.vt == VT_BOOL) text = src.boolVal ? "True" : "False";
    else if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    else if (src.vt == VT_DATE) {
        HRESULT hr = dateToText(src.date, &text);
        if (FAILED(hr)) return hr;
    } else if (readNumber(src, &d, &ll, &integral)) text = integral ? std::to_string(ll) : formatDouble(d);
    else return DISP_E_TYPEMISMATCH;
    out.bstrVal = nvcom::allocBstr(text);
    return S_OK;
}

// An object reference of src as the interface out.vt asks (VT_DISPATCH or VT_UNKNOWN).
HRESULT changeToObject(const VARIANT& src, VARIANT& out) {
    IUnknown* unk = nullptr;
    if (src.vt == VT_DISPATCH) unk = src.pdispVal;
    else if (src.vt == VT_UNKNOWN) unk = src.punkVal;
    else return DISP_E_TYPEMISMATCH;
    // A null object converts successfully and leaves out holding null. Otherwise QueryInterface
    // returns a counted reference, which out then owns, so no AddRef follows. Any refusal is
    // reported as a type mismatch.
    if (unk) {
        void* p = nullptr;
        HRESULT q = unk->QueryInterface(out.vt == VT_DISPATCH ? IDispatch::IID_ : IUnknown::IID_, &p);
        if (FAILED(q)) return DISP_E_TYPEMISMATCH;
        out.byref = p;
    }
    return S_OK;
}

// The number src holds, or reads as (a text; for VT_BOOL also "True"/"False").
HRESULT numberOf(const VARIANT& src, VARTYPE vt, double* d, long long* ll, bool* integral) {
    if (src.vt != VT_BSTR) return readNumber(src, d, ll, integral) ? S_OK : DISP_E_TYPEMISMATCH;
    *integral = false;
    // Words are recognised only when the target is VT_BOOL, so "True" to VT_I4 is a mismatch.
    // Other text falls through to parseNumber, which lets "5" become true.
    if (vt == VT_BOOL) {
        std::string s = nvcom::toString(src.bstrVal);
        if (nvtext::equalsNoCase(s, "true") || nvtext::equalsNoCase(s, "#true#")) { *d = -1; return S_OK; }
        if (nvtext::equalsNoCase(s, "false") || nvtext::equalsNoCase(s, "#false#")) { *d = 0; return S_OK; }
    }
    return parseNumber(src.bstrVal, d) ? S_OK : DISP_E_TYPEMISMATCH;
}

// Stores the number as out.vt, checking the type's range.
HRESULT storeNumber(double d, long long ll, bool integral, VARIANT& out) {
    long long iv = 0;
    // out is written only after the range check has passed. For VT_UI1, 254.6 is stored as 255,
    // while -1 and 256 give DISP_E_OVERFLOW.
    switch (out.vt) {
    case VT_I1: if (!toInteger(d, integral, ll, -128, 127, &iv)) return DISP_E_OVERFLOW; out.cVal = static_cast<char>(iv); break;
    case VT_UI1: if (!toInteger(d, integral, ll, 0, 255, &iv)) return DISP_E_OVERFLOW; out.bVal = static_cast<BYTE>(iv); break;
    case VT_I2: if (!toInteger(d, integral, ll, -32768, 32767, &iv)) return DISP_E_OVERFLOW; out.iVal = static_cast<SHORT>(iv); break;
    case VT_UI2: if (!toInteger(d, integral, ll, 0, 65535, &iv)) return DISP_E_OVERFLOW; out.uiVal = static_cast<USHORT>(iv); break;
    case VT_I4: case VT_INT: case VT_ERROR:
        if (!toInteger(d, integral, ll, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), &iv)) return DISP_E_OVERFLOW;
        out.lVal = static_cast<LONG>(iv);
        break;
    case VT_UI4: case VT_UINT:
        if (!toInteger(d, integral, ll, 0, std::numeric_limits<uint32_t>::max(), &iv)) return DISP_E_OVERFLOW;
        out.ulVal = static_cast<ULONG>(iv);
        break;
    case VT_I8:
        if (!toInteger(d, integral, ll, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max(), &iv)) return DISP_E_OVERFLOW;
        out.llVal = iv;
        break;
    case VT_UI8:
        if (!toInteger(d, integral, ll, 0, std::numeric_limits<long long>::max(), &iv)) return DISP_E_OVERFLOW;
        out.ullVal = static_cast<ULONGLONG>(iv);
        break;
    case VT_R4: out.fltVal = static_cast<float>(integral ? static_cast<double>(ll) : d); break;
    case VT_R8: case VT_DATE: out.dblVal = integral ? static_cast<double>(ll) : d; break;
    // Tests for nonzero without rounding first, so 0.4 is true.
    case VT_BOOL: out.boolVal = (integral ? ll != 0 : d != 0) ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* srcIn, USHORT, VARTYPE vt) {
    if (!dest || !srcIn) return E_INVALIDARG;
    // A private copy with references resolved. It lets dest be the same variant as srcIn, and its
    // destructor frees it on every return.
    nvcom::Variant src;
    HRESULT hr = VariantCopyInd(&src, srcIn);
    if (FAILED(hr)) return hr;
    // Equal types need no conversion, which is also how kinds without one, such as arrays, can
    // pass. A reference to a VT_I4 asked for as VT_I4 ends here too.
    if (src.vt == vt) {
        return VariantCopy(dest, &src);
    }
    VARIANT out;
    VariantInit(&out);
    out.vt = vt;
    if (vt == VT_BSTR) {
        hr = changeToText(src, out);
    } else if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        hr = changeToObject(src, out);
    } else {
        double d = 0;
        long long ll = 0;
        bool integral = false;
        hr = numberOf(src, vt, &d, &ll, &integral);
        if (SUCCEEDED(hr)) hr = storeNumber(d, ll, integral, out);
    }
    // The helpers store into out as their last step, so a failure leaves nothing in it to free and
    // dest keeps its old value.
    if (FAILED(hr)) return hr;
    VariantClear(dest);
    *dest = out;
    return S_OK;
}

// ---- SAFEARRAY ----

namespace {

// Zero means the kind can't be an array element; SafeArrayCreate relies on that to refuse it.
ULONG elementSize(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// Turns one index per dimension into a byte offset, failing if any is out of bounds; idx must hold
// cDims entries. With 3 by 4 elements of 4 bytes and lower bounds of 1, index (3, 2) gives 2 + 1 *
// 3 = 5, so offset 20.
bool offsetOf(SAFEARRAY* psa, const LONG* idx, size_t* offset) {
    size_t off = 0, stride = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) {
        // Subtracting in 64 bits keeps an extreme index and lower bound from overflowing a LONG.
        long long rel = static_cast<long long>(idx[d]) - psa->rgsabound[d].lLbound;
        if (rel < 0 || rel >= static_cast<long long>(psa->rgsabound[d].cElements)) return false;
        off += static_cast<size_t>(rel) * stride;
        stride *= psa->rgsabound[d].cElements;
    }
    *offset = off * psa->cbElements;
    return true;
}

// Releases what one element slot owns and leaves it empty, ready for a new value. Plain numeric
// kinds own nothing and keep their bytes.
void clearElement(VARTYPE vt, void* p) {
    switch (vt) {
    case VT_BSTR: SysFreeString(*static_cast<BSTR*>(p)); *static_cast<BSTR*>(p) = nullptr; break;
    case VT_DISPATCH: case VT_UNKNOWN: {
        IUnknown*& u = *static_cast<IUnknown**>(p);
        if (u) u->Release();
        u = nullptr;
        break;
    }
    case VT_VARIANT: VariantClear(static_cast<VARIANT*>(p)); break;
    default: break;
    }
}

}  // namespace

// The product fits a ULONG because SafeArrayCreate refuses more than 0x7FFFFFFF elements. Any
// dimension with no elements makes the result 0.
ULONG SafeArrayElementCount(SAFEARRAY* psa) {
    if (!psa) return 0;
    unsigned long long n = 1;
    for (USHORT d = 0; d < psa->cDims; ++d) n *= psa->rgsabound[d].cElements;
    return static_cast<ULONG>(n);
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds) {
    ULONG size = elementSize(vt);
    if (!size || cDims == 0 || cDims > SAFEARRAY_MAX_DIMS || !bounds) return nullptr;
    unsigned long long count = 1;
    for (UINT d = 0; d < cDims; ++d) {
        count *= bounds[d].cElements;
        // Checked after every factor, so the 64-bit product can't wrap before it is tested.
        if (count > 0x7FFFFFFFull) return nullptr;
    }
    unsigned long long bytes = count * size;
    if (bytes > 0x7FFFFFFFull) return nullptr;
    auto* psa = new (std::nothrow) SAFEARRAY{};
    if (!psa) return nullptr;
    psa->cDims = static_cast<USHORT>(cDims);
    psa->cbElements = size;
    psa->vt = vt;
    psa->fFeatures = vt == VT_BSTR ? FADF_BSTR : vt == VT_VARIANT ? FADF_VARIANT : vt == VT_DISPATCH ? FADF_DISPATCH
                     : vt == VT_UNKNOWN ? FADF_UNKNOWN : 0;
    for (UINT d = 0; d < cDims; ++d) psa->rgsabound[d] = bounds[d];
    // Zeroed storage makes string and interface elements start as null, so they can be cleared
    // before anything is put in them. An empty array still asks for one byte, since calloc(0) may
    // return null and would look like a failure.
    psa->pvData = std::calloc(bytes ? bytes : 1, 1);
    if (!psa->pvData) {
        delete psa;
        return nullptr;
    }
    if (vt == VT_VARIANT) {
        auto* v = static_cast<VARIANT*>(psa->pvData);
        for (unsigned long long i = 0; i < count; ++i) VariantInit(&v[i]);
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
    // The struct holds the count first and the lower bound second, the reverse of this function's
    // parameters.
    SAFEARRAYBOUND b{count, lowerBound};
    return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    // A locked array is left wholly intact, because a caller of SafeArrayAccessData may still be
    // using its storage. Elements are released before the storage that holds them.
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    ULONG n = SafeArrayElementCount(psa);
    char* base = static_cast<char*>(psa->pvData);
    for (ULONG i = 0; i < n; ++i) clearElement(psa->vt, base + static_cast<size_t>(i) * psa->cbElements);
    std::free(psa->pvData);
    delete psa;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt) {
    if (!psa || !vt) return E_INVALIDARG;
    *vt = psa->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* lb) {
    if (!psa || !lb) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *lb = psa->rgsabound[nDim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* ub) {
    if (!psa || !ub) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = psa->rgsabound[nDim - 1];
    *ub = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    // Refusing an unlock without a lock keeps the unsigned count from wrapping to a huge value,
    // which would make the array impossible to destroy.
    if (!psa->cLocks) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

// Hands out the array's own storage, not a copy, and takes a lock. Each successful call needs one
// SafeArrayUnaccessData before the array can be destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
    if (!psa || !data) return E_INVALIDARG;
    ++psa->cLocks;
    *data = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* indices, const void* value) {
    if (!psa || !indices) return E_INVALIDARG;
    size_t off;
    if (!offsetOf(psa, indices, &off)) return DISP_E_BADINDEX;
    char* p = static_cast<char*>(psa->pvData) + off;
    switch (psa->vt) {
    case VT_BSTR: {
        BSTR src = const_cast<BSTR>(static_cast<const char*>(value));
        // value is the string itself, not a pointer to one. The copy is made before the old
        // element is freed, so a failed allocation keeps the old text and an element can be stored
        // over itself.
        BSTR copy = src ? SysAllocStringByteLen(src, SysStringByteLen(src)) : nullptr;
        if (src && !copy) return E_OUTOFMEMORY;
        clearElement(VT_BSTR, p);
        *reinterpret_cast<BSTR*>(p) = copy;
        return S_OK;
    }
    case VT_VARIANT:
        return VariantCopy(reinterpret_cast<VARIANT*>(p), static_cast<const VARIANT*>(value));
    case VT_DISPATCH: case VT_UNKNOWN: {
        auto* u = static_cast<IUnknown*>(const_cast<void*>(value));
        // The new reference is added before the old one is released; if both are the same object,
        // the reverse order could destroy it in between.
        if (u) u->AddRef();
        clearElement(psa->vt, p);
        *reinterpret_cast<IUnknown**>(p) = u;
        return S_OK;
    }
    default:
        if (!value) return E_INVALIDARG;
        std::memcpy(p, value, psa->cbElements);
        return S_OK;
    }
}

// Whatever value pointed to is overwritten without being freed, so pass storage that owns nothing.
// The caller must release the string, variant or reference it receives.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* indices, void* value) {
    if (!psa || !indices || !value) return E_INVALIDARG;
    size_t off;
    if (!offsetOf(psa, indices, &off)) return DISP_E_BADINDEX;
    char* p = static_cast<char*>(psa->pvData) + off;
    switch (psa->vt) {
    case VT_BSTR: {
        BSTR src = *reinterpret_cast<BSTR*>(p);
        *static_cast<BSTR*>(value) = src ? SysAllocStringByteLen(src, SysStringByteLen(src)) : nullptr;
        return S_OK;
    }
    case VT_VARIANT: {
        auto* v = static_cast<VARIANT*>(value);
        VariantInit(v);
        return VariantCopy(v, reinterpret_cast<VARIANT*>(p));
    }
    case VT_DISPATCH: case VT_UNKNOWN: {
        IUnknown* u = *reinterpret_cast<IUnknown**>(p);
        if (u) u->AddRef();
        *static_cast<IUnknown**>(value) = u;
        return S_OK;
    }
    default:
        std::memcpy(value, p, psa->cbElements);
        return S_OK;
    }
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!psa) return S_OK;
    // The new array starts unlocked, even if the source is locked.
    SAFEARRAY* c = SafeArrayCreate(psa->vt, psa->cDims, psa->rgsabound);
    if (!c) return E_OUTOFMEMORY;
    ULONG n = SafeArrayElementCount(psa);
    char* src = static_cast<char*>(psa->pvData);
    char* dst = static_cast<char*>(c->pvData);
    // Both arrays have the same bounds and so the same layout, which lets one running index cover
    // all dimensions without offsetOf.
    for (ULONG i = 0; i < n; ++i) {
        size_t off = static_cast<size_t>(i) * psa->cbElements;
        switch (psa->vt) {
        case VT_BSTR: {
            BSTR s = *reinterpret_cast<BSTR*>(src + off);
            *reinterpret_cast<BSTR*>(dst + off) = s ? SysAllocStringByteLen(s, SysStringByteLen(s)) : nullptr;
            break;
        }
        case VT_VARIANT:
            VariantCopy(reinterpret_cast<VARIANT*>(dst + off), reinterpret_cast<VARIANT*>(src + off));
            break;
        case VT_DISPATCH: case VT_UNKNOWN: {
            IUnknown* u = *reinterpret_cast<IUnknown**>(src + off);
            if (u) u->AddRef();
            *reinterpret_cast<IUnknown**>(dst + off) = u;
            break;
        }
        default:
            std::memcpy(dst + off, src + off, psa->cbElements);
        }
    }
    *out = c;
    return S_OK;
}

namespace nvcom {

// Follows VariantChangeType's rules, so 2.5 gives 2, true gives -1 and an empty variant gives 0.
// On failure *out is unchanged, as in the two functions below.
bool variantToLong(const VARIANT& v, LONG* out) {
    Variant c;
    if (FAILED(VariantChangeType(&c, &v, 0, VT_I4))) return false;
    *out = c.lVal;
    return true;
}

bool variantToDouble(const VARIANT& v, double* out) {
    Variant c;
    if (FAILED(VariantChangeType(&c, &v, 0, VT_R8))) return false;
    *out = c.dblVal;
    return true;
}

bool variantToString(const VARIANT& v, std::string* out) {
    Variant c;
    // The text is copied into *out before c's destructor frees the BSTR. An empty variant succeeds
    // with an empty text, while VT_NULL fails.
    if (FAILED(VariantChangeType(&c, &v, 0, VT_BSTR))) return false;
    *out = toString(c.bstrVal);
    return true;
}

// Consumes the array: it goes to SafeArrayDestroy whatever it holds, so the caller must not use it
// afterwards. Anything but a one-dimensional string array yields an empty list.
std::vector<std::string> takeStrings(SAFEARRAY* psa) {
    std::vector<std::string> out;
    if (!psa) return out;
    VARTYPE vt = VT_EMPTY;
    if (SUCCEEDED(SafeArrayGetVartype(psa, &vt)) && vt == VT_BSTR && SafeArrayGetDim(psa) == 1) {
        // These starting bounds describe an empty range, so the loop would not run if they were
        // left unset.
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(psa, 1, &lower);
        SafeArrayGetUBound(psa, 1, &upper);
        for (LONG i = lower; i <= upper; ++i) {
            BSTR text = nullptr;
            // An element that can't be read becomes an empty string, which keeps later entries at
            // their positions. SafeArrayGetElement returns a fresh copy, so it is freed on each
            // pass.
            out.push_back(SUCCEEDED(SafeArrayGetElement(psa, &i, &text)) ? toString(text) : std::string());
            SysFreeString(text);
        }
    }
    SafeArrayDestroy(psa);
    return out;
}

}  // namespace nvcom
