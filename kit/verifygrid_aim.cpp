#include "kit/verifygrid_aim.h"

#include "kit/verifygrid_texts.h"

namespace zelkit {

namespace {

constexpr int kCols = 11;
constexpr int kCurrentRows = 13;
constexpr int kOlderRows = 11;
constexpr int kFixedRows = 3;

using Getter = HRESULT (IDvVerifyReport::*)(LONG*);

std::int32_t read(IDvVerifyReport* report, Getter getter) { return readValue(report, getter); }

bool isBandRow(int row, bool current) { return row == 9 || (current && row == 11); }

// Shape and the formatting pass over every cell of the layout.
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
            if (r == 0 || r > 2) page.align(kAlignRight);
            if (r == 2) page.align(kAlignCentre);
            page.bold(true);
        }
    }
    page.setColumn0Width();
}

// Headings of the band rows: 9 and 11 in the current layout, 9 in the older one.
void writeBandHeadings(PageWriter& page, bool current) {
    if (!current) {
        const int ids[] = {IDS_VG_CAL_TARGET, IDS_VG_MIN_CONTRAST, IDS_VG_MAX_CONTRAST,
                           IDS_VG_CELL_UNIT,  IDS_VG_APERTURE,     IDS_VG_ECC_LEVEL,
                           IDS_VG_CALIBRATED, IDS_VG_HEIGHT,       IDS_VG_WIDTH};
        for (int c = 1; c <= 9; ++c) page.text(9, c, VerifyString(ids[c - 1]));
        return;
    }
    const std::string row9[] = {"",       VerifyString(IDS_VG_APERTURE),  "",
                                "Exposure", "Gain",                       "",
                                VerifyString(IDS_VG_ECC_LEVEL), "WaveLen", VerifyString(IDS_VG_HEIGHT),
                                VerifyString(IDS_VG_WIDTH),     "Units"};
    for (int c = 1; c < kCols; ++c) page.text(9, c, row9[c]);
    const std::string row11[] = {"Cal Exposure/Gain/Offset",       "CalContra",
                                 "CalReflec",                      VerifyString(IDS_VG_MIN_CONTRAST),
                                 VerifyString(IDS_VG_MAX_CONTRAST), "Pixel/Inch",
                                 "Cal ML",                         "LightType",
                                 VerifyString(IDS_VG_CALIBRATED)};
    for (int c = 0; c <= 8; ++c) page.text(11, c, row11[c]);
}

// Steps that lay the page out: shape, formats, fixed texts.
void writeLayout(PageWriter& page, bool current) {
    writeShapeAndFormats(page, current);
    page.select(0, 0);
    page.back(page.normalBack());
    page.align(kAlignLeft);
    page.text(0, 0, VerifyString(IDS_VG_AIM_TITLE));
    page.text(0, 1, VerifyString(IDS_VG_TOTAL));
    page.text(0, 3, VerifyString(IDS_VG_GOOD));
    page.text(0, 5, VerifyString(IDS_VG_FAIR));
    page.text(0, 7, VerifyString(IDS_VG_POOR));
    const OleColor countBacks[] = {page.normalBack(), kGoodColor, kFairColor, kPoorColor};
    for (int i = 0; i < 4; ++i) {
        page.select(0, 2 + 2 * i);
        page.back(countBacks[i]);
    }
    page.writeColumnCaptions(2);
    page.text(3, 0, VerifyString(IDS_VG_OVERALL_GRADE));
    page.text(4, 0, VerifyString(IDS_VG_SYMBOL_CONTRAST));
    page.text(5, 0, VerifyString(IDS_VG_AXIAL_NONUNIFORMITY));
    page.text(6, 0, VerifyString(IDS_VG_PRINT_GROWTH));
    page.text(8, 0, VerifyString(IDS_VG_UNUSED_ERROR_CORRECTION));
    page.text(6, 10, VerifyString(IDS_VG_X));
    page.text(7, 10, VerifyString(IDS_VG_Y));
    writeBandHeadings(page, current);
    if (current) {
        page.select(12, 0);
        page.bold(false);
        page.back(page.normalBack());
    }
    // Values stand in plain type: columns 1-10 of every row from 3 on but the bands, and the counts.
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

// The value cells of rows 10 and 12 in the current layout, as the status leaves them: on a
// verifier error the cells that lose their meaning are left to the error marks.
void writeCurrentBands(PageWriter& page, const VerifyRecordState& record, IDvVerifyReport* report, bool graded) {
    page.text(10, 1, GetApertureString(read(report, &IDvVerifyReport::get_Aperture)));
    page.text(10, 3, record.m_exposure);
    page.text(10, 4, record.m_gain);
    if (graded) page.text(10, 6, GetECCLevelString(read(report, &IDvVerifyReport::get_ECCLevel)));
    page.text(10, 7, DecimalText(read(report, &IDvVerifyReport::get_Wavelength)));
    if (graded) {
        page.text(10, 8, HundredthsText(read(report, &IDvVerifyReport::get_Height)));
        page.text(10, 9, HundredthsText(read(report, &IDvVerifyReport::get_Width)));
    }
    page.text(10, 10, GetCellUnitReportString(read(report, &IDvVerifyReport::get_CellUnitReport)));

    const std::int32_t exposure = read(report, &IDvVerifyReport::get_CalExposure);
    const std::int32_t gain = read(report, &IDvVerifyReport::get_CalGain);
    page.text(12, 0, CalibrationText(exposure, gain, read(report, &IDvVerifyReport::get_CalBlackOffset)));
    page.text(12, 1, PercentText(read(report, &IDvVerifyReport::get_TargetCalibContrast)));
    page.text(12, 2, PercentText(read(report, &IDvVerifyReport::get_TargetCalibReflectance)));
    page.text(12, 3, DecimalText(read(report, &IDvVerifyReport::get_ContrastMin)));
    page.text(12, 4, DecimalText(read(report, &IDvVerifyReport::get_ContrastMax)));
    page.text(12, 5, PixelsPerInchText(read(report, &IDvVerifyReport::get_CellUnit)));
    page.text(12, 6, DecimalText(read(report, &IDvVerifyReport::get_CalMeanLight)));
    page.text(12, 7, record.m_lightName);
    page.text(12, 8, GetCalibratedString(read(report, &IDvVerifyReport::get_Calibrated)));
}

// The status stage; returns the verifier-error flag.
bool writeStatus(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportAIM* report, bool current,
                 std::int32_t version) {
    const std::int32_t status =
        readValue(readObject(report, &IDvVerifyReportAIM::get_Status).get(), &IStatusValue::get_CurrentStatus);
    const bool graded = IsGradedStatus(status);
    if (current) {
        if (graded) page.text(10, 0, "");
        writeCurrentBands(page, record, report, graded);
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
    const bool shown = version >= kGateCommonMembers;
    page.text(10, 6, shown ? GetECCLevelString(read(report, &IDvVerifyReport::get_ECCLevel)) : "");
    page.text(10, 8, shown ? HundredthsText(read(report, &IDvVerifyReport::get_Height)) : "");
    page.text(10, 9, shown ? HundredthsText(read(report, &IDvVerifyReport::get_Width)) : "");
    return false;
}

void writeGrades(PageWriter& page, IDvVerifyReportAIM* report, bool isError, bool contrastReportShown) {
    using R = IDvVerifyReportAIM;
    page.SetStatusCells(readObject(report, &R::get_Status).get(), 0);
    page.SetDistributionCells(isError, readObject(report, &R::get_OverallGrade).get(), 3, 0);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeContrast).get(), 4, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_Contrast).get(), 4);
    page.text(4, 10,
              contrastReportShown ? GetContrastReportString(read(report, &IDvVerifyReport::get_ContrastReport)) : "");
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeAxialNonuniformity).get(), 5, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_AxialNonuniformity).get(), 5);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradePrintGrowth).get(), 6, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_PrintGrowthX).get(), 6);
    page.SetScaledCells(isError, readObject(report, &R::get_PrintGrowthY).get(), 7);
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeUnusedErrorCorrection).get(), 8, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_UnusedErrorCorrection).get(), 8);
}

// Row 10 of the older layout beside the status cells.
void writeOlderBand(PageWriter& page, IDvVerifyReport* report, std::int32_t version) {
    if (version < kGateCommonMembers) {
        for (int c : {1, 2, 3, 4, 5, 7, 10}) page.text(10, c, "");
        return;
    }
    page.text(10, 1, DecimalText(read(report, &IDvVerifyReport::get_TargetCalibContrast)));
    page.text(10, 2, DecimalText(read(report, &IDvVerifyReport::get_ContrastMin)));
    page.text(10, 3, DecimalText(read(report, &IDvVerifyReport::get_ContrastMax)));
    page.text(10, 4, DecimalText(read(report, &IDvVerifyReport::get_CellUnit)));
    page.text(10, 5, GetApertureString(read(report, &IDvVerifyReport::get_Aperture)));
    page.text(10, 7, GetCalibratedString(read(report, &IDvVerifyReport::get_Calibrated)));
    page.text(10, 10, GetCellUnitReportString(read(report, &IDvVerifyReport::get_CellUnitReport)));
}

class AimPageFiller final : public VerifyPageFiller {
public:
    void fill(PageWriter& page, const VerifyRecordState& record, IDvVerifyReport* report) override {
        FillAimPage(page, record, static_cast<IDvVerifyReportAIM*>(report));
    }
    std::vector<GridCellRef> valueCells(const nvforms::GridModel&) const override {
        return StandardValueCells(3, 8);
    }
};

}  // namespace

void FillAimPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportAIM* report) {
    if (!report) return;
    page.clearPage();
    const std::int32_t version = read(report, &IDvVerifyReport::get_CycleReportVersion);
    const bool current = version >= kGateCurrentLayout;
    writeLayout(page, current);

    const auto overall = readObject(report, &IDvVerifyReportAIM::get_OverallGrade);
    page.limits().m_goodGrade = GradeText(readValue(overall.get(), &IDistributionValue::get_LowGoodRange));
    page.limits().m_fairGrade = GradeText(readValue(overall.get(), &IDistributionValue::get_LowFairRange));

    page.select(1, 0);
    page.align(kAlignRight);
    page.text(1, 0, "");
    page.back(page.fixedBack());

    if (current) page.writeLightChannels(11, 12, 10, record.m_lightChannels, record.m_selectedLight);
    const bool isError = writeStatus(page, record, report, current, version);
    writeGrades(page, report, isError, current || version >= kGateCommonMembers);
    if (!current) writeOlderBand(page, report, version);
    page.writeAngleCells(report, version, 0, 9);
}

std::unique_ptr<VerifyPageFiller> MakeAimPageFiller() { return std::make_unique<AimPageFiller>(); }

}  // namespace zelkit
