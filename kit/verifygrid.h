// VerifyReportGrid: the control that shows the verification block of one cycle report as a table,
// one grid page per verification standard, or a label when a report has nothing to show.
//
//   page 0 AIM (report type 1)     page 3 ANSI (2)
//   page 1 IAQG (3)                page 4 ISO 15415 (5)
//   page 2 DPM (4)                 page 5 ISO/AIM DPM (6)
//
// A host hands it cycle reports through NewRecord and sizes itself from GridHeight / GridWidth.
// NewRecord keeps the report's light, exposure and gain values for the pages, switches the redraw
// of the report's page off, lets that page's filler write it, switches redraw on (on every way
// out) and shows the page alone. A failure of a report member or of a filler ends NewRecord with
// its HRESULT and error information; no C++ exception leaves the control.
//
// Pages are written by fillers (VerifyPageFiller): one per page, registered with setFiller. A
// filler clears its page, lays it out and writes it through a PageWriter (verifygrid_cells.h),
// and names the value cells ClearRecord blanks. A page without a filler is only shown.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/verifygrid_cells.h"
#include "platform/com/comptr.h"
#include "tamsyn/IDvCycleReport.h"

namespace nvforms {
class GridView;
class Label;
template <class C>
class DispatchFacadeBuilder;
}  // namespace nvforms

namespace nvcom {
class DispatchTable;
}  // namespace nvcom

namespace zelkit {

// What NewRecord keeps of a cycle report for the page fillers.
struct VerifyRecordState {
    std::string m_lightName;   // SelectedLightName; empty for records before the current layout
    std::string m_exposure;    // decimal text of the image's Exposure
    std::string m_gain;        // decimal text of the image's Gain
    std::int32_t m_lightChannels = 0;  // XLightChannels of the last current-layout record
    std::int32_t m_selectedLight = 0;  // SelectedLight of the same record
};

struct GridCellRef {
    int row;
    int col;
    bool operator==(const GridCellRef&) const = default;
};

// Rows first..last in columns 1 to 10, then (0,2), (0,4), (0,6), (0,8), (0,10): the value cells
// of most pages.
std::vector<GridCellRef> StandardValueCells(int firstRow, int lastRow);

class VerifyPageFiller {
public:
    virtual ~VerifyPageFiller() = default;
    // Writes the page from the report, which answers the interface of the page's standard (cast
    // it to that interface). Clears the page first; raises nvforms::RuntimeError on a failure.
    virtual void fill(PageWriter& page, const VerifyRecordState& record, IDvVerifyReport* report) = 0;
    // The cells ClearRecord blanks, in the order it blanks them, for the page as it stands.
    virtual std::vector<GridCellRef> valueCells(const nvforms::GridModel& page) const = 0;
};

// The page of a report type (1..6), -1 for any other type.
int PageOfReportType(std::int32_t reportType);

class VerifyReportGrid : public QWidget {
    Q_OBJECT
public:
    explicit VerifyReportGrid(QWidget* parent = nullptr);
    ~VerifyReportGrid() override;

    // Value texts (also members of the control's interface; Value is only read).
    static std::string GetQuality20ZString(std::int32_t value);
    static std::string GetContrastReportString(std::int32_t value);
    static std::string GetCellUnitReportString(std::int32_t value);
    static std::string GetApertureString(std::int32_t value);
    static std::string GetECCLevelString(std::int32_t value);
    static std::string GetCalibratedString(std::int32_t value);

    // Shows the report's verification block, the no-data label, or (for no report) blanks the
    // current page's value cells. S_OK, or the failure that ended it (with error information).
    HRESULT NewRecord(IDvCycleReport* objReport);
    void ClearRecord();
    void UnboldData() {}
    // Sum of the row heights / column widths, in twips, of the page of the last report type
    // (page 0 before any), shown or not.
    std::int32_t GridHeight() const;
    std::int32_t GridWidth() const;

    // The control by dispatch id, members in slot order (GetQuality20ZString ... GridWidth).
    IDispatch* dispatch();
    // Its members, one list for the facade and for the type library's _VerifyReportGrid.
    static nvforms::DispatchFacadeBuilder<VerifyReportGrid> facadeMembers();

    // Pages, fillers and state, for hosts' tests and the fillers of the other pages.
    void setFiller(int page, std::unique_ptr<VerifyPageFiller> filler);
    nvforms::GridView& Grid(int page) const { return *m_grid[static_cast<size_t>(page)]; }
    nvforms::Label& WaitingLabel() const { return *m_waitingLabel; }
    std::int32_t reportType() const { return m_reportType; }
    const VerifyRecordState& recordState() const { return m_record; }
    GradeLimits& gradeLimits() { return m_limits; }
    // The page shown, -1 while the label is.
    int visiblePage() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void NewRecordOrRaise(IDvCycleReport* objReport);
    void ShowVerifyReport(IDvVerifyReport* report);
    void ShowCurrentPage();
    void ShowWaitingLabel();
    const nvforms::GridModel& measuredPage() const;
    // The dispatch side of NewRecord: an object that is no cycle report is a type mismatch.
    void NewRecordByDispatch(const nvcom::ComPtr<IDispatch>& objReport);
    QString quality20ZByDispatch(int v) const { return QString::fromStdString(GetQuality20ZString(v)); }
    QString contrastReportByDispatch(int v) const { return QString::fromStdString(GetContrastReportString(v)); }
    QString cellUnitReportByDispatch(int v) const { return QString::fromStdString(GetCellUnitReportString(v)); }
    QString apertureByDispatch(int v) const { return QString::fromStdString(GetApertureString(v)); }
    QString eccLevelByDispatch(int v) const { return QString::fromStdString(GetECCLevelString(v)); }
    QString calibratedByDispatch(int v) const { return QString::fromStdString(GetCalibratedString(v)); }
    int gridHeightByDispatch() const { return GridHeight(); }
    int gridWidthByDispatch() const { return GridWidth(); }

    std::array<nvforms::GridView*, kVerifyPageCount> m_grid{};
    std::array<std::unique_ptr<VerifyPageFiller>, kVerifyPageCount> m_fillers;
    nvforms::Label* m_waitingLabel = nullptr;
    std::int32_t m_reportType = 0;
    VerifyRecordState m_record;
    GradeLimits m_limits;
    nvcom::ComPtr<IDispatch> m_dispatch;
};

// _VerifyReportGrid as the type library describes it.
const nvcom::DispatchTable& VerifyReportGridMembers();

}  // namespace zelkit
