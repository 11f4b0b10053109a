// What the verification windows' files share: the colours of the calibration state and the name
// of the symbology window, whose parts several files make.
#pragma once

namespace zelkova {

inline constexpr unsigned kCalibratedColour = 0x80FF80;     // light green
inline constexpr unsigned kNotCalibratedColour = 0x8080FF;  // light red
inline constexpr const char* kSymbologyWindowName = "Symbology";

}  // namespace zelkova
