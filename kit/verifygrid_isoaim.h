// The ISO/AIM DPM page (page 5): one verification report graded after AIM DPM-1-2006, in the
// current layout of 19 rows for records from version 104600000 on, with the overall grade text in
// (2,0), a minimum reflectance row, the symbol information in row 16 and the light and calibration
// settings in row 18, or in the older layout of 16 rows (verifygrid_isofamily.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/verifygrid.h"

namespace zelkit {

// "DPM" & grade number of the letter & ".0/" & Format(aperture, "00") & "/" & wavelength & "/" &
// light name: grade "A", aperture 5, wavelength 660, no light name give "DPM4.0/05/660/".
std::string DpmOverallGradeText(std::int32_t grade, std::int32_t aperture, std::int32_t wavelength,
                                std::string_view lightName);
// Format(min / 10, "##0.0") & " / " & Format(max / 10, "##0.0"): 5 and 123 give "0.5 / 12.3".
std::string XDimensionText(std::int32_t xDimensionMin, std::int32_t xDimensionMax);

// Fills page 5 from the report; an empty reference leaves the page untouched.
void FillIsoAimPage(PageWriter& page, const VerifyRecordState& record, IDvVerifyReportISOAIM* report);

std::unique_ptr<VerifyPageFiller> MakeIsoAimPageFiller();

}  // namespace zelkit
