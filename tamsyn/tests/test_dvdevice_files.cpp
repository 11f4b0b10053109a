// A device sends files to its camera's RAM drive only while this computer controls the camera;
// control belongs to the opening of the command link it was taken on, so a closed link has none.
#include <gtest/gtest.h>

#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"
#include "sim/camera.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/comerror.h"
#include "tamsyn/tamsyn_enums.h"
#include "tamsyn/tamsyn_ids.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/privatenet.h"
#include "testsupport/testsupport.h"

namespace {

void expectError(HRESULT got, HRESULT want, const std::string& text) {
    EXPECT_EQ(got, want);
    nvcom::ErrorDetails d;
    ASSERT_TRUE(nvcom::takeErrorInfo(&d));
    EXPECT_EQ(d.description, text);
    EXPECT_EQ(d.source, "Tamsyn.DvDevice.1");
}

}  // namespace

TEST(DvDeviceFiles, RefusedWithoutControlBeforeLookingAtTheFiles) {
    ASSERT_EQ(tamsyntest::registerTamsyn(), S_OK);
    nvcom::ComPtr<IDvDevice> device;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvDevice, &device), S_OK);
    nvcom::Variant missing("/no/such/file.bin");
    expectError(device->FilesSend(RAMDRV_FILES, missing), E_UNEXPECTED,
                "Device object must be connected and in control of the camera before files can be transferred");
}

TEST(DvDeviceFiles, ControlTakenOnALinkSinceClosedSendsNothing) {
    TEST_PRIVATE_NETWORK();
    ASSERT_EQ(tamsyntest::registerTamsyn(), S_OK);
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.2";
    cfg.name = "FILES-CAM";
    cfg.announceIntervalMs = 0;
    cfg.reportPort = cfg.imagePort = -1;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("app.bin"), std::string(1000, 'a'));

    nvcom::ComPtr<IDvDevice> device;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvDevice, &device), S_OK);
    ASSERT_EQ(device->put_IPAddress(nvcom::Bstr("127.0.0.2")), S_OK);
    ASSERT_EQ(device->RefreshInfo(), S_OK) << tamsyntest::errorText();

    // Control is taken while a client follows the device; the client then stops listening, and
    // the link is closed: the control went with the link, whether anyone hears of it or not.
    tamsyntest::EventLog log(IID__IDvDeviceEvents);
    ASSERT_EQ(log.advise(device.get()), S_OK);
    ASSERT_EQ(device->ConnectASCII(nullptr, nullptr), S_OK) << tamsyntest::errorText();
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    ASSERT_EQ(device->get_ASCIIConnection(ascii.put()), S_OK);
    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
    ASSERT_EQ(log.count(tamsyn::DISPID_OnControlStatusChanged), 2u) << "taking, taken";
    log.unadvise();
    ASSERT_EQ(device->DisconnectAll(), S_OK);
    VARIANT_BOOL have = VARIANT_TRUE;
    ASSERT_EQ(device->get_HaveControl(&have), S_OK);
    EXPECT_EQ(have, VARIANT_FALSE) << "HaveControl asks for an open link too";

    const size_t commandsBefore = cam.commandLog().size();
    expectError(device->FilesSend(RAMDRV_FILES, nvcom::Variant(dir.file("app.bin").c_str())), E_UNEXPECTED,
                "Device object must be connected and in control of the camera before files can be transferred");
    EXPECT_EQ(cam.commandLog().size(), commandsBefore) << "nothing reached the camera";
}
