// Verification reports: the grades and measurements of one cycle under one verification standard.
//
// A cycle report holds one verification report, of the class of the standard its record names
// (or the generic DvVerifyReport for a record without verification). Every class answers
// IDvVerifyReport (the common settings of the block, gated by the record's revision) and its own
// interface with the standard's grades and measurements, each read from the report's copy of the
// verification block at the offsets of the current block layout and handed out as new value
// objects (DvReportValues.h) or plain numbers.
//
// A property whose revision or type condition fails returns E_FAIL and leaves its out value
// unchanged. None of these classes carries error information.
#pragma once
#include "platform/com/dispatch.h"
#include "tamsyn/IDvReportValues.h"
#include "tamsyn/tamsyn_ids.h"

// Lets a client read one cycle's verification results, first through the settings shared by all
// standards and then through the interface of the matching one. _SetFromData supplies the revision
// and the block, and the getters read the copy it made, so it has to come first. Grades come out
// as distribution objects, measurements as scaled objects, and the linear standard's per-scan
// results as array objects. Each standard's interface derives from IDvVerifyReport, directly or
// through QELS, so the common members keep the same slots in all of them.
struct IDvVerifyReport : IDispatch {
    static constexpr IID IID_ = IID_IDvVerifyReport;
    virtual HRESULT get_Enabled(LONG* value) = 0;
    virtual HRESULT get_ReportType(LONG* value) = 0;  // EVerificationType
    // Internal: version is the record's revision, pData the address of a DvVerifyHeaderPart
    // (DvReportParts.h) whose block the report copies and takes over.
    virtual HRESULT _SetFromData(LONG version, LONG_PTR pData) = 0;
    // A zero read here may be a real setting, so only the HRESULT tells whether the revision has
    // the property. If the caller presets its variable to -1 and the call returns E_FAIL, the
    // variable still holds -1.
    virtual HRESULT get_TargetCalibContrast(LONG* value) = 0;
    virtual HRESULT get_Aperture(LONG* value) = 0;
    virtual HRESULT get_Calibrated(LONG* value) = 0;
    virtual HRESULT get_CellUnit(LONG* value) = 0;
    virtual HRESULT get_CellUnitReport(LONG* value) = 0;
    virtual HRESULT get_ContrastMax(LONG* value) = 0;
    virtual HRESULT get_ContrastMin(LONG* value) = 0;
    virtual HRESULT get_ContrastReport(LONG* value) = 0;
    virtual HRESULT get_ECCLevel(LONG* value) = 0;
    // Height stands before Width, and both have the same signature, so swapping them would still
    // compile but would give already built callers the wrong one.
    virtual HRESULT get_Height(LONG* value) = 0;
    virtual HRESULT get_Width(LONG* value) = 0;
    virtual HRESULT get_CycleReportVersion(LONG* value) = 0;
    virtual HRESULT get_Quality20Z(LONG* value) = 0;
    virtual HRESULT get_UIDEnabled(LONG* value) = 0;
    virtual HRESULT get_Angle(LONG* value) = 0;
    virtual HRESULT get_TargetCalibReflectance(LONG* value) = 0;
    virtual HRESULT get_XDimensionMax(LONG* value) = 0;
    virtual HRESULT get_XDimensionMin(LONG* value) = 0;
    virtual HRESULT get_Wavelength(LONG* value) = 0;
    virtual HRESULT get_CalMeanLight(LONG* value) = 0;
    virtual HRESULT get_CalExposure(LONG* value) = 0;
    virtual HRESULT get_CalGain(LONG* value) = 0;
    virtual HRESULT get_CalBlackOffset(LONG* value) = 0;
    virtual HRESULT get_AperturePercentage(LONG* value) = 0;
    // For an ISO/AIM report this replaces get_MeanLight after revision 104300000. The types differ
    // as well: this is a plain LONG, while get_MeanLight gives a scaled object.
    virtual HRESULT get_CurrentMeanLight(LONG* value) = 0;
};

// A grade is usually followed by the measurement it belongs to, but not one to one: the print
// growth grade has two measurements, X and Y.
struct IDvVerifyReportAIM : IDvVerifyReport {
    static constexpr IID IID_ = IID_IDvVerifyReportAIM;
    // S_OK alone does not prove that there is an object: when a value object cannot be made, the
    // pointer is null and the result is still S_OK. Callers check both, and release what they get.
    virtual HRESULT get_OverallGrade(IDistributionValue** value) = 0;
    virtual HRESULT get_GradeContrast(IDistributionValue** value) = 0;
    // The object's numbers can be NaN, when the scale byte is 0. NaN fails every ordered
    // comparison, so both v < 20 and v >= 20 are false; test with isnan before applying a limit.
    virtual HRESULT get_Contrast(IScaledValue** value) = 0;
    virtual HRESULT get_GradeAxialNonuniformity(IDistributionValue** value) = 0;
    virtual HRESULT get_AxialNonuniformity(IScaledValue** value) = 0;
    virtual HRESULT get_GradePrintGrowth(IDistributionValue** value) = 0;
    virtual HRESULT get_PrintGrowthX(IScaledValue** value) = 0;
    virtual HRESULT get_PrintGrowthY(IScaledValue** value) = 0;
    virtual HRESULT get_GradeUnusedErrorCorrection(IDistributionValue** value) = 0;
    virtual HRESULT get_UnusedErrorCorrection(IScaledValue** value) = 0;
    // A bare number, unlike get_OverallGrade, whose object also holds an average and the counts
    // for A, B, C, D and F.
    virtual HRESULT get_CurrentGrade(LONG* value) = 0;
    virtual HRESULT get_Status(IStatusValue** value) = 0;
};

// Most results here are per scan, so they use the ANSI value types, whose arrays hold 10 entries
// with indexes 0 to 9, in place of the single values of the other standards.
struct IDvVerifyReportANSI : IDvVerifyReport {
    static constexpr IID IID_ = IID_IDvVerifyReportANSI;
    virtual HRESULT get_FinalGrade(LONG* value) = 0;
    virtual HRESULT get_Score(double* value) = 0;
    virtual HRESULT get_OneXDim(double* value) = 0;
    // The nine measurements from here to get_StopQuietZone each give an object whose get_Value
    // returns 10 doubles, one per scan.
    virtual HRESULT get_PctMaxReflectance(IANSIScaledValue** value) = 0;
    virtual HRESULT get_PctMinReflectance(IANSIScaledValue** value) = 0;
    virtual HRESULT get_PctMinEdgeContrast(IANSIScaledValue** value) = 0;
    virtual HRESULT get_PctSymbolContrast(IANSIScaledValue** value) = 0;
    virtual HRESULT get_Modulation(IANSIScaledValue** value) = 0;
    virtual HRESULT get_Defects(IANSIScaledValue** value) = 0;
    virtual HRESULT get_Decodability(IANSIScaledValue** value) = 0;
    virtual HRESULT get_StartQuietZone(IANSIScaledValue** value) = 0;
    virtual HRESULT get_StopQuietZone(IANSIScaledValue** value) = 0;
    // The nine grades from here to get_GradeDecodability are objects with 10 longs each. Index 3
    // is the fourth scan here as in the measurement arrays, so a grade and its measurement can be
    // matched by index.
    virtual HRESULT get_GradeScanOverall(IANSIGradeValue** value) = 0;
    virtual HRESULT get_GradeEdgeDeter(IANSIGradeValue** value) = 0;
    virtual HRESULT get_GradeMinReflect(IANSIGradeValue** value) = 0;
    virtual HRESULT get_GradeRefDecode(IANSIGradeValue** value) = 0;
    virtual HRESULT get_GradeMinEdgeContrast(IANSIGradeValue** value) = 0;
    virtual HRESULT get_GradeSymbolContrast(IANSIGradeValue** value) = 0;
    virtual HRESULT get_GradeModulation(IANSIGradeValue** value) = 0;
    virtual HRESULT get_GradeDefects(IANSIGradeValue** value) = 0;
    virtual HRESULT get_GradeDecodability(IANSIGradeValue** value) = 0;
    // The array comes directly in the VARIANT, without a value object around it; the caller frees
    // it with VariantClear.
    virtual HRESULT get_Ratio(VARIANT* value) = 0;       // 3 doubles
    virtual HRESULT get_ScanGrades(VARIANT* value) = 0;  // 10 longs
    virtual HRESULT get_Status(IStatusValue** value) = 0;
    // A distribution object as in the other standards, but declared last here and first in the AIM
    // interface. A pointer to one interface must therefore never be cast to another;
    // QueryInterface gives the right one.
    virtual HRESULT get_OverallGrade(IDistributionValue** value) = 0;
};

// Dot size and dot center each have one grade and two offsets, while the two cell fill values have
// no grade of their own in this interface.
struct IDvVerifyReportIAQG : IDvVerifyReport {
    static constexpr IID IID_ = IID_IDvVerifyReportIAQG;
    virtual HRESULT get_CurrentGrade(LONG* value) = 0;
    virtual HRESULT get_OverallGrade(IDistributionValue** value) = 0;
    virtual HRESULT get_GradeCellSize(IDistributionValue** value) = 0;
    virtual HRESULT get_CellSize(IScaledValue** value) = 0;
    virtual HRESULT get_GradeDotSize(IDistributionValue** value) = 0;
    virtual HRESULT get_DotSizeOffset1(IScaledValue** value) = 0;
    virtual HRESULT get_DotSizeOffset2(IScaledValue** value) = 0;
    virtual HRESULT get_GradeDotCenter(IDistributionValue** value) = 0;
    virtual HRESULT get_DotCenterOffset1(IScaledValue** value) = 0;
    virtual HRESULT get_DotCenterOffset2(IScaledValue** value) = 0;
    virtual HRESULT get_GradeAngleOfDistortion(IDistributionValue** value) = 0;
    virtual HRESULT get_AngleOfDistortion(IScaledValue** value) = 0;
    virtual HRESULT get_CellFillX(IScaledValue** value) = 0;
    virtual HRESULT get_CellFillY(IScaledValue** value) = 0;
    virtual HRESULT get_Status(IStatusValue** value) = 0;
    // Ovality follows get_Status rather than the other grade pairs; moving it up to join them
    // would shift the slot of get_Status.
    virtual HRESULT get_GradeOvality(IDistributionValue** value) = 0;
    virtual HRESULT get_Ovality(IScaledValue** value) = 0;
};

// The direct-part-mark standard (answered by DvVerifyReportDPM and DvVerifyReportQELS).
struct IDvVerifyReportQELS : IDvVerifyReport {
    // Since the DPM report answers this identifier too, a client that handles QELS can read both
    // kinds through one code path.
    static constexpr IID IID_ = IID_IDvVerifyReportQELS;
    virtual HRESULT get_OverallGrade(IDistributionValue** value) = 0;
    virtual HRESULT get_GradeCellSize(IDistributionValue** value) = 0;
    virtual HRESULT get_GradeCenterOffset(IDistributionValue** value) = 0;
    virtual HRESULT get_GradeSizeOffset(IDistributionValue** value) = 0;
    // One grade covers both get_CellModulation1 and get_CellModulation2 below.
    virtual HRESULT get_GradeCellModulation(IDistributionValue** value) = 0;
    virtual HRESULT get_CurrentGrade(LONG* value) = 0;
    virtual HRESULT get_GradeBorderMatch(IDistributionValue** value) = 0;
    virtual HRESULT get_GradeContrast(IDistributionValue** value) = 0;
    virtual HRESULT get_GradeAxialNonuniformity(IDistributionValue** value) = 0;
    virtual HRESULT get_GradePrintGrowth(IDistributionValue** value) = 0;
    virtual HRESULT get_GradeUnusedErrorCorrection(IDistributionValue** value) = 0;
    virtual HRESULT get_GradeAngleOfDistortion(IDistributionValue** value) = 0;
    // The measurements start here, after the grades, instead of alternating with them as in the
    // AIM interface.
    virtual HRESULT get_CellSize(IScaledValue** value) = 0;
    virtual HRESULT get_CenterOffset(IScaledValue** value) = 0;
    virtual HRESULT get_SizeOffset(IScaledValue** value) = 0;
    virtual HRESULT get_CellModulation1(IScaledValue** value) = 0;
    virtual HRESULT get_CellModulation2(IScaledValue** value) = 0;
    virtual HRESULT get_BorderMatch(IScaledValue** value) = 0;
    virtual HRESULT get_Contrast(IScaledValue** value) = 0;
    virtual HRESULT get_AxialNonuniformity(IScaledValue** value) = 0;
    virtual HRESULT get_PrintGrowthX(IScaledValue** value) = 0;
    virtual HRESULT get_PrintGrowthY(IScaledValue** value) = 0;
    virtual HRESULT get_UnusedErrorCorrection(IScaledValue** value) = 0;
    virtual HRESULT get_AngleOfDistortion(IScaledValue** value) = 0;
    virtual HRESULT get_Status(IStatusValue** value) = 0;
};

// Adds no members, so its layout is that of QELS; only the identifier differs, which lets a client
// ask for this standard by itself.
struct IDvVerifyReportDPM : IDvVerifyReportQELS {
    static constexpr IID IID_ = IID_IDvVerifyReportDPM;
};

// The members ISO and ISO/AIM share, in their order.
#define TAMSYN_ISO_MEMBERS                                                     \
    virtual HRESULT get_Status(IStatusValue** value) = 0;                      \
    virtual HRESULT get_CurrentGrade(LONG* value) = 0;                         \
    virtual HRESULT get_OverallGrade(IDistributionValue** value) = 0;          \
    virtual HRESULT get_GradeContrast(IDistributionValue** value) = 0;         \
    virtual HRESULT get_Contrast(IScaledValue** value) = 0;                    \
    virtual HRESULT get_GradeAxialNonuniformity(IDistributionValue** value) = 0; \
    virtual HRESULT get_AxialNonuniformity(IScaledValue** value) = 0;          \
    virtual HRESULT get_GradeGridNonuniformity(IDistributionValue** value) = 0; \
    virtual HRESULT get_GridNonuniformity(IScaledValue** value) = 0;           \
    virtual HRESULT get_GradeUnusedErrorCorrection(IDistributionValue** value) = 0; \
    virtual HRESULT get_UnusedErrorCorrection(IScaledValue** value) = 0;       \
    virtual HRESULT get_GradeFixedPatternDamage(IDistributionValue** value) = 0; \
    virtual HRESULT get_GradeModulation(IDistributionValue** value) = 0;       \
    virtual HRESULT get_PrintGrowthX(IScaledValue** value) = 0;                \
    virtual HRESULT get_PrintGrowthY(IScaledValue** value) = 0;                \
    virtual HRESULT get_CellSize(IScaledValue** value) = 0;                    \
    virtual HRESULT get_GradeReferenceDecode(IDistributionValue** value) = 0;

struct IDvVerifyReportISO : IDvVerifyReport {
    static constexpr IID IID_ = IID_IDvVerifyReportISO;
    // Expands to the 17 shared members. A change to the macro alters this interface and the
    // ISO/AIM one together, and with them the slots that built clients use.
    TAMSYN_ISO_MEMBERS
};

struct IDvVerifyReportISOAIM : IDvVerifyReport {
    static constexpr IID IID_ = IID_IDvVerifyReportISOAIM;
    // The shared members come first, so they take the same slots as in IDvVerifyReportISO. The two
    // are still unrelated types with separate identifiers, and the additions below must stay after
    // the macro.
    TAMSYN_ISO_MEMBERS
    // From revision 104300000 on.
    virtual HRESULT get_GradeMinReflectance(IDistributionValue** value) = 0;
    // Has the same revision condition as its grade above, so at 104200000 both return E_FAIL.
    virtual HRESULT get_MinReflectance(IScaledValue** value) = 0;
    // Only in revision 104300000 (later revisions report CurrentMeanLight instead).
    virtual HRESULT get_MeanLight(IScaledValue** value) = 0;
};

#undef TAMSYN_ISO_MEMBERS

// Member tables of the dispatch sides (defined with the classes).
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReport>();
// These specializations must be declared before any use of dispatchTableOf with the type;
// otherwise the compiler could instantiate the primary template instead. A new report interface
// needs its own line here and a definition beside its class.
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportAIM>();
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportANSI>();
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportIAQG>();
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportQELS>();
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportDPM>();
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportISO>();
template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReportISOAIM>();
