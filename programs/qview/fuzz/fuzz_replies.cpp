// The part-queue viewer's rules over camera text: the input's lines are a command's reply (the
// reply rule and the acknowledgement), the parameters of "PARTQ" and "PARTQCOUNT" (the queue
// status), a stored placement and a camera name for a file name. No input crashes a rule, and
// a file name never leaves its folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "programs/qview/qviewlogic.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::linesOf;

std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            out.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = linesOf(text);

    const cvqview::ReplyVerdict verdict = cvqview::JudgeReply(lines);
    (void)cvqview::JoinCommandErrors(verdict.errors);
    (void)cvqview::HasAcknowledgement(lines, lines.front());

    cvqview::QueueStatus status;
    try {
        const std::vector<std::string> count = lines.size() > 1 ? wordsOf(lines[1]) : std::vector<std::string>{};
        cvqview::ApplyQueueStatus(status, wordsOf(lines.front()), count);
    } catch (const nvforms::RuntimeError&) {
        // An unusable parameter raises, as the viewer expects.
    }
    (void)cvqview::QueueFillText(status);
    (void)cvqview::DecideButtons({true, status, static_cast<int32_t>(size), status.count});

    for (const std::string& line : lines) {
        if (const auto placement = cvqview::ParsePlacement(line)) {
            if (cvqview::ParsePlacement(cvqview::FormatPlacement(*placement)) != placement) std::abort();
        }
        (void)cvqview::SaveAsTifFromText(line);
        (void)cvqview::IsSerialCameraName(line);
        (void)cvqview::UploadRequest(line);
        // The camera's part of a file name stays inside the save folder.
        const std::string part = cvqview::CameraNamePart(line);
        if (part.find('/') != std::string::npos || part.find("..") != std::string::npos) std::abort();
        (void)cvqview::MakeImageFileName("/save", line, static_cast<int32_t>(size) - 5, size & 1);
    }
    return 0;
}
