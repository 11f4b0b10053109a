// What the viewer keeps when a stop signal ends it, against the simulated network camera in a
// network of the test's own: files already in its folder stay as they are, a folder that cannot
// take a record passes it to the window's other folder, and a signal that comes before the upload's
// request leaves the camera's queue where it is.
#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "forms/program.h"
#include "platform/registry/registry.h"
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

// A disk of the test's own at folder (in this thread's own mount namespace): bytes big.
bool mountDisk(const std::string& folder, const char* bytes) {
    std::filesystem::create_directories(folder);
    return ::mount("none", folder.c_str(), "tmpfs", 0, (std::string("size=") + bytes).c_str()) == 0;
}

// Fills the disk holding folder until it takes no more.
void fillDisk(const std::string& folder) {
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> chunk(4096, 'x');
    for (int i = 0; i < 100000 && ::write(fd, chunk.data(), chunk.size()) > 0; ++i) {
    }
    ::close(fd);
}

// Neither of the window's folders can take the records when the signal comes: the pictures
// folder's disk is full, the home folder's read-only. Each record tells each folder's own cause
// (the folder written to, not the one the window saves into), and a line says the records are lost.
TEST(ViewerKeep, RecordsNoFolderCanTakeAreToldLostWithEachFoldersOwnCause) {
    TEST_PRIVATE_NETWORK();
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_TRUE(registerServers());
    ASSERT_TRUE(storeSaveAsTif(true));
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(2, camsim::kVerifyNone, kKeptWidth, kKeptHeight));
    testsupport::TempDir base;
    const std::string home = base.file("home"), pictures = home + "/Pictures";
    ASSERT_TRUE(mountDisk(home, "1m")) << std::strerror(errno);
    ASSERT_TRUE(mountDisk(pictures, "64k")) << std::strerror(errno);
    const OwnHome ownHome(home);
    Viewer v;
    ASSERT_EQ(v->saveFolder(), pictures);
    const std::string told = uploadAndEnd(v, cam, base.file("stderr.txt"), [&] {
        fillDisk(pictures);
        ASSERT_EQ(::mount(nullptr, home.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    });
    EXPECT_EQ(namesIn(home), std::vector<std::string>{}) << told;
    for (int i = 1; i <= 2; ++i) {
        const std::string line = "record " + std::to_string(i) + " could not be saved (" + pictures +
                                 ": The disk holding " + pictures + " is full: ";
        const size_t at = told.find(line);
        ASSERT_NE(at, std::string::npos) << told;
        const std::string rest = told.substr(at, told.find('\n', at) - at);
        EXPECT_NE(rest.find("; " + home + ": The disk holding " + home + " is read-only"), std::string::npos) << rest;
    }
    EXPECT_NE(told.find("cv_qview: 2 records uploaded from SIMCAM could be saved in no folder and are lost: the camera "
                        "no longer holds them.\n"),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("were saved in"), std::string::npos) << told;
    ::umount2(pictures.c_str(), MNT_DETACH);
    ::umount2(home.c_str(), MNT_DETACH);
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

// The camera accepts the upload's request and then sends nothing. Once a stop signal came, the
// upload is given up after the link's bound of silence (the report time-out, counted from the
// request's answer): the camera is released, standard error says that nothing came and what the
// camera still holds, and the program ends.
TEST(ViewerKeep, ASignalEndsAnUploadWhoseCameraAcceptedTheRequestAndThenSendsNothing) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ASSERT_EQ(nvreg::setDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "CV_ReportTimeoutDefault", 1500), ERROR_SUCCESS);
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(5, camsim::kVerifyNone, kKeptWidth, kKeptHeight));
    cam.setScriptedReply("PARTQREQ", camsim::ScriptedReply{});
    testsupport::TempDir home;
    const OwnHome ownHome(home.path());
    Viewer v;
    v.choose(kCameraAddress);
    testsupport::CapturedStderr err(home.file("stderr.txt"));
    std::optional<nvforms::ProgramSession> session;
    session.emplace();
    session->SetMainForm(&v.form());
    const size_t from = cam.commandLog().size();
    const auto sentSince = [&](const std::string& command) {
        const std::vector<std::string> log = cam.commandLog();
        return std::any_of(log.begin() + long(std::min(from, log.size())), log.end(),
                           [&](const std::string& c) { return c.rfind(command, 0) == 0; });
    };
    // The signal goes once the request is on the camera's log, from whichever wait runs then.
    bool signalled = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (signalled || !sentSince("PARTQREQ")) return;
        signalled = true;
        watch.stop();
        ::kill(::getpid(), SIGTERM);
    });
    watch.start();
    v.press("Upload");
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return v.closed(); }, kBudgetMs));
    session.reset();
    nvforms::InstallEventLoopBridge();
    const std::string told = err.take();
    EXPECT_TRUE(signalled);
    EXPECT_TRUE(sentSince("RELEASE")) << told;
    EXPECT_EQ(cam.partQueueSize(), 5u);
    EXPECT_NE(told.find("cv_qview: PartQueue upload given up as the program was ended: SIMCAM accepted the request but "
                        "sent nothing in "),
              std::string::npos)
        << told;
    EXPECT_NE(told.find(" s; no records received. The camera was released; it holds 5 records in its queue.\n"),
              std::string::npos)
        << told;
    EXPECT_TRUE(v.prompts().asked().empty());
}

}  // namespace
