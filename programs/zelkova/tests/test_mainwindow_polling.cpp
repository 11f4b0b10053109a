// Report polling of a camera behind a pseudo-terminal offered as COM1 (and of a network camera on
// a loopback address, which is never polled), on a stepped clock: the request lines, one request at
// a time, cancels before writes and around held-off polling, a camera that dropped control, and the
// polling stopped before the close gives up control, and saves of the configuration meanwhile.
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "forms/lists.h"
#include "forms/menus.h"
#include "forms/toolbar.h"
#include "kit/tests/access_testing.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/mainwindow/configfile_rules.h"
#include "programs/zelkova/tests/mainwindow_state_testing.h"
#include "sim/camera.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;
using Lines = std::vector<std::string>;

constexpr int kTick = 2000;

struct Polling : ProgramSession {
    // The program with the serial camera in focus, its reset done; the camera waits for a trigger,
    // so a request stays outstanding until the test says otherwise.
    bool start(const std::string& interval = "") {
        if (!interval.empty()) setMachineValue("ZkSerialTimerInterval", interval);
        return startProgram(accesstest::serialCamera("SERIALCAM", 1, dir), {{"TRIG", "T"}}, 1) && focusSerial(1) &&
               waitForReset() && waitForReports();
    }
    // The polling and control lines the camera received since the last call.
    Lines take() {
        return takeLines([](const std::string& l) {
            return l.rfind("REPORT", 0) == 0 || l == "RELEASE" || l.rfind("TRIG ", 0) == 0;
        });
    }
    // One polling tick, and what it sent.
    Lines tick(int ms = kTick) {
        program->clock().advance(ms);
        windowtest::qtPumpUntil([] { return false; }, 50);
        return take();
    }
    template <class T>
    T* child(const char* name) {
        return main().findChild<T*>(QString::fromLatin1(name));
    }
};

TEST(MainWindowPolling, OneRequestAtATimeWithTheChosenCompressionAndFilter) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Polling p;
    ASSERT_TRUE(p.start());
    p.take();
    EXPECT_EQ(p.tick(), (Lines{"REPORTREQ  27 0"}));
    EXPECT_EQ(p.tick(), Lines{}) << "the request is outstanding";
    EXPECT_EQ(p.tick(), Lines{});
    // A list change cancels the outstanding request; the next tick asks with the new choice.
    p.child<nvforms::ComboBox>("Compression")->setListIndex(2);
    EXPECT_EQ(p.take(), (Lines{"REPORTCANCEL"}));
    EXPECT_EQ(p.tick(), (Lines{"REPORTREQ  4 0"}));
    p.child<nvforms::ComboBox>("ReportFilter")->setListIndex(1);
    p.main().setGrabPending(true);
    EXPECT_EQ(p.take(), (Lines{"REPORTCANCEL"}));
    EXPECT_EQ(p.tick(), (Lines{"REPORTREQ  4 1 NEXTFAIL"}));
}

TEST(MainWindowPolling, ListChangeWithoutRequestSendsNothing) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Polling p;
    ASSERT_TRUE(p.start());
    p.take();
    p.child<nvforms::ComboBox>("Compression")->setListIndex(0);
    EXPECT_EQ(p.take(), Lines{});
    EXPECT_EQ(p.tick(), (Lines{"REPORTREQ  255 0"}));
}

// Held-off polling sends nothing however long; each suspend and the resume cancel what is
// outstanding, so the first tick after the resume asks afresh.
TEST(MainWindowPolling, SuspendHoldsPollingOff) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Polling p;
    ASSERT_TRUE(p.start());
    p.take();
    EXPECT_EQ(p.tick(), (Lines{"REPORTREQ  27 0"}));
    p.main().SuspendSerialHook();
    EXPECT_EQ(p.take(), (Lines{"REPORTCANCEL"}));
    p.main().SuspendSerialHook();
    p.main().ResumeSerialHook();
    EXPECT_EQ(p.take(), (Lines{"REPORTCANCEL"}));
    EXPECT_EQ(p.tick(5 * kTick), Lines{}) << "still held by the outer suspend";
    p.main().ResumeSerialHook();
    EXPECT_EQ(p.tick(), (Lines{"REPORTREQ  27 0"}));
}

// A change waiting in the window's mirror cancels the outstanding request and is written; the
// following tick asks again.
TEST(MainWindowPolling, PendingChangeCancelsWritesAndAsksAgain) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Polling p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.takeControl());
    p.take();
    EXPECT_EQ(p.tick(), (Lines{"REPORTREQ  27 0"}));
    nvcom::ComPtr<_AppSetting> trig;
    ASSERT_EQ(p.main().appSettings()->setting(nvcom::Bstr("TRIG U"), VARIANT_FALSE, trig.put()), S_OK);
    ASSERT_TRUE(trig);
    ASSERT_EQ(trig->SetParam(0, nvcom::Bstr("\"GO\"")), S_OK);
    // The write holds the polling off around itself, which cancels once more.
    EXPECT_EQ(p.tick(), (Lines{"REPORTCANCEL", "REPORTCANCEL", "TRIG U \"GO\""}));
    EXPECT_EQ(p.cam->setting("TRIG U"), "\"GO\"");
    EXPECT_TRUE(p.program->prompts().asked().empty());
    EXPECT_EQ(p.tick(), (Lines{"REPORTREQ  27 0"}));
    EXPECT_EQ(p.tick(), Lines{}) << "nothing changed: the request stays outstanding";
}

// The camera forgets this program's control: the tick tells the other windows, cancels and
// releases; the next refresh tells the user that control was lost.
TEST(MainWindowPolling, DroppedControlIsReleased) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Polling p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.takeControl());
    p.program->clock().advance(500);  // the refresh shows control as this program's
    p.take();
    p.cam->setController("");
    std::vector<std::string> heard;
    zelkit::EventAdaptor events;
    nvcom::ComPtr<_ReportConnection> listener;
    ASSERT_EQ(nvcom::createInstance<zelkit::ReportConnection>(nullptr, _ReportConnection::IID_, listener.putVoid()),
              S_OK);
    QObject::connect(&events, &zelkit::EventAdaptor::event, [&](int id, const QVariantList& a) {
        if (id == zelkit::DISPID_OnBroadcastMessage && a.size() == 3)
            heard.push_back((a[0].toString() + " " + a[1].toString() + " " + a[2].toString()).toStdString());
    });
    ASSERT_EQ(events.advise(listener.get(), IID___ReportConnection), S_OK);
    p.program->prompts()
        .expectMessage(nvforms::vbOK)
        .text("Connection Dropped Unexpectedly\r\nCamera was reconnected but control was lost")
        .title("Connection Error");
    const Lines sent = p.tick(1500);
    p.tick(500);
    p.program->prompts().checkAllAsked();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], "REPORTCANCEL");
    EXPECT_EQ(sent[1], "RELEASE");
    EXPECT_TRUE(windowtest::qtPumpUntil([&] { return !heard.empty(); }, kBudgetMs));
    EXPECT_EQ(heard, (std::vector<std::string>{"BasicInterface DEBUGMSG Control Dropped!"}));
    VARIANT_BOOL have = VARIANT_TRUE;
    ASSERT_EQ(p.main().imageConnection()->get_HaveControl(&have), S_OK);
    EXPECT_EQ(have, VARIANT_FALSE);
}

// A record that arrives but cannot be read ends its request as an aborted transfer: the user hears
// of it once, the next tick asks again and the next record is shown.
TEST(MainWindowPolling, UnreadableRecordDoesNotStopPolling) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Polling p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.listen());
    p.take();
    for (const camsim::FaultKind kind : {camsim::FaultKind::WrongTag, camsim::FaultKind::WrongSize}) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(p.tick(), (Lines{"REPORTREQ  27 0"}));
        camsim::Fault bad;
        bad.kind = kind;
        p.cam->setFault(camsim::Link::Serial, bad);
        p.takeHeard();
        p.cam->trigger();
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return !p.heard.empty(); }, kBudgetMs));
        EXPECT_EQ(p.takeHeard(), (Lines{"BasicInterface DEBUGMSG"}));
        const long before = newestCycle(*p.program);
        EXPECT_EQ(p.tick(), (Lines{"REPORTREQ  27 0"})) << "polling goes on";
        p.cam->trigger();
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return newestCycle(*p.program) > before; }, kBudgetMs));
        EXPECT_EQ(p.takeHeard(), Lines{}) << "told once";
    }
}

TEST(MainWindowPolling, IntervalFromTheMachineSetting) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Polling p;
    ASSERT_TRUE(p.start("500"));
    p.take();
    EXPECT_EQ(p.tick(499), Lines{});
    EXPECT_EQ(p.tick(1), (Lines{"REPORTREQ  27 0"}));
}

TEST(MainWindowPolling, NetworkCameraIsNeverPolled) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    ProgramSession s;
    ASSERT_TRUE(s.startProgram(imageCamera()));
    ASSERT_TRUE(s.focusNetwork());
    ASSERT_EQ(s.main().controlButton("reports")->Value(), nvforms::tbrPressed);
    s.program->clock().advance(5 * kTick);
    windowtest::qtPumpUntil([] { return false; }, 50);
    for (const std::string& line : s.cam->commandLog()) EXPECT_NE(line.rfind("REPORT", 0), 0u) << line;
}

}  // namespace

namespace {

// The program closed while its serial camera has fallen silent (time passing as it does for a
// user): the polling stops before control is given up, so no request follows the closing RELEASE,
// however long that waits for its answer.
TEST(MainWindowPolling, ClosingStopsThePollingBeforeTheRelease) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Polling p;
    ASSERT_TRUE(p.start());
    ASSERT_TRUE(p.takeControl());
    p.program->clock().advance(500);  // the refresh shows control as this program's
    p.take();
    camsim::Fault silence;
    silence.kind = camsim::FaultKind::Silence;
    silence.once = false;
    p.cam->setFault(camsim::Link::Serial, silence);
    QTimer time;
    time.setInterval(20);
    QObject::connect(&time, &QTimer::timeout, [&] {
        if (zelkova::g_MainForm) p.program->clock().advance(kTick);
    });
    time.start();
    p.program->close();
    time.stop();
    ASSERT_TRUE(zelkova::g_MainForm.isNull());
    const Lines sent = p.take();
    const auto release = std::find(sent.begin(), sent.end(), "RELEASE");
    ASSERT_NE(release, sent.end()) << ::testing::PrintToString(sent);
    EXPECT_EQ(std::find_if(release, sent.end(), [](const std::string& l) { return l.rfind("REPORTREQ", 0) == 0; }),
              sent.end())
        << ::testing::PrintToString(sent);
}

}  // namespace

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// A save on the serial camera whose listing comes after the save's wait, with the polling going on
// meanwhile (a save does not hold it off): the polling's request and its check of the camera's
// information take none of the listing's lines, and the file holds the whole listing.
TEST(MainWindowPolling, ASerialSaveWithPollingOnWritesTheWholeListing) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Polling p;
    ASSERT_TRUE(p.start());
    p.take();
    p.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y", "TARGET OFF", "GAIN 5"}, "OK", 1500});
    const std::string path = p.dir.file("serial.ccf");
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&p] { p.program->clock().advance(kTick); });
    ticker.start(300);
    p.program->prompts().expectSaveFile(path).title("Select Configuration File");
    p.main().menu("SaveToFile")->Click();
    ticker.stop();
    p.program->prompts().checkAllAsked();
    EXPECT_EQ(fileText(path), "BEEP Y\r\nTARGET OFF\r\nGAIN 5\r\n");
    EXPECT_EQ(p.take(), (Lines{"REPORTREQ  27 0"})) << "the polling went on during the save";
}

// Saves on the serial camera with the polling going on: a listing that keeps coming a line at a
// time for longer than the link's time for an unanswered command (255 lines, 60 ms apart), and a
// listing right after another window's command the camera dropped and its query whose status line
// noise spoiled, are each saved whole and alone, without a box, at the first try.
TEST(MainWindowPolling, ASerialSaveWritesItsOwnListingBehindASlowLineOrAnUnansweredCommand) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Polling p;
    ASSERT_TRUE(p.start());
    p.take();
    const std::string path = p.dir.file("serial.ccf");
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&p] { p.program->clock().advance(kTick); });
    ticker.start(300);
    const auto save = [&] {
        p.program->prompts().expectSaveFile(path).title("Select Configuration File");
        p.main().menu("SaveToFile")->Click();
        p.program->prompts().checkAllAsked();
    };
    Lines listing;
    std::string whole;
    for (int i = 1; i <= 255; ++i) {
        listing.push_back("CONFIG " + std::to_string(i));
        whole += listing.back() + "\r\n";
    }
    p.cam->setScriptedReply("SHOW", camsim::ScriptedReply{listing, "OK", 0, 60});
    save();
    EXPECT_EQ(fileText(path), whole);

    nvcom::ComPtr<IDvASCIIConnection> ascii;
    ASSERT_EQ(p.main().imageConnection()->get_ASCIIConnection(ascii.put()), S_OK);
    ASSERT_TRUE(ascii);
    p.cam->setScriptedReply("PING", camsim::ScriptedReply{{}, "", 0});
    p.cam->setScriptedReply("GAIN ?", camsim::ScriptedReply{{"GAIN 7", "!GA\x06IN OK"}, "", 0});
    p.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"CONFIG 1", "CONFIG 2", "CONFIG 3"}, "OK", 0});
    EXPECT_EQ(ascii->CommandSend(nvcom::Bstr("PING"), 400), S_OK);
    // The query's own wait, long for the camera, takes its answer in.
    EXPECT_EQ(ascii->CommandSend(nvcom::Bstr("GAIN ?"), 2000), S_OK);
    save();
    ticker.stop();
    EXPECT_EQ(fileText(path), "CONFIG 1\r\nCONFIG 2\r\nCONFIG 3\r\n");
}

// Saves on the serial camera with the polling going on, where the camera's lines share the line
// with the polling's: (1) the camera pauses a listing for longer than the save waits, then sends
// the rest a line every 100 ms: the save gives up and says so, a save made while the rest comes
// waits for its end and saves its own listing whole, and so does the save right after it; (2) a
// command the camera dropped, then a listing that comes a line every 300 ms for 15 s: saved whole
// at the first try, and so is the next. No file holds a line of another listing.
TEST(MainWindowPolling, ASerialSaveHoldsItsOwnWholeListingAfterAPausedOneOrBehindAnUnansweredCommand) {
    TEST_PRIVATE_NETWORK();
    ASSERT_TRUE(registerServers());
    Polling p;
    ASSERT_TRUE(p.start());
    p.take();
    const std::string path = p.dir.file("serial.ccf");
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&p] { p.program->clock().advance(kTick); });
    ticker.start(300);
    const auto save = [&](const char* box) {
        p.program->prompts().expectSaveFile(path).title("Select Configuration File");
        if (box) p.program->prompts().expectMessage(nvforms::vbOK).text(box).style(nvforms::vbExclamation);
        p.main().menu("SaveToFile")->Click();
        p.program->prompts().checkAllAsked();
    };
    const auto config = [](int from, int to, std::string* file) {
        Lines out;
        for (int i = from; i <= to; ++i) {
            out.push_back("CONFIG " + std::to_string(i));
            if (file) *file += out.back() + "\r\n";
        }
        return out;
    };

    p.cam->setScriptedReply("SHOW", camsim::ScriptedReply{config(1, 19, nullptr), "", 0});
    save(zelkova::kListingAbandoned);
    EXPECT_EQ(fileText(path), "");
    const Lines tail = config(20, 60, nullptr);
    size_t next = 0;
    QTimer sender;
    sender.setInterval(100);
    QObject::connect(&sender, &QTimer::timeout, [&] {
        if (next < tail.size()) return p.cam->sendUnsolicited(tail[next++]);
        p.cam->sendUnsolicited("!SHOW OK");
        sender.stop();
    });
    sender.start();
    ASSERT_TRUE(windowtest::qtPumpUntil([&] { return next >= 3; }, kBudgetMs));
    p.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP T", "TARGET ON"}, "OK", 0});
    save(nullptr);
    EXPECT_FALSE(sender.isActive()) << "the save asked for its listing only once the first one ended";
    EXPECT_EQ(fileText(path), "BEEP T\r\nTARGET ON\r\n");
    p.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP Y"}, "OK", 0});
    save(nullptr);
    EXPECT_EQ(fileText(path), "BEEP Y\r\n");

    nvcom::ComPtr<IDvASCIIConnection> ascii;
    ASSERT_EQ(p.main().imageConnection()->get_ASCIIConnection(ascii.put()), S_OK);
    ASSERT_TRUE(ascii);
    p.cam->setScriptedReply("PING", camsim::ScriptedReply{{}, "", 0});
    EXPECT_EQ(ascii->CommandSend(nvcom::Bstr("PING"), 400), S_OK);
    std::string whole;
    p.cam->setScriptedReply("SHOW", camsim::ScriptedReply{config(1, 50, &whole), "OK", 0, 300});
    save(nullptr);
    EXPECT_EQ(fileText(path), whole);
    p.cam->setScriptedReply("SHOW", camsim::ScriptedReply{{"BEEP T"}, "OK", 0});
    save(nullptr);
    ticker.stop();
    EXPECT_EQ(fileText(path), "BEEP T\r\n");
}
