// The main program ended from outside (SIGTERM, as a logout or a script sends it) while the
// decoder tuning window reads every parameter from a camera that answers each command 1.2 s
// late: a read changes nothing on the camera, so it ends at its next query and the program closes
// as its close box closes it, giving the camera's control back. The program is a process of its
// own (this test program run for one helper test), with the simulated camera in it, in a network
// of the test's own; the test sends the signal from outside once the read is under way.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "forms/form.h"
#include "forms/program.h"
#include "kit/connection.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/setup/basictune.h"
#include "programs/zelkova/setup/tunetable.h"
#include "programs/zelkova/tests/setupdialog_testing.h"
#include "programs/zelkova/tests/zelkova_image_testing.h"
#include "sim/camera.h"
#include "testsupport/privatenet.h"
#include "testsupport/process.h"
#include "testsupport/testsupport.h"

namespace {

using namespace zelkovatest;

constexpr const char* kLoadingMarkVar = "NORVALE_TUNE_LOADING_MARK";
constexpr int kReplyDelayMs = 1200;
constexpr int kLevel = 9;
// Generous bounds on a loaded machine; the whole read takes over a minute at this pace.
constexpr int kLoadStartsBudgetMs = 60000;
constexpr int kEndBudgetMs = 40000;

// The re-read's queries among the camera's command lines after from.
std::vector<std::string> reReadQueries(const std::vector<std::string>& log, size_t from) {
    const std::vector<std::string> commands = zelkova::tune::ReReadCommands(kLevel);
    return linesFrom(log, from, [&](const std::string& l) {
        return isQuery(l) && std::find(commands.begin(), commands.end(), l.substr(0, l.size() - 2)) != commands.end();
    });
}

// The program in this process: the tuning window opened on the slow camera, its read started; once
// a few queries have gone, the mark file tells the test, which sends the signal. The program must
// then end soon, with its control given back and the rest of the read never asked.
TEST(TuneWindowEnd, DISABLED_TheProgramReadingUntilItIsEnded) {
    const char* mark = std::getenv(kLoadingMarkVar);
    ASSERT_NE(mark, nullptr);
    CleanRegistry registry;
    ASSERT_TRUE(registerServers());
    setMachineValue("ZkSplashEnabled", "0");
    camsim::CameraConfig cfg = imageCamera();
    cfg.level = kLevel;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    Program program;
    program.start();
    ASSERT_TRUE(zelkova::g_MainForm);
    zelkova::g_FirmwareLevel = kLevel;
    focusImageCamera(program, cam);
    nvcom::ComPtr<_CommandConnection> command;
    ASSERT_EQ(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_, command.putVoid()),
              S_OK);
    takeControlThrough(command.get());
    command = nullptr;

    nvforms::ProgramSession session;
    QPointer<zelkova::BasicInterface> main(zelkova::g_MainForm.data());
    session.SetMainForm(main);
    auto* tune = nvforms::Forms::get<zelkova::BasicTune>(QStringLiteral("BasicTune"));
    ASSERT_NE(tune, nullptr);
    zelkova::ShowChildWindow(tune, true);
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] { return flag(&_ReportConnection::get_IsConnected, tune->connection()); }, kBudgetMs));
    windowtest::qtPumpUntil([] { return false; }, 20);
    cam.setReplyDelay(kReplyDelayMs);
    const size_t from = cam.commandLog().size();

    // Runs in the read's waits: the test is told once the read is well under way.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (reReadQueries(cam.commandLog(), from).size() < 3) return;
        watch.stop();
        std::ofstream(mark) << "loading\n";
    });
    watch.start();
    program.clock().advance(zelkova::BasicTune::kUpdateDelayMs);
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return main.isNull(); }, kEndBudgetMs)) << "the program did not end";

    const std::vector<std::string> log = cam.commandLog();
    const std::vector<std::string> asked = reReadQueries(log, from);
    const std::vector<std::string> all = zelkova::tune::ReReadCommands(kLevel);
    EXPECT_GE(asked.size(), 3u);
    std::string tail;
    for (size_t i = from; i < log.size(); ++i) tail += log[i] + "\n";
    EXPECT_LT(asked.size(), all.size()) << "the read ran to its end before the program did:\n" << tail;
    EXPECT_EQ(std::find(asked.begin(), asked.end(), all.back() + " ?"), asked.end());
    EXPECT_EQ(log.empty() ? "" : log.back(), "RELEASE") << "control given back last";
    // The slow camera acts on it when it answers.
    EXPECT_TRUE(cam.waitFor([&] { return cam.controller().empty(); }, kBudgetMs)) << cam.controller();
    cam.setReplyDelay(0);
}

TEST(TuneWindowEnd, ASignalDuringTheTuningWindowsReadEndsTheProgramAtItsNextQuery) {
    TEST_PRIVATE_NETWORK();
    const testsupport::TempDir dir;
    const std::string mark = dir.file("loading");
    pid_t pid = testsupport::spawnInPrivateNetwork("TuneWindowEnd.DISABLED_TheProgramReadingUntilItIsEnded",
                                                   {{kLoadingMarkVar, mark}}, false);
    ASSERT_GT(pid, 0);
    const auto start = testsupport::Clock::now();
    while (::access(mark.c_str(), F_OK) != 0 && testsupport::msSince(start) < kLoadStartsBudgetMs)
        ::poll(nullptr, 0, 20);
    EXPECT_EQ(::access(mark.c_str(), F_OK), 0) << "the read never started";
    ::kill(pid, SIGTERM);
    // The child's own checks decide; it ends within its own bounds or is ended here.
    EXPECT_EQ(testsupport::waitChild(pid, kLoadStartsBudgetMs), 0) << "the program's checks failed (its output is above)";
}

}  // namespace
