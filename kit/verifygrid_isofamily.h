// What the ISO 15415 page (page 4) and the ISO/AIM DPM page (page 5) have in common: the grade and
// measurement rows of the parameters both standards grade, the row captions, the status cell and
// the older layout of 16 rows, which both pages show alike for records before 104600000 but for
// their title and two captions.
//
// The functions take the report as either standard's interface (IDvVerifyReportISO or
// IDvVerifyReportISOAIM, which carry the same parameter members) and raise nvforms::RuntimeError
// on a failure, as everything in verifygrid_cells.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/verifygrid.h"

namespace zelkit {

// Entries of the library's string table the two pages load.
enum IsoStringId : int {
    IDS_VG_ISO_TITLE = 578,              // "ISO 15415"
    IDS_VG_ISO_CONTRAST = 579,           // "Contrast"
    IDS_VG_ISO_AXIAL_NONUNIFORMITY = 580,
    IDS_VG_ISO_GRID_NONUNIFORMITY = 581,
    IDS_VG_ISO_UNUSED_ERROR_CORRECTION = 582,
    IDS_VG_ISO_MODULATION = 583,
    IDS_VG_ISO_PRINT_GROWTH = 584,
    IDS_VG_ISO_CELL_SIZE = 585,
    IDS_VG_ISO_REFERENCE_DECODE = 586,
    IDS_VG_ISO_FIXED_PATTERN_DAMAGE = 588,
    IDS_VG_ISO_SPACE20X = 589,           // "Space20x", the label of the Quality20Z text
    IDS_VG_ISOAIM_TITLE = 604,           // "AIM DPM-1-2006"
};

// "Space20x" & " = " & GetQuality20ZString(quality20Z): 1 "... = TRUE", 0 "... = FALSE", else "... = ".
std::string Space20xText(std::int32_t quality20Z);

// The grade limits of the page from LowGoodRange and LowFairRange of the OverallGrade; a code that
// names no character ends the fill.
template <class R>
void SetIsoGradeLimits(PageWriter& page, R* report);

// Status cell (1,0): right-aligned, empty, on the fixed colour; an error of an earlier report goes.
void ResetIsoStatusCell(PageWriter& page);

// Column 0 captions of rows 3 to 10 (rows 4 and 9 by the page), "Print Growth" in growthRow with
// "X" and "Y" in column 10 of it and the next row, and "Cell Size" two rows below it.
void WriteIsoRowCaptions(PageWriter& page, std::string_view contrastCaption, std::string_view modulationCaption,
                         int growthRow);

// Status counts of row 0 and the parameters of rows 3 to 10; the contrast calibration text (4,10)
// when labelsShown, else the empty text (the member is then not read).
template <class R>
void WriteIsoGradeRows(PageWriter& page, R* report, bool isError, bool labelsShown);

// Print growth X and Y in growthRow and the next row, the cell size two rows below it with the
// cell unit text in column 10 (under labelsShown, as above).
template <class R>
void WriteIsoGrowthRows(PageWriter& page, R* report, bool isError, int growthRow, bool labelsShown);

// The older layout, for records before 104600000.
struct IsoOlderPage {
    std::string title;
    std::string contrastCaption;    // (4,0)
    std::string modulationCaption;  // (9,0)
    // The columns of row 15 written for every verifier state, in the order the page writes them.
    std::array<int, 7> settingsOrder;
};
template <class R>
void FillIsoOlderLayout(PageWriter& page, R* report, std::int32_t version, const IsoOlderPage& texts);

}  // namespace zelkit
