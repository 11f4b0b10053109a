// The verification grid's value texts: coded settings of a verification record turned into the
// short words its pages show, and the numeric value of a grade letter. The texts are fixed here,
// not taken from the string table, so they read the same in every language. None keeps state or
// fails: every value yields a text.
#pragma once

#include <cstdint>
#include <string>

namespace zelkit {

std::string GetQuality20ZString(std::int32_t value);       // 0 "FALSE", 1 "TRUE", else ""
std::string GetContrastReportString(std::int32_t value);   // 1 "UN_Cal", 2 and 3 "REFL_Cal", else "???"
std::string GetCellUnitReportString(std::int32_t value);   // 1 "PIXELS", 2 "MILS", else "???"
std::string GetApertureString(std::int32_t value);         // 0 "AUTO", else the decimal text
std::string GetECCLevelString(std::int32_t value);         // the ECC levels 0, 3, 6, 8, 12, 26, 27, else "???"
std::string GetCalibratedString(std::int32_t value);       // 1 "TRUE", else "FALSE"

// "A" 4, "B" 3, "C" 2, "D" 1, any other character code 0.
std::int16_t GradeLetterToValue(std::int16_t code);

}  // namespace zelkit
