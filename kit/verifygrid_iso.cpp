/*
 * Fills one grid page from an ISO verification report. The report's cycle version picks the path:
 * older records go to a shared layout routine, while newer ones get the 18-row page built here. On
 * that path the frame with its captions and formats comes first, then the grade limits, the status
 * rows, the grade and growth rows, and the angle cells. The status step yields a verifier-error
 * flag that the grade and growth steps take as input, so it has to run before them. Exposure, gain
 * and light data come from the record state, the measured values from the report.
 */
#include "kit/verifygrid_iso.h"

#include "kit/verifygrid_isofamily.h"
#include "kit/verifygrid_texts.h"

namespace zelkit {

namespace {

// Rows count from 0, so 18 rows end at kSettingsRow (17). Adding or moving a row means changing
// these constants together.
constexpr int kRows = 18;
constexpr int kSymbolCaptionRow = 14;
constexpr int kSymbolRow = 15;
constexpr int kSettingsCaptionRow = 16;
constexpr int kSettingsRow = 17;
constexpr int kGrowthRow = 11;
// The rows of the parameter grades, whose values ClearRecord blanks.
constexpr int kFirstValueRow = 3;
constexpr int kLastValueRow = 11;


void writeCaptionRows(PageWriter& page, const VerifyRecordState& record) {
    WriteSymbolSettingsCaptions(page, kSymbolCaptionRow);
    // bold and back name no cell and act on the current selection, so select has to come first.
    page.select(kSettingsRow, 0);
    page.bold(false);
    page.back(page.normalBack());
    WriteCalibrationCaptions(page, kSettingsCaptionRow, record.m_lightChannels);
}

void writeLayout(PageWriter& page, const VerifyRecordState& record) {
    page.setShape(kRows, kPageCols, kPageFixedRows, 1);
    // The same two caption rows, 14 and 16, go to WritePlainValueFormats below; keep both lists
    // equal.
    WriteLayoutFormats(page, kRows, {kSymbolCaptionRow, kSettingsCaptionRow});
    page.setColumn0Width();
    WriteCountHeader(page, VerifyString(IDS_VG_ISO_TITLE));
    page.writeColumnCaptions(2);
    WriteIsoRowCaptions(page, VerifyString(IDS_VG_ISO_CONTRAST), VerifyString(IDS_VG_ISO_MODULATION), kGrowthRow);
    writeCaptionRows(page, record);
    WritePlainValueFormats(page, kRows, {kSymbolCaptionRow, kSettingsCaptionRow});
}

// Rows 15 and 17 and the status cell; returns the verifier-error flag. On a verifier error the
// symbol cells that lose their meaning get the error mark and their members are not read.
bool writeStatusRows(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportISO* report) {
    using R = IDvVerifyReport;
    const std::int32_t status = ReadCurrentStatus(report);
    const bool graded = IsGradedStatus(status);
    if (graded) page.text(kSymbolRow, 0, Space20xText(ReadNumber(report, &R::get_Quality20Z)));
    page.text(kSymbolRow, 1, GetApertureString(ReadNumber(report, &R::get_Aperture)));
    page.text(kSymbolRow, 3, record.m_exposure);
    page.text(kSymbolRow, 4, record.m_gain);
    if (graded) page.text(kSymbolRow, 6, GetECCLevelString(ReadNumber(report, &R::get_ECCLevel)));
    page.text(kSymbolRow, 7, DecimalText(ReadNumber(report, &R::get_Wavelength)));
    if (graded) {
        page.text(kSymbolRow, 8, HundredthsText(ReadNumber(report, &R::get_Height)));
        page.text(kSymbolRow, 9, HundredthsText(ReadNumber(report, &R::get_Width)));
    }
    page.text(kSymbolRow, 10, GetCellUnitReportString(ReadNumber(report, &R::get_CellUnitReport)));
    WriteCalibrationValues(page, kSettingsRow, record.m_lightName, report);
    if (graded) return false;
    page.writeVerifierStatus(1, 0, status);
    // These columns match the four writes guarded by graded above; a column added to one side
    // belongs in the other too.
    for (int c : {0, 6, 8, 9}) page.text(kSymbolRow, c, kErrorText);
    return true;
}

// The texts are loaded on every fill.
IsoOlderPage olderPage() {
    // Contrast and modulation have the same type, so swapping them would still compile.
    return {VerifyString(IDS_VG_ISO_TITLE), VerifyString(IDS_VG_ISO_CONTRAST), VerifyString(IDS_VG_ISO_MODULATION),
            {1, 2, 3, 4, 5, 7, 10}};
}

class IsoPageFiller final : public VerifyPageFiller {
public:
    void fill(PageWriter& page, const VerifyRecordState& record, IDvVerifyReport* report) override {
        // The cast is unchecked: the caller must pass an ISO report. Null stays null and
        // FillIsoPage returns on it.
        FillIsoPage(page, record, static_cast<IDvVerifyReportISO*>(report));
    }
    std::vector<GridCellRef> valueCells(const nvforms::GridModel&) const override {
        return StandardValueCells(kFirstValueRow, kLastValueRow);
    }
};

}  // namespace

void FillIsoPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportISO* report) {
    // Tested before clearPage, so a null report leaves the previous contents standing.
    if (!report) return;
    page.clearPage();
    const std::int32_t version = ReadNumber(report, &IDvVerifyReport::get_CycleReportVersion);
    if (version < kGateCurrentLayout) {
        FillIsoOlderLayout(page, report, version, olderPage());
        return;
    }
    writeLayout(page, record);
    SetIsoGradeLimits(page, report);
    // Reset comes before writeStatusRows, which may write a verifier status into (1,0).
    ResetIsoStatusCell(page);
    page.text(kSettingsRow, 10, LightChannelText(record.m_lightChannels, record.m_selectedLight));
    const bool isError = writeStatusRows(page, record, report);
    WriteIsoGradeRows(page, report, isError, true);
    WriteIsoGrowthRows(page, report, isError, kGrowthRow, true);
    page.writeAngleCells(report, version, 0, 9);
}

std::unique_ptr<VerifyPageFiller> MakeIsoPageFiller() { return std::make_unique<IsoPageFiller>(); }

}  // namespace zelkit
