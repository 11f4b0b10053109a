/*
 * Turns report values into cell texts and writes them, with their alignment, weight and colours,
 * into a grid page. The text functions only build strings; PageWriter puts text and formats into
 * cells and turns each refused grid operation into a RuntimeError, and the free Write functions
 * compose whole bands from PageWriter calls. Formats act on the grid's current cell, so a select
 * comes before them, while text by row and column needs none. Format passes overwrite one another,
 * so the general layout pass has to run before the bands that give single cells a different look.
 */
#include "kit/verifygrid_cells.h"

#include <cmath>

#include "kit/verifygrid.h"
#include "kit/verifygrid_texts.h"
#include "forms/core/format.h"
#include "forms/core/lang.h"
#include "forms/stringtable.h"
#include "zelkit_strings.h"

namespace zelkit {

using nvforms::GridStatus;
using nvforms::RuntimeError;

std::string VerifyString(int id) { return nvforms::LoadResString(nvforms::tables::zelkit_strings, id); }

// --- band texts ---------------------------------------------------------------------------------

std::string GradeText(std::int32_t code) {
    // The upper bound keeps the result within the two UTF-8 bytes built below. Code 0 passes and
    // gives a text of length one holding a null character, not an empty text.
    if (code < 0 || code > 255) throw RuntimeError(nvforms::kErrInvalidProcedureCall);
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else {
        // The top two bits go into the lead byte and the low six into the second: 233 (0xE9)
        // becomes 0xC3 0xA9.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

std::string DecimalText(std::int32_t value) { return std::to_string(value); }

std::string HundredthsText(std::int32_t value) { return nvforms::Format(value / 100.0); }

std::string FixedTwoText(double value) { return nvforms::Format(value, "###0.00"); }

std::string PercentText(std::int32_t value) { return DecimalText(value) + "%"; }

// The "0x0" is a fixed prefix, not padding to a width: offset 5 ends in "0x05", while 16 ends in
// "0x010".
std::string CalibrationText(std::int32_t exposure, std::int32_t gain, std::int32_t blackOffset) {
    return DecimalText(exposure) + "  /  " + DecimalText(gain) + "  /  " + "0x0" + nvforms::Hex(blackOffset);
}

std::string PixelsPerInchText(std::int32_t cellUnit) {
    // Without this exit the division below would give infinity, which has no defined conversion to
    // an integer.
    if (cellUnit == 0) return {};
    // Ties go to the even neighbour: a cell unit of 64 gives 1562.5 and so "1562", while 254 gives
    // 393.7 and so "394".
    return DecimalText(static_cast<std::int32_t>(nvforms::RoundHalfEven(100000.0 / cellUnit)));
}

// Accepts the same two counts as LightChannelText, so caption and value are either both shown or
// both empty; a count added to one must be added to the other.
std::string LightChannelCaption(std::int32_t channels) {
    return channels == 10 || channels == 1 ? "LightChan" : "";
}

std::string LightChannelText(std::int32_t channels, std::int32_t selected) {
    if (channels == 10) return DecimalText(selected) + " of " + DecimalText(channels);
    if (channels == 1) return "1";
    return {};
}

std::string VerifierErrorText(std::int32_t status) { return "Verifier Error = " + DecimalText(status); }

// A tie goes to the even width: 1001 gives 2502.5 and so 2502.
int Column0Width(int column1Width) { return static_cast<int>(nvforms::RoundHalfEven(2.5 * column1Width)); }

// --- the page writer ----------------------------------------------------------------------------

PageWriter::PageWriter(nvforms::GridModel& page, int pageIndex, GradeLimits& limits)
    : m_page(page), m_pageIndex(pageIndex), m_limits(limits) {}

// InvalidValue becomes the invalid property value error; every other status but Ok is reported as
// a subscript out of range.
void PageWriter::checkGrid(GridStatus status) const {
    if (status == GridStatus::Ok) return;
    throw RuntimeError(status == GridStatus::InvalidValue ? nvforms::kErrInvalidPropertyValue
                                                          : nvforms::kErrSubscriptOutOfRange);
}

// The total size is set before the fixed counts. A refusal throws at once, so the steps before it
// stay applied.
void PageWriter::setShape(int rows, int cols, int fixedRows, int fixedCols) {
    checkGrid(m_page.setRows(rows));
    checkGrid(m_page.setCols(cols));
    checkGrid(m_page.setFixedRows(fixedRows));
    checkGrid(m_page.setFixedCols(fixedCols));
}

// Uses the width column 1 has at this moment, so set that width first; a later change to it does
// not carry over to column 0.
void PageWriter::setColumn0Width() { checkGrid(m_page.setColWidth(0, Column0Width(m_page.ColWidth(1)))); }

void PageWriter::text(int row, int col, std::string_view text) { checkGrid(m_page.setTextMatrix(row, col, text)); }

// The row moves first, so a refused column leaves the current cell in the new row with its old
// column.
void PageWriter::select(int row, int col) {
    checkGrid(m_page.setRow(row));
    checkGrid(m_page.setCol(col));
}

void PageWriter::align(int code) { checkGrid(m_page.setCellAlignment(code)); }
void PageWriter::bold(bool on) { checkGrid(m_page.setCellFontBold(on)); }
void PageWriter::back(OleColor color) { checkGrid(m_page.setCellBackColor(color)); }

void PageWriter::format(int row, int col, int alignment, bool boldOn, OleColor background) {
    select(row, col);
    align(alignment);
    bold(boldOn);
    back(background);
}

// A grade is better the earlier it sorts. With limits "B" and "C", "A" and "B" are good, "C" is
// fair, and "D" and "F" are poor.
OleColor PageWriter::gradeColor(std::string_view grade, int paramIndex) const {
    const std::string* good = &m_limits.m_goodGrade;
    const std::string* fair = &m_limits.m_fairGrade;
    if (m_pageIndex == kDpmPage) {
        // Only the DPM page uses paramIndex; on other pages any value passes unchecked.
        if (paramIndex < 0 || paramIndex >= kGradeTableSize) throw RuntimeError(nvforms::kErrSubscriptOutOfRange);
        const auto i = static_cast<size_t>(paramIndex);
        // "N" switches grade colouring off for this parameter, so its two limits are not looked
        // at.
        if (m_limits.m_dpmRangeTest[i] == "N") return normalBack();
        good = &m_limits.m_dpmGoodGrade[i];
        fair = &m_limits.m_dpmFairGrade[i];
    }
    // std::string compares by unsigned character code, an empty text before every letter.
    if (grade.compare(*good) <= 0) return kGoodColor;
    // Reached only by grades past the good limit, so if the fair limit sorts at or before the good
    // one, no grade is fair.
    if (grade.compare(*fair) <= 0) return kFairColor;
    return kPoorColor;
}

void PageWriter::SetGradeCell(int row, int col, std::int32_t grade, int paramIndex) {
    select(row, col);
    const std::string letter = GradeText(grade);
    // The letter is written before its colour is worked out, so a bad paramIndex on the DPM page
    // leaves the new letter on the old background.
    checkGrid(m_page.setText(letter));
    back(gradeColor(letter, paramIndex));
}

void PageWriter::SetDistributionCells(bool isError, IDistributionValue* dist, int row, int paramIndex) {
    if (!dist) throw RuntimeError(E_POINTER);
    // The error replaces only the grade, which is then not read; the average, legend colours and
    // counts below are still written, and a failed read there still ends the fill.
    if (isError) {
        select(row, 1);
        checkGrid(m_page.setText(kErrorText));
        back(kPoorColor);
    } else {
        SetGradeCell(row, 1, readValue(dist, &IDistributionValue::get_Grade), paramIndex);
    }
    text(row, 2, FixedTwoText(readValue(dist, &IDistributionValue::get_Average)));
    static constexpr const char* kLegend[] = {"A", "B", "C", "D", "F"};
    // Colours columns 3 to 7 as a legend: each count cell gets the colour its letter would have
    // under the current limits, whatever the count is.
    for (int i = 0; i < 5; ++i) {
        select(row, 3 + i);
        back(gradeColor(kLegend[i], paramIndex));
    }
    using Getter = HRESULT (IDistributionValue::*)(LONG*);
    // Must keep the order of kLegend, since the same index picks both colour and count: A is
    // column 3 and F is column 7.
    static constexpr Getter kCounts[] = {&IDistributionValue::get_ACount, &IDistributionValue::get_BCount,
                                         &IDistributionValue::get_CCount, &IDistributionValue::get_DCount,
                                         &IDistributionValue::get_FCount};
    for (int i = 0; i < 5; ++i) text(row, 3 + i, DecimalText(readValue(dist, kCounts[i])));
}

void PageWriter::SetScaledCells(bool isError, IScaledValue* scaled, int row) {
    if (!scaled) throw RuntimeError(E_POINTER);
    select(row, 8);
    // Written before the value is read, so if that read fails the cell shows the error text and
    // not an earlier value.
    checkGrid(m_page.setText(kErrorText));
    if (isError) {
        back(kPoorColor);
    } else {
        back(normalBack());
        checkGrid(m_page.setText(FixedTwoText(readValue(scaled, &IScaledValue::get_Value))));
    }
    text(row, 9, FixedTwoText(readValue(scaled, &IScaledValue::get_Average)));
}

// Fills the even columns 2 to 8, leaving the odd ones for captions; in row 0 these are the cells
// WriteCountHeader colours.
void PageWriter::SetStatusCells(IStatusValue* status, int row) {
    if (!status) throw RuntimeError(E_POINTER);
    text(row, 2, DecimalText(readValue(status, &IStatusValue::get_TotalCount)));
    text(row, 4, DecimalText(readValue(status, &IStatusValue::get_GoodCount)));
    text(row, 6, DecimalText(readValue(status, &IStatusValue::get_FairCount)));
    text(row, 8, DecimalText(readValue(status, &IStatusValue::get_PoorCount)));
}

void PageWriter::writeColumnCaptions(int row) {
    // Relies on the ten caption entries having consecutive ids: column 1 loads 519 and column 10
    // loads 528.
    for (int c = 1; c <= 10; ++c) text(row, c, VerifyString(IDS_VG_COL_GRADE + c - 1));
}

bool PageWriter::writeVerifierStatus(int row, int col, std::int32_t status) {
    // Statuses 1 to 3 return false and leave the cell untouched; 0 or 4, for example, writes the
    // error and returns true.
    if (IsGradedStatus(status)) return false;
    text(row, col, VerifierErrorText(status));
    select(row, col);
    back(kPoorColor);
    return true;
}

void PageWriter::writeAngleCells(IDvVerifyReport* report, std::int32_t version, int row, int col) {
    const bool shown = version >= kGateAngle;
    select(row, col);
    align(kAlignRight);
    back(fixedBack());
    text(row, col, shown ? "Angle" : "");
    select(row, col + 1);
    align(kAlignRight);
    back(shown ? normalBack() : fixedBack());
    bold(false);
    // The conditional evaluates only the chosen branch, so the angle is not read for a record
    // below the gate.
    text(row, col + 1, shown ? DecimalText(readValue(report, &IDvVerifyReport::get_Angle)) : "");
}

// --- page layout helpers, count captions, calibration rows ---------------------------------------

namespace {
bool isCaptionRow(int row, std::initializer_list<int> captionRows) {
    for (int r : captionRows)
        if (r == row) return true;
    return false;
}
}  // namespace

void WriteLayoutFormats(PageWriter& page, int rows, std::initializer_list<int> captionRows) {
    // Takes the column count from the grid, so the page must have its shape before this pass.
    const int cols = page.grid().Cols();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            page.select(r, c);
            // Tested before the row rules, so a listed row gets the caption format whatever its
            // number. Only caption rows have their background set here.
            if (isCaptionRow(r, captionRows)) {
                page.align(kAlignCentre);
                page.bold(true);
                page.back(page.fixedBack());
                continue;
            }
            if (r != 1) page.align(r == 2 ? kAlignCentre : kAlignRight);
            page.bold(true);
        }
    }
}

// Run this after WriteLayoutFormats, which makes every cell bold and would undo it. Column 0 is
// left out and stays bold.
void WritePlainValueFormats(PageWriter& page, int rows, std::initializer_list<int> captionRows) {
    for (int r = 3; r < rows; ++r) {
        if (isCaptionRow(r, captionRows)) continue;
        for (int c = 1; c <= 10; ++c) {
            page.select(r, c);
            page.bold(false);
        }
    }
    for (int c = 2; c <= 8; c += 2) {
        page.select(0, c);
        page.bold(false);
    }
}

void WriteCountHeader(PageWriter& page, std::string_view title) {
    // The layout pass right-aligns row 0, so this left alignment holds only if the header is
    // written afterwards.
    page.select(0, 0);
    page.back(page.normalBack());
    page.align(kAlignLeft);
    page.text(0, 0, title);
    page.text(0, 1, VerifyString(IDS_VG_TOTAL));
    page.text(0, 3, VerifyString(IDS_VG_GOOD));
    page.text(0, 5, VerifyString(IDS_VG_FAIR));
    page.text(0, 7, VerifyString(IDS_VG_POOR));
    const OleColor countBacks[] = {page.normalBack(), kGoodColor, kFairColor, kPoorColor};
    for (int i = 0; i < 4; ++i) {
        // Indexes 0 to 3 give columns 2, 4, 6 and 8, each just right of its caption.
        page.select(0, 2 + 2 * i);
        page.back(countBacks[i]);
    }
}

// Call this before writeVerifierStatus when both use the same cell, as it wipes the error text and
// its colour.
void ResetMessageCell(PageWriter& page, int row, int col) {
    page.select(row, col);
    page.align(kAlignRight);
    page.text(row, col, "");
    page.back(page.fixedBack());
}

void WriteCalibrationCaptions(PageWriter& page, int row, std::int32_t lightChannels) {
    const std::string captions[] = {"Cal Exposure/Gain/Offset",       "CalContra",
                                    "CalReflec",                      VerifyString(IDS_VG_MIN_CONTRAST),
                                    VerifyString(IDS_VG_MAX_CONTRAST), "Pixel/Inch",
                                    "Cal ML",                         "LightType",
                                    VerifyString(IDS_VG_CALIBRATED)};
    // The array index is the column itself here, so the order of the captions must match the
    // columns WriteCalibrationValues fills.
    for (int c = 0; c <= 8; ++c) page.text(row, c, captions[c]);
    page.text(row, 10, LightChannelCaption(lightChannels));
}

void WriteCalibrationValues(PageWriter& page, int row, std::string_view lightName, IDvVerifyReport* report) {
    using Getter = HRESULT (IDvVerifyReport::*)(LONG*);
    const auto read = [report](Getter getter) { return readValue(report, getter); };
    // Exposure and gain are read into locals because C++ leaves the order of argument evaluation
    // open; this way exposure, gain and offset are read in that order, and the first to fail is
    // the one raised.
    const std::int32_t exposure = read(&IDvVerifyReport::get_CalExposure);
    const std::int32_t gain = read(&IDvVerifyReport::get_CalGain);
    page.text(row, 0, CalibrationText(exposure, gain, read(&IDvVerifyReport::get_CalBlackOffset)));
    page.text(row, 1, PercentText(read(&IDvVerifyReport::get_TargetCalibContrast)));
    page.text(row, 2, PercentText(read(&IDvVerifyReport::get_TargetCalibReflectance)));
    page.text(row, 3, DecimalText(read(&IDvVerifyReport::get_ContrastMin)));
    page.text(row, 4, DecimalText(read(&IDvVerifyReport::get_ContrastMax)));
    page.text(row, 5, PixelsPerInchText(read(&IDvVerifyReport::get_CellUnit)));
    page.text(row, 6, DecimalText(read(&IDvVerifyReport::get_CalMeanLight)));
    page.text(row, 7, lightName);
    page.text(row, 8, GetCalibratedString(read(&IDvVerifyReport::get_Calibrated)));
}

void WriteOlderBandCaptions(PageWriter& page, int row) {
    const int ids[] = {IDS_VG_CAL_TARGET, IDS_VG_MIN_CONTRAST, IDS_VG_MAX_CONTRAST,
                       IDS_VG_CELL_UNIT,  IDS_VG_APERTURE,     IDS_VG_ECC_LEVEL,
                       IDS_VG_CALIBRATED, IDS_VG_HEIGHT,       IDS_VG_WIDTH};
    // The captions start in column 1, hence the shift by one. Column 10 gets none, although
    // WriteOlderSettingsValues writes a value there.
    for (int c = 1; c <= 9; ++c) page.text(row, c, VerifyString(ids[c - 1]));
}

void WriteSymbolSettingsCaptions(PageWriter& page, int row) {
    const std::string captions[] = {VerifyString(IDS_VG_APERTURE), "",
                                    "Exposure",                     "Gain",
                                    "",                             VerifyString(IDS_VG_ECC_LEVEL),
                                    "WaveLen",                      VerifyString(IDS_VG_HEIGHT),
                                    VerifyString(IDS_VG_WIDTH),     "Units"};
    for (int c = 1; c <= 10; ++c) page.text(row, c, captions[c - 1]);
}

void WriteSymbolSettingsValues(PageWriter& page, int row, const VerifyRecordState& record, IDvVerifyReport* report,
                               bool withSize) {
    using Getter = HRESULT (IDvVerifyReport::*)(LONG*);
    const auto read = [report](Getter getter) { return readValue(report, getter); };
    page.text(row, 0, "");
    page.text(row, 1, GetApertureString(read(&IDvVerifyReport::get_Aperture)));
    // Exposure and gain come from the record as ready texts, unlike the other values of this row,
    // which are read from the report.
    page.text(row, 3, record.m_exposure);
    page.text(row, 4, record.m_gain);
    if (withSize) page.text(row, 6, GetECCLevelString(read(&IDvVerifyReport::get_ECCLevel)));
    page.text(row, 7, DecimalText(read(&IDvVerifyReport::get_Wavelength)));
    if (withSize) {
        page.text(row, 8, HundredthsText(read(&IDvVerifyReport::get_Height)));
        page.text(row, 9, HundredthsText(read(&IDvVerifyReport::get_Width)));
    }
    page.text(row, 10, GetCellUnitReportString(read(&IDvVerifyReport::get_CellUnitReport)));
}

void WriteOlderSymbolSize(PageWriter& page, int row, IDvVerifyReport* report, std::int32_t version) {
    const bool shown = version >= kGateCommonMembers;
    // Below the gate the cells are emptied without calling the getters, so a member that would
    // fail cannot end the fill.
    page.text(row, 6, shown ? GetECCLevelString(readValue(report, &IDvVerifyReport::get_ECCLevel)) : "");
    page.text(row, 8, shown ? HundredthsText(readValue(report, &IDvVerifyReport::get_Height)) : "");
    page.text(row, 9, shown ? HundredthsText(readValue(report, &IDvVerifyReport::get_Width)) : "");
}

void WriteOlderSettingsValues(PageWriter& page, int row, IDvVerifyReport* report, std::int32_t version) {
    if (version < kGateCommonMembers) {
        // Leaves out columns 6, 8 and 9, which WriteOlderSymbolSize handles; together the two
        // cover columns 1 to 10. Column 0 is not touched.
        for (int c : {1, 2, 3, 4, 5, 7, 10}) page.text(row, c, "");
        return;
    }
    using Getter = HRESULT (IDvVerifyReport::*)(LONG*);
    const auto read = [report](Getter getter) { return readValue(report, getter); };
    page.text(row, 1, DecimalText(read(&IDvVerifyReport::get_TargetCalibContrast)));
    page.text(row, 2, DecimalText(read(&IDvVerifyReport::get_ContrastMin)));
    page.text(row, 3, DecimalText(read(&IDvVerifyReport::get_ContrastMax)));
    // Shows the cell unit as the plain number, not converted to pixels per inch as in
    // WriteCalibrationValues.
    page.text(row, 4, DecimalText(read(&IDvVerifyReport::get_CellUnit)));
    page.text(row, 5, GetApertureString(read(&IDvVerifyReport::get_Aperture)));
    page.text(row, 7, GetCalibratedString(read(&IDvVerifyReport::get_Calibrated)));
    page.text(row, 10, GetCellUnitReportString(read(&IDvVerifyReport::get_CellUnitReport)));
}

}  // namespace zelkit
