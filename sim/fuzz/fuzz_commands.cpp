// The simulator's command parser: the input is what a PC sends on the command link (lines, bare
// control bytes, command starts), delivered over loopback to one camera that runs for the whole
// fuzz run; the reading side takes what comes back until the camera has seen the end of the input.
// No input crashes the camera or stops it from taking the next connection.
#include <cstdint>
#include <cstdlib>

#include "sim/camera.h"
#include "sim/fuzz/command_session.h"

namespace {

camsim::Camera& camera() {
    static camsim::Camera* const cam = [] {
        camsim::CameraConfig config = camsimfuzz::CommandOnlyConfig();
        auto* c = new camsim::Camera(config);
        if (!c->start()) std::abort();
        return c;
    }();
    return *cam;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    camsimfuzz::RunSession(camera(), data, size);
    return 0;
}
