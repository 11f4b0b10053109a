/*
 * Exposes one decode result as a COM object with readable and writable properties. _SetFromData
 * takes over a native DvDecodePart with its text buffers, and the properties then read and write
 * that record. Texts and arrays for clients are built on first request, kept, and handed out as
 * copies. A setter that replaces a text must therefore drop what was built from the old one, and
 * dropState discards the record and everything derived from it.
 */
#include "tamsyn/IDvDecodeReport.h"

#include <algorithm>
#include <cstring>

#include "platform/com/propout.h"
#include "platform/com/cocreate.h"
#include "platform/com/object.h"
#include "tamsyn/DvReportParts.h"
#include "tamsyn/comerror.h"
#include "tamsyn/factories.h"
#include "tamsyn/reportfactories.h"
#include "tamsyn/strings.h"

namespace {

// VARIANT_TRUE is -1, while the record stores 1 for true. Storing the raw value would be wrong
// above all for MatchState, where -1 means that no match ran.
LONG longOfBool(VARIANT_BOOL b) { return b ? 1 : 0; }

// The text of n bytes, up to the first NUL among them.
std::string_view fieldText(const char* p, size_t n) {
    // The search is bounded by n, so a field filled to its last byte needs no terminator. The
    // bytes 'A', 'B', NUL, 'C' with n = 4 give "AB"; without the NUL all four are taken.
    const void* nul = std::memchr(p, 0, n);
    return std::string_view(p, nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : n);
}

// A new NUL-terminated copy of a text; false when the memory is not there.
bool copyText(BSTR text, char** buffer, size_t* size) {
    const size_t n = SysStringLen(text);
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (!p) return false;
    std::memcpy(p, text, n);
    // The size handed back counts this terminator: "ABC" gives a size of 4. The buffer comes from
    // malloc, so its owner must release it with free.
    p[n] = '\0';
    *buffer = p;
    *size = n + 1;
    return true;
}

class DvDecodeReport : public nvcom::ComObjectRoot,
                       public nvcom::DispatchImpl<IDvDecodeReport>,
                       public ISupportErrorInfo {
public:
    NV_COM_MAP_BEGIN(DvDecodeReport)
    NV_COM_ENTRY(IDvDecodeReport)
    NV_COM_ENTRY_VIA(IDispatch, IDvDecodeReport)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_MAP_END()

    // The older verification values live in an embedded report; without it (its creation failed)
    // they are simply not kept.
    HRESULT FinalConstruct() {
        tamsyn::createReportObject<IDvVerificationReport>(CLSID_DvVerificationReport, &m_verification);
        return S_OK;
    }
    void FinalRelease() {
        // The arrays are raw pointers that no destructor releases, so they have to be destroyed
        // here.
        dropState();
        m_verification.reset();
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == IDvDecodeReport::IID_ ? S_OK : S_FALSE;
    }

    HRESULT get_Decoded(VARIANT_BOOL* v) override { return nvcom::outBool(f().Decoded, v); }
    HRESULT put_Decoded(VARIANT_BOOL v) override { return PropertySet(f().Decoded, longOfBool(v)); }
    // MatchState has three values: 1 matched, 0 ran without matching, -1 did not run. Matched
    // reads false for both 0 and -1; MatchExecuted tells them apart.
    HRESULT get_Matched(VARIANT_BOOL* v) override { return nvcom::outBool(f().MatchState == 1, v); }
    // A match that did not run cannot be made to have matched.
    HRESULT put_Matched(VARIANT_BOOL v) override {
        // The call still reports success, so a client building a result must put MatchExecuted
        // before Matched.
        if (f().MatchState == -1) return S_OK;
        return PropertySet(f().MatchState, longOfBool(v));
    }
    HRESULT get_MatchExecuted(VARIANT_BOOL* v) override { return nvcom::outBool(f().MatchState >= 0, v); }
    // True stores 1, which also reads as matched. To record a match that ran and failed, put
    // MatchExecuted true and then Matched false: the state goes from -1 to 1 to 0.
    HRESULT put_MatchExecuted(VARIANT_BOOL v) override { return PropertySet(f().MatchState, v ? 1 : -1); }
    HRESULT get_DecodeDataLen(LONG* v) override { return nvcom::outValue(f().DecodeDataLen, v); }
    HRESULT put_DecodeDataLen(LONG v) override { return PropertySet(f().DecodeDataLen, v); }

    HRESULT get_DecodeData(BSTR* v) override {
        if (!v) return E_POINTER;
        // A null cached text means "not built yet"; put_DecodeData and dropState bring it back to
        // that state.
        if (m_decodeDataText.isNull() && m_part.decodeData) {
            // At most the bytes the length names, and never past the stored text.
            const size_t n = std::min(static_cast<size_t>(std::max<LONG>(f().DecodeDataLen, 0)),
                                      m_part.decodeDataSize);
            // With "ABCD" stored in 5 bytes, a length of 10 is cut to 5 and the text ends at the
            // NUL, giving "ABCD"; a length of 2 gives "AB", and a negative one counts as 0.
            m_decodeDataText = nvcom::Bstr(fieldText(m_part.decodeData, n));
        }
        *v = m_decodeDataText.copy();
        return S_OK;
    }
    HRESULT put_DecodeData(BSTR text) override {
        m_decodeDataText = nvcom::Bstr();
        dropArray(m_asArray);
        // The pointer and both sizes are cleared right after the free, so an empty text or a
        // failed copy leaves the report without a text, not with a pointer to released memory.
        std::free(m_part.decodeData);
        m_part.decodeData = nullptr;
        m_part.decodeDataSize = 0;
        f().DecodeDataSize = 0;
        // SysStringLen is 0 for a null BSTR too, so null and empty both just clear the text.
        if (SysStringLen(text) == 0) return S_OK;
        if (!copyText(text, &m_part.decodeData, &m_part.decodeDataSize)) return E_OUTOFMEMORY;
        // The size includes the terminator and the length does not: "ABC" stores 4 and 3.
        f().DecodeDataSize = static_cast<LONG>(m_part.decodeDataSize);
        f().DecodeDataLen = static_cast<LONG>(SysStringLen(text));
        return S_OK;
    }

    HRESULT DecodeDataAsArray(SAFEARRAY** bytes) override {
        if (!bytes) return E_POINTER;
        *bytes = nullptr;
        // The length can be put on its own, so it proves nothing about the buffer, which is
        // checked separately. A size of 1 would be a terminator alone.
        if (!m_asArray && f().DecodeDataFormattedLen > 0 && m_part.formatted && m_part.formattedSize > 1) {
            // The length may have been put larger than the text: never read past the text.
            const size_t n = std::min(static_cast<size_t>(f().DecodeDataFormattedLen), m_part.formattedSize - 1);
            // The terminator is left out: "ABCD" in 5 bytes with a length of 10 gives 4 elements.
            // Unlike the text property, the array does not stop at a NUL inside the data.
            m_asArray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
            if (!m_asArray) return fail(E_OUTOFMEMORY, tamsyn::IDS_NO_DECODE_DATA_ARRAY);
            std::memcpy(m_asArray->pvData, m_part.formatted, n);
        }
        // The caller gets its own copy to destroy; the kept array serves later calls.
        return SafeArrayCopy(m_asArray, bytes);
    }

    HRESULT _SetFromData(LONG_PTR data) override {
        // Null is refused before anything is dropped, so the earlier result survives.
        if (!data) return E_POINTER;
        // The caller's part is emptied once it has been copied, which leaves each buffer with a
        // single owner.
        auto* given = reinterpret_cast<DvDecodePart*>(data);
        // This must come before the assignment, which would otherwise overwrite the only pointers
        // to the old buffers.
        dropState();
        m_part = *given;    // the texts are this report's now
        *given = DvDecodePart{};
        // The address is that of this report's own copy, so m_part must be filled first. The
        // integer parameter hides the type: the field must be what the embedded report expects.
        if (m_verification) m_verification->_SetFromData(reinterpret_cast<LONG_PTR>(&f().VerifyDataAIM));
        return S_OK;
    }

    HRESULT get_Passed(VARIANT_BOOL* v) override { return nvcom::outBool(f().DecodePassed, v); }
    HRESULT put_Passed(VARIANT_BOOL v) override { return PropertySet(f().DecodePassed, longOfBool(v)); }
    HRESULT get_Located(VARIANT_BOOL* v) override { return nvcom::outBool(f().Located, v); }
    HRESULT put_Located(VARIANT_BOOL v) override { return PropertySet(f().Located, longOfBool(v)); }

    HRESULT SymbolPosition(SAFEARRAY** corners) override {
        if (!corners) return E_POINTER;
        *corners = nullptr;
        // Only _SetFromData changes the corners, and it drops this array, so the kept one cannot
        // go stale.
        if (!m_position) {
            const SYMBOLLOCATION& c = f().SymbolCorners;
            // Read as [point, coordinate], element [2, 1] lies at offset 2 + 1 * 4 = 6, which is
            // Y2.
            const LONG xy[8] = {c.X0, c.X1, c.X2, c.X3, c.Y0, c.Y1, c.Y2, c.Y3};
            m_position = pointArray(4, xy);
            if (!m_position) return fail(E_OUTOFMEMORY, tamsyn::IDS_NO_LOCATION_ARRAY);
        }
        return SafeArrayCopy(m_position, corners);
    }

    HRESULT get_DecodeFailCode(LONG* v) override { return nvcom::outValue(f().DecodeFailCode, v); }
    HRESULT put_DecodeFailCode(LONG v) override { return PropertySet(f().DecodeFailCode, v); }

    HRESULT SymbolSearchROI(SAFEARRAY** region) override {
        if (!region) return E_POINTER;
        *region = nullptr;
        if (!m_roi) {
            const SEARCHROI& r = f().SearchROI;
            // The region becomes two points, left-top and right-bottom. Left 10, top 20, right
            // 110, bottom 220 is stored as 10, 110, 20, 220 and reads as (10, 20) and (110, 220).
            const LONG xy[4] = {r.SearchLeft, r.SearchRight, r.SearchTop, r.SearchBottom};
            m_roi = pointArray(2, xy);
            if (!m_roi) return fail(E_OUTOFMEMORY, tamsyn::IDS_NO_SEARCH_ROI_ARRAY);
        }
        return SafeArrayCopy(m_roi, region);
    }

    HRESULT SymbolSearchROIGet(LONG* left, LONG* top, LONG* right, LONG* bottom) override {
        // Each pointer may be null, so a caller can ask for just the edges it needs.
        const SEARCHROI& r = f().SearchROI;
        if (left) *left = r.SearchLeft;
        if (top) *top = r.SearchTop;
        if (right) *right = r.SearchRight;
        if (bottom) *bottom = r.SearchBottom;
        return S_OK;
    }

    HRESULT get_ReportVerification(IDvVerificationReport** v) override {
        // With a type of 0 the client gets null even though the embedded report exists. A report
        // put by a client also stays hidden until VerificationType is nonzero.
        return nvcom::outObject(f().VerificationType != 0 ? m_verification.get() : nullptr, v);
    }
    HRESULT put_ReportVerification(IDvVerificationReport* v) override {
        nvcom::ComPtr<IDvVerificationReport> next;
        // An object without the interface leaves next null and so empties the slot, just as null
        // does. Later _SetFromData calls then have no embedded report to fill.
        if (v) v->QueryInterface(IDvVerificationReport::IID_, next.putVoid());
        m_verification = std::move(next);
        return S_OK;
    }
    HRESULT get_VerificationType(LONG* v) override { return nvcom::outValue(f().VerificationType, v); }
    HRESULT put_VerificationType(LONG v) override { return PropertySet(f().VerificationType, v); }

    HRESULT get_DecodeDataFormatted(BSTR* v) override {
        if (!v) return E_POINTER;
        // Here the buffer size is the limit, not DecodeDataFormattedLen as the array uses, so
        // putting a shorter length does not shorten this text.
        if (m_formattedText.isNull() && m_part.formatted)
            m_formattedText = nvcom::Bstr(fieldText(m_part.formatted, m_part.formattedSize));
        *v = m_formattedText.copy();
        return S_OK;
    }
    HRESULT put_DecodeDataFormatted(BSTR text) override {
        m_formattedText = nvcom::Bstr();
        // The array is built from the formatted text, so keeping it would hand out the old bytes.
        dropArray(m_asArray);
        std::free(m_part.formatted);
        m_part.formatted = nullptr;
        m_part.formattedSize = 0;
        f().DecodeDataFormattedSize = 0;
        if (SysStringLen(text) == 0) return S_OK;
        if (!copyText(text, &m_part.formatted, &m_part.formattedSize)) return E_OUTOFMEMORY;
        f().DecodeDataFormattedSize = static_cast<LONG>(m_part.formattedSize);
        f().DecodeDataFormattedLen = static_cast<LONG>(SysStringLen(text));
        return S_OK;
    }
    HRESULT get_DecodeDataFormattedLen(LONG* v) override { return nvcom::outValue(f().DecodeDataFormattedLen, v); }
    HRESULT put_DecodeDataFormattedLen(LONG v) override { return PropertySet(f().DecodeDataFormattedLen, v); }

    HRESULT get_DecodeFailString(BSTR* v) override {
        // The last byte of the field is never read as text, which matches the setter, where it is
        // always the terminator.
        if (m_failText.isNull())
            m_failText = nvcom::Bstr(fieldText(f().DecodeFailString, sizeof f().DecodeFailString - 1));
        return nvcom::outText(m_failText.sv(), v);
    }
    HRESULT put_DecodeFailString(BSTR text) override {
        m_failText = nvcom::Bstr();
        // Clearing the whole field both terminates the new text and removes the tail of a longer
        // old one: "ab" put over "abcdef" leaves no "cdef".
        std::memset(f().DecodeFailString, 0, sizeof f().DecodeFailString);
        // A text too long for the field is cut without an error, keeping one byte for the NUL.
        const size_t n = std::min<size_t>(SysStringLen(text), sizeof f().DecodeFailString - 1);
        if (n) std::memcpy(f().DecodeFailString, text, n);
        return S_OK;
    }

    HRESULT get_FormattedOutputEnabled(VARIANT_BOOL* v) override { return nvcom::outBool(f().FormattedOutputEnabled, v); }
    HRESULT put_FormattedOutputEnabled(VARIANT_BOOL v) override { return PropertySet(f().FormattedOutputEnabled, longOfBool(v)); }

private:
    DECODEREPORT& f() { return m_part.fields; }

    HRESULT fail(HRESULT hr, unsigned stringId) {
        return tamsyn::ReportComError(CLSID_DvDecodeReport, IID_IDvDecodeReport, hr, stringId);
    }

    // points x 2 longs: xy holds the X of every point, then the Y of every point (column-major).
    static SAFEARRAY* pointArray(ULONG points, const LONG* xy) {
        // The leftmost bound varies fastest in a SAFEARRAY's memory, so with the points first, all
        // X values precede all Y values and xy can be copied as one block.
        SAFEARRAYBOUND b[2] = {{points, 0}, {2, 0}};
        SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, b);
        // xy must hold points * 2 values: 8 for the corners, 4 for the search region.
        if (psa) std::memcpy(psa->pvData, xy, sizeof(LONG) * points * 2);
        return psa;
    }
    // Taken by reference so that the pointer becomes null; the getters then rebuild the array, and
    // a second call does nothing.
    static void dropArray(SAFEARRAY*& psa) {
        if (psa) SafeArrayDestroy(psa);
        psa = nullptr;
    }
    // Anything newly derived from m_part and kept must be dropped here too. m_verification stays,
    // because _SetFromData refills it right afterwards.
    void dropState() {
        FreePart(m_part);
        dropArray(m_asArray);
        dropArray(m_position);
        dropArray(m_roi);
        m_decodeDataText = nvcom::Bstr();
        m_formattedText = nvcom::Bstr();
        m_failText = nvcom::Bstr();
    }

    // Owns the two text buffers, which the setters replace.
    DvDecodePart m_part;
    nvcom::Bstr m_decodeDataText, m_formattedText, m_failText;
    // These three are null until first asked for.
    SAFEARRAY* m_asArray = nullptr;
    SAFEARRAY* m_position = nullptr;
    SAFEARRAY* m_roi = nullptr;
    // May be null, after a failed creation or a put, so it is tested before use.
    nvcom::ComPtr<IDvVerificationReport> m_verification;
};

}  // namespace

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvDecodeReport>() {
    using I = IDvDecodeReport;
    // Late-bound clients may keep these ids, so existing numbers must not change. A property's get
    // and put share one id, and ReportVerification also has a putRef because script assigns
    // objects by reference. The numbers have gaps, such as 3 to 6, so an id does not follow from a
    // member's position.
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .get("Decoded", 1, &I::get_Decoded)
                                       .put("Decoded", 1, &I::put_Decoded)
                                       .get("Matched", 2, &I::get_Matched)
                                       .put("Matched", 2, &I::put_Matched)
                                       .get("MatchExecuted", 3, &I::get_MatchExecuted)
                                       .put("MatchExecuted", 3, &I::put_MatchExecuted)
                                       .get("DecodeDataLen", 6, &I::get_DecodeDataLen)
                                       .put("DecodeDataLen", 6, &I::put_DecodeDataLen)
                                       .get("DecodeData", 7, &I::get_DecodeData)
                                       .put("DecodeData", 7, &I::put_DecodeData)
                                       .methodRet("DecodeDataAsArray", 10, &I::DecodeDataAsArray)
                                       .method("_SetFromData", 12, &I::_SetFromData)
                                       .get("Passed", 13, &I::get_Passed)
                                       .put("Passed", 13, &I::put_Passed)
                                       .get("Located", 14, &I::get_Located)
                                       .put("Located", 14, &I::put_Located)
                                       .methodRet("SymbolPosition", 15, &I::SymbolPosition)
                                       .get("DecodeFailCode", 16, &I::get_DecodeFailCode)
                                       .put("DecodeFailCode", 16, &I::put_DecodeFailCode)
                                       .methodRet("SymbolSearchROI", 17, &I::SymbolSearchROI)
                                       .method("SymbolSearchROIGet", 18, &I::SymbolSearchROIGet)
                                       .get("ReportVerification", 19, &I::get_ReportVerification)
                                       .put("ReportVerification", 19, &I::put_ReportVerification)
                                       .putRef("ReportVerification", 19, &I::put_ReportVerification)
                                       .get("VerificationType", 20, &I::get_VerificationType)
                                       .put("VerificationType", 20, &I::put_VerificationType)
                                       .get("DecodeDataFormatted", 21, &I::get_DecodeDataFormatted)
                                       .put("DecodeDataFormatted", 21, &I::put_DecodeDataFormatted)
                                       .get("DecodeDataFormattedLen", 22, &I::get_DecodeDataFormattedLen)
                                       .put("DecodeDataFormattedLen", 22, &I::put_DecodeDataFormattedLen)
                                       .get("DecodeFailString", 23, &I::get_DecodeFailString)
                                       .put("DecodeFailString", 23, &I::put_DecodeFailString)
                                       .get("FormattedOutputEnabled", 24, &I::get_FormattedOutputEnabled)
                                       .put("FormattedOutputEnabled", 24, &I::put_FormattedOutputEnabled)
                                       .build();
    return t;
}

TAMSYN_CLASS_FACTORY(CLSID_DvDecodeReport, tamsyn::makeStandardFactory<DvDecodeReport>);
