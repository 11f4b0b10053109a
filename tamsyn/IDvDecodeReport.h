// The decode result of one read cycle: located, decoded and matched flags, the decoded data and
// the formatted output text, the failure code and text, the symbol's corners, the search region and
// the older AIM verification values. Taken over from the decode part of a cycle record when the
// cycle report attaches the record; the texts are 8-bit and travel unchanged.
#pragma once
#include "platform/com/dispatch.h"
#include "tamsyn/IDvVerificationReport.h"
#include "tamsyn/tamsyn_ids.h"

struct IDvDecodeReport : IDispatch {
    static constexpr IID IID_ = IID_IDvDecodeReport;
    virtual HRESULT get_Decoded(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Decoded(VARIANT_BOOL value) = 0;
    virtual HRESULT get_Matched(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Matched(VARIANT_BOOL value) = 0;
    virtual HRESULT get_MatchExecuted(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_MatchExecuted(VARIANT_BOOL value) = 0;
    virtual HRESULT get_DecodeDataLen(LONG* value) = 0;
    virtual HRESULT put_DecodeDataLen(LONG value) = 0;
    virtual HRESULT get_DecodeData(BSTR* value) = 0;
    virtual HRESULT put_DecodeData(BSTR value) = 0;
    // The bytes of the formatted output (unsigned char, lower bound 0); a null array when there is none.
    virtual HRESULT DecodeDataAsArray(SAFEARRAY** bytes) = 0;
    // Internal: data is the address of a DvDecodePart (DvReportParts.h), whose texts this report
    // takes over.
    virtual HRESULT _SetFromData(LONG_PTR data) = 0;
    virtual HRESULT get_Passed(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Passed(VARIANT_BOOL value) = 0;
    virtual HRESULT get_Located(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Located(VARIANT_BOOL value) = 0;
    // The four corners: a 4 x 2 array of long, element (i, 0) X and (i, 1) Y of corner i.
    virtual HRESULT SymbolPosition(SAFEARRAY** corners) = 0;
    virtual HRESULT get_DecodeFailCode(LONG* value) = 0;
    virtual HRESULT put_DecodeFailCode(LONG value) = 0;
    // The search region as two points: a 2 x 2 array of long, (0, 0) left, (1, 0) right, (0, 1) top,
    // (1, 1) bottom.
    virtual HRESULT SymbolSearchROI(SAFEARRAY** region) = 0;
    virtual HRESULT SymbolSearchROIGet(LONG* left, LONG* top, LONG* right, LONG* bottom) = 0;
    virtual HRESULT get_ReportVerification(IDvVerificationReport** value) = 0;
    virtual HRESULT put_ReportVerification(IDvVerificationReport* value) = 0;
    virtual HRESULT get_VerificationType(LONG* value) = 0;  // EVerificationType
    virtual HRESULT put_VerificationType(LONG value) = 0;
    virtual HRESULT get_DecodeDataFormatted(BSTR* value) = 0;
    virtual HRESULT put_DecodeDataFormatted(BSTR value) = 0;
    virtual HRESULT get_DecodeDataFormattedLen(LONG* value) = 0;
    virtual HRESULT put_DecodeDataFormattedLen(LONG value) = 0;
    virtual HRESULT get_DecodeFailString(BSTR* value) = 0;
    virtual HRESULT put_DecodeFailString(BSTR value) = 0;
    virtual HRESULT get_FormattedOutputEnabled(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_FormattedOutputEnabled(VARIANT_BOOL value) = 0;
};

template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvDecodeReport>();
