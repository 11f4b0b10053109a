// ReportGrid: the control that shows one cycle report's counters, times and grades as a table of
// 29 rows and 5 columns. A host hands it reports through NewRecord and sizes itself from
// GridHeight / GridWidth. The control keeps no report: NewRecord reads every value it shows and
// writes it into the cells at once, with the grid's redraw off for the whole report and back on
// however the report ends. A failing report member ends NewRecord with its HRESULT and error
// information; the cells written before it keep their new text.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>

#include "platform/com/comptr.h"
#include "tamsyn/IDvCycleReport.h"

namespace nvforms {
class GridView;
template <class C>
class DispatchFacadeBuilder;
}  // namespace nvforms

namespace nvcom {
class DispatchTable;
}  // namespace nvcom

namespace zelkit {

// Row and column counts of the table.
constexpr int kReportGridRows = 29;
constexpr int kReportGridCols = 5;

class ReportGrid : public QWidget {
    Q_OBJECT
public:
    explicit ReportGrid(QWidget* parent = nullptr);
    ~ReportGrid() override;

    // Shows the report; no report acts as ClearRecord. S_OK, or the failure that ended it.
    HRESULT NewRecord(IDvCycleReport* objReport);
    // Empties the value cells; captions, colours, weights and the redraw state stay.
    void ClearRecord();
    // Sum of the row heights / column widths, in twips.
    std::int32_t GridHeight() const;
    std::int32_t GridWidth() const;

    // The control by dispatch id: NewRecord, ClearRecord, GridHeight, GridWidth.
    IDispatch* dispatch();
    // Its members, one list for the facade and for the type library's _ReportGrid.
    static nvforms::DispatchFacadeBuilder<ReportGrid> facadeMembers();

    // The child grid, for hosts' tests.
    nvforms::GridView& Grid() const { return *m_grid; }

    // "F", "D", "C", "B", "A" for 0..4; any other grade the empty text.
    static std::string GradeLetter(std::int64_t grade);
    // Milliseconds of the cycle spent neither in acquisition nor in processing: cycle minus
    // (processing + acquisition); when that is negative, cycle minus (acquisition / 2 +
    // processing) rounded half to even, never below 0. In 64 bits, so no count overflows.
    static std::int64_t OtherTime(std::int64_t timeCycle, std::int64_t timeProcessing, std::int64_t timeAcq);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Initialize();
    void NewRecordOrRaise(IDvCycleReport* objReport);
    void WriteCounters(IDvCycleReport* report);
    void WriteTimings(IDvCycleReport* report);
    void WriteStatistics(IDvCycleReport* report);
    void WriteGrades(IDvCycleReport* report);
    void WriteVerifyCounts(IDvCycleReport* report);
    void SetRowCaption(int row, const std::string& caption);
    void SetGradeCell(int row, int col, std::int64_t grade);
    void NewRecordByDispatch(const nvcom::ComPtr<IDispatch>& objReport);
    int gridHeightByDispatch() const { return GridHeight(); }
    int gridWidthByDispatch() const { return GridWidth(); }

    nvforms::GridView* m_grid = nullptr;
    nvcom::ComPtr<IDispatch> m_dispatch;
};

// _ReportGrid as the type library describes it.
const nvcom::DispatchTable& ReportGridMembers();

}  // namespace zelkit
