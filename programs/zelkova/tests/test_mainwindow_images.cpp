// Images between the PC and the camera: image files chosen in the open dialog go to a simulated
// network camera's RAM drive by FTP (in the dialog's order) and the camera acquires from them until
// it is switched back to its sensor; a serial camera (behind a pseudo-terminal offered as COM1)
// gets a one-file dialog; the last image is saved under the camera's name and cycle count as a
// real TIFF or bitmap file; failures are told in boxes and leave the flags as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "forms/menus.h"
#include "forms/prompter.h"
#include "forms/testing/userinput.h"
#include "forms/toolbar.h"
#include "kit/connection.h"
#include "kit/eventadaptor.h"
#include "kit/tests/access_testing.h"
#include "kit/zelkit_ids.h"
#include "platform/com/cocreate.h"
#include "platform/win/messages.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/mainwindow/imagefilerules.h"
#include "programs/zelkova/tests/mainwindow_state_testing.h"
#include "programs/zelkova/tests/zelkova_image_testing.h"
#include "sim/record.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvImageReport.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;
using Lines = std::vector<std::string>;

constexpr const char* kTransferError = "Error transferring files to camera:  ";

// The program with a camera in focus; the camera's command lines (queries left out), the files
// its FTP receiver stored in order, and the broadcasts every window hears.
struct Images : ProgramSession {
    std::mutex storedMu;
    Lines stored;
    std::atomic<bool> silent{false};  // the camera fell silent after storing a file (its FTP fault)

    // The camera's activity reports write to the list above, so it stops before the list goes.
    ~Images() {
        program.reset();
        cam.reset();
    }

    // A network camera with its FTP receiver on port 21, this program in control.
    bool startNetwork() {
        camsim::CameraConfig cfg = imageCamera();
        cfg.ftpPort = 21;
        cfg.activity = [this](const std::string& line) {
            const std::string lead = "ftp link: stored ";
            if (line.rfind("ftp link: silent after ", 0) == 0) silent = true;
            std::lock_guard<std::mutex> lk(storedMu);
            if (line.rfind(lead, 0) == 0) stored.push_back(line.substr(lead.size()));
        };
        if (!startProgram(cfg) || !focusNetwork() || !waitForReset()) return false;
        const bool control = takeControl();
        take();
        return control && listen();
    }
    // A serial camera offered as COM1 whose cycle counter stands at `cycles`; it waits for a
    // trigger, so a report request stays outstanding until the test triggers.
    bool startSerial(int cycles = 0, const std::function<void(camsim::CameraConfig&)>& tweak = {}) {
        camsim::CameraConfig cfg = accesstest::serialCamera("SERIALCAM", 1, dir);
        cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 64, 48);
        cfg.countCycle = cycles;
        if (tweak) tweak(cfg);
        if (!startProgram(cfg, {{"TRIG", "T"}}, 1) || !focusSerial(1)) return false;
        const bool ready = waitForReset() && waitForReports();
        take();
        return ready;
    }
    nvforms::ScriptedPrompter& prompts() { return program->prompts(); }
    // The lines the camera received since the last call, queries and the serial line's empty
    // wake-up lines left out.
    Lines take() {
        return takeLines([](const std::string& l) { return !l.empty() && l.find('?') == std::string::npos; });
    }
    Lines storedFiles() {
        std::lock_guard<std::mutex> lk(storedMu);
        return stored;
    }
    void click(const char* entry) { main().menu(entry)->Click(); }
    std::string info() { return fieldText(*program, "Info2"); }
    // The newest record on the window's image and the name of the image file it came from.
    nvcom::ComPtr<IDvCycleReport> newest() {
        nvcom::ComPtr<IDvCycleReportCollection> records;
        const nvforms::ComRef all = imageView(*program)->Records();
        if (all) all->QueryInterface(IDvCycleReportCollection::IID_, records.putVoid());
        nvcom::ComPtr<IDvCycleReport> rec;
        if (records) records->get_Item(nvcom::Variant(LONG{1}), rec.put());
        return rec;
    }
    std::string newestImageFile() {
        nvcom::ComPtr<IDvCycleReport> rec = newest();
        nvcom::ComPtr<IDvImageReport> image;
        nvcom::Bstr name;
        if (!rec || FAILED(rec->get_ReportImage(image.put())) || !image || FAILED(image->get_ImageFileName(name.put())))
            return "<none>";
        return name.str();
    }
    // One cycle of the camera, shown by the window.
    bool cycle() {
        const long before = newestCycle(*program);
        cam->trigger();
        return windowtest::qtPumpUntil([&] { return newestCycle(*program) > before; }, kBudgetMs);
    }
};

// The progress window of the transfer under way, while it is on the screen.
QWidget* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("CFtpProgressDlg") && w->isVisible()) return w;
    return nullptr;
}

// What a transfer's progress window showed while it stood, and its Cancel pressed when `stopAt`
// says so (checked every 20 ms while the load runs).
struct ProgressWatch {
    std::string heading, file;
    int highest = -1, range = 0;
    bool cancelled = false;
    std::function<bool(QProgressBar&)> stopAt;
    std::string shot;  // the window as the user saw it, under this name in $NORVALE_TEST_SHOTS when set
    QTimer timer;

    ProgressWatch() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* w = progressWindow();
            if (!w) return;
            auto* bar = w->findChild<QProgressBar*>(QStringLiteral("1000"));
            auto* heading1 = w->findChild<QLabel*>(QStringLiteral("1001"));
            auto* file1 = w->findChild<QLabel*>(QStringLiteral("1002"));
            if (!bar || !heading1 || !file1) return;
            heading = heading1->text().toStdString();
            file = file1->toolTip().toStdString();
            highest = std::max(highest, bar->value());
            range = bar->maximum();
            if (cancelled || !stopAt || !stopAt(*bar)) return;
            if (const char* shots = std::getenv("NORVALE_TEST_SHOTS"); shots && !shot.empty())
                w->grab().save(QString::fromLocal8Bit(shots) + QLatin1Char('/') + QString::fromStdString(shot));
            if (auto* cancel = w->findChild<QPushButton*>(QStringLiteral("2"))) {
                cancel->click();
                cancelled = true;
            }
        });
        timer.start();
    }
};

// Files of the test's own, with contents of their own, in a folder of their own.
struct LocalImages {
    testsupport::TempDir folder;
    explicit LocalImages(const Lines& names) {
        for (const std::string& n : names) testsupport::writeFile(folder.file(n), "picture " + n + std::string(300, 'x'));
    }
    long total(const Lines& names) const {
        long n = 0;
        for (const std::string& name : names) n += static_cast<long>(testsupport::readFile(folder.file(name)).size());
        return n;
    }
};

TEST(MainWindowImages, ThreeFilesGoInTheDialogsOrderAndTheCameraAcquiresFromThemUntilItsSensorIsChosen) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Images s;
    ASSERT_TRUE(s.startNetwork());
    const Lines names = {"c.tif", "a.bmp", "b.bmp"};
    LocalImages local(names);
    zelkova::g_UsingImageFiles = false;
    // Where the program saves its pictures.
    testsupport::TempDir saves;
    const std::string savedBefore = std::exchange(zelkova::g_ImageSaveDirectory, saves.path());

    s.prompts().expectOpenFiles(local.folder.path(), names);
    s.click("ImageFiles");
    s.prompts().checkAllAsked();
    ASSERT_EQ(s.prompts().asked().size(), 1u);
    const nvforms::FileRequest& request = s.prompts().asked()[0].file;
    EXPECT_EQ(request.title, "Select Images");
    EXPECT_EQ(request.filter, "Images (*.bmp;*.tif)|*.bmp;*.tif");
    EXPECT_EQ(request.fileName, "");
    EXPECT_NE(request.flags & nvforms::cdlOFNAllowMultiselect, 0);
    EXPECT_EQ(request.initDir, saves.path()) << "the first dialog opens where the program saves pictures";

    EXPECT_EQ(s.take(), (Lines{"CAPTURE CAMERA", "drivecreate files " + std::to_string(local.total(names) + 32768),
                               "CAPTURE FILES"}));
    EXPECT_EQ(s.storedFiles(), (Lines{"/filesd0/c.tif", "/filesd0/a.bmp", "/filesd0/b.bmp"}));
    const auto files = s.cam->receivedFiles();
    for (const std::string& n : names) {
        ASSERT_EQ(files.count("/filesd0/" + n), 1u) << n;
        const std::vector<uint8_t>& bytes = files.at("/filesd0/" + n);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), testsupport::readFile(local.folder.file(n))) << n;
    }
    EXPECT_TRUE(zelkova::g_UsingImageFiles);
    EXPECT_FALSE(s.main().sendingImageFiles());
    EXPECT_EQ(s.takeHeard(), (Lines{"BasicInterface UPDATEPHOTO"}));

    // The camera's records now tell the file each image came from, and the window shows it.
    ASSERT_TRUE(s.cycle());
    EXPECT_EQ(s.newestImageFile(), "a.bmp");
    EXPECT_EQ(s.info(), " a.bmp");
    ASSERT_TRUE(s.cycle());
    EXPECT_EQ(s.newestImageFile(), "b.bmp");

    s.click("UseCamera");
    EXPECT_EQ(s.take(), (Lines{"CAPTURE CAMERA", "DRIVEDELETE FILES"}));
    EXPECT_FALSE(zelkova::g_UsingImageFiles);
    EXPECT_EQ(s.takeHeard(), (Lines{"BasicInterface UPDATEPHOTO"}));
    EXPECT_TRUE(s.cam->receivedFiles().empty());
    ASSERT_TRUE(s.cycle());
    EXPECT_EQ(s.newestImageFile(), "");

    // The next dialog opens in the folder the files were chosen in.
    s.prompts().expectCancel(nvforms::PromptKind::OpenFile);
    s.click("ImageFiles");
    s.prompts().checkAllAsked();
    ASSERT_EQ(s.prompts().asked().size(), 2u);
    EXPECT_EQ(s.prompts().asked()[1].file.initDir, local.folder.path());
    EXPECT_EQ(s.take(), Lines{});
    zelkova::g_ImageSaveDirectory = savedBefore;
}

// A serial camera gets a one-file dialog: the file chosen goes over the line, and a cancelled
// dialog sends nothing; polling is held off only while the entry runs.
TEST(MainWindowImages, SerialCameraGetsAOneFileDialog) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    LocalImages local({"a.bmp"});
    const std::string create = "drivecreate files " + std::to_string(local.total({"a.bmp"}) + 32768);
    const struct {
        const char* what;
        bool cancel;
        Lines sent;
    } table[] = {
        {"cancelled", true, {"REPORTCANCEL", "CONTROL"}},
        {"one file", false,
         {"REPORTCANCEL", "CONTROL", "CAPTURE CAMERA", create, "!DATAREPORT /filesd0/a.bmp", "CAPTURE FILES"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        Images s;
        ASSERT_TRUE(s.startSerial());
        s.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera COM1:?");
        if (row.cancel) s.prompts().expectCancel(nvforms::PromptKind::OpenFile);
        else s.prompts().expectOpenFile(local.folder.file("a.bmp"));
        s.click("ImageFiles");
        s.prompts().checkAllAsked();
        ASSERT_EQ(s.prompts().asked().size(), 2u);
        const nvforms::FileRequest& request = s.prompts().asked()[1].file;
        EXPECT_EQ(request.flags & nvforms::cdlOFNAllowMultiselect, 0);
        EXPECT_EQ(request.title, "Select Images");
        EXPECT_EQ(s.take(), row.sent);
        const auto files = s.cam->receivedFiles();
        EXPECT_EQ(files.count("/filesd0/a.bmp"), row.cancel ? 0u : 1u);
        if (!row.cancel && files.count("/filesd0/a.bmp")) {
            const std::vector<uint8_t>& bytes = files.at("/filesd0/a.bmp");
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), testsupport::readFile(local.folder.file("a.bmp")));
        }
        EXPECT_EQ(zelkova::g_UsingImageFiles, !row.cancel);
        EXPECT_FALSE(s.main().SerialHookSuspended());
        zelkova::g_UsingImageFiles = false;
    }
}

TEST(MainWindowImages, NothingToSaveBeforeARecord) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Images s;
    ASSERT_TRUE(s.startNetwork());
    testsupport::TempDir folder;
    zelkova::g_ImageSaveDirectory = folder.path();
    s.click("SaveCurrentImage");
    EXPECT_EQ(s.info(), " No image to save");
    EXPECT_TRUE(QDir(QString::fromStdString(folder.path())).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(s.prompts().asked().empty());
}

// F9 saves the image shown, and says so in the status bar until the program has something else to
// say there: the camera's images from its sensor, which name no file, keep coming and leave the
// message; the name of an image the camera read from a file replaces it.
TEST(MainWindowImages, TheSavedMessageStaysWhileImagesFromTheSensorArrive) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Images s;
    ASSERT_TRUE(s.startNetwork());
    s.cam->setRecord(camsim::sampleRecord(camsim::kVerifyNone, 64, 48));
    testsupport::TempDir folder;
    zelkova::g_ImageSaveDirectory = folder.path();
    ASSERT_TRUE(s.cycle());
    EXPECT_EQ(s.newestImageFile(), "") << "an image from the sensor";

    s.click("SaveCurrentImage");
    const QStringList saved = QDir(QString::fromStdString(folder.path())).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1) << s.info();
    const std::string message = " Image saved as " + folder.file(saved.front().toStdString());
    EXPECT_EQ(s.info(), message);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(s.cycle());
        EXPECT_EQ(s.info(), message) << "cycle " << i;
    }

    camsim::CycleRecord fromFile = s.cam->record();
    fromFile.ImageFileName = "shot0009.bmp";
    fromFile.CountCycle = newestCycle(*s.program) + 1;
    ASSERT_TRUE(pushAndWait(*s.program, *s.cam, fromFile));
    EXPECT_EQ(s.info(), " shot0009.bmp");
}

// Report 42 of the serial camera COM1 with its image: saved as <folder>/COM1_000000042 with the
// extension of the preferred format, a file the image tools read; a missing folder gives the one
// warning and no message of a save.
TEST(MainWindowImages, SavedUnderTheCameraAndCycleInThePreferredFormat) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Images s;
    ASSERT_TRUE(s.startSerial(41));
    s.main().setGrabPending(true);
    s.program->clock().advance(2000);
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return s.received("REPORTREQ  27 1"); }, kBudgetMs));
    s.cam->trigger();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return newestCycle(*s.program) == 42; }, kBudgetMs));

    testsupport::TempDir folder;
    zelkova::g_ImageSaveDirectory = folder.path();
    const struct {
        const char* format;
        const char* extension;
        const char* tool;  // prints the file's kind and size, exits 0 only for a file it reads
        const char* expect;
    } table[] = {
        {"TIF", ".tif", "/usr/bin/tiffinfo", "Image Width: 64 Image Length: 48"},
        {"bmp", ".bmp", "/usr/bin/identify", "BMP3 64x48"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.format);
        ASSERT_EQ(zelkova::g_RegHelper->SetAppSetting(nvcom::Bstr("ImageSaveFormat"), nvcom::Bstr(row.format),
                                                      nvcom::Bstr("General")),
                  S_OK);
        s.click("SaveCurrentImage");
        const std::string path = folder.path() + "/COM1_000000042" + row.extension;
        EXPECT_EQ(s.info(), " Image saved as " + path);
        std::string out;
        EXPECT_EQ(testsupport::run(std::string(row.tool) + " '" + path + "' 2>&1", &out), 0) << out;
        EXPECT_NE(out.find(row.expect), std::string::npos) << out;
    }

    zelkova::g_ImageSaveDirectory = folder.file("missing");
    s.prompts()
        .expectMessage(nvforms::vbOK)
        .text("Image directory specified in preferences does not exit")
        .title("Warning")
        .style(nvforms::vbExclamation);
    const std::string before = s.info();
    s.click("SaveCurrentImage");
    s.prompts().checkAllAsked();
    EXPECT_EQ(s.info(), before);
    EXPECT_FALSE(QDir(QString::fromStdString(folder.file("missing"))).exists());
}

// A failed step ends the load there: the box tells the error's number and description, the sending
// flag is down again and whether the camera acquires from files is as it was.
TEST(MainWindowImages, AFailedLoadIsToldAndLeavesTheFlags) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    const Lines names = {"a.bmp"};
    LocalImages local(names);
    const std::string create = "drivecreate files " + std::to_string(local.total(names) + 32768);
    const struct {
        const char* what;
        std::function<void(camsim::Camera&)> fault;
        Lines sent;
        std::string text;  // the box's text, up to its description when it ends in "..."
        bool usingBefore;  // whether the camera acquired from image files before: it still does after
    } table[] = {
        {"the camera refuses the sensor",
         [](camsim::Camera& cam) { cam.setScriptedReply("CAPTURE", {{}, "ERROR"}); },
         {"CAPTURE CAMERA"},
         std::string(kTransferError) + "80004005 - The camera refused CAPTURE CAMERA: !CAPTURE ERROR", true},
        {"the camera refuses to prepare its drive",
         [](camsim::Camera& cam) { cam.setScriptedReply("drivecreate", {{}, "ERROR"}); },
         {"CAPTURE CAMERA", create},
         std::string(kTransferError) + "80004005 - RAM drive control command failed, transfer aborted: " +
             "!drivecreate ERROR",
         false},
        {"the FTP receiver refuses the upload",
         [](camsim::Camera& cam) { cam.setRefuseConnections(camsim::Link::Ftp, true); },
         {"CAPTURE CAMERA", create},
         std::string(kTransferError) + "80004005 - ...", false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        Images s;
        ASSERT_TRUE(s.startNetwork());
        row.fault(*s.cam);
        zelkova::g_UsingImageFiles = row.usingBefore;
        s.prompts().expectOpenFile(local.folder.file("a.bmp"));
        s.prompts().expectMessage(nvforms::vbOK).style(nvforms::vbCritical).title(nvforms::programTitle());
        s.click("ImageFiles");
        s.prompts().checkAllAsked();
        ASSERT_EQ(s.prompts().asked().size(), 2u);
        const std::string text = s.prompts().asked()[1].text;
        if (row.text.ends_with("...")) {
            const std::string lead = row.text.substr(0, row.text.size() - 3);
            EXPECT_EQ(text.substr(0, lead.size()), lead);
            EXPECT_GT(text.size(), lead.size()) << "a description follows";
        } else {
            EXPECT_EQ(text, row.text);
        }
        EXPECT_EQ(s.take(), row.sent);
        EXPECT_TRUE(s.storedFiles().empty());
        EXPECT_FALSE(s.main().sendingImageFiles());
        EXPECT_EQ(zelkova::g_UsingImageFiles, row.usingBefore);
        EXPECT_EQ(s.takeHeard(), Lines{});
        zelkova::g_UsingImageFiles = false;
    }
}

// A network camera whose FTP receiver is gone (nothing listens on its FTP port) still prepares its
// image drive when the upload begins, which empties it: the box says, after the error, that the
// images it held are gone and how a simulated camera gets a receiver (the camsim beside the
// program); the camera holds no image file afterwards and stays on its sensor.
TEST(MainWindowImages, AnUploadToACameraWithoutAnFtpReceiverSaysItsImagesAreGone) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Images s;
    ASSERT_TRUE(s.startNetwork());
    LocalImages local({"a.bmp", "b.bmp"});
    s.prompts().expectOpenFile(local.folder.file("a.bmp"));
    s.click("ImageFiles");
    ASSERT_EQ(s.cam->receivedFiles().count("/filesd0/a.bmp"), 1u) << "the camera holds an image file";
    zelkova::g_UsingImageFiles = false;
    s.take();

    s.cam->setRefuseConnections(camsim::Link::Ftp, true);
    s.prompts().expectOpenFile(local.folder.file("b.bmp"));
    s.prompts().expectMessage(nvforms::vbOK).style(nvforms::vbCritical).title(nvforms::programTitle());
    s.click("ImageFiles");
    s.prompts().checkAllAsked();
    ASSERT_EQ(s.prompts().asked().size(), 3u);
    const std::string camsim = QCoreApplication::applicationDirPath().toStdString() + "/camsim";
    EXPECT_EQ(s.prompts().asked()[2].text,
              std::string(kTransferError) +
                  "80004005 - Failed to connect FTP to CAM-A(127.0.0.2): nothing accepts connections on its FTP port "
                  "21 (no FTP receiver)\n\n"
                  "The camera has no FTP receiver, so it cannot take image files over the network. Its image drive "
                  "was emptied when the upload began: the image files it held before are gone. A simulated camera has "
                  "an FTP receiver only when it may open port 21: give it the right with \"sudo setcap "
                  "cap_net_bind_service=+ep " +
                  camsim + "\" (again each time that file is built or installed anew) and start it again.");
    EXPECT_EQ(s.take(), (Lines{"CAPTURE CAMERA", "drivecreate files " + std::to_string(local.total({"b.bmp"}) + 32768)}));
    EXPECT_TRUE(s.cam->receivedFiles().empty()) << "a.bmp went with the drive";
    EXPECT_FALSE(zelkova::g_UsingImageFiles);
    EXPECT_FALSE(s.main().sendingImageFiles());
}

// A camera that stops answering once it has the file: the window's events keep running while the
// upload waits for its word (a timer fires), the progress window's Cancel stops the upload, and
// the file the camera kept unconfirmed is deleted again. The user stopped it, so no box tells of
// it, but the message says that part of the file may remain (the silent camera never confirmed
// the delete); the camera stays on its sensor.
TEST(MainWindowImages, AnUploadToACameraThatStopsAnsweringCanBeCancelledAndLeavesNoFile) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Images s;
    ASSERT_TRUE(s.startNetwork());
    const Lines names = {"a.bmp"};
    LocalImages local(names);
    camsim::Fault silence;
    silence.kind = camsim::FaultKind::Silence;
    s.cam->setFault(camsim::Link::Ftp, silence);
    zelkova::g_UsingImageFiles = false;

    int ticks = 0, ticksWhileSilent = 0;
    bool cancelled = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (!s.silent || cancelled || ++ticksWhileSilent < 5) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != "CFtpProgressDlg" || !w->isVisible()) continue;
            if (auto* cancel = w->findChild<QPushButton*>(QStringLiteral("2"))) {
                cancel->click();
                cancelled = true;
            }
        }
    });
    timer.start();
    s.prompts().expectOpenFile(local.folder.file("a.bmp"));
    s.click("ImageFiles");
    timer.stop();
    s.prompts().checkAllAsked();
    EXPECT_EQ(s.prompts().asked().size(), 1u) << "no box";
    EXPECT_TRUE(cancelled) << ticks << " ticks";
    EXPECT_GE(ticksWhileSilent, 5);
    EXPECT_EQ(s.info(),
              " Image files not loaded: the upload was cancelled; part of /filesd0/a.bmp may remain on the camera");
    EXPECT_EQ(s.storedFiles(), (Lines{"/filesd0/a.bmp"})) << "the camera had it";
    EXPECT_TRUE(s.cam->receivedFiles().empty()) << "and it is deleted again";
    EXPECT_EQ(s.take(), (Lines{"CAPTURE CAMERA", "drivecreate files " + std::to_string(local.total(names) + 32768)}));
    EXPECT_FALSE(zelkova::g_UsingImageFiles);
    EXPECT_FALSE(s.main().sendingImageFiles());
}

// A serial upload shows its progress in the window a network upload has, and its Cancel stops it:
// the camera is told to stop receiving (it keeps no file), nothing is told in a box, the camera
// stays on its sensor, and polling goes on at once.
TEST(MainWindowImages, ASerialUploadShowsItsProgressAndCanBeCancelled) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Images s;
    ASSERT_TRUE(s.startSerial());
    testsupport::TempDir folder;
    const std::string big = folder.file("big.bmp");
    testsupport::writeFile(big, std::string(1 << 20, 'p'));
    s.take();
    ProgressWatch watch;
    watch.stopAt = [](QProgressBar& bar) { return bar.value() >= bar.maximum() / 4; };
    watch.shot = "zelkova_serial_upload_progress.png";
    s.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera COM1:?");
    s.prompts().expectOpenFile(big);
    s.click("ImageFiles");
    s.prompts().checkAllAsked();
    EXPECT_EQ(s.prompts().asked().size(), 2u) << "no box";
    EXPECT_TRUE(watch.cancelled);
    EXPECT_EQ(watch.heading, "Copying files to COM1...");
    EXPECT_EQ(watch.file, big);
    EXPECT_GT(watch.highest, 0);
    EXPECT_LT(watch.highest, watch.range);
    EXPECT_EQ(progressWindow(), nullptr) << "the window goes with the upload";
    EXPECT_EQ(s.info(), " Image files not loaded: the upload was cancelled");
    EXPECT_EQ(s.take(), (Lines{"REPORTCANCEL", "CONTROL", "CAPTURE CAMERA",
                               "drivecreate files " + std::to_string((1 << 20) + 32768), "!DATAREPORT /filesd0/big.bmp"}));
    EXPECT_TRUE(s.cam->receivedFiles().empty());
    EXPECT_FALSE(zelkova::g_UsingImageFiles);
    EXPECT_FALSE(s.main().SerialHookSuspended());
    // The camera left its receive on the cancel: the next request reaches it as a command.
    s.program->clock().advance(2000);
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return s.received("REPORTREQ  27 0"); }, kBudgetMs));
}

// A name typed for a file that is not there: the dialog takes only files that exist, and should
// such a name come all the same, the upload ends before its drive command, so the camera keeps
// the image files it had.
TEST(MainWindowImages, AMissingFileLeavesTheCamerasImageFilesAsTheyWere) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Images s;
    ASSERT_TRUE(s.startSerial());
    LocalImages local({"a.bmp"});
    s.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera COM1:?");
    s.prompts().expectOpenFile(local.folder.file("a.bmp"));
    s.click("ImageFiles");
    ASSERT_EQ(s.cam->receivedFiles().count("/filesd0/a.bmp"), 1u);
    s.take();
    const std::string missing = local.folder.file("s.bmp");
    s.prompts().expectOpenFile(missing);
    s.prompts().expectMessage(nvforms::vbOK).style(nvforms::vbCritical);
    s.click("ImageFiles");
    s.prompts().checkAllAsked();
    ASSERT_EQ(s.prompts().asked().size(), 4u);
    EXPECT_NE(s.prompts().asked()[2].file.flags & nvforms::cdlOFNFileMustExist, 0);
    EXPECT_EQ(s.prompts().asked()[3].text,
              std::string(kTransferError) + "80040D48 - Failed to transfer file " + missing);
    EXPECT_EQ(s.take(), (Lines{"REPORTCANCEL", "CAPTURE CAMERA"}));
    const auto files = s.cam->receivedFiles();
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(files.count("/filesd0/a.bmp"), 1u);
    EXPECT_FALSE(s.main().SerialHookSuspended());
}

// A serial camera that stops reading in the middle of a file (paused for longer than the upload
// waits for an answer): the upload fails and says so; the camera is told to stop receiving, so once
// it reads again it takes the requests of the polling, which resumes by itself.
TEST(MainWindowImages, PollingResumesAfterASerialUploadThatFailed) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Images s;
    ASSERT_TRUE(s.startSerial(0, [](camsim::CameraConfig& cfg) {
        cfg.receiveStallAtBlock = 3;
        cfg.receiveStallMs = 20000;  // longer than the 15 s the upload waits for an answer
    }));
    testsupport::TempDir folder;
    const std::string file = folder.file("a.bmp");
    testsupport::writeFile(file, std::string(4000, 'p'));
    s.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera COM1:?");
    s.prompts().expectOpenFile(file);
    s.prompts().expectMessage(nvforms::vbOK).style(nvforms::vbCritical);
    s.click("ImageFiles");
    s.prompts().checkAllAsked();
    ASSERT_EQ(s.prompts().asked().size(), 3u);
    EXPECT_EQ(s.prompts().asked()[2].text, std::string(kTransferError) + "80040D46 - Failed to transfer file " + file +
                                               ": the camera did not answer, so it was told to stop receiving");
    EXPECT_FALSE(s.main().SerialHookSuspended());
    s.take();
    // Requests go out from the polling; the first one that the camera reads as a command (once it
    // reads again) shows that it left its receive.
    EXPECT_TRUE(windowtest::qtPumpUntil(
        [&] {
            s.program->clock().advance(2000);
            return s.received("REPORTREQ  27 0");
        },
        3 * kBudgetMs));
    EXPECT_TRUE(s.cam->receivedFiles().empty());
}

// A serial upload that ends on anything but the user's Cancel is told in the upload's box in words
// that fit what ended it: the camera's own refusal (CAN CAN), a single stray cancel byte on the line
// (noise), the camera asking for one block again and again until the PC gives up. Where the PC
// ended it, the camera is told to stop receiving (it reads CAN CAN) and so takes the polling's
// next request as a command: the polling goes on by itself. What the status bar said of the upload
// before is gone from beside the box.
TEST(MainWindowImages, ASerialUploadThatEndsOnTheLineIsToldInItsOwnWords) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    struct Case {
        const char* what;
        std::function<void(camsim::CameraConfig&)> fault;
        const char* result;  // the error code in the box
        const char* words;   // what the box says after the file
        const char* cameraSaw;  // how the camera's receive ended
    };
    const Case cases[] = {
        {"the camera cancels", [](camsim::CameraConfig& cfg) { cfg.receiveCancelAtBlock = 2; }, "80004005",
         "the camera cancelled the transfer", "cancelled by receiver"},
        {"one stray CAN", [](camsim::CameraConfig& cfg) { cfg.receiveNoiseCanAtBlock = 2; }, "80004005",
         "a stray cancel byte came over the line (line noise), so the transfer was broken off and the camera told "
         "to stop receiving",
         "cancelled by sender (CAN CAN)"},
        {"a run of NAKs", [](camsim::CameraConfig& cfg) { cfg.receiveNakFromBlock = 2; }, "80004005",
         "the camera asked for the same block more than 10 times, so the transfer was given up and the camera told "
         "to stop receiving",
         "cancelled by sender (CAN CAN)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Images s;
        ASSERT_TRUE(s.startSerial(0, c.fault));
        LocalImages local({"a.bmp"});
        statusField(*s.program, "Info2")->setCaption(QString::fromLatin1(zelkova::kImageUploadCancelled));
        std::string besideTheBox = "not asked";
        s.prompts().expectMessage(nvforms::vbYes).text("Do you wish to control the camera COM1:?");
        s.prompts().expectOpenFile(local.folder.file("a.bmp"));
        s.prompts()
            .expectMessage(nvforms::vbOK)
            .style(nvforms::vbCritical)
            .title(nvforms::programTitle())
            .whenAsked([&] { besideTheBox = s.info(); });
        s.click("ImageFiles");
        EXPECT_EQ(besideTheBox.find(zelkova::kImageUploadCancelled), std::string::npos) << besideTheBox;
        s.prompts().checkAllAsked();
        ASSERT_EQ(s.prompts().asked().size(), 3u);
        EXPECT_EQ(s.prompts().asked()[2].text, std::string(kTransferError) + c.result + " - Failed to transfer file " +
                                                   local.folder.file("a.bmp") + ": " + c.words);
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !s.cam->receiveOutcomes().empty(); }, kBudgetMs));
        EXPECT_EQ(s.cam->receiveOutcomes(), Lines{c.cameraSaw});
        EXPECT_TRUE(s.cam->receivedFiles().empty());
        EXPECT_FALSE(zelkova::g_UsingImageFiles);
        EXPECT_FALSE(s.main().sendingImageFiles());
        EXPECT_FALSE(s.main().SerialHookSuspended());
        s.take();
        EXPECT_TRUE(windowtest::qtPumpUntil(
            [&] {
                s.program->clock().advance(2000);
                return s.received("REPORTREQ  27 0");
            },
            kBudgetMs))
            << "the polling came back";
    }
}

// Two cameras: image files go to CAM-A, and the user clicks CAM-B's button while they go. The click
// waits for the upload: CAM-A gets the files and "CAPTURE FILES", and only then gives up control
// as the focus moves to CAM-B, which gets no command of the upload.
TEST(MainWindowImages, ACameraChosenDuringAnUploadWaitsForIt) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::CameraConfig otherCfg = imageCamera();
    otherCfg.address = "127.0.0.3";
    otherCfg.name = "CAM-B";
    otherCfg.ftpPort = 21;
    camsim::Camera other(otherCfg);  // goes after the program, which is linked to it at the end
    ASSERT_TRUE(other.start());
    Images s;
    storeValues("Cameras", {{"NumCameras", "2"}, {"1", "127.0.0.2"}, {"2", "127.0.0.3"}});
    ASSERT_TRUE(s.startNetwork());
    nvforms::Button* otherButton = nullptr;
    auto* toolbar = s.main().findChild<nvforms::Toolbar*>(QStringLiteral("CamToolbar"));
    ASSERT_TRUE(toolbar);
    for (int i = 1; i <= toolbar->Buttons().Count(); ++i)
        if (toolbar->Buttons(i)->Caption() == QLatin1String("127.0.0.3")) otherButton = toolbar->Buttons(i);
    ASSERT_TRUE(otherButton);
    testsupport::TempDir folder;
    const std::string file = folder.file("big.bmp");
    testsupport::writeFile(file, std::string(16 << 20, 'p'));
    bool clicked = false;
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (clicked || !progressWindow()) return;
        nvforms::testing::QueueClick(otherButton->widget());
        clicked = true;
    });
    user.start();
    s.take();
    s.prompts().expectOpenFile(file);
    s.click("ImageFiles");
    EXPECT_TRUE(clicked);
    const auto focusedOnOther = [&] {
        nvcom::ComPtr<IDvDevice> focus;
        nvcom::Bstr address;
        return SUCCEEDED(s.main().coordinator()->DeviceFocusGet(focus.put())) && focus &&
               SUCCEEDED(focus->get_IPAddress(address.put())) && address.str() == "127.0.0.3";
    };
    EXPECT_TRUE(windowtest::qtPumpUntil(focusedOnOther, kBudgetMs)) << "the held click came after the upload";
    user.stop();
    s.prompts().checkAllAsked();
    EXPECT_EQ(s.prompts().asked().size(), 1u) << "no box";
    EXPECT_EQ(s.cam->receivedFiles().count("/filesd0/big.bmp"), 1u);
    EXPECT_EQ(s.take(), (Lines{"CAPTURE CAMERA", "drivecreate files " + std::to_string((16 << 20) + 32768),
                               "CAPTURE FILES", "RELEASE"}));
    for (const std::string& line : other.commandLog()) {
        EXPECT_EQ(line.rfind("CAPTURE", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("drivecreate", 0), std::string::npos) << line;
    }
    EXPECT_TRUE(other.receivedFiles().empty());
}

// The main window closed with its close box while the files go (network and serial camera; the
// camera has stopped answering meanwhile): the close waits for the upload, which stops for it at
// once, with no box; then the window closes as it always does, control given back, and the
// program ends without touching anything the close let go of.
TEST(MainWindowImages, AWindowClosedDuringAnUploadStopsItAndCloses) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial camera" : "network camera");
        Images s;
        if (serial) {
            ASSERT_TRUE(s.startSerial(0, [](camsim::CameraConfig& cfg) {
                cfg.receiveStallAtBlock = 3;
                cfg.receiveStallMs = 600000;  // it never reads again while the test runs
            }));
            ASSERT_TRUE(s.takeControl());
        } else {
            ASSERT_TRUE(s.startNetwork());
            camsim::Fault silence;
            silence.kind = camsim::FaultKind::Silence;
            s.cam->setFault(camsim::Link::Ftp, silence);
        }
        testsupport::TempDir folder;
        const std::string file = folder.file("a.bmp");
        testsupport::writeFile(file, std::string(4000, 'p'));
        const QPointer<zelkova::BasicInterface> main = &s.main();
        bool closeAsked = false;
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // Once the file is on its way and the camera silent (it never took block 3 of the
            // serial file; it stored the network one and answers no more).
            const bool waiting = serial ? progressWindow() != nullptr : s.silent.load();
            if (closeAsked || !waiting || !main) return;
            nvforms::testing::QueueClose(main);
            closeAsked = true;
        });
        closer.start();
        s.take();
        s.prompts().expectOpenFile(file);
        s.click("ImageFiles");
        EXPECT_TRUE(closeAsked);
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return main.isNull(); }, kBudgetMs)) << "the held close came";
        closer.stop();
        s.prompts().checkAllAsked();
        EXPECT_EQ(s.prompts().asked().size(), 1u) << "no box: the user asked for the close";
        EXPECT_TRUE(zelkova::g_MainForm.isNull());
        EXPECT_FALSE(WaitStopRequested());
        EXPECT_FALSE(zelkova::g_UsingImageFiles);
        if (!serial) {
            EXPECT_TRUE(windowtest::qtPumpUntil([&] { return s.received("RELEASE"); }, kBudgetMs));
            EXPECT_FALSE(s.received("CAPTURE FILES"));
        }
    }
}

// A pop-up the toolkit closes while the files go (a tool tip that was up when the upload began, a
// pop-up window closed by the program): no one asked the upload to stop, so it goes whole, with
// no box, and the camera goes on to acquire from the files.
TEST(MainWindowImages, APopUpClosedDuringAnUploadStopsNothing) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    for (const Qt::WindowType type : {Qt::ToolTip, Qt::Popup}) {
        SCOPED_TRACE(type == Qt::ToolTip ? "tool tip" : "pop-up");
        Images s;
        ASSERT_TRUE(s.startNetwork());
        testsupport::TempDir folder;
        const std::string file = folder.file("big.bmp");
        testsupport::writeFile(file, std::string(16 << 20, 'p'));
        // Owned by no window, as the toolkit's tool tip is.
        QPointer<QWidget> popup = new QLabel(QStringLiteral("Image Files"), nullptr, type);
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->show();
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return popup && popup->isVisible(); }, kBudgetMs));
        bool closedDuring = false;
        bool stopAsked = false;
        QTimer toolkit;
        toolkit.setInterval(10);
        QObject::connect(&toolkit, &QTimer::timeout, [&] {
            stopAsked = stopAsked || WaitStopRequested();
            if (closedDuring || !progressWindow() || !popup) return;
            popup->close();
            closedDuring = true;
        });
        toolkit.start();
        s.take();
        s.prompts().expectOpenFile(file);
        s.click("ImageFiles");
        toolkit.stop();
        EXPECT_TRUE(closedDuring);
        EXPECT_FALSE(stopAsked);
        EXPECT_FALSE(WaitStopRequested());
        EXPECT_TRUE(popup.isNull()) << "it closed";
        s.prompts().checkAllAsked();
        EXPECT_EQ(s.prompts().asked().size(), 1u) << "no box";
        EXPECT_EQ(s.cam->receivedFiles().count("/filesd0/big.bmp"), 1u);
        EXPECT_TRUE(s.received("CAPTURE FILES"));
        delete popup.data();
    }
}

// The camera refusing its sensor ends the switch there, and the user hears why; the program still
// knows the camera acquires from image files.
TEST(MainWindowImages, ARefusedSwitchToTheSensorIsToldAndGoesNoFurther) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Images s;
    ASSERT_TRUE(s.startNetwork());
    s.cam->setScriptedReply("CAPTURE", {{}, "ERROR"});
    zelkova::g_UsingImageFiles = true;
    s.prompts()
        .expectMessage(nvforms::vbOK)
        .text("The camera refused CAPTURE CAMERA: !CAPTURE ERROR")
        .style(nvforms::vbExclamation);
    s.click("UseCamera");
    s.prompts().checkAllAsked();
    EXPECT_EQ(s.take(), (Lines{"CAPTURE CAMERA"}));
    EXPECT_TRUE(zelkova::g_UsingImageFiles);
    EXPECT_EQ(s.takeHeard(), Lines{});
    zelkova::g_UsingImageFiles = false;
}

// A name that would change what reaches the camera is refused before anything is sent.
TEST(MainWindowImages, NamesWithQuotesOrControlCharactersAreRefused) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Images s;
    ASSERT_TRUE(s.startNetwork());
    const Lines names = {"a.bmp", "say \"hi\".bmp"};
    LocalImages local(names);
    s.prompts().expectOpenFiles(local.folder.path(), names);
    s.prompts()
        .expectMessage(nvforms::vbOK)
        .text("The image file \"say \"hi\".bmp\" cannot be sent to the camera: its name holds a quote, a wildcard "
              "(* or ?) or a control character. Rename the file and choose it again.")
        .style(nvforms::vbExclamation);
    s.click("ImageFiles");
    s.prompts().checkAllAsked();
    EXPECT_EQ(s.take(), Lines{});
    EXPECT_TRUE(s.storedFiles().empty());
}

}  // namespace

