// Every member of the report interfaces the verification grid's fakes stand in for, answered in
// one place: the members of the cycle, decode and image reports refuse (a fake overrides the few
// the grid may read), and the properties of the verification reports go to member() by name and
// result type, so one fake serves every standard. Written out member by member from the
// interfaces; a member added there must be added here.
#pragma once

#include "tamsyn/IDvCycleReport.h"

namespace vgtest {

// IUnknown and IDispatch of a fake: references counted, the interface and its bases answered, no
// type information.
template <class I, class... Bases>
class FakeUnknown : public I {
public:
    // Has to be virtual: Release deletes through this class, and the fake that was really created,
    // with whatever it holds, is destroyed only because the call reaches the derived destructor.
    virtual ~FakeUnknown() = default;
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        // A null result pointer is turned away before anything is written through it. After this
        // check the result is cleared, so a caller that asks for an unknown interface gets a null
        // pointer together with E_NOINTERFACE.
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid == IUnknown::IID_ || iid == IDispatch::IID_ || iid == I::IID_ || ((iid == Bases::IID_) || ...)) {
            *ppv = static_cast<I*>(this);
            // The pointer handed out carries a reference of its own, which the caller has to
            // release. A new object queried once stands at 2; the caller's Release brings it to 1
            // and the creator's to 0, which deletes it.
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The count is a plain integer, not an atomic one, so the holders of a fake are expected to
    // take and drop their references on one thread.
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The new count is copied first because m_refs no longer exists once the object has
        // deleted itself; the return below may read only the local copy.
        const ULONG r = --m_refs;
        if (r == 0) delete this;
        return r;
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        // A count of 0 is the IDispatch way to say that there is no type information, so this
        // succeeds while GetTypeInfo fails. The count pointer may be null.
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Names cannot be resolved to dispatch ids, and Invoke runs none, so a fake can be used only
    // through its interface methods. Code that binds late by name gets E_NOTIMPL, and that call
    // does not pass through refuse() or member().
    HRESULT GetIDsOfNames(REFIID, const char**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

private:
    // Whoever receives a new fake must adopt this reference without another AddRef. With an extra
    // one the count would stop at 1 when the last holder lets go, and the object would never be
    // deleted.
    ULONG m_refs = 1;  // the creator's reference
};

// Every member of IDvCycleReport refuses; a fake overrides what it serves.
class DvCycleReportSurface : public FakeUnknown<IDvCycleReport> {
public:
    // Pure, so the fake decides what a refusal records and which HRESULT it gives; the members
    // below pass that result on unchanged. The name arrives as the method is spelled, with get_ or
    // put_ in front, unlike the bare names that the verification reports pass to member().
    virtual HRESULT refuse(const char* member) = 0;
    // The output parameter has no name because a refusal never writes to it: the caller's variable
    // keeps its earlier value, and only the HRESULT tells that nothing was read. The override
    // keyword turns a signature that no longer matches the interface into a compile error.
    HRESULT get_PID(LONG*) override { return refuse("get_PID"); }
    // Setters are refused by the same route as getters, so code under test that writes to a report
    // is seen by refuse() under the put_ name. The value itself is not passed on.
    HRESULT put_PID(LONG) override { return refuse("put_PID"); }
    HRESULT get_CountCycle(LONG*) override { return refuse("get_CountCycle"); }
    HRESULT put_CountCycle(LONG) override { return refuse("put_CountCycle"); }
    HRESULT get_CountPassed(LONG*) override { return refuse("get_CountPassed"); }
    HRESULT put_CountPassed(LONG) override { return refuse("put_CountPassed"); }
    HRESULT get_CountDecodes(LONG*) override { return refuse("get_CountDecodes"); }
    HRESULT put_CountDecodes(LONG) override { return refuse("put_CountDecodes"); }
    HRESULT get_CountMatches(LONG*) override { return refuse("get_CountMatches"); }
    HRESULT put_CountMatches(LONG) override { return refuse("put_CountMatches"); }
    HRESULT get_TimeCycle(LONG*) override { return refuse("get_TimeCycle"); }
    HRESULT put_TimeCycle(LONG) override { return refuse("put_TimeCycle"); }
    HRESULT get_TimeDecode(LONG*) override { return refuse("get_TimeDecode"); }
    HRESULT put_TimeDecode(LONG) override { return refuse("put_TimeDecode"); }
    // An override that serves a sub-report must hand out a counted reference, since under the COM
    // rules the caller releases what it gets. The refusal here leaves the pointer as the caller
    // set it, so it should be null before the call.
    HRESULT get_ReportDecode(IDvDecodeReport**) override { return refuse("get_ReportDecode"); }
    HRESULT put_ReportDecode(IDvDecodeReport*) override { return refuse("put_ReportDecode"); }
    HRESULT get_ReportImage(IDvImageReport**) override { return refuse("get_ReportImage"); }
    HRESULT put_ReportImage(IDvImageReport*) override { return refuse("put_ReportImage"); }
    // The argument is a pointer-sized number that is never looked at or dereferenced here, so any
    // value can be passed. The verification reports have a method of the same name that takes a
    // LONG in front of it.
    HRESULT _SetFromData(LONG_PTR) override { return refuse("_SetFromData"); }
    HRESULT get_Passed(VARIANT_BOOL*) override { return refuse("get_Passed"); }
    HRESULT put_Passed(VARIANT_BOOL) override { return refuse("put_Passed"); }
    HRESULT get_CountLocated(LONG*) override { return refuse("get_CountLocated"); }
    HRESULT put_CountLocated(LONG) override { return refuse("put_CountLocated"); }
    HRESULT get_CountAlarms(LONG*) override { return refuse("get_CountAlarms"); }
    HRESULT put_CountAlarms(LONG) override { return refuse("put_CountAlarms"); }
    HRESULT get_TimeCycleAvg(LONG*) override { return refuse("get_TimeCycleAvg"); }
    HRESULT get_TimeCycleMax(LONG*) override { return refuse("get_TimeCycleMax"); }
    HRESULT put_TimeCycleMax(LONG) override { return refuse("put_TimeCycleMax"); }
    HRESULT get_TimeDecodeAvg(LONG*) override { return refuse("get_TimeDecodeAvg"); }
    HRESULT get_TimeDecodeMax(LONG*) override { return refuse("get_TimeDecodeMax"); }
    HRESULT put_TimeDecodeMax(LONG) override { return refuse("put_TimeDecodeMax"); }
    HRESULT get_TimeAcq(LONG*) override { return refuse("get_TimeAcq"); }
    HRESULT put_TimeAcq(LONG) override { return refuse("put_TimeAcq"); }
    HRESULT get_TimeAcqAvg(LONG*) override { return refuse("get_TimeAcqAvg"); }
    HRESULT get_TimeAcqMax(LONG*) override { return refuse("get_TimeAcqMax"); }
    HRESULT put_TimeAcqMax(LONG) override { return refuse("put_TimeAcqMax"); }
    HRESULT get_TimeProcessing(LONG*) override { return refuse("get_TimeProcessing"); }
    HRESULT put_TimeProcessing(LONG) override { return refuse("put_TimeProcessing"); }
    HRESULT get_TimeProcessingAvg(LONG*) override { return refuse("get_TimeProcessingAvg"); }
    HRESULT get_TimeProcessingMax(LONG*) override { return refuse("get_TimeProcessingMax"); }
    HRESULT put_TimeProcessingMax(LONG) override { return refuse("put_TimeProcessingMax"); }
    // No string is allocated on refusal, so the caller has nothing to free. An override that does
    // answer has to allocate a real BSTR, because the caller frees it with SysFreeString.
    HRESULT get_Comment(BSTR*) override { return refuse("get_Comment"); }
    HRESULT put_Comment(BSTR) override { return refuse("put_Comment"); }
    HRESULT get_UserData(BSTR*) override { return refuse("get_UserData"); }
    HRESULT put_UserData(BSTR) override { return refuse("put_UserData"); }
    // The VARIANT is not even set to VT_EMPTY. A caller that clears it afterwards must have
    // initialised it before the call, or VariantClear would act on random contents.
    HRESULT get_Tag(VARIANT*) override { return refuse("get_Tag"); }
    HRESULT put_Tag(VARIANT) override { return refuse("put_Tag"); }
    // An override must write VARIANT_TRUE, which is -1, or VARIANT_FALSE, which is 0. A C++ true
    // stored directly would become 1 and fail a comparison with VARIANT_TRUE.
    HRESULT get_LiveData(VARIANT_BOOL*) override { return refuse("get_LiveData"); }
    HRESULT get_LearnExecuted(VARIANT_BOOL*) override { return refuse("get_LearnExecuted"); }
    HRESULT get_LearnStatus(LONG*) override { return refuse("get_LearnStatus"); }
    HRESULT get_ReadRate(float*) override { return refuse("get_ReadRate"); }
    HRESULT put_ReadRate(float) override { return refuse("put_ReadRate"); }
    HRESULT get_ReadsPerMin(LONG*) override { return refuse("get_ReadsPerMin"); }
    HRESULT put_ReadsPerMin(LONG) override { return refuse("put_ReadsPerMin"); }
    HRESULT get_ReadRateWorst(float*) override { return refuse("get_ReadRateWorst"); }
    HRESULT put_ReadRateWorst(float) override { return refuse("put_ReadRateWorst"); }
    HRESULT get_ReadsPerMinWorst(LONG*) override { return refuse("get_ReadsPerMinWorst"); }
    HRESULT put_ReadsPerMinWorst(LONG) override { return refuse("put_ReadsPerMinWorst"); }
    HRESULT get_CountOverrunTrigger(LONG*) override { return refuse("get_CountOverrunTrigger"); }
    HRESULT put_CountOverrunTrigger(LONG) override { return refuse("put_CountOverrunTrigger"); }
    HRESULT get_CountOverrunDecode(LONG*) override { return refuse("get_CountOverrunDecode"); }
    HRESULT put_CountOverrunDecode(LONG) override { return refuse("put_CountOverrunDecode"); }
    HRESULT get_CountTimeoutAcq(LONG*) override { return refuse("get_CountTimeoutAcq"); }
    HRESULT put_CountTimeoutAcq(LONG) override { return refuse("put_CountTimeoutAcq"); }
    HRESULT get_MemAvail(LONG*) override { return refuse("get_MemAvail"); }
    HRESULT put_MemAvail(LONG) override { return refuse("put_MemAvail"); }
    HRESULT get_MemContig(LONG*) override { return refuse("get_MemContig"); }
    HRESULT put_MemContig(LONG) override { return refuse("put_MemContig"); }
    HRESULT get_MemFragments(LONG*) override { return refuse("get_MemFragments"); }
    HRESULT put_MemFragments(LONG) override { return refuse("put_MemFragments"); }
    HRESULT get_CountTrigger(LONG*) override { return refuse("get_CountTrigger"); }
    HRESULT put_CountTrigger(LONG) override { return refuse("put_CountTrigger"); }
    HRESULT get_CountRetries(LONG*) override { return refuse("get_CountRetries"); }
    HRESULT put_CountRetries(LONG) override { return refuse("put_CountRetries"); }
    HRESULT get_PartQActive(VARIANT_BOOL*) override { return refuse("get_PartQActive"); }
    HRESULT put_PartQActive(VARIANT_BOOL) override { return refuse("put_PartQActive"); }
    HRESULT get_PartQMax(LONG*) override { return refuse("get_PartQMax"); }
    HRESULT put_PartQMax(LONG) override { return refuse("put_PartQMax"); }
    HRESULT get_PartQCurrentCount(LONG*) override { return refuse("get_PartQCurrentCount"); }
    HRESULT put_PartQCurrentCount(LONG) override { return refuse("put_PartQCurrentCount"); }
    HRESULT get_CountLocatedFail(LONG*) override { return refuse("get_CountLocatedFail"); }
    HRESULT put_CountLocatedFail(LONG) override { return refuse("put_CountLocatedFail"); }
    HRESULT get_CountDecodeFail(LONG*) override { return refuse("get_CountDecodeFail"); }
    HRESULT put_CountDecodeFail(LONG) override { return refuse("put_CountDecodeFail"); }
    HRESULT get_CountMatchFail(LONG*) override { return refuse("get_CountMatchFail"); }
    HRESULT put_CountMatchFail(LONG) override { return refuse("put_CountMatchFail"); }
    HRESULT get_AcqQueueMax(LONG*) override { return refuse("get_AcqQueueMax"); }
    HRESULT put_AcqQueueMax(LONG) override { return refuse("put_AcqQueueMax"); }
    HRESULT get_AcqQueueAvail(LONG*) override { return refuse("get_AcqQueueAvail"); }
    HRESULT put_AcqQueueAvail(LONG) override { return refuse("put_AcqQueueAvail"); }
    // The type is the interface common to all standards, so a reader reaches the members of one
    // standard through QueryInterface on the result. That is why the surfaces further down list
    // IDvVerifyReport among their Bases. A refusal differs from the case hasVerifyReport = false
    // sets up, where the call answers an empty reference.
    HRESULT get_VerifyReport(IDvVerifyReport**) override { return refuse("get_VerifyReport"); }
    HRESULT put_VerifyReport(IDvVerifyReport*) override { return refuse("put_VerifyReport"); }
    HRESULT get_SelectedLight(LONG*) override { return refuse("get_SelectedLight"); }
    HRESULT get_SecureCamera(LONG*) override { return refuse("get_SecureCamera"); }
    HRESULT get_SelectedLightName(BSTR*) override { return refuse("get_SelectedLightName"); }
    HRESULT get_XLightChannels(LONG*) override { return refuse("get_XLightChannels"); }
};

// Every member of IDvDecodeReport refuses; a fake overrides what it serves.
class DvDecodeReportSurface : public FakeUnknown<IDvDecodeReport> {
public:
    // Declared again for this report because FakeUnknown<IDvDecodeReport> and
    // FakeUnknown<IDvCycleReport> are unrelated classes with no shared place for it. A fake of
    // each report therefore supplies its own refuse().
    virtual HRESULT refuse(const char* member) = 0;
    HRESULT get_Decoded(VARIANT_BOOL*) override { return refuse("get_Decoded"); }
    HRESULT put_Decoded(VARIANT_BOOL) override { return refuse("put_Decoded"); }
    HRESULT get_Matched(VARIANT_BOOL*) override { return refuse("get_Matched"); }
    HRESULT put_Matched(VARIANT_BOOL) override { return refuse("put_Matched"); }
    HRESULT get_MatchExecuted(VARIANT_BOOL*) override { return refuse("get_MatchExecuted"); }
    HRESULT put_MatchExecuted(VARIANT_BOOL) override { return refuse("put_MatchExecuted"); }
    HRESULT get_DecodeDataLen(LONG*) override { return refuse("get_DecodeDataLen"); }
    HRESULT put_DecodeDataLen(LONG) override { return refuse("put_DecodeDataLen"); }
    HRESULT get_DecodeData(BSTR*) override { return refuse("get_DecodeData"); }
    HRESULT put_DecodeData(BSTR) override { return refuse("put_DecodeData"); }
    // Methods that are not properties pass their plain name, so a search of refused names for the
    // get_ prefix does not find this one or SymbolPosition. No array is created, and the caller
    // has none to destroy.
    HRESULT DecodeDataAsArray(SAFEARRAY**) override { return refuse("DecodeDataAsArray"); }
    HRESULT _SetFromData(LONG_PTR) override { return refuse("_SetFromData"); }
    HRESULT get_Passed(VARIANT_BOOL*) override { return refuse("get_Passed"); }
    HRESULT put_Passed(VARIANT_BOOL) override { return refuse("put_Passed"); }
    HRESULT get_Located(VARIANT_BOOL*) override { return refuse("get_Located"); }
    HRESULT put_Located(VARIANT_BOOL) override { return refuse("put_Located"); }
    HRESULT SymbolPosition(SAFEARRAY**) override { return refuse("SymbolPosition"); }
    HRESULT get_DecodeFailCode(LONG*) override { return refuse("get_DecodeFailCode"); }
    HRESULT put_DecodeFailCode(LONG) override { return refuse("put_DecodeFailCode"); }
    HRESULT SymbolSearchROI(SAFEARRAY**) override { return refuse("SymbolSearchROI"); }
    // All four outputs stay untouched. A caller that ignores the HRESULT would go on with whatever
    // its four variables held before.
    HRESULT SymbolSearchROIGet(LONG*, LONG*, LONG*, LONG*) override { return refuse("SymbolSearchROIGet"); }
    // IDvVerificationReport is a different interface from the IDvVerifyReport that the cycle
    // report hands out. None of the verification surfaces below answers it, so serving this
    // property would take a separate fake.
    HRESULT get_ReportVerification(IDvVerificationReport**) override { return refuse("get_ReportVerification"); }
    HRESULT put_ReportVerification(IDvVerificationReport*) override { return refuse("put_ReportVerification"); }
    HRESULT get_VerificationType(LONG*) override { return refuse("get_VerificationType"); }
    HRESULT put_VerificationType(LONG) override { return refuse("put_VerificationType"); }
    HRESULT get_DecodeDataFormatted(BSTR*) override { return refuse("get_DecodeDataFormatted"); }
    HRESULT put_DecodeDataFormatted(BSTR) override { return refuse("put_DecodeDataFormatted"); }
    HRESULT get_DecodeDataFormattedLen(LONG*) override { return refuse("get_DecodeDataFormattedLen"); }
    HRESULT put_DecodeDataFormattedLen(LONG) override { return refuse("put_DecodeDataFormattedLen"); }
    HRESULT get_DecodeFailString(BSTR*) override { return refuse("get_DecodeFailString"); }
    HRESULT put_DecodeFailString(BSTR) override { return refuse("put_DecodeFailString"); }
    HRESULT get_FormattedOutputEnabled(VARIANT_BOOL*) override { return refuse("get_FormattedOutputEnabled"); }
    HRESULT put_FormattedOutputEnabled(VARIANT_BOOL) override { return refuse("put_FormattedOutputEnabled"); }
};

// Every member of IDvImageReport refuses; a fake overrides what it serves.
class DvImageReportSurface : public FakeUnknown<IDvImageReport> {
public:
    // The image report needs its own declaration for the same reason as the decode report. Names
    // are not qualified by report: get_Passed comes from both the cycle and the decode report, so
    // a fake that wants to tell them apart has to add the report itself.
    virtual HRESULT refuse(const char* member) = 0;
    HRESULT get_AutoPhotometryUsed(VARIANT_BOOL*) override { return refuse("get_AutoPhotometryUsed"); }
    HRESULT put_AutoPhotometryUsed(VARIANT_BOOL) override { return refuse("put_AutoPhotometryUsed"); }
    // These are the gain and exposure of the image. The calibration values CalGain and CalExposure
    // belong to the verification report and take the member() route, so a test that sets one pair
    // does not thereby set the other.
    HRESULT get_Gain(LONG*) override { return refuse("get_Gain"); }
    HRESULT put_Gain(LONG) override { return refuse("put_Gain"); }
    HRESULT get_Exposure(LONG*) override { return refuse("get_Exposure"); }
    HRESULT put_Exposure(LONG) override { return refuse("put_Exposure"); }
    HRESULT get_TimeStamp(VARIANT*) override { return refuse("get_TimeStamp"); }
    HRESULT put_TimeStamp(VARIANT) override { return refuse("put_TimeStamp"); }
    HRESULT get_Width(LONG*) override { return refuse("get_Width"); }
    HRESULT put_Width(LONG) override { return refuse("put_Width"); }
    HRESULT get_Height(LONG*) override { return refuse("get_Height"); }
    HRESULT put_Height(LONG) override { return refuse("put_Height"); }
    HRESULT get_Image(IPictureDisp**) override { return refuse("get_Image"); }
    HRESULT put_Image(IPictureDisp*) override { return refuse("put_Image"); }
    HRESULT _SetFromData(LONG_PTR) override { return refuse("_SetFromData"); }
    HRESULT ImageSave(BSTR) override { return refuse("ImageSave"); }
    HRESULT get_ImageFileName(BSTR*) override { return refuse("get_ImageFileName"); }
    HRESULT put_ImageFileName(BSTR) override { return refuse("put_ImageFileName"); }
    // An indexed property: the two LONG arguments come before the output. The refusal carries only
    // the name, so refused reads of different pixels look alike.
    HRESULT get_Pixel(LONG, LONG, SHORT*) override { return refuse("get_Pixel"); }
    HRESULT Histogram(LONG, LONG, LONG, LONG, SAFEARRAY**) override { return refuse("Histogram"); }
    // Three outputs, an array and two doubles, are all left as they were; nothing is allocated for
    // the caller to release.
    HRESULT StatisticsGet(LONG, LONG, LONG, LONG, SAFEARRAY**, double*, double*) override { return refuse("StatisticsGet"); }
    HRESULT DiffFrom(IDvImageReport*, IDvImageReport**) override { return refuse("DiffFrom"); }
    HRESULT _GetFromData(LONG_PTR) override { return refuse("_GetFromData"); }
    HRESULT _SetFromDiffData(LONG_PTR) override { return refuse("_SetFromDiffData"); }
};

// The verification reports: member() answers every property by its name (without "get_").
class VerifyMembers {
public:
    // This class is a second base beside the COM interface, with an address of its own inside the
    // object. A VerifyMembers pointer must therefore never be handed out as an interface pointer,
    // and lifetime stays with Release.
    virtual ~VerifyMembers() = default;
    // On the verification side the surfaces call this directly only for _SetFromData. Whether a
    // property is refused is decided inside member(), which can call this for a name it does not
    // serve.
    virtual HRESULT refuse(const char* member) = 0;
    // The type of the output pointer picks the overload and the name picks the value. Both are
    // needed: GradeModulation arrives here from the ANSI report but at the IDistributionValue
    // overload from the ISO reports. All eight overloads are pure, so a fake of one standard must
    // define even those its standard never calls. Declaring member() again in a subclass hides the
    // inherited overloads unless a using declaration brings them back.
    virtual HRESULT member(const char* name, IANSIGradeValue** value) = 0;
    virtual HRESULT member(const char* name, IANSIScaledValue** value) = 0;
    virtual HRESULT member(const char* name, IDistributionValue** value) = 0;
    virtual HRESULT member(const char* name, IScaledValue** value) = 0;
    // Reached only under the name Status. The generic surface has no such property, so a report of
    // an unknown type never gets here.
    virtual HRESULT member(const char* name, IStatusValue** value) = 0;
    // Takes the most varied set: the settings, Enabled, ReportType and the single grades
    // CurrentGrade and FinalGrade. Since they share one type, a misspelt name still compiles and
    // shows up only when the fake looks it up.
    virtual HRESULT member(const char* name, LONG* value) = 0;
    // Reached by Ratio and ScanGrades of the ANSI report alone. The caller owns the VARIANT that
    // comes back and clears it, so an array placed in it has to be a fresh one for each read.
    virtual HRESULT member(const char* name, VARIANT* value) = 0;
    // Reached by Score and OneXDim of the ANSI report alone, the two names that FakeSetup keeps in
    // its map of doubles.
    virtual HRESULT member(const char* name, double* value) = 0;
};

// The members every verification report has, answered once for every standard; a standard's
// surface adds only its own.
template <class I, class... Bases>
class VerifySurface : public FakeUnknown<I, Bases...>, public VerifyMembers {
public:
    // The names passed from here on are the keys of FakeSetup and of the read log, so they must
    // match character for character. Working out the value is left to member(): with the default
    // flag word 2, bit 1 is set and a record of version 103600000 or later counts as enabled.
    HRESULT get_Enabled(LONG* value) override { return member("Enabled", value); }
    HRESULT get_ReportType(LONG* value) override { return member("ReportType", value); }
    // Goes to refuse() because it delivers no value, and no member() overload fits a call without
    // an output pointer.
    HRESULT _SetFromData(LONG, LONG_PTR) override { return refuse("_SetFromData"); }
    HRESULT get_TargetCalibContrast(LONG* value) override { return member("TargetCalibContrast", value); }
    HRESULT get_Aperture(LONG* value) override { return member("Aperture", value); }
    HRESULT get_Calibrated(LONG* value) override { return member("Calibrated", value); }
    HRESULT get_CellUnit(LONG* value) override { return member("CellUnit", value); }
    HRESULT get_CellUnitReport(LONG* value) override { return member("CellUnitReport", value); }
    HRESULT get_ContrastMax(LONG* value) override { return member("ContrastMax", value); }
    HRESULT get_ContrastMin(LONG* value) override { return member("ContrastMin", value); }
    HRESULT get_ContrastReport(LONG* value) override { return member("ContrastReport", value); }
    HRESULT get_ECCLevel(LONG* value) override { return member("ECCLevel", value); }
    HRESULT get_Height(LONG* value) override { return member("Height", value); }
    HRESULT get_Width(LONG* value) override { return member("Width", value); }
    HRESULT get_CycleReportVersion(LONG* value) override { return member("CycleReportVersion", value); }
    // Every standard's surface has this property, since the interface is common to all. That only
    // types 5 and 6 serve it is a rule member() has to apply; the surface does not know the
    // record's type.
    HRESULT get_Quality20Z(LONG* value) override { return member("Quality20Z", value); }
    HRESULT get_UIDEnabled(LONG* value) override { return member("UIDEnabled", value); }
    // The version gates are not checked here either. For a record of version 104100000 the calls
    // for XDimensionMin and Wavelength look the same at this level, and member() must answer the
    // first and fail the second, whose gate is 104200000.
    HRESULT get_Angle(LONG* value) override { return member("Angle", value); }
    HRESULT get_TargetCalibReflectance(LONG* value) override { return member("TargetCalibReflectance", value); }
    HRESULT get_XDimensionMax(LONG* value) override { return member("XDimensionMax", value); }
    HRESULT get_XDimensionMin(LONG* value) override { return member("XDimensionMin", value); }
    HRESULT get_Wavelength(LONG* value) override { return member("Wavelength", value); }
    HRESULT get_CalMeanLight(LONG* value) override { return member("CalMeanLight", value); }
    HRESULT get_CalExposure(LONG* value) override { return member("CalExposure", value); }
    HRESULT get_CalGain(LONG* value) override { return member("CalGain", value); }
    HRESULT get_CalBlackOffset(LONG* value) override { return member("CalBlackOffset", value); }
    HRESULT get_AperturePercentage(LONG* value) override { return member("AperturePercentage", value); }
    // A plain LONG, like CalMeanLight, whereas MeanLight of the ISO/AIM report is a value object.
    // The three names are separate keys and reach two different overloads.
    HRESULT get_CurrentMeanLight(LONG* value) override { return member("CurrentMeanLight", value); }
};

// Adds no property and lists no further interface, so a query for any standard's interface ends in
// E_NOINTERFACE. This is the shape a report of a type outside 1-6 needs. The class is still
// abstract until a fake supplies refuse() and member().
class DvVerifyReportSurface : public VerifySurface<IDvVerifyReport> {};

// Naming IDvVerifyReport as a base lets the report be passed around by its common interface and
// queried back to IDvVerifyReportAIM. Both queries return the same address.
class DvVerifyReportAIMSurface : public VerifySurface<IDvVerifyReportAIM, IDvVerifyReport> {
public:
    HRESULT get_OverallGrade(IDistributionValue** value) override { return member("OverallGrade", value); }
    HRESULT get_GradeContrast(IDistributionValue** value) override { return member("GradeContrast", value); }
    HRESULT get_Contrast(IScaledValue** value) override { return member("Contrast", value); }
    HRESULT get_GradeAxialNonuniformity(IDistributionValue** value) override { return member("GradeAxialNonuniformity", value); }
    HRESULT get_AxialNonuniformity(IScaledValue** value) override { return member("AxialNonuniformity", value); }
    // One grade goes with two measured values, PrintGrowthX and PrintGrowthY, so a setup needs one
    // distribution entry but two scaled entries for this parameter.
    HRESULT get_GradePrintGrowth(IDistributionValue** value) override { return member("GradePrintGrowth", value); }
    HRESULT get_PrintGrowthX(IScaledValue** value) override { return member("PrintGrowthX", value); }
    HRESULT get_PrintGrowthY(IScaledValue** value) override { return member("PrintGrowthY", value); }
    HRESULT get_GradeUnusedErrorCorrection(IDistributionValue** value) override { return member("GradeUnusedErrorCorrection", value); }
    HRESULT get_UnusedErrorCorrection(IScaledValue** value) override { return member("UnusedErrorCorrection", value); }
    HRESULT get_CurrentGrade(LONG* value) override { return member("CurrentGrade", value); }
    HRESULT get_Status(IStatusValue** value) override { return member("Status", value); }
};

// The parameters here use the IANSI value interfaces, which FakeSetup fills from arrays of ten.
// Status and OverallGrade are the exceptions and share their overloads with the other standards.
class DvVerifyReportANSISurface : public VerifySurface<IDvVerifyReportANSI, IDvVerifyReport> {
public:
    // This report has FinalGrade where the other standards have CurrentGrade. A setup that fills
    // only CurrentGrade gives this property no value.
    HRESULT get_FinalGrade(LONG* value) override { return member("FinalGrade", value); }
    HRESULT get_Score(double* value) override { return member("Score", value); }
    HRESULT get_OneXDim(double* value) override { return member("OneXDim", value); }
    // Value and grade names do not follow one pattern: Defects pairs with GradeDefects, but
    // PctMinReflectance pairs with GradeMinReflect. A key can't be built by putting Grade in front
    // of the value's name.
    HRESULT get_PctMaxReflectance(IANSIScaledValue** value) override { return member("PctMaxReflectance", value); }
    HRESULT get_PctMinReflectance(IANSIScaledValue** value) override { return member("PctMinReflectance", value); }
    HRESULT get_PctMinEdgeContrast(IANSIScaledValue** value) override { return member("PctMinEdgeContrast", value); }
    HRESULT get_PctSymbolContrast(IANSIScaledValue** value) override { return member("PctSymbolContrast", value); }
    HRESULT get_Modulation(IANSIScaledValue** value) override { return member("Modulation", value); }
    HRESULT get_Defects(IANSIScaledValue** value) override { return member("Defects", value); }
    HRESULT get_Decodability(IANSIScaledValue** value) override { return member("Decodability", value); }
    HRESULT get_StartQuietZone(IANSIScaledValue** value) override { return member("StartQuietZone", value); }
    HRESULT get_StopQuietZone(IANSIScaledValue** value) override { return member("StopQuietZone", value); }
    HRESULT get_GradeScanOverall(IANSIGradeValue** value) override { return member("GradeScanOverall", value); }
    HRESULT get_GradeEdgeDeter(IANSIGradeValue** value) override { return member("GradeEdgeDeter", value); }
    HRESULT get_GradeMinReflect(IANSIGradeValue** value) override { return member("GradeMinReflect", value); }
    HRESULT get_GradeRefDecode(IANSIGradeValue** value) override { return member("GradeRefDecode", value); }
    HRESULT get_GradeMinEdgeContrast(IANSIGradeValue** value) override { return member("GradeMinEdgeContrast", value); }
    HRESULT get_GradeSymbolContrast(IANSIGradeValue** value) override { return member("GradeSymbolContrast", value); }
    HRESULT get_GradeModulation(IANSIGradeValue** value) override { return member("GradeModulation", value); }
    HRESULT get_GradeDefects(IANSIGradeValue** value) override { return member("GradeDefects", value); }
    HRESULT get_GradeDecodability(IANSIGradeValue** value) override { return member("GradeDecodability", value); }
    // The setup holds three ratio numbers and ten scan grades, and arrayLengths can shorten the
    // array. With an entry of 2 for "Ratio", the array keeps the first two of the three numbers.
    HRESULT get_Ratio(VARIANT* value) override { return member("Ratio", value); }
    HRESULT get_ScanGrades(VARIANT* value) override { return member("ScanGrades", value); }
    HRESULT get_Status(IStatusValue** value) override { return member("Status", value); }
    HRESULT get_OverallGrade(IDistributionValue** value) override { return member("OverallGrade", value); }
};

// Shares CurrentGrade, OverallGrade and Status by name with the AIM report, although each
// interface declares them separately. The same member() branch can therefore serve them for both.
class DvVerifyReportIAQGSurface : public VerifySurface<IDvVerifyReportIAQG, IDvVerifyReport> {
public:
    HRESULT get_CurrentGrade(LONG* value) override { return member("CurrentGrade", value); }
    HRESULT get_OverallGrade(IDistributionValue** value) override { return member("OverallGrade", value); }
    HRESULT get_GradeCellSize(IDistributionValue** value) override { return member("GradeCellSize", value); }
    HRESULT get_CellSize(IScaledValue** value) override { return member("CellSize", value); }
    // One dot size grade covers two offsets, and the dot centre below is built the same way. The
    // digit is part of the key, so "DotSizeOffset" alone would match nothing.
    HRESULT get_GradeDotSize(IDistributionValue** value) override { return member("GradeDotSize", value); }
    HRESULT get_DotSizeOffset1(IScaledValue** value) override { return member("DotSizeOffset1", value); }
    HRESULT get_DotSizeOffset2(IScaledValue** value) override { return member("DotSizeOffset2", value); }
    HRESULT get_GradeDotCenter(IDistributionValue** value) override { return member("GradeDotCenter", value); }
    HRESULT get_DotCenterOffset1(IScaledValue** value) override { return member("DotCenterOffset1", value); }
    HRESULT get_DotCenterOffset2(IScaledValue** value) override { return member("DotCenterOffset2", value); }
    HRESULT get_GradeAngleOfDistortion(IDistributionValue** value) override { return member("GradeAngleOfDistortion", value); }
    HRESULT get_AngleOfDistortion(IScaledValue** value) override { return member("AngleOfDistortion", value); }
    // CellFillX and CellFillY are measured values without a grade property in this report, so they
    // need entries in the scaled map only.
    HRESULT get_CellFillX(IScaledValue** value) override { return member("CellFillX", value); }
    HRESULT get_CellFillY(IScaledValue** value) override { return member("CellFillY", value); }
    HRESULT get_Status(IStatusValue** value) override { return member("Status", value); }
    // The position of an override in this class has no effect on callers: the slot in the method
    // table comes from the interface's own declaration order.
    HRESULT get_GradeOvality(IDistributionValue** value) override { return member("GradeOvality", value); }
    HRESULT get_Ovality(IScaledValue** value) override { return member("Ovality", value); }
};

// Answers three report interfaces with one pointer, so a reader may ask for either
// IDvVerifyReportDPM or IDvVerifyReportQELS and reach the same members. Leaving
// IDvVerifyReportQELS out of the list would still compile, but a query for it would then fail.
class DvVerifyReportDPMSurface : public VerifySurface<IDvVerifyReportDPM, IDvVerifyReportQELS, IDvVerifyReport> {
public:
    HRESULT get_OverallGrade(IDistributionValue** value) override { return member("OverallGrade", value); }
    HRESULT get_GradeCellSize(IDistributionValue** value) override { return member("GradeCellSize", value); }
    HRESULT get_GradeCenterOffset(IDistributionValue** value) override { return member("GradeCenterOffset", value); }
    HRESULT get_GradeSizeOffset(IDistributionValue** value) override { return member("GradeSizeOffset", value); }
    // A single grade for the two values CellModulation1 and CellModulation2. Cell size, centre
    // offset, size offset and border match have one value each.
    HRESULT get_GradeCellModulation(IDistributionValue** value) override { return member("GradeCellModulation", value); }
    HRESULT get_CurrentGrade(LONG* value) override { return member("CurrentGrade", value); }
    HRESULT get_GradeBorderMatch(IDistributionValue** value) override { return member("GradeBorderMatch", value); }
    HRESULT get_GradeContrast(IDistributionValue** value) override { return member("GradeContrast", value); }
    HRESULT get_GradeAxialNonuniformity(IDistributionValue** value) override { return member("GradeAxialNonuniformity", value); }
    HRESULT get_GradePrintGrowth(IDistributionValue** value) override { return member("GradePrintGrowth", value); }
    HRESULT get_GradeUnusedErrorCorrection(IDistributionValue** value) override { return member("GradeUnusedErrorCorrection", value); }
    HRESULT get_GradeAngleOfDistortion(IDistributionValue** value) override { return member("GradeAngleOfDistortion", value); }
    HRESULT get_CellSize(IScaledValue** value) override { return member("CellSize", value); }
    HRESULT get_CenterOffset(IScaledValue** value) override { return member("CenterOffset", value); }
    HRESULT get_SizeOffset(IScaledValue** value) override { return member("SizeOffset", value); }
    HRESULT get_CellModulation1(IScaledValue** value) override { return member("CellModulation1", value); }
    HRESULT get_CellModulation2(IScaledValue** value) override { return member("CellModulation2", value); }
    HRESULT get_BorderMatch(IScaledValue** value) override { return member("BorderMatch", value); }
    HRESULT get_Contrast(IScaledValue** value) override { return member("Contrast", value); }
    HRESULT get_AxialNonuniformity(IScaledValue** value) override { return member("AxialNonuniformity", value); }
    HRESULT get_PrintGrowthX(IScaledValue** value) override { return member("PrintGrowthX", value); }
    HRESULT get_PrintGrowthY(IScaledValue** value) override { return member("PrintGrowthY", value); }
    HRESULT get_UnusedErrorCorrection(IScaledValue** value) override { return member("UnusedErrorCorrection", value); }
    HRESULT get_AngleOfDistortion(IScaledValue** value) override { return member("AngleOfDistortion", value); }
    HRESULT get_Status(IStatusValue** value) override { return member("Status", value); }
};

// The members of the ISO reports; the ISO/AIM report has them and three more.
template <class I>
class ISOSurface : public VerifySurface<I, IDvVerifyReport> {
public:
    // The this-> is required here: the base class depends on the template parameter I, and the
    // compiler does not look into such a base for an unqualified name. The surfaces of the other
    // standards have no open parameter in their base and can call member() directly.
    HRESULT get_Status(IStatusValue** value) override { return this->member("Status", value); }
    HRESULT get_CurrentGrade(LONG* value) override { return this->member("CurrentGrade", value); }
    HRESULT get_OverallGrade(IDistributionValue** value) override { return this->member("OverallGrade", value); }
    HRESULT get_GradeContrast(IDistributionValue** value) override { return this->member("GradeContrast", value); }
    HRESULT get_Contrast(IScaledValue** value) override { return this->member("Contrast", value); }
    HRESULT get_GradeAxialNonuniformity(IDistributionValue** value) override { return this->member("GradeAxialNonuniformity", value); }
    HRESULT get_AxialNonuniformity(IScaledValue** value) override { return this->member("AxialNonuniformity", value); }
    HRESULT get_GradeGridNonuniformity(IDistributionValue** value) override { return this->member("GradeGridNonuniformity", value); }
    HRESULT get_GridNonuniformity(IScaledValue** value) override { return this->member("GridNonuniformity", value); }
    HRESULT get_GradeUnusedErrorCorrection(IDistributionValue** value) override { return this->member("GradeUnusedErrorCorrection", value); }
    HRESULT get_UnusedErrorCorrection(IScaledValue** value) override { return this->member("UnusedErrorCorrection", value); }
    // Fixed pattern damage, modulation and reference decode have a grade but no measured value in
    // this report. The reverse holds for print growth and cell size, which have values and no
    // grade.
    HRESULT get_GradeFixedPatternDamage(IDistributionValue** value) override { return this->member("GradeFixedPatternDamage", value); }
    HRESULT get_GradeModulation(IDistributionValue** value) override { return this->member("GradeModulation", value); }
    HRESULT get_PrintGrowthX(IScaledValue** value) override { return this->member("PrintGrowthX", value); }
    HRESULT get_PrintGrowthY(IScaledValue** value) override { return this->member("PrintGrowthY", value); }
    HRESULT get_CellSize(IScaledValue** value) override { return this->member("CellSize", value); }
    HRESULT get_GradeReferenceDecode(IDistributionValue** value) override { return this->member("GradeReferenceDecode", value); }
};

// The shared members are all this report needs. It answers IDvVerifyReportISO and IDvVerifyReport,
// but not the ISO/AIM interface.
class DvVerifyReportISOSurface : public ISOSurface<IDvVerifyReportISO> {};

// Built from the same template, yet unrelated to the ISO surface as a type. A query for
// IDvVerifyReportISO gets E_NOINTERFACE here, because ISOSurface lists only IDvVerifyReport beside
// I.
class DvVerifyReportISOAIMSurface : public ISOSurface<IDvVerifyReportISOAIM> {
public:
    // The three members below can call member() without this->, since the base is now a concrete
    // class. Their version gate, 104300000, is again left to member().
    HRESULT get_GradeMinReflectance(IDistributionValue** value) override { return member("GradeMinReflectance", value); }
    HRESULT get_MinReflectance(IScaledValue** value) override { return member("MinReflectance", value); }
    HRESULT get_MeanLight(IScaledValue** value) override { return member("MeanLight", value); }
};

}  // namespace vgtest
