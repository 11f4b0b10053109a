#include "kit/verifygrid_iaqg.h"

#include "kit/verifygrid_texts.h"

namespace zelkit {

namespace {

constexpr int kIaqgCurrentRows = 17;
constexpr int kIaqgOlderRows = 15;
constexpr int kIaqgBandRow = 13;  // symbol and record captions; its values in row 14
constexpr int kIaqgCalRow = 15;   // current layout: calibration captions; its values in row 16
constexpr std::int32_t kGateOvalityRow = 103600000;

enum IaqgStringId : int {
    IDS_VG_IAQG_TITLE = 536,          // "IAQG (AS9132)"
    IDS_VG_IAQG_COUNT_1 = 539,
    IDS_VG_IAQG_COUNT_2 = 540,
    IDS_VG_IAQG_ANGLE_OF_DISTORTION = 541,
    IDS_VG_IAQG_CELL_FILL = 542,
    IDS_VG_IAQG_NOMINAL_MODULE_SIZE = 601,
    IDS_VG_IAQG_DOT_SIZE_OFFSET = 602,
    IDS_VG_IAQG_DOT_CENTER_OFFSET = 603,
};

using IaqgReport = IDvVerifyReportIAQG;

// --- the frame ----------------------------------------------------------------------------------

// Title, status count captions, column headings and the captions and labels of rows 3 to 11.
void writeIaqgHeaderBlock(PageWriter& page) {
    WriteCountHeader(page, VerifyString(IDS_VG_IAQG_TITLE));
    page.writeColumnCaptions(2);
    page.text(3, 0, VerifyString(IDS_VG_OVERALL_GRADE));
    page.text(4, 0, VerifyString(IDS_VG_IAQG_NOMINAL_MODULE_SIZE));
    page.text(5, 0, VerifyString(IDS_VG_IAQG_DOT_SIZE_OFFSET));
    page.text(5, 10, VerifyString(IDS_VG_IAQG_COUNT_1));
    page.text(6, 10, VerifyString(IDS_VG_IAQG_COUNT_2));
    page.text(7, 0, VerifyString(IDS_VG_IAQG_DOT_CENTER_OFFSET));
    page.text(7, 10, VerifyString(IDS_VG_IAQG_COUNT_1));
    page.text(8, 10, VerifyString(IDS_VG_IAQG_COUNT_2));
    page.text(9, 0, VerifyString(IDS_VG_IAQG_ANGLE_OF_DISTORTION));
    page.text(10, 0, VerifyString(IDS_VG_IAQG_CELL_FILL));
    page.text(10, 10, VerifyString(IDS_VG_X));
    page.text(11, 10, VerifyString(IDS_VG_Y));
}

// Captions of the symbol, record, light and calibration rows.
void writeIaqgBandCaptions(PageWriter& page, const VerifyRecordState& record, bool current) {
    if (!current) {
        WriteOlderBandCaptions(page, kIaqgBandRow);
        return;
    }
    WriteSymbolSettingsCaptions(page, kIaqgBandRow);
    page.select(16, 0);
    page.bold(false);
    page.back(page.normalBack());
    WriteCalibrationCaptions(page, kIaqgCalRow, record.m_lightChannels);
}

void writeIaqgFrame(PageWriter& page, const VerifyRecordState& record, bool current) {
    const int rows = current ? kIaqgCurrentRows : kIaqgOlderRows;
    page.setShape(rows, kPageCols, kPageFixedRows, 1);
    // Row 1 keeps its alignment: only its message cell is ever aligned.
    if (current) WriteLayoutFormats(page, rows, {kIaqgBandRow, kIaqgCalRow});
    else WriteLayoutFormats(page, rows, {kIaqgBandRow});
    page.setColumn0Width();
    writeIaqgHeaderBlock(page);
    writeIaqgBandCaptions(page, record, current);
    // Values and the labels of column 10 stand in plain type, and so do the status counts.
    if (current) WritePlainValueFormats(page, rows, {kIaqgBandRow, kIaqgCalRow});
    else WritePlainValueFormats(page, rows, {kIaqgBandRow});
}

// --- the values ---------------------------------------------------------------------------------

// The status step; returns the verifier-error flag. On an error the ECC level and the symbol
// size lose their meaning and show the error mark, in both layouts.
bool writeIaqgStatus(PageWriter& page, const VerifyRecordState& record, IaqgReport* report, bool current, std::int32_t version) {
    const std::int32_t status = ReadCurrentStatus(report);
    const bool graded = IsGradedStatus(status);
    if (current) {
        WriteSymbolSettingsValues(page, 14, record, report, true);
        WriteCalibrationValues(page, 16, record.m_lightName, report);
    }
    if (!graded) {
        page.writeVerifierStatus(1, 0, status);
        for (int c : {6, 8, 9}) page.text(14, c, kErrorText);
        return true;
    }
    if (!current) WriteOlderSymbolSize(page, 14, report, version);
    return false;
}

// Rows 3 to 11, row by row, the grade distribution of a row before its measured value.
void writeMeasureRows(PageWriter& page, IaqgReport* report, bool isError, bool unitShown) {
    page.SetDistributionCells(isError, readObject(report, &IaqgReport::get_OverallGrade).get(), 3, 0);
    page.SetScaledCells(isError, readObject(report, &IaqgReport::get_CellSize).get(), 4);
    page.text(4, 10,
              unitShown ? GetCellUnitReportString(ReadNumber(report, &IDvVerifyReport::get_CellUnitReport)) : "");
    page.SetDistributionCells(isError, readObject(report, &IaqgReport::get_GradeDotSize).get(), 5, 0);
    page.SetScaledCells(isError, readObject(report, &IaqgReport::get_DotSizeOffset1).get(), 5);
    page.SetScaledCells(isError, readObject(report, &IaqgReport::get_DotSizeOffset2).get(), 6);
    page.SetDistributionCells(isError, readObject(report, &IaqgReport::get_GradeDotCenter).get(), 7, 0);
    page.SetScaledCells(isError, readObject(report, &IaqgReport::get_DotCenterOffset1).get(), 7);
    page.SetScaledCells(isError, readObject(report, &IaqgReport::get_DotCenterOffset2).get(), 8);
    page.SetDistributionCells(isError, readObject(report, &IaqgReport::get_GradeAngleOfDistortion).get(), 9, 0);
    page.SetScaledCells(isError, readObject(report, &IaqgReport::get_AngleOfDistortion).get(), 9);
    page.SetScaledCells(isError, readObject(report, &IaqgReport::get_CellFillX).get(), 10);
    page.SetScaledCells(isError, readObject(report, &IaqgReport::get_CellFillY).get(), 11);
}

// Row 12, from the version that carries the ovality; below it the row stays empty.
void writeOvalityRow(PageWriter& page, IaqgReport* report, bool isError, bool shown) {
    if (!shown) {
        for (int c = 0; c < kPageCols; ++c) page.text(12, c, "");
        return;
    }
    page.text(12, 0, "Ovality");
    page.SetDistributionCells(isError, readObject(report, &IaqgReport::get_GradeOvality).get(), 12, 0);
    page.SetScaledCells(isError, readObject(report, &IaqgReport::get_Ovality).get(), 12);
}

class IaqgPageFiller final : public VerifyPageFiller {
public:
    void fill(PageWriter& page, const VerifyRecordState& record, IDvVerifyReport* report) override {
        FillIaqgPage(page, record, static_cast<IDvVerifyReportIAQG*>(report));
    }
    std::vector<GridCellRef> valueCells(const nvforms::GridModel&) const override {
        return StandardValueCells(3, 11);
    }
};

}  // namespace

void FillIaqgPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportIAQG* report) {
    if (!report) return;
    page.clearPage();
    const std::int32_t version = ReadNumber(report, &IDvVerifyReport::get_CycleReportVersion);
    const bool current = version >= kGateCurrentLayout;
    writeIaqgFrame(page, record, current);

    // The limits of the overall grade colour every grade row of the page.
    SetGradeLimits(page, readObject(report, &IaqgReport::get_OverallGrade).get());

    ResetMessageCell(page, 1, 0);
    if (current) page.text(16, 10, LightChannelText(record.m_lightChannels, record.m_selectedLight));

    const bool isError = writeIaqgStatus(page, record, report, current, version);
    page.SetStatusCells(readObject(report, &IaqgReport::get_Status).get(), 0);
    writeMeasureRows(page, report, isError, current || version >= kGateCommonMembers);
    writeOvalityRow(page, report, isError, current || version >= kGateOvalityRow);
    if (!current) WriteOlderSettingsValues(page, 14, report, version);
    page.writeAngleCells(report, version, 0, 9);
}

std::unique_ptr<VerifyPageFiller> MakeIaqgPageFiller() { return std::make_unique<IaqgPageFiller>(); }

}  // namespace zelkit
