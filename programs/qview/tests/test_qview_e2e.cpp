// Whole uploads from the viewer's window through the object model to the simulated camera: over
// TCP and over a socat pseudo-terminal registered as a COM port; the records browsed, their images
// saved and read back by Pillow, the folder dialog, a transfer that never ends, one cut short and an
// empty queue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imageview/DvImageView.h"
#include "kit/cameradropdown.h"
#include "tamsyn/IDvCoordinator.h"
#include "kit/verifygrid.h"
#include "platform/com/variant.h"
#include "forms/app.h"
#include "forms/core/manualclock.h"
#include "forms/core/twips.h"
#include "forms/lists.h"
#include "forms/testing/userinput.h"
#include "forms/tests/forms_testing.h"
#include "platform/serial/portnames.h"
#include "testsupport/privatenet.h"
#include "testsupport/ptypair.h"
#include "programs/qview/dialogs.h"
#include "programs/qview/qviewcamera.h"
#include "programs/qview/tests/qview_testing.h"
#include "sim/tests/sim_testing.h"

namespace {

using namespace qviewtest;
using Buttons = std::vector<bool>;  // Refresh, Upload, Clear, Back, Forward, Save, Verify
using Pixels = std::vector<uint8_t>;

constexpr int kWidth = 64, kHeight = 48;

bool released(const camsim::Camera& cam, size_t from) {
    const std::vector<std::string> log = cam.commandLog();
    return std::find(log.begin() + long(std::min(from, log.size())), log.end(), "RELEASE") != log.end();
}

// Runs events until the upload's finishing step has run and, when releases, its "RELEASE" (sent
// after the log's first `from` commands) reached the camera.
bool uploadFinished(const Viewer& v, const camsim::Camera& cam, size_t from, bool releases = true) {
    return windowtest::qtPumpUntil(
        [&] {
            return !v->uploading() && (!releases || released(cam, from)) &&
                   nvforms::Screen::MousePointer() == nvforms::vbDefault;
        },
        kBudgetMs);
}

// Presses "Upload" and runs events until the upload's finishing step has run.
void upload(Viewer& v, const camsim::Camera& cam, bool releases = true) {
    const size_t from = cam.commandLog().size();
    v.press("Upload");
    ASSERT_TRUE(uploadFinished(v, cam, from, releases));
}

nvcom::ComPtr<IDvCycleReport> recordOf(IDvCycleReportCollection* coll, LONG index) {
    nvcom::ComPtr<IDvCycleReport> r;
    if (coll) coll->get_Item(nvcom::Variant(index), r.put());
    return r;
}

LONG countOf(const nvforms::ComRef& coll) {
    LONG n = -1;
    if (auto c = coll.as<IDvCycleReportCollection>()) c->get_Count(&n);
    return n;
}

Pixels pixelsOf(IDvCycleReport* r) {
    nvcom::ComPtr<IDvImageReport> image;
    Pixels out;
    if (!r || FAILED(r->get_ReportImage(image.put())) || !image) return out;
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            SHORT v = -1;
            image->get_Pixel(x, y, &v);
            out.push_back(static_cast<uint8_t>(v));
        }
    return out;
}

// The pixels of an image file as Pillow reads them, or "" when it cannot.
std::string pillowPixels(const std::string& path) {
    const std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                            "sys.stdout.write(im.mode + ' ' + bytes(im.convert('L').getdata()).hex())\" '" + path + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::string hexOf(const Pixels& px) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : px) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Notes every showing of the upload dialog and the values its bar takes, however briefly it is open.
class UploadDialogWatch : public QObject {
public:
    UploadDialogWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~UploadDialogWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && dynamic_cast<cvqview::dlgUpload*>(watched)) ++shown;
        return false;
    }
};

TEST(ViewerUpload, NetworkCameraRecordsAreBrowsed) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(3, camsim::kVerifyAIM, kWidth, kHeight));
    Viewer v;
    v.choose(kCameraAddress);
    EXPECT_EQ(v.gaugeTip(), "3/100 Records");
    ASSERT_EQ(v.enabled(), (Buttons{true, true, true, false, false, false, false}));

    upload(v, cam);
    auto* strip = v->findChild<tamsynui::DvImageView*>(QStringLiteral("imgStrip"));
    auto* image = v->findChild<tamsynui::DvImageView*>(QStringLiteral("imgSelected"));
    auto* form = dynamic_cast<cvqview::VerificationForm*>(
        nvforms::Forms::find(QString::fromLatin1(cvqview::kVerificationFormName)));
    ASSERT_TRUE(form);
    EXPECT_EQ(countOf(strip->Records()), 3);
    EXPECT_EQ(countOf(image->Records()), 1);
    EXPECT_TRUE(nvcom::sameObject(recordOf(image->Records().as<IDvCycleReportCollection>().get(), 1).get(),
                                  recordOf(v->reports(), 1).get()));
    EXPECT_EQ(v->selectedIndex(), 1);
    EXPECT_EQ(form->grid()->reportType(), 1);  // the AIM page of record 1
    EXPECT_EQ(v.enabled(), (Buttons{true, false, false, false, true, true, true}));
    // The camera was released after the records came, and its empty queue read again.
    EXPECT_EQ(queueCommands(cam), (std::vector<std::string>{"PARTQ ?", "PARTQCOUNT ?", "CONTROL", "PARTQREQ",
                                                            "RELEASE", "PARTQ ?", "PARTQCOUNT ?"}));
    EXPECT_EQ(v.gaugeTip(), "0/100 Records");
    const QImage picture = formstest::shot(&v.form(), "qview_uploaded.png");
    EXPECT_FALSE(picture.isNull());

    v.press("Forward");
    v.press("Forward");
    EXPECT_EQ(v->selectedIndex(), 3);
    EXPECT_EQ(strip->TopRecord(), 3);
    EXPECT_EQ(v.enabled(), (Buttons{true, false, false, true, false, true, true}));
    EXPECT_TRUE(nvcom::sameObject(recordOf(image->Records().as<IDvCycleReportCollection>().get(), 1).get(),
                                  recordOf(v->reports(), 3).get()));
    v.press("Back");
    EXPECT_EQ(v->selectedIndex(), 2);
    EXPECT_EQ(strip->TopRecord(), 2);

    // A click on a thumbnail selects its record by identity; a click beside every thumbnail does nothing.
    strip->setTopRecord(1);
    strip->repaint();
    int onFirst = -1, beside = -1;
    for (int x = 0; x < strip->width(); ++x) {
        const nvforms::ComRef hit = strip->CycleReportFromMousePos(x, strip->height() / 2);
        if (hit && onFirst < 0 && nvcom::sameObject(hit.get(), recordOf(v->reports(), 1).get())) onFirst = x;
        if (!hit && beside < 0 && x > 0) beside = x;
    }
    ASSERT_GE(onFirst, 0);
    v->imgStrip_OnLButtonUp(onFirst, strip->height() / 2, 0);
    EXPECT_EQ(v->selectedIndex(), 1);
    if (beside >= 0) {
        v->imgStrip_OnLButtonUp(beside, strip->height() / 2, 0);
        EXPECT_EQ(v->selectedIndex(), 1);
    }

    // "Verify" shows the one form, refilled with the selected record.
    v.form().findChild<nvforms::CommandButton*>(QStringLiteral("VerifyButton"))->setValue(true);
    v.form().findChild<nvforms::CommandButton*>(QStringLiteral("VerifyButton"))->setValue(true);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(nvforms::Forms::find(QString::fromLatin1(cvqview::kVerificationFormName)), form);
    EXPECT_EQ(form->Caption().toStdString(), "Verification Report");
    formstest::shot(form, "qview_verification.png");
    // In the normal state the client area fits the grid with 20 twips to spare (within a pixel);
    // maximized, a new record leaves the window's size alone.
    const int pixelTwips = nvforms::PixelsToTwipsX(1);
    EXPECT_NEAR(form->ScaleWidth(), form->grid()->GridWidth() + 20, pixelTwips);
    EXPECT_NEAR(form->ScaleHeight(), form->grid()->GridHeight() + 20, pixelTwips);
    EXPECT_EQ(form->grid()->size(), form->clientArea()->size());
    form->setWindowState(nvforms::vbMaximized);
    windowtest::qtPumpUntil([&] { return form->WindowState() == nvforms::vbMaximized; }, kBudgetMs);
    const QSize maximized = form->size();
    form->NewRecord(recordOf(v->reports(), 2).get());
    EXPECT_EQ(form->size(), maximized);
    EXPECT_TRUE(v.prompts().asked().empty());
}

TEST(ViewerUpload, SerialCameraSendsBlockCodedImages) {
    TEST_PRIVATE_NETWORK();
    if (!serialtest::haveSocat()) GTEST_SKIP() << "socat missing";
    ASSERT_TRUE(registerServers());
    serialtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(nvserial::RegisterPort(pty.a(), 27));
    camsim::CameraConfig cfg;
    cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
    cfg.udp = false;
    cfg.announceIntervalMs = 0;
    cfg.serialPath = pty.b();
    switchPartQueueOn(cfg);
    camsim::Camera cam(cfg);
    std::string error;
    ASSERT_TRUE(cam.start(&error)) << error;
    const std::vector<camsim::CycleRecord> queue = camsim::samplePartQueue(3, camsim::kVerifyNone, kWidth, kHeight);
    cam.setPartQueue(queue);

    Viewer v;
    v.choose("COM27:");
    ASSERT_EQ(v.gaugeTip(), "3/100 Records");
    const size_t from = cam.commandLog().size();
    UploadDialogWatch watch;
    std::vector<int> percents;
    v.press("Upload");
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] {
            if (auto* dlg = dynamic_cast<cvqview::dlgUpload*>(nvforms::Forms::find(QString::fromLatin1(cvqview::kUploadFormName)))) {
                if (percents.empty() || percents.back() != dlg->Value()) percents.push_back(dlg->Value());
            }
            return released(cam, from) && nvforms::Screen::MousePointer() == nvforms::vbDefault;
        },
        kBudgetMs));
    EXPECT_EQ(queueCommands(cam), (std::vector<std::string>{"PARTQ ?", "PARTQCOUNT ?", "CONTROL", "PARTQREQ 27",
                                                            "RELEASE", "PARTQ ?", "PARTQCOUNT ?"}));
    EXPECT_EQ(watch.shown, 1);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << testing::PrintToString(percents);
    EXPECT_EQ(nvforms::Forms::find(QString::fromLatin1(cvqview::kUploadFormName)), nullptr);
    ASSERT_EQ(countOf(nvforms::ComRef(v->reports())), 3);
    for (LONG i = 1; i <= 3; ++i) {
        const camsim::CycleRecord& sent = queue[static_cast<size_t>(i - 1)];
        const std::vector<uint8_t> coded = camsim::blockImageEncode(25, sent.image->data(), kWidth, kHeight);
        EXPECT_EQ(pixelsOf(recordOf(v->reports(), i).get()),
                  camsim::blockImageDecode(coded.data(), coded.size(), kWidth, kHeight))
            << "record " << i;
    }
    EXPECT_EQ(v.gaugeTip(), "0/100 Records");
    EXPECT_TRUE(v.prompts().asked().empty());
}

// The folder dialog chooses where images go; "bmp" then "Save All" writes BMP files with the
// records' pixels; the format is remembered; without a current camera nothing is written.
TEST(ViewerUpload, SavedImagesFolderAndFormat) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    const std::vector<camsim::CycleRecord> queue = camsim::samplePartQueue(3, camsim::kVerifyNone, kWidth, kHeight);
    cam.setPartQueue(queue);
    testsupport::TempDir dir;
    const std::string folderA = dir.file("a"), folderB = dir.file("b");
    std::filesystem::create_directories(folderA);
    std::filesystem::create_directories(folderB);
    {
        Viewer v;
        v.choose(kCameraAddress);
        upload(v, cam);
        const std::string start = v->saveFolder();

        // The dialog's answers: a clicked folder with OK, OK alone, Cancel; a removed folder opens
        // the list at its parent and OK alone keeps it.
        struct Case {
            const char* name;
            std::string click;  // "" none
            const char* button;
            std::string expected;
        };
        const Case cases[] = {
            {"click and OK", folderB, "btnOK", folderB},
            {"OK alone", "", "btnOK", folderB},
            {"Cancel", folderA, "btnCancel", folderB},
            {"click a", folderA, "btnOK", folderA},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QString shownPath;
            nvforms::onModal(QString::fromLatin1(cvqview::kSelectFolderFormName), [&](nvforms::Form& f) {
                auto* dirs = f.control<nvforms::DirListBox>(QStringLiteral("dirs"));
                if (!c.click.empty()) {
                    dirs->setPath(QString::fromStdString(dir.path()));
                    for (int i = 0; i < dirs->ListCount(); ++i)
                        if (dirs->List(i).toStdString() == c.click) dirs->setListIndex(i);
                    emit dirs->Click();
                }
                shownPath = dirs->Path();
                f.control<nvforms::CommandButton>(QString::fromLatin1(c.button))->setValue(true);
            }, kBudgetMs, [](const QString& name) { ADD_FAILURE() << name.toStdString() << " stayed open"; });
            v.menu("Save", "Folder");
            EXPECT_EQ(v->saveFolder(), c.expected);
        }
        EXPECT_NE(start, folderA);

        std::filesystem::remove(folderA);
        nvforms::onModal(QString::fromLatin1(cvqview::kSelectFolderFormName), [&](nvforms::Form& f) {
            EXPECT_EQ(f.control<nvforms::DirListBox>(QStringLiteral("dirs"))->Path().toStdString(), dir.path());
            f.control<nvforms::CommandButton>(QStringLiteral("btnOK"))->setValue(true);
        }, kBudgetMs);
        v.menu("Save", "Folder");
        EXPECT_EQ(v->saveFolder(), folderA);
        std::filesystem::create_directories(folderA);

        v.press("bmp");
        EXPECT_EQ(v.button("tif").Value(), nvforms::tbrUnpressed);
        v.menu("Save", "All");
        ASSERT_EQ(filesIn(folderA), (std::vector<std::string>{"SIMCAM_000000001.bmp", "SIMCAM_000000002.bmp",
                                                               "SIMCAM_000000003.bmp"}));
        for (size_t i = 0; i < queue.size(); ++i) {
            const std::string path = folderA + "/SIMCAM_00000000" + std::to_string(i + 1) + ".bmp";
            EXPECT_EQ(pillowPixels(path), "L " + hexOf(*queue[i].image)) << path;
        }
        // "Save" is "Current": the selected record alone, in the format chosen.
        v.press("tif");
        v.press("Save");
        EXPECT_EQ(filesIn(folderA).size(), 4u);
        EXPECT_TRUE(std::filesystem::exists(folderA + "/SIMCAM_000000001.tif"));
        v.press("bmp");

        // No current camera: the records are still named after the camera they came from.
        Viewer::focus("");
        v.press("tif");
        v.menu("Save", "All");
        EXPECT_TRUE(v.prompts().asked().empty());
        EXPECT_EQ(filesIn(folderA).size(), 6u);
        EXPECT_TRUE(std::filesystem::exists(folderA + "/SIMCAM_000000003.tif"));
        EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
        v.press("bmp");
    }
    Viewer again;
    EXPECT_EQ(again.button("bmp").Value(), nvforms::tbrPressed);
    EXPECT_FALSE(again->saveAsTif());
}

// The upload's progress window, while one is open.
cvqview::dlgUpload* uploadDialog() {
    return dynamic_cast<cvqview::dlgUpload*>(nvforms::Forms::find(QString::fromLatin1(cvqview::kUploadFormName)));
}

// The user's click on its "Cancel", as the window system delivers it (held while the program waits,
// unless the window takes input then).
void clickCancel() {
    cvqview::dlgUpload* dlg = uploadDialog();
    ASSERT_TRUE(dlg && dlg->isVisible());
    nvforms::testing::QueueClick(dlg->control<nvforms::CommandButton>(QStringLiteral("btnCancel")));
}

// Runs events until the window's link has the camera's announcement of its records.
bool announcementCame(const Viewer& v, const std::string& line) {
    return windowtest::qtPumpUntil(
        [&] {
            if (!v->connection()) return false;
            const std::vector<std::string> lines = cvqview::QueuedLines(*v->connection());
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        kBudgetMs);
}

// A camera on its own address whose queue stalls: it takes the request, announces its records and
// sends none of them until the fault is cleared.
camsim::Fault stallBeforeTheRecords() {
    camsim::Fault stall;
    stall.kind = camsim::FaultKind::StallMidRecord;
    stall.afterRecords = 0;
    stall.atByte = 0;
    return stall;
}

// The progress window and its "Cancel" are there from the start of an upload, before the camera
// answers anything: a "Cancel" while "CONTROL" waits requests nothing, and one while the announced
// records do not come stops the upload and says the camera cleared them. Either way the window
// keeps its camera (its link opens again) and no time-out of its own ends an upload.
TEST(ViewerUpload, CancelFromTheStartOfAnUpload) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(3, camsim::kVerifyNone, kWidth, kHeight));
    nvforms::ManualClock clock;
    Viewer v(&clock);
    v.choose(kCameraAddress);

    // The camera is slow to answer "CONTROL": "Cancel" while it waits.
    cam.setScriptedReply("CONTROL", {{}, "OK", 600000});
    bool shownWhileWaiting = false;
    // The click belongs to this test: it never comes after it (the timer goes with its context).
    QObject during;
    QTimer::singleShot(0, &during, [&] {
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !cam.commandLog().empty() && cam.commandLog().back() == "CONTROL"; },
                                            kBudgetMs));
        shownWhileWaiting = uploadDialog() && uploadDialog()->isVisible();
        clickCancel();
    });
    v.press("Upload");
    EXPECT_TRUE(shownWhileWaiting);
    // The finishing step is a tick of the window's timer, on the stepped clock.
    const auto finished = [&] {
        clock.advance(1);
        return !v->uploading() && nvforms::Screen::MousePointer() == nvforms::vbDefault;
    };
    ASSERT_TRUE(windowtest::qtPumpUntil(finished, kBudgetMs));
    EXPECT_TRUE(v.button("Upload").Enabled());
    EXPECT_TRUE(v.prompts().asked().empty()) << "nothing was requested, nothing lost";
    const std::vector<std::string> afterControl = queueCommands(cam);
    EXPECT_EQ(std::vector<std::string>(afterControl.end() - std::min<long>(4, long(afterControl.size())), afterControl.end()),
              (std::vector<std::string>{"CONTROL", "RELEASE", "PARTQ ?", "PARTQCOUNT ?"}))
        << "the link opened again, the camera released, its queue read again";
    EXPECT_EQ(cam.partQueueSize(), 3u);
    EXPECT_EQ(uploadDialog(), nullptr);
    EXPECT_TRUE(v->connection() && v.button("Refresh").Enabled()) << "the link opened again";
    EXPECT_EQ(v.gaugeTip(), "3/100 Records");
    for (const std::string& c : afterControl) EXPECT_NE(c, "PARTQREQ");
    cam.clearScriptedReplies();

    // The camera takes the request and announces three records, then sends nothing.
    cam.setFault(camsim::Link::Command, stallBeforeTheRecords());
    v.press("Upload");
    ASSERT_TRUE(v->uploading());
    EXPECT_EQ(cam.partQueueSize(), 0u) << "the camera cleared its queue with the request";
    ASSERT_TRUE(announcementCame(v, "!PARTQUEUE 3"));
    ASSERT_TRUE(uploadDialog() && uploadDialog()->isVisible());
    const QImage dialog = formstest::shot(uploadDialog(), "qview_upload_dialog.png");
    EXPECT_FALSE(dialog.isNull());
    clock.advance(10 * 60 * 1000);  // no time-out stops it behind the user's back
    EXPECT_TRUE(v->uploading());
    EXPECT_TRUE(v.prompts().asked().empty());
    v.prompts().expectMessage(nvforms::vbOK).title("Upload Stopped").style(nvforms::vbExclamation)
        .text("PartQueue upload cancelled: 0 of 3 records from SIMCAM received; the remaining 3 were cleared on the "
              "camera with the request.");
    const size_t before = cam.commandLog().size();
    clickCancel();
    ASSERT_TRUE(windowtest::qtPumpUntil(finished, kBudgetMs));
    v.prompts().checkAllAsked();
    const std::vector<std::string> log = cam.commandLog();
    EXPECT_EQ(std::vector<std::string>(log.begin() + long(before), log.end()),
              (std::vector<std::string>{"RELEASE", "PARTQ ?", "PARTQCOUNT ?"}))
        << "on the link opened again";
    EXPECT_TRUE(cam.controller().empty() || cam.controller() == "NONE") << cam.controller();
    EXPECT_EQ(v.gaugeTip(), "0/100 Records");
    EXPECT_EQ(countOf(nvforms::ComRef(v->reports())), 0);
    cam.clearFault(camsim::Link::Command);
}

// Another camera chosen while an upload waits for its records: the upload stops and says what the
// first camera cleared, and nothing of the upload (no "RELEASE" above all) reaches the new camera,
// however long the window runs afterwards.
TEST(ViewerUpload, CameraChangeDuringAnUploadSendsNothingToTheNewCamera) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    TwoCameras cameras;
    ASSERT_TRUE(cameras.start(3, 2, kWidth, kHeight));
    camsim::Camera& camA = cameras.first;
    camsim::Camera& camB = cameras.second;
    nvforms::ManualClock clock;
    Viewer v(&clock);
    v.choose(kCameraAddress);
    camA.setFault(camsim::Link::Command, stallBeforeTheRecords());
    v.press("Upload");
    ASSERT_TRUE(v->uploading());
    ASSERT_TRUE(announcementCame(v, "!PARTQUEUE 3"));

    v.prompts().expectMessage(nvforms::vbOK).title("Upload Stopped").style(nvforms::vbExclamation)
        .text("PartQueue upload stopped by the change of camera: 0 of 3 records from SIMCAM received; the remaining 3 "
              "were cleared on the camera with the request.");
    v.choose(kOtherCameraAddress);
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] {
            clock.advance(1);  // the finishing step is a tick of the window's timer
            return !v->uploading();
        },
        kBudgetMs));
    clock.advance(10 * 60 * 1000);
    windowtest::qtPumpUntil([&] { return false; }, 200);  // whatever is still due would run now
    v.prompts().checkAllAsked();
    for (const std::string& c : camB.commandLog()) EXPECT_TRUE(c == "PARTQ ?" || c == "PARTQCOUNT ?") << c;
    EXPECT_EQ(camB.partQueueSize(), 2u);
    EXPECT_EQ(v.gaugeTip(), "2/100 Records");
    EXPECT_TRUE(v.button("Upload").Enabled());
    EXPECT_EQ(queueCommands(camA), (std::vector<std::string>{"PARTQ ?", "PARTQCOUNT ?", "CONTROL", "PARTQREQ"}));
    // The first camera, sending again, finds its link closed, and with it the control.
    camA.clearFault(camsim::Link::Command);
    EXPECT_TRUE(camA.waitFor([&] { return camA.controller().empty() || camA.controller() == "NONE"; }, kBudgetMs))
        << camA.controller();
}

// Another camera chosen while the first one stalls inside its eleventh record. The coordinator
// lets go of the old camera (closing its link, which hands over the ten records that came whole)
// before it tells the windows of the change, as it does inside the choice: here with the events
// run in between. One box tells of the one change; none calls it an interrupted upload as well.
TEST(ViewerUpload, CameraChangeInsideARecordIsToldInOneBox) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    const auto stalled = std::make_shared<std::atomic<bool>>(false);  // the camera's hook holds it as long as it runs
    camsim::CameraConfig cfgA = networkCamera();
    cfgA.activity = [stalled](const std::string& line) {
        if (line.find("stalls inside a record") != std::string::npos) *stalled = true;
    };
    camsim::Camera camA(cfgA);
    camsim::Camera camB(otherNetworkCamera());
    ASSERT_TRUE(camA.start() && camB.start());
    camA.setPartQueue(camsim::samplePartQueue(100, camsim::kVerifyNone, kWidth, kHeight));
    camB.setPartQueue(camsim::samplePartQueue(2, camsim::kVerifyNone, kWidth, kHeight));
    nvforms::ManualClock clock;
    Viewer v(&clock);
    v.choose(kCameraAddress);
    camsim::Fault inRecord11;
    inRecord11.kind = camsim::FaultKind::StallMidRecord;
    inRecord11.afterRecords = 10;  // records 1 to 10 come whole
    inRecord11.atByte = 200;
    camA.setFault(camsim::Link::Command, inRecord11);
    v.press("Upload");
    ASSERT_TRUE(v->uploading());
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return stalled->load(); }, kBudgetMs));
    // The ten records are the viewer's only once its link has read them: a loaded machine can be
    // far behind the camera, and a link closed before it reads loses what it had not read.
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return testsupport::tcpBytesUnreadFrom(cfgA.commandPort) == 0; },
                                        kBudgetMs));

    nvcom::ComPtr<IDvCoordinator> coord;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &coord), S_OK);
    nvcom::ComPtr<IDvDevice> first;
    ASSERT_EQ(coord->DeviceFocusGet(first.put()), S_OK);
    ASSERT_TRUE(first);
    first->DisconnectAll();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return countOf(nvforms::ComRef(v->reports())) == 10; }, kBudgetMs));
    v.prompts().expectMessage(nvforms::vbOK).title("Upload Stopped").style(nvforms::vbExclamation)
        .text("PartQueue upload stopped by the change of camera: 10 of 100 records from SIMCAM received; the remaining "
              "90 were cleared on the camera with the request.");
    // The user's choice in the window's camera list.
    auto* list = v->findChild<zelkit::CameraDropdown*>(QStringLiteral("camList"));
    ASSERT_NE(list, nullptr);
    auto* entries = list->findChild<nvforms::ComboBox*>(QStringLiteral("ctl"));
    ASSERT_NE(entries, nullptr);
    entries->AddItem(QString::fromLatin1(kOtherCameraAddress));
    entries->setListIndex(entries->ListCount() - 1);
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] {
            clock.advance(1);  // the finishing step is a tick of the window's timer
            return !v->uploading();
        },
        kBudgetMs));
    windowtest::qtPumpUntil([&] { return false; }, 200);  // whatever is still due would run now
    v.prompts().checkAllAsked();
    EXPECT_EQ(v.prompts().asked().size(), 1u);
    EXPECT_EQ(countOf(nvforms::ComRef(v->reports())), 10) << "the records that came whole are kept";
    EXPECT_EQ(v.gaugeTip(), "2/100 Records") << "the second camera's queue is shown";
    formstest::shot(&v.form(), "qview_after_camera_change.png");
    camA.clearFault(camsim::Link::Command);
}

// The user closes the window: records that are nowhere else are not dropped without asking, during
// an upload nor after one, until they are saved; "No" keeps the window.
TEST(ViewerUpload, ClosingAsksBeforeRecordsAreLost) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(2, camsim::kVerifyNone, kWidth, kHeight));
    testsupport::TempDir dir;
    const OwnHome saveFolder(dir.path());
    const std::string title = cvqview::kProgramTitle;
    const int style = nvforms::vbQuestion + nvforms::vbYesNo + nvforms::vbDefaultButton2;
    {
        Viewer v;
        v.choose(kCameraAddress);
        upload(v, cam);
        v.prompts().expectMessage(nvforms::vbNo).title(title).style(style).text(
            "2 records uploaded from SIMCAM are not saved, and the camera no longer holds them. Close anyway?");
        v->close();
        v.prompts().checkAllAsked();
        ASSERT_TRUE(v->IsLoaded());
        v.press("Save");
        v.prompts().expectMessage(nvforms::vbNo).title(title).style(style).text(
            "1 record uploaded from SIMCAM is not saved, and the camera no longer holds it. Close anyway?");
        v->close();
        v.prompts().checkAllAsked();
        ASSERT_TRUE(v->IsLoaded());
        v.menu("Save", "All");
        v->close();  // every record saved: nothing to ask
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return v.closed(); }, kBudgetMs));
        EXPECT_EQ(v.prompts().asked().size(), 2u);
    }

    cam.setPartQueue(camsim::samplePartQueue(2, camsim::kVerifyNone, kWidth, kHeight));
    camsim::Fault stall;
    stall.kind = camsim::FaultKind::StallMidRecord;
    stall.atByte = 0;
    cam.setFault(camsim::Link::Command, stall);
    Viewer v;
    v.choose(kCameraAddress);
    v.press("Upload");
    ASSERT_TRUE(v->uploading());
    const std::string question = "The part queue of SIMCAM is being uploaded. Closing stops the upload, and the records "
                                 "not yet received are lost: the camera clears its queue as it sends it. Close anyway?";
    v.prompts().expectMessage(nvforms::vbNo).title(title).style(style).text(question);
    v->close();
    v.prompts().checkAllAsked();
    ASSERT_TRUE(v->IsLoaded());
    EXPECT_TRUE(v->uploading());
    const size_t before = cam.commandLog().size();
    v.prompts().expectMessage(nvforms::vbYes).title(title).style(style).text(question);
    v->close();
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return v.closed(); }, kBudgetMs));
    v.prompts().checkAllAsked();
    EXPECT_EQ(cam.commandLog().size(), before) << "nothing more sent";
    cam.clearFault(camsim::Link::Command);
    EXPECT_TRUE(cam.waitFor([&] { return cam.connections(camsim::Link::Command) == 0; }, kBudgetMs))
        << "the camera's link closed with the window";
}

// The camera closes the link inside record 2: record 1, which came whole, is shown and savable,
// and the box says how many of the announced records arrived. Another camera chosen afterwards,
// the record keeps the name of its own camera: in the caption and in its saved file's name.
TEST(ViewerUpload, UploadCutInRecordTwoKeepsRecordOne) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    TwoCameras cameras;
    ASSERT_TRUE(cameras.start(6, 0, kWidth, kHeight));
    camsim::Camera& cam = cameras.first;
    testsupport::TempDir dir;
    const OwnHome saveFolder(dir.path());
    Viewer v;
    v.choose(kCameraAddress);
    camsim::Fault inRecord2;
    inRecord2.kind = camsim::FaultKind::CloseLink;
    inRecord2.afterRecords = 3;  // the replies to CONTROL and PARTQREQ, and record 1
    inRecord2.atByte = 200;
    cam.setFault(camsim::Link::Command, inRecord2);
    v.prompts().expectMessage(nvforms::vbOK).title("Upload Error")
        .text("PartQueue upload interrupted: 1 of 6 records received. The other 5 are lost: the camera cleared them "
              "with the request.")
        .style(nvforms::vbExclamation);
    const size_t before = cam.commandLog().size();
    upload(v, cam, false);
    v.prompts().checkAllAsked();
    // The camera ended control with the link it closed: the window has nothing to give up.
    EXPECT_FALSE(released(cam, before));
    EXPECT_TRUE(cam.controller().empty() || cam.controller() == "NONE") << cam.controller();
    EXPECT_EQ(countOf(nvforms::ComRef(v->reports())), 1);
    EXPECT_EQ(v->selectedIndex(), 1);
    LONG cycles = 0;
    recordOf(v->reports(), 1)->get_CountCycle(&cycles);
    EXPECT_EQ(cycles, 1);
    EXPECT_EQ(v.enabled(), (Buttons{true, false, false, false, false, true, true})) << "saving is on";
    EXPECT_FALSE(v->uploading());
    const std::string caption = "Corvane\u2122 ZavudEzed - 1 record from SIMCAM";
    EXPECT_EQ(v->Caption().toStdString(), caption);

    v.choose(kOtherCameraAddress);
    EXPECT_EQ(v.gaugeTip(), "0/100 Records");
    EXPECT_EQ(v->Caption().toStdString(), caption);
    EXPECT_EQ(v->recordsCamera(), "SIMCAM");
    v.press("tif");
    v.press("Save");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"SIMCAM_000000001.tif"}));
    EXPECT_EQ(v.prompts().asked().size(), 1u);
}

// The camera drops the link instead of answering the queue's query, then stops: the error box, and
// the gauge's tip says why the queue's count is gone (and, once the link is seen closed, why
// "Refresh" went grey).
TEST(ViewerQueueStatus, DroppedLinkIsToldInTheGaugeTip) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(2, camsim::kVerifyNone, kWidth, kHeight));
    Viewer v;
    v.choose(kCameraAddress);
    ASSERT_EQ(v.gaugeTip(), "2/100 Records");
    camsim::Fault drop;
    drop.kind = camsim::FaultKind::CloseLink;  // closes the link instead of replying
    cam.setFault(camsim::Link::Command, drop);
    v.prompts().expectMessage(nvforms::vbOK).title("Error").style(nvforms::vbExclamation);
    v.press("Refresh");
    v.prompts().checkAllAsked();
    ASSERT_EQ(v.prompts().asked().size(), 1u);
    EXPECT_EQ(v.prompts().asked()[0].text.rfind("Error querying device:", 0), 0u) << v.prompts().asked()[0].text;
    EXPECT_EQ(v.gaugeTip(), "Part queue state unknown: the camera did not answer its query") << "not the old count";
    // The camera gone for good: every refresh tells the same, the old count never comes back.
    cam.stop();
    v.prompts().expectMessage(nvforms::vbOK).title("Error").style(nvforms::vbExclamation);
    v.press("Refresh");
    v.prompts().checkAllAsked();
    EXPECT_NE(v.gaugeTip(), "2/100 Records");
    EXPECT_EQ(v.gaugeTip().rfind(v.button("Refresh").Enabled() ? "Part queue state unknown" : "Camera connection lost", 0), 0u)
        << v.gaugeTip();
}

// This window's claim of control goes stale while it holds the camera: another client takes
// control while the upload's records are on their way, while a refused request is told, or while
// "Clear" asks its question. The camera is asked before "RELEASE": naming another computer, it
// gets none; naming this computer (another program here, on a link of its own) it may get one
// from the window's link, which changes nothing. Either way the other client keeps control.
TEST(ViewerControl, AStaleClaimGivesUpNobodysControl) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    Viewer v;
    v.choose(kCameraAddress);
    enum class Way { UploadFinishes, RequestRefused, ClearAsks };
    const std::pair<Way, const char*> ways[] = {{Way::UploadFinishes, "the upload finishes"},
                                                {Way::RequestRefused, "the request is refused"},
                                                {Way::ClearAsks, "Clear asks"}};
    for (const auto& [way, wayName] : ways) {
        for (const bool here : {false, true}) {
            SCOPED_TRACE(std::string(wayName) + (here ? ", another program of this computer" : ", another computer"));
            cam.clearScriptedReplies();
            cam.setPartQueue(camsim::samplePartQueue(2, camsim::kVerifyNone, kWidth, kHeight));
            v.press("Refresh");
            ASSERT_EQ(v.gaugeTip(), "2/100 Records");
            int other = -1;
            const auto takeControl = [&] {
                if (here) {
                    other = simtest::connectTcp(kCameraAddress, cam.port(camsim::Link::Command));
                    ASSERT_GE(other, 0);
                    simtest::sendCommand(other, "CONTROL");
                    ASSERT_EQ(simtest::readLine(other, 3000), "!CONTROL OK");
                } else {
                    cam.setController("192.168.7.7");
                }
            };
            const size_t before = cam.commandLog().size();
            switch (way) {
                case Way::UploadFinishes:
                    cam.setFault(camsim::Link::Command, stallBeforeTheRecords());
                    v.press("Upload");
                    ASSERT_TRUE(announcementCame(v, "!PARTQUEUE 2"));
                    takeControl();
                    cam.clearFault(camsim::Link::Command);
                    ASSERT_TRUE(uploadFinished(v, cam, before, here));
                    EXPECT_EQ(countOf(nvforms::ComRef(v->reports())), 2);
                    break;
                case Way::RequestRefused:
                    cam.setScriptedReply("PARTQREQ", {{"Queue busy"}, "OK", 0});
                    v.prompts().expectMessage(nvforms::vbOK).title("Upload Error").whenAsked(takeControl);
                    v.press("Upload");
                    break;
                case Way::ClearAsks:
                    v.prompts().expectMessage(nvforms::vbNo).title("Are you sure?").whenAsked(takeControl);
                    v.press("Clear");
                    break;
            }
            v.prompts().checkAllAsked();
            const std::vector<std::string> log = cam.commandLog();
            ASSERT_NE(std::find(log.begin() + long(before), log.end(), "CONTROL"), log.end());
            if (!here) {
                EXPECT_FALSE(released(cam, before)) << "the camera names another computer: nothing to give up";
                EXPECT_EQ(cam.controller(), "192.168.7.7") << "the other client keeps control";
                cam.setController("NONE");
            } else {
                // Only the link that holds control may clear the queue.
                simtest::sendCommand(other, "PARTQCLEAR");
                EXPECT_EQ(simtest::readLine(other, 3000), "!PARTQCLEAR OK") << "the other client keeps control";
                ::close(other);
            }
            EXPECT_FALSE(v->uploading());
            EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
        }
    }
}

// An upload that brings no records: nothing selected, the browsing buttons off, "RELEASE" sent.
TEST(ViewerUpload, EmptyQueueSelectsNothing) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setScriptedReply("PARTQCOUNT ?", {{"PARTQCOUNT 2"}, "OK", 0});  // the camera miscounts
    Viewer v;
    v.choose(kCameraAddress);
    ASSERT_TRUE(v.button("Upload").Enabled());
    upload(v, cam);
    EXPECT_EQ(countOf(nvforms::ComRef(v->reports())), 0);
    EXPECT_EQ(v.enabled(), (Buttons{true, true, true, false, false, false, false}));
    const std::vector<std::string> commands = queueCommands(cam);
    EXPECT_EQ(std::vector<std::string>(commands.begin() + 2, commands.begin() + 5),
              (std::vector<std::string>{"CONTROL", "PARTQREQ", "RELEASE"}));
    EXPECT_TRUE(v.prompts().asked().empty());
}

// A refused "CONTROL" ends the upload before the request; a refused request gives control back.
TEST(ViewerUpload, RefusedUploadLeavesTheCameraReleased) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(2, camsim::kVerifyNone, kWidth, kHeight));
    Viewer v;
    v.choose(kCameraAddress);
    struct Case {
        const char* word;
        const char* title;
        const char* text;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"CONTROL", "Control Error", "Could not take control of the camera. Images not uploaded", {"CONTROL"}},
        {"PARTQREQ", "Upload Error", "PartQueue request failed! \r\n(Queue busy)", {"CONTROL", "PARTQREQ", "RELEASE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        cam.clearScriptedReplies();
        cam.setScriptedReply(c.word, {{"Queue busy"}, "OK", 0});
        v.prompts().expectMessage(nvforms::vbOK).title(c.title).text(c.text).style(nvforms::vbExclamation);
        const size_t before = cam.commandLog().size();
        v.press("Upload");
        const std::vector<std::string> log = cam.commandLog();
        EXPECT_EQ(std::vector<std::string>(log.begin() + long(before), log.end()), c.commands);
        EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
        EXPECT_TRUE(v.button("Upload").Enabled());
        EXPECT_FALSE(v->uploading());
        EXPECT_TRUE(cam.controller().empty() || cam.controller() == "NONE") << cam.controller();
        EXPECT_EQ(cam.partQueueSize(), 2u);
    }
}

// "Save" and "Save All" write into the suite's image folder (the home folder here, there being no
// pictures folder) and the status line says where; "Save All" stopped by a record it cannot write
// names that record and how many of all were saved.
TEST(ViewerSave, SavesTellWhereTheFilesWent) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ASSERT_TRUE(storeSaveAsTif(true));
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(3, camsim::kVerifyNone, kWidth, kHeight));
    testsupport::TempDir home;
    const OwnHome ownHome(home.path());
    Viewer v;
    v.choose(kCameraAddress);
    upload(v, cam);
    const auto status = [&] { return v->findChild<nvforms::Label*>(QStringLiteral("lblStatus"))->Caption().toStdString(); };
    EXPECT_EQ(status(), "");
    v.press("Save");
    const std::string first = home.path() + "/SIMCAM_000000001.tif";
    EXPECT_EQ(status(), "Image saved as " + first);
    EXPECT_TRUE(std::filesystem::exists(first));
    formstest::shot(&v.form(), "qview_saved.png");
    // A folder where record 2's file would go: record 1 is written, record 2 cannot be.
    std::filesystem::remove(first);
    std::filesystem::create_directories(home.path() + "/SIMCAM_000000002.tif");
    v.prompts().expectMessage(nvforms::vbOK).title("Error").style(nvforms::vbExclamation);
    v.menu("Save", "All");
    v.prompts().checkAllAsked();
    ASSERT_FALSE(v.prompts().asked().empty());
    const std::string box = v.prompts().asked().back().text;
    EXPECT_EQ(box.rfind("Error saving image! Record 2 could not be saved as " + home.path() +
                            "/SIMCAM_000000002.tif; 1 of 3 saved. ",
                        0),
              0u)
        << box;
    EXPECT_EQ(status(), "1 image saved in " + home.path());
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/SIMCAM_000000003.tif")) << "the records after it wait";
    std::filesystem::remove(home.path() + "/SIMCAM_000000002.tif");
    v.menu("Save", "All");
    EXPECT_EQ(status(), "3 images saved in " + home.path());
    EXPECT_EQ(filesIn(home.path()), (std::vector<std::string>{"SIMCAM_000000001.tif", "SIMCAM_000000002.tif",
                                                              "SIMCAM_000000003.tif"}));
    EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
}

// The window closed (as the window manager closes it) while the progress window is the active one
// and the records are awaited: the question belongs to the viewer's window, not to the progress
// window the upload's end unloads, so it stays until answered; the upload ends under it, and the
// question in the box becomes one about the records now held. Its "No" keeps the window and the
// records, and asks nothing more.
TEST(ViewerUpload, ACloseQuestionOutlivedByItsUploadAsksAboutTheRecordsHeld) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(2, camsim::kVerifyNone, kWidth, kHeight));
    Viewer v;
    v.choose(kCameraAddress);
    cam.setFault(camsim::Link::Command, stallBeforeTheRecords());
    v.press("Upload");
    ASSERT_TRUE(v->uploading());
    ASSERT_TRUE(announcementCame(v, "!PARTQUEUE 2"));
    ASSERT_TRUE(uploadDialog() && uploadDialog()->isVisible());
    uploadDialog()->activateWindow();
    QApplication::setActiveWindow(uploadDialog());
    struct Seen {
        std::string text;
        bool ownedByTheViewer;
    };
    std::vector<Seen> seen;  // each box shown, with its text as it first showed
    std::string renewed;     // the first box's text once the upload ended
    bool takenAway = false;
    nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);  // the boxes on the screen
    std::set<QMessageBox*> known;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || !known.insert(box).second) continue;
            seen.push_back({box->text().toStdString(), box->parentWidget() && box->parentWidget()->window() == &v.form()});
            if (seen.size() == 1) {
                formstest::shot(box, "qview_close_question.png");
                // The records come while the question is up.
                const QPointer<QMessageBox> held(box);
                cam.clearFault(camsim::Link::Command);
                windowtest::qtPumpUntil([&] { return !v->uploading(); }, kBudgetMs);
                if (!held) {
                    takenAway = true;  // gone unanswered with the window it belonged to
                    return;
                }
                renewed = held->text().toStdString();
                formstest::shot(held, "qview_close_question_renewed.png");
                held->button(QMessageBox::No)->click();
            } else {
                box->button(QMessageBox::No)->click();
            }
            return;
        }
    });
    answer.start(5);
    v->close();
    answer.stop();
    nvforms::setPrompter(scripted);
    EXPECT_FALSE(takenAway) << "the question went with the progress window, unanswered";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.size(), 1u) << "No keeps the window without asking again: " << seen.back().text;
    EXPECT_EQ(seen[0].text.rfind("The part queue of SIMCAM is being uploaded.", 0), 0u) << seen[0].text;
    EXPECT_EQ(renewed, "2 records uploaded from SIMCAM are not saved, and the camera no longer holds them. Close anyway?");
    EXPECT_TRUE(seen[0].ownedByTheViewer) << "the box belongs to the viewer's window";
    EXPECT_TRUE(v->IsLoaded()) << "No keeps the window";
    EXPECT_EQ(countOf(nvforms::ComRef(v->reports())), 2);
}

// A stop signal while the camera stalls inside its second record: no clock of the window's own ends
// the upload (however far the clock goes, the camera still counts as sending), so when the camera
// goes on every record is kept; a second signal stops it, keeping the record that came whole.
// Either way the records are saved where the window's saves go and the program ends.
TEST(ViewerUpload, AnUploadThatStallsAfterAStopSignalEndsOnlyByItsRecordsOrASecondSignal) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ASSERT_TRUE(storeSaveAsTif(true));
    const auto stalled = std::make_shared<std::atomic<bool>>(false);  // the camera's hook holds it as long as it runs
    camsim::CameraConfig cfg = networkCamera();
    cfg.activity = [stalled](const std::string& line) {
        if (line.find("stalls inside a record") != std::string::npos) *stalled = true;
    };
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    const struct {
        const char* what;
        bool secondSignal;
        std::vector<std::string> kept;
    } cases[] = {
        {"the camera goes on", false, {"SIMCAM_000000001.tif", "SIMCAM_000000002.tif", "SIMCAM_000000003.tif"}},
        {"a second signal", true, {"SIMCAM_000000001.tif"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        *stalled = false;
        cam.setPartQueue(camsim::samplePartQueue(3, camsim::kVerifyNone, kWidth, kHeight));
        testsupport::TempDir home;
        const OwnHome ownHome(home.path());
        nvforms::ManualClock clock;
        Viewer v(&clock);
        v.choose(kCameraAddress);
        camsim::Fault inRecord2;
        inRecord2.kind = camsim::FaultKind::StallMidRecord;
        inRecord2.afterRecords = 1;  // record 1 comes whole
        inRecord2.atByte = 200;
        cam.setFault(camsim::Link::Command, inRecord2);
        v.press("Upload");
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return stalled->load(); }, kBudgetMs));
        v->CloseFromOutside();  // as a stop signal closes it
        ASSERT_FALSE(v.closed()) << "the upload goes on";
        for (int s = 0; s < 60; ++s) {
            clock.advance(1000);
            windowtest::qtPumpUntil([&] { return false; }, 5);
        }
        ASSERT_TRUE(v->uploading()) << "a minute on the window's clock stops nothing";
        if (c.secondSignal)
            v->CloseFromOutside();
        else
            cam.clearFault(camsim::Link::Command);
        EXPECT_TRUE(windowtest::qtPumpUntil(
            [&] {
                if (!v.closed()) clock.advance(1);
                return v.closed();
            },
            kBudgetMs));
        EXPECT_EQ(filesIn(home.path()), c.kept);
        EXPECT_TRUE(v.prompts().asked().empty()) << "nobody to answer: nothing is asked";
        cam.clearFault(camsim::Link::Command);
    }
}

}  // namespace

