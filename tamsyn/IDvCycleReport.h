// The report of one read cycle: the counters, rates, timings, memory and queue figures of its
// record, and the decode, image and verification reports embedded in it. The connections create
// one around each received record (by class identifier, then _SetFromData with the record holder)
// and hand it to their clients.
#pragma once
#include "platform/com/dispatch.h"
#include "tamsyn/IDvDecodeReport.h"
#include "tamsyn/IDvImageReport.h"
#include "tamsyn/IDvVerifyReport.h"
#include "tamsyn/tamsyn_ids.h"

// Callers see one flat set of properties over the record that _SetFromData takes in. Results come
// back through the pointer argument, and the HRESULT carries only success or failure. The
// declaration order fixes the virtual table: nine get_ and put_ pairs come first, _SetFromData is
// the nineteenth method and get_Passed the twentieth. Moving or inserting one breaks every caller
// built against the old order.
struct IDvCycleReport : IDispatch {
    static constexpr IID IID_ = IID_IDvCycleReport;
    virtual HRESULT get_PID(LONG* value) = 0;
    virtual HRESULT put_PID(LONG value) = 0;
    virtual HRESULT get_CountCycle(LONG* value) = 0;
    virtual HRESULT put_CountCycle(LONG value) = 0;
    virtual HRESULT get_CountPassed(LONG* value) = 0;
    virtual HRESULT put_CountPassed(LONG value) = 0;
    virtual HRESULT get_CountDecodes(LONG* value) = 0;
    virtual HRESULT put_CountDecodes(LONG value) = 0;
    virtual HRESULT get_CountMatches(LONG* value) = 0;
    virtual HRESULT put_CountMatches(LONG value) = 0;
    virtual HRESULT get_TimeCycle(LONG* value) = 0;
    virtual HRESULT put_TimeCycle(LONG value) = 0;
    virtual HRESULT get_TimeDecode(LONG* value) = 0;
    virtual HRESULT put_TimeDecode(LONG value) = 0;
    // An embedded report is handed out as an interface pointer; by COM convention it carries a
    // reference that the caller releases.
    virtual HRESULT get_ReportDecode(IDvDecodeReport** value) = 0;
    virtual HRESULT put_ReportDecode(IDvDecodeReport* value) = 0;
    virtual HRESULT get_ReportImage(IDvImageReport** value) = 0;
    virtual HRESULT put_ReportImage(IDvImageReport* value) = 0;
    // Internal: data is the address of a record holder (CCycleReport) whose record this report takes.
    virtual HRESULT _SetFromData(LONG_PTR data) = 0;
    // VARIANT_TRUE is -1, not 1, so test the result against VARIANT_FALSE instead of comparing it
    // with 1 or a C++ true.
    virtual HRESULT get_Passed(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Passed(VARIANT_BOOL value) = 0;
    virtual HRESULT get_CountLocated(LONG* value) = 0;
    virtual HRESULT put_CountLocated(LONG value) = 0;
    virtual HRESULT get_CountAlarms(LONG* value) = 0;
    virtual HRESULT put_CountAlarms(LONG value) = 0;
    // The average has no put_, while the maximum below has one. The decode, acq and processing
    // times follow the same pattern, so a client can overwrite a peak but not an average.
    virtual HRESULT get_TimeCycleAvg(LONG* value) = 0;
    virtual HRESULT get_TimeCycleMax(LONG* value) = 0;
    virtual HRESULT put_TimeCycleMax(LONG value) = 0;
    virtual HRESULT get_TimeDecodeAvg(LONG* value) = 0;
    virtual HRESULT get_TimeDecodeMax(LONG* value) = 0;
    virtual HRESULT put_TimeDecodeMax(LONG value) = 0;
    virtual HRESULT get_TimeAcq(LONG* value) = 0;
    virtual HRESULT put_TimeAcq(LONG value) = 0;
    virtual HRESULT get_TimeAcqAvg(LONG* value) = 0;
    virtual HRESULT get_TimeAcqMax(LONG* value) = 0;
    virtual HRESULT put_TimeAcqMax(LONG value) = 0;
    virtual HRESULT get_TimeProcessing(LONG* value) = 0;
    virtual HRESULT put_TimeProcessing(LONG value) = 0;
    virtual HRESULT get_TimeProcessingAvg(LONG* value) = 0;
    virtual HRESULT get_TimeProcessingMax(LONG* value) = 0;
    virtual HRESULT put_TimeProcessingMax(LONG value) = 0;
    // By COM convention the caller frees the string it gets, and keeps ownership of the one it
    // passes to put_Comment. The same holds for UserData.
    virtual HRESULT get_Comment(BSTR* value) = 0;
    virtual HRESULT put_Comment(BSTR value) = 0;
    virtual HRESULT get_UserData(BSTR* value) = 0;
    virtual HRESULT put_UserData(BSTR value) = 0;
    // A VARIANT can hold a number, a string or an object, so the caller must look at its vt before
    // using the value and call VariantClear on it afterwards.
    virtual HRESULT get_Tag(VARIANT* value) = 0;
    virtual HRESULT put_Tag(VARIANT value) = 0;
    // This and the two learn properties have no put_, so a client can read them but not set them
    // through this interface.
    virtual HRESULT get_LiveData(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_LearnExecuted(VARIANT_BOOL* value) = 0;
    virtual HRESULT get_LearnStatus(LONG* value) = 0;
    // A 4-byte float, not a double: the variable passed in must have exactly this type.
    // ReadsPerMin is a LONG and can't carry a fraction.
    virtual HRESULT get_ReadRate(float* value) = 0;
    virtual HRESULT put_ReadRate(float value) = 0;
    virtual HRESULT get_ReadsPerMin(LONG* value) = 0;
    virtual HRESULT put_ReadsPerMin(LONG value) = 0;
    // The worst figures are separate properties with their own put_, so each keeps the type of its
    // current counterpart: float for the rate, LONG for reads per minute.
    virtual HRESULT get_ReadRateWorst(float* value) = 0;
    virtual HRESULT put_ReadRateWorst(float value) = 0;
    virtual HRESULT get_ReadsPerMinWorst(LONG* value) = 0;
    virtual HRESULT put_ReadsPerMinWorst(LONG value) = 0;
    virtual HRESULT get_CountOverrunTrigger(LONG* value) = 0;
    virtual HRESULT put_CountOverrunTrigger(LONG value) = 0;
    virtual HRESULT get_CountOverrunDecode(LONG* value) = 0;
    virtual HRESULT put_CountOverrunDecode(LONG value) = 0;
    virtual HRESULT get_CountTimeoutAcq(LONG* value) = 0;
    virtual HRESULT put_CountTimeoutAcq(LONG value) = 0;
    virtual HRESULT get_MemAvail(LONG* value) = 0;
    virtual HRESULT put_MemAvail(LONG value) = 0;
    virtual HRESULT get_MemContig(LONG* value) = 0;
    virtual HRESULT put_MemContig(LONG value) = 0;
    virtual HRESULT get_MemFragments(LONG* value) = 0;
    virtual HRESULT put_MemFragments(LONG value) = 0;
    virtual HRESULT get_CountTrigger(LONG* value) = 0;
    virtual HRESULT put_CountTrigger(LONG value) = 0;
    virtual HRESULT get_CountRetries(LONG* value) = 0;
    virtual HRESULT put_CountRetries(LONG value) = 0;
    // The three PartQ properties give only the queue's state; the stored reports themselves travel
    // in an IDvCycleReportCollection.
    virtual HRESULT get_PartQActive(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_PartQActive(VARIANT_BOOL value) = 0;
    virtual HRESULT get_PartQMax(LONG* value) = 0;
    virtual HRESULT put_PartQMax(LONG value) = 0;
    virtual HRESULT get_PartQCurrentCount(LONG* value) = 0;
    virtual HRESULT put_PartQCurrentCount(LONG value) = 0;
    virtual HRESULT get_CountLocatedFail(LONG* value) = 0;
    virtual HRESULT put_CountLocatedFail(LONG value) = 0;
    virtual HRESULT get_CountDecodeFail(LONG* value) = 0;
    virtual HRESULT put_CountDecodeFail(LONG value) = 0;
    virtual HRESULT get_CountMatchFail(LONG* value) = 0;
    virtual HRESULT put_CountMatchFail(LONG value) = 0;
    virtual HRESULT get_AcqQueueMax(LONG* value) = 0;
    virtual HRESULT put_AcqQueueMax(LONG value) = 0;
    virtual HRESULT get_AcqQueueAvail(LONG* value) = 0;
    virtual HRESULT put_AcqQueueAvail(LONG value) = 0;
    // The third embedded report, with the same reference rule as ReportDecode and ReportImage,
    // though it stands far from them in the table.
    virtual HRESULT get_VerifyReport(IDvVerifyReport** value) = 0;
    virtual HRESULT put_VerifyReport(IDvVerifyReport* value) = 0;
    // From here to the end the properties are read-only.
    virtual HRESULT get_SelectedLight(LONG* value) = 0;
    virtual HRESULT get_SecureCamera(LONG* value) = 0;
    // A string the caller frees, unlike the LONG of SelectedLight.
    virtual HRESULT get_SelectedLightName(BSTR* value) = 0;
    virtual HRESULT get_XLightChannels(LONG* value) = 0;
};

// Declares the specialization before any use. Without it, a source file could instantiate the
// general template instead of the table defined for this interface, and the compiler need not
// report the mismatch.
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvCycleReport>();
