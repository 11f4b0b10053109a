/*
 * Holds the results of one camera cycle and offers them as a COM object, to early-bound callers
 * and to scripts through IDispatch. _SetFromData takes over a finished cycle record: its fixed
 * bytes are copied into m_rec, while the image, decode and verify buffers move on to embedded
 * report objects. The plain getters and putters then read and write m_rec directly, the averages
 * are worked out from its sums at each read, and the fields about lights depend on the version of
 * the last record. Comment, user data and tag belong to the caller and are untouched by a new
 * record. The dispatch table at the end gives the members their names and numbers for late
 * binding.
 */
#include "tamsyn/IDvCycleReport.h"

#include <cstring>
#include <memory>

#include "platform/com/propout.h"
#include "platform/com/cocreate.h"
#include "platform/com/object.h"
#include "tamsyn/DvReportParts.h"
#include "tamsyn/comerror.h"
#include "tamsyn/factories.h"
#include "tamsyn/reportfactories.h"
#include "tamsyn/strings.h"
#include "tamsyn/tamsyn_enums.h"

namespace {

// Revisions that added fields at the end of the record.
constexpr LONG kLightVersion = 104100000;      // SecureCamera, SelectedLight
// Both limits are compared with m_version. A record of version 104150000, for example, yields
// SelectedLight but not SelectedLightName.
constexpr LONG kLightNameVersion = 104200000;  // SelectedLightName, XLightChannels

// VARIANT_TRUE is -1, so a flag put by a caller is stored as 1 instead; any other nonzero value
// becomes 1 as well.
LONG fromBool(VARIANT_BOOL b) { return b ? 1 : 0; }

// Lets a unique_ptr give the detached record back through FreeCycleRecord on every way out of
// _SetFromData, the early error returns included.
struct RecordFree {
    void operator()(CYCLEREPORT* r) const { FreeCycleRecord(r); }
};

// Moves a record buffer out as a plain malloc'd block (RecordBuffer frees with free too).
template <class T>
T* takeBuffer(RecordBuffer& b, size_t* size) {
    *size = b.size();
    // The size is read before the release, while the buffer still describes the block. From here
    // on the caller owns the block and has to hand it to a part that FreePart cleans up.
    return reinterpret_cast<T*>(b.release());
}

// A new object has an image and a decode report but no verify report; that one arrives with the
// first _SetFromData or put_VerifyReport.
class DvCycleReport : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IDvCycleReport>, public ISupportErrorInfo {
public:
    NV_COM_MAP_BEGIN(DvCycleReport)
    NV_COM_ENTRY(IDvCycleReport)
    NV_COM_ENTRY_VIA(IDispatch, IDvCycleReport)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_MAP_END()

    DvCycleReport() { std::memset(&m_rec, 0, sizeof m_rec); }

    // A failure to create either embedded report is passed on as the result of the construction,
    // so both slots are filled when this succeeds.
    HRESULT FinalConstruct() {
        HRESULT hr = makeImageReport();
        if (FAILED(hr)) return hr;
        return makeDecodeReport();
    }
    // Lets go of everything that refers to memory or objects outside this one; m_rec and m_version
    // are plain values and need no release.
    void FinalRelease() {
        m_image.reset();
        m_decode.reset();
        m_verify.reset();
        m_comment = nvcom::Bstr();
        m_userData = nvcom::Bstr();
        m_tag.clear();
    }

    // Error details are announced for IDvCycleReport alone, the interface named when an embedded
    // report can't be created.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == IDvCycleReport::IID_ ? S_OK : S_FALSE;
    }

// Defines the getter and putter of a LONG property kept directly in the record. The putter stores
// any value unchecked, and the next _SetFromData overwrites it.
#define TAMSYN_FIELD(name, field)                                   \
    HRESULT get_##name(LONG* v) override { return nvcom::outValue(field, v); } \
    HRESULT put_##name(LONG v) override {                           \
        field = v;                                                  \
        return S_OK;                                                \
    }
// The same for a field of m_rec.SystemInfo that has the property's own name.
#define TAMSYN_STAT(name) TAMSYN_FIELD(name, m_rec.SystemInfo.name)
// The same for a flag: a LONG in the record, a VARIANT_BOOL to the caller.
#define TAMSYN_BOOL(name, field)                                                 \
    HRESULT get_##name(VARIANT_BOOL* v) override { return nvcom::outBool(field, v); } \
    HRESULT put_##name(VARIANT_BOOL v) override {                                \
        field = fromBool(v);                                                     \
        return S_OK;                                                             \
    }

    TAMSYN_FIELD(PID, m_rec.PID)
    TAMSYN_STAT(CountCycle)
    TAMSYN_STAT(CountPassed)
    TAMSYN_STAT(CountDecodes)
    TAMSYN_STAT(CountMatches)
    TAMSYN_STAT(TimeCycle)
    TAMSYN_STAT(TimeDecode)

    HRESULT get_ReportDecode(IDvDecodeReport** v) override { return held(m_decode, v); }
    // The object put here is the one the next _SetFromData fills. After a null, that call finds
    // the slot empty and creates a fresh report.
    HRESULT put_ReportDecode(IDvDecodeReport* v) override { return replace(m_decode, v); }
    HRESULT get_ReportImage(IDvImageReport** v) override { return held(m_image, v); }
    HRESULT put_ReportImage(IDvImageReport* v) override { return replace(m_image, v); }

    // The argument is the address of a CCycleReport as an integer, so it has meaning only within
    // this process. The record is detached from that object and belongs to this call; a null
    // address or an object without a record gives E_POINTER and changes nothing here.
    HRESULT _SetFromData(LONG_PTR data) override {
        if (!data) return E_POINTER;
        std::unique_ptr<CYCLEREPORT, RecordFree> record(reinterpret_cast<CCycleReport*>(data)->DetachRecord());
        if (!record) return E_POINTER;
        // The fixed bytes become this report's copy; the buffers go on to the embedded reports.
        std::memcpy(&m_rec, &record->Wire(), sizeof m_rec);

        // The slot is empty when a caller has put null, or an object without the interface, since
        // construction.
        if (!m_image) {
            HRESULT hr = makeImageReport();
            if (FAILED(hr)) return hr;
        }
        DvImagePart image;
        image.fields = m_rec.ImgReport;
        // Pixels are passed on only if the buffer holds exactly the announced number of bytes.
        // Otherwise the image report gets its fields without pixels, and the buffer is freed with
        // the record. The test for a positive size comes first because the cast would turn a
        // negative one into a huge number.
        if (record->ImageSize() > 0 && record->ImageBuf.size() == static_cast<size_t>(record->ImageSize())) {
            size_t n = 0;
            image.pool = record->ImageBuf.pool();  // the pixels go back to the link's pool
            image.pixels = takeBuffer<BYTE>(record->ImageBuf, &n);
            image.pixelWidth = m_rec.ImgReport.Width;
            image.pixelHeight = m_rec.ImgReport.Height;
        }
        // The part is a local variable, so the report has to take what it wants during this call.
        // The result isn't examined: FreePart follows in either case and deals with whatever was
        // left.
        m_image->_SetFromData(reinterpret_cast<LONG_PTR>(&image));
        FreePart(image);  // nothing, when the image report took it
        // The image fields now live in the embedded report. This must stay after the part is
        // filled, since its fields, width and height are read from here.
        std::memset(&m_rec.ImgReport, 0, sizeof m_rec.ImgReport);

        if (!m_decode) {
            HRESULT hr = makeDecodeReport();
            if (FAILED(hr)) return hr;
        }
        DvDecodePart decode;
        decode.fields = m_rec.DecodeReport;
        // Each call sets the matching size in the part too; both text blocks then change owner
        // together in the one call below.
        decode.decodeData = takeBuffer<char>(record->DecodeDataBuf, &decode.decodeDataSize);
        decode.formatted = takeBuffer<char>(record->DecodeDataFormattedBuf, &decode.formattedSize);
        m_decode->_SetFromData(reinterpret_cast<LONG_PTR>(&decode));
        FreePart(decode);
        std::memset(&m_rec.DecodeReport, 0, sizeof m_rec.DecodeReport);

        const VERIFYREPORTHEADER& vh = m_rec.VerifyHeader;
        // Without the verify flag the general report class is used, whatever the type says.
        if (vh.VerifyFlag == 0) {
            m_verify.reset();
            tamsyn::createReportObject<IDvVerifyReport>(CLSID_DvVerifyReport, &m_verify);
        } else if (const CLSID* clsid = verifyClassOf(vh.VerifyType)) {
            // Emptied first, so that the previous cycle's report doesn't stay in place if the
            // creation fails. A flagged record of a type without a class skips both branches, and
            // the header then goes to the report already held, if there is one.
            m_verify.reset();
            tamsyn::createReportObject<IDvVerifyReport>(*clsid, &m_verify);
        }
        // Null here when the creation failed or an unknown type met an empty slot; the verify
        // block is then freed with the record.
        if (m_verify) {
            DvVerifyHeaderPart header;
            header.fields = vh;
            header.block = takeBuffer<BYTE>(record->VerifyBlockBuf, &header.blockSize);
            // The version is taken from the new record because m_version still holds that of the
            // previous one.
            m_verify->_SetFromData(m_rec.Version, reinterpret_cast<LONG_PTR>(&header));
            FreePart(header);
        }
        m_version = m_rec.Version;
        return S_OK;  // the record and whatever buffer nobody took are freed here
    }

    TAMSYN_BOOL(Passed, m_rec.Passed)
    TAMSYN_STAT(CountLocated)
    TAMSYN_STAT(CountAlarms)
    // The cycle time is averaged over one cycle less than the others.
    HRESULT get_TimeCycleAvg(LONG* v) override {
        // With 5 cycles and a sum of 400 the result is 400 / 4 = 100, where average() would give
        // 80. Counts below 2 give 0, which also keeps the divisor from being zero.
        const LONG n = m_rec.SystemInfo.CountCycle;
        return nvcom::outValue(n < 2 ? 0 : m_rec.SystemInfo.TimeCycleSum / (n - 1), v);
    }
    TAMSYN_STAT(TimeCycleMax)
    HRESULT get_TimeDecodeAvg(LONG* v) override { return nvcom::outValue(average(m_rec.SystemInfo.TimeDecodeSum), v); }
    TAMSYN_STAT(TimeDecodeMax)
    TAMSYN_STAT(TimeAcq)
    HRESULT get_TimeAcqAvg(LONG* v) override { return nvcom::outValue(average(m_rec.SystemInfo.TimeAcqSum), v); }
    TAMSYN_STAT(TimeAcqMax)
    TAMSYN_STAT(TimeProcessing)
    HRESULT get_TimeProcessingAvg(LONG* v) override { return nvcom::outValue(average(m_rec.SystemInfo.TimeProcessingSum), v); }
    TAMSYN_STAT(TimeProcessingMax)

    HRESULT get_Comment(BSTR* v) override { return text(m_comment, v); }
    HRESULT put_Comment(BSTR v) override { return setText(m_comment, v); }
    HRESULT get_UserData(BSTR* v) override { return text(m_userData, v); }
    HRESULT put_UserData(BSTR v) override { return setText(m_userData, v); }
    // The caller's VARIANT may be uninitialised, and VariantCopy clears its destination before
    // writing, so it has to be made empty first.
    HRESULT get_Tag(VARIANT* v) override {
        if (!v) return E_POINTER;
        VariantInit(v);
        return VariantCopy(v, &m_tag);
    }
    // VariantCopy releases the old tag and makes a copy of its own; the caller keeps ownership of
    // the argument. Its error, if any, goes back to the caller.
    HRESULT put_Tag(VARIANT v) override { return VariantCopy(&m_tag, &v); }

    HRESULT get_LiveData(VARIANT_BOOL* v) override { return nvcom::outBool(m_rec.LiveData, v); }
    // A negative status means that no learning took place; 0 already counts as executed.
    HRESULT get_LearnExecuted(VARIANT_BOOL* v) override { return nvcom::outBool(m_rec.LearnStatus >= 0, v); }
    // Every negative status is reported as the single value LEARNSTATUS_UNKNOWN.
    HRESULT get_LearnStatus(LONG* v) override {
        return nvcom::outValue(m_rec.LearnStatus >= 0 ? m_rec.LearnStatus : static_cast<LONG>(LEARNSTATUS_UNKNOWN), v);
    }
    HRESULT get_ReadRate(float* v) override { return nvcom::outValue(m_rec.SystemInfo.ReadRate, v); }
    // Written out by hand, as are the other read rate accessors, because the field macros deal in
    // LONG and this value is a float.
    HRESULT put_ReadRate(float v) override {
        m_rec.SystemInfo.ReadRate = v;
        return S_OK;
    }
    TAMSYN_STAT(ReadsPerMin)
    HRESULT get_ReadRateWorst(float* v) override { return nvcom::outValue(m_rec.SystemInfo.ReadRateWorst, v); }
    HRESULT put_ReadRateWorst(float v) override {
        m_rec.SystemInfo.ReadRateWorst = v;
        return S_OK;
    }
    TAMSYN_STAT(ReadsPerMinWorst)
    TAMSYN_STAT(CountOverrunTrigger)
    TAMSYN_STAT(CountOverrunDecode)
    TAMSYN_STAT(CountTimeoutAcq)
    TAMSYN_STAT(MemAvail)
    TAMSYN_STAT(MemContig)
    TAMSYN_STAT(MemFragments)
    TAMSYN_FIELD(CountTrigger, m_rec.CountTrigger)
    TAMSYN_FIELD(CountRetries, m_rec.CountRetries)
    TAMSYN_BOOL(PartQActive, m_rec.SystemInfo.PartQActive)
    TAMSYN_STAT(PartQMax)
    TAMSYN_STAT(PartQCurrentCount)
    TAMSYN_STAT(CountLocatedFail)
    TAMSYN_STAT(CountDecodeFail)
    TAMSYN_STAT(CountMatchFail)
    TAMSYN_STAT(AcqQueueMax)
    TAMSYN_STAT(AcqQueueAvail)

    HRESULT get_VerifyReport(IDvVerifyReport** v) override { return held(m_verify, v); }
    // Unlike the image and decode reports, an object put here is replaced by the next record if
    // that has no verify flag or has a known verify type.
    HRESULT put_VerifyReport(IDvVerifyReport* v) override { return replace(m_verify, v); }

    // For a record older than the field the call fails with E_FAIL, so that a caller can't mistake
    // a missing value for a real one; a null pointer still gives E_POINTER.
    HRESULT get_SelectedLight(LONG* v) override {
        if (m_version < kLightVersion) return v ? E_FAIL : E_POINTER;
        return nvcom::outValue(m_rec.SelectedLight, v);
    }
    // This one doesn't fail for older records but answers 0.
    HRESULT get_SecureCamera(LONG* v) override { return nvcom::outValue(m_version < kLightVersion ? 0 : m_rec.SecureCamera, v); }
    HRESULT get_SelectedLightName(BSTR* v) override {
        if (m_version < kLightNameVersion) return v ? E_FAIL : E_POINTER;
        const char* name = m_rec.SelectedLightName;
        // The name is a fixed array that may be filled to its last byte without a terminator, so
        // the search is bounded by the array's size. If no zero byte is found, the whole array is
        // the name.
        const void* nul = std::memchr(name, 0, sizeof m_rec.SelectedLightName);
        const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - name) : sizeof m_rec.SelectedLightName;
        return nvcom::outText(std::string_view(name, n), v);
    }
    HRESULT get_XLightChannels(LONG* v) override {
        if (m_version < kLightNameVersion) return v ? E_FAIL : E_POINTER;
        return nvcom::outValue(m_rec.XLightChannels, v);
    }

#undef TAMSYN_FIELD
#undef TAMSYN_STAT
#undef TAMSYN_BOOL

private:
    // Whole-number average per cycle, cut off towards zero: a sum of 250 over 4 cycles gives 62. A
    // count below 1 gives 0. CountCycle can be put by callers, and doing so changes the averages
    // read afterwards.
    LONG average(LONG sum) const {
        const LONG n = m_rec.SystemInfo.CountCycle;
        return n < 1 ? 0 : sum / n;
    }
    template <class I>
    static HRESULT held(const nvcom::ComPtr<I>& slot, I** v) {
        return nvcom::outObject(slot, v);
    }
    // A null argument, or an object without the interface, leaves the slot empty.
    template <class I>
    static HRESULT replace(nvcom::ComPtr<I>& slot, I* v) {
        // The new reference is obtained before the old one is dropped, so putting the object that
        // is already held can't destroy it midway. The result of the query is ignored on purpose
        // of the rule above: the caller gets S_OK even if the slot ends up empty.
        nvcom::ComPtr<I> next;
        if (v) v->QueryInterface(I::IID_, next.putVoid());
        slot = std::move(next);
        return S_OK;
    }
    static HRESULT text(const nvcom::Bstr& t, BSTR* v) { return nvcom::outTextOrNull(t.sv(), v); }
    static HRESULT setText(nvcom::Bstr& t, BSTR v) {
        // SysStringLen gives 0 for a null BSTR, so null and an empty string are stored alike, as
        // no text.
        t = SysStringLen(v) ? nvcom::Bstr(nvcom::view(v)) : nvcom::Bstr();
        return S_OK;
    }

    // Picks the verify report class for the record's type. Null tells _SetFromData to create
    // nothing and keep the slot as it is.
    static const CLSID* verifyClassOf(LONG type) {
        switch (type) {
        case VERTYPE_AIM: return &CLSID_DvVerifyReportAIM;
        case VERTYPE_ANSI: return &CLSID_DvVerifyReportANSI;
        case VERTYPE_IAQG: return &CLSID_DvVerifyReportIAQG;
        // A separate case for the QELS type would be a duplicate label and wouldn't compile.
        case VERTYPE_DPM: return &CLSID_DvVerifyReportDPM;  // also the QELS type: same value
        case VERTYPE_ISO: return &CLSID_DvVerifyReportISO;
        case VERTYPE_ISOAIM: return &CLSID_DvVerifyReportISOAIM;
        default: return nullptr;
        }
    }

    // Serves construction and also _SetFromData, which calls it to refill an emptied slot. A
    // failure is reported with a message of its own through ReportComError.
    HRESULT makeImageReport() {
        HRESULT hr = tamsyn::createReportObject<IDvImageReport>(CLSID_DvImageReport, &m_image);
        if (FAILED(hr)) return tamsyn::ReportComError(CLSID_DvCycleReport, IID_IDvCycleReport, hr, tamsyn::IDS_NO_IMAGE_REPORT);
        return S_OK;
    }
    HRESULT makeDecodeReport() {
        HRESULT hr = tamsyn::createReportObject<IDvDecodeReport>(CLSID_DvDecodeReport, &m_decode);
        if (FAILED(hr)) return tamsyn::ReportComError(CLSID_DvCycleReport, IID_IDvCycleReport, hr, tamsyn::IDS_NO_DECODE_REPORT);
        return S_OK;
    }

    // Has to remain a plain structure without owning members, because the constructor clears it
    // with memset and _SetFromData overwrites it with memcpy. Its image and decode parts are zero
    // after a record was taken over.
    CYCLEREPORT_WIRE m_rec;
    // Version of the last record taken over, which decides what the light getters answer. It is 0
    // until then, so on a new object SelectedLight, SelectedLightName and XLightChannels fail.
    LONG m_version = 0;
    nvcom::ComPtr<IDvImageReport> m_image;
    nvcom::ComPtr<IDvDecodeReport> m_decode;
    nvcom::ComPtr<IDvVerifyReport> m_verify;
    nvcom::Bstr m_comment;
    nvcom::Bstr m_userData;
    nvcom::Variant m_tag;
};

}  // namespace

// Late-bound callers reach the members by these names and numbers, so an existing number must keep
// its member and a new member needs an unused one. Getter and putter of a property share a number.
// Properties with a get entry alone, such as the averages, LiveData and the light fields, are
// read-only.
template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvCycleReport>() {
    using I = IDvCycleReport;
    // Built once, at the first call, and shared by all later ones. The three embedded reports have
    // a putRef entry besides put, because IDispatch tells assignment by reference (Set in Basic)
    // apart from assignment by value; both lead to the same putter.
    static const DispatchTable t = DispatchTableBuilder<I>()
        .get("PID", 1, &I::get_PID)
        .put("PID", 1, &I::put_PID)
        .get("CountCycle", 2, &I::get_CountCycle)
        .put("CountCycle", 2, &I::put_CountCycle)
        .get("CountPassed", 3, &I::get_CountPassed)
        .put("CountPassed", 3, &I::put_CountPassed)
        .get("CountDecodes", 4, &I::get_CountDecodes)
        .put("CountDecodes", 4, &I::put_CountDecodes)
        .get("CountMatches", 5, &I::get_CountMatches)
        .put("CountMatches", 5, &I::put_CountMatches)
        .get("TimeCycle", 6, &I::get_TimeCycle)
        .put("TimeCycle", 6, &I::put_TimeCycle)
        .get("TimeDecode", 7, &I::get_TimeDecode)
        .put("TimeDecode", 7, &I::put_TimeDecode)
        .get("ReportDecode", 8, &I::get_ReportDecode)
        .put("ReportDecode", 8, &I::put_ReportDecode)
        .putRef("ReportDecode", 8, &I::put_ReportDecode)
        .get("ReportImage", 9, &I::get_ReportImage)
        .put("ReportImage", 9, &I::put_ReportImage)
        .putRef("ReportImage", 9, &I::put_ReportImage)
        .method("_SetFromData", 10, &I::_SetFromData)
        .get("Passed", 11, &I::get_Passed)
        .put("Passed", 11, &I::put_Passed)
        .get("CountLocated", 12, &I::get_CountLocated)
        .put("CountLocated", 12, &I::put_CountLocated)
        .get("CountAlarms", 13, &I::get_CountAlarms)
        .put("CountAlarms", 13, &I::put_CountAlarms)
        .get("TimeCycleAvg", 14, &I::get_TimeCycleAvg)
        .get("TimeCycleMax", 15, &I::get_TimeCycleMax)
        .put("TimeCycleMax", 15, &I::put_TimeCycleMax)
        .get("TimeDecodeAvg", 16, &I::get_TimeDecodeAvg)
        .get("TimeDecodeMax", 17, &I::get_TimeDecodeMax)
        .put("TimeDecodeMax", 17, &I::put_TimeDecodeMax)
        .get("TimeAcq", 18, &I::get_TimeAcq)
        .put("TimeAcq", 18, &I::put_TimeAcq)
        .get("TimeAcqAvg", 19, &I::get_TimeAcqAvg)
        .get("TimeAcqMax", 20, &I::get_TimeAcqMax)
        .put("TimeAcqMax", 20, &I::put_TimeAcqMax)
        .get("TimeProcessing", 21, &I::get_TimeProcessing)
        .put("TimeProcessing", 21, &I::put_TimeProcessing)
        .get("TimeProcessingAvg", 22, &I::get_TimeProcessingAvg)
        .get("TimeProcessingMax", 23, &I::get_TimeProcessingMax)
        .put("TimeProcessingMax", 23, &I::put_TimeProcessingMax)
        .get("Comment", 24, &I::get_Comment)
        .put("Comment", 24, &I::put_Comment)
        .get("UserData", 25, &I::get_UserData)
        .put("UserData", 25, &I::put_UserData)
        .get("Tag", 26, &I::get_Tag)
        .put("Tag", 26, &I::put_Tag)
        .get("LiveData", 27, &I::get_LiveData)
        .get("LearnExecuted", 28, &I::get_LearnExecuted)
        .get("LearnStatus", 29, &I::get_LearnStatus)
        .get("ReadRate", 30, &I::get_ReadRate)
        .put("ReadRate", 30, &I::put_ReadRate)
        .get("ReadsPerMin", 31, &I::get_ReadsPerMin)
        .put("ReadsPerMin", 31, &I::put_ReadsPerMin)
        .get("ReadRateWorst", 32, &I::get_ReadRateWorst)
        .put("ReadRateWorst", 32, &I::put_ReadRateWorst)
        .get("ReadsPerMinWorst", 33, &I::get_ReadsPerMinWorst)
        .put("ReadsPerMinWorst", 33, &I::put_ReadsPerMinWorst)
        .get("CountOverrunTrigger", 34, &I::get_CountOverrunTrigger)
        .put("CountOverrunTrigger", 34, &I::put_CountOverrunTrigger)
        .get("CountOverrunDecode", 35, &I::get_CountOverrunDecode)
        .put("CountOverrunDecode", 35, &I::put_CountOverrunDecode)
        .get("CountTimeoutAcq", 36, &I::get_CountTimeoutAcq)
        .put("CountTimeoutAcq", 36, &I::put_CountTimeoutAcq)
        .get("MemAvail", 37, &I::get_MemAvail)
        .put("MemAvail", 37, &I::put_MemAvail)
        .get("MemContig", 38, &I::get_MemContig)
        .put("MemContig", 38, &I::put_MemContig)
        .get("MemFragments", 39, &I::get_MemFragments)
        .put("MemFragments", 39, &I::put_MemFragments)
        .get("CountTrigger", 40, &I::get_CountTrigger)
        .put("CountTrigger", 40, &I::put_CountTrigger)
        .get("CountRetries", 41, &I::get_CountRetries)
        .put("CountRetries", 41, &I::put_CountRetries)
        .get("PartQActive", 42, &I::get_PartQActive)
        .put("PartQActive", 42, &I::put_PartQActive)
        .get("PartQMax", 43, &I::get_PartQMax)
        .put("PartQMax", 43, &I::put_PartQMax)
        .get("PartQCurrentCount", 44, &I::get_PartQCurrentCount)
        .put("PartQCurrentCount", 44, &I::put_PartQCurrentCount)
        .get("CountLocatedFail", 45, &I::get_CountLocatedFail)
        .put("CountLocatedFail", 45, &I::put_CountLocatedFail)
        .get("CountDecodeFail", 46, &I::get_CountDecodeFail)
        .put("CountDecodeFail", 46, &I::put_CountDecodeFail)
        .get("CountMatchFail", 47, &I::get_CountMatchFail)
        .put("CountMatchFail", 47, &I::put_CountMatchFail)
        .get("AcqQueueMax", 48, &I::get_AcqQueueMax)
        .put("AcqQueueMax", 48, &I::put_AcqQueueMax)
        .get("AcqQueueAvail", 49, &I::get_AcqQueueAvail)
        .put("AcqQueueAvail", 49, &I::put_AcqQueueAvail)
        .get("VerifyReport", 50, &I::get_VerifyReport)
        .put("VerifyReport", 50, &I::put_VerifyReport)
        .putRef("VerifyReport", 50, &I::put_VerifyReport)
        .get("SelectedLight", 51, &I::get_SelectedLight)
        .get("SecureCamera", 52, &I::get_SecureCamera)
        .get("SelectedLightName", 53, &I::get_SelectedLightName)
        .get("XLightChannels", 54, &I::get_XLightChannels)
        .build();
    return t;
}

// Ties the class identifier to the class, which is in the unnamed namespace and so can't be named
// from other source files.
TAMSYN_CLASS_FACTORY(CLSID_DvCycleReport, tamsyn::makeStandardFactory<DvCycleReport>);
