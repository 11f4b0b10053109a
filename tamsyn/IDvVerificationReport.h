// The older, AIM-only verification values that a cycle record carries inside its decode part:
// eleven plain numbers, held by the decode report and handed out while the record names a
// verification type.
#pragma once
#include "platform/com/dispatch.h"
#include "tamsyn/tamsyn_ids.h"

struct IDvVerificationReport : IDispatch {
    static constexpr IID IID_ = IID_IDvVerificationReport;
    virtual HRESULT get_OverallGrade(LONG* value) = 0;
    virtual HRESULT put_OverallGrade(LONG value) = 0;
    virtual HRESULT get_GradeContrast(LONG* value) = 0;
    virtual HRESULT put_GradeContrast(LONG value) = 0;
    virtual HRESULT get_Contrast(LONG* value) = 0;
    virtual HRESULT put_Contrast(LONG value) = 0;
    virtual HRESULT get_GradeAxialNu(LONG* value) = 0;
    virtual HRESULT put_GradeAxialNu(LONG value) = 0;
    virtual HRESULT get_AIMAxialNonuniformity(LONG* value) = 0;
    virtual HRESULT put_AIMAxialNonuniformity(LONG value) = 0;
    virtual HRESULT get_GradePrintGrowth(LONG* value) = 0;
    virtual HRESULT put_GradePrintGrowth(LONG value) = 0;
    virtual HRESULT get_AIMPrintGrowthX(LONG* value) = 0;
    virtual HRESULT put_AIMPrintGrowthX(LONG value) = 0;
    virtual HRESULT get_AIMPrintGrowthY(LONG* value) = 0;
    virtual HRESULT put_AIMPrintGrowthY(LONG value) = 0;
    virtual HRESULT get_GradeErrorCorrection(LONG* value) = 0;
    virtual HRESULT put_GradeErrorCorrection(LONG value) = 0;
    virtual HRESULT get_NumErrorBits(LONG* value) = 0;
    virtual HRESULT put_NumErrorBits(LONG value) = 0;
    virtual HRESULT get_UECValue(LONG* value) = 0;
    virtual HRESULT put_UECValue(LONG value) = 0;
    // Internal: data is the address of the eleven consecutive 32-bit values, in this order.
    virtual HRESULT _SetFromData(LONG_PTR data) = 0;
};

template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerificationReport>();
