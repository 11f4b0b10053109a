// A click on a serial camera's button: the camera, whatever a lost line left it doing, is connected
// on that click, and a camera that could not be asked is said so.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "forms/prompter.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/toolbar.h"
#include "kit/tests/access_testing.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/tests/mainwindow_state_testing.h"
#include "sim/fdio.h"
#include "sim/xmodem.h"
#include "tamsyn/IDvDevice.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;

// The user's click on the camera button with that caption, which selects its camera (or, with
// select false, lets the selected one go); true when the button ends pressed.
bool clickCamera(ProgramSession& s, const char* caption, bool select = true) {
    auto* bar = s.main().findChild<nvforms::Toolbar*>(QStringLiteral("CamToolbar"));
    for (int i = 1; i <= bar->Buttons().Count(); ++i) {
        nvforms::Button* b = bar->Buttons(i);
        if (b->Caption() != QLatin1String(caption)) continue;
        b->setValue(select ? nvforms::tbrUnpressed : nvforms::tbrPressed);
        bar->pressed(b);
        return b->Value() == nvforms::tbrPressed;
    }
    return false;
}

// The name of the camera the main window's link is bound to, empty when none.
std::string focusedCamera(ProgramSession& s) {
    nvcom::ComPtr<IDvDevice> device;
    nvcom::Bstr name;
    if (FAILED(s.main().imageConnection()->get_Device(device.put())) || !device ||
        FAILED(device->get_Name(name.put())))
        return {};
    return name.str();
}

// Another PC program's file upload on the camera's line, lost in the middle of its second block:
// the camera took the announcement and the first block, gave the broken one up and waits for it
// again.
bool leaveInReceive(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    const std::string start = "\x0c!DATAREPORT /filesd0/cut.bmp\r" "XMODEM: 1024\r\n";
    bool ok = camsim::writeAll(fd, start.data(), start.size());
    int b = -1;
    for (int i = 0; ok && i < 50 && b != camsim::CRCREQ; ++i) b = camsim::readByte(fd, 200);
    ok = ok && b == camsim::CRCREQ;
    std::vector<uint8_t> packet(133, 0x55);
    packet[0] = camsim::SOH;
    packet[1] = 1;
    packet[2] = 0xFE;
    const uint16_t crc = camsim::crc16Xmodem(&packet[3], 128);
    packet[131] = uint8_t(crc >> 8);
    packet[132] = uint8_t(crc);
    ok = ok && camsim::writeAll(fd, packet.data(), packet.size());
    b = -1;
    for (int i = 0; ok && i < 50 && b != camsim::ACK; ++i) b = camsim::readByte(fd, 200);
    ok = ok && b == camsim::ACK;
    packet[1] = 2;
    packet[2] = 0xFD;
    ok = ok && camsim::writeAll(fd, packet.data(), 40);  // the line goes in the middle of the block
    // The camera gives the broken block up and asks for it again: it waits in its receive, as it
    // does when the line comes back a few seconds later.
    b = -1;
    for (int i = 0; ok && i < 50 && b != camsim::NAK; ++i) b = camsim::readByte(fd, 200);
    ok = ok && b == camsim::NAK;
    ::close(fd);
    return ok;
}

// A camera left in its receive by a send the line cut is taken out of it before it is asked
// anything: the first click connects it (its reset runs), nothing is told, and the camera ended
// its receive on the connect's cancel. A camera that answers nothing is not connected, and the
// box says which port did not answer.
TEST(MainWindowSerialConnect, TheFirstClickConnectsACameraALostLineLeftInItsReceive) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ProgramSession s;
    storeValues("Cameras", {{"NumCameras", "1"}, {"1", "COM1:"}});
    ASSERT_TRUE(s.startProgram(accesstest::serialCamera("SERIALCAM", 1, s.dir), {}, 1));
    ASSERT_TRUE(leaveInReceive(s.cam->serialDevice()));

    ASSERT_TRUE(clickCamera(s, "COM1:"));
    EXPECT_TRUE(s.waitForReset()) << "the first click connected nothing";
    EXPECT_EQ(focusedCamera(s), "COM1:");
    EXPECT_TRUE(s.program->prompts().asked().empty());
    const std::vector<std::string> outcomes = s.cam->receiveOutcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], "cancelled by sender (CAN CAN)");

    // The same button again lets the camera go; silent, it is not taken on the next click.
    EXPECT_FALSE(clickCamera(s, "COM1:", false));
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return focusedCamera(s).empty(); }, kBudgetMs));
    camsim::Fault silence;
    silence.kind = camsim::FaultKind::Silence;
    s.cam->setFault(camsim::Link::Serial, silence);
    s.program->prompts().expectMessage(nvforms::vbOK);
    clickCamera(s, "COM1:");
    ASSERT_EQ(s.program->prompts().asked().size(), 1u);
    const std::string told = s.program->prompts().asked()[0].text;
    EXPECT_NE(told.find("COM1:"), std::string::npos) << told;
    EXPECT_NE(told.find("did not answer"), std::string::npos) << told;
    EXPECT_NE(told.find("not connected"), std::string::npos) << told;
    EXPECT_EQ(focusedCamera(s), "");
}

}  // namespace
