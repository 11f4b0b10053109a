// The IAQG page (page 1): one AS9132 verification report of a dot-peened Data Matrix. Records
// from version 104600000 on get the current layout of 17 rows (symbol, light and calibration rows
// 13 to 16); older records get 15 rows, with the record values of row 14 from 103500000, the
// ovality row from 103600000 and the angle from 103800000.
#pragma once

#include <memory>

#include "kit/verifygrid.h"

namespace zelkit {

// Fills page 1 from the report; an empty reference leaves the page untouched.
void FillIaqgPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportIAQG* report);

std::unique_ptr<VerifyPageFiller> MakeIaqgPageFiller();

}  // namespace zelkit
