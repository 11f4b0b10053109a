// The DPM page (page 2): one verification report of direct part marks, graded against the report's
// own per-parameter grade ranges. Records from version 104600000 on get the current layout of 20
// rows (symbol values in row 17, calibration values and the light count in row 19); older records
// get 18 rows, whose row 17 shows calibration targets and symbol values together and shows less
// below 103800000 (no angle) and 103500000 (no symbol and calibration values).
#pragma once

#include <memory>

#include "kit/verifygrid.h"

namespace zelkit {

// Entries of the library's string table only this page loads.
enum DpmStringId : int {
    IDS_VG_DPM_CELL_SIZE = 537,
    IDS_VG_DPM_ANGLE_OF_DISTORTION = 541,
    IDS_VG_DPM_TITLE = 543,  // "Dotmark Verification"
    IDS_VG_DPM_CENTER_OFFSET = 544,
    IDS_VG_DPM_SIZE_OFFSET = 545,
    IDS_VG_DPM_CELL_MODULATION = 546,
    IDS_VG_DPM_ON_CELL = 547,
    IDS_VG_DPM_OFF_CELL = 548,
    IDS_VG_DPM_BORDER_MATCH = 549,
};

// Fills page 2 from the report; an empty reference leaves the page untouched. Before any row is
// graded it copies each graded parameter's range test and its good and fair limits into the DPM
// tables of the page's grade limits (entries 0 to 10), whatever the verifier status.
void FillDpmPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportDPM* report);

std::unique_ptr<VerifyPageFiller> MakeDpmPageFiller();

}  // namespace zelkit
