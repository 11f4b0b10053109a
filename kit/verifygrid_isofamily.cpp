/*
 * Writes the caption, grade and growth rows that both ISO pages share, and the whole 16-row page
 * for older records. The row writers are templates because the two report interfaces offer the
 * same getters as members of different types. FillIsoOlderLayout sets up the layout, grade limits
 * and status cell, then writes the symbol cells, grades, growth rows and settings. Two flags steer
 * what appears: the error flag from the verifier status, and a version test that decides whether
 * certain members are read at all.
 */
#include "kit/verifygrid_isofamily.h"

#include "kit/verifygrid_texts.h"

namespace zelkit {

namespace {

constexpr int kOlderLayoutRows = 16;
constexpr int kOlderCaptionRow = 14;
constexpr int kOlderValueRow = 15;
// The growth block fills rows 11 to 13, directly above the caption row 14 and the value row 15, so
// the 16 rows leave no room for a further parameter.
constexpr int kOlderGrowthRow = 11;


// Row 15 of the older layout: the cells that lose their meaning on a verifier error.
void writeOlderSymbolCells(PageWriter& page, IDvVerifyReport* report, bool shown) {
    const int row = kOlderValueRow;
    // The conditional calls the getter only when shown is true; otherwise the member is not read
    // and the cell gets an empty text.
    page.text(row, 0, shown ? Space20xText(ReadNumber(report, &IDvVerifyReport::get_Quality20Z)) : "");
    page.text(row, 6, shown ? GetECCLevelString(ReadNumber(report, &IDvVerifyReport::get_ECCLevel)) : "");
    page.text(row, 8, shown ? HundredthsText(ReadNumber(report, &IDvVerifyReport::get_Height)) : "");
    page.text(row, 9, shown ? HundredthsText(ReadNumber(report, &IDvVerifyReport::get_Width)) : "");
}

// Row 15 of the older layout: the settings, written for every verifier state.
std::string olderSettingText(IDvVerifyReport* report, int col) {
    using R = IDvVerifyReport;
    // Columns 0, 6, 8 and 9 are written by writeOlderSymbolCells and have no case here. A
    // settingsOrder with one of them, or with a column off the page, raises the subscript error
    // and ends the fill.
    switch (col) {
        case 1: return DecimalText(ReadNumber(report, &R::get_TargetCalibContrast));
        case 2: return DecimalText(ReadNumber(report, &R::get_ContrastMin));
        case 3: return DecimalText(ReadNumber(report, &R::get_ContrastMax));
        case 4: return DecimalText(ReadNumber(report, &R::get_CellUnit));
        case 5: return GetApertureString(ReadNumber(report, &R::get_Aperture));
        case 7: return GetCalibratedString(ReadNumber(report, &R::get_Calibrated));
        case 10: return GetCellUnitReportString(ReadNumber(report, &R::get_CellUnitReport));
        default: throw nvforms::RuntimeError(nvforms::kErrSubscriptOutOfRange);
    }
}

void writeOlderLayout(PageWriter& page, const IsoOlderPage& texts) {
    page.setShape(kOlderLayoutRows, kPageCols, kPageFixedRows, 1);
    WriteLayoutFormats(page, kOlderLayoutRows, {kOlderCaptionRow});
    page.setColumn0Width();
    WriteCountHeader(page, texts.title);
    page.writeColumnCaptions(2);
    WriteIsoRowCaptions(page, texts.contrastCaption, texts.modulationCaption, kOlderGrowthRow);
    // Nine captions for columns 1 to 9, so column c takes entry c - 1. Their order has to match
    // the values in row 15: IDS_VG_ECC_LEVEL is entry 5 and stands over column 6, where the ECC
    // level is written.
    const int captions[] = {IDS_VG_CAL_TARGET, IDS_VG_MIN_CONTRAST, IDS_VG_MAX_CONTRAST,
                            IDS_VG_CELL_UNIT,  IDS_VG_APERTURE,     IDS_VG_ECC_LEVEL,
                            IDS_VG_CALIBRATED, IDS_VG_HEIGHT,       IDS_VG_WIDTH};
    for (int c = 1; c <= 9; ++c) page.text(kOlderCaptionRow, c, VerifyString(captions[c - 1]));
    WritePlainValueFormats(page, kOlderLayoutRows, {kOlderCaptionRow});
}

}  // namespace

std::string Space20xText(std::int32_t quality20Z) {
    return VerifyString(IDS_VG_ISO_SPACE20X) + " = " + GetQuality20ZString(quality20Z);
}

template <class R>
void SetIsoGradeLimits(PageWriter& page, R* report) {
    // The reference is kept in a local because two members are read through it and the object has
    // to outlive both reads.
    const auto overall = readObject(report, &R::get_OverallGrade);
    page.limits().m_goodGrade = GradeText(readValue(overall.get(), &IDistributionValue::get_LowGoodRange));
    page.limits().m_fairGrade = GradeText(readValue(overall.get(), &IDistributionValue::get_LowFairRange));
}

void ResetIsoStatusCell(PageWriter& page) {
    page.select(1, 0);
    page.align(kAlignRight);
    page.text(1, 0, "");
    page.back(page.fixedBack());
}

// A growthRow of 11 puts the growth captions in rows 11 to 13. A growthRow of 12 moves them down
// by one and leaves row 11 free for a parameter of the calling page.
void WriteIsoRowCaptions(PageWriter& page, std::string_view contrastCaption, std::string_view modulationCaption,
                         int growthRow) {
    page.text(3, 0, VerifyString(IDS_VG_OVERALL_GRADE));
    page.text(4, 0, contrastCaption);
    page.text(5, 0, VerifyString(IDS_VG_ISO_AXIAL_NONUNIFORMITY));
    page.text(6, 0, VerifyString(IDS_VG_ISO_GRID_NONUNIFORMITY));
    page.text(7, 0, VerifyString(IDS_VG_ISO_UNUSED_ERROR_CORRECTION));
    page.text(8, 0, VerifyString(IDS_VG_ISO_FIXED_PATTERN_DAMAGE));
    page.text(9, 0, modulationCaption);
    page.text(10, 0, VerifyString(IDS_VG_ISO_REFERENCE_DECODE));
    page.text(growthRow, 0, VerifyString(IDS_VG_ISO_PRINT_GROWTH));
    page.text(growthRow, 10, VerifyString(IDS_VG_X));
    page.text(growthRow + 1, 10, VerifyString(IDS_VG_Y));
    page.text(growthRow + 2, 0, VerifyString(IDS_VG_ISO_CELL_SIZE));
}

template <class R>
void WriteIsoGradeRows(PageWriter& page, R* report, bool isError, bool labelsShown) {
    // The status counts take no error flag, so they are written the same way when the verification
    // failed.
    page.SetStatusCells(readObject(report, &R::get_Status).get(), 0);
    page.SetDistributionCells(isError, readObject(report, &R::get_OverallGrade).get(), 3, 0);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeContrast).get(), 4, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_Contrast).get(), 4);
    // This text depends on labelsShown and not on isError, so a verifier error does not remove it.
    page.text(4, 10,
              labelsShown ? GetContrastReportString(ReadNumber(report, &IDvVerifyReport::get_ContrastReport)) : "");
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeAxialNonuniformity).get(), 5, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_AxialNonuniformity).get(), 5);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeGridNonuniformity).get(), 6, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_GridNonuniformity).get(), 6);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeUnusedErrorCorrection).get(), 7, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_UnusedErrorCorrection).get(), 7);
    // Rows 8 to 10 get grade cells only; there is no scaled measurement to go with fixed pattern
    // damage, modulation and reference decode.
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeFixedPatternDamage).get(), 8, 0);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeModulation).get(), 9, 0);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeReferenceDecode).get(), 10, 0);
}

template <class R>
void WriteIsoGrowthRows(PageWriter& page, R* report, bool isError, int growthRow, bool labelsShown) {
    // These three rows are measurements without a grade, so SetScaledCells is called for them and
    // SetDistributionCells is not.
    page.SetScaledCells(isError, readObject(report, &R::get_PrintGrowthX).get(), growthRow);
    page.SetScaledCells(isError, readObject(report, &R::get_PrintGrowthY).get(), growthRow + 1);
    page.SetScaledCells(isError, readObject(report, &R::get_CellSize).get(), growthRow + 2);
    page.text(growthRow + 2, 10,
              labelsShown ? GetCellUnitReportString(ReadNumber(report, &IDvVerifyReport::get_CellUnitReport)) : "");
}

template <class R>
void FillIsoOlderLayout(PageWriter& page, R* report, std::int32_t version, const IsoOlderPage& texts) {
    writeOlderLayout(page, texts);
    SetIsoGradeLimits(page, report);
    ResetIsoStatusCell(page);

    // This is a second gate below the one the caller applied. Records that fail it too still get
    // their grades, but the symbol cells, settings and label texts stay empty and their getters
    // are not called.
    const bool shown = version >= kGateCommonMembers;
    const std::int32_t status = ReadCurrentStatus(report);
    const bool isError = page.writeVerifierStatus(1, 0, status);
    if (isError) {
        // These are the four columns writeOlderSymbolCells would fill. On an error it is not
        // called, so the mark appears even for a record whose version would leave the cells empty.
        for (int c : {0, 6, 8, 9}) page.text(kOlderValueRow, c, kErrorText);
    } else {
        writeOlderSymbolCells(page, report, shown);
    }
    WriteIsoGradeRows(page, report, isError, shown);
    WriteIsoGrowthRows(page, report, isError, kOlderGrowthRow, shown);
    for (int c : texts.settingsOrder) page.text(kOlderValueRow, c, shown ? olderSettingText(report, c) : "");
    page.writeAngleCells(report, version, 0, 9);
}

// The template bodies are in this source file, so other files can link only to the instances made
// here. A further report interface needs its own line below, or its page fails to link.
#define ISO_FAMILY_INSTANCES(R)                                                                      \
    template void SetIsoGradeLimits<R>(PageWriter&, R*);                                             \
    template void WriteIsoGradeRows<R>(PageWriter&, R*, bool, bool);                                 \
    template void WriteIsoGrowthRows<R>(PageWriter&, R*, bool, int, bool);                           \
    template void FillIsoOlderLayout<R>(PageWriter&, R*, std::int32_t, const IsoOlderPage&);

ISO_FAMILY_INSTANCES(IDvVerifyReportISO)
ISO_FAMILY_INSTANCES(IDvVerifyReportISOAIM)

#undef ISO_FAMILY_INSTANCES

}  // namespace zelkit
