// The verification calibration's rules over the camera's replies: every input line is a reply line
// ("TRIG C", "CALIBRATED_STRING \"...\"", "LIGHT_CTL 90", ...) and is also read as a calibration
// record's figures, a light's stored text and flag, and a typed target value. What goes back to the
// camera is one clean line (no control character; a quoted text holds no quote); a reply's words
// come from the reply; a target value is 1 to 99; a light's entry and a record's outcome follow the
// rules whatever the figures.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/zelkova/verification/calibrationrules.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::linesOf;
using fuzzsupport::check;

bool oneCleanLine(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// The line's bytes as 32-bit figures (four bytes each, zero when the line is shorter).
int32_t figure(const std::string& line, size_t i) {
    uint32_t v = 0;
    for (size_t b = 0; b < 4; ++b) {
        const size_t at = i * 4 + b;
        v = (v << 8) | (at < line.size() ? static_cast<unsigned char>(line[at]) : 0u);
    }
    return static_cast<int32_t>(v);
}

void replyRules(const std::string& reply) {
    using namespace zelkova;
    std::vector<TempChange> made;
    for (const CalItem item : kCalItems) {
        const std::optional<std::string> word1 = ReplyWord(reply, 1);
        if (const std::optional<TempChange> change = TemporaryChangeFor(item, word1.value_or(""))) {
            check(change->command.rfind(CalItemQuery(item), 0) == 0 && change->restore.rfind(CalItemQuery(item), 0) == 0);
            check(oneCleanLine(change->restore));
            made.push_back(*change);
        }
        if (const std::optional<std::string> text = StoredCalText(reply, CalItemQuery(item)))
            check(text->size() + std::string_view(CalItemQuery(item)).size() + 3 == reply.size());
    }
    check(RestoresOf(made).size() == made.size());
    for (int n = 0; n < 4; ++n) {
        if (const std::optional<std::string> word = ReplyWord(reply, n))
            check(!word->empty() && word->find(' ') == std::string::npos && reply.find(*word) != std::string::npos);
    }
    if (const std::optional<std::string> trig = TrigRestoreCommand(reply))
        check(trig->rfind("TRIG ", 0) == 0 && oneCleanLine(*trig) && trig->find(' ', 5) == std::string::npos);
    if (const std::optional<std::string> light = LightCtlRestoreCommand(reply))
        check(light->rfind("LIGHT_CTL ", 0) == 0 && oneCleanLine(*light));
    const std::string command = CalStringCommand(reply);
    const std::string lead = "CALIBRATED_STRING \"";
    check(command.rfind(lead, 0) == 0 && command.back() == '"' && oneCleanLine(command));
    check(command.find('"', lead.size()) == command.size() - 1 && command.size() <= lead.size() + 255 + 1);
    if (const std::optional<int> target = CalTargetValue(reply)) check(*target >= 1 && *target <= 99);
}

void recordRules(const std::string& line) {
    using namespace zelkova;
    CalRecord record;
    record.learnExecuted = figure(line, 0) & 1;
    record.selectedLight = figure(line, 1);
    record.decoded = figure(line, 2) & 1;
    record.verifyEnabled = figure(line, 3);
    record.reportType = figure(line, 4);
    record.status = figure(line, 5);
    record.cellUnit = figure(line, 6);
    record.contrastMax = figure(line, 7);
    record.contrastMin = figure(line, 8);
    record.calMeanLight = figure(line, 9);
    record.decodeFailString = line;
    CalEntry entry;
    entry.exposure = 7;
    entry.gain = 9;
    const CalRecordUse use = ApplyCalRecord(record, "March 03 2024  10:00:00", entry);
    if (use == CalRecordUse::Stored) check(IsCalLight(record.selectedLight));
    if (use == CalRecordUse::OutOfRange) check(!IsCalLight(record.selectedLight));
    check(entry.exposure == 7 && entry.gain == 9);
    check(!VerificationErrorText(record.status).empty());
    const std::string name = XLightName(record.selectedLight, record.decoded, line);
    if (record.selectedLight < 0 || record.selectedLight > 10) check(name == "OFF");
    ReadCalEntry(ReplyWord(line, 0).value_or(""), line, record.learnExecuted, entry);
    check(entry.statusText.empty() || entry.errorText.empty());
    const PrintSize printed = PrintSizeOf(record.cellUnit, record.contrastMax, record.contrastMin);
    if (record.contrastMin < record.cellUnit && record.cellUnit > 0) check(printed.width == record.contrastMin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const std::string& line : linesOf(std::string(reinterpret_cast<const char*>(data), size))) {
        replyRules(line);
        recordRules(line);
    }
    return 0;
}
