// The AIM page (page 0): one AIM (ISO/IEC 16022) verification report, in the current layout of 13
// rows for records from version 104600000 on, or the older layout of 11 rows, which shows less
// below 103800000 (no angle) and 103500000 (no symbol and calibration values).
#pragma once

#include <memory>

#include "kit/verifygrid.h"

namespace zelkit {

// Fills page 0 from the report; an empty reference leaves the page untouched.
void FillAimPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportAIM* report);

std::unique_ptr<VerifyPageFiller> MakeAimPageFiller();

}  // namespace zelkit
