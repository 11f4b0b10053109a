/*
 * Fills the page for one ISO/AIM DPM report. FillIsoAimPage clears the page, reads the record's
 * version and either hands over to the shared 16-row layout or writes the 19-row one: formats and
 * captions first, then the status cell with the symbol and settings rows, then the grade and
 * measurement rows. The status step returns the verifier-error flag that the grade and growth rows
 * take as an argument, so it has to run before them. The filler class at the end only adapts this
 * function to the VerifyPageFiller interface.
 */
#include "kit/verifygrid_isoaim.h"

#include "kit/verifygrid_isofamily.h"
#include "kit/verifygrid_texts.h"
#include "forms/core/format.h"

namespace zelkit {

namespace {

constexpr int kIsoAimRows = 19;
constexpr int kMinReflectanceRow = 11;
// WriteIsoGrowthRows uses three rows from here, 12 to 14, so the symbol captions cannot start
// before row 15.
constexpr int kIsoAimGrowthRow = 12;
constexpr int kIsoAimSymbolCaptionRow = 15;
constexpr int kIsoAimSymbolRow = 16;
constexpr int kIsoAimSettingsCaptionRow = 17;
constexpr int kIsoAimSettingsRow = 18;


void writeOverallGradeText(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportISOAIM* report) {
    // The object readObject returns lives until the end of this statement, so the pointer taken
    // from it with get() stays valid while Grade is read.
    const std::int32_t grade =
        readValue(readObject(report, &IDvVerifyReportISOAIM::get_OverallGrade).get(), &IDistributionValue::get_Grade);
    const std::int32_t aperture = ReadNumber(report, &IDvVerifyReport::get_Aperture);
    const std::int32_t wavelength = ReadNumber(report, &IDvVerifyReport::get_Wavelength);
    page.select(2, 0);
    page.align(kAlignLeft);
    page.text(2, 0, DpmOverallGradeText(grade, aperture, wavelength, record.m_lightName));
    page.back(page.normalBack());
}

void writeIsoAimCaptionRows(PageWriter& page, const VerifyRecordState& record) {
    // Entry 0 is a filler that makes the index equal to the grid column; the loop starts at 1 and
    // leaves column 0 alone. The array has eleven texts, for columns 0 to 10, so a larger
    // kPageCols would read past its end.
    const std::string symbol[] = {"",
                                  VerifyString(IDS_VG_APERTURE),
                                  "Aperture%",
                                  "Exposure",
                                  "Gain",
                                  "MeanLight",
                                  VerifyString(IDS_VG_ECC_LEVEL),
                                  "WaveLen",
                                  VerifyString(IDS_VG_HEIGHT),
                                  VerifyString(IDS_VG_WIDTH),
                                  "Units"};
    for (int c = 1; c < kPageCols; ++c) page.text(kIsoAimSymbolCaptionRow, c, symbol[c]);
    page.select(kIsoAimSettingsRow, 0);
    page.bold(false);
    page.back(page.normalBack());
    WriteCalibrationCaptions(page, kIsoAimSettingsCaptionRow, record.m_lightChannels);
    page.text(kIsoAimSettingsCaptionRow, 9, "XDim");
}

void writeIsoAimLayout(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportISOAIM* report) {
    page.setShape(kIsoAimRows, kPageCols, kPageFixedRows, 1);
    WriteLayoutFormats(page, kIsoAimRows, {kIsoAimSymbolCaptionRow, kIsoAimSettingsCaptionRow});
    WritePlainValueFormats(page, kIsoAimRows, {kIsoAimSymbolCaptionRow, kIsoAimSettingsCaptionRow});
    page.setColumn0Width();
    WriteCountHeader(page, VerifyString(IDS_VG_ISOAIM_TITLE));
    writeOverallGradeText(page, record, report);
    page.writeColumnCaptions(2);
    WriteIsoRowCaptions(page, "Cell Contrast", "Cell Modulation", kIsoAimGrowthRow);
    // WriteIsoRowCaptions stops at row 10 and goes on at the growth row, so the caption of row 11
    // between them is written here.
    page.text(kMinReflectanceRow, 0, "Min Reflectance");
    writeIsoAimCaptionRows(page, record);
}

// Rows 16 and 18 and the status cell; returns the verifier-error flag. On a verifier error the
// symbol cells that lose their meaning get the error mark and their members are not read.
bool writeIsoAimStatusRows(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportISOAIM* report) {
    using R = IDvVerifyReport;
    const std::int32_t status = ReadCurrentStatus(report);
    const bool graded = IsGradedStatus(status);
    // The graded cells are written in three blocks to keep the writes in column order. For an
    // ungraded status columns 0, 1, 2, 5, 6, 8 and 9 are passed over, and the loop at the end puts
    // the error mark in just these.
    if (graded) {
        page.text(kIsoAimSymbolRow, 0, "");
        page.text(kIsoAimSymbolRow, 1, GetApertureString(ReadNumber(report, &R::get_Aperture)));
        page.text(kIsoAimSymbolRow, 2, PercentText(ReadNumber(report, &R::get_AperturePercentage)));
    }
    // Exposure and gain come from the record and not from the report, so they are shown whatever
    // the status is.
    page.text(kIsoAimSymbolRow, 3, record.m_exposure);
    page.text(kIsoAimSymbolRow, 4, record.m_gain);
    if (graded) {
        page.text(kIsoAimSymbolRow, 5, DecimalText(ReadNumber(report, &R::get_CurrentMeanLight)));
        page.text(kIsoAimSymbolRow, 6, GetECCLevelString(ReadNumber(report, &R::get_ECCLevel)));
    }
    page.text(kIsoAimSymbolRow, 7, DecimalText(ReadNumber(report, &R::get_Wavelength)));
    if (graded) {
        page.text(kIsoAimSymbolRow, 8, HundredthsText(ReadNumber(report, &R::get_Height)));
        page.text(kIsoAimSymbolRow, 9, HundredthsText(ReadNumber(report, &R::get_Width)));
    }
    page.text(kIsoAimSymbolRow, 10, GetCellUnitReportString(ReadNumber(report, &R::get_CellUnitReport)));
    WriteCalibrationValues(page, kIsoAimSettingsRow, record.m_lightName, report);
    const std::int32_t xMin = ReadNumber(report, &R::get_XDimensionMin);
    page.text(kIsoAimSettingsRow, 9, XDimensionText(xMin, ReadNumber(report, &R::get_XDimensionMax)));
    if (graded) return false;
    page.writeVerifierStatus(1, 0, status);
    for (int c : {0, 1, 2, 5, 6, 8, 9}) page.text(kIsoAimSymbolRow, c, kErrorText);
    return true;
}

// The texts are loaded on every fill.
IsoOlderPage isoAimOlderPage() {
    // The list gives the settings columns of row 15 in writing order: the contrast limits in
    // columns 2 and 3 go before the target in column 1.
    return {"ISOAIM Report", "Cell Contrast", "Cell Modulation", {2, 3, 1, 4, 5, 7, 10}};
}

class IsoAimPageFiller final : public VerifyPageFiller {
public:
    void fill(PageWriter& page, const VerifyRecordState& record, IDvVerifyReport* report) override {
        // The cast is unchecked, so the caller must pass a report that really has the ISO/AIM
        // interface. A null pointer stays null and FillIsoAimPage returns on it.
        FillIsoAimPage(page, record, static_cast<IDvVerifyReportISOAIM*>(report));
    }
    // Every row from 3 down to the last row of the page as it stands.
    std::vector<GridCellRef> valueCells(const nvforms::GridModel& page) const override {
        // Rows() is read at the time of the call: 19 rows give the range 3 to 18, the older
        // layout's 16 rows give 3 to 15.
        return StandardValueCells(3, page.Rows() - 1);
    }
};

}  // namespace

std::string DpmOverallGradeText(std::int32_t grade, std::int32_t aperture, std::int32_t wavelength,
                                std::string_view lightName) {
    // Grade codes are signed 8-bit values, so the narrowing keeps every code.
    const int number = GradeLetterToValue(static_cast<std::int16_t>(grade));
    // Only the aperture is padded to two digits. Grade 66, the code of 'B', with aperture 12,
    // wavelength 640 and light name "30Q" gives "DPM3.0/12/640/30Q"; a code outside 'A' to 'D'
    // gives "DPM0.0".
    return "DPM" + DecimalText(number) + ".0/" + nvforms::Format(aperture, "00") + "/" + DecimalText(wavelength) +
           "/" + std::string(lightName);
}

std::string XDimensionText(std::int32_t xDimensionMin, std::int32_t xDimensionMax) {
    // Dividing by 10.0 keeps the tenth that an integer division would drop: 123 becomes 12.3, not
    // 12.
    return nvforms::Format(xDimensionMin / 10.0, "##0.0") + " / " + nvforms::Format(xDimensionMax / 10.0, "##0.0");
}

void FillIsoAimPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportISOAIM* report) {
    // This test has to come before clearPage, or a missing report would wipe what the page shows.
    if (!report) return;
    page.clearPage();
    const std::int32_t version = ReadNumber(report, &IDvVerifyReport::get_CycleReportVersion);
    // The row numbers used below belong to the 19-row page, so an older record must return here.
    if (version < kGateCurrentLayout) {
        FillIsoOlderLayout(page, report, version, isoAimOlderPage());
        return;
    }
    writeIsoAimLayout(page, record, report);
    SetIsoGradeLimits(page, report);
    // writeIsoAimStatusRows writes the status cell only on an error, so the cell is reset first
    // and stays empty for a graded report.
    ResetIsoStatusCell(page);
    page.text(kIsoAimSettingsRow, 10, LightChannelText(record.m_lightChannels, record.m_selectedLight));
    const bool isError = writeIsoAimStatusRows(page, record, report);
    WriteIsoGradeRows(page, report, isError, true);
    using R = IDvVerifyReportISOAIM;
    page.SetDistributionCells(isError, readObject(report, &R::get_GradeMinReflectance).get(), kMinReflectanceRow, 0);
    page.SetScaledCells(isError, readObject(report, &R::get_MinReflectance).get(), kMinReflectanceRow);
    WriteIsoGrowthRows(page, report, isError, kIsoAimGrowthRow, true);
    page.writeAngleCells(report, version, 0, 9);
}

std::unique_ptr<VerifyPageFiller> MakeIsoAimPageFiller() { return std::make_unique<IsoAimPageFiller>(); }

}  // namespace zelkit
