/*
 * Writes the AIM page in fixed stages: clear, layout and captions, grade limits, status, grades,
 * then the older settings and the angle. The report's version is compared once to choose between
 * two layouts, and that choice is handed to the stages that differ. The layout has to come first
 * because it sets the number of rows the later stages write into. The status stage yields an error
 * flag, which the grade stage passes on to its distribution and scaled cells.
 */
#include "kit/verifygrid_aim.h"

#include "kit/verifygrid_texts.h"

namespace zelkit {

namespace {

// Rows 9 and 11 hold captions and rows 10 and 12 their values; the older layout ends with row 10.
constexpr int kAimCurrentRows = 13;
constexpr int kAimOlderRows = 11;


// Shape, formats and fixed texts: band captions in row 9, and in the current layout the
// calibration captions in row 11 over the values of row 12.
void writeAimLayout(PageWriter& page, const VerifyRecordState& record, bool current) {
    const int rows = current ? kAimCurrentRows : kAimOlderRows;
    page.setShape(rows, kPageCols, kPageFixedRows, 1);
    // The same band rows must be given to WritePlainValueFormats below, or captions and values
    // would be formatted by different lists.
    if (current) WriteLayoutFormats(page, rows, {9, 11});
    else WriteLayoutFormats(page, rows, {9});
    page.setColumn0Width();
    WriteCountHeader(page, VerifyString(IDS_VG_AIM_TITLE));
    page.writeColumnCaptions(2);
    page.text(3, 0, VerifyString(IDS_VG_OVERALL_GRADE));
    page.text(4, 0, VerifyString(IDS_VG_SYMBOL_CONTRAST));
    page.text(5, 0, VerifyString(IDS_VG_AXIAL_NONUNIFORMITY));
    page.text(6, 0, VerifyString(IDS_VG_PRINT_GROWTH));
    page.text(8, 0, VerifyString(IDS_VG_UNUSED_ERROR_CORRECTION));
    // Print growth takes two rows under one caption: X in row 6, and Y in row 7, whose first
    // column has no caption.
    page.text(6, 10, VerifyString(IDS_VG_X));
    page.text(7, 10, VerifyString(IDS_VG_Y));
    if (current) {
        WriteSymbolSettingsCaptions(page, 9);
        WriteCalibrationCaptions(page, 11, record.m_lightChannels);
        // Formats apply to the selected cell, so the selection has to precede them.
        page.select(12, 0);
        page.bold(false);
        page.back(page.normalBack());
        WritePlainValueFormats(page, rows, {9, 11});
    } else {
        WriteOlderBandCaptions(page, 9);
        WritePlainValueFormats(page, rows, {9});
    }
}

// The status stage; returns the verifier-error flag.
bool writeAimStatus(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportAIM* report, bool current,
                 std::int32_t version) {
    const std::int32_t status = ReadCurrentStatus(report);
    const bool graded = IsGradedStatus(status);
    if (current) {
        // Both value rows are written even when the status is not graded. The error marks follow,
        // because they go into row 10 as well and must have the last word there.
        WriteSymbolSettingsValues(page, 10, record, report, graded);
        WriteCalibrationValues(page, 12, record.m_lightName, report);
        if (graded) return false;
        page.writeVerifierStatus(1, 0, status);
        for (int c : {0, 1, 2, 6, 8, 9}) page.text(10, c, kErrorText);
        return true;
    }
    if (!graded) {
        page.writeVerifierStatus(1, 0, status);
        for (int c : {6, 8, 9}) page.text(10, c, kErrorText);
        return true;
    }
    // The older layout shows the symbol size only for a graded report; otherwise the error marks
    // above take row 10.
    WriteOlderSymbolSize(page, 10, report, version);
    return false;
}

void writeGrades(PageWriter& page, IDvVerifyReportAIM* report, bool isError, bool contrastReportShown) {
    using R = IDvVerifyReportAIM;
    // Written without the error flag, so the status counts appear for a failed verification too.
    page.SetStatusCells(readObject(report, &R::get_Status).get(), 0);
    page.SetDistributionCells(isError, readObject(report, &R::get_OverallGrade).get(), 3, 0);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeContrast).get(), 4, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_Contrast).get(), 4);
    page.text(4, 10,
              contrastReportShown ? GetContrastReportString(ReadNumber(report, &IDvVerifyReport::get_ContrastReport))
                                  : "");
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeAxialNonuniformity).get(), 5, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_AxialNonuniformity).get(), 5);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradePrintGrowth).get(), 6, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_PrintGrowthX).get(), 6);
    // Row 7 has a scaled value only; the grade for both directions stands in row 6.
    page.SetScaledCells(isError, readObject(report, &R::get_PrintGrowthY).get(), 7);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeUnusedErrorCorrection).get(), 8, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_UnusedErrorCorrection).get(), 8);
}

class AimPageFiller final : public VerifyPageFiller {
public:
    void fill(PageWriter& page, const VerifyRecordState& record, IDvVerifyReport* report) override {
        FillAimPage(page, record, static_cast<IDvVerifyReportAIM*>(report));
    }
    std::vector<GridCellRef> valueCells(const nvforms::GridModel&) const override {
        // Row 8 exists in both layouts, so the list needs no look at the page. The settings and
        // calibration values in rows 10 and 12 are not in it and survive ClearRecord.
        return StandardValueCells(3, 8);
    }
};

}  // namespace

void FillAimPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportAIM* report) {
    if (!report) return;
    page.clearPage();
    const std::int32_t version = ReadNumber(report, &IDvVerifyReport::get_CycleReportVersion);
    // By the versions the header gives, 104600000 gets 13 rows and 104599999 gets 11.
    const bool current = version >= kGateCurrentLayout;
    writeAimLayout(page, record, current);
    // The limits are set before writeGrades, which writes the grade cells.
    SetGradeLimits(page, readObject(report, &IDvVerifyReportAIM::get_OverallGrade).get());
    ResetMessageCell(page, 1, 0);
    // Row 12 exists only in the current layout, hence the test.
    if (current) page.text(12, 10, LightChannelText(record.m_lightChannels, record.m_selectedLight));
    const bool isError = writeAimStatus(page, record, report, current, version);
    // The contrast report has a lower version gate than the layout, so newer reports in the older
    // layout show it as well.
    writeGrades(page, report, isError, current || version >= kGateCommonMembers);
    if (!current) WriteOlderSettingsValues(page, 10, report, version);
    page.writeAngleCells(report, version, 0, 9);
}

std::unique_ptr<VerifyPageFiller> MakeAimPageFiller() { return std::make_unique<AimPageFiller>(); }

}  // namespace zelkit
