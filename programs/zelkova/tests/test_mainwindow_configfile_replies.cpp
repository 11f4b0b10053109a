// Saves and loads of the camera configuration through the main window while the camera's link
// carries what a busy camera sends: a listing that keeps coming a line at a time for longer than
// the link's time for an unanswered command, a command the camera never answers before the save
// (another window's, or the camera's own trigger text typed in the Terminal), another window's
// answer whose status line noise spoiled. A save writes its own listing, whole, at the first try;
// a load names exactly the lines the camera refused. Simulated network cameras on loopback
// addresses in a network of the test's own; the waits are real-time bounds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "forms/labels.h"
#include "forms/menus.h"
#include "forms/terminalpane.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/mainwindow/configfile_rules.h"
#include "programs/zelkova/mainwindow/frmlog.h"
#include "programs/zelkova/tests/mainwindow_state_testing.h"
#include "programs/zelkova/tests/zelkova_image_testing.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;
using Lines = std::vector<std::string>;

constexpr std::uint32_t kYellow = 0xFFFF;
constexpr std::uint32_t kRed = 0xFF;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct LogLine {
    std::string text;
    std::uint32_t colour;
    bool operator==(const LogLine&) const = default;
};

struct ReplySession : ProgramSession {
    bool start(bool control) {
        if (!startProgram(imageCamera()) || !focusNetwork() || !waitForReset()) return false;
        return !control || takeControl();
    }
    // A command of another window (or the Terminal) on the main window's link.
    HRESULT send(const std::string& command, LONG waitMs) {
        nvcom::ComPtr<IDvASCIIConnection> ascii;
        if (FAILED(main().imageConnection()->get_ASCIIConnection(ascii.put())) || !ascii) return E_POINTER;
        return ascii->CommandSend(nvcom::Bstr(command), waitMs);
    }
    // Another window's "PING" the camera drops, then its "GAIN ?", answered with a status line
    // whose word noise spoiled; the test waits until the camera sent it (the query's own wait,
    // long for the camera, takes it in).
    void droppedThenSpoiled() {
        cam->setScriptedReply("PING", camsim::ScriptedReply{{}, "", 0});
        cam->setScriptedReply("GAIN ?", camsim::ScriptedReply{{"GAIN 7", "!GA\x06IN OK"}, "", 0});
        EXPECT_EQ(send("PING", 400), S_OK);
        EXPECT_EQ(send("GAIN ?", 2000), S_OK);
        const Lines sent = cam->sentLines();
        EXPECT_NE(std::find(sent.begin(), sent.end(), "!GA\x06IN OK"), sent.end());
    }
    // The save of path; `then` expects the prompts that come after the file dialog (none: no box).
    void save(const std::string& path, const std::function<void(nvforms::ScriptedPrompter&)>& then = {}) {
        program->prompts().expectSaveFile(path).title("Select Configuration File");
        if (then) then(program->prompts());
        main().menu("SaveToFile")->Click();
        program->prompts().checkAllAsked();
    }
    void load(const std::string& path) {
        program->prompts().expectOpenFile(path).title("Select Configuration File");
        main().menu("LoadFromFile")->Click();
        program->prompts().checkAllAsked();
    }
};

zelkova::frmLog* openLog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* log = qobject_cast<zelkova::frmLog*>(w); log && !log->isHidden()) return log;
    return nullptr;
}

std::vector<LogLine> logLines(zelkova::frmLog& log) {
    auto* pane = log.control<nvforms::TerminalPane>(QStringLiteral("m_log"));
    std::vector<LogLine> out;
    for (int i = 0; i < pane->LineCount(); ++i) out.push_back({pane->lineText(i).toStdString(), pane->lineColour(i)});
    return out;
}

}  // namespace

// A listing of 255 lines at 60 ms a line (about 16 s, no line more than 60 ms after the last):
// it is saved whole, without a box, and the save right after it saves its own listing.
TEST(MainWindowConfigFileReplies, ASteadyListingLongerThanTenSecondsIsSavedWholeAndSoIsTheNext) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ReplySession s;
    ASSERT_TRUE(s.start(false));
    Lines listing;
    std::string expected;
    for (int i = 1; i <= 255; ++i) {
        listing.push_back("CONFIG " + std::to_string(i));
        expected += listing.back() + "\r\n";
    }
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{listing, "OK", 0, 60});
    const std::string path = s.dir.file("steady.ccf");
    s.save(path);
    EXPECT_EQ(readFile(path), expected);
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP T"}, "OK", 0});
    s.save(path);
    EXPECT_EQ(readFile(path), "BEEP T\r\n");
}

// A command the camera never answers just before the save (the camera's trigger text "GO" typed
// in the Terminal: the camera takes it as a trigger and answers nothing; another window's "PING"
// it dropped, then another window's answer whose status line noise spoiled): on a camera that
// answers after 600 ms, the save writes its own listing alone, whole, at the first try, and the
// save after it too.
TEST(MainWindowConfigFileReplies, ASaveAfterAnUnansweredCommandWritesItsOwnListingAtTheFirstTry) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    const struct {
        const char* name;
        bool triggerText;
    } cases[] = {{"the trigger text in the Terminal", true}, {"a dropped command, then a spoiled answer", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplySession s;
        ASSERT_TRUE(s.start(true));
        s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"CONFIG 1", "CONFIG 2", "CONFIG 3"}, "OK", 600});
        if (c.triggerText) {
            s.cam->setSetting("TRIG U", "\"GO\"");
            EXPECT_EQ(s.send("GO", 1000), S_OK);
        } else {
            s.droppedThenSpoiled();
        }
        const std::string path = s.dir.file("after.ccf");
        s.save(path);
        EXPECT_EQ(readFile(path), "CONFIG 1\r\nCONFIG 2\r\nCONFIG 3\r\n");
        s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP T"}, "OK", 0});
        s.save(path);
        EXPECT_EQ(readFile(path), "BEEP T\r\n");
    }
}

// A load right after a command the camera dropped (and another window's answer whose status line
// noise spoiled): the log names every line the camera refused and no line it took.
TEST(MainWindowConfigFileReplies, ALoadAfterADroppedCommandNamesEveryRefusedLineAndNoOther) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    for (const bool spoiledAnswer : {false, true}) {
        SCOPED_TRACE(spoiledAnswer ? "dropped, then a spoiled answer" : "dropped");
        ReplySession s;
        ASSERT_TRUE(s.start(true));
        s.cam->setScriptedReply("EXPOSURE", camsim::ScriptedReply{{"out of range"}, "ERROR", 0});
        s.cam->setScriptedReply("BEEP", camsim::ScriptedReply{{}, "OK", 0});
        s.cam->setScriptedReply("TRIG", camsim::ScriptedReply{{"\x06!TRIG ERROR"}, "", 0});
        if (spoiledAnswer) {
            s.droppedThenSpoiled();
        } else {
            s.cam->setScriptedReply("PING", camsim::ScriptedReply{{}, "", 0});
            EXPECT_EQ(s.send("PING", 400), S_OK);
        }
        const std::string path = s.dir.file("load.ccf");
        std::ofstream(path, std::ios::binary) << "EXPOSURE 900\r\nBEEP Q\r\nTRIG X\r\n";
        s.load(path);
        zelkova::frmLog* log = openLog();
        ASSERT_NE(log, nullptr);
        const std::vector<LogLine> expected = {{"EXPOSURE 900", kYellow}, {"out of range", kRed}, {"TRIG X", kYellow}};
        EXPECT_EQ(logLines(*log), expected);
        EXPECT_EQ(log->control<nvforms::Label>(QStringLiteral("lblCaption"))->Caption().toStdString(),
                  "2 errors were reported:");
        log->Unload();
    }
}

namespace {

// "CONFIG from" to "CONFIG to", and the file a save writes of them.
Lines configLines(int from, int to, std::string* file = nullptr) {
    Lines out;
    for (int i = from; i <= to; ++i) {
        out.push_back("CONFIG " + std::to_string(i));
        if (file) *file += out.back() + "\r\n";
    }
    return out;
}

}  // namespace

// The camera sends 19 lines of a listing, pauses for longer than the save waits, then sends the
// rest a line every 100 ms: the first save gives up and says so; a save made while the rest comes
// waits for that listing's end and then saves its own listing whole, without a box; the save right
// after it saves its own. No file ever holds a line of the first listing.
TEST(MainWindowConfigFileReplies, TheTailOfAListingGivenUpOnIsNeverSavedAsALaterSavesListing) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ReplySession s;
    ASSERT_TRUE(s.start(false));
    const std::string path = s.dir.file("tail.ccf");
    std::ofstream(path, std::ios::binary) << "BEEP N\r\n";
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{configLines(1, 19), "", 0});
    s.save(path, [](nvforms::ScriptedPrompter& prompts) {
        prompts.expectMessage(nvforms::vbOK).text(zelkova::kListingAbandoned).style(nvforms::vbExclamation);
    });
    EXPECT_EQ(readFile(path), "BEEP N\r\n");
    const Lines tail = configLines(20, 60);
    size_t next = 0;
    QTimer sender;
    sender.setInterval(100);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        if (next < tail.size()) return s.cam->sendUnsolicited(tail[next++]);
        s.cam->sendUnsolicited("!SHOW OK");
        sender.stop();
    });
    sender.start();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return next >= 3; }, kBudgetMs));
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP T", "TARGET ON"}, "OK", 0});
    s.save(path);
    EXPECT_FALSE(sender.isActive()) << "the save asked for its listing only once the first one ended";
    EXPECT_EQ(readFile(path), "BEEP T\r\nTARGET ON\r\n");
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y"}, "OK", 0});
    s.save(path);
    EXPECT_EQ(readFile(path), "BEEP Y\r\n");
}

// The camera's trigger text "GO" typed in the Terminal (the camera answers nothing), then a save
// whose listing comes a line every 300 ms for 15 s: the link holds the listing's lines for "GO"
// until the listing's status line, and that is no silence to the save: the listing is saved whole
// at the first try, without a box, and so is the next one.
TEST(MainWindowConfigFileReplies, ATrickledListingAfterAnUnansweredCommandIsSavedWholeAndSoIsTheNext) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ReplySession s;
    ASSERT_TRUE(s.start(true));
    s.cam->setSetting("TRIG U", "\"GO\"");
    EXPECT_EQ(s.send("GO", 1000), S_OK);
    std::string whole;
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{configLines(1, 50, &whole), "OK", 0, 300});
    const std::string path = s.dir.file("trickled.ccf");
    s.save(path);
    EXPECT_EQ(readFile(path), whole);
    s.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP T"}, "OK", 0});
    s.save(path);
    EXPECT_EQ(readFile(path), "BEEP T\r\n");
}
