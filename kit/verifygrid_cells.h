// What every page of the verification grid writes with: the cell helpers (grade letters coloured
// by the grade limits, grade distributions, measurements, status counts), the band writers (the
// number texts and the symbol, light and calibration cells the pages share) and the checked reads
// of report members.
//
// A page filler gets a PageWriter over its page. Everything here raises nvforms::RuntimeError on a
// failure (a report member that fails, a value object that is missing, a grade code that is no
// character, a grid operation the grid refuses); the fill ends there and the control hands the
// error to the caller of NewRecord. Cells already written keep what was written.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/com/comptr.h"
#include "forms/core/gridmodel.h"
#include "forms/core/runtimeerror.h"
#include "tamsyn/IDvVerifyReport.h"

namespace zelkit {

struct VerifyRecordState;
using nvforms::OleColor;

constexpr int kVerifyPageCount = 6;
constexpr int kDpmPage = 2;          // the page with per-parameter grade limits
constexpr int kGradeTableSize = 12;  // entries 0..11 of the per-parameter limits
constexpr int kPageCols = 11;        // the captions column and ten value columns
constexpr int kPageFixedRows = 3;    // title, status counts and column captions (ANSI has more)

constexpr OleColor kGoodColor = nvforms::GridModel::kGoodColor;  // light green
constexpr OleColor kFairColor = nvforms::GridModel::kFairColor;  // light yellow
constexpr OleColor kPoorColor = nvforms::GridModel::kPoorColor;  // light red: poor grades and errors

// Grid alignment codes the pages use (right, centred and left, each vertically centred).
constexpr int kAlignLeft = nvforms::flexAlignLeftCenter;
constexpr int kAlignCentre = nvforms::flexAlignCenterCenter;
constexpr int kAlignRight = nvforms::flexAlignRightCenter;

// Record version gates (revision a.b is ((a x 1000 + b) x 100) x 1000).
constexpr std::int32_t kGateCurrentLayout = 104600000;
constexpr std::int32_t kGateAngle = 103800000;
constexpr std::int32_t kGateCommonMembers = 103500000;

// Entries of the library's string table the pages load on every fill (the other pages add theirs).
enum VerifyStringId : int {
    IDS_VG_AIM_TITLE = 518,       // "AIM (ISO 16022)"
    IDS_VG_COL_GRADE = 519,       // "Grade"; 520-528 the other column captions up to "Val Label"
    IDS_VG_OVERALL_GRADE = 529,
    IDS_VG_SYMBOL_CONTRAST = 530,
    IDS_VG_AXIAL_NONUNIFORMITY = 531,
    IDS_VG_PRINT_GROWTH = 532,
    IDS_VG_X = 533,
    IDS_VG_Y = 534,
    IDS_VG_UNUSED_ERROR_CORRECTION = 535,
    IDS_VG_NO_DATA = 570,         // "No Verification Data in Report"
    IDS_VG_TOTAL = 571,           // "Total", then "Good", "Fair", "Poor"
    IDS_VG_GOOD = 572,
    IDS_VG_FAIR = 573,
    IDS_VG_POOR = 574,
    IDS_VG_MIN_CONTRAST = 590,    // "mContrast"
    IDS_VG_MAX_CONTRAST = 591,    // "MContrast"
    IDS_VG_CELL_UNIT = 592,
    IDS_VG_APERTURE = 593,
    IDS_VG_ECC_LEVEL = 594,
    IDS_VG_CALIBRATED = 595,
    IDS_VG_HEIGHT = 596,
    IDS_VG_WIDTH = 597,
    IDS_VG_CAL_TARGET = 598,
};
// The English text of an entry (a missing entry raises resource not found).
std::string VerifyString(int id);

// Texts the pages show beside results.
inline constexpr std::string_view kErrorText = "<error>";

// The grade limits of the colour rule: one pair for the whole page, set by each filler before its
// first grade cell, and per-parameter tables for the DPM page. Texts of one character; an empty
// text sorts before every letter.
struct GradeLimits {
    std::string m_goodGrade;
    std::string m_fairGrade;
    std::array<std::string, kGradeTableSize> m_dpmRangeTest;
    std::array<std::string, kGradeTableSize> m_dpmGoodGrade;
    std::array<std::string, kGradeTableSize> m_dpmFairGrade;
};

// --- checked reads ------------------------------------------------------------------------------

// A failed hr ends the fill with it (and the error information the object left).
inline void check(HRESULT hr) { nvforms::CheckHResult(hr); }

template <class I, class T>
T readValue(I* object, HRESULT (I::*getter)(T*)) {
    T value{};
    check((object->*getter)(&value));
    return value;
}

// A value object; a member that answers success without one ends the fill with E_POINTER.
template <class I, class V>
nvcom::ComPtr<V> readObject(I* object, HRESULT (I::*getter)(V**)) {
    nvcom::ComPtr<V> value;
    check((object->*getter)(value.put()));
    if (!value) throw nvforms::RuntimeError(E_POINTER);
    return value;
}

// A number member every standard's report carries.
using ReportNumberGetter = HRESULT (IDvVerifyReport::*)(LONG*);
inline std::int32_t ReadNumber(IDvVerifyReport* report, ReportNumberGetter getter) { return readValue(report, getter); }

// CurrentStatus of the report's Status object, fetched for this read alone.
template <class R>
std::int32_t ReadCurrentStatus(R* report) {
    return readValue(readObject(report, &R::get_Status).get(), &IStatusValue::get_CurrentStatus);
}

// --- band texts ---------------------------------------------------------------------------------

// The one-character text of a grade code 0-255 (as UTF-8); any other code raises invalid
// procedure call.
std::string GradeText(std::int32_t code);
std::string DecimalText(std::int32_t value);
// value / 100 in general form with the user's decimal separator: 1234 "12.34", 1200 "12".
std::string HundredthsText(std::int32_t value);
// "###0.00" with the user's decimal separator; a value that is not finite gives "".
std::string FixedTwoText(double value);
std::string PercentText(std::int32_t value);  // decimal & "%"
// decimal(exposure) & "  /  " & decimal(gain) & "  /  " & "0x0" & hex(offset).
std::string CalibrationText(std::int32_t exposure, std::int32_t gain, std::int32_t blackOffset);
// 0 gives "", else decimal(100000 / cellUnit rounded half to even).
std::string PixelsPerInchText(std::int32_t cellUnit);
// The light channel cells: count 10 "LightChan" over "<selected> of 10", 1 "LightChan" over
// "1", any other count two empty cells.
std::string LightChannelCaption(std::int32_t channels);
std::string LightChannelText(std::int32_t channels, std::int32_t selected);
std::string VerifierErrorText(std::int32_t status);  // "Verifier Error = " & decimal
// CurrentStatus 1, 2 and 3 are graded results; any other value is an error of the verifier.
inline bool IsGradedStatus(std::int32_t status) { return status >= 1 && status <= 3; }
// Column 0 of a page is 2.5 times as wide as column 1, rounded half to even.
int Column0Width(int column1Width);

// --- the page writer ----------------------------------------------------------------------------

class PageWriter {
public:
    PageWriter(nvforms::GridModel& page, int pageIndex, GradeLimits& limits);

    nvforms::GridModel& grid() { return m_page; }
    int pageIndex() const { return m_pageIndex; }
    GradeLimits& limits() { return m_limits; }
    OleColor normalBack() const { return m_page.BackColor(); }
    OleColor fixedBack() const { return m_page.BackColorFixed(); }

    // Shape of the page.
    void setShape(int rows, int cols, int fixedRows, int fixedCols);
    // Column 0 := Column0Width(width of column 1).
    void setColumn0Width();

    // Cell text without moving the current cell.
    void text(int row, int col, std::string_view text);
    // Makes (row, col) current; the format setters act on the current cell.
    void select(int row, int col);
    void align(int code);
    void bold(bool on);
    void back(OleColor color);
    // select + the three formats in one call.
    void format(int row, int col, int alignment, bool boldOn, OleColor background);

    // The grade colour rule for a one-character grade text on this page; on the DPM page the
    // entries at paramIndex (0..11, else subscript out of range) decide.
    OleColor gradeColor(std::string_view grade, int paramIndex) const;

    // The cell helpers.
    void SetGradeCell(int row, int col, std::int32_t grade, int paramIndex);
    void SetDistributionCells(bool isError, IDistributionValue* dist, int row, int paramIndex);
    void SetScaledCells(bool isError, IScaledValue* scaled, int row);
    void SetStatusCells(IStatusValue* status, int row);

    // Empties every cell's text and format: a fill starts from a blank page, so nothing of an
    // earlier report or layout survives it.
    void clearPage() { m_page.Clear(); }
    // Column captions "Grade" ... "Val Label" into columns 1 to 10 of `row`.
    void writeColumnCaptions(int row);

    // Band writers shared by the pages.
    // (row, col) := VerifierErrorText on light red when status is no graded status; returns
    // whether it was one (the fill's verifier-error flag).
    bool writeVerifierStatus(int row, int col, std::int32_t status);
    // The angle pair of row `row`: from kGateAngle on, (row, col) "Angle" on the fixed colour and
    // (row, col + 1) decimal(Angle) on the normal colour, not bold; below, both empty on the fixed
    // colour. Both right-aligned.
    void writeAngleCells(IDvVerifyReport* report, std::int32_t version, int row, int col);

private:
    void checkGrid(nvforms::GridStatus status) const;

    nvforms::GridModel& m_page;
    int m_pageIndex;
    GradeLimits& m_limits;
};

// --- page layout helpers, count captions, calibration rows ---------------------------------------

// The format pass of a layout, every cell of rows 0 to rows - 1: caption rows of the body centred,
// bold, on the fixed colour; row 0 right-aligned and row 2 centred; row 1 only bold; every other
// row right-aligned and bold.
void WriteLayoutFormats(PageWriter& page, int rows, std::initializer_list<int> captionRows);
// Plain type for the values: columns 1 to 10 of rows 3 to rows - 1 but the caption rows, then the
// count cells (0,2), (0,4), (0,6) and (0,8).
void WritePlainValueFormats(PageWriter& page, int rows, std::initializer_list<int> captionRows);
// Title (0,0) left-aligned on the normal colour; "Total", "Good", "Fair", "Poor" in row 0 with the
// count cells on the normal, good, fair and poor colours.
void WriteCountHeader(PageWriter& page, std::string_view title);
// The message cell emptied, right-aligned, on the fixed colour; it stays selected.
void ResetMessageCell(PageWriter& page, int row, int col);
// The page's grade limits from the good and fair limits of a grade value (a distribution or the
// grades of the scans); a code that is no character raises invalid procedure call and leaves
// that limit as it was.
template <class V>
void SetGradeLimits(PageWriter& page, V* value) {
    page.limits().m_goodGrade = GradeText(readValue(value, &V::get_LowGoodRange));
    page.limits().m_fairGrade = GradeText(readValue(value, &V::get_LowFairRange));
}

// Calibration rows of the current layouts.

// The caption row: "Cal Exposure/Gain/Offset" to "Calibrated" in columns 0 to 8 and the light
// channel caption in column 10 (column 9 stays as it is).
void WriteCalibrationCaptions(PageWriter& page, int row, std::int32_t lightChannels);
// The value row below it, columns 0 to 8: the calibration's exposure, gain and black offset, the
// target contrast and reflectance, the contrast range, pixels per inch, mean light, the light's
// name and whether the verification was calibrated.
void WriteCalibrationValues(PageWriter& page, int row, std::string_view lightName, IDvVerifyReport* report);

// Symbol and settings rows of the pages with one symbol band (AIM, IAQG, DPM).

// Older layouts' captions: the calibration target to the width in columns 1 to 9 of `row`.
void WriteOlderBandCaptions(PageWriter& page, int row);
// Current layout's captions, columns 1 to 10: aperture, exposure, gain, ECC level, wavelength,
// height, width and units (columns 2 and 5 empty).
void WriteSymbolSettingsCaptions(PageWriter& page, int row);
// The values under them: (row, 0) emptied, the aperture, the record's exposure and gain, the
// wavelength and the cell unit report; the ECC level, height and width only when `withSize`
// (else they are not read and their cells stay as they are).
void WriteSymbolSettingsValues(PageWriter& page, int row, const VerifyRecordState& record, IDvVerifyReport* report,
                               bool withSize);
// Older layouts, graded record: ECC level, height and width in columns 6, 8 and 9 from
// kGateCommonMembers on, empty below (not read).
void WriteOlderSymbolSize(PageWriter& page, int row, IDvVerifyReport* report, std::int32_t version);
// Older layouts beside the status cells: the calibration target, contrast range, cell unit,
// aperture, calibrated and cell unit report from kGateCommonMembers on; below, those cells empty
// (nothing read).
void WriteOlderSettingsValues(PageWriter& page, int row, IDvVerifyReport* report, std::int32_t version);

}  // namespace zelkit
