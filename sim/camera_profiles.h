// Firmware-level profiles of the simulated camera: which settings a camera of each software
// generation keeps, and the generation a version text belongs to.
#pragma once

#include <map>
#include <string>

namespace camsim {

// The newest software generation the level table knows (major version 3).
constexpr int kNewestLevel = 10;
// The version a camera reports when nobody chose one; its level (0) keeps every setting.
inline constexpr const char* kDefaultVersion = "5.4.0.12";

// The level of a version text "major.minor.build.revision": 1.0.1 -> 2, 1.1-1.3 -> 3, 2.0.1 -> 5,
// 2.1-2.4 -> 6-9, other 2.x -> 4, 3.x -> 10, 0.x -> 99, anything else 0.
int firmwareLevelOf(const std::string& version);
// A version of that level (levels 2-10); the default version for any other.
std::string versionOfLevel(int level);
// The settings a camera of the level keeps, by command part ("TRIG U" -> "\"\""); levels outside
// 2-10 keep the settings of every level.
std::map<std::string, std::string> profileSettings(int level);

}  // namespace camsim
