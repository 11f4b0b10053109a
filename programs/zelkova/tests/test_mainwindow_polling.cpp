// Report polling of a camera behind a pseudo-terminal offered as COM1 (and of a network camera on
// a loopback address, which is never polled), on a stepped clock: the request lines, one request at
// a time, cancels before writes and around held-off polling, and a camera that dropped control.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "forms/lists.h"
#include "forms/toolbar.h"
#include "kit/tests/access_testing.h"
#include "programs/zelkova/tests/zelkova_image_testing.h"
#include "testsupport/privatenet.h"

namespace {

using namespace zelkovatest;
using Lines = std::vector<std::string>;

constexpr int kTick = 2000;

struct Polling {
    CleanRegistry registry;
    testsupport::TempDir dir;
    std::unique_ptr<camsim::Camera> cam;
    std::unique_ptr<Program> program;
    size_t mark = 0;

    // The program with the serial camera in focus, its reset done; the camera waits for a trigger,
    // so a request stays outstanding until the test says otherwise.
    bool start(const std::string& interval = "") {
        setMachineValue("ZkSplashEnabled", "0");
        if (!interval.empty()) setMachineValue("ZkSerialTimerInterval", interval);
        cam = std::make_unique<camsim::Camera>(accesstest::serialCamera("SERIALCAM", 1, dir));
        if (!cam->start() || !accesstest::offerAsPort(*cam, 1)) return false;
        cam->setSetting("TRIG", "T");
        program = std::make_unique<Program>();
        program->start();
        if (!zelkova::g_MainForm) return false;
        if (FAILED(main().coordinator()->DeviceFocusSet(nvcom::Bstr("COM1:"), nvcom::Bstr(""), nvcom::Bstr(""))))
            return false;
        return windowtest::qtPumpUntil([&] { return received("VERIFY ?"); }, kBudgetMs) &&
               windowtest::qtPumpUntil([&] { return reports()->Value() == nvforms::tbrPressed; }, kBudgetMs);
    }
    zelkova::BasicInterface& main() { return program->main(); }
    // This program takes control of the camera (settings are written only with it).
    bool takeControl() {
        _ImageConnection* iconn = main().imageConnection();
        if (iconn->CommandSend(nvcom::Bstr("CONTROL"), 5000) != S_OK) return false;
        return windowtest::qtPumpUntil(
            [&] {
                VARIANT_BOOL v = VARIANT_FALSE;
                return SUCCEEDED(iconn->get_HaveControl(&v)) && v != VARIANT_FALSE;
            },
            kBudgetMs);
    }
    nvforms::Button* reports() { return main().controlButton("reports"); }
    bool received(const std::string& line) const {
        for (const std::string& l : cam->commandLog())
            if (l == line) return true;
        return false;
    }
    // The polling and control lines the camera received since the last call.
    Lines take() {
        const Lines log = cam->commandLog();
        Lines out;
        for (size_t i = mark; i < log.size(); ++i)
            if (log[i].rfind("REPORT", 0) == 0 || log[i] == "RELEASE" || log[i].rfind("TRIG ", 0) == 0)
                out.push_back(log[i]);
        mark = log.size();
        return out;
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
    CleanRegistry registry;
    setMachineValue("ZkSplashEnabled", "0");
    camsim::Camera cam(imageCamera());
    ASSERT_TRUE(cam.start());
    Program program;
    program.start();
    focusImageCamera(program, cam);
    ASSERT_EQ(program.main().controlButton("reports")->Value(), nvforms::tbrPressed);
    program.clock().advance(5 * kTick);
    windowtest::qtPumpUntil([] { return false; }, 50);
    for (const std::string& line : cam.commandLog()) EXPECT_NE(line.rfind("REPORT", 0), 0u) << line;
}

}  // namespace
