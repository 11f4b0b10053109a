// The value objects of the verification reports: one small object per field group of the
// verification block, holding its own copy of the group (so it outlives the report that made it)
// and turning the raw bytes into numbers.
//
//   DistributionValue  a grade distribution group (28 bytes)
//   ScaledValue        a measurement group (12 bytes)
//   StatusValue        a status group (20 bytes)
//   ANSIGradeValue     the per-scan grades of the linear (ANSI) layout (13 bytes)
//   ANSIScaledValue    the per-scan measurements of the linear (ANSI) layout (44 bytes)
//
// A measurement whose scale byte is 0 has no defined value: it reads as NaN (not a number) rather
// than as whatever a division by zero would give.
#pragma once
#include "platform/com/dispatch.h"
#include "tamsyn/tamsyn_ids.h"

struct IDistributionValue : IDispatch {
    static constexpr IID IID_ = IID_IDistributionValue;
    virtual HRESULT get_Grade(LONG* value) = 0;
    virtual HRESULT get_Average(double* value) = 0;
    virtual HRESULT get_ACount(LONG* value) = 0;
    virtual HRESULT get_BCount(LONG* value) = 0;
    virtual HRESULT get_CCount(LONG* value) = 0;
    virtual HRESULT get_DCount(LONG* value) = 0;
    virtual HRESULT get_FCount(LONG* value) = 0;
    virtual HRESULT _SetFromData(LONG_PTR pData) = 0;
    virtual HRESULT get_RangeTestEnabled(LONG* value) = 0;
    virtual HRESULT get_LowGoodRange(LONG* value) = 0;
    virtual HRESULT get_LowFairRange(LONG* value) = 0;
};

struct IScaledValue : IDispatch {
    static constexpr IID IID_ = IID_IScaledValue;
    virtual HRESULT get_Value(double* value) = 0;
    virtual HRESULT get_Average(double* value) = 0;
    virtual HRESULT _SetFromData(LONG_PTR pData) = 0;
};

struct IStatusValue : IDispatch {
    static constexpr IID IID_ = IID_IStatusValue;
    virtual HRESULT _SetFromData(LONG_PTR pData) = 0;
    virtual HRESULT get_CurrentStatus(LONG* value) = 0;
    virtual HRESULT get_TotalCount(LONG* value) = 0;
    virtual HRESULT get_GoodCount(LONG* value) = 0;
    virtual HRESULT get_FairCount(LONG* value) = 0;
    virtual HRESULT get_PoorCount(LONG* value) = 0;
};

struct IANSIScaledValue : IDispatch {
    static constexpr IID IID_ = IID_IANSIScaledValue;
    virtual HRESULT _SetFromData(LONG_PTR pData) = 0;
    // An array of 10 doubles (VT_ARRAY | VT_R8, lower bound 0), one per scan.
    virtual HRESULT get_Value(VARIANT* value) = 0;
};

struct IANSIGradeValue : IDispatch {
    static constexpr IID IID_ = IID_IANSIGradeValue;
    virtual HRESULT _SetFromData(LONG_PTR pData) = 0;
    // An array of 10 longs (VT_ARRAY | VT_I4, lower bound 0), one grade per scan.
    virtual HRESULT get_Grade(VARIANT* value) = 0;
    virtual HRESULT get_RangeTestEnabled(LONG* value) = 0;
    virtual HRESULT get_LowGoodRange(LONG* value) = 0;
    virtual HRESULT get_LowFairRange(LONG* value) = 0;
};

// Member tables of the dispatch sides (defined with the classes).
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDistributionValue>();
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IScaledValue>();
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IStatusValue>();
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IANSIScaledValue>();
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IANSIGradeValue>();

namespace tamsyn {

// Make a value object of the class through the COM runtime and fill it from the group at pData.
// When the object cannot be made, *out is null and the result is S_OK: the property then simply
// gives no object.
HRESULT MakeDistributionValue(const void* pData, IDistributionValue** out);
HRESULT MakeScaledValue(const void* pData, IScaledValue** out);
HRESULT MakeStatusValue(const void* pData, IStatusValue** out);
HRESULT MakeANSIScaledValue(const void* pData, IANSIScaledValue** out);
HRESULT MakeANSIGradeValue(const void* pData, IANSIGradeValue** out);

}  // namespace tamsyn
