/*
 * Decides whether a camera's software version may be used with the program's own.
 * CheckCameraVersion lets a few fixed versions through, requires the camera's text to be four
 * numbers and passes the current generations. Anything else is refused with a box, unless only the
 * fourth part differs; then the user decides. The own version comes from the module file or from a
 * static override.
 */
#include "kit/versioncheck.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "kit/connection_support.h"
#include "platform/version/fileversion.h"

namespace zelkit {

namespace {

// The four numbers of a version text; none when it is not four parts of decimal digits.
std::optional<std::vector<long>> fourNumbers(const std::vector<std::string>& parts) {
    if (parts.size() != 4) return std::nullopt;
    std::vector<long> out;
    for (const std::string& p : parts) {
        // Nine digits at most keep the value at or below 999999999, which fits a 32-bit long, so
        // strtol cannot overflow. The digit test also stops signs and spaces, which strtol would
        // accept.
        if (p.empty() || p.size() > 9 || p.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        out.push_back(std::strtol(p.c_str(), nullptr, 10));
    }
    return out;
}

// Cameras of a current generation, and the one older release that is known to work.
bool currentGeneration(const std::vector<long>& c) {
    if (c[0] == 1 && c[1] == 0 && c[2] == 1 && c[3] == 13) return true;
    if (c[0] == 1 && c[1] == 1 && c[2] == 0 && c[3] >= 32) return true;
    if (c[0] == 1 && c[1] == 1 && c[2] > 0) return true;
    if (c[0] == 1 && c[1] > 1) return true;
    return c[0] > 1;
}

bool refuse(const std::string& camera, const std::string& own) {
    kitPrompts().MsgBox(
        "You cannot connect to this camera as there is a software version mismatch\r\n"
        "Camera Version = " + camera + "\r\n"
        "Zelkova Version = " + own + "\r\n"
        "You must upgrade the camera software to connect with this version of Zelkova\r\n",
        nvforms::vbOKOnly | nvforms::vbCritical, "Major Version Mismatch!");
    return false;
}

std::string& ownVersionOverride() {
    // A static inside the function is built on first use, so it is ready whatever the order in
    // which other static objects start.
    static std::string v;
    return v;
}

}  // namespace

bool CheckCameraVersion(const std::string& camera, const std::string& own) {
    if (own == "1.0.0.0" || own == "0.0.0.0" || camera == own || camera == "0.0.0.0" || camera == "1.1.0.0")
        return true;
    const std::vector<std::string> cameraParts = SplitAt(camera, '.');
    const std::vector<std::string> ownParts = SplitAt(own, '.');
    // A version that is not four numbers cannot be weighed: it is refused as a major mismatch.
    const std::optional<std::vector<long>> c = fourNumbers(cameraParts);
    if (!c) return refuse(camera, own);
    int matches = 0;
    while (matches < 4 && static_cast<size_t>(matches) < ownParts.size() &&
           cameraParts[static_cast<size_t>(matches)] == ownParts[static_cast<size_t>(matches)])
        ++matches;
    if (currentGeneration(*c)) return true;
    if (matches != 3) return refuse(camera, own);
    const int answer = kitPrompts().MsgBox(
        "The camera software is at a different build revision than Zelkova\r\n"
        "Camera Version = " + camera + "\r\n"
        "Zelkova Version = " + own + "\r\n"
        "It is recommended that you upgrade the camera software\r\n"
        "Do you wish to connect anyway?",
        nvforms::vbYesNo | nvforms::vbExclamation, "Minor Version Mismatch");
    return answer == nvforms::vbYes;
}

std::string OwnFileVersion() {
    if (!ownVersionOverride().empty()) return ownVersionOverride();
    // The function's own address identifies the module to look at, so the version is that of the
    // file holding this code and not of the host program.
    return nvversion::ModuleFileVersion(reinterpret_cast<const void*>(&OwnFileVersion));
}

void SetOwnFileVersionForTesting(const std::string& version) { ownVersionOverride() = version; }

std::vector<std::string> SplitAt(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(sep, start);
        // Without a further separator end is npos, and the oversized length makes substr take the
        // rest of the text. "a..b" gives "a", "" and "b"; an empty text gives one empty part.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

}  // namespace zelkit
