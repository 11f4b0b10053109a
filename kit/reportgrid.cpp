/*
 * Fills a fixed table from one cycle report. Initialize writes captions, colours and alignments
 * once; after that a report replaces only the texts of value cells and the look of the grade
 * cells. NewRecord goes through NewRecordOrRaise to five writers that address cells by literal row
 * and column, so those numbers must agree with the constant tables at the top. A failing report
 * member travels as an exception up to NewRecord, which returns it as an HRESULT. Cell formats
 * apply to the grid's current cell, which has to be selected first, while setTextMatrix names its
 * own cell.
 */
#include "kit/reportgrid.h"

#include "forms/formbuilder.h"

#include <QResizeEvent>

#include <cmath>
#include <exception>
#include <new>

#include "kit/classtable.h"
#include "kit/verifygrid_cells.h"
#include "kit/zelkit_ids.h"
#include "forms/core/format.h"
#include "forms/core/lang.h"
#include "forms/core/twips.h"
#include "forms/dispatchfacade.h"
#include "forms/fontmap.h"
#include "forms/gridview.h"
#include "forms/stringtable.h"
#include "zelkit_strings.h"

namespace zelkit {

namespace {

// Dispatch ids of the control's interface.
enum : DISPID {
    // Early-bound COM clients compile dispatch ids into their calls, so a member has to keep its
    // number once hosts use it.
    kDispidNewRecord = 0x60030006,
    kDispidClearRecord = 0x60030007,
    kDispidGridHeight = 0x6003000E,
    kDispidGridWidth = 0x6003000F,
};

// Captions of the table in the library's string table.
enum ReportGridStringId : int {
    // Only this entry carries a number; the following ones count up from it to IDS_RG_OVERRUNS,
    // 244. An entry inserted in between would shift the later ids away from their strings.
    IDS_RG_COUNT = 201,  // "Count", then "Total", "Passed", "Failed"
    IDS_RG_TOTAL,
    IDS_RG_PASSED,
    IDS_RG_FAILED,
    IDS_RG_CYCLES,  // 205-208: the captions of rows 1-4
    IDS_RG_DECODES,
    IDS_RG_LOCATED,
    IDS_RG_MATCHES,
    IDS_RG_TIMING,  // "Timing (ms)", then "Value", "Avg", "Max"
    IDS_RG_VALUE,
    IDS_RG_AVG,
    IDS_RG_MAX,
    IDS_RG_ACQ_TIME,  // 213
    IDS_RG_CYCLE_TIME,
    IDS_RG_READ_TIME,
    IDS_RG_PROC_TIME,
    IDS_RG_OTHER,
    IDS_RG_ALARMS,  // 218
    IDS_RG_RETRIES,
    IDS_RG_PARTQ,
    IDS_RG_GAIN,  // 221
    IDS_RG_EXP,
    IDS_RG_OVR_DECODE,  // 223
    IDS_RG_OVR_TRIGGER,
    IDS_RG_OVR_ACQ,
    IDS_RG_MEM_AVAIL,  // 226
    IDS_RG_MEM_CONTIG,
    IDS_RG_MEM_FRAGS,
    IDS_RG_RATE_OVERALL,  // 229
    IDS_RG_RATE_LAST20,
    IDS_RG_READ_RATE,
    IDS_RG_RPM_OVERALL,  // 232
    IDS_RG_RPM_WORST,
    IDS_RG_READS_PER_MIN,
    IDS_RG_GRADE_OVERALL,  // 235
    IDS_RG_GRADE_GROWTH,
    IDS_RG_GRADE_CONTRAST,
    IDS_RG_AIM_GRADE,
    IDS_RG_UEC,  // 239
    IDS_RG_AXIAL_NU,
    IDS_RG_CONTRAST_VALUE,
    IDS_RG_MEMORY,  // 242
    IDS_RG_PHOTO,
    IDS_RG_OVERRUNS,
    // The verification captions lie outside the run above, so each has its own number.
    IDS_RG_VERIFY_GOOD = 572,
    IDS_RG_VERIFY_FAIR = 573,
    IDS_RG_VERIFY_POOR = 574,
    IDS_RG_VERIFY_TOTAL = 575,
};

constexpr int kNoCaption = 0;  // a cell set to the empty text

// Colours of the table (OLE colours).
constexpr OleColor kLightBlue = 0xFFC0C0;    // 192, 192, 255
constexpr OleColor kLightGreen = 0x80FF80;   // 128, 255, 128
// The low byte is red and the third byte blue: 0x80FFFF splits into red FF, green FF and blue 80.
constexpr OleColor kLightYellow = 0x80FFFF;  // 255, 255, 128
constexpr OleColor kLightRed = 0x8080FF;     // 255, 128, 128
constexpr OleColor kGreenText = 0x00C000;    // 0, 192, 0
constexpr OleColor kRedText = 0x0000FF;      // 255, 0, 0
constexpr OleColor kBlackText = 0x000000;
constexpr OleColor kHeaderGrey = nvforms::GridModel::kSystemButtonFace;

// Widths are kept in pixels and turned into twips in Initialize; at 15 twips per pixel, 16 becomes
// 240 and 85 becomes 1275.
constexpr int kColumn0Pixels = 16;
constexpr int kColumn1Pixels = 85;

// Header rows whose captions stand in columns 0-4 (kNoCaption: set to the empty text).
struct CaptionRow {
    int row;
    int ids[kReportGridCols];
};
// Caption rows 5 and 27 are absent here because Initialize writes them separately, with their own
// colours.
constexpr CaptionRow kHeaderRows[] = {
    {0, {kNoCaption, IDS_RG_COUNT, IDS_RG_TOTAL, IDS_RG_PASSED, IDS_RG_FAILED}},
    {7, {kNoCaption, IDS_RG_TIMING, IDS_RG_VALUE, IDS_RG_AVG, IDS_RG_MAX}},
    {13, {kNoCaption, kNoCaption, IDS_RG_ALARMS, IDS_RG_RETRIES, IDS_RG_PARTQ}},
    {15, {kNoCaption, kNoCaption, IDS_RG_GAIN, IDS_RG_EXP, kNoCaption}},
    {17, {kNoCaption, kNoCaption, IDS_RG_OVR_DECODE, IDS_RG_OVR_TRIGGER, IDS_RG_OVR_ACQ}},
    {19, {kNoCaption, kNoCaption, IDS_RG_MEM_AVAIL, IDS_RG_MEM_CONTIG, IDS_RG_MEM_FRAGS}},
    {21, {kNoCaption, kNoCaption, IDS_RG_RATE_OVERALL, IDS_RG_RATE_LAST20, kNoCaption}},
    {23, {kNoCaption, kNoCaption, IDS_RG_RPM_OVERALL, IDS_RG_RPM_WORST, kNoCaption}},
    {25, {kNoCaption, kNoCaption, IDS_RG_GRADE_OVERALL, IDS_RG_GRADE_GROWTH, IDS_RG_GRADE_CONTRAST}},
};
// Captions of value rows, in column 1 (plain text).
struct RowCaption {
    int row;
    int id;
};
// Each entry names its row, so the order is free. Rows 1-4 are missing because SetRowCaption gives
// them their captions together with text colours.
constexpr RowCaption kValueRowCaptions[] = {
    {11, IDS_RG_ACQ_TIME}, {8, IDS_RG_CYCLE_TIME}, {9, IDS_RG_READ_TIME}, {10, IDS_RG_PROC_TIME},
    {12, IDS_RG_OTHER},    {16, IDS_RG_PHOTO},     {18, IDS_RG_OVERRUNS}, {20, IDS_RG_MEMORY},
    {22, IDS_RG_READ_RATE}, {24, IDS_RG_READS_PER_MIN}, {26, IDS_RG_AIM_GRADE},
};

// The value cells ClearRecord empties, row by row: first and last column.
struct CellSpan {
    int row;
    int firstCol;
    int lastCol;
};
// A writer that gains a cell needs it listed here too, or ClearRecord would leave the old text
// standing. Row 6 starts at column 1 because the verification total stands there, and row 12 holds
// a single value.
constexpr CellSpan kValueCells[] = {
    {1, 2, 4},  {2, 2, 4},  {3, 2, 4},  {4, 2, 4},  {6, 1, 4},  {8, 2, 4},  {9, 2, 4},
    {10, 2, 4}, {11, 2, 4}, {12, 2, 2}, {14, 2, 4}, {16, 2, 3}, {18, 2, 4}, {20, 2, 4},
    {22, 2, 3}, {24, 2, 3}, {26, 2, 4}, {28, 2, 4},
};

std::string caption(int id) {
    return id == kNoCaption ? std::string() : nvforms::LoadResString(nvforms::tables::zelkit_strings, id);
}

// Takes 64 bits so that differences of two LONG counts can be passed without narrowing.
std::string integerText(std::int64_t value) { return std::to_string(value); }

// Like the language's Str: a leading blank when not negative.
std::string signedText(std::int64_t value) { return value < 0 ? std::to_string(value) : " " + std::to_string(value); }

// Camera memory in MB, the byte count taken as a single-precision number.
std::string megabytesText(std::int32_t bytes) {
    // A float keeps 24 significant bits, so large counts are rounded before the division: 16777217
    // is taken as 16777216 and gives 16 MB. Dividing by 1048576, a power of two, adds no further
    // rounding.
    return nvforms::Format(static_cast<double>(static_cast<float>(bytes)) / 1048576.0, "####.000");
}

// A read rate in percent; a rate that is not a number shows nothing, not even the sign.
std::string rateText(float rate) {
    // The test rejects infinities as well as NaN.
    if (!std::isfinite(rate)) return {};
    // The rate already is a percentage and is not multiplied: 97.5 becomes "97.50%".
    return nvforms::Format(static_cast<double>(rate), "#0.00") + "%";
}

// An object member that may answer no object.
template <class I, class V>
nvcom::ComPtr<V> readOptional(I* object, HRESULT (I::*getter)(V**)) {
    // A failing getter raises through check, while success without an object returns an empty
    // pointer. Callers must therefore test the result before using it.
    nvcom::ComPtr<V> value;
    check((object->*getter)(value.put()));
    return value;
}

// The Status of the standard's interface of a verification report.
template <class Standard>
nvcom::ComPtr<IStatusValue> statusThrough(IDvVerifyReport* report) {
    // Status is read from the interface of the particular standard, so the report is asked for
    // that interface first. A report whose type number promises an interface it does not provide
    // ends in a type mismatch.
    nvcom::ComPtr<Standard> standard;
    if (FAILED(report->QueryInterface(Standard::IID_, standard.putVoid())) || !standard)
        throw nvforms::RuntimeError(nvforms::kErrTypeMismatch);
    nvcom::ComPtr<IStatusValue> status;
    check(standard->get_Status(status.put()));
    // Success without an object is raised as an error too, so a pointer returned from here can be
    // dereferenced.
    if (!status) throw nvforms::RuntimeError(E_POINTER);
    return status;
}

// The Status by report type 1-6 (type 4 reads it through the DPM report); nothing for others.
nvcom::ComPtr<IStatusValue> statusOf(IDvVerifyReport* report, std::int32_t type) {
    // WriteVerifyCounts tests the range 1-6 before calling, which keeps the empty result of the
    // default case from being dereferenced. A new type needs both a case here and a wider range
    // there.
    switch (type) {
    case 1: return statusThrough<IDvVerifyReportAIM>(report);
    case 2: return statusThrough<IDvVerifyReportANSI>(report);
    case 3: return statusThrough<IDvVerifyReportIAQG>(report);
    case 4: return statusThrough<IDvVerifyReportDPM>(report);
    case 5: return statusThrough<IDvVerifyReportISO>(report);
    case 6: return statusThrough<IDvVerifyReportISOAIM>(report);
    default: return {};
    }
}

// Switches the grid's redraw off for one report and back on however the report ends.
class RedrawOff {
public:
    // The destructor switches redraw on regardless of the state found here, so two guards must not
    // be nested on one grid: the inner one would end the quiet period early.
    explicit RedrawOff(nvforms::GridModel& grid) : m_grid(grid) { m_grid.setRedraw(false); }
    ~RedrawOff() { m_grid.setRedraw(true); }
    // The destructor of a copy would switch redraw on while the original still guards the grid.
    RedrawOff(const RedrawOff&) = delete;
    RedrawOff& operator=(const RedrawOff&) = delete;

private:
    // Held by reference, so the grid has to outlive the guard.
    nvforms::GridModel& m_grid;
};

// Formats of one cell, each optional; the cell becomes the current cell.
void formatCell(nvforms::GridModel& g, int row, int col, int alignment, int bold, const OleColor* back) {
    // The alignment, weight and colour setters work on the current cell, so row and column are
    // selected before them.
    g.setRow(row);
    g.setCol(col);
    // A negative argument leaves the property alone. Zero cannot serve for that, since it is a
    // real alignment value and means "not bold" for the weight.
    if (alignment >= 0) g.setCellAlignment(alignment);
    if (bold >= 0) g.setCellFontBold(bold != 0);
    if (back) g.setCellBackColor(*back);
}

constexpr int kKeep = -1;
constexpr int kRightCentre = nvforms::flexAlignRightCenter;

// Covers the full row, including column 0, which has no caption, so the band of colour runs
// unbroken.
void headerStyle(nvforms::GridModel& g, int row, OleColor back = kHeaderGrey) {
    for (int c = 0; c < kReportGridCols; ++c) formatCell(g, row, c, kRightCentre, 1, &back);
}

}  // namespace

ReportGrid::ReportGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReportGrid"));
    // The grid is a Qt child of this control and is deleted with it, which is why the destructor
    // has nothing to do.
    m_grid = new nvforms::GridView(this);
    m_grid->setObjectName(QStringLiteral("Grid"));
    nvforms::KeepRowNamesInside(this, "ReportGrid");  // its inner "Grid" is no row of a host's table
    m_grid->setFont(nvforms::MapFont(QStringLiteral("MS Sans Serif"), 8.25));
    Initialize();
    // The two sums depend on the rows, columns and widths that Initialize sets, so the control is
    // sized after it.
    resize(nvforms::TwipsToPixelsX(GridWidth()), nvforms::TwipsToPixelsY(GridHeight()));
}

ReportGrid::~ReportGrid() = default;

void ReportGrid::Initialize() {
    nvforms::GridModel& g = m_grid->model();
    // The dimensions come first because the steps below address cells up to row 28 and column 4.
    g.setRows(kReportGridRows);
    g.setCols(kReportGridCols);
    // Caption rows are spread between value rows, so none are fixed; they are ordinary cells that
    // only look like headers.
    g.setFixedRows(0);
    g.setFixedCols(0);
    // Makes column 1 bold and right-aligned in each row as a base. Later steps override parts of
    // it, such as the weight of cell (6, 1), so this loop has to run before them.
    for (int r = 0; r < kReportGridRows; ++r) formatCell(g, r, 1, kRightCentre, 1, nullptr);
    for (const CaptionRow& header : kHeaderRows) {
        // Row 25 heads the grades and takes the light blue of the band below it; the other rows of
        // the table are grey.
        headerStyle(g, header.row, header.row == 25 ? kLightBlue : kHeaderGrey);
        for (int c = 0; c < kReportGridCols; ++c) g.setTextMatrix(header.row, c, caption(header.ids[c]));
    }
    SetRowCaption(1, caption(IDS_RG_CYCLES));
    SetRowCaption(2, caption(IDS_RG_DECODES));
    SetRowCaption(3, caption(IDS_RG_LOCATED));
    SetRowCaption(4, caption(IDS_RG_MATCHES));
    for (const RowCaption& rc : kValueRowCaptions) g.setTextMatrix(rc.row, 1, caption(rc.id));
    // This cell receives text such as " 3/ 10" or "disabled" instead of a plain integer, so its
    // alignment is set explicitly.
    formatCell(g, 14, 4, kRightCentre, kKeep, nullptr);
    // The grade band: columns 0-1 light blue down to row 28, value rows right-centred.
    for (int r = 25; r <= 28; ++r)
        for (int c = 0; c <= 1; ++c) formatCell(g, r, c, kKeep, kKeep, &kLightBlue);
    for (int c = 2; c <= 4; ++c) formatCell(g, 27, c, kRightCentre, 1, &kLightBlue);
    const int row27[] = {IDS_RG_UEC, IDS_RG_AXIAL_NU, IDS_RG_CONTRAST_VALUE};
    // The array starts at column 2: c = 2 takes row27[0], IDS_RG_UEC, and c = 4 takes row27[2].
    for (int c = 2; c <= 4; ++c) g.setTextMatrix(27, c, caption(row27[c - 2]));
    g.setTextMatrix(27, 0, "");
    g.setTextMatrix(27, 1, "");
    for (int c = 0; c < kReportGridCols; ++c) {
        // The weight is kept: column 1 stays bold from the first loop, and SetGradeCell decides it
        // for the grade cells.
        formatCell(g, 26, c, kRightCentre, kKeep, nullptr);
        formatCell(g, 28, c, kRightCentre, kKeep, nullptr);
    }
    // Verification counts: captions over light green, yellow and red values.
    const int row5[] = {kNoCaption, IDS_RG_VERIFY_TOTAL, IDS_RG_VERIFY_GOOD, IDS_RG_VERIFY_FAIR, IDS_RG_VERIFY_POOR};
    // Row 5 borrows the grid's colour for fixed cells, though the table has no fixed rows.
    const OleColor fixedBack = g.BackColorFixed();
    const OleColor row6Back[] = {g.BackColor(), g.BackColor(), kLightGreen, kLightYellow, kLightRed};
    for (int c = 0; c < kReportGridCols; ++c) {
        g.setTextMatrix(5, c, caption(row5[c]));
        formatCell(g, 5, c, kRightCentre, 1, &fixedBack);
        // Weight 0 undoes the bold that the first loop gave column 1, so the total looks like the
        // counts beside it.
        formatCell(g, 6, c, kRightCentre, 0, &row6Back[c]);
    }
    g.setColWidth(0, nvforms::CLng(kColumn0Pixels * nvforms::TwipsPerPixelX()));
    g.setColWidth(1, nvforms::CLng(kColumn1Pixels * nvforms::TwipsPerPixelX()));
    // Formatting has moved the current cell to (6, 4); it is put back to the top left corner.
    g.setRow(0);
    g.setCol(0);
}

// Besides the caption, colours columns 1-4 of the row: caption and total black, passed green,
// failed red. The colours persist because the writers change only the texts of these rows.
void ReportGrid::SetRowCaption(int row, const std::string& text) {
    nvforms::GridModel& g = m_grid->model();
    g.setTextMatrix(row, 1, text);
    const OleColor fore[] = {kBlackText, kBlackText, kGreenText, kRedText};
    for (int c = 1; c <= 4; ++c) {
        g.setRow(row);
        g.setCol(c);
        g.setCellForeColor(fore[c - 1]);
    }
}

std::string ReportGrid::GradeLetter(std::int64_t grade) {
    static constexpr const char* kLetters[] = {"F", "D", "C", "B", "A"};
    return grade >= 0 && grade <= 4 ? kLetters[grade] : std::string();
}

std::int64_t ReportGrid::OtherTime(std::int64_t timeCycle, std::int64_t timeProcessing, std::int64_t timeAcq) {
    // The plain case: a cycle of 100 with 60 processing and 30 acquisition leaves 10.
    std::int64_t other = timeCycle - (timeProcessing + timeAcq);
    if (other < 0) {
        // A negative rest means the times add up to more than the cycle, so only half the
        // acquisition is charged. Cycle 50, processing 35 and acquisition 25 first give -10, then
        // 50 - (12.5 + 35) = 2.5, which rounds to the even 2.
        const double rest = static_cast<double>(timeCycle) -
                            (static_cast<double>(timeAcq) / 2.0 + static_cast<double>(timeProcessing));
        other = static_cast<std::int64_t>(nvforms::RoundHalfEven(rest));
        // The rest can still be negative: with processing 45 in the same example it is -7.5,
        // rounded to -8 and shown as 0.
        if (other < 0) other = 0;
    }
    return other;
}

void ReportGrid::SetGradeCell(int row, int col, std::int64_t grade) {
    nvforms::GridModel& g = m_grid->model();
    g.setRow(row);
    g.setCol(col);
    // Grade 0, the letter F, is shown red and bold. Negative grades get the same look although
    // GradeLetter has no text for them; grades above 4 are black and also empty.
    const bool failing = grade <= 0;
    const OleColor fore = failing ? kRedText : kBlackText;
    // The look is written only when it differs, so an unchanged grade costs no repaint work.
    if (g.CellForeColor() != fore) g.setCellForeColor(fore);
    if (g.CellFontBold() != failing) g.setCellFontBold(failing);
    // Writes to the current cell, so it relies on the row and column selected at the top.
    g.setText(GradeLetter(grade));
}

HRESULT ReportGrid::NewRecord(IDvCycleReport* objReport) {
    // Exceptions stop here and become an HRESULT, as a COM style caller expects; the writers below
    // can therefore throw freely.
    return nvforms::ReportingErrors([&] { NewRecordOrRaise(objReport); });
}

void ReportGrid::NewRecordOrRaise(IDvCycleReport* objReport) {
    if (!objReport) {
        ClearRecord();
        return;
    }
    // Declared before the first write, so its destructor also runs when a writer throws. The
    // clearing path above returns earlier and does not touch redraw.
    RedrawOff redrawOff(m_grid->model());
    WriteCounters(objReport);
    WriteTimings(objReport);
    WriteStatistics(objReport);
    WriteGrades(objReport);
    WriteVerifyCounts(objReport);
}

void ReportGrid::WriteCounters(IDvCycleReport* r) {
    nvforms::GridModel& g = m_grid->model();
    const std::int64_t cycles = readValue(r, &IDvCycleReport::get_CountCycle);
    const std::int64_t passed = readValue(r, &IDvCycleReport::get_CountPassed);
    g.setTextMatrix(1, 2, integerText(cycles));
    g.setTextMatrix(1, 3, integerText(passed));
    // Failed cycles are derived, not read: 120 cycles with 113 passed show 7. Both counts are
    // widened to 64 bits, so the subtraction cannot overflow.
    g.setTextMatrix(1, 4, integerText(cycles - passed));
    using Counter = HRESULT (IDvCycleReport::*)(LONG*);
    // These rows have separate members for passed and failed and no total, so column 2 is not
    // written.
    const struct {
        int row;
        Counter passed, failed;
    } rows[] = {
        {2, &IDvCycleReport::get_CountDecodes, &IDvCycleReport::get_CountDecodeFail},
        {3, &IDvCycleReport::get_CountLocated, &IDvCycleReport::get_CountLocatedFail},
        {4, &IDvCycleReport::get_CountMatches, &IDvCycleReport::get_CountMatchFail},
    };
    for (const auto& row : rows) {
        g.setTextMatrix(row.row, 3, integerText(readValue(r, row.passed)));
        g.setTextMatrix(row.row, 4, integerText(readValue(r, row.failed)));
    }
}

void ReportGrid::WriteTimings(IDvCycleReport* r) {
    nvforms::GridModel& g = m_grid->model();
    using Time = HRESULT (IDvCycleReport::*)(LONG*);
    // Pairs each row with its three getters as member pointers; a further time needs an entry
    // here, a caption and a span in kValueCells.
    const struct {
        int row;
        Time value, avg, max;
    } rows[] = {
        {11, &IDvCycleReport::get_TimeAcq, &IDvCycleReport::get_TimeAcqAvg, &IDvCycleReport::get_TimeAcqMax},
        {8, &IDvCycleReport::get_TimeCycle, &IDvCycleReport::get_TimeCycleAvg, &IDvCycleReport::get_TimeCycleMax},
        {9, &IDvCycleReport::get_TimeDecode, &IDvCycleReport::get_TimeDecodeAvg, &IDvCycleReport::get_TimeDecodeMax},
        {10, &IDvCycleReport::get_TimeProcessing, &IDvCycleReport::get_TimeProcessingAvg,
         &IDvCycleReport::get_TimeProcessingMax},
    };
    for (const auto& row : rows) {
        g.setTextMatrix(row.row, 2, integerText(readValue(r, row.value)));
        g.setTextMatrix(row.row, 3, integerText(readValue(r, row.avg)));
        g.setTextMatrix(row.row, 4, integerText(readValue(r, row.max)));
    }
    // The three times are read from the report again here. The decode time in row 9 takes no part
    // in the remainder.
    const std::int64_t other = OtherTime(readValue(r, &IDvCycleReport::get_TimeCycle),
                                         readValue(r, &IDvCycleReport::get_TimeProcessing),
                                         readValue(r, &IDvCycleReport::get_TimeAcq));
    g.setTextMatrix(12, 2, integerText(other));
}

void ReportGrid::WriteStatistics(IDvCycleReport* r) {
    nvforms::GridModel& g = m_grid->model();
    g.setTextMatrix(14, 2, integerText(readValue(r, &IDvCycleReport::get_CountAlarms)));
    g.setTextMatrix(14, 3, integerText(readValue(r, &IDvCycleReport::get_CountRetries)));
    // The two queue counts are read only while the queue is active, so a failure in them cannot
    // end a report that has it switched off.
    if (readValue(r, &IDvCycleReport::get_PartQActive) != VARIANT_FALSE) {
        const std::int64_t current = readValue(r, &IDvCycleReport::get_PartQCurrentCount);
        const std::int64_t capacity = readValue(r, &IDvCycleReport::get_PartQMax);
        // signedText puts a blank before each number that is not negative: 3 of 10 becomes " 3/
        // 10".
        g.setTextMatrix(14, 4, signedText(current) + "/" + signedText(capacity));
    } else {
        g.setTextMatrix(14, 4, "disabled");
    }
    if (const auto image = readOptional(r, &IDvCycleReport::get_ReportImage)) {
        g.setTextMatrix(16, 2, integerText(readValue(image.get(), &IDvImageReport::get_Gain)));
        g.setTextMatrix(16, 3, integerText(readValue(image.get(), &IDvImageReport::get_Exposure)));
    } else {
        // Emptied so that gain and exposure of an earlier report do not remain beside the new
        // values.
        g.setTextMatrix(16, 2, "");
        g.setTextMatrix(16, 3, "");
    }
    g.setTextMatrix(18, 2, integerText(readValue(r, &IDvCycleReport::get_CountOverrunDecode)));
    g.setTextMatrix(18, 3, integerText(readValue(r, &IDvCycleReport::get_CountOverrunTrigger)));
    // The third column counts acquisition timeouts, under the caption IDS_RG_OVR_ACQ.
    g.setTextMatrix(18, 4, integerText(readValue(r, &IDvCycleReport::get_CountTimeoutAcq)));
    g.setTextMatrix(20, 2, megabytesText(readValue(r, &IDvCycleReport::get_MemAvail)));
    g.setTextMatrix(20, 3, megabytesText(readValue(r, &IDvCycleReport::get_MemContig)));
    g.setTextMatrix(20, 4, integerText(readValue(r, &IDvCycleReport::get_MemFragments)));
    g.setTextMatrix(22, 2, rateText(readValue(r, &IDvCycleReport::get_ReadRate)));
    g.setTextMatrix(22, 3, rateText(readValue(r, &IDvCycleReport::get_ReadRateWorst)));
    g.setTextMatrix(24, 2, integerText(readValue(r, &IDvCycleReport::get_ReadsPerMin)));
    g.setTextMatrix(24, 3, integerText(readValue(r, &IDvCycleReport::get_ReadsPerMinWorst)));
}

void ReportGrid::WriteGrades(IDvCycleReport* r) {
    nvforms::GridModel& g = m_grid->model();
    // The decode report and its verification report may each be absent; either gap leads to the
    // empty branch below.
    const auto decode = readOptional(r, &IDvCycleReport::get_ReportDecode);
    const auto grades = decode ? readOptional(decode.get(), &IDvDecodeReport::get_ReportVerification)
                               : nvcom::ComPtr<IDvVerificationReport>();
    if (!grades) {
        // No older verification result: the texts go, the grade cells keep their look.
        for (int row : {26, 28})
            for (int c = 2; c <= 4; ++c) g.setTextMatrix(row, c, "");
        return;
    }
    IDvVerificationReport* v = grades.get();
    SetGradeCell(26, 2, readValue(v, &IDvVerificationReport::get_OverallGrade));
    SetGradeCell(26, 3, readValue(v, &IDvVerificationReport::get_GradePrintGrowth));
    SetGradeCell(26, 4, readValue(v, &IDvVerificationReport::get_GradeContrast));
    SetGradeCell(28, 2, readValue(v, &IDvVerificationReport::get_GradeErrorCorrection));
    SetGradeCell(28, 3, readValue(v, &IDvVerificationReport::get_GradeAxialNu));
    // Contrast is shown as the number itself, without a letter or a change of look.
    g.setTextMatrix(28, 4, integerText(readValue(v, &IDvVerificationReport::get_Contrast)));
}

void ReportGrid::WriteVerifyCounts(IDvCycleReport* r) {
    const auto decode = readOptional(r, &IDvCycleReport::get_ReportDecode);
    const auto verify = readOptional(r, &IDvCycleReport::get_VerifyReport);
    // From here on, leaving early keeps row 6 as it was: the counts of the last verified report
    // stay visible until another one arrives or ClearRecord runs.
    if (!decode || !verify) return;
    // Decoded (a Boolean, true is all bits set) And Enabled, as the flag word's bits.
    const LONG decoded = readValue(decode.get(), &IDvDecodeReport::get_Decoded) != VARIANT_FALSE ? -1 : 0;
    // With decoded at -1 the result is Enabled unchanged, and with 0 it is 0, so the counts are
    // written only when the symbol was decoded and Enabled is nonzero.
    if ((decoded & readValue(verify.get(), &IDvVerifyReport::get_Enabled)) == 0) return;
    const std::int32_t type = readValue(verify.get(), &IDvVerifyReport::get_ReportType);
    // Must precede the loop, because statusOf returns an empty pointer for other types and the
    // loop dereferences it.
    if (type < 1 || type > 6) return;
    nvforms::GridModel& g = m_grid->model();
    using Count = HRESULT (IStatusValue::*)(LONG*);
    // In the column order of row 5: total, good, fair, poor for columns 1-4.
    const Count counts[] = {&IStatusValue::get_TotalCount, &IStatusValue::get_GoodCount, &IStatusValue::get_FairCount,
                            &IStatusValue::get_PoorCount};
    for (int c = 1; c <= 4; ++c) {
        // The status object is fetched anew for each column, so a failure part way leaves the
        // earlier columns already written.
        const auto status = statusOf(verify.get(), type);
        g.setTextMatrix(6, c, integerText(readValue(status.get(), counts[c - 1])));
    }
}

void ReportGrid::ClearRecord() {
    nvforms::GridModel& g = m_grid->model();
    for (const CellSpan& span : kValueCells)
        for (int c = span.firstCol; c <= span.lastCol; ++c) g.setTextMatrix(span.row, c, "");
}

std::int32_t ReportGrid::GridHeight() const { return m_grid->model().RowsHeight(); }
std::int32_t ReportGrid::GridWidth() const { return m_grid->model().ColsWidth(); }

void ReportGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The grid fills the control; a host that wants no scrolling or empty border sizes the control
    // from GridWidth and GridHeight.
    m_grid->setGeometry(0, 0, width(), height());
}

void ReportGrid::NewRecordByDispatch(const nvcom::ComPtr<IDispatch>& objReport) {
    nvcom::ComPtr<IDvCycleReport> report;
    // A null argument skips the query and reaches NewRecord as null, which clears the table. An
    // object that is not a cycle report is a type mismatch.
    if (objReport && FAILED(objReport->QueryInterface(IDvCycleReport::IID_, report.putVoid())))
        throw nvforms::RuntimeError(nvforms::kErrTypeMismatch);
    // Uses the public NewRecord, so dispatch callers get the same failures as direct ones; the
    // HRESULT is then turned back into an exception for the facade.
    const HRESULT hr = NewRecord(report.get());
    if (FAILED(hr)) throw nvforms::RuntimeErrorFromHResult(hr);
}

nvforms::DispatchFacadeBuilder<ReportGrid> ReportGrid::facadeMembers() {
    using Self = ReportGrid;
    return std::move(nvforms::DispatchFacadeBuilder<Self>()
        .method("NewRecord", kDispidNewRecord, &Self::NewRecordByDispatch)
        .method("ClearRecord", kDispidClearRecord, &Self::ClearRecord)
        .method("GridHeight", kDispidGridHeight, &Self::gridHeightByDispatch)
        .method("GridWidth", kDispidGridWidth, &Self::gridWidthByDispatch));
}

IDispatch* ReportGrid::dispatch() {
    // The facade is built on first use and kept. The returned pointer stays owned by m_dispatch,
    // so a caller that stores it needs its own reference.
    if (!m_dispatch) {
        // Has to run before the facade is made, which is built for the interface described there.
        Server();  // the library that describes the facade's interface to hosts
        m_dispatch = nvforms::makeControlFacade(this, IID__ReportGrid);
    }
    return m_dispatch.get();
}

const nvcom::DispatchTable& ReportGridMembers() {
    return nvforms::memberListOf<ReportGrid>().table();
}

}  // namespace zelkit
