/*
 * Turns a cycle report into one visible grid page or the no-data label. NewRecord filters the
 * report, stores the light and image values in m_record, and passes the verification block on; its
 * report type picks the page, the interface to query and the filler that writes the cells.
 * m_reportType outlives the display: the size getters and ClearRecord go by it even while the
 * label is up. Inside the control failures travel as exceptions, and they become an HRESULT at
 * NewRecord. The dispatch facade offers the same members to hosts by id.
 */
#include "kit/verifygrid.h"

#include <QResizeEvent>

#include <exception>
#include <new>

#include "kit/classtable.h"
#include "kit/verifygrid_aim.h"
#include "kit/verifygrid_ansi.h"
#include "kit/verifygrid_dpm.h"
#include "kit/verifygrid_iaqg.h"
#include "kit/verifygrid_iso.h"
#include "kit/verifygrid_isoaim.h"
#include "kit/verifygrid_texts.h"
#include "kit/zelkit_ids.h"
#include "forms/dispatchfacade.h"
#include "forms/fontmap.h"
#include "forms/gridview.h"
#include "forms/labels.h"

namespace zelkit {

namespace {

// Dispatch ids of the control's interface, in slot order.
enum : DISPID {
    // Only the first id is written out and the rest count up from it, ending with
    // kDispidVerifyGridWidth at 0x6003000A. Inserting or moving an entry renumbers those after it
    // and breaks hosts that bound to the old ids.
    kDispidGetQuality20ZString = 0x60030000,
    kDispidGetContrastReportString,
    kDispidGetCellUnitReportString,
    kDispidGetApertureString,
    kDispidGetECCLevelString,
    kDispidGetCalibratedString,
    kDispidVerifyNewRecord,
    kDispidVerifyClearRecord,
    kDispidUnboldData,
    kDispidVerifyGridHeight,
    kDispidVerifyGridWidth,
};

// These sizes matter before any record arrives: GridHeight and GridWidth then measure page 0,
// which has 10 rows.
struct PageShape {
    int rows;
    int fixedRows;
};
// Sizes of the pages until their fillers first run; every page has 11 columns and 1 fixed column.
constexpr PageShape kInitialShape[kVerifyPageCount] = {{10, 1}, {13, 1}, {17, 1}, {25, 4}, {16, 1}, {17, 1}};

// The interface of each page's standard, by page.
const IID* const kStandardInterface[kVerifyPageCount] = {
    &IDvVerifyReportAIM::IID_, &IDvVerifyReportIAQG::IID_, &IDvVerifyReportDPM::IID_,
    &IDvVerifyReportANSI::IID_, &IDvVerifyReportISO::IID_, &IDvVerifyReportISOAIM::IID_,
};

std::string noDataCaption() { return VerifyString(IDS_VG_NO_DATA); }

// Switches a page's redraw off for the life of a fill and back on however the fill ends.
class PageRedrawOff {
public:
    explicit PageRedrawOff(nvforms::GridModel& page) : m_page(page) { m_page.setRedraw(false); }
    ~PageRedrawOff() { m_page.setRedraw(true); }
    // A copy would switch redraw back on when it died, in the middle of the fill.
    PageRedrawOff(const PageRedrawOff&) = delete;
    PageRedrawOff& operator=(const PageRedrawOff&) = delete;

private:
    nvforms::GridModel& m_page;
};

}  // namespace

std::vector<GridCellRef> StandardValueCells(int firstRow, int lastRow) {
    std::vector<GridCellRef> cells;
    // Rows 3 to 8 give 60 cells, and the five of row 0 make 65. With firstRow above lastRow only
    // those five are returned.
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 1; c <= 10; ++c) cells.push_back({r, c});
    for (int c = 2; c <= 10; c += 2) cells.push_back({0, c});
    return cells;
}

int PageOfReportType(std::int32_t reportType) {
    // Types and pages are ordered differently: type 2 is page 3 and type 3 is page 1. Entry 0 only
    // pads the table so that the type can index it directly; the range test keeps 0 and 7 away
    // from it.
    static constexpr int kPage[] = {-1, 0, 3, 1, 2, 4, 5};
    return reportType >= 1 && reportType <= 6 ? kPage[reportType] : -1;
}

VerifyReportGrid::VerifyReportGrid(QWidget* parent) : QWidget(parent) {
    for (int i = 0; i < kVerifyPageCount; ++i) {
        auto* page = new nvforms::GridView(this);
        page->setObjectName(QStringLiteral("Grid(%1)").arg(i));
        page->setFont(nvforms::MapFont(QStringLiteral("Microsoft Sans Serif"), 8.25));
        nvforms::GridModel& m = page->model();
        m.setRows(kInitialShape[i].rows);
        m.setCols(kPageCols);
        m.setFixedRows(kInitialShape[i].fixedRows);
        m.setFixedCols(1);
        m.Clear();
        // Without an explicit hide, Qt would show the page along with its parent.
        page->hide();
        // The pointer does not own the page; the page is a child of this widget, which deletes it.
        m_grid[static_cast<size_t>(i)] = page;
    }
    m_waitingLabel = new nvforms::Label(this, QStringLiteral("WaitingLabel"));
    m_waitingLabel->Move(120, 1080, 9015, 3135);
    m_waitingLabel->setFontByName(QStringLiteral("MS Sans Serif"), 24);
    // Comes after the loop because it walks through all of m_grid and would meet null pointers
    // earlier.
    ShowWaitingLabel();
    m_fillers[0] = MakeAimPageFiller();
    m_fillers[1] = MakeIaqgPageFiller();
    m_fillers[kDpmPage] = MakeDpmPageFiller();
    m_fillers[3] = MakeAnsiPageFiller();
    m_fillers[4] = MakeIsoPageFiller();
    m_fillers[5] = MakeIsoAimPageFiller();
}

VerifyReportGrid::~VerifyReportGrid() = default;

// The zelkit:: prefix selects the free function. Without it the name would resolve to this member,
// which would call itself without end.
std::string VerifyReportGrid::GetQuality20ZString(std::int32_t value) { return zelkit::GetQuality20ZString(value); }
std::string VerifyReportGrid::GetContrastReportString(std::int32_t value) {
    return zelkit::GetContrastReportString(value);
}
std::string VerifyReportGrid::GetCellUnitReportString(std::int32_t value) {
    return zelkit::GetCellUnitReportString(value);
}
std::string VerifyReportGrid::GetApertureString(std::int32_t value) { return zelkit::GetApertureString(value); }
std::string VerifyReportGrid::GetECCLevelString(std::int32_t value) { return zelkit::GetECCLevelString(value); }
std::string VerifyReportGrid::GetCalibratedString(std::int32_t value) { return zelkit::GetCalibratedString(value); }

// Replaces and destroys the page's previous filler. A page number out of range throws
// std::out_of_range, and a null filler is allowed: the page is then shown as it stands and
// ClearRecord leaves it alone.
void VerifyReportGrid::setFiller(int page, std::unique_ptr<VerifyPageFiller> filler) {
    m_fillers.at(static_cast<size_t>(page)) = std::move(filler);
}

int VerifyReportGrid::visiblePage() const {
    // isHidden looks at the page's own state, whereas isVisible would also be false while the host
    // window is not shown.
    for (int i = 0; i < kVerifyPageCount; ++i)
        if (!m_grid[static_cast<size_t>(i)]->isHidden()) return i;
    return -1;
}

void VerifyReportGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Hidden pages are resized too, so switching pages needs no further layout.
    for (nvforms::GridView* page : m_grid) page->setGeometry(0, 0, width(), height());
}

HRESULT VerifyReportGrid::NewRecord(IDvCycleReport* objReport) {
    return nvforms::ReportingErrors([&] { NewRecordOrRaise(objReport); });
}

void VerifyReportGrid::NewRecordOrRaise(IDvCycleReport* objReport) {
    if (!objReport) {
        ClearRecord();
        return;
    }
    // A live report changes nothing: the page on screen and the stored record both stay.
    if (readValue(objReport, &IDvCycleReport::get_LiveData) != VARIANT_FALSE) return;
    const auto decode = readObject(objReport, &IDvCycleReport::get_ReportDecode);
    const bool decoded = readValue(decode.get(), &IDvDecodeReport::get_Decoded) != VARIANT_FALSE;
    const bool learn = readValue(objReport, &IDvCycleReport::get_LearnExecuted) != VARIANT_FALSE;
    nvcom::ComPtr<IDvVerifyReport> verify;
    check(objReport->get_VerifyReport(verify.put()));
    // The report objects give no verification report for a type outside 1 to 6: nothing to show.
    const bool enabled = verify && readValue(verify.get(), &IDvVerifyReport::get_Enabled) != 0;
    // m_reportType is kept here, so GridHeight goes on measuring the page of the last type shown.
    if (!decoded || learn || !enabled) {
        ShowWaitingLabel();
        return;
    }
    if (readValue(verify.get(), &IDvVerifyReport::get_CycleReportVersion) >= kGateCurrentLayout) {
        BSTR name = nullptr;
        check(objReport->get_SelectedLightName(&name));
        m_record.m_lightName = nvcom::toString(name);
        // Under COM rules the caller owns a returned BSTR, so it is freed once its text is copied;
        // SysFreeString accepts null.
        SysFreeString(name);
        m_record.m_lightChannels = readValue(objReport, &IDvCycleReport::get_XLightChannels);
        m_record.m_selectedLight = readValue(objReport, &IDvCycleReport::get_SelectedLight);
    } else {
        // The two light numbers keep their earlier values; the AIM and ANSI pages read them only
        // in the current layout.
        m_record.m_lightName.clear();
    }
    // Read before the page is filled, because a filler receives m_record and not the cycle report.
    const auto image = readObject(objReport, &IDvCycleReport::get_ReportImage);
    m_record.m_exposure = DecimalText(readValue(image.get(), &IDvImageReport::get_Exposure));
    m_record.m_gain = DecimalText(readValue(image.get(), &IDvImageReport::get_Gain));
    ShowVerifyReport(verify.get());
}

void VerifyReportGrid::ShowVerifyReport(IDvVerifyReport* report) {
    if (readValue(report, &IDvVerifyReport::get_Enabled) == 0) return;
    const std::int32_t type = readValue(report, &IDvVerifyReport::get_ReportType);
    const int page = PageOfReportType(type);
    if (page < 0) {
        // Back to 0, so that ClearRecord does nothing and the size getters fall back to page 0.
        m_reportType = 0;
        ShowCurrentPage();
        return;
    }
    nvforms::GridModel& grid = m_grid[static_cast<size_t>(page)]->model();
    {
        // The enclosing block ends before ShowCurrentPage, so redraw is on again by the time the
        // page appears.
        PageRedrawOff redrawOff(grid);
        // Set ahead of the steps that can throw: after a failed fill the size getters measure this
        // page, although the display has not been switched.
        m_reportType = type;
        nvcom::ComPtr<IDvVerifyReport> standard;
        // This query is what makes the filler's static_cast valid: the pointer handed on is the
        // one the report returned for the page's own standard.
        if (FAILED(report->QueryInterface(*kStandardInterface[page], standard.putVoid())) || !standard)
            throw nvforms::RuntimeError(nvforms::kErrTypeMismatch);
        if (VerifyPageFiller* filler = m_fillers[static_cast<size_t>(page)].get()) {
            PageWriter writer(grid, page, m_limits);
            filler->fill(writer, m_record, standard.get());
        }
    }
    ShowCurrentPage();
}

void VerifyReportGrid::ShowCurrentPage() {
    const int shown = PageOfReportType(m_reportType);
    if (shown < 0) {
        ShowWaitingLabel();
        return;
    }
    // Type 4, for example, shows page 2 and hides the other five.
    for (int i = 0; i < kVerifyPageCount; ++i) m_grid[static_cast<size_t>(i)]->setVisible(i == shown);
    m_waitingLabel->setVisible(false);
}

void VerifyReportGrid::ShowWaitingLabel() {
    m_waitingLabel->setCaption(QString::fromStdString(noDataCaption()));
    for (nvforms::GridView* page : m_grid) page->setVisible(false);
    m_waitingLabel->setVisible(true);
}

void VerifyReportGrid::ClearRecord() {
    const int page = PageOfReportType(m_reportType);
    if (page < 0) return;
    nvforms::GridView& view = *m_grid[static_cast<size_t>(page)];
    // While the label is up the page is hidden and keeps its old values; the next fill clears
    // them.
    if (view.isHidden()) return;
    const VerifyPageFiller* filler = m_fillers[static_cast<size_t>(page)].get();
    if (!filler) return;
    // Only the text goes; captions, shape and formats remain for the next record.
    for (const GridCellRef& cell : filler->valueCells(view.model())) view.model().setTextMatrix(cell.row, cell.col, "");
}

const nvforms::GridModel& VerifyReportGrid::measuredPage() const {
    const int page = PageOfReportType(m_reportType);
    return m_grid[static_cast<size_t>(page < 0 ? 0 : page)]->model();
}

std::int32_t VerifyReportGrid::GridHeight() const { return measuredPage().RowsHeight(); }
std::int32_t VerifyReportGrid::GridWidth() const { return measuredPage().ColsWidth(); }

void VerifyReportGrid::NewRecordByDispatch(const nvcom::ComPtr<IDispatch>& objReport) {
    nvcom::ComPtr<IDvCycleReport> report;
    // A null object skips the query and reaches NewRecord as null, which blanks the current page.
    if (objReport && FAILED(objReport->QueryInterface(IDvCycleReport::IID_, report.putVoid())))
        throw nvforms::RuntimeError(nvforms::kErrTypeMismatch);
    const HRESULT hr = NewRecord(report.get());
    // NewRecord has already turned the exception into an HRESULT, so it is raised again here for
    // the dispatch caller.
    if (FAILED(hr)) throw nvforms::RuntimeErrorFromHResult(hr);
}

nvforms::DispatchFacadeBuilder<VerifyReportGrid> VerifyReportGrid::facadeMembers() {
    using Self = VerifyReportGrid;
    return std::move(nvforms::DispatchFacadeBuilder<Self>()
        .method("GetQuality20ZString", kDispidGetQuality20ZString, &Self::quality20ZByDispatch)
        .method("GetContrastReportString", kDispidGetContrastReportString,
                &Self::contrastReportByDispatch)
        .method("GetCellUnitReportString", kDispidGetCellUnitReportString,
                &Self::cellUnitReportByDispatch)
        .method("GetApertureString", kDispidGetApertureString, &Self::apertureByDispatch)
        .method("GetECCLevelString", kDispidGetECCLevelString, &Self::eccLevelByDispatch)
        .method("GetCalibratedString", kDispidGetCalibratedString, &Self::calibratedByDispatch)
        .method("NewRecord", kDispidVerifyNewRecord, &Self::NewRecordByDispatch)
        .method("ClearRecord", kDispidVerifyClearRecord, &Self::ClearRecord)
        .method("UnboldData", kDispidUnboldData, &Self::UnboldData)
        .method("GridHeight", kDispidVerifyGridHeight, &Self::gridHeightByDispatch)
        .method("GridWidth", kDispidVerifyGridWidth, &Self::gridWidthByDispatch));
}

IDispatch* VerifyReportGrid::dispatch() {
    // Built on the first call and kept. The returned pointer carries no reference of its own, so a
    // caller that stores it must call AddRef.
    if (!m_dispatch) {
        Server();  // the library that describes the facade's interface to hosts
        m_dispatch = nvforms::makeControlFacade(this, IID__VerifyReportGrid);
    }
    return m_dispatch.get();
}

const nvcom::DispatchTable& VerifyReportGridMembers() {
    return nvforms::memberListOf<VerifyReportGrid>().table();
}

}  // namespace zelkit
