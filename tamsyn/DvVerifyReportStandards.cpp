// The verification report of each standard: its own interface over the block copy, at the offsets
// of the standard's current layout. No member tests the report type; only three ISO/AIM members
// test the record's revision.
#include "tamsyn/IDvVerifyReport.h"

#include "tamsyn/DvVerifyReportImpl.h"
#include "tamsyn/factories.h"

namespace {

using tamsyn::VerifyReportImpl;

// off is the start of the group in the block. Each call makes a new value object with its own
// 28-byte copy, so a value already handed out keeps its numbers when the report is loaded again.
#define DIST(name, off) \
    HRESULT get_##name(IDistributionValue** v) override { return dist(off, v); }
// A scaled group takes 12 bytes: the scale byte with its padding, the value and the average. Where
// one scaled group follows another, the offsets differ by 12, as at 192 and 204 in the AIM report.
#define SCALED(name, off) \
    HRESULT get_##name(IScaledValue** v) override { return scaled(off, v); }
// The per-scan form takes 44 bytes, ten LONGs behind one scale byte, and comes back as an array
// and not as a value with an average.
#define ASCALED(name, off) \
    HRESULT get_##name(IANSIScaledValue** v) override { return ansiScaled(off, v); }
// The group is made of single bytes, 13 of them in use, so its offset need not be a multiple of 4:
// 97 and 225 are valid starts.
#define AGRADE(name, off) \
    HRESULT get_##name(IANSIGradeValue** v) override { return ansiGrade(off, v); }
// Used with offset 36 in every report class here. The 20 bytes end at 56, where the overall grade
// starts.
#define STATUS(name, off) \
    HRESULT get_##name(IStatusValue** v) override { return status(off, v); }

// The offsets belong to the class, while the settings members of the base go by the type stored in
// the record. Whoever creates the report has to choose the class that fits the record's type; with
// another class these getters decode the wrong bytes and report no error.
class DvVerifyReportAIM : public VerifyReportImpl<IDvVerifyReportAIM> {
public:
    // The object also answers for IDvVerifyReport, so a caller that needs only the common members
    // does not have to know the standard.
    NV_COM_MAP_BEGIN(DvVerifyReportAIM)
    NV_COM_ENTRY(IDvVerifyReportAIM)
    NV_COM_ENTRY_VIA(IDispatch, IDvVerifyReportAIM)
    NV_COM_ENTRY(IDvVerifyReport)
    NV_COM_MAP_END()

    DIST(OverallGrade, 56)
    DIST(GradeContrast, 84)
    SCALED(Contrast, 112)
    DIST(GradeAxialNonuniformity, 124)
    SCALED(AxialNonuniformity, 152)
    DIST(GradePrintGrowth, 164)
    SCALED(PrintGrowthX, 192)
    SCALED(PrintGrowthY, 204)
    DIST(GradeUnusedErrorCorrection, 216)
    SCALED(UnusedErrorCorrection, 244)
    HRESULT get_CurrentGrade(LONG* v) override { return gradeByte(v); }
    // The groups of this class follow one another without a gap from here: 36 + 20 = 56, then 28
    // for each distribution and 12 for each scaled value, up to 244 + 12 = 256, where the settings
    // of this type begin.
    STATUS(Status, 36)
};

// This layout differs from the others by its loose numbers in front of the status: the grade byte
// at 0, five LONGs in tenths at 4 to 23 and ten grade bytes from 24. Behind the overall grade, the
// grades and the values of a quantity are separate groups, for instance Modulation with grades at
// 344 and values at 360.
class DvVerifyReportANSI : public VerifyReportImpl<IDvVerifyReportANSI> {
public:
    NV_COM_MAP_BEGIN(DvVerifyReportANSI)
    NV_COM_ENTRY(IDvVerifyReportANSI)
    NV_COM_ENTRY_VIA(IDispatch, IDvVerifyReportANSI)
    NV_COM_ENTRY(IDvVerifyReport)
    NV_COM_MAP_END()

    HRESULT get_FinalGrade(LONG* v) override { return gradeByte(v); }
    // A stored 35 reads as 3.5.
    HRESULT get_Score(double* v) override { return tenths(4, v); }
    HRESULT get_OneXDim(double* v) override { return tenths(8, v); }
    // Neighbours in this list need not touch in the block. The group at 124 ends at 168, where the
    // next one starts, but that one ends at 212, where two grade groups come before the values at
    // 240.
    ASCALED(PctMaxReflectance, 124)
    ASCALED(PctMinReflectance, 168)
    ASCALED(PctMinEdgeContrast, 240)
    ASCALED(PctSymbolContrast, 300)
    ASCALED(Modulation, 360)
    ASCALED(Defects, 420)
    ASCALED(Decodability, 480)
    ASCALED(StartQuietZone, 524)
    ASCALED(StopQuietZone, 568)
    AGRADE(GradeScanOverall, 84)
    AGRADE(GradeEdgeDeter, 97)
    AGRADE(GradeMinReflect, 110)
    AGRADE(GradeRefDecode, 212)
    AGRADE(GradeMinEdgeContrast, 225)
    AGRADE(GradeSymbolContrast, 284)
    AGRADE(GradeModulation, 344)
    AGRADE(GradeDefects, 404)
    AGRADE(GradeDecodability, 464)
    // The three ratio longs at 12, 16 and 20, in tenths.
    HRESULT get_Ratio(VARIANT* v) override {
        // Has to come first, because VariantInit writes through the pointer.
        if (!v) return E_POINTER;
        // Done before the array is created, so that running out of memory leaves the caller with
        // VT_EMPTY. VariantInit does not free what the VARIANT held, so it has to come in empty.
        VariantInit(v);
        SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 3);
        if (!psa) return E_OUTOFMEMORY;
        for (LONG i = 0; i < 3; ++i) {
            // The third element is read at 12 + 8 = 20; a stored 25 gives 2.5.
            double d = longAt(12 + 4 * static_cast<size_t>(i)) * 0.1;
            // Copies d into the array and does its own locking, so no access and unaccess pair is
            // needed. The index goes by address because a SAFEARRAY takes one LONG for each
            // dimension.
            SafeArrayPutElement(psa, &i, &d);
        }
        // Type and pointer are set only when the array is full. After that the caller owns it and
        // frees it with VariantClear.
        v->vt = VT_ARRAY | VT_R8;
        v->parray = psa;
        return S_OK;
    }
    // The ten scan grade bytes at 24 to 33, widened with their sign.
    HRESULT get_ScanGrades(VARIANT* v) override {
        if (!v) return E_POINTER;
        VariantInit(v);
        SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 10);
        if (!psa) return E_OUTOFMEMORY;
        for (LONG i = 0; i < 10; ++i) {
            // g has to be a LONG and not a byte, because SafeArrayPutElement reads as many bytes
            // as a VT_I4 element has. A grade byte of 0xFF is stored as -1.
            LONG g = signedByteAt(24 + static_cast<size_t>(i));
            SafeArrayPutElement(psa, &i, &g);
        }
        // The type has to agree with the VT_I4 the array was created with, or the caller would
        // read the elements with the wrong size.
        v->vt = VT_ARRAY | VT_I4;
        v->parray = psa;
        return S_OK;
    }
    // The status ends at 56 and the overall grade at 84, which is where the first per-scan grade
    // group starts.
    STATUS(Status, 36)
    DIST(OverallGrade, 56)

private:
    // The result is a binary double, so tenths are not exact: a stored 3 gives a number slightly
    // different from the literal 0.3. Compare with a tolerance.
    HRESULT tenths(size_t offset, double* v) const { return nvcom::outValue(longAt(offset) * 0.1, v); }
};

// The groups come in two runs. The first ends at 280 + 12 = 292; then 44 bytes of settings follow,
// and the ovality groups sit behind them at 336 and 364. kLayouts holds this as an insert of 28 +
// 12 = 40 bytes, so a change to the ovality groups has to be matched there.
class DvVerifyReportIAQG : public VerifyReportImpl<IDvVerifyReportIAQG> {
public:
    NV_COM_MAP_BEGIN(DvVerifyReportIAQG)
    NV_COM_ENTRY(IDvVerifyReportIAQG)
    NV_COM_ENTRY_VIA(IDispatch, IDvVerifyReportIAQG)
    NV_COM_ENTRY(IDvVerifyReport)
    NV_COM_MAP_END()

    HRESULT get_CurrentGrade(LONG* v) override { return gradeByte(v); }
    // One grade can cover two measured groups: the dot size grade at 124 ends at 152, and its two
    // offsets take 152 and 164 before the next grade at 176.
    DIST(OverallGrade, 56)
    DIST(GradeCellSize, 84)
    SCALED(CellSize, 112)
    DIST(GradeDotSize, 124)
    SCALED(DotSizeOffset1, 152)
    SCALED(DotSizeOffset2, 164)
    DIST(GradeDotCenter, 176)
    SCALED(DotCenterOffset1, 204)
    SCALED(DotCenterOffset2, 216)
    DIST(GradeAngleOfDistortion, 228)
    SCALED(AngleOfDistortion, 256)
    SCALED(CellFillX, 268)
    SCALED(CellFillY, 280)
    STATUS(Status, 36)
    DIST(GradeOvality, 336)
    SCALED(Ovality, 364)
};

// The direct-part-mark layout, behind IDvVerifyReportQELS (and IDvVerifyReportDPM, which adds
// nothing to it).
template <class I>
class QelsReport : public VerifyReportImpl<I> {
public:
    // The list gives the grades first and the values after them, but in the block they alternate:
    // the grade at 84, its value at 112, the next grade at 124. A new entry has to take its offset
    // from the block and not from its neighbours in the list.
    DIST(OverallGrade, 56)
    DIST(GradeCellSize, 84)
    DIST(GradeCenterOffset, 124)
    DIST(GradeSizeOffset, 164)
    DIST(GradeCellModulation, 204)
    HRESULT get_CurrentGrade(LONG* v) override { return this->gradeByte(v); }
    // Most grades here are 40 bytes apart, 28 for the grade and 12 for one value. This one is 52
    // behind the grade at 204, because cell modulation has two values, at 232 and 244.
    DIST(GradeBorderMatch, 256)
    DIST(GradeContrast, 296)
    DIST(GradeAxialNonuniformity, 336)
    DIST(GradePrintGrowth, 376)
    DIST(GradeUnusedErrorCorrection, 428)
    DIST(GradeAngleOfDistortion, 468)
    SCALED(CellSize, 112)
    SCALED(CenterOffset, 152)
    SCALED(SizeOffset, 192)
    SCALED(CellModulation1, 232)
    SCALED(CellModulation2, 244)
    SCALED(BorderMatch, 284)
    SCALED(Contrast, 324)
    SCALED(AxialNonuniformity, 364)
    SCALED(PrintGrowthX, 404)
    SCALED(PrintGrowthY, 416)
    SCALED(UnusedErrorCorrection, 456)
    SCALED(AngleOfDistortion, 496)
    STATUS(Status, 36)

protected:
    using VerifyReportImpl<I>::dist;
    using VerifyReportImpl<I>::scaled;
    using VerifyReportImpl<I>::status;
};

// Has no getters of its own: it differs from DvVerifyReportQELS in the interfaces it answers for
// and in its CLSID, so a change to QelsReport reaches both.
class DvVerifyReportDPM : public QelsReport<IDvVerifyReportDPM> {
public:
    // A client written for IDvVerifyReportQELS can read this report too. The reverse does not
    // hold, as the map of DvVerifyReportQELS has no entry for IDvVerifyReportDPM.
    NV_COM_MAP_BEGIN(DvVerifyReportDPM)
    NV_COM_ENTRY(IDvVerifyReportDPM)
    NV_COM_ENTRY_VIA(IDispatch, IDvVerifyReportDPM)
    NV_COM_ENTRY(IDvVerifyReportQELS)
    NV_COM_ENTRY(IDvVerifyReport)
    NV_COM_MAP_END()
};

// The last group of the layout ends at 496 + 12 = 508, the settings start that kLayouts holds for
// type 4. A group added at the end would run into the settings.
class DvVerifyReportQELS : public QelsReport<IDvVerifyReportQELS> {
public:
    NV_COM_MAP_BEGIN(DvVerifyReportQELS)
    NV_COM_ENTRY(IDvVerifyReportQELS)
    NV_COM_ENTRY_VIA(IDispatch, IDvVerifyReportQELS)
    NV_COM_ENTRY(IDvVerifyReport)
    NV_COM_MAP_END()
};

// The first 364 bytes that ISO and ISO/AIM share.
template <class I>
class IsoReport : public VerifyReportImpl<I> {
public:
    // The base class depends on I, so the compiler does not search it for plain names. That is why
    // gradeByte is called through this-> and why dist, scaled and status are named in using
    // declarations below; the macros would not compile in a template without them.
    STATUS(Status, 36)
    HRESULT get_CurrentGrade(LONG* v) override { return this->gradeByte(v); }
    // Not every quantity has both a grade and a value. Fixed pattern damage and modulation are
    // grades only, so 244, 272 and 300 follow at steps of 28, while print growth and cell size are
    // values only, at steps of 12 from 300 to 336.
    DIST(OverallGrade, 56)
    DIST(GradeContrast, 84)
    SCALED(Contrast, 112)
    DIST(GradeAxialNonuniformity, 124)
    SCALED(AxialNonuniformity, 152)
    DIST(GradeGridNonuniformity, 164)
    SCALED(GridNonuniformity, 192)
    DIST(GradeUnusedErrorCorrection, 204)
    SCALED(UnusedErrorCorrection, 232)
    DIST(GradeFixedPatternDamage, 244)
    DIST(GradeModulation, 272)
    SCALED(PrintGrowthX, 300)
    SCALED(PrintGrowthY, 312)
    SCALED(CellSize, 324)
    DIST(GradeReferenceDecode, 336)

protected:
    using VerifyReportImpl<I>::dist;
    using VerifyReportImpl<I>::scaled;
    using VerifyReportImpl<I>::status;
};

// Adds no getters to the shared part. Its settings begin at 364, directly behind that part, so the
// getters which ISO/AIM has at 364 and above would read settings here and must not move into
// IsoReport.
class DvVerifyReportISO : public IsoReport<IDvVerifyReportISO> {
public:
    NV_COM_MAP_BEGIN(DvVerifyReportISO)
    NV_COM_ENTRY(IDvVerifyReportISO)
    NV_COM_ENTRY(IDvVerifyReport)
    NV_COM_ENTRY_VIA(IDispatch, IDvVerifyReportISO)
    NV_COM_MAP_END()
};

// Its three extra groups at 364, 392 and 404 end at 416, which is why the settings of this type
// start at 420 and not at 364 as for ISO.
class DvVerifyReportISOAIM : public IsoReport<IDvVerifyReportISOAIM> {
public:
    NV_COM_MAP_BEGIN(DvVerifyReportISOAIM)
    NV_COM_ENTRY(IDvVerifyReportISOAIM)
    NV_COM_ENTRY_VIA(IDispatch, IDvVerifyReportISOAIM)
    NV_COM_ENTRY(IDvVerifyReport)
    NV_COM_MAP_END()

    static constexpr LONG kMinReflectanceVersion = 104300000;

    HRESULT get_GradeMinReflectance(IDistributionValue** v) override {
        // A record of revision 104200000 gets E_FAIL, while 104300000 and later ones get the
        // group.
        if (version() < kMinReflectanceVersion) return E_FAIL;
        return dist(364, v);
    }
    HRESULT get_MinReflectance(IScaledValue** v) override {
        // The same limit as for the grade, so a record offers both or neither.
        if (version() < kMinReflectanceVersion) return E_FAIL;
        return scaled(392, v);
    }
    // Only the one revision that sent it: later ones carry CurrentMeanLight instead.
    HRESULT get_MeanLight(IScaledValue** v) override {
        // An exact match and not a lower limit: 104300000 passes and 104400000 fails.
        // CurrentMeanLight starts at 104600000, so the revisions in between have neither member.
        if (version() != kMinReflectanceVersion) return E_FAIL;
        return scaled(404, v);
    }
};

#undef DIST
#undef SCALED
#undef ASCALED
#undef AGRADE
#undef STATUS

}  // namespace

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportAIM>() {
    using I = IDvVerifyReportAIM;
    // Identifiers hold for one interface only: OverallGrade is 1 here, 25 for ANSI, 2 for IAQG and
    // 3 for ISO. A late-bound caller that meets several kinds of report has to look the name up
    // for each.
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .inherit<IDvVerifyReport>()
                                       .get("OverallGrade", 1, &I::get_OverallGrade)
                                       .get("GradeContrast", 2, &I::get_GradeContrast)
                                       .get("Contrast", 3, &I::get_Contrast)
                                       .get("GradeAxialNonuniformity", 4, &I::get_GradeAxialNonuniformity)
                                       .get("AxialNonuniformity", 5, &I::get_AxialNonuniformity)
                                       .get("GradePrintGrowth", 6, &I::get_GradePrintGrowth)
                                       .get("PrintGrowthX", 7, &I::get_PrintGrowthX)
                                       .get("PrintGrowthY", 8, &I::get_PrintGrowthY)
                                       .get("GradeUnusedErrorCorrection", 9, &I::get_GradeUnusedErrorCorrection)
                                       .get("UnusedErrorCorrection", 10, &I::get_UnusedErrorCorrection)
                                       .get("CurrentGrade", 11, &I::get_CurrentGrade)
                                       .get("Status", 12, &I::get_Status)
                                       .build();
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportANSI>() {
    using I = IDvVerifyReportANSI;
    // Results of three shapes go through this table: plain numbers (FinalGrade, Score, OneXDim),
    // arrays in a VARIANT (Ratio, ScanGrades) and, for the remaining own members, value objects.
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .inherit<IDvVerifyReport>()
                                       .get("FinalGrade", 1, &I::get_FinalGrade)
                                       .get("Score", 2, &I::get_Score)
                                       .get("OneXDim", 3, &I::get_OneXDim)
                                       .get("PctMaxReflectance", 4, &I::get_PctMaxReflectance)
                                       .get("PctMinReflectance", 5, &I::get_PctMinReflectance)
                                       .get("PctMinEdgeContrast", 6, &I::get_PctMinEdgeContrast)
                                       .get("PctSymbolContrast", 7, &I::get_PctSymbolContrast)
                                       .get("Modulation", 8, &I::get_Modulation)
                                       .get("Defects", 9, &I::get_Defects)
                                       .get("Decodability", 10, &I::get_Decodability)
                                       .get("StartQuietZone", 11, &I::get_StartQuietZone)
                                       .get("StopQuietZone", 12, &I::get_StopQuietZone)
                                       .get("GradeScanOverall", 13, &I::get_GradeScanOverall)
                                       .get("GradeEdgeDeter", 14, &I::get_GradeEdgeDeter)
                                       .get("GradeMinReflect", 15, &I::get_GradeMinReflect)
                                       .get("GradeRefDecode", 16, &I::get_GradeRefDecode)
                                       .get("GradeMinEdgeContrast", 17, &I::get_GradeMinEdgeContrast)
                                       .get("GradeSymbolContrast", 18, &I::get_GradeSymbolContrast)
                                       .get("GradeModulation", 19, &I::get_GradeModulation)
                                       .get("GradeDefects", 20, &I::get_GradeDefects)
                                       .get("GradeDecodability", 21, &I::get_GradeDecodability)
                                       .get("Ratio", 22, &I::get_Ratio)
                                       .get("ScanGrades", 23, &I::get_ScanGrades)
                                       .get("Status", 24, &I::get_Status)
                                       .get("OverallGrade", 25, &I::get_OverallGrade)
                                       .build();
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportIAQG>() {
    using I = IDvVerifyReportIAQG;
    // The numbers do not follow the block: Status lies at 36, ahead of the groups, yet has
    // identifier 15.
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .inherit<IDvVerifyReport>()
                                       .get("CurrentGrade", 1, &I::get_CurrentGrade)
                                       .get("OverallGrade", 2, &I::get_OverallGrade)
                                       .get("GradeCellSize", 3, &I::get_GradeCellSize)
                                       .get("CellSize", 4, &I::get_CellSize)
                                       .get("GradeDotSize", 5, &I::get_GradeDotSize)
                                       .get("DotSizeOffset1", 6, &I::get_DotSizeOffset1)
                                       .get("DotSizeOffset2", 7, &I::get_DotSizeOffset2)
                                       .get("GradeDotCenter", 8, &I::get_GradeDotCenter)
                                       .get("DotCenterOffset1", 9, &I::get_DotCenterOffset1)
                                       .get("DotCenterOffset2", 10, &I::get_DotCenterOffset2)
                                       .get("GradeAngleOfDistortion", 11, &I::get_GradeAngleOfDistortion)
                                       .get("AngleOfDistortion", 12, &I::get_AngleOfDistortion)
                                       .get("CellFillX", 13, &I::get_CellFillX)
                                       .get("CellFillY", 14, &I::get_CellFillY)
                                       .get("Status", 15, &I::get_Status)
                                       .get("GradeOvality", 16, &I::get_GradeOvality)
                                       .get("Ovality", 17, &I::get_Ovality)
                                       .build();
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportQELS>() {
    using I = IDvVerifyReportQELS;
    // The DPM table is built on this one, so a member added here appears there as well and its
    // number must be free in both.
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .inherit<IDvVerifyReport>()
                                       .get("OverallGrade", 1, &I::get_OverallGrade)
                                       .get("GradeCellSize", 2, &I::get_GradeCellSize)
                                       .get("GradeCenterOffset", 3, &I::get_GradeCenterOffset)
                                       .get("GradeSizeOffset", 4, &I::get_GradeSizeOffset)
                                       .get("GradeCellModulation", 5, &I::get_GradeCellModulation)
                                       .get("CurrentGrade", 6, &I::get_CurrentGrade)
                                       .get("GradeBorderMatch", 7, &I::get_GradeBorderMatch)
                                       .get("GradeContrast", 8, &I::get_GradeContrast)
                                       .get("GradeAxialNonuniformity", 9, &I::get_GradeAxialNonuniformity)
                                       .get("GradePrintGrowth", 10, &I::get_GradePrintGrowth)
                                       .get("GradeUnusedErrorCorrection", 11, &I::get_GradeUnusedErrorCorrection)
                                       .get("GradeAngleOfDistortion", 12, &I::get_GradeAngleOfDistortion)
                                       .get("CellSize", 13, &I::get_CellSize)
                                       .get("CenterOffset", 14, &I::get_CenterOffset)
                                       .get("SizeOffset", 15, &I::get_SizeOffset)
                                       .get("CellModulation1", 16, &I::get_CellModulation1)
                                       .get("CellModulation2", 17, &I::get_CellModulation2)
                                       .get("BorderMatch", 18, &I::get_BorderMatch)
                                       .get("Contrast", 19, &I::get_Contrast)
                                       .get("AxialNonuniformity", 20, &I::get_AxialNonuniformity)
                                       .get("PrintGrowthX", 21, &I::get_PrintGrowthX)
                                       .get("PrintGrowthY", 22, &I::get_PrintGrowthY)
                                       .get("UnusedErrorCorrection", 23, &I::get_UnusedErrorCorrection)
                                       .get("AngleOfDistortion", 24, &I::get_AngleOfDistortion)
                                       .get("Status", 25, &I::get_Status)
                                       .build();
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportDPM>() {
    // The common members arrive through the QELS table, which already inherits them, so
    // IDvVerifyReport is not named again. With nothing added, each name has the same identifier in
    // both interfaces.
    static const DispatchTable t = DispatchTableBuilder<IDvVerifyReportDPM>().inherit<IDvVerifyReportQELS>().build();
    return t;
}

namespace {

// The members ISO and ISO/AIM share, with their dispatch identifiers.
template <class I>
nvcom::DispatchTableBuilder<I>& isoMembers(nvcom::DispatchTableBuilder<I>& b) {
    // The word template is required because the type of b depends on I; without it the < would be
    // read as a comparison. The chain returns the builder still open, so the caller can add
    // members before it calls build.
    return b.template inherit<IDvVerifyReport>()
        .get("Status", 1, &I::get_Status)
        .get("CurrentGrade", 2, &I::get_CurrentGrade)
        .get("OverallGrade", 3, &I::get_OverallGrade)
        .get("GradeContrast", 4, &I::get_GradeContrast)
        .get("Contrast", 5, &I::get_Contrast)
        .get("GradeAxialNonuniformity", 6, &I::get_GradeAxialNonuniformity)
        .get("AxialNonuniformity", 7, &I::get_AxialNonuniformity)
        .get("GradeGridNonuniformity", 8, &I::get_GradeGridNonuniformity)
        .get("GridNonuniformity", 9, &I::get_GridNonuniformity)
        .get("GradeUnusedErrorCorrection", 10, &I::get_GradeUnusedErrorCorrection)
        .get("UnusedErrorCorrection", 11, &I::get_UnusedErrorCorrection)
        .get("GradeFixedPatternDamage", 12, &I::get_GradeFixedPatternDamage)
        .get("GradeModulation", 13, &I::get_GradeModulation)
        .get("PrintGrowthX", 14, &I::get_PrintGrowthX)
        .get("PrintGrowthY", 15, &I::get_PrintGrowthY)
        .get("CellSize", 16, &I::get_CellSize)
        .get("GradeReferenceDecode", 17, &I::get_GradeReferenceDecode);
}

}  // namespace

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportISO>() {
    // isoMembers takes the builder by non-const reference, to which a temporary cannot bind. The
    // lambda gives the builder a name and still lets the static be initialized in one expression,
    // which runs once.
    static const DispatchTable t = [] {
        DispatchTableBuilder<IDvVerifyReportISO> b;
        return isoMembers(b).build();
    }();
    return t;
}

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportISOAIM>() {
    using I = IDvVerifyReportISOAIM;
    static const DispatchTable t = [] {
        DispatchTableBuilder<I> b;
        // The shared members end at 17, so the own ones continue at 18. A member added to
        // isoMembers would reach this table too and therefore cannot take 18 to 20.
        return isoMembers(b)
            .get("GradeMinReflectance", 18, &I::get_GradeMinReflectance)
            .get("MinReflectance", 19, &I::get_MinReflectance)
            .get("MeanLight", 20, &I::get_MeanLight)
            .build();
    }();
    return t;
}

// A CLSID is the only way to tell these classes apart from outside, as they are local to this
// file. The choice made through it also fixes the offsets used, since no getter checks the
// record's type against its class.
TAMSYN_CLASS_FACTORY(CLSID_DvVerifyReportAIM, tamsyn::makeStandardFactory<DvVerifyReportAIM>);
TAMSYN_CLASS_FACTORY(CLSID_DvVerifyReportANSI, tamsyn::makeStandardFactory<DvVerifyReportANSI>);
TAMSYN_CLASS_FACTORY(CLSID_DvVerifyReportIAQG, tamsyn::makeStandardFactory<DvVerifyReportIAQG>);
TAMSYN_CLASS_FACTORY(CLSID_DvVerifyReportQELS, tamsyn::makeStandardFactory<DvVerifyReportQELS>);
TAMSYN_CLASS_FACTORY(CLSID_DvVerifyReportDPM, tamsyn::makeStandardFactory<DvVerifyReportDPM>);
TAMSYN_CLASS_FACTORY(CLSID_DvVerifyReportISO, tamsyn::makeStandardFactory<DvVerifyReportISO>);
TAMSYN_CLASS_FACTORY(CLSID_DvVerifyReportISOAIM, tamsyn::makeStandardFactory<DvVerifyReportISOAIM>);
