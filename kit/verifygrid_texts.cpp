#include "kit/verifygrid_texts.h"

namespace zelkit {

std::string GetQuality20ZString(std::int32_t value) {
    if (value == 0) return "FALSE";
    if (value == 1) return "TRUE";
    return {};
}

std::string GetContrastReportString(std::int32_t value) {
    if (value == 1) return "UN_Cal";
    if (value == 2 || value == 3) return "REFL_Cal";
    return "???";
}

std::string GetCellUnitReportString(std::int32_t value) {
    if (value == 1) return "PIXELS";
    if (value == 2) return "MILS";
    return "???";
}

std::string GetApertureString(std::int32_t value) {
    if (value == 0) return "AUTO";
    return std::to_string(value);
}

std::string GetECCLevelString(std::int32_t value) {
    switch (value) {
        case 0: return "ECC000";
        case 3: return "ECC050";
        case 6: return "ECC080";
        case 8: return "ECC100";
        case 12: return "ECC140";
        case 26: return "ECC200";
        case 27: return "ECC250";
        default: return "???";
    }
}

std::string GetCalibratedString(std::int32_t value) { return value == 1 ? "TRUE" : "FALSE"; }

std::int16_t GradeLetterToValue(std::int16_t code) {
    // The cases compare character codes, 65 to 68 for 'A' to 'D'. Lower-case letters and 'F' end
    // in the default and count as 0.
    switch (code) {
        case 'A': return 4;
        case 'B': return 3;
        case 'C': return 2;
        case 'D': return 1;
        default: return 0;
    }
}

}  // namespace zelkit
