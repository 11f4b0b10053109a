// ReportGrid: the control that shows one cycle report's counters, times and grades as a table.
// A host hands it reports through NewRecord and sizes itself from GridHeight / GridWidth.
#pragma once

#include <QWidget>

#include <cstdint>

#include "platform/com/comptr.h"
#include "tamsyn/DvCycleReport.h"

namespace zelkit {

class ReportGrid : public QWidget {
    Q_OBJECT
public:
    explicit ReportGrid(QWidget* parent = nullptr);
    ~ReportGrid() override;

    // Shows the report; no report acts as ClearRecord. S_OK, or the failure that ended it.
    HRESULT NewRecord(IDvCycleReport* objReport);
    void ClearRecord();
    // Sum of the row heights / column widths, in twips.
    std::int32_t GridHeight() const;
    std::int32_t GridWidth() const;
};

}  // namespace zelkit
