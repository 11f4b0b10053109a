#include "kit/reportgrid.h"

namespace zelkit {

ReportGrid::ReportGrid(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("ReportGrid")); }
ReportGrid::~ReportGrid() = default;

HRESULT ReportGrid::NewRecord(IDvCycleReport*) { return S_OK; }
void ReportGrid::ClearRecord() {}
std::int32_t ReportGrid::GridHeight() const { return 0; }
std::int32_t ReportGrid::GridWidth() const { return 0; }

}  // namespace zelkit
