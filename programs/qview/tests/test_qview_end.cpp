// The viewer ended by a stop signal as a program of its own, against the simulated camera on its own
// address in a network of the test's own: the test program started again runs the viewer as
// cv_qview runs it (its session, its event loop, the Qt prompter, a home folder of the test's own)
// and uploads the camera's queue; this test sends SIGTERM and reads what is on disk and on the
// child's standard error.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forms/program.h"
#include "forms/prompter.h"
#include "forms/qtclock.h"
#include "programs/qview/tests/qview_testing.h"
#include "sim/camsim.h"
#include "testsupport/privatenet.h"
#include "testsupport/process.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qviewtest;

constexpr int kRecordWidth = 64, kRecordHeight = 48;
constexpr const char* kCameraVar = "NORVALE_TEST_QVIEW_CAMERA";

// The viewer as its program runs it, on the camera the parent names: chosen, its queue uploaded,
// then the event loop until the window is gone.
TEST(ViewerEndHelper, DISABLED_UploadsAndRunsUntilEnded) {
    const char* camera = std::getenv(kCameraVar);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(registerServers());
    nvforms::ProgramSession session;
    nvforms::QtClock clock;
    nvforms::setClock(&clock);
    Viewer::focus("");
    auto* form = nvforms::Forms::get<cvqview::frmMain>(QString::fromLatin1(cvqview::kMainFormName));
    ASSERT_NE(form, nullptr);
    QTimer::singleShot(0, form, [form, camera] {
        Viewer::focus(camera);
        form->camList_CameraSelected(QString::fromLatin1(camera));
        form->tbScroll_ButtonMenuClick(
            form->findChild<nvforms::Toolbar*>(QStringLiteral("tbScroll"))->Buttons(QStringLiteral("Upload"))
                ->ButtonMenus().Item(QStringLiteral("UploadClear")));
    });
    EXPECT_EQ(session.Run(*qApp, form), 0);
    nvforms::setClock(nullptr);
}

// The helper started with its standard error going to a file and its home folder the test's own.
pid_t startViewer(const std::string& home, const std::string& errFile) {
    testsupport::HelperCommand cmd("ViewerEndHelper.DISABLED_UploadsAndRunsUntilEnded", {{kCameraVar, kCameraAddress}});
    // The user's own folders are not the child's.
    std::erase_if(cmd.env, [](const std::string& e) { return e.starts_with("HOME=") || e.starts_with("XDG_CONFIG_HOME="); });
    cmd.env.push_back("HOME=" + home);
    cmd.env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    std::vector<char*> argv = cmd.argv(), envp = cmd.envp();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (::posix_spawn(&pid, cmd.program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> imagesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".tif" && e.file_size() > 0)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> files(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "SIMCAM_%09d.tif", i);
        out.emplace_back(name);
    }
    return out;
}

bool logHas(const camsim::Camera& cam, const std::vector<std::string>& inOrder) {
    const std::vector<std::string> log = cam.commandLog();
    auto at = log.begin();
    for (const std::string& c : inOrder) {
        at = std::find(at, log.end(), c);
        if (at == log.end()) return false;
        ++at;
    }
    return true;
}

// Five records uploaded, none saved, the camera's queue empty: SIGTERM leaves every one on disk in
// the viewer's image folder (the home folder, there being no pictures folder) and says so.
TEST(ViewerEnd, ASignalAfterAnUploadLeavesEveryRecordOnDiskAndSaysWhere) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ASSERT_TRUE(storeSaveAsTif(true));
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(5, camsim::kVerifyNone, kRecordWidth, kRecordHeight));
    testsupport::TempDir home;
    const std::string err = home.file("stderr.txt");
    const pid_t child = startViewer(home.path(), err);
    ASSERT_GT(child, 0);
    const bool uploaded = cam.waitFor(
        [&] { return logHas(cam, {"PARTQREQ", "RELEASE", "PARTQCOUNT ?"}); }, kBudgetMs);
    if (uploaded) ::kill(child, SIGTERM);
    const int status = testsupport::waitChild(child, kBudgetMs);
    ASSERT_TRUE(uploaded) << fileText(err);
    EXPECT_EQ(status, 0) << fileText(err);
    EXPECT_EQ(cam.partQueueSize(), 0u);
    EXPECT_EQ(imagesIn(home.path()), files(1, 5)) << fileText(err);
    const std::string told = fileText(err);
    std::string names;
    for (const std::string& f : files(1, 5)) names += " " + f;
    EXPECT_NE(told.find("cv_qview: 5 records uploaded from SIMCAM were not saved and the camera no longer holds "
                        "them: the program was ended, so their images were saved in " +
                        home.path() + ":" + names + "\n"),
              std::string::npos)
        << told;
}

// SIGTERM while the upload's request waits for a slow camera (1.2 s a reply), which then sends two of
// its five records and loses its link inside the third: the program ends once the upload has,
// keeps the two and tells that three did not come. (Whether the end is taken up while the records
// come or just after the upload's finishing step, nothing is lost and nothing goes untold.)
TEST(ViewerEnd, ASignalDuringTheRequestKeepsWhatCameAndTellsWhatDidNot) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ASSERT_TRUE(storeSaveAsTif(true));
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(5, camsim::kVerifyNone, kRecordWidth, kRecordHeight));
    cam.setReplyDelay(1200);
    testsupport::TempDir home;
    const std::string err = home.file("stderr.txt");
    const pid_t child = startViewer(home.path(), err);
    ASSERT_GT(child, 0);
    const bool requested = cam.waitFor([&] { return logHas(cam, {"CONTROL", "PARTQREQ"}); }, kBudgetMs);
    if (requested) {
        camsim::Fault inRecord3;
        inRecord3.kind = camsim::FaultKind::CloseLink;
        inRecord3.afterRecords = 3;  // the request's reply, records 1 and 2
        inRecord3.atByte = 200;
        cam.setFault(camsim::Link::Command, inRecord3);
        ::kill(child, SIGTERM);
    }
    const int status = testsupport::waitChild(child, kBudgetMs);
    ASSERT_TRUE(requested) << fileText(err);
    EXPECT_EQ(status, 0) << fileText(err);
    EXPECT_EQ(cam.partQueueSize(), 0u) << "the camera cleared its queue with the request";
    EXPECT_EQ(imagesIn(home.path()), files(1, 2)) << fileText(err);
    const std::string told = fileText(err);
    EXPECT_NE(told.find("cv_qview: PartQueue upload interrupted: 2 of 5 records received. The other 3 are lost: the "
                        "camera cleared them with the request.\n"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("2 records uploaded from SIMCAM were not saved and the camera no longer holds them: the program "
                        "was ended, so their images were saved in " + home.path() + ": SIMCAM_000000001.tif "
                        "SIMCAM_000000002.tif"),
              std::string::npos)
        << told;
    cam.clearFault(camsim::Link::Command);
}

}  // namespace
