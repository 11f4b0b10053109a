// What the main window derives from the focused camera's settings without a window.
#include "programs/zelkova/mainwindow/camerastate_rules.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "platform/nocase.h"
#include "tamsyn/IDvStatusLine.h"

namespace zelkova {
namespace {

// Maps setting texts and codes to levels, menu entries and command lines; the functions keep no
// state between calls. FirmwareLevelOf cuts the version at its dots here and reads each part
// through versionPart only when a branch needs it, so a short text fails only where a missing part
// matters. Cutting always gives at least one part: an empty text gives one empty part, and "1..2"
// has an empty one in the middle.
std::vector<std::string> splitDots(const std::string& text) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t dot = text.find('.', from);
        parts.push_back(text.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) return parts;
        from = dot + 1;
    }
}

// Part i as a 16-bit number, read as the runtime reads a whole number from text.
int16_t versionPart(const std::vector<std::string>& parts, size_t i) {
    if (i >= parts.size()) nvforms::Raise(nvforms::kErrSubscriptOutOfRange);
    return nvforms::CInt(std::string_view(parts[i]));
}

}  // namespace

int16_t FirmwareLevelOf(const std::string& version) {
    const std::vector<std::string> parts = splitDots(version);
    const int16_t major = versionPart(parts, 0);
    // 99 lies above every other level, so a test such as the "below 9" in DropWhenBusyFor treats
    // major 0 as newest.
    if (major == 0) return 99;
    if (major == 3) return 10;
    if (major != 1 && major != 2) return 0;
    const int16_t minor = versionPart(parts, 1);
    if (major == 1) {
        // "1.0.1" gives 2 and "1.0.2" gives 0; "1.0" raises, because the third part is needed
        // here.
        if (minor == 0) return versionPart(parts, 2) == 1 ? 2 : 0;
        return minor >= 1 && minor <= 3 ? 3 : 0;
    }
    if (minor == 0) return versionPart(parts, 2) == 1 ? 5 : 4;
    // Minor 1 to 4 gives 6 to 9, so "2.3" is 5 + 3 = 8 and its build is never read; "2.7" falls
    // back to 4.
    return minor >= 1 && minor <= 4 ? static_cast<int16_t>(5 + minor) : 4;
}

std::optional<int> TargetLaserEntryOf(const std::string& param) {
    if (param == "OFF") return 0;
    if (param == "ON") return 1;
    if (param == "T") return 2;
    return std::nullopt;
}

std::string TriggerToolTipText(const std::string& userTrigger) {
    return "Send Virtual Trigger \"" + (userTrigger.empty() ? std::string("VT 2") : userTrigger) + "\"";
}

bool DropWhenBusyFor(int16_t level, int32_t verifyType, bool triggered) {
    if (level < 9) return true;
    return !(verifyType == 6 && triggered);
}

std::string ReportRequestLine(const std::string& compressionText, bool wantImage, const std::string& filterText) {
    // The blank here and the one in front of each code add up to two: "4:1 Compression" with an
    // image and "Failures" gives "REPORTREQ  1 1 NEXTFAIL".
    std::string line = "REPORTREQ ";
    if (compressionText == "No Compression") line += " 255";
    else if (compressionText == "4:1 Compression") line += " 1";
    else if (compressionText == "8:1 Compression") line += " 4";
    else if (compressionText == "16:1 Compression") line += " 26";
    else if (compressionText == "32:1 Compression") line += " 27";
    line += wantImage ? " 1" : " 0";
    if (filterText == "Failures") line += " NEXTFAIL";
    return line;
}

bool IsAcknowledgementOf(const std::string& line, const std::string& word) {
    // As the link tells its commands' status lines, a stray byte in front of the "!" included.
    return tamsyn::IsStatusLineOf(line, word);
}

}  // namespace zelkova
