/*
 * Wraps small fixed-layout groups of a verification block as COM value objects that can be read by
 * name. A Make function creates the object through its CLSID, passes it the address of a group
 * through _SetFromData and returns the interface asked for. The object copies the group's bytes at
 * that moment, so it does not depend on the block afterwards, and the getters decode that copy on
 * each call. An object that was not filled holds zero bytes: its grades and counts read 0 and its
 * scaled values read NaN. The dispatch tables give the same getters their late-bound names and
 * identifiers.
 */
#include "tamsyn/IDvReportValues.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/com/cocreate.h"
#include "platform/com/object.h"
#include "platform/com/propout.h"
#include "tamsyn/factories.h"

namespace {

// Copies the bytes out instead of casting the pointer, because the group copies are plain byte
// arrays with no alignment promise for a LONG.
LONG readLong(const BYTE* p) {
    LONG v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Widens with the sign: a byte of 0xFF comes out as -1, not 255. BYTE is unsigned, so the step
// through signed char is needed.
LONG signedByte(BYTE b) { return static_cast<signed char>(b); }

// value / divisor with a divisor of 0 giving NaN: a group without a scale has no value.
double scaled(LONG value, LONG divisor) {
    // Tested ahead of the division, so that a non-zero value over 0 gives NaN as well and not an
    // infinity.
    if (divisor == 0) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) / static_cast<double>(divisor);
}

// The group copy every value object keeps, N bytes taken from the group's address.
template <size_t N>
class GroupCopy {
public:
    // Reads exactly N bytes, so that many must be readable at the address. A null address leaves
    // the earlier copy as it was.
    HRESULT take(LONG_PTR pData) {
        if (!pData) return E_POINTER;
        std::memcpy(m_bytes, reinterpret_cast<const void*>(pData), N);
        return S_OK;
    }
    const BYTE* at(size_t offset) const { return m_bytes + offset; }

private:
    BYTE m_bytes[N] = {};
};

// A one-dimensional array of 10 elements with lower bound 0, filled by element i = f(i), handed
// to the caller's VARIANT (which is not cleared first: the caller passes an empty one).
template <class T, class F>
HRESULT tenElements(VARTYPE vt, VARIANT* out, F f) {
    if (!out) return E_POINTER;
    // Nothing has been written to out yet, so a failure to create the array leaves the VARIANT as
    // the caller passed it.
    SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, 10);
    if (!psa) return E_OUTOFMEMORY;
    // T has to be the C++ type that belongs to vt (double for VT_R8, LONG for VT_I4), since the
    // loop writes straight into the array's memory.
    T* data = nullptr;
    SafeArrayAccessData(psa, reinterpret_cast<void**>(&data));
    for (int i = 0; i < 10; ++i) data[i] = f(i);
    // Releases the lock taken by SafeArrayAccessData; an array that is still locked cannot be
    // destroyed by its new owner.
    SafeArrayUnaccessData(psa);
    VariantInit(out);
    out->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    // From here the array belongs to the caller, who frees it by clearing the VARIANT.
    out->parray = psa;
    return S_OK;
}

// expr is expanded inside the class that uses the macro, so it can name that class's own m_group.
#define TAMSYN_GET_LONG(name, expr) \
    HRESULT get_##name(LONG* v) override { return nvcom::outValue<LONG>((expr), v); }

// The grade is at byte 0, the average at 1, five LONG counts at 4 to 23 and three signed bytes at
// 24 to 26; bytes 2, 3 and 27 are copied but not read. The average is kept in tenths, so a byte of
// 35 reads as 3.5.
class DistributionValue : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IDistributionValue> {
public:
    NV_COM_MAP_BEGIN(DistributionValue)
    NV_COM_ENTRY(IDistributionValue)
    NV_COM_ENTRY_VIA(IDispatch, IDistributionValue)
    NV_COM_MAP_END()

    TAMSYN_GET_LONG(Grade, signedByte(*m_group.at(0)))
    HRESULT get_Average(double* v) override { return nvcom::outValue(signedByte(*m_group.at(1)) * 0.1, v); }
    TAMSYN_GET_LONG(ACount, readLong(m_group.at(4)))
    TAMSYN_GET_LONG(BCount, readLong(m_group.at(8)))
    TAMSYN_GET_LONG(CCount, readLong(m_group.at(12)))
    TAMSYN_GET_LONG(DCount, readLong(m_group.at(16)))
    TAMSYN_GET_LONG(FCount, readLong(m_group.at(20)))
    HRESULT _SetFromData(LONG_PTR pData) override { return m_group.take(pData); }
    TAMSYN_GET_LONG(RangeTestEnabled, signedByte(*m_group.at(24)))
    TAMSYN_GET_LONG(LowGoodRange, signedByte(*m_group.at(25)))
    TAMSYN_GET_LONG(LowFairRange, signedByte(*m_group.at(26)))

private:
    GroupCopy<28> m_group;
};

// One scale byte at 0 serves two LONGs, at 4 and 8. With a scale byte of 10 the divisor is 1000,
// so a stored 7525 reads as 7.525.
class ScaledValue : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IScaledValue> {
public:
    NV_COM_MAP_BEGIN(ScaledValue)
    NV_COM_ENTRY(IScaledValue)
    NV_COM_ENTRY_VIA(IDispatch, IScaledValue)
    NV_COM_MAP_END()

    HRESULT get_Value(double* v) override { return read(4, v); }
    HRESULT get_Average(double* v) override { return read(8, v); }
    HRESULT _SetFromData(LONG_PTR pData) override { return m_group.take(pData); }

private:
    // The divisor is the signed scale byte times 100, in integer arithmetic.
    HRESULT read(size_t offset, double* v) {
        // The product is at most 12800 in size, so it cannot overflow. A negative scale byte turns
        // the sign of the result.
        return nvcom::outValue<double>(scaled(readLong(m_group.at(offset)), signedByte(*m_group.at(0)) * 100), v);
    }
    GroupCopy<12> m_group;
};

// Five LONGs back to back, without a scale: 5 times 4 makes the 20 bytes copied.
class StatusValue : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IStatusValue> {
public:
    NV_COM_MAP_BEGIN(StatusValue)
    NV_COM_ENTRY(IStatusValue)
    NV_COM_ENTRY_VIA(IDispatch, IStatusValue)
    NV_COM_MAP_END()

    HRESULT _SetFromData(LONG_PTR pData) override { return m_group.take(pData); }
    TAMSYN_GET_LONG(CurrentStatus, readLong(m_group.at(0)))
    TAMSYN_GET_LONG(TotalCount, readLong(m_group.at(4)))
    TAMSYN_GET_LONG(GoodCount, readLong(m_group.at(8)))
    TAMSYN_GET_LONG(FairCount, readLong(m_group.at(12)))
    TAMSYN_GET_LONG(PoorCount, readLong(m_group.at(16)))

private:
    GroupCopy<20> m_group;
};

class ANSIScaledValue : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IANSIScaledValue> {
public:
    NV_COM_MAP_BEGIN(ANSIScaledValue)
    NV_COM_ENTRY(IANSIScaledValue)
    NV_COM_ENTRY_VIA(IDispatch, IANSIScaledValue)
    NV_COM_MAP_END()

    HRESULT _SetFromData(LONG_PTR pData) override { return m_group.take(pData); }
    // Each scan's value divided by the signed scale byte (no factor 100 here).
    HRESULT get_Value(VARIANT* v) override {
        const LONG scale = signedByte(*m_group.at(0));
        // Element 9 is read at 4 + 36 = 40, the last LONG of the 44 bytes. With a scale of 10 a
        // stored 853 becomes 85.3; a scale of 0 turns all ten elements into NaN.
        return tenElements<double>(VT_R8, v, [&](int i) { return scaled(readLong(m_group.at(4 + 4 * i)), scale); });
    }

private:
    GroupCopy<44> m_group;
};

// Bytes 0 to 9 are the grades, one for each array element; bytes 10 to 12 are single values.
class ANSIGradeValue : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IANSIGradeValue> {
public:
    NV_COM_MAP_BEGIN(ANSIGradeValue)
    NV_COM_ENTRY(IANSIGradeValue)
    NV_COM_ENTRY_VIA(IDispatch, IANSIGradeValue)
    NV_COM_MAP_END()

    // The 13 bytes of the group and the 3 that follow it in the block (never read).
    HRESULT _SetFromData(LONG_PTR pData) override { return m_group.take(pData); }
    HRESULT get_Grade(VARIANT* v) override {
        return tenElements<LONG>(VT_I4, v, [&](int i) { return signedByte(*m_group.at(static_cast<size_t>(i))); });
    }
    TAMSYN_GET_LONG(RangeTestEnabled, signedByte(*m_group.at(10)))
    TAMSYN_GET_LONG(LowGoodRange, signedByte(*m_group.at(11)))
    TAMSYN_GET_LONG(LowFairRange, signedByte(*m_group.at(12)))

private:
    // Groups of this kind can stand 13 bytes apart, as at 84 and 97 in the ANSI report, so the
    // spare bytes may already be the start of the next group.
    GroupCopy<16> m_group;
};

#undef TAMSYN_GET_LONG

template <class I>
HRESULT makeValue(REFCLSID clsid, const void* pData, I** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    nvcom::ComPtr<I> obj;
    // S_OK does not promise an object: when creation fails, *out stays null and the result is
    // still S_OK, so a caller has to test the pointer too.
    if (FAILED(nvcom::createInner<I>(clsid, &obj)) || !obj) return S_OK;
    obj->_SetFromData(reinterpret_cast<LONG_PTR>(pData));
    // The reference gained by this query is the caller's; obj gives up its own when it goes out of
    // scope.
    return obj->QueryInterface(I::IID_, reinterpret_cast<void**>(out));
}

}  // namespace

namespace tamsyn {

// The address needs a whole group behind it: 28 bytes here, 12 for a scaled value, 20 for a
// status, and 44 and 16 for the two ANSI kinds.
HRESULT MakeDistributionValue(const void* pData, IDistributionValue** out) {
    return makeValue(CLSID_DistributionValue, pData, out);
}
HRESULT MakeScaledValue(const void* pData, IScaledValue** out) { return makeValue(CLSID_ScaledValue, pData, out); }
HRESULT MakeStatusValue(const void* pData, IStatusValue** out) { return makeValue(CLSID_StatusValue, pData, out); }
HRESULT MakeANSIScaledValue(const void* pData, IANSIScaledValue** out) {
    return makeValue(CLSID_ANSIScaledValue, pData, out);
}
HRESULT MakeANSIGradeValue(const void* pData, IANSIGradeValue** out) {
    return makeValue(CLSID_ANSIGradeValue, pData, out);
}

}  // namespace tamsyn

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDistributionValue>() {
    using I = IDistributionValue;
    // A local static is built on the first call and shared by later ones. Late-bound clients may
    // keep the identifiers, so an existing number has to stay with its member.
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .get("Grade", 1, &I::get_Grade)
                                       .get("Average", 2, &I::get_Average)
                                       .get("ACount", 3, &I::get_ACount)
                                       .get("BCount", 4, &I::get_BCount)
                                       .get("CCount", 5, &I::get_CCount)
                                       .get("DCount", 6, &I::get_DCount)
                                       .get("FCount", 7, &I::get_FCount)
                                       .method("_SetFromData", 8, &I::_SetFromData)
                                       .get("RangeTestEnabled", 9, &I::get_RangeTestEnabled)
                                       .get("LowGoodRange", 10, &I::get_LowGoodRange)
                                       .get("LowFairRange", 11, &I::get_LowFairRange)
                                       .build();
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IScaledValue>() {
    using I = IScaledValue;
    // _SetFromData is 3 here, 8 for a distribution and 1 in the other three tables, so its
    // identifier has to be resolved for each interface.
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .get("Value", 1, &I::get_Value)
                                       .get("Average", 2, &I::get_Average)
                                       .method("_SetFromData", 3, &I::_SetFromData)
                                       .build();
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IStatusValue>() {
    using I = IStatusValue;
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .method("_SetFromData", 1, &I::_SetFromData)
                                       .get("CurrentStatus", 2, &I::get_CurrentStatus)
                                       .get("TotalCount", 3, &I::get_TotalCount)
                                       .get("GoodCount", 4, &I::get_GoodCount)
                                       .get("FairCount", 5, &I::get_FairCount)
                                       .get("PoorCount", 6, &I::get_PoorCount)
                                       .build();
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IANSIScaledValue>() {
    using I = IANSIScaledValue;
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .method("_SetFromData", 1, &I::_SetFromData)
                                       .get("Value", 2, &I::get_Value)
                                       .build();
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IANSIGradeValue>() {
    using I = IANSIGradeValue;
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .method("_SetFromData", 1, &I::_SetFromData)
                                       .get("Grade", 2, &I::get_Grade)
                                       .get("RangeTestEnabled", 3, &I::get_RangeTestEnabled)
                                       .get("LowGoodRange", 4, &I::get_LowGoodRange)
                                       .get("LowFairRange", 5, &I::get_LowFairRange)
                                       .build();
    return t;
}

// The Make functions select a class by these CLSIDs alone, so each CLSID has to be paired with the
// class that implements the interface its Make function asks for.
TAMSYN_CLASS_FACTORY(CLSID_DistributionValue, tamsyn::makeStandardFactory<DistributionValue>);
TAMSYN_CLASS_FACTORY(CLSID_ScaledValue, tamsyn::makeStandardFactory<ScaledValue>);
TAMSYN_CLASS_FACTORY(CLSID_StatusValue, tamsyn::makeStandardFactory<StatusValue>);
TAMSYN_CLASS_FACTORY(CLSID_ANSIScaledValue, tamsyn::makeStandardFactory<ANSIScaledValue>);
TAMSYN_CLASS_FACTORY(CLSID_ANSIGradeValue, tamsyn::makeStandardFactory<ANSIGradeValue>);
