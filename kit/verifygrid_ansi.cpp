#include "kit/verifygrid_ansi.h"

#include <iterator>
#include <type_traits>

#include "kit/verifygrid_texts.h"
#include "platform/com/variant.h"

namespace zelkit {

namespace {

constexpr int kAnsiCurrentRows = 30;
constexpr int kAnsiOlderRows = 28;
constexpr int kAnsiFixedRows = 8;
constexpr int kScans = 10;
constexpr int kFirstScanRow = 8;
constexpr int kLastScanRow = 25;
constexpr int kAnsiBandRow = 26;   // symbol and calibration captions; its values in row 27
constexpr int kAnsiCalRow = 28;    // current layout: calibration captions; its values in row 29

enum AnsiStringId : int {
    IDS_VG_ANSI_FIRST_PARAMETER = 501,  // "Grade Scan Overall"; 502-517 the next parameters
    IDS_VG_ANSI_TITLE = 551,            // "ANSI (ISO 15416)"
    IDS_VG_ANSI_ONE_X_DIM = 552,
    IDS_VG_ANSI_SCORE = 553,
    IDS_VG_ANSI_RATIO_0 = 554,               // "Ratio(0)"; 555, 556 the next elements
    IDS_VG_ANSI_SCAN_1 = 557,                // "Scan 1"; 558-566 up to "Scan 10"
    IDS_VG_ANSI_DEFECTS = 567,
    IDS_VG_ANSI_CELL_REPORT = 599,           // "Cell R"
    IDS_VG_ANSI_CONTRAST_REPORT = 600,       // "Contrast R"
};

using AnsiReport = IDvVerifyReportANSI;
using GradeMember = HRESULT (AnsiReport::*)(IANSIGradeValue**);
using MeasureMember = HRESULT (AnsiReport::*)(IANSIScaledValue**);

// One parameter row of the scan table: a grade member or a measurement member.
struct ScanRow {
    int captionId;
    GradeMember grade;
    MeasureMember measure;
};
// Rows 8 to 25 in order.
constexpr int kParam = IDS_VG_ANSI_FIRST_PARAMETER;
constexpr ScanRow kScanRows[] = {
    {kParam + 0, &AnsiReport::get_GradeScanOverall, nullptr},     {kParam + 1, &AnsiReport::get_GradeEdgeDeter, nullptr},
    {kParam + 2, &AnsiReport::get_GradeMinReflect, nullptr},      {kParam + 3, nullptr, &AnsiReport::get_PctMaxReflectance},
    {kParam + 4, nullptr, &AnsiReport::get_PctMinReflectance},    {kParam + 5, &AnsiReport::get_GradeRefDecode, nullptr},
    {kParam + 6, &AnsiReport::get_GradeMinEdgeContrast, nullptr}, {kParam + 7, nullptr, &AnsiReport::get_PctMinEdgeContrast},
    {kParam + 8, &AnsiReport::get_GradeSymbolContrast, nullptr},  {kParam + 9, nullptr, &AnsiReport::get_PctSymbolContrast},
    {kParam + 10, &AnsiReport::get_GradeModulation, nullptr},      {kParam + 11, nullptr, &AnsiReport::get_Modulation},
    {kParam + 12, &AnsiReport::get_GradeDefects, nullptr},         {IDS_VG_ANSI_DEFECTS, nullptr, &AnsiReport::get_Defects},
    {kParam + 13, &AnsiReport::get_GradeDecodability, nullptr},    {kParam + 14, nullptr, &AnsiReport::get_Decodability},
    {kParam + 15, nullptr, &AnsiReport::get_StartQuietZone},       {kParam + 16, nullptr, &AnsiReport::get_StopQuietZone},
};
static_assert(std::size(kScanRows) == kLastScanRow - kFirstScanRow + 1);

// --- per-scan arrays ----------------------------------------------------------------------------

// Element `index` of the one-dimensional array a VARIANT holds, as T. An index outside the
// array's bounds (an array shorter than the page needs) raises subscript out of range; a value
// that is no array, or an element that does not convert, raises type mismatch.
template <class T>
T arrayElement(const VARIANT& holder, LONG index) {
    if ((holder.vt & VT_ARRAY) == 0 || (holder.vt & VT_BYREF) != 0)
        throw nvforms::RuntimeError(nvforms::kErrTypeMismatch);
    SAFEARRAY* psa = holder.parray;
    if (!psa || SafeArrayGetDim(psa) != 1) throw nvforms::RuntimeError(nvforms::kErrSubscriptOutOfRange);
    LONG lower = 0, upper = -1;
    check(SafeArrayGetLBound(psa, 1, &lower));
    check(SafeArrayGetUBound(psa, 1, &upper));
    if (index < lower || index > upper) throw nvforms::RuntimeError(nvforms::kErrSubscriptOutOfRange);
    VARTYPE vt = VT_EMPTY;
    check(SafeArrayGetVartype(psa, &vt));
    nvcom::Variant element;
    if (vt == VT_VARIANT) {
        check(SafeArrayGetElement(psa, &index, static_cast<VARIANT*>(&element)));
    } else if (vt == VT_I4 || vt == VT_R8 || vt == VT_I2 || vt == VT_R4 || vt == VT_UI1) {
        // A number of the array's own type, converted as a variant of that type would be.
        element.vt = vt;
        check(SafeArrayGetElement(psa, &index, &element.lVal));
    } else {
        throw nvforms::RuntimeError(nvforms::kErrTypeMismatch);
    }
    if constexpr (std::is_same_v<T, double>) {
        double out = 0;
        if (!nvcom::variantToDouble(element, &out)) throw nvforms::RuntimeError(nvforms::kErrTypeMismatch);
        return out;
    } else {
        LONG out = 0;
        if (!nvcom::variantToLong(element, &out)) throw nvforms::RuntimeError(nvforms::kErrTypeMismatch);
        return static_cast<T>(out);
    }
}

std::int32_t scanGrade(AnsiReport* report, GradeMember member, int scan) {
    const auto value = readObject(report, member);
    nvcom::Variant grades;
    check(value->get_Grade(&grades));
    return arrayElement<std::int32_t>(grades, scan - 1);
}

double scanMeasure(AnsiReport* report, MeasureMember member, int scan) {
    const auto value = readObject(report, member);
    nvcom::Variant values;
    check(value->get_Value(&values));
    return arrayElement<double>(values, scan - 1);
}

// --- the frame ----------------------------------------------------------------------------------

bool isBandRow(int row, bool current) { return row == kAnsiBandRow || (current && row == kAnsiCalRow); }

void writeShapeAndFormats(PageWriter& page, bool current) {
    const int rows = current ? kAnsiCurrentRows : kAnsiOlderRows;
    page.setShape(rows, kPageCols, kAnsiFixedRows, 1);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < kPageCols; ++c) {
            page.select(r, c);
            if (isBandRow(r, current)) {
                page.align(kAlignCentre);
                page.bold(true);
                page.back(page.fixedBack());
                continue;
            }
            page.align(r == 7 ? kAlignCentre : kAlignRight);
            page.bold(true);
        }
    }
    page.setColumn0Width();
}

// Title, status count captions and the symbol measure captions of rows 0 and 2.
void writeAnsiHeaderBlock(PageWriter& page) {
    WriteCountHeader(page, VerifyString(IDS_VG_ANSI_TITLE));
    const int measureIds[] = {IDS_VG_ANSI_SCORE, IDS_VG_ANSI_ONE_X_DIM, IDS_VG_ANSI_RATIO_0, IDS_VG_ANSI_RATIO_0 + 1,
                              IDS_VG_ANSI_RATIO_0 + 2};
    for (int i = 0; i < 5; ++i) {
        page.text(2, 1 + 2 * i, VerifyString(measureIds[i]));
        page.select(2, 2 + 2 * i);
        page.back(page.normalBack());
    }
    for (int c = 1; c <= 7; ++c) page.text(4, c, VerifyString(IDS_VG_COL_GRADE + c - 1));
    for (int c = 1; c <= 7; ++c) {
        page.select(4, c);
        page.align(kAlignCentre);
        page.bold(true);
    }
    page.text(5, 0, "Final Grade");
    for (int c = 1; c <= 7; ++c) {
        page.select(5, c);
        page.align(kAlignRight);
        page.back(page.normalBack());
        page.bold(true);
    }
    for (int scan = 1; scan <= kScans; ++scan) page.text(7, scan, VerifyString(IDS_VG_ANSI_SCAN_1 + scan - 1));
    for (int r = kFirstScanRow; r <= kLastScanRow; ++r)
        page.text(r, 0, VerifyString(kScanRows[r - kFirstScanRow].captionId));
}

// Captions of the symbol, light and calibration rows.
void writeAnsiBandCaptions(PageWriter& page, const VerifyRecordState& record, bool current) {
    if (!current) {
        const int ids[] = {IDS_VG_CAL_TARGET, IDS_VG_MIN_CONTRAST,     IDS_VG_MAX_CONTRAST,
                           IDS_VG_CELL_UNIT,  IDS_VG_ANSI_CELL_REPORT, IDS_VG_ANSI_CONTRAST_REPORT,
                           IDS_VG_CALIBRATED, IDS_VG_HEIGHT,           IDS_VG_WIDTH};
        for (int c = 1; c <= 9; ++c) page.text(kAnsiBandRow, c, VerifyString(ids[c - 1]));
        return;
    }
    const std::string row26[] = {VerifyString(IDS_VG_APERTURE),
                                 "",
                                 "Exposure",
                                 "Gain",
                                 VerifyString(IDS_VG_ANSI_CELL_REPORT),
                                 VerifyString(IDS_VG_ANSI_CONTRAST_REPORT),
                                 "WaveLen",
                                 VerifyString(IDS_VG_HEIGHT),
                                 VerifyString(IDS_VG_WIDTH),
                                 "Units"};
    for (int c = 1; c < kPageCols; ++c) page.text(kAnsiBandRow, c, row26[c - 1]);
    page.select(29, 0);
    page.bold(false);
    page.back(page.normalBack());
    WriteCalibrationCaptions(page, kAnsiCalRow, record.m_lightChannels);
}

void writeAnsiFrame(PageWriter& page, const VerifyRecordState& record, bool current) {
    writeShapeAndFormats(page, current);
    writeAnsiHeaderBlock(page);
    writeAnsiBandCaptions(page, record, current);
    // Values stand in plain type: the scan table and the value rows below it, and the value cells
    // of the header block but the final grade.
    const int rows = current ? kAnsiCurrentRows : kAnsiOlderRows;
    for (int r = kFirstScanRow; r < rows; ++r) {
        if (isBandRow(r, current)) continue;
        for (int c = 1; c < kPageCols; ++c) {
            page.select(r, c);
            page.bold(false);
        }
    }
    for (int c = 2; c <= 8; c += 2) {
        page.select(0, c);
        page.bold(false);
    }
    for (int c = 2; c <= 10; c += 2) {
        page.select(2, c);
        page.bold(false);
    }
    for (int c = 2; c <= 7; ++c) {
        page.select(5, c);
        page.bold(false);
    }
}

// --- the values ---------------------------------------------------------------------------------

// Rows 27 and 29 of the current layout; on a verifier error the symbol size is left to the error
// marks.
void writeCurrentBands(PageWriter& page, const VerifyRecordState& record, IDvVerifyReport* report, bool graded) {
    page.text(27, 0, "");
    page.text(27, 1, GetApertureString(ReadNumber(report, &IDvVerifyReport::get_Aperture)));
    page.text(27, 3, record.m_exposure);
    page.text(27, 4, record.m_gain);
    page.text(27, 5, GetCellUnitReportString(ReadNumber(report, &IDvVerifyReport::get_CellUnitReport)));
    page.text(27, 6, GetContrastReportString(ReadNumber(report, &IDvVerifyReport::get_ContrastReport)));
    page.text(27, 7, DecimalText(ReadNumber(report, &IDvVerifyReport::get_Wavelength)));
    if (graded) {
        page.text(27, 8, HundredthsText(ReadNumber(report, &IDvVerifyReport::get_Height)));
        page.text(27, 9, HundredthsText(ReadNumber(report, &IDvVerifyReport::get_Width)));
    }
    page.text(27, 10, GetCellUnitReportString(ReadNumber(report, &IDvVerifyReport::get_CellUnitReport)));

    WriteCalibrationValues(page, 29, record.m_lightName, report);
}

// The status step; returns the verifier-error flag. The older layout shows only the symbol size
// here, from the version that carries it.
bool writeAnsiStatus(PageWriter& page, const VerifyRecordState& record, AnsiReport* report, bool current, std::int32_t version) {
    const std::int32_t status = ReadCurrentStatus(report);
    const bool graded = IsGradedStatus(status);
    if (current) writeCurrentBands(page, record, report, graded);
    if (!graded) {
        page.writeVerifierStatus(1, 0, status);
        page.text(27, 8, kErrorText);
        page.text(27, 9, kErrorText);
        return true;
    }
    if (!current) {
        const bool shown = version >= kGateCommonMembers;
        page.text(27, 8, shown ? HundredthsText(ReadNumber(report, &IDvVerifyReport::get_Height)) : "");
        page.text(27, 9, shown ? HundredthsText(ReadNumber(report, &IDvVerifyReport::get_Width)) : "");
    }
    return false;
}

// Row 2 and the scan table with "<error>" in every value cell; text only.
void writeErrorMarks(PageWriter& page) {
    for (int c = 2; c <= 10; c += 2) page.text(2, c, kErrorText);
    for (int scan = 1; scan <= kScans; ++scan)
        for (int r = kFirstScanRow; r <= kLastScanRow; ++r) page.text(r, scan, kErrorText);
}

// Row 2 and the scan table: scan n is element n - 1 of every per-scan array, in column n.
void writeMeasuresAndScans(PageWriter& page, AnsiReport* report) {
    page.text(2, 2, FixedTwoText(readValue(report, &AnsiReport::get_Score)));
    page.text(2, 4, FixedTwoText(readValue(report, &AnsiReport::get_OneXDim)));
    nvcom::Variant ratio;
    check(report->get_Ratio(&ratio));
    for (int i = 0; i < 3; ++i) page.text(2, 6 + 2 * i, FixedTwoText(arrayElement<double>(ratio, i)));
    for (int scan = 1; scan <= kScans; ++scan) {
        for (int r = kFirstScanRow; r <= kLastScanRow; ++r) {
            const ScanRow& row = kScanRows[r - kFirstScanRow];
            if (row.grade)
                page.SetGradeCell(r, scan, scanGrade(report, row.grade, scan), 0);
            else
                page.text(r, scan, FixedTwoText(scanMeasure(report, row.measure, scan)));
        }
    }
}

// Row 27 of the older layout after the scans: calibration values from the version that carries
// them, the target contrast without a percent sign and the cell unit as stored.
void writeOlderCalibration(PageWriter& page, IDvVerifyReport* report, std::int32_t version) {
    if (version < kGateCommonMembers) {
        for (int c : {1, 2, 3, 4, 5, 6, 7, 10}) page.text(27, c, "");
        return;
    }
    page.text(27, 1, DecimalText(ReadNumber(report, &IDvVerifyReport::get_TargetCalibContrast)));
    page.text(27, 2, DecimalText(ReadNumber(report, &IDvVerifyReport::get_ContrastMin)));
    page.text(27, 3, DecimalText(ReadNumber(report, &IDvVerifyReport::get_ContrastMax)));
    page.text(27, 4, DecimalText(ReadNumber(report, &IDvVerifyReport::get_CellUnit)));
    page.text(27, 5, GetCellUnitReportString(ReadNumber(report, &IDvVerifyReport::get_CellUnitReport)));
    page.text(27, 6, GetContrastReportString(ReadNumber(report, &IDvVerifyReport::get_ContrastReport)));
    page.text(27, 7, GetCalibratedString(ReadNumber(report, &IDvVerifyReport::get_Calibrated)));
    page.text(27, 10, GetCellUnitReportString(ReadNumber(report, &IDvVerifyReport::get_CellUnitReport)));
}

class AnsiPageFiller final : public VerifyPageFiller {
public:
    void fill(PageWriter& page, const VerifyRecordState& record, IDvVerifyReport* report) override {
        FillAnsiPage(page, record, static_cast<IDvVerifyReportANSI*>(report));
    }
    // The scan table, the value cells of rows 0 and 2 and the final grade row.
    std::vector<GridCellRef> valueCells(const nvforms::GridModel&) const override {
        std::vector<GridCellRef> cells;
        for (int r = kFirstScanRow; r <= kLastScanRow; ++r)
            for (int c = 1; c <= 10; ++c) cells.push_back({r, c});
        for (int r : {0, 2})
            for (int c = 2; c <= 10; c += 2) cells.push_back({r, c});
        for (int c = 1; c <= 7; ++c) cells.push_back({5, c});
        return cells;
    }
};

}  // namespace

void FillAnsiPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportANSI* report) {
    if (!report) return;
    page.clearPage();
    const std::int32_t version = ReadNumber(report, &IDvVerifyReport::get_CycleReportVersion);
    const bool current = version >= kGateCurrentLayout;
    writeAnsiFrame(page, record, current);

    // The limits of the overall scan grade colour every grade cell of the page.
    SetGradeLimits(page, readObject(report, &AnsiReport::get_GradeScanOverall).get());

    ResetMessageCell(page, 1, 0);
    if (current) page.text(29, 10, LightChannelText(record.m_lightChannels, record.m_selectedLight));

    const bool isError = writeAnsiStatus(page, record, report, current, version);
    page.SetStatusCells(readObject(report, &AnsiReport::get_Status).get(), 0);
    page.SetDistributionCells(isError, readObject(report, &AnsiReport::get_OverallGrade).get(), 5, 0);
    if (isError) {
        writeErrorMarks(page);
    } else {
        writeMeasuresAndScans(page, report);
        if (!current) writeOlderCalibration(page, report, version);
    }
    page.writeAngleCells(report, version, 0, 9);
}

std::unique_ptr<VerifyPageFiller> MakeAnsiPageFiller() { return std::make_unique<AnsiPageFiller>(); }

}  // namespace zelkit
