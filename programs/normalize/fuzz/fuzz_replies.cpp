// The normalization utility over the camera's reply lines: the input's lines reach the line
// handler as the command link delivers them, then the support test, the hardware type, the light
// switching and the leaving sequence are built from what they left, and a leaving that failed is
// told. Whatever the camera sends, every command that goes back is one line of the known words,
// with nothing of the camera's text in it that could not be sent back as it came.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "programs/normalize/normalizelogic.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::linesOf;
using fuzzsupport::check;

bool oneLine(const std::string& command) {
    for (unsigned char c : command)
        if (c < 0x20 || c == 0x7F) return false;
    return !command.empty();
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void checkLeaving(const std::vector<normalize::LeaveStep>& steps) {
    for (const normalize::LeaveStep& step : steps) {
        if (step.command.empty()) {
            check(step.waitMs > 0);
            continue;
        }
        const std::string& c = step.command;
        check(oneLine(c));
        if (startsWith(c, "TRIG")) check(c == "TRIG C" || c == "TRIG T");
        if (startsWith(c, "TIMEOUT READ ")) {
            const long t = std::strtol(c.c_str() + 13, nullptr, 10);
            check(t >= 600 && t <= 9999);
        }
        if (startsWith(c, "PHOTOEX ")) check(normalize::IsPlainWords(c.substr(8)));
        if (startsWith(c, "VERIFY ")) check(c.find(' ', 7) == std::string::npos);
        if (startsWith(c, "TARGET ")) check(c == "TARGET ON" || c == "TARGET OFF");
        check(c == "CONTROL" || c == "OFFLINE" || startsWith(c, "TRIG ") || startsWith(c, "TIMEOUT READ ") ||
              startsWith(c, "VERIFY ") || startsWith(c, "TARGET ") || startsWith(c, "PHOTOEX ") || c == "SAVE BOOT" ||
              c == "ONLINE" || c == "RELEASE");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> lines = linesOf(std::string(reinterpret_cast<const char*>(data), size));
    normalize::ReplyState state;
    for (const std::string& line : lines) {
        const bool ack = normalize::HandleReplyLine(state, line);
        check(ack == (line.find("ACK") != std::string::npos));
        check(state.lastLine == line);
        if (const auto type = normalize::LightHardwareOfReply(line)) {
            check(*type >= 0 && *type <= 32767);
            for (const char* s : {"ON", "off", "Maybe"})
                if (const auto cmd = normalize::LightSwitchCommand(*type, s, *type % 12 - 1)) check(oneLine(*cmd));
        }
        try {
            (void)normalize::SettingToBool(line);
        } catch (const nvforms::RuntimeError&) {
        }
    }
    const std::string first = lines.front();
    const std::string last = lines.back();
    (void)normalize::SupportRefused(first, last);
    (void)normalize::RefusalText(first);
    (void)normalize::NoAnswerText(last);

    // Leaving with what the lines reported, the photometry as the camera reported it.
    const std::vector<normalize::LeaveStep> steps = normalize::LeaveCalibrationSteps(state, state.savedPhotometry);
    checkLeaving(steps);
    checkLeaving(normalize::LeaveCalibrationSteps(state, last));

    // A leaving whose commands failed as the input's bits say.
    normalize::LeaveOutcome outcome;
    outcome.error = first;
    size_t bit = 0;
    for (const normalize::LeaveStep& step : steps) {
        if (step.command.empty()) continue;
        const size_t byte = bit / 8;
        if (byte < size && (data[byte] >> (bit % 8) & 1)) outcome.failed.push_back(step.command);
        ++bit;
    }
    const std::vector<std::string> held = outcome.StillHeld(steps);
    check(held.size() <= 4);
    if (outcome.failed.empty()) check(!outcome.Undone());
    const std::string text = normalize::NotRestoredText(last, outcome, steps);
    check(text.find(first) != std::string::npos);
    return 0;
}
