// What the viewer keeps when a stop signal ends it, against the simulated network camera in a
// network of the test's own: files already in its folder stay as they are, a folder that cannot
// take a record passes it to the window's other folder, and a signal that comes before the upload's
// request leaves the camera's queue where it is.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "forms/program.h"
#include "programs/qview/tests/qview_testing.h"
#include "sim/camsim.h"
#include "testsupport/capturedstderr.h"
#include "testsupport/privatenet.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qviewtest;

constexpr int kKeptWidth = 64, kKeptHeight = 48;

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file() && (e.path().extension() == ".tif")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string textOf(const std::string& path) { return testsupport::CapturedStderr::textOf(path); }

std::string simcamFile(int cycle, const char* suffix = "") {
    char name[48];
    std::snprintf(name, sizeof name, "SIMCAM_%09d%s.tif", cycle, suffix);
    return name;
}


// Uploads the camera's queue into a new window and ends it as a stop signal does; what went to
// standard error.
std::string uploadAndEnd(Viewer& v, camsim::Camera& cam, const std::string& errFile,
                         const std::function<void()>& beforeTheSignal = {}) {
    testsupport::CapturedStderr err(errFile);
    v.choose(kCameraAddress);
    const size_t from = cam.commandLog().size();
    v.press("Upload");
    const bool uploaded = windowtest::qtPumpUntil(
        [&] {
            const std::vector<std::string> log = cam.commandLog();
            return !v->uploading() && std::find(log.begin() + long(from), log.end(), "RELEASE") != log.end();
        },
        kBudgetMs);
    EXPECT_TRUE(uploaded);
    if (beforeTheSignal) beforeTheSignal();
    v->CloseFromOutside();
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return v.closed(); }, kBudgetMs));
    return err.take();
}

// Five files of the records' names already in the folder (a camera's cycle count starts again at
// its restart): they stay as they were, and the records are saved beside them under names of
// their own, each told.
TEST(ViewerKeep, ASignalWritesOverNoFileAndTellsTheNewNames) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ASSERT_TRUE(storeSaveAsTif(true));
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(5, camsim::kVerifyNone, kKeptWidth, kKeptHeight));
    testsupport::TempDir home;
    const OwnHome ownHome(home.path());
    for (int i = 1; i <= 5; ++i) std::ofstream(home.file(simcamFile(i)), std::ios::binary) << "earlier " << i;
    Viewer v;
    const std::string told = uploadAndEnd(v, cam, home.file("stderr.txt"));
    std::vector<std::string> expected;
    for (int i = 1; i <= 5; ++i) {
        expected.push_back(simcamFile(i));
        expected.push_back(simcamFile(i, "-2"));
        EXPECT_EQ(textOf(home.file(simcamFile(i))), "earlier " + std::to_string(i)) << "kept as it was";
        EXPECT_NE(told.find("a file of record " + std::to_string(i) + "'s name was already in " + home.path() +
                            " and was kept: the record was saved as " + simcamFile(i, "-2")),
                  std::string::npos)
            << told;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(home.path()), expected) << told;
    EXPECT_NE(told.find("5 records uploaded from SIMCAM were not saved"), std::string::npos) << told;
}

// The window saves into the pictures folder, which is gone when the signal comes: every record
// goes to the home folder, the window's other folder, and standard error says why and where.
TEST(ViewerKeep, AFolderThatCannotTakeTheRecordsPassesThemToTheOtherFolder) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ASSERT_TRUE(storeSaveAsTif(true));
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(3, camsim::kVerifyNone, kKeptWidth, kKeptHeight));
    testsupport::TempDir home;
    const OwnHome ownHome(home.path());
    const std::string pictures = home.file("Pictures");
    std::filesystem::create_directories(pictures);
    Viewer v;
    ASSERT_EQ(v->saveFolder(), pictures);
    const std::string told =
        uploadAndEnd(v, cam, home.file("stderr.txt"), [&] { std::filesystem::remove_all(pictures); });
    EXPECT_EQ(namesIn(home.path()), (std::vector<std::string>{simcamFile(1), simcamFile(2), simcamFile(3)})) << told;
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(told.find("record " + std::to_string(i) + " could not be saved in " + pictures), std::string::npos)
            << told;
    EXPECT_NE(told.find("so it was saved in " + home.path()), std::string::npos) << told;
    EXPECT_NE(told.find("3 records uploaded from SIMCAM were not saved"), std::string::npos) << told;
}

// A stop signal while "CONTROL" waits for the camera: the request never goes out, so the camera
// keeps every record, and the program ends once that command is answered.
TEST(ViewerKeep, ASignalBeforeTheRequestSendsNoRequest) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(5, camsim::kVerifyNone, kKeptWidth, kKeptHeight));
    testsupport::TempDir home;
    const OwnHome ownHome(home.path());
    Viewer v;
    v.choose(kCameraAddress);
    cam.setReplyDelay(1500);
    std::optional<nvforms::ProgramSession> session;
    session.emplace();
    session->SetMainForm(&v.form());
    // The signal belongs to this test: it never comes after it (the timer goes with its context).
    bool signalled = false;
    QObject during;
    QTimer::singleShot(0, &during, [&] {
        ASSERT_TRUE(windowtest::qtPumpUntil(
            [&] { return !cam.commandLog().empty() && cam.commandLog().back() == "CONTROL"; }, kBudgetMs));
        signalled = true;
        ::kill(::getpid(), SIGTERM);
    });
    v.press("Upload");
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return v.closed(); }, kBudgetMs));
    session.reset();
    nvforms::InstallEventLoopBridge();
    EXPECT_TRUE(signalled);
    for (const std::string& c : queueCommands(cam)) EXPECT_EQ(c.rfind("PARTQREQ", 0), std::string::npos) << c;
    EXPECT_EQ(cam.partQueueSize(), 5u) << "the camera keeps its queue";
    EXPECT_TRUE(v.prompts().asked().empty());
    cam.setReplyDelay(0);
}

}  // namespace
