/*
 * Holds the eleven LONG results of one verification as a COM object whose values can be read,
 * written singly or loaded together. _SetFromData copies a raw record over the whole array, a put
 * replaces one entry, and a get returns whatever was written last. The enum ties the parts
 * together: its order is the order of the LONGs in the raw record, the index into the array and,
 * plus one, the dispatch identifier. Until something is written, the values are 0.
 */
#include "tamsyn/IDvVerificationReport.h"

#include <cstring>

#include "platform/com/object.h"
#include "platform/com/propout.h"
#include "tamsyn/factories.h"

namespace {

// V_NumErrorBits is 9, so it is filled from bytes 36 to 39 of the record. Inserting or moving a
// name shifts the source of the values behind it. V_Count has to stay last, because it sizes the
// array and with it the copy.
enum Value : int { V_OverallGrade, V_GradeContrast, V_Contrast, V_GradeAxialNu, V_AIMAxialNonuniformity, V_GradePrintGrowth, V_AIMPrintGrowthX, V_AIMPrintGrowthY, V_GradeErrorCorrection, V_NumErrorBits, V_UECValue, V_Count };

class DvVerificationReport : public nvcom::ComObjectRoot,
                             public nvcom::DispatchImpl<IDvVerificationReport>,
                             public ISupportErrorInfo {
public:
    NV_COM_MAP_BEGIN(DvVerificationReport)
    NV_COM_ENTRY(IDvVerificationReport)
    NV_COM_ENTRY_VIA(IDispatch, IDvVerificationReport)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_MAP_END()

#define TAMSYN_VALUE(name)                                        \
    HRESULT get_##name(LONG* v) override { return get(V_##name, v); } \
    HRESULT put_##name(LONG v) override {                         \
        m_values[V_##name] = v;                                    \
        return S_OK;                                              \
    }
    TAMSYN_VALUE(OverallGrade)
    TAMSYN_VALUE(GradeContrast)
    TAMSYN_VALUE(Contrast)
    TAMSYN_VALUE(GradeAxialNu)
    TAMSYN_VALUE(AIMAxialNonuniformity)
    TAMSYN_VALUE(GradePrintGrowth)
    TAMSYN_VALUE(AIMPrintGrowthX)
    TAMSYN_VALUE(AIMPrintGrowthY)
    TAMSYN_VALUE(GradeErrorCorrection)
    TAMSYN_VALUE(NumErrorBits)
    TAMSYN_VALUE(UECValue)
#undef TAMSYN_VALUE

    HRESULT _SetFromData(LONG_PTR data) override {
        // Refused before the copy, so the earlier values survive a null address.
        if (!data) return E_POINTER;
        // Takes 11 times 4 = 44 bytes with no length to check against, so the caller has to supply
        // a full record. Values written through a put are lost here.
        std::memcpy(m_values, reinterpret_cast<const void*>(data), sizeof m_values);
        return S_OK;
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        // S_FALSE is a success code, so a caller has to compare with S_OK and not use SUCCEEDED. A
        // query for IDispatch gets S_FALSE as well.
        return iid == IDvVerificationReport::IID_ ? S_OK : S_FALSE;
    }

private:
    // The index is not checked; it has to be one of the names before V_Count.
    HRESULT get(Value which, LONG* v) const { return nvcom::outValue(m_values[which], v); }
    LONG m_values[V_Count] = {};
};

}  // namespace

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerificationReport>() {
    using I = IDvVerificationReport;
    // The get and put of a member share one identifier, as Automation expects of a property; the
    // flags of the Invoke call tell them apart.
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .get("OverallGrade", 1, &I::get_OverallGrade)
                                       .put("OverallGrade", 1, &I::put_OverallGrade)
                                       .get("GradeContrast", 2, &I::get_GradeContrast)
                                       .put("GradeContrast", 2, &I::put_GradeContrast)
                                       .get("Contrast", 3, &I::get_Contrast)
                                       .put("Contrast", 3, &I::put_Contrast)
                                       .get("GradeAxialNu", 4, &I::get_GradeAxialNu)
                                       .put("GradeAxialNu", 4, &I::put_GradeAxialNu)
                                       .get("AIMAxialNonuniformity", 5, &I::get_AIMAxialNonuniformity)
                                       .put("AIMAxialNonuniformity", 5, &I::put_AIMAxialNonuniformity)
                                       .get("GradePrintGrowth", 6, &I::get_GradePrintGrowth)
                                       .put("GradePrintGrowth", 6, &I::put_GradePrintGrowth)
                                       .get("AIMPrintGrowthX", 7, &I::get_AIMPrintGrowthX)
                                       .put("AIMPrintGrowthX", 7, &I::put_AIMPrintGrowthX)
                                       .get("AIMPrintGrowthY", 8, &I::get_AIMPrintGrowthY)
                                       .put("AIMPrintGrowthY", 8, &I::put_AIMPrintGrowthY)
                                       .get("GradeErrorCorrection", 9, &I::get_GradeErrorCorrection)
                                       .put("GradeErrorCorrection", 9, &I::put_GradeErrorCorrection)
                                       .get("NumErrorBits", 10, &I::get_NumErrorBits)
                                       .put("NumErrorBits", 10, &I::put_NumErrorBits)
                                       .get("UECValue", 11, &I::get_UECValue)
                                       .put("UECValue", 11, &I::put_UECValue)
                                       .method("_SetFromData", 12, &I::_SetFromData)
                                       .build();
    return t;
}

TAMSYN_CLASS_FACTORY(CLSID_DvVerificationReport, tamsyn::makeStandardFactory<DvVerificationReport>);
