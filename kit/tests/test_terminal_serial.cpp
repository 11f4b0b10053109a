// The terminal on a camera behind a serial port (a pseudo-terminal): received lines always shown in
// green, reports never, the "cmds" and "reports" toggles disabled, control characters on the line.
#include "kit/tests/terminal_testing.h"
#include "forms/testing/scriptedprompter.h"
#include "testsupport/privatenet.h"

using namespace terminaltest;
using zelkit::Terminal;

TEST_F(TerminalTest, SerialCameraLinesAreAlwaysShownAndReportsNever) {
    TEST_PRIVATE_NETWORK();
    if (!testsupport::haveProgram("socat")) GTEST_SKIP() << "socat is not installed";
    testsupport::TempDir dir;
    camsim::Camera cam(serialCamera("SERCAM", 5, dir));
    std::string error;
    ASSERT_TRUE(cam.start(&error)) << error;
    ASSERT_TRUE(offerAsPort(cam, 5));
    cam.setRecord(formattedRecord("CODE-S", true));
    auto coord = coordinator();
    ASSERT_EQ(focus(coord.get(), "COM5:"), S_OK);
    nvforms::ScriptedPrompter prompts;
    store(zelkit::kTerminalOptionsSection, "ShowCmds", "0");
    Terminal terminal;
    Probe probe;

    EXPECT_FALSE(button(terminal, "cmds")->Enabled());
    EXPECT_FALSE(button(terminal, "reports")->Enabled());
    EXPECT_EQ(button(terminal, "cmds")->Value(), nvforms::tbrUnpressed);
    EXPECT_EQ(button(terminal, "reports")->Value(), nvforms::tbrPressed);
    EXPECT_TRUE(commandBox(terminal)->Enabled());

    // Ctrl+B reaches the camera as the byte 2.
    stroke(terminal, Qt::Key_B, QString(QChar(2)), Qt::ControlModifier);
    ASSERT_TRUE(cam.waitFor(
        [&] {
            for (const camsim::ReceivedControlByte& b : cam.controlBytes())
                if (b.link == camsim::Link::Serial && b.byte == 2) return true;
            return false;
        },
        kWait));

    auto cameraLine = [&](const std::string& line) {
        const size_t before = probe.count(zelkit::DISPID_OnNewLine);
        cam.sendUnsolicited(line);
        ASSERT_TRUE(probe.waitFor(zelkit::DISPID_OnNewLine, before + 1));
    };
    cameraLine("RESULT 42");
    cameraLine("!OK");
    EXPECT_EQ(lines(terminal), (Lines{{"RESULT 42", zelkit::kTerminalSerialLine}}));

    ASSERT_TRUE(press(terminal, "internal"));
    terminal.Clear();
    cameraLine("!OK");
    // A report asked for on the line arrives, and is not shown; the status line of the request and
    // the line announcing the record are internal, the request itself a sent line hidden with
    // "cmds" off.
    ASSERT_EQ(probe.wrapper()->CommandSend(nvcom::Bstr("REPORTREQ"), kWait), S_OK);
    ASSERT_TRUE(probe.waitFor(zelkit::DISPID_OnNewRecord, 1));
    const nvforms::OleColor internal = zelkit::kTerminalInternal;
    EXPECT_EQ(lines(terminal), (Lines{{"!OK", internal}, {"!REPORTREQ OK", internal}, {"!DATAREPORT", internal}}));
}
