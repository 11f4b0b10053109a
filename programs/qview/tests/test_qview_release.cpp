// "RELEASE" that does not go through after an upload, against the simulated network camera in a
// network of the test's own: the box says in words why, and that the camera may stay controlled,
// never an error code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "programs/qview/tests/qview_testing.h"
#include "sim/camsim.h"
#include "testsupport/privatenet.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qviewtest;

TEST(ViewerRelease, ARefusedReleaseIsToldInWords) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(2, camsim::kVerifyNone, 64, 48));
    cam.setScriptedReply("RELEASE", camsim::ScriptedReply{{}, "ERROR", 0});
    testsupport::TempDir home;
    const OwnHome ownHome(home.path());
    Viewer v;
    v.choose(kCameraAddress);
    v.prompts()
        .expectMessage(nvforms::vbOK)
        .title("Error")
        .text("Camera SIMCAM refused \"RELEASE\" (RELEASE command error). It may stay controlled by this program "
              "until it is reset or released by other means.")
        .style(nvforms::vbExclamation);
    const size_t from = cam.commandLog().size();
    v.press("Upload");
    EXPECT_TRUE(windowtest::qtPumpUntil(
        [&] {
            const std::vector<std::string> log = cam.commandLog();
            return !v->uploading() && v.prompts().remaining() == 0 &&
                   std::find(log.begin() + long(from), log.end(), "RELEASE") != log.end();
        },
        kBudgetMs));
    v.prompts().checkAllAsked();
}

}  // namespace
