// The simulator's photometric camera and its learn, calibration and capture commands: the input is
// what a PC sends on the command link ("CONTROL", "ADC 4 S80", "PHOTOEX MANUAL 1000 2038",
// "XLIGHTCHANNELS 10", "LIGHT_CTL 45Q", "LEARNEX BOTH PHOTO", "LEARN CALIBRATE", "CAPTURE FILES",
// "VT", "REPORTREQ 1 1" ...), delivered over loopback to one camera with ten light channels and a
// textured standard that runs for the whole fuzz run; every triggered cycle renders its image from
// the settings the input left. The reading side takes what comes back until the camera has seen
// the end of the input. No input crashes the camera or stops it from taking the next connection.
#include <cstdint>
#include <cstdlib>

#include "sim/camera.h"
#include "sim/fuzz/command_session.h"

namespace {

camsim::Camera& camera() {
    static camsim::Camera* const cam = [] {
        camsim::CameraConfig config = camsimfuzz::CommandOnlyConfig();
        config.photometric = true;
        config.lights = 10;
        config.lightScale = 0.8;
        config.texture = 6;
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
