// The ISO 15415 page (page 4): one ISO/IEC 15415 verification report, in the current layout of 18
// rows for records from version 104600000 on, with the symbol information in row 15 and the light
// and calibration settings in row 17, or in the older layout of 16 rows (verifygrid_isofamily.h).
#pragma once

#include <memory>

#include "kit/verifygrid.h"

namespace zelkit {

// Fills page 4 from the report; an empty reference leaves the page untouched.
void FillIsoPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportISO* report);

std::unique_ptr<VerifyPageFiller> MakeIsoPageFiller();

}  // namespace zelkit
