// The camera software version check made before a camera becomes the focus device: a camera of a
// current software generation passes; an older one passes only as a fixed exception, after the
// user agrees when only the revision differs from the program's own version, and never when it
// differs in the first three numbers.
#pragma once
#include <string>
#include <vector>

namespace zelkit {

// Whether the caller may go on to make the camera the focus device. Shows at most one box:
// "Minor Version Mismatch" (Yes/No) or "Major Version Mismatch!" (OK).
bool CheckCameraVersion(const std::string& cameraVersion, const std::string& ownVersion);

// The version the library checks cameras against: the file version of the library's own file
// ("0.0.0.0" when it carries none), unless a test set another.
std::string OwnFileVersion();
// Sets the version OwnFileVersion gives (empty: the build's again).
void SetOwnFileVersionForTesting(const std::string& version);

// The parts of a text between the separators, in order (the whole text when it holds none).
std::vector<std::string> SplitAt(const std::string& text, char sep);

}  // namespace zelkit
