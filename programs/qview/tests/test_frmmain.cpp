// The viewer's window against the simulated camera: its state after start, its stored values, the
// command procedure's verdicts, the queue status and the "Clear" action (which keeps to the camera
// it asked about), each checked in the boxes shown and the lines the camera received.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QFontMetrics>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "forms/app.h"
#include "forms/core/twips.h"
#include "forms/program.h"
#include "forms/prompter.h"
#include "testsupport/privatenet.h"
#include "forms/tests/forms_testing.h"
#include "programs/qview/icons.h"
#include "programs/qview/tests/qview_testing.h"

namespace {

using namespace qviewtest;
using cvqview::ViewerSettings;
using Buttons = std::vector<bool>;  // Refresh, Upload, Clear, Back, Forward, Save, Verify

void storeValue(void (ViewerSettings::*set)(const std::string&), const std::string& value) {
    ViewerSettings s;
    (s.*set)(value);
}

TEST(ViewerWindow, StartsWithoutCameraAndTheStoredFormat) {
    ASSERT_TRUE(registerServers());
    // The stored "SaveAsTif" and whether "bmp" is down at start.
    const std::pair<const char*, bool> cases[] = {{nullptr, false}, {"1", false}, {"0", true}, {"7", false},
                                                  {"tif", false}};
    for (const auto& [stored, bmpDown] : cases) {
        SCOPED_TRACE(stored ? stored : "(absent)");
        {
            nvcom::ComPtr<_CRegHelper> store;
            ASSERT_EQ(CoCreateInstance(CLSID_CRegHelper, nullptr, CLSCTX_INPROC_SERVER, _CRegHelper::IID_,
                                       store.putVoid()),
                      S_OK);
            store->Create(nvcom::Bstr(ViewerSettings::kAppName));
            store->SetAppSetting(nvcom::Bstr("SaveAsTif"), nvcom::Bstr(stored ? stored : ""), nvcom::Bstr(""));
            store->FlushAllValues();
        }
        testsupport::TempDir home;
        const OwnHome ownHome(home.path());
        Viewer v;
        EXPECT_EQ(v->Caption().toStdString(), "Corvane\u2122 ZavudEzed");
        EXPECT_EQ(v.enabled(), Buttons(7, false));
        EXPECT_TRUE(v.button("bmp").Enabled());
        EXPECT_TRUE(v.button("tif").Enabled());
        EXPECT_EQ(v.button("bmp").Value() == nvforms::tbrPressed, bmpDown);
        EXPECT_EQ(v.button("tif").Value() == nvforms::tbrPressed, !bmpDown);
        EXPECT_EQ(v->saveAsTif(), !bmpDown);
        EXPECT_EQ(v.gaugeTip(), "No data");
        EXPECT_EQ(v->saveFolder(), home.path()) << "the suite's image folder, not the folder it was started from";
        EXPECT_TRUE(v.prompts().asked().empty());
    }
}

TEST(ViewerWindow, PlacementIsKeptOnlyInTheNormalState) {
    ASSERT_TRUE(registerServers());
    storeValue(&ViewerSettings::SetPlacementText, "1500,1200,9000,7500");
    {
        Viewer v;
        // The window system's frame is known only once the window is shown: the outer size may
        // differ by it.
        const int frameW = nvforms::PixelsToTwipsX(v->frameGeometry().width() - v->geometry().width());
        const int frameH = nvforms::PixelsToTwipsY(v->frameGeometry().height() - v->geometry().height());
        EXPECT_EQ(v->Left(), 1500);
        EXPECT_EQ(v->Top(), 1200);
        EXPECT_NEAR(v->Width(), 9000, frameW);
        EXPECT_NEAR(v->Height(), 7500, frameH);
        // The layout follows the client area: strip across, grid and image below with a 4-pixel gap.
        auto* strip = v->findChild<QWidget*>(QStringLiteral("imgStrip"));
        auto* grid = v->findChild<QWidget*>(QStringLiteral("rptSelected"));
        auto* image = v->findChild<QWidget*>(QStringLiteral("imgSelected"));
        EXPECT_EQ(strip->width(), v->clientArea()->width());
        EXPECT_EQ(grid->y(), strip->y() + strip->height() + 4);
        auto* status = v->findChild<QWidget*>(QStringLiteral("lblStatus"));
        EXPECT_EQ(grid->y() + grid->height(), status->y());
        EXPECT_EQ(status->y() + status->height(), v->clientArea()->height());
        EXPECT_EQ(status->x() + status->width() + status->x(), v->clientArea()->width()) << "across, a margin each side";
        EXPECT_EQ(image->x(), grid->width() + 4);
        EXPECT_EQ(image->x() + image->width(), v->clientArea()->width());
        v->Move(600, 450, 10500, 8100);
    }
    // Stored at unload as the window stood (the frame may move it by its width).
    const std::string atUnload = ViewerSettings().PlacementText();
    const std::optional<cvqview::Placement> stored = cvqview::ParsePlacement(atUnload);
    ASSERT_TRUE(stored) << atUnload;
    EXPECT_NEAR(stored->left, 600, 60);
    EXPECT_NEAR(stored->width, 10500, 120);

    // Maximized: nothing is stored, at resize or at unload.
    std::string beforeMaximized;
    {
        Viewer v;
        windowtest::qtPumpUntil([&] { return v->isVisible(); }, kBudgetMs);
        beforeMaximized = v->settings().PlacementText();
        v->setWindowState(nvforms::vbMaximized);
        windowtest::qtPumpUntil([&] { return v->WindowState() == nvforms::vbMaximized; }, kBudgetMs);
        v->Form_Resize();
        EXPECT_EQ(v->settings().PlacementText(), beforeMaximized);
    }
    EXPECT_EQ(ViewerSettings().PlacementText(), beforeMaximized);

    // Three numbers: the window keeps its design place and size.
    int designWidth = 0, designHeight = 0;
    {
        storeValue(&ViewerSettings::SetPlacementText, "");
        Viewer v;
        designWidth = v->Width();
        designHeight = v->Height();
    }
    storeValue(&ViewerSettings::SetPlacementText, "600,450,10500");
    Viewer v;
    EXPECT_EQ(v->Width(), designWidth);
    EXPECT_EQ(v->Height(), designHeight);
}

// A box that, while it is up, lets something happen that the user or another window of the
// program may do meanwhile (the window closed, another camera chosen), and then answers.
class ActingPrompter final : public nvforms::Prompter {
public:
    ActingPrompter(std::function<void()> act, int answer)
        : m_act(std::move(act)), m_answer(answer), m_before(nvforms::setPrompter(this)) {}
    ~ActingPrompter() override { nvforms::setPrompter(m_before); }
    ActingPrompter(const ActingPrompter&) = delete;
    ActingPrompter& operator=(const ActingPrompter&) = delete;

    std::vector<std::string> texts;

    int message(const nvforms::MessageRequest& request) override {
        texts.push_back(request.text);
        if (m_act) m_act();
        // What the box's loop runs meanwhile, deferred deletions included.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_answer;
    }
    nvforms::InputAnswer input(const nvforms::InputRequest&) override { return {}; }
    nvforms::FileAnswer openFile(const nvforms::FileRequest&) override { return {}; }
    nvforms::FileAnswer saveFile(const nvforms::FileRequest&) override { return {}; }
    nvforms::FolderAnswer chooseFolder(const nvforms::FolderRequest&) override { return {}; }
    nvforms::ColorAnswer chooseColor(const nvforms::ColorRequest&) override { return {}; }
    nvforms::FontAnswer chooseFont(const nvforms::FontRequest&) override { return {}; }
    nvforms::PrinterAnswer choosePrinter(const nvforms::PrinterRequest&) override { return {}; }

private:
    std::function<void()> m_act;
    int m_answer;
    nvforms::Prompter* m_before;
};

// The user closes the window while one of its boxes is up: the box's nested loop lets the close
// happen, and the handler that asked must not go on with the window.
TEST(ViewerWindow, WindowClosedInsideItsUploadBoxIsNotUsedAfterwards) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(2, camsim::kVerifyNone, 0, 0));
    Viewer v;
    v.choose(kCameraAddress);
    ASSERT_TRUE(v->connection());
    cam.setScriptedReply("CONTROL", {{"Busy"}, "OK", 0});
    QPointer<cvqview::frmMain> window(&v.form());
    {
        ActingPrompter closing([&] { if (window) window->close(); }, nvforms::vbOK);
        ASSERT_TRUE(v.button("Upload").Enabled());
        v.press("Upload");
        EXPECT_EQ(closing.texts, (std::vector<std::string>{"Could not take control of the camera. Images not uploaded"}));
        EXPECT_FALSE(window.isNull()) << "kept while its handler ran";
        EXPECT_FALSE(window->IsLoaded());
    }
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return window.isNull(); }, kBudgetMs)) << "gone once the handler returned";
    for (const std::string& c : queueCommands(cam)) EXPECT_EQ(c.rfind("PARTQREQ", 0), std::string::npos) << c;
}

// A stored placement is the placement of the shown window: three starts leave the same value.
TEST(ViewerWindow, StoredPlacementStaysTheSameOverStarts) {
    ASSERT_TRUE(registerServers());
    const std::string stored = "1500,1200,9000,7500";
    storeValue(&ViewerSettings::SetPlacementText, stored);
    for (int start = 0; start < 3; ++start) {
        {
            Viewer v;
            ASSERT_TRUE(windowtest::qtPumpUntil([&] { return v->isVisible(); }, kBudgetMs));
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(ViewerSettings().PlacementText(), stored) << "start " << start;
    }
}

// A stored value edited by hand into a text that is no number, one beyond every range, a negative
// one or nothing, alone or as one field of the placement: the window shows.
TEST(ViewerWindow, HandEditedValuesNeverStopTheStart) {
    ASSERT_TRUE(registerServers());
    for (const char* value : {"1E400", "abc", "99999999999", "-1", ""}) {
        SCOPED_TRACE(value);
        storeValue(&ViewerSettings::SetPlacementText, std::string(value) + ",1200,9000,7500");
        {
            Viewer v;
            EXPECT_TRUE(windowtest::qtPumpUntil([&] { return v->isVisible(); }, kBudgetMs));
        }
        storeValue(&ViewerSettings::SetPlacementText, value);
        {
            nvcom::ComPtr<_CRegHelper> store;
            ASSERT_EQ(CoCreateInstance(CLSID_CRegHelper, nullptr, CLSCTX_INPROC_SERVER, _CRegHelper::IID_,
                                       store.putVoid()),
                      S_OK);
            store->Create(nvcom::Bstr(ViewerSettings::kAppName));
            store->SetAppSetting(nvcom::Bstr("SaveAsTif"), nvcom::Bstr(value), nvcom::Bstr(""));
            store->FlushAllValues();
        }
        {
            Viewer v;
            EXPECT_TRUE(windowtest::qtPumpUntil([&] { return v->isVisible(); }, kBudgetMs));
        }
    }
}

// A camera chosen: "Refresh" on, the queue read; the command procedure's verdicts with their boxes.
TEST(ViewerWindow, CommandRepliesDecideSuccess) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    Viewer v;
    v.choose(kCameraAddress);
    ASSERT_TRUE(v->connection());
    EXPECT_EQ(v.enabled(), (Buttons{true, false, false, false, false, false, false}));
    EXPECT_EQ(v.gaugeTip(), "0/100 Records");

    struct Case {
        camsim::ScriptedReply reply;
        bool ok;
        const char* errors;
        const char* box;  // the start of the error box, nullptr: none
    };
    const Case cases[] = {
        {{{}, "OK", 0}, true, "", nullptr},
        {{{"Camera busy"}, "OK", 0}, false, "Camera busy", nullptr},
        {{{"first", "second"}, "OK", 0}, false, "first\r\nsecond", nullptr},
        {{{}, "ERROR", 0}, false, "", "Error sending command CONTROL to camera "},
        {{{}, "", 0}, false, "", "Error sending command CONTROL to camera 80040C71 - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.status + " " + std::to_string(c.reply.lines.size()));
        cam.setScriptedReply("CONTROL", c.reply);
        if (c.box) v.prompts().expectMessage(nvforms::vbOK).title("Error").style(nvforms::vbExclamation);
        const size_t asked = v.prompts().asked().size();
        EXPECT_EQ(v->SendCameraCommand("CONTROL"), c.ok);
        EXPECT_EQ(v->GetCommandErrors(), c.errors);
        ASSERT_EQ(v.prompts().asked().size(), asked + (c.box ? 1 : 0));
        if (c.box) {
            EXPECT_EQ(v.prompts().asked().back().text.rfind(c.box, 0), 0u) << v.prompts().asked().back().text;
        }
    }
}

TEST(ViewerWindow, QueueStatusFromTheCamerasSettings) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    cam.setPartQueue(camsim::samplePartQueue(4, camsim::kVerifyNone, 0, 0));
    Viewer v;
    v.choose(kCameraAddress);
    EXPECT_EQ(v.gaugeTip(), "4/100 Records");
    auto* gauge = v->findChild<nvforms::ProgressBar*>(QStringLiteral("progQFill"));

    struct Case {
        const char* partq;   // the reply to "PARTQ ?"
        const char* count;   // the reply to "PARTQCOUNT ?"
        const char* box;     // nullptr: none
        const char* tip;
        double max, value;
        Buttons buttons;
    };
    const Case cases[] = {
        {"PARTQ Y 0 250", "PARTQCOUNT 5", nullptr, "5/250 Records", 250, 5, {true, true, true, false, false, false, false}},
        {"PARTQ N 0 250", "PARTQCOUNT 5", nullptr, "Part Queue Not Active", 250, 5, {true, false, false, false, false, false, false}},
        {"PARTQ Y 0 0", "PARTQCOUNT 7", nullptr, "7/100 Records", 100, 7, {true, true, true, false, false, false, false}},
        // Too few parameters: the mode is taken over, the gauge stays.
        {"PARTQ N 0", "PARTQCOUNT 9", "Error parsing device data: 9 - ", "7/100 Records", 100, 7,
         {true, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partq);
        cam.setScriptedReply("PARTQ ?", {{c.partq}, "OK", 0});
        cam.setScriptedReply("PARTQCOUNT ?", {{c.count}, "OK", 0});
        if (c.box) v.prompts().expectMessage(nvforms::vbOK).title("Error").style(nvforms::vbExclamation);
        v.press("Refresh");
        if (c.box) {
            EXPECT_EQ(v.prompts().asked().back().text.rfind(c.box, 0), 0u) << v.prompts().asked().back().text;
        }
        EXPECT_EQ(v.gaugeTip(), c.tip);
        EXPECT_EQ(gauge->Max(), c.max);
        EXPECT_EQ(gauge->Value(), c.value);
        EXPECT_EQ(v.enabled(), c.buttons);
        EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
    }
    // A camera that refuses the query.
    cam.setScriptedReply("PARTQCOUNT ?", {{}, "ERROR", 0});
    v.prompts().expectMessage(nvforms::vbOK).title("Error").style(nvforms::vbExclamation);
    v.press("Refresh");
    EXPECT_EQ(v.prompts().asked().back().text, "Error querying device: 1 - Query Failed PARTQCOUNT");
    // The bar stays; the tip tells that the count is no longer confirmed.
    EXPECT_EQ(v.gaugeTip(), "Part queue state unknown: the camera did not answer its query");
    EXPECT_EQ(gauge->Value(), cases[std::size(cases) - 1].value);
    EXPECT_EQ(nvforms::Screen::MousePointer(), nvforms::vbDefault);
}

// "Clear": control first (its answer also behind a stray byte); the question; the clear only on Yes;
// "RELEASE" and a new status whatever the answer, but nothing after a refused "CONTROL".
TEST(ViewerWindow, ClearAsksAndAlwaysReleases) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    Viewer v;
    const std::string question =
        "Are you sure you want to clear all reports from the camera without uploading them? This cannot be undone.";
    struct Case {
        const char* name;
        camsim::ScriptedReply control;  // status "": the camera's own handling
        camsim::ScriptedReply clear;
        int answer;
        std::vector<std::string> boxes;  // titles after the question
        std::vector<std::string> commands;
        size_t queueAfter;
        std::string noise = {};  // bytes in front of the status line of "CONTROL"
    };
    const std::vector<std::string> refresh = {"PARTQ ?", "PARTQCOUNT ?"};
    auto seq = [&](std::vector<std::string> head, bool withRefresh) {
        if (withRefresh) head.insert(head.end(), refresh.begin(), refresh.end());
        return head;
    };
    const Case cases[] = {
        {"no", {}, {}, nvforms::vbNo, {}, seq({"CONTROL", "RELEASE"}, true), 2},
        {"yes", {}, {}, nvforms::vbYes, {}, seq({"CONTROL", "PARTQCLEAR", "RELEASE"}, true), 0},
        {"clear refused", {}, {{"Queue locked"}, "OK", 0}, nvforms::vbYes, {"Clear Error"},
         seq({"CONTROL", "PARTQCLEAR", "RELEASE"}, true), 2},
        {"control refused", {{"Busy"}, "OK", 0}, {}, 0, {}, {"CONTROL"}, 2},
        // The camera takes control; its status line picked up a stray byte in front of its "!".
        {"control answered behind NUL", {}, {}, nvforms::vbNo, {}, seq({"CONTROL", "RELEASE"}, true), 2,
         std::string(1, '\0')},
        {"control answered behind 0x06", {}, {}, nvforms::vbNo, {}, seq({"CONTROL", "RELEASE"}, true), 2, "\x06"},
        {"control answered behind 0xFF", {}, {}, nvforms::vbNo, {}, seq({"CONTROL", "RELEASE"}, true), 2, "\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cam.clearScriptedReplies();
        cam.setPartQueue(camsim::samplePartQueue(2, camsim::kVerifyNone, 0, 0));
        v.choose(kCameraAddress);
        ASSERT_EQ(v.gaugeTip(), "2/100 Records");
        if (!c.control.lines.empty()) cam.setScriptedReply("CONTROL", c.control);
        if (!c.clear.lines.empty()) cam.setScriptedReply("PARTQCLEAR", c.clear);
        cam.setStatusNoise("CONTROL", c.noise);
        const size_t logged = cam.commandLog().size();
        const size_t asked = v.prompts().asked().size();
        if (c.answer) {
            v.prompts().expectMessage(c.answer).title("Are you sure?").text(question).style(
                nvforms::vbQuestion + nvforms::vbYesNo);
        } else {
            v.prompts().expectMessage(nvforms::vbOK).title("Control Error")
                .text("Could not take control of the camera. Reports not cleared").style(nvforms::vbExclamation);
        }
        for (const std::string& title : c.boxes)
            v.prompts().expectMessage(nvforms::vbOK).title(title).style(nvforms::vbExclamation);
        v.press("Clear");
        EXPECT_EQ(v.prompts().asked().size(), asked + 1 + c.boxes.size());
        if (!c.boxes.empty()) {
            EXPECT_EQ(v.prompts().asked().back().text, "PartQueue clear failed! \r\n(Queue locked)");
        }
        const std::vector<std::string> all = cam.commandLog();
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(logged), all.end()), c.commands);
        EXPECT_EQ(cam.partQueueSize(), c.queueAfter);
        EXPECT_TRUE(cam.controller().empty() || cam.controller() == "NONE") << cam.controller();
    }
}

// The viewer ended from outside (SIGTERM, SIGINT, SIGHUP) while "Clear" asks its question on the
// screen: the box ends as its No ends it (nothing cleared, control given back), and the window
// then closes as its close box does, its placement saved.
TEST(ViewerWindow, ASignalDuringClearsQuestionEndsItAsNoAndCloses) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    camsim::Camera cam(networkCamera());
    ASSERT_TRUE(cam.start());
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        storeValue(&ViewerSettings::SetPlacementText, "");
        cam.setPartQueue(camsim::samplePartQueue(2, camsim::kVerifyNone, 0, 0));
        Viewer v;
        v.choose(kCameraAddress);
        const size_t logged = cam.commandLog().size();
        nvforms::ProgramSession session;
        QPointer<cvqview::frmMain> form(v.operator->());
        session.SetMainForm(form);
        nvforms::Prompter* scripted = nvforms::setPrompter(nullptr);  // the box on the screen
        QTimer signalAtBox;
        QObject::connect(&signalAtBox, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!qobject_cast<QMessageBox*>(w) || !w->isVisible()) continue;
                signalAtBox.stop();
                ::kill(::getpid(), sig);
            }
        });
        signalAtBox.start(5);
        v.press("Clear");
        EXPECT_TRUE(windowtest::qtPumpUntil([&] { return form.isNull(); }, kBudgetMs)) << "the viewer did not end";
        nvforms::setPrompter(scripted);
        const std::vector<std::string> all = cam.commandLog();
        const std::vector<std::string> sent(all.begin() + long(logged), all.end());
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "PARTQCLEAR"), 0) << "a question nobody answered clears nothing";
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "RELEASE"), 1);
        EXPECT_EQ(cam.partQueueSize(), 2u);
        EXPECT_TRUE(cam.controller().empty() || cam.controller() == "NONE") << cam.controller();
        EXPECT_FALSE(ViewerSettings().PlacementText().empty()) << "the placement saved as the close box saves it";
    }
}

// Another camera chosen while "Clear" asks its question (from another window of the program):
// that camera was neither asked about nor controlled, so neither the clear nor "RELEASE" goes to
// it, and the first camera keeps its queue.
TEST(ViewerWindow, ClearKeepsToTheCameraItAsked) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    TwoCameras cameras;
    ASSERT_TRUE(cameras.start(2, 3, 0, 0));
    camsim::Camera& camA = cameras.first;
    camsim::Camera& camB = cameras.second;
    Viewer v;
    v.choose(kCameraAddress);
    {
        ActingPrompter otherCamera([] { Viewer::focus(kOtherCameraAddress); }, nvforms::vbYes);
        v.press("Clear");
        EXPECT_EQ(otherCamera.texts.size(), 1u);
    }
    EXPECT_EQ(queueCommands(camA), (std::vector<std::string>{"PARTQ ?", "PARTQCOUNT ?", "CONTROL"}));
    EXPECT_EQ(camA.partQueueSize(), 2u);
    for (const std::string& c : camB.commandLog()) EXPECT_TRUE(c == "PARTQ ?" || c == "PARTQCOUNT ?") << c;
    EXPECT_EQ(camB.partQueueSize(), 3u);
    EXPECT_EQ(v.gaugeTip(), "3/100 Records");
}

}  // namespace

namespace {

// The save format pictures carry a word: it is written at a size at which all of it fits inside
// the picture's frame (a word cut to "omp" tells nothing), and no smaller than it must be.
TEST(ViewerPictures, WordsOfThePicturesShowWhole) {
    for (const char* word : {"bmp", "tif"}) {
        SCOPED_TRACE(word);
        const QFont font = cvqview::PictureWordFont(QString::fromLatin1(word));
        const QFontMetrics metrics(font);
        EXPECT_LE(metrics.horizontalAdvance(QString::fromLatin1(word)), 13);
        EXPECT_GE(font.pixelSize(), 5);
        QFont larger = font;
        larger.setPixelSize(font.pixelSize() + 1);
        if (font.pixelSize() < 8) {
            EXPECT_GT(QFontMetrics(larger).horizontalAdvance(QString::fromLatin1(word)), 13);
        }
        formstest::saveShot(cvqview::ToolbarPicture(QString::fromLatin1(word)).toImage().scaled(64, 64),
                            (std::string("qview_picture_") + word + ".png").c_str());
    }
}

}  // namespace
