#include "kit/verifygrid_dpm.h"

#include "kit/verifygrid_texts.h"

namespace zelkit {

namespace {

constexpr int kDpmCurrentRows = 20;
constexpr int kDpmOlderRows = 18;
constexpr int kRangeCount = 11;  // range indexes 0..10; entry 11 of the tables stays as it is

using DpmReport = IDvVerifyReportQELS;
using Getter = ReportNumberGetter;
using GradeGetter = HRESULT (DpmReport::*)(IDistributionValue**);
using ScaledGetter = HRESULT (DpmReport::*)(IScaledValue**);

std::int32_t readVersion(IDvVerifyReport* report) {
    return ReadNumber(report, &IDvVerifyReport::get_CycleReportVersion);
}

// The graded parameters by range index: the index is the entry of the range tables that grades
// the parameter's row.
constexpr GradeGetter kRangeParameters[kRangeCount] = {
    &DpmReport::get_OverallGrade,          &DpmReport::get_GradeCellSize,           &DpmReport::get_GradeCenterOffset,
    &DpmReport::get_GradeSizeOffset,       &DpmReport::get_GradeCellModulation,     &DpmReport::get_GradeBorderMatch,
    &DpmReport::get_GradeContrast,         &DpmReport::get_GradeAxialNonuniformity, &DpmReport::get_GradePrintGrowth,
    &DpmReport::get_GradeUnusedErrorCorrection, &DpmReport::get_GradeAngleOfDistortion,
};

// The parameter rows below the overall grade. Rows 8 and 13 are the second lines of cell
// modulation and print growth: a value and no grade of their own.
struct ParameterRow {
    int row;
    int rangeIndex;  // -1: no grade in this row
    ScaledGetter value;
};
constexpr ParameterRow kParameterRows[] = {
    {4, 1, &DpmReport::get_CellSize},         {5, 2, &DpmReport::get_CenterOffset},        {6, 3, &DpmReport::get_SizeOffset},
    {7, 4, &DpmReport::get_CellModulation1},  {8, -1, &DpmReport::get_CellModulation2},    {9, 5, &DpmReport::get_BorderMatch},
    {10, 6, &DpmReport::get_Contrast},        {11, 7, &DpmReport::get_AxialNonuniformity}, {12, 8, &DpmReport::get_PrintGrowthX},
    {13, -1, &DpmReport::get_PrintGrowthY},   {14, 9, &DpmReport::get_UnusedErrorCorrection},
    {15, 10, &DpmReport::get_AngleOfDistortion},
};

// Captions of column 0 and sub-captions of column 10, going down the parameter rows.
struct Caption {
    int row;
    int col;
    int id;
};
constexpr Caption kParameterCaptions[] = {
    {3, 0, IDS_VG_OVERALL_GRADE},        {4, 0, IDS_VG_DPM_CELL_SIZE},   {5, 0, IDS_VG_DPM_CENTER_OFFSET},
    {6, 0, IDS_VG_DPM_SIZE_OFFSET},      {7, 0, IDS_VG_DPM_CELL_MODULATION}, {7, 10, IDS_VG_DPM_ON_CELL},
    {8, 10, IDS_VG_DPM_OFF_CELL},        {9, 0, IDS_VG_DPM_BORDER_MATCH}, {10, 0, IDS_VG_SYMBOL_CONTRAST},
    {11, 0, IDS_VG_AXIAL_NONUNIFORMITY}, {12, 0, IDS_VG_PRINT_GROWTH},   {12, 10, IDS_VG_X},
    {13, 10, IDS_VG_Y},                  {14, 0, IDS_VG_UNUSED_ERROR_CORRECTION},
    {15, 0, IDS_VG_DPM_ANGLE_OF_DISTORTION},
};

// Rows 16 and 18 (current layout) are painted like header rows although they scroll: the
// captions of the symbol and calibration values below them.
void writeDpmLayout(PageWriter& page, const VerifyRecordState& record, bool current) {
    const int rows = current ? kDpmCurrentRows : kDpmOlderRows;
    page.setShape(rows, kPageCols, kPageFixedRows, 1);
    if (current) WriteLayoutFormats(page, rows, {16, 18});
    else WriteLayoutFormats(page, rows, {16});
    page.setColumn0Width();
    WriteCountHeader(page, VerifyString(IDS_VG_DPM_TITLE));
    page.writeColumnCaptions(2);
    for (const Caption& c : kParameterCaptions) page.text(c.row, c.col, VerifyString(c.id));
    if (current) {
        WriteSymbolSettingsCaptions(page, 16);
        page.select(19, 0);
        page.bold(false);
        page.back(page.normalBack());
        WriteCalibrationCaptions(page, 18, record.m_lightChannels);
        WritePlainValueFormats(page, rows, {16, 18});
    } else {
        WriteOlderBandCaptions(page, 16);
        WritePlainValueFormats(page, rows, {16});
    }
}

// Each graded parameter's range test and limits, as one-character texts (code 0 is character 0,
// not an empty text). The parameter's object is fetched afresh for each of the three.
void writeRangeTables(PageWriter& page, DpmReport* report) {
    GradeLimits& limits = page.limits();
    for (int i = 0; i < kRangeCount; ++i) {
        const GradeGetter getter = kRangeParameters[i];
        const auto at = static_cast<size_t>(i);
        limits.m_dpmRangeTest[at] =
            GradeText(readValue(readObject(report, getter).get(), &IDistributionValue::get_RangeTestEnabled));
        limits.m_dpmGoodGrade[at] =
            GradeText(readValue(readObject(report, getter).get(), &IDistributionValue::get_LowGoodRange));
        limits.m_dpmFairGrade[at] =
            GradeText(readValue(readObject(report, getter).get(), &IDistributionValue::get_LowFairRange));
    }
}

// (1,0) empty on the fixed colour, then the status counts of row 0.
void writeStatusRow(PageWriter& page, DpmReport* report) {
    ResetMessageCell(page, 1, 0);
    page.SetStatusCells(readObject(report, &DpmReport::get_Status).get(), 0);
}

// The error marks of a verifier error: the status in (1,0) on the poor colour, "<error>" in the
// symbol values that lose their meaning.
void writeVerifierError(PageWriter& page, DpmReport* report) {
    page.writeVerifierStatus(1, 0, ReadCurrentStatus(report));
    for (int c : {6, 8, 9}) page.text(17, c, kErrorText);
}

// The status stage of the current layout: row 17, row 19, and on a verifier error its marks
// (ECC level, height and width are then not read). Returns the verifier-error flag.
bool writeCurrentStatus(PageWriter& page, const VerifyRecordState& record, DpmReport* report) {
    const bool graded = IsGradedStatus(ReadCurrentStatus(report));
    WriteSymbolSettingsValues(page, 17, record, report, graded);
    WriteCalibrationValues(page, 19, record.m_lightName, report);
    if (graded) return false;
    writeVerifierError(page, report);
    return true;
}

// The status stage of the older layout: ECC level, height and width from 103500000 on (empty
// below, unread), or the error marks at every version. Returns the verifier-error flag.
bool writeOlderStatus(PageWriter& page, DpmReport* report) {
    if (!IsGradedStatus(ReadCurrentStatus(report))) {
        writeVerifierError(page, report);
        return true;
    }
    WriteOlderSymbolSize(page, 17, report, readVersion(report));
    return false;
}

// The background of the overall grade follows the verifier status, never the grade.
OleColor overallGradeColor(PageWriter& page, std::int32_t status) {
    switch (status) {
        case 1: return kPoorColor;
        case 2: return kFairColor;
        case 3: return kGoodColor;
        default: return page.normalBack();
    }
}

// The label of (4,10) or (10,10); the older layout shows it from 103500000 on (empty below, unread).
void writeLabel(PageWriter& page, DpmReport* report, bool current, int row, Getter getter, std::string (*text)(std::int32_t)) {
    const bool shown = current || readVersion(report) >= kGateCommonMembers;
    page.text(row, 10, shown ? text(ReadNumber(report, getter)) : "");
}

// Rows 3 to 15, the same in both layouts.
void writeParameterRows(PageWriter& page, DpmReport* report, bool isError, bool current) {
    page.SetDistributionCells(isError, readObject(report, &DpmReport::get_OverallGrade).get(), 3, 0);
    page.select(3, 1);
    page.back(overallGradeColor(page, ReadCurrentStatus(report)));
    for (const ParameterRow& p : kParameterRows) {
        if (p.rangeIndex >= 0) {
            const GradeGetter grade = kRangeParameters[p.rangeIndex];
            page.SetDistributionCells(isError, readObject(report, grade).get(), p.row, p.rangeIndex);
        }
        page.SetScaledCells(isError, readObject(report, p.value).get(), p.row);
        if (p.row == 4)
            writeLabel(page, report, current, 4, &IDvVerifyReport::get_CellUnitReport, GetCellUnitReportString);
        if (p.row == 10)
            writeLabel(page, report, current, 10, &IDvVerifyReport::get_ContrastReport, GetContrastReportString);
    }
}

class DpmPageFiller final : public VerifyPageFiller {
public:
    void fill(PageWriter& page, const VerifyRecordState& record, IDvVerifyReport* report) override {
        FillDpmPage(page, record, static_cast<IDvVerifyReportDPM*>(report));
    }
    std::vector<GridCellRef> valueCells(const nvforms::GridModel&) const override {
        return StandardValueCells(3, 15);
    }
};

}  // namespace

void FillDpmPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportDPM* dpm) {
    if (!dpm) return;
    DpmReport* report = dpm;
    page.clearPage();
    const std::int32_t version = readVersion(report);
    const bool current = version >= kGateCurrentLayout;
    writeDpmLayout(page, record, current);
    writeRangeTables(page, report);
    writeStatusRow(page, report);
    if (current) {
        page.text(19, 10, LightChannelText(record.m_lightChannels, record.m_selectedLight));
        const bool isError = writeCurrentStatus(page, record, report);
        writeParameterRows(page, report, isError, true);
        page.writeAngleCells(report, version, 0, 9);
        return;
    }
    const bool isError = writeOlderStatus(page, report);
    writeParameterRows(page, report, isError, false);
    WriteOlderSettingsValues(page, 17, report, readVersion(report));
    page.writeAngleCells(report, readVersion(report), 0, 9);
}

std::unique_ptr<VerifyPageFiller> MakeDpmPageFiller() { return std::make_unique<DpmPageFiller>(); }

}  // namespace zelkit
