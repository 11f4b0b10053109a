// The firmware update utility over camera text: the input is split into its lines; the first is
// a command line, the others are the state words the camera answers while it flashes (through
// the state-word filter and through a whole update run against a scripted camera whose status
// replies, version and capability come from the input too). No input crashes the utility or
// keeps a run from ending on its stepped clock.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "programs/flasher/flashlogic.h"
#include "programs/flasher/tests/flasher_testing.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::linesOf;

// A firmware file for the runs, under the run's temporary folder; removed when the program ends.
const std::string& firmwareFile() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/flasher_fuzz_" + std::to_string(getpid()) + ".bin";
        std::ofstream(p, std::ios::binary) << "firmware";
        std::atexit([] { unlink(firmwareFile().c_str()); });
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> lines = linesOf(std::string(reinterpret_cast<const char*>(data), size));

    const cvflasher::CommandLine cmd = cvflasher::ParseCommandLine(lines[0]);
    (void)cvflasher::AddressOfEntry(lines[0]);
    (void)cvflasher::NameOfEntry(lines[0]);
    (void)cvflasher::EntryMatchesStoredName(lines[0], cvflasher::StoredNameOfEntry(lines[0]));
    (void)cvflasher::BootloaderAllowed(lines.size() > 1 ? std::optional<std::string>(lines[1]) : std::nullopt);

    cvflasher::FlashStateFilter filter;
    for (size_t i = 1; i < lines.size(); ++i)
        if (const auto state = filter.feed(lines[i])) (void)cvflasher::FlashStateMessage(*state);

    // A whole run: the camera answers the input's state lines; the last two lines give its version
    // and capability, the first byte's bits the rest of its script.
    flashertest::ManualClockScope clock;
    flashertest::ScriptedCamera camera;
    flashertest::RecordingHost host;
    const uint8_t bits = size ? data[0] : 0;
    camera.states.assign(lines.begin() + 1, lines.end());
    if (lines.size() > 2) {
        camera.version = lines[lines.size() - 2];
        camera.capability = lines.back();
    }
    camera.present = !(bits & 0x01);
    camera.ignoresOffline = bits & 0x02;
    camera.failingSend = (bits & 0x04) ? 0 : -1;
    camera.rebootMs = (bits & 0x08) ? -1 : 20000;
    if (bits & 0x10) camera.refused.insert("FLASHUPDATE");
    if (bits & 0x20) camera.status["OFFLINE"] = lines[0];
    host.answer = !(bits & 0x40);
    cvflasher::RunRequest request;
    request.entry = cmd.camera.value_or("127.0.0.2");
    for (const cvflasher::BoxOption& box : cmd.boxes) {
        request.load[static_cast<int>(box.part)] = box.value != 0;
        request.paths[static_cast<int>(box.part)] = firmwareFile();
    }
    if (cmd.boxes.empty()) {
        request.load[1] = true;
        request.paths[1] = firmwareFile();
    }
    request.confirmed = bits & 0x80;
    cvflasher::RunUpdate(camera, host, request);
    return 0;
}
