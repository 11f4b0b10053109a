// The simulator's command parser: the input is what a PC sends on the command link (lines, bare
// control bytes, command starts), delivered over loopback to one camera that runs for the whole
// fuzz run; the reading side takes what comes back until the camera has seen the end of the input.
// No input crashes the camera or stops it from taking the next connection.
#include <cstdint>
#include <cstdlib>

#include "sim/camera.h"
#include "sim/fuzz/command_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static camsim::Camera& camera = camsimfuzz::StartedCamera(camsimfuzz::CommandOnlyConfig());
    camsimfuzz::RunSession(camera, data, size);
    return 0;
}
