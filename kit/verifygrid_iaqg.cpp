#include "kit/verifygrid_iaqg.h"

#include "kit/verifygrid_texts.h"

namespace zelkit {

namespace {

constexpr int kCols = 11;
constexpr int kCurrentRows = 17;
constexpr int kOlderRows = 15;
constexpr int kFixedRows = 3;
constexpr int kBandRow = 13;  // symbol and record captions; its values in row 14
constexpr int kCalRow = 15;   // current layout: calibration captions; its values in row 16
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

using R = IDvVerifyReportIAQG;
using Getter = HRESULT (IDvVerifyReport::*)(LONG*);

std::int32_t read(IDvVerifyReport* report, Getter getter) { return readValue(report, getter); }

// --- the frame ----------------------------------------------------------------------------------

bool isBandRow(int row, bool current) { return row == kBandRow || (current && row == kCalRow); }

void writeShapeAndFormats(PageWriter& page, bool current) {
    const int rows = current ? kCurrentRows : kOlderRows;
    page.setShape(rows, kCols, kFixedRows, 1);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            page.select(r, c);
            if (isBandRow(r, current)) {
                page.align(kAlignCentre);
                page.bold(true);
                page.back(page.fixedBack());
                continue;
            }
            // Row 1 keeps its alignment: only its message cell is ever aligned.
            if (r == 2) page.align(kAlignCentre);
            else if (r != 1) page.align(kAlignRight);
            page.bold(true);
        }
    }
    page.setColumn0Width();
}

// Title, status count captions, column headings and the captions and labels of rows 3 to 11.
void writeHeaderBlock(PageWriter& page) {
    page.select(0, 0);
    page.back(page.normalBack());
    page.align(kAlignLeft);
    page.text(0, 0, VerifyString(IDS_VG_IAQG_TITLE));
    WriteStatusCaptions(page, 0);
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
void writeBandCaptions(PageWriter& page, const VerifyRecordState& record, bool current) {
    if (!current) {
        const int ids[] = {IDS_VG_CAL_TARGET, IDS_VG_MIN_CONTRAST, IDS_VG_MAX_CONTRAST,
                           IDS_VG_CELL_UNIT,  IDS_VG_APERTURE,     IDS_VG_ECC_LEVEL,
                           IDS_VG_CALIBRATED, IDS_VG_HEIGHT,       IDS_VG_WIDTH};
        for (int c = 1; c <= 9; ++c) page.text(kBandRow, c, VerifyString(ids[c - 1]));
        return;
    }
    const std::string row13[] = {VerifyString(IDS_VG_APERTURE), "",
                                 "Exposure",                     "Gain",
                                 "",                             VerifyString(IDS_VG_ECC_LEVEL),
                                 "WaveLen",                      VerifyString(IDS_VG_HEIGHT),
                                 VerifyString(IDS_VG_WIDTH),     "Units"};
    for (int c = 1; c < kCols; ++c) page.text(kBandRow, c, row13[c - 1]);
    page.select(16, 0);
    page.bold(false);
    page.back(page.normalBack());
    WriteCalibrationCaptions(page, kCalRow, record.m_lightChannels);
}

void writeFrame(PageWriter& page, const VerifyRecordState& record, bool current) {
    writeShapeAndFormats(page, current);
    writeHeaderBlock(page);
    writeBandCaptions(page, record, current);
    // Values and the labels of column 10 stand in plain type, and so do the status counts.
    const int rows = current ? kCurrentRows : kOlderRows;
    for (int r = 3; r < rows; ++r) {
        if (isBandRow(r, current)) continue;
        for (int c = 1; c < kCols; ++c) {
            page.select(r, c);
            page.bold(false);
        }
    }
    for (int c = 2; c <= 8; c += 2) {
        page.select(0, c);
        page.bold(false);
    }
}

// --- the values ---------------------------------------------------------------------------------

// Rows 14 and 16 of the current layout; all written whatever the status.
void writeCurrentBands(PageWriter& page, const VerifyRecordState& record, IDvVerifyReport* report) {
    page.text(14, 0, "");
    page.text(14, 1, GetApertureString(read(report, &IDvVerifyReport::get_Aperture)));
    page.text(14, 3, record.m_exposure);
    page.text(14, 4, record.m_gain);
    page.text(14, 6, GetECCLevelString(read(report, &IDvVerifyReport::get_ECCLevel)));
    page.text(14, 7, DecimalText(read(report, &IDvVerifyReport::get_Wavelength)));
    page.text(14, 8, HundredthsText(read(report, &IDvVerifyReport::get_Height)));
    page.text(14, 9, HundredthsText(read(report, &IDvVerifyReport::get_Width)));
    page.text(14, 10, GetCellUnitReportString(read(report, &IDvVerifyReport::get_CellUnitReport)));

    WriteCalibrationValues(page, 16, record.m_lightName, report);
}

// The status step; returns the verifier-error flag. On an error the ECC level and the symbol
// size lose their meaning and show the error mark, in both layouts.
bool writeStatus(PageWriter& page, const VerifyRecordState& record, R* report, bool current, std::int32_t version) {
    const std::int32_t status = readValue(readObject(report, &R::get_Status).get(), &IStatusValue::get_CurrentStatus);
    const bool graded = IsGradedStatus(status);
    if (current) writeCurrentBands(page, record, report);
    if (!graded) {
        page.writeVerifierStatus(1, 0, status);
        for (int c : {6, 8, 9}) page.text(14, c, kErrorText);
        return true;
    }
    if (!current) {
        const bool shown = version >= kGateCommonMembers;
        page.text(14, 6, shown ? GetECCLevelString(read(report, &IDvVerifyReport::get_ECCLevel)) : "");
        page.text(14, 8, shown ? HundredthsText(read(report, &IDvVerifyReport::get_Height)) : "");
        page.text(14, 9, shown ? HundredthsText(read(report, &IDvVerifyReport::get_Width)) : "");
    }
    return false;
}

// Rows 3 to 11, row by row, the grade distribution of a row before its measured value.
void writeMeasureRows(PageWriter& page, R* report, bool isError, bool unitShown) {
    page.SetDistributionCells(isError, readObject(report, &R::get_OverallGrade).get(), 3, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_CellSize).get(), 4);
    page.text(4, 10, unitShown ? GetCellUnitReportString(read(report, &IDvVerifyReport::get_CellUnitReport)) : "");
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeDotSize).get(), 5, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_DotSizeOffset1).get(), 5);
    page.SetScaledCells(isError, readObject(report, &R::get_DotSizeOffset2).get(), 6);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeDotCenter).get(), 7, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_DotCenterOffset1).get(), 7);
    page.SetScaledCells(isError, readObject(report, &R::get_DotCenterOffset2).get(), 8);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeAngleOfDistortion).get(), 9, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_AngleOfDistortion).get(), 9);
    page.SetScaledCells(isError, readObject(report, &R::get_CellFillX).get(), 10);
    page.SetScaledCells(isError, readObject(report, &R::get_CellFillY).get(), 11);
}

// Row 12, from the version that carries the ovality; below it the row stays empty.
void writeOvalityRow(PageWriter& page, R* report, bool isError, bool shown) {
    if (!shown) {
        for (int c = 0; c < kCols; ++c) page.text(12, c, "");
        return;
    }
    page.text(12, 0, "Ovality");
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeOvality).get(), 12, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_Ovality).get(), 12);
}

// Row 14 of the older layout beside the status cells, from the version that carries it.
void writeOlderBand(PageWriter& page, IDvVerifyReport* report, std::int32_t version) {
    if (version < kGateCommonMembers) {
        for (int c : {1, 2, 3, 4, 5, 7, 10}) page.text(14, c, "");
        return;
    }
    page.text(14, 1, DecimalText(read(report, &IDvVerifyReport::get_TargetCalibContrast)));
    page.text(14, 2, DecimalText(read(report, &IDvVerifyReport::get_ContrastMin)));
    page.text(14, 3, DecimalText(read(report, &IDvVerifyReport::get_ContrastMax)));
    page.text(14, 4, DecimalText(read(report, &IDvVerifyReport::get_CellUnit)));
    page.text(14, 5, GetApertureString(read(report, &IDvVerifyReport::get_Aperture)));
    page.text(14, 7, GetCalibratedString(read(report, &IDvVerifyReport::get_Calibrated)));
    page.text(14, 10, GetCellUnitReportString(read(report, &IDvVerifyReport::get_CellUnitReport)));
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
    const std::int32_t version = read(report, &IDvVerifyReport::get_CycleReportVersion);
    const bool current = version >= kGateCurrentLayout;
    writeFrame(page, record, current);

    // The limits of the overall grade colour every grade row of the page.
    SetGradeLimits(page, readObject(report, &R::get_OverallGrade).get());

    ResetMessageCell(page, 1, 0);
    if (current) page.text(16, 10, LightChannelText(record.m_lightChannels, record.m_selectedLight));

    const bool isError = writeStatus(page, record, report, current, version);
    page.SetStatusCells(readObject(report, &R::get_Status).get(), 0);
    writeMeasureRows(page, report, isError, current || version >= kGateCommonMembers);
    writeOvalityRow(page, report, isError, current || version >= kGateOvalityRow);
    if (!current) writeOlderBand(page, report, version);
    page.writeAngleCells(report, version, 0, 9);
}

std::unique_ptr<VerifyPageFiller> MakeIaqgPageFiller() { return std::make_unique<IaqgPageFiller>(); }

}  // namespace zelkit
