// Whole uploads from the viewer's window through the object model to the simulated camera: over
// TCP and over a socat pseudo-terminal registered as a COM port; the records browsed, their images
// saved and read back by Pillow, the folder dialog, a transfer that never ends, one cut short and an
// empty queue.
#include <gtest/gtest.h>

#include <QDir>

#include <cstdio>
#include <filesystem>

#include "imageview/DvImageView.h"
#include "kit/verifygrid.h"
#include "platform/com/variant.h"
#include "forms/app.h"
#include "forms/core/manualclock.h"
#include "forms/core/twips.h"
#include "forms/tests/forms_testing.h"
#include "platform/serial/portnames.h"
#include "testsupport/privatenet.h"
#include "testsupport/ptypair.h"
#include "programs/qview/dialogs.h"
#include "programs/qview/tests/qview_testing.h"

namespace {

using namespace qviewtest;
using Buttons = std::vector<bool>;  // Refresh, Upload, Clear, Back, Forward, Save, Verify
using Pixels = std::vector<uint8_t>;

constexpr int kWidth = 64, kHeight = 48;

bool released(const camsim::Camera& cam, size_t from) {
    const std::vector<std::string> log = cam.commandLog();
    return std::find(log.begin() + long(std::min(from, log.size())), log.end(), "RELEASE") != log.end();
}

// Presses "Upload" and runs events until the upload's finishing step has run.
void upload(Viewer& v, const camsim::Camera& cam) {
    const size_t from = cam.commandLog().size();
    v.press("Upload");
    ASSERT_TRUE(windowtest::qtPumpUntil(
        [&] { return released(cam, from) && nvforms::Screen::MousePointer() == nvforms::vbDefault; }, kBudgetMs));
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

        // No current camera: the box, nothing written.
        Viewer::focus("");
        v.prompts().expectMessage(nvforms::vbOK).title("Error").style(nvforms::vbExclamation);
        v.menu("Save", "All");
        EXPECT_EQ(v.prompts().asked().back().text, "Error saving image! 5B - Object variable or With block variable not set");
        EXPECT_EQ(filesIn(folderA).size(), 4u);
        EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
    }
    Viewer again;
    EXPECT_EQ(again.button("bmp").Value(), nvforms::tbrPressed);
    EXPECT_FALSE(again->saveAsTif());
}

// The camera acknowledges the request and sends nothing: no event ends the upload, so 60 s on the
// clock after the request the box shows and the upload is finished as aborted.
TEST(ViewerUpload, StalledTransferTimesOut) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(3, camsim::kVerifyNone, kWidth, kHeight));
    cam.setScriptedReply("PARTQREQ", {{}, "OK", 0});
    nvforms::ManualClock clock;
    Viewer v(&clock);
    v.choose(kCameraAddress);
    v.press("Upload");
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return v->uploadWatchRunning(); }, kBudgetMs))
        << testing::PrintToString(cam.commandLog());
    EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbHourglass);
    EXPECT_FALSE(v.button("Upload").Enabled());

    clock.advance(cvqview::UploadWatch::kTimeoutMs - 1);
    EXPECT_TRUE(v.prompts().asked().empty());
    v.prompts().expectMessage(nvforms::vbOK).title("Upload Error").text("PartQueue upload timed out!")
        .style(nvforms::vbExclamation);
    clock.advance(1);
    EXPECT_EQ(v.prompts().asked().size(), 1u);
    const size_t before = cam.commandLog().size();
    clock.advance(1);  // the finishing step
    EXPECT_EQ(v.prompts().asked().size(), 1u);
    const std::vector<std::string> log = cam.commandLog();
    EXPECT_EQ(std::vector<std::string>(log.begin() + long(before), log.end()),
              (std::vector<std::string>{"RELEASE", "PARTQ ?", "PARTQCOUNT ?"}));
    EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
    EXPECT_FALSE(v->uploadWatchRunning());
    EXPECT_EQ(v->selectedIndex(), 0);
    EXPECT_EQ(v.gaugeTip(), "3/100 Records") << "the camera kept its queue";
}

// The camera closes the link inside record 2: record 1, which came whole, is shown and savable,
// and the box says how many of the announced records arrived.
TEST(ViewerUpload, UploadCutInRecordTwoKeepsRecordOne) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(6, camsim::kVerifyNone, kWidth, kHeight));
    Viewer v;
    v.choose(kCameraAddress);
    camsim::Fault inRecord2;
    inRecord2.kind = camsim::FaultKind::CloseLink;
    inRecord2.afterRecords = 3;  // the replies to CONTROL and PARTQREQ, and record 1
    inRecord2.atByte = 200;
    cam.setFault(camsim::Link::Command, inRecord2);
    v.prompts().expectMessage(nvforms::vbOK).title("Upload Error")
        .text("PartQueue upload interrupted: 1 of 6 records received.").style(nvforms::vbExclamation);
    upload(v, cam);
    v.prompts().checkAllAsked();
    EXPECT_EQ(countOf(nvforms::ComRef(v->reports())), 1);
    EXPECT_EQ(v->selectedIndex(), 1);
    LONG cycles = 0;
    recordOf(v->reports(), 1)->get_CountCycle(&cycles);
    EXPECT_EQ(cycles, 1);
    EXPECT_EQ(v.enabled(), (Buttons{true, false, false, false, false, true, true})) << "saving is on";
    EXPECT_FALSE(v->uploadWatchRunning());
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
        EXPECT_FALSE(v->uploadWatchRunning());
        EXPECT_TRUE(cam.controller().empty() || cam.controller() == "NONE") << cam.controller();
        EXPECT_EQ(cam.partQueueSize(), 2u);
    }
}

}  // namespace
