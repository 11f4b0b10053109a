// What the main window's record display makes of a record and of the camera's calibration replies:
// the input's first line gives the record's figures ("<firmware level> <decoded> <verify enabled>
// <report type> <cycles> <passed>"), every further line is a reply line of the camera ("CALIBRATED
// ..." and "CALIBRATED_STRING ..."). The count fields show grades only for a decoded, verified
// record from software generation 4 on; the totals are the counters and their difference, or the
// run time's overflow; a calibration text is the reply's quoted part; the status texts say what they
// were given.
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "programs/zelkova/mainwindow/recorddisplay_rules.h"
#include "programs/zelkova/verification/calstatus_rules.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::linesOf;
using fuzzsupport::check;

// The whole numbers of a line, separated by blanks, each cut to 32 bits as a record holds it.
std::vector<int32_t> numbersOf(const std::string& line) {
    std::vector<int32_t> out;
    const char* p = line.c_str();
    while (*p) {
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p) break;
        out.push_back(static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v))));
        p = end;
    }
    out.resize(6, 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelkova;
    const std::vector<std::string> lines = linesOf(std::string(reinterpret_cast<const char*>(data), size));
    const std::vector<int32_t> n = numbersOf(lines.front());
    const auto level = static_cast<int16_t>(n[0]);
    const bool decoded = n[1] != 0;
    const int32_t verify = n[2], reportType = n[3], cycles = n[4], passed = n[5];

    const CountMode mode = CountModeOf(level, decoded, verify);
    check((mode == CountMode::Grades) == (level >= 4 && decoded && verify != 0));
    check(ReadsVerification(level) == (level >= 4));
    (void)CountLook(mode);
    check(HasGradeStatus(reportType) == (reportType >= 1 && reportType <= 6));
    const int64_t fail = int64_t{cycles} - passed;
    try {
        const std::array<int32_t, 3> totals = TotalCounts(cycles, passed);
        check(totals[0] == cycles && totals[1] == passed && totals[2] == fail);
    } catch (const nvforms::RuntimeError& e) {
        check(e.number() == nvforms::kErrOverflow && (fail < INT32_MIN || fail > INT32_MAX));
    }

    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& reply = lines[i];
        const std::string_view parameter = reply.size() > 11 ? std::string_view(reply).substr(11) : std::string_view();
        const bool calibrated = CalibratedFromSetting(parameter);
        check(calibrated == (parameter != "FALSE"));
        try {
            const std::string text = CalibrationTextOf(reply);
            check(reply.size() >= 20 && text.size() == reply.size() - 20);
            check(reply.compare(19, text.size(), text) == 0);
            check(CalStatusText(true, text) == "Calibrated : " + text);
        } catch (const nvforms::RuntimeError& e) {
            check(e.number() == nvforms::kErrInvalidProcedureCall && reply.size() < 20);
        }
        check(CalStatusText(false, reply) == "Not Calibrated");
        const std::string title = CalStatusErrorTitle(reply);
        check(title.find(reply) != std::string::npos);
        const std::string errorText = CalStatusErrorText(reply, cycles, reply);
        check(errorText.rfind(reply, 0) == 0);
    }
    return 0;
}
