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

camsim::CameraConfig photometricConfig() {
    camsim::CameraConfig config = camsimfuzz::CommandOnlyConfig();
    config.photometric = true;
    config.lights = 10;
    config.lightScale = 0.8;
    config.texture = 6;
    return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static camsim::Camera& camera = camsimfuzz::StartedCamera(photometricConfig());
    camsimfuzz::RunSession(camera, data, size);
    return 0;
}
