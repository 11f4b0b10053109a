// The ANSI page (page 3): one ISO/IEC 15416 verification report of a linear bar code, ten scans
// per symbol. Records from version 104600000 on get the current layout of 30 rows (symbol, light
// and calibration rows 26 to 29); older records get 28 rows, with the calibration values in row 27
// from 103500000 and the angle from 103800000.
#pragma once

#include <memory>

#include "kit/verifygrid.h"

namespace zelkit {

// Fills page 3 from the report; an empty reference leaves the page untouched.
void FillAnsiPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportANSI* report);

std::unique_ptr<VerifyPageFiller> MakeAnsiPageFiller();

}  // namespace zelkit
