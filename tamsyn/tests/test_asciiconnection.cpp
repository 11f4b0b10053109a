// The ASCII connection object, created through the registered server as clients create it, against
// the camera simulator (and a scripted camera where a test needs exact bytes): command framing and
// acknowledgements, lines as events on the apartment thread, records and part queues, reconnection
// after a dropped link, and misbehaving cameras that must never hang a call.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "sim/camsim.h"
#include "tamsyn/DvASCIIConnection.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/comerror.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/replypairing.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/notifyrecord.h"
#include "tamsyn/tcptransport.h"
#include "tamsyn/tests/tamsyn_asc_testing.h"
#include "testsupport/testsupport.h"

using namespace tamsyn;
using tamsyntest::createConnection;
using tamsyntest::ConnectionLog;
using tamsyntest::registerServer;
using tamsyntest::sendCmd;
using tamsyntest::takeError;

namespace {

// A connection created through the server, with its events logged.
class ConnectionTest : public ::testing::Test {
protected:
    // The server must be registered before an object can be created from it. The log is attached
    // before any test connects, so OnConnected is the first event it holds, and the tests that
    // compare whole event lists or index into them count from there.
    void SetUp() override {
        registerServer();
        m_conn = createConnection();
        ASSERT_TRUE(m_conn);
        m_log.attach(m_conn.get());
    }
    // Runs even when SetUp stopped at a failed assertion, hence the null check. The log is
    // detached while the connection still exists, and only then is the last reference given up.
    void TearDown() override {
        if (m_conn) m_conn->Disconnect();
        m_log.detach();
        m_conn.reset();
    }
    HRESULT connectTo(const std::string& address) { return m_conn->Connect(nvcom::Bstr(address)); }
    HRESULT send(const std::string& cmd, LONG timeout = 5000) { return sendCmd(m_conn.get(), cmd, timeout); }
    // Uses EXPECT because gtest's ASSERT macros can only be used in functions that return void.
    nvcom::ComPtr<IDvLineQueue> queue() {
        nvcom::ComPtr<IDvLineQueue> q;
        EXPECT_EQ(m_conn->get_LineQueue(q.put()), S_OK);
        return q;
    }

    nvcom::ComPtr<IDvASCIIConnection> m_conn;
    ConnectionLog m_log;
};

// ... against a scripted camera on the command port of this test's own address.
class ScriptedConnectionTest : public ConnectionTest {
protected:
    // The peer is built with the fixture, before SetUp runs, because its port has to be open by
    // the time connectTo is called.
    ScriptedConnectionTest() : m_peer(tamsyntest::ownLoopbackAddress(), PORT_COMMAND) {}
    void SetUp() override {
        ConnectionTest::SetUp();
        ASSERT_TRUE(m_peer.ok());
        ASSERT_EQ(connectTo(m_peer.address()), S_OK);
        // A TCP connect can succeed before the other side has accepted it. Waiting here gives the
        // tests a link that the peer can already send on or close.
        ASSERT_TRUE(m_peer.waitAccepted(1, 5000));
    }
    tamsyntest::ScriptedPeer m_peer;
};

// ... against the camera simulator.
class SimConnectionTest : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        camsim::CameraConfig cfg;
        cfg.address = tamsyntest::ownLoopbackAddress();
        cfg.commandPort = PORT_COMMAND;
        // Only the command link takes part in these tests, so the other two ports are set to -1
        // and UDP is off.
        cfg.reportPort = cfg.imagePort = -1;
        cfg.udp = false;
        cfg.announceIntervalMs = 0;
        cfg.registry = {{"/PID/PID0/max2D", "480"}};
        cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 16, 8);
        m_cam = std::make_unique<camsim::Camera>(cfg);
        std::string error;
        ASSERT_TRUE(m_cam->start(&error)) << error;
        ASSERT_EQ(connectTo(cfg.address), S_OK);
        // Waits until the camera itself counts the link, so that a fault set or a drop asked for
        // at the start of a test finds a link to act on.
        ASSERT_TRUE(m_cam->waitFor([&] { return m_cam->connections(camsim::Link::Command) == 1; }, 5000));
    }
    // The client side closes first. If the camera went first, the connection would see a lost link
    // and start to reconnect during the clean-up.
    void TearDown() override {
        ConnectionTest::TearDown();
        m_cam.reset();
    }
    std::unique_ptr<camsim::Camera> m_cam;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Commands and acknowledgements

TEST_F(ScriptedConnectionTest, TrigGoesOutFramedAndItsAcknowledgementEndsTheWait) {
    // The responder sees the text without its closing carriage return, while received() returns
    // the raw bytes with it. That is why this compares with "\x0cTRIG" and the check below with
    // "\x0cTRIG\r".
    m_peer.setResponder([](const std::string& text) { return text == "\x0cTRIG" ? "!TRIG OK\r\n" : ""; });
    EXPECT_EQ(send("TRIG", 5000), S_OK);
    EXPECT_EQ(m_peer.received(), "\x0cTRIG\r");
    // The first entry comes from SetUp. The other four are already logged when the call returns,
    // with no pumping by the test: the reply's OnNewLine is fired from inside the wait, and
    // OnSentCommand closes the sequence.
    const std::vector<DISPID> expected = {DISPID_OnConnected, DISPID_OnSendingLine, DISPID_OnSentLine,
                                          DISPID_OnNewLine, DISPID_OnSentCommand};
    EXPECT_EQ(m_log.ids(), expected);
    EXPECT_EQ(m_log.events[1].args, std::vector<std::string>{"TRIG"});
    EXPECT_EQ(m_log.events[2].args, std::vector<std::string>{"TRIG"});
    EXPECT_EQ(m_log.events[3].args, std::vector<std::string>{"!TRIG OK"});
    EXPECT_EQ(m_log.events[4].args, std::vector<std::string>{"TRIG"});
    for (const auto& e : m_log.events) EXPECT_EQ(e.thread, std::this_thread::get_id());
}

// The word is matched without regard to case, the status with regard to it: "!trig ERROR" answers
// TRIG, but "!TRIG ok" counts as an error. A status that is empty or begins with OK passes, as
// "OKAY" does. Only the first word of the command counts, so "EXPOSURE 500" is answered by
// "!exposure ERR 3".
TEST_F(ScriptedConnectionTest, AcknowledgementsAreReadByTheirWordAndStatus) {
    struct Case {
        std::string command, reply;
        HRESULT result;
        std::string error;  // description of the error information, "" for none
    };
    const std::vector<Case> cases = {
        {"TRIG", "!trig ERROR\r\n", S_FALSE, "TRIG command error"},
        {"TRIG", "!TRIG OKAY\r\n", S_OK, ""},
        {"TRIG", "!TRIG \r\n", S_OK, ""},
        {"TRIG", "!TRIG ok\r\n", S_FALSE, "TRIG command error"},
        {"EXPOSURE 500", "!exposure ERR 3\r\n", S_FALSE, "EXPOSURE command error"},
        // An acknowledgement followed by another line in the same pass, and one after an
        // unrelated acknowledgement: every line that arrived is examined.
        {"TRIG", "!TRIG ERROR\r\nEXTRA LINE\r\n", S_FALSE, "TRIG command error"},
        {"TRIG", "!OTHER OK\r\nnoise\r\n!TRIG ERROR\r\n", S_FALSE, "TRIG command error"},
    };
    for (const Case& c : cases) {
        // The reply is handed over as a separate argument and comes back as the callback's first
        // parameter, so the lambda needs no capture. Each case replaces the responder on the same
        // link.
        m_peer.setResponder<std::string>([](const std::string& reply, const std::string&) { return reply; }, c.reply);
        // S_FALSE is a success code in COM, so a FAILED() test would not notice a refused command.
        // The exact value has to be compared, and the reason is in the error information.
        EXPECT_EQ(send(c.command, 5000), c.result) << c.command << " / " << c.reply;
        const nvcom::ErrorDetails d = takeError();
        if (c.error.empty()) {
            EXPECT_EQ(d.description, "<none>") << c.reply;
        } else {
            EXPECT_EQ(d.description, c.error);
            EXPECT_EQ(d.source, "Tamsyn.DvASCIIConnection.1");
            EXPECT_EQ(d.guid, IID_IDvASCIIConnection);
        }
    }
}

TEST_F(ScriptedConnectionTest, AcknowledgementTakenInDuringAnEventHandlerIsStillSeen) {
    // A client's handler waits for more lines while the command waits further up the stack, so
    // the acknowledgement and a line after it arrive in one pass of the command's wait.
    auto q = queue();
    // The handler runs inside send, so its WaitForLines is a second wait nested in the command's
    // own. The lines it takes in must still be examined when control returns to the outer wait.
    const auto handler = m_log.handle([&](const ConnectionLog::Event& e) {
        if (e.id == DISPID_OnNewLine && e.args.at(0) == "FIRST") q->WaitForLines(2, 2000);
    });
    m_peer.setResponder([](const std::string&) { return "FIRST\r\n!TRIG ERROR\r\nEXTRA\r\n"; });
    EXPECT_EQ(send("TRIG", 3000), S_FALSE);
    EXPECT_EQ(takeError().description, "TRIG command error");
    // FIRST stays ahead of the two lines that arrived while its own event was still being handled.
    EXPECT_EQ(m_log.lines(), (std::vector<std::string>{"FIRST", "!TRIG ERROR", "EXTRA"}));
}

TEST_F(ScriptedConnectionTest, AcknowledgementWithoutItsWordOrBlankDoesNotEndTheWait) {
    // "!TRIG" (no blank) and "!TRIGGER OK" are no acknowledgement of TRIG.
    m_peer.setResponder([](const std::string&) { return "!TRIG\r\n!TRIGGER ERROR\r\nTRIG ERROR\r\n"; });
    // S_OK alone proves little here, since an accepted acknowledgement would give it too. The
    // elapsed time shows that none of the three lines ended the wait and that the full 600 ms ran
    // out.
    const auto start = testsupport::Clock::now();
    EXPECT_EQ(send("TRIG", 600), S_OK);
    EXPECT_GE(testsupport::msSince(start), 600);
    EXPECT_TRUE(m_log.hasLine("!TRIGGER ERROR"));
}

// A registry reply may carry a value line that also starts with "!", so the line repeating the
// path must not end the wait. For max2D the wait passes over "!/PID/PID0/max2D 480" and ends at
// "!OK". The status is case-sensitive here as well: "!ok" leaves the command waiting.
TEST_F(ScriptedConnectionTest, RegistryCommandEndsOnlyOnOkOrErr) {
    m_peer.setResponder([](const std::string& text) -> std::string {
        if (text == "\x0c!/PID/PID0/max2D") return "!/PID/PID0/max2D 480\r\n!OK\r\n";
        if (text == "\x0c!/bad") return "!ERR\r\n";
        if (text == "\x0c!/slow") return "!/slow 5\r\n!ok\r\n";
        return "";
    });
    EXPECT_EQ(send("!/PID/PID0/max2D", 5000), S_OK);
    EXPECT_EQ(send("!/bad", 5000), S_FALSE);
    EXPECT_EQ(takeError().description, "Registry command error");
    const auto start = testsupport::Clock::now();
    EXPECT_EQ(send("!/slow", 500), S_OK) << "no acknowledgement: success after the time-out";
    EXPECT_GE(testsupport::msSince(start), 500);
}

TEST_F(ScriptedConnectionTest, ControlLedCommandIsWrittenAsItIsWithoutWaiting) {
    EXPECT_EQ(send("\x18", 5000), S_OK);
    // The call does not wait for an answer, so the byte may still be on its way when it returns.
    // The peer is polled instead of being read once.
    EXPECT_TRUE(m_peer.waitReceived([](const std::string& in) { return in == "\x18"; }, 5000));
    // No OnSendingLine or OnSentLine appears: a control byte is not sent as a line, and it gets
    // neither start byte nor carriage return.
    const std::vector<DISPID> expected = {DISPID_OnConnected, DISPID_OnSentCommand};
    EXPECT_EQ(m_log.ids(), expected);
    EXPECT_EQ(m_log.events[1].args, std::vector<std::string>{"\x18"});
}

// 0xC4 is negative where char is signed, so a plain "less than a blank" test would take this
// command for a control byte. It has to be framed with the start byte and the carriage return like
// any other text.
TEST_F(ScriptedConnectionTest, EightBitCommandIsTextNotAControlCommand) {
    m_peer.setResponder([](const std::string&) { return "!\xC4NDERN OK\r\n"; });
    EXPECT_EQ(send("\xC4NDERN 1", 5000), S_OK);
    EXPECT_EQ(m_peer.received(), "\x0c\xC4NDERN 1\r");
    EXPECT_EQ(m_log.count(DISPID_OnSentLine), 1);
}

// The carriage return is still added and the acknowledgement is still awaited; only the leading
// 0x0c is left out for a text of length one.
TEST_F(ScriptedConnectionTest, OneCharacterCommandGetsNoStartByte) {
    m_peer.setResponder([](const std::string&) { return "!X OK\r\n"; });
    EXPECT_EQ(send("X", 5000), S_OK);
    EXPECT_EQ(m_peer.received(), "X\r");
}

TEST_F(SimConnectionTest, CommandsAreAcknowledgedByTheCamera) {
    EXPECT_EQ(send("TRIG", 5000), S_OK);
    EXPECT_EQ(m_cam->commandLog().back(), "TRIG");
    EXPECT_TRUE(m_log.hasLine("!TRIG OK"));
    // A query: the value line comes before the acknowledgement and stays in the queue.
    m_cam->setSetting("BEEP", "1 2");
    // The query is acknowledged by its first word, BEEP. The value line "BEEP 1 2" has no "!" and
    // so does not end the wait.
    EXPECT_EQ(send("BEEP ?", 5000), S_OK);
    auto q = queue();
    LONG n = 0;
    q->Count(&n);
    // The two lines are the value and its acknowledgement. The "!TRIG OK" of the earlier command
    // is no longer in the queue, although the event log still has it. Items are numbered from 1.
    ASSERT_EQ(n, 2);
    nvcom::Bstr first;
    q->get_Item(1, first.put());
    EXPECT_EQ(first.str(), "BEEP 1 2");
    // Registry paths.
    EXPECT_EQ(send("!/PID/PID0/max2D", 5000), S_OK);
    EXPECT_TRUE(m_log.hasLine("!480"));
    EXPECT_EQ(send("!/PID/PID0/max2D=500", 5000), S_OK);
    EXPECT_EQ(m_cam->registryValue("/PID/PID0/max2D"), "500");
    // A path that the camera does not know is refused by the camera, not by the connection, so the
    // result is S_FALSE and not a failure code.
    EXPECT_EQ(send("!/no/such/path", 5000), S_FALSE);
}

TEST_F(SimConnectionTest, MissingAcknowledgementIsSuccessAfterTheTimeOutWithAWarning) {
    tamsyntest::DebugCatcher debug;
    camsim::Fault silence;
    silence.kind = camsim::FaultKind::Silence;
    // The link stays open and only the answers stop, so the command can end by its time-out alone.
    m_cam->setFault(camsim::Link::Command, silence);
    const auto start = testsupport::Clock::now();
    EXPECT_EQ(send("TRIG", 1500), S_OK);
    EXPECT_GE(testsupport::msSince(start), 1500);
    EXPECT_EQ(takeError().description, "<none>");
    // The warning may reach the catcher only after the call has returned, so the test pumps for up
    // to two seconds before it checks.
    testsupport::pumpUntil([&] { return debug.contains("No acknowledgement of TRIG"); }, 2000);
    EXPECT_TRUE(debug.contains("No acknowledgement of TRIG"));
    EXPECT_EQ(m_log.count(DISPID_OnSentCommand), 1);
}

// Zero means the default here, unlike LineRead, where zero waits until a line comes. The test
// really spends the ten seconds.
TEST_F(SimConnectionTest, TimeOutOfZeroWaitsTheDefaultTenSeconds) {
    camsim::Fault silence;
    silence.kind = camsim::FaultKind::Silence;
    m_cam->setFault(camsim::Link::Command, silence);
    const auto start = testsupport::Clock::now();
    EXPECT_EQ(send("TRIG", 0), S_OK);
    EXPECT_GE(testsupport::msSince(start), 10000);
}

TEST_F(ConnectionTest, ArgumentsAndStateAreChecked) {
    struct Case {
        HRESULT result;
        std::string error;
    };
    // Compares the result and the error text together, so a call that returns the right code but
    // leaves no description, or a wrong one, fails too.
    auto check = [](HRESULT hr, const Case& c) {
        EXPECT_EQ(hr, c.result);
        const nvcom::ErrorDetails d = takeError();
        EXPECT_EQ(d.description, c.error);
    };
    check(send("TRIG"), {DV_E_NOTCONNECTED, "Object not connected for data transfer"});
    // The object is not connected here either, yet the answer is "Invalid command": the argument
    // is checked before the state of the link.
    check(send(""), {E_INVALIDARG, "Invalid command"});
    check(m_conn->CommandSend(nullptr, 100), {E_INVALIDARG, "Invalid command"});
    nvcom::Bstr line;
    check(m_conn->LineRead(10, line.put()), {DV_E_NOTCONNECTED, "Object not connected for data transfer"});
    check(m_conn->ImageUploadStart(0, VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE, 250, 10500),
          {DV_E_NOTCONNECTED, "Object not connected for data transfer"});
    // Reconnect reuses the name given to an earlier Connect, and this object has had none.
    check(m_conn->Reconnect(), {E_UNEXPECTED, "Unexpected call to Reconnect() -- name is not set"});
    check(connectTo(""), {E_INVALIDARG, "Invalid connection name"});
    check(m_conn->Connect(nullptr), {E_INVALIDARG, "Invalid connection name"});
    const std::string nobody = tamsyntest::ownLoopbackAddress();  // nothing listens there
    check(connectTo(nobody), {DV_E_TRANSPORT_OPEN, "Failed connection to " + nobody});

    VARIANT_BOOL b = VARIANT_TRUE;
    EXPECT_EQ(m_conn->get_Connected(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    // Filled beforehand, so that a null string afterwards shows that get_Name wrote to it. The
    // same reason makes b start as VARIANT_TRUE above.
    nvcom::Bstr name("x");
    EXPECT_EQ(m_conn->get_Name(name.put()), S_OK);
    EXPECT_TRUE(name.isNull());
    EXPECT_EQ(m_conn->get_CommandProcessing(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(m_log.count(DISPID_OnConnected), 0);
    EXPECT_EQ(m_log.count(DISPID_OnSentCommand), 0) << "calls refused by their checks fire nothing";

    auto sei = m_conn.as<ISupportErrorInfo>();
    // Automation clients ask this before they trust the error information of a failed call.
    // S_FALSE is the regular answer for an interface that is not covered.
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvASCIIConnection), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvConnection), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvLineQueue), S_FALSE);
}

TEST_F(ScriptedConnectionTest, ConnectedStateNameAndCommandProcessing) {
    VARIANT_BOOL b = VARIANT_FALSE;
    m_conn->get_Connected(&b);
    EXPECT_EQ(b, VARIANT_TRUE);
    nvcom::Bstr name;
    m_conn->get_Name(name.put());
    EXPECT_EQ(name.str(), m_peer.address());
    LONG_PTR core = 0;
    EXPECT_EQ(m_conn->get__Connection(&core), S_OK);
    EXPECT_NE(core, 0);
    // Connect while open changes nothing.
    EXPECT_EQ(connectTo("127.0.0.1"), S_OK);
    m_conn->get_Name(name.put());
    EXPECT_EQ(name.str(), m_peer.address());

    VARIANT_BOOL during = VARIANT_FALSE;
    // The handler is called on this thread from inside send, between the writing of the line and
    // the arrival of its acknowledgement. That is the moment at which the flag has to read true;
    // once send has returned it must be false again.
    const auto handler = m_log.handle([&](const ConnectionLog::Event& e) {
        if (e.id == DISPID_OnSentLine) m_conn->get_CommandProcessing(&during);
    });
    m_peer.setResponder([](const std::string&) { return "!PING OK\r\n"; });
    EXPECT_EQ(send("PING", 5000), S_OK);
    EXPECT_EQ(during, VARIANT_TRUE);
    m_conn->get_CommandProcessing(&b);
    EXPECT_EQ(b, VARIANT_FALSE);
}

TEST_F(ScriptedConnectionTest, DispatchCallersReachTheMembers) {
    m_peer.setResponder([](const std::string&) { return "!TRIG OK\r\n"; });
    IDispatch* d = m_conn.get();
    nvcom::Variant r;
    EXPECT_EQ(nvcom::invokeByName(d, "CommandSend", DISPATCH_METHOD, {nvcom::Variant("TRIG"), nvcom::Variant(LONG{5000})}, &r),
              S_OK);
    ASSERT_EQ(nvcom::invokeByName(d, "Connected", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.boolVal, VARIANT_TRUE);
    ASSERT_EQ(nvcom::invokeByName(d, "LineQueue", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_DISPATCH);
    // Id 21 is the AutoEnableOutput property, as the getter below confirms. A property put has no
    // result, so the result pointer is null.
    ASSERT_EQ(nvcom::invokeById(d, 21, DISPATCH_PROPERTYPUT, {nvcom::Variant(false)}, nullptr), S_OK);
    VARIANT_BOOL b = VARIANT_TRUE;
    m_conn->get_AutoEnableOutput(&b);
    EXPECT_EQ(b, VARIANT_FALSE);
    // Id 1001 disconnects: Connected reads false straight after it.
    ASSERT_EQ(nvcom::invokeById(d, 1001, DISPATCH_METHOD, {}, &r), S_OK);
    m_conn->get_Connected(&b);
    EXPECT_EQ(b, VARIANT_FALSE);
}

TEST_F(ScriptedConnectionTest, CommandWaitDispatchesOnlyTheEventWindowsMessages) {
    // A window procedure is a plain function pointer, so the lambda cannot capture and counts
    // through a static. The static outlives one run of the test and is therefore reset first.
    static int s_other;
    s_other = 0;
    const HWND other = CreateHiddenWindow([](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER) ++s_other;
        return 0;
    });
    // Posted before the command, so the message is in this thread's queue during the whole wait. A
    // wait that dispatched messages for every window would deliver it and raise the counter too
    // early.
    ASSERT_TRUE(PostMessage(other, WM_USER, 0, 0));
    m_peer.setResponder([](const std::string&) { return "!TRIG OK\r\n"; });
    EXPECT_EQ(send("TRIG", 5000), S_OK);
    EXPECT_TRUE(m_log.hasLine("!TRIG OK"));
    EXPECT_EQ(s_other, 0) << "another window's message waits for the program's own loop";
    // This is the program's own loop. It delivers the message that the command's wait left in
    // place, which proves that the message was held back and not lost.
    testsupport::pumpFor(20);
    EXPECT_EQ(s_other, 1);
    DestroyWindow(other);
}

// ---------------------------------------------------------------------------------------------
// Lines, records and part queues

TEST_F(ScriptedConnectionTest, LinesArriveAsEventsOnTheApartmentThreadInOrder) {
    std::string many;
    for (int i = 0; i < 40; ++i) many += "line " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(m_peer.send(many));
    // The lines are read by the worker but their events fire only while this thread handles
    // messages, so the test has to pump until all forty are there.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_log.lines().size() == 40; }, 10000));
    const std::vector<std::string> lines = m_log.lines();
    for (int i = 0; i < 40; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)], "line " + std::to_string(i));
    for (const auto& e : m_log.events) EXPECT_EQ(e.thread, std::this_thread::get_id());
    LONG n = 0;
    queue()->Count(&n);
    EXPECT_EQ(n, 40) << "the line queue follows the same events";
}

TEST_F(ScriptedConnectionTest, LineReadTakesTheOldestLineOrWaits) {
    // Set to a value first, so that the null string after the time-out is known to come from
    // LineRead.
    nvcom::Bstr line("x");
    EXPECT_EQ(m_conn->LineRead(100, line.put()), S_OK);
    EXPECT_TRUE(line.isNull()) << "nothing came: a null string and success";
    EXPECT_EQ(takeError().description, "<none>");

    // The lines have to come from another thread, because this one is blocked inside LineRead. The
    // delay lets the wait begin before anything arrives.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        m_peer.send("first\r\nsecond\r\n");
    });
    EXPECT_EQ(m_conn->LineRead(0, line.put()), S_OK);  // 0: waits until a line comes
    later.join();
    EXPECT_EQ(line.str(), "first");
    // Both lines were sent together. Taking the first must leave the second in the queue for this
    // call.
    EXPECT_EQ(m_conn->LineRead(1000, line.put()), S_OK);
    EXPECT_EQ(line.str(), "second");
}

TEST_F(SimConnectionTest, ImageRequestBringsARecordAsAReportObject) {
    // The first three arguments go out as numbers, with the flags written as 0 or 1, and the
    // fourth chooses the mode. When it is true the command ends in AUTO and 250 and 10500 are not
    // sent. When it is false, as in the second call below, it ends in "MANUAL 300 9000".
    EXPECT_EQ(m_conn->ImageUploadStart(0, VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE, 250, 10500), S_OK);
    EXPECT_EQ(m_cam->commandLog().back(), "IMGREQ 0 0 1 AUTO");
    // The call returns at the acknowledgement, and the record follows later as an event of its
    // own.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_log.count(DISPID_OnNewRecord) == 1; }, 10000));
    EXPECT_TRUE(m_log.hasLine("!DATAREPORT"));
    nvcom::ComPtr<IDvCycleReport> report;
    for (const auto& e : m_log.events)
        if (e.id == DISPID_OnNewRecord) report = e.object.as<IDvCycleReport>();
    ASSERT_TRUE(report);
    LONG cycles = -1;
    EXPECT_EQ(report->get_CountCycle(&cycles), S_OK);
    EXPECT_GT(cycles, 0);

    EXPECT_EQ(m_conn->ImageUploadStart(2, VARIANT_TRUE, VARIANT_FALSE, VARIANT_FALSE, 300, 9000), S_OK);
    EXPECT_EQ(m_cam->commandLog().back(), "IMGREQ 2 1 0 MANUAL 300 9000");
    EXPECT_EQ(m_conn->ImageUploadAbort(), S_OK);
    EXPECT_EQ(m_cam->commandLog().back(), "IMGCANCEL");
}

TEST_F(SimConnectionTest, PartQueueArrivesAsACollection) {
    std::vector<camsim::CycleRecord> q;
    for (int i = 0; i < 3; ++i) {
        camsim::CycleRecord r = camsim::sampleRecord(camsim::kVerifyNone, 8, 4);
        // The records get the counts 100, 101 and 102, so the third item of the collection has to
        // report 102. This checks the order and the numbering from 1 at once.
        r.CountCycle = 100 + i;
        q.push_back(r);
    }
    m_cam->setPartQueue(q);
    EXPECT_EQ(send("CONTROL", 5000), S_OK);  // the upload empties the queue: the camera wants control first
    EXPECT_EQ(send("PARTQREQ", 5000), S_OK);
    // The whole upload is told by one event that carries the collection, not by one event for each
    // record.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_log.count(DISPID_OnPartQueueReceived) == 1; }, 10000));
    nvcom::ComPtr<IDvCycleReportCollection> coll;
    for (const auto& e : m_log.events)
        if (e.id == DISPID_OnPartQueueReceived) coll = e.object.as<IDvCycleReportCollection>();
    ASSERT_TRUE(coll);
    LONG n = 0;
    EXPECT_EQ(coll->get_Count(&n), S_OK);
    EXPECT_EQ(n, 3);
    nvcom::ComPtr<IDvCycleReport> third;
    ASSERT_EQ(coll->get_Item(nvcom::Variant(LONG{3}), third.put()), S_OK);
    LONG cycles = 0;
    third->get_CountCycle(&cycles);
    EXPECT_EQ(cycles, 102);
}

// An upload the camera cuts inside record 2 still delivers record 1: the camera emptied its queue
// as it sent it. The link is then opened again as any lost link.
TEST_F(SimConnectionTest, PartQueueCutShortKeepsTheRecordsThatCameWhole) {
    m_cam->setPartQueue(camsim::samplePartQueue(6, camsim::kVerifyNone, 8, 4));
    camsim::Fault inRecord2;
    inRecord2.kind = camsim::FaultKind::CloseLink;
    // Whole messages pass until three have gone out, and the next one, record 2, is cut at byte
    // 200. The collection therefore holds exactly one record.
    inRecord2.afterRecords = 3;  // the replies to CONTROL and PARTQREQ, and record 1
    inRecord2.atByte = 200;
    m_cam->setFault(camsim::Link::Command, inRecord2);
    EXPECT_EQ(send("CONTROL", 5000), S_OK);
    EXPECT_EQ(send("PARTQREQ", 5000), S_OK);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_log.count(DISPID_OnPartQueueReceived) == 1; }, 10000));
    nvcom::ComPtr<IDvCycleReportCollection> coll;
    for (const auto& e : m_log.events)
        if (e.id == DISPID_OnPartQueueReceived) coll = e.object.as<IDvCycleReportCollection>();
    ASSERT_TRUE(coll);
    LONG n = 0;
    EXPECT_EQ(coll->get_Count(&n), S_OK);
    EXPECT_EQ(n, 1);
    nvcom::ComPtr<IDvCycleReport> first;
    ASSERT_EQ(coll->get_Item(nvcom::Variant(LONG{1}), first.put()), S_OK);
    LONG cycles = 0;
    first->get_CountCycle(&cycles);
    EXPECT_EQ(cycles, 1);
    // The header still announces six. The count of the collection shows what came, so a client
    // cannot rely on the number in this line.
    EXPECT_TRUE(m_log.hasLine("!PARTQUEUE 6"));
    // The first OnConnected is from SetUp, the second from the reopened link. As the reopening
    // succeeds, no drop is reported.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_log.count(DISPID_OnConnected) == 2; }, 10000));
    EXPECT_EQ(m_log.count(DISPID_OnConnectionDropped), 0);
}

TEST_F(ScriptedConnectionTest, SinkThatThrowsLosesNoLineAndNoCredit) {
    tamsyntest::DebugCatcher debug;
    // A second sink beside the log that throws on every line. The log must still get all 25, so a
    // failure in one client's sink may neither keep a line from the other nor leave its credit
    // unreturned; otherwise the worker would run out of credits and the wait below would time out.
    auto thrower = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [](DISPID id, DISPPARAMS*) {
        if (id == DISPID_OnNewLine) throw std::runtime_error("a client's handler failed");
    });
    DWORD cookie = 0;
    ASSERT_EQ(nvcom::adviseSink(m_conn.get(), IID__IDvConnectionEvents, thrower.get(), &cookie), S_OK);
    std::string many;
    for (int i = 0; i < 25; ++i) many += "T" + std::to_string(i) + "\r\n";
    ASSERT_TRUE(m_peer.send(many));
    // More lines than the worker has credits: every handled line gave its credit back.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_log.lines().size() == 25; }, 10000));
    testsupport::pumpUntil([&] { return debug.contains(" : 0"); }, 2000);
    EXPECT_TRUE(debug.contains("Assert Exception")) << "the failure is reported as an assertion";
    // Taken off before TearDown, which fires further events on this connection.
    nvcom::unadviseSink(m_conn.get(), IID__IDvConnectionEvents, cookie);
}

TEST(AsciiConnectionNotifications, TransferProgressFiresEachNewPercentageOnce) {
    registerServer();
    // Made directly as the C++ class, because Notify is called on the class itself, playing the
    // part of the transport.
    nvcom::ComObject<DvASCIIConnection>* conn = nullptr;
    ASSERT_EQ(nvcom::makeObject(&conn), S_OK);
    // Created on the thread that pumps, before the transfer thread has anything to report.
    EventWindow::Create();
    ConnectionLog log;
    log.attach(static_cast<IDvASCIIConnection*>(conn));
    // What a serial transport reports, from its own thread.
    std::thread transfer([conn] {
        // The fifth number is the count of blocks, here 10, so each block is worth ten percent.
        // The structure lives on this thread's stack only, so its address must not be kept after
        // Notify returns.
        TransferProgress start{{0, 1280, 0, 0, 10}};
        conn->Notify(ASCNOTIFY_XFER_START, &start);
        // Eleven reports for ten blocks: block 2 comes twice, but 20 percent fires only once.
        for (uint32_t block : {1u, 2u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {
            TransferProgress p{{block, 0, 0, 0, 0}};
            conn->Notify(ASCNOTIFY_XFER_BLOCK, &p);
        }
        TransferProgress retry{{4, 1, 0, 0, 0}};
        conn->Notify(ASCNOTIFY_XFER_RETRY, &retry);
        conn->Notify(ASCNOTIFY_XFER_DONE, nullptr);
        // A second transfer starts counting again; one of no blocks fires no percentage.
        TransferProgress again{{0, 256, 0, 0, 2}};
        // With two blocks, block 1 gives 50. The first transfer had passed 50 already, so the
        // percentage last fired has to be forgotten at each start.
        conn->Notify(ASCNOTIFY_XFER_START, &again);
        TransferProgress first{{1, 0, 0, 0, 0}};
        conn->Notify(ASCNOTIFY_XFER_BLOCK, &first);
        conn->Notify(ASCNOTIFY_XFER_ABORT, nullptr);
        TransferProgress empty{{0, 0, 0, 0, 0}};
        conn->Notify(ASCNOTIFY_XFER_START, &empty);
        // With a count of zero there is nothing to divide by, so this block must be passed over
        // without a percentage.
        conn->Notify(ASCNOTIFY_XFER_BLOCK, &first);
        conn->Notify(999, nullptr);  // unknown codes are ignored
    });
    transfer.join();
    // The third start is followed only by reports that should fire nothing. The extra pumping
    // gives a wrong event the chance to show up before the list is compared.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(DISPID_OnDataTransferStarted) == 3; }, 5000));
    testsupport::pumpFor(50);
    std::vector<std::string> percents;
    for (const auto& e : log.events)
        if (e.id == DISPID_OnDataTransferPercentComplete) percents.push_back(e.args.at(0));
    EXPECT_EQ(percents, (std::vector<std::string>{"10", "20", "30", "40", "50", "60", "70", "80", "90", "100", "50"}));
    EXPECT_EQ(log.count(DISPID_OnDataTransferRetry), 1);
    EXPECT_EQ(log.count(DISPID_OnDataTransferComplete), 1);
    EXPECT_EQ(log.count(DISPID_OnDataTransferAborted), 1);
    EXPECT_EQ(NotifyRecord::Outstanding(), 0u);
    log.detach();
    // The raw pointer holds a reference of its own, which is given back by hand after the log has
    // let go.
    conn->Release();
}

// ---------------------------------------------------------------------------------------------
// Dropped links

TEST_F(SimConnectionTest, LinkTheCameraClosesIsReopenedWithOnlyOnConnected) {
    tamsyntest::DebugCatcher debug;
    m_cam->dropConnections(camsim::Link::Command);
    // Counts to two because the connect in SetUp fired the first OnConnected.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_log.count(DISPID_OnConnected) == 2; }, 10000));
    EXPECT_EQ(m_log.count(DISPID_OnConnectionDropped), 0);
    EXPECT_EQ(m_log.count(DISPID_OnDisconnected), 0);
    testsupport::pumpUntil([&] { return debug.contains("unexpectedly dropped"); }, 2000);
    EXPECT_EQ(debug.count("ASCII Connection unexpectedly dropped, trying to reconnect (2 tries)"), 1);
    // A command must go through on the new link as well; a fired event alone would not show that
    // it is usable.
    EXPECT_EQ(send("TRIG", 5000), S_OK);
    EXPECT_TRUE(m_log.hasLine("!TRIG OK"));
}

TEST_F(ScriptedConnectionTest, LinkThatCannotBeReopenedIsReportedDroppedWithItsCodeAndText) {
    tamsyntest::DebugCatcher debug;
    // Listening stops before the link is closed. In the other order a quick reconnection could
    // still be accepted, and no drop would be reported.
    m_peer.setListening(false);
    m_peer.closeNewest();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_log.count(DISPID_OnConnectionDropped) == 1; }, 10000));
    // Pumps on after the first report, so that a second one for the same loss would be counted.
    testsupport::pumpFor(100);
    EXPECT_EQ(m_log.count(DISPID_OnConnectionDropped), 1);
    EXPECT_EQ(m_log.count(DISPID_OnConnected), 1) << "neither attempt succeeded";
    EXPECT_EQ(m_peer.accepted(), 1);
    for (const auto& e : m_log.events) {
        if (e.id != DISPID_OnConnectionDropped) continue;
        // The event carries the code as a signed decimal number: 0x80040C70 becomes -2147218320.
        // It names the loss itself, while the debug line checked below ends with a different code,
        // 80040D40.
        EXPECT_EQ(e.args, (std::vector<std::string>{std::to_string(static_cast<LONG>(0x80040C70)),
                                                    "Socket closed unexpectedly"}));
    }
    testsupport::pumpUntil([&] { return debug.contains("cannot be re-established"); }, 2000);
    EXPECT_EQ(debug.count("trying to reconnect (2 tries)"), 1);
    EXPECT_EQ(debug.count("ASCII Connection cannot be re-established, hErr = 80040D40"), 1);
}

// The decision depends on the code and, for some codes, on the name. 80040C70 is retried for a
// network address and for a COM port alike. 80040C73 and 80040C71 are retried for the address but
// not for "COM1:". The remaining two codes are not retried even for a network name.
TEST(AsciiConnectionRules, ReconnectionIsTriedForAClosedLinkOrANetworkSocketError) {
    struct Case {
        uint32_t code;
        const char* name;
        bool reconnect;
    };
    const Case cases[] = {
        {0x80040C70, "127.0.0.2", true}, {0x80040C70, "COM1:", true},   {0x80040C73, "127.0.0.2", true},
        {0x80040C73, "COM1:", false},    {0x80040C72, "cam", false},
        // a record the command link announced did not come within the report time-out
        {0x80040C71, "127.0.0.2", true}, {0x80040C71, "COM1:", false},
        {0x80004005, "cam", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DvASCIIConnection::ShouldReconnect(static_cast<HRESULT>(c.code), c.name), c.reconnect)
            << std::hex << c.code << " " << c.name;
}

TEST_F(ScriptedConnectionTest, DisconnectClosesTheLinkAndFiresOnDisconnected) {
    EXPECT_EQ(m_conn->Disconnect(), S_OK);
    EXPECT_TRUE(m_peer.waitPeerClosed(5000));
    EXPECT_EQ(m_log.count(DISPID_OnDisconnected), 1);
    EXPECT_EQ(m_log.count(DISPID_OnConnectionDropped), 0) << "a close of our own is no drop";
    // A late notice from the worker about the closed socket would arrive during this pumping. It
    // must not turn into a drop report.
    testsupport::pumpFor(100);
    EXPECT_EQ(m_log.count(DISPID_OnConnectionDropped), 0);
    EXPECT_EQ(send("TRIG"), DV_E_NOTCONNECTED);
    // A second Disconnect on a closed connection is harmless and succeeds.
    EXPECT_EQ(m_conn->Disconnect(), S_OK);
    // Connect again after a disconnect.
    EXPECT_EQ(connectTo(m_peer.address()), S_OK);
    EXPECT_TRUE(m_peer.waitAccepted(2, 5000));
    EXPECT_EQ(m_log.count(DISPID_OnConnected), 2);
}

// ---------------------------------------------------------------------------------------------
// Misbehaving cameras

TEST_F(SimConnectionTest, GarbageBeforeTheReplyNeverHangsACommand) {
    camsim::Fault garbage;
    garbage.kind = camsim::FaultKind::Garbage;
    garbage.garbageBytes = 200000;
    m_cam->setFault(camsim::Link::Command, garbage);
    EXPECT_EQ(send("TRIG", 3000), S_OK);  // the acknowledgement hides in the noise's line
    // The link is still in step: that command is owed its answer until it is taken as dropped, and
    // the next command, waiting long enough, then goes out and gets its own acknowledgement.
    m_log.events.clear();
    // The time-out has to outlast the period in which the first command still counts as
    // unanswered. It is that period plus the first command's 3000 ms and another ten seconds for
    // the reply itself.
    EXPECT_EQ(send("TRIG", 3000 + ReplyPairing::kDroppedAfterMs + 10000), S_OK);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return m_log.hasLine("!TRIG OK"); }, 5000));
}

TEST_F(ScriptedConnectionTest, OverlongLineNeverHangsACommand) {
    // Longer than the limit by 50000 characters, so the line has to be cut while the reply after
    // it must still be recognised.
    const std::string longLine(AscConnection::kMaxLineLength + 50000, 'g');
    m_peer.setResponder<std::string>(
        [](const std::string& line, const std::string& text) {
            return text == "\x0cTRIG" ? line + "\r\n!TRIG ERROR\r\n" : std::string();
        },
        longLine);
    // A megabyte read a byte at a time takes seconds on a loaded machine: the bound is generous,
    // the command still ends at its negative acknowledgement.
    EXPECT_EQ(send("TRIG", 120000), S_FALSE);
    const std::vector<std::string> lines = m_log.lines();
    // Just two lines arrive: the long one, cut to the limit, and the acknowledgement. The 50000
    // characters beyond the limit are dropped and do not turn up as a line of their own.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), AscConnection::kMaxLineLength);
}

TEST_F(SimConnectionTest, StalledCameraNeverHangsALineRead) {
    camsim::Fault silence;
    silence.kind = camsim::FaultKind::Silence;
    m_cam->setFault(camsim::Link::Command, silence);
    nvcom::Bstr line;
    // The call ends by its own time-out and, as with any quiet link, gives success and a null
    // string.
    EXPECT_EQ(m_conn->LineRead(300, line.put()), S_OK);
    EXPECT_TRUE(line.isNull());
}

// ---------------------------------------------------------------------------------------------
// Lifetime

TEST(AsciiConnectionLifetime, QueuedNotificationsOfAReleasedConnectionAreDiscarded) {
    registerServer();
    tamsyntest::ScriptedPeer peer(tamsyntest::ownLoopbackAddress(), PORT_COMMAND);
    ASSERT_TRUE(peer.ok());
    nvcom::ComObject<DvASCIIConnection>* conn = nullptr;
    ASSERT_EQ(nvcom::makeObject(&conn), S_OK);
    ASSERT_EQ(conn->Connect(nvcom::Bstr(peer.address())), S_OK);
    ASSERT_TRUE(peer.waitAccepted(1, 5000));
    std::string many;
    for (int i = 0; i < 8; ++i) many += "pending " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(peer.send(many));
    // Let the worker post them without the window handling them.
    const auto start = testsupport::Clock::now();
    // Sleeps and does not pump. Pumping would handle the records, and the test needs all eight
    // still waiting when the connection is released.
    while (NotifyRecord::Outstanding() < 8 && testsupport::msSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(NotifyRecord::Outstanding(), 8u);
    // Disconnect takes one of them (it pumps while it stops the worker); the rest stay queued.
    MSG m;
    // Looks without removing, so the queue stays as it is. It confirms that messages for the event
    // window really are pending.
    ASSERT_TRUE(PeekMessage(&m, EventWindow::Handle(), PM_NOREMOVE));
    conn->Disconnect();
    conn->Release();  // the object goes while records that name it are still queued
    testsupport::pumpFor(100);
    EXPECT_EQ(NotifyRecord::Outstanding(), 0u) << "every record was handled or discarded";
}

TEST(AsciiConnectionLifetime, ClientMayReleaseTheConnectionFromItsOwnEvent) {
    registerServer();
    tamsyntest::ScriptedPeer peer(tamsyntest::ownLoopbackAddress(), PORT_COMMAND);
    nvcom::ComPtr<IDvASCIIConnection> conn = createConnection();
    ASSERT_EQ(conn->Connect(nvcom::Bstr(peer.address())), S_OK);
    ASSERT_TRUE(peer.waitAccepted(1, 5000));
    ConnectionLog log;
    log.attach(conn.get());
    bool released = false;
    // The connection is on the call stack while this handler drops its last client reference, so
    // it has to keep itself alive until the event has returned. The flag keeps the second line,
    // "more", from running the body again on an empty pointer.
    const auto handler = log.handle([&](const ConnectionLog::Event& e) {
        if (e.id == DISPID_OnNewLine && !released) {
            released = true;
            // Detached first, so that the events fired by Disconnect do not come back into the log
            // in the middle of its own handler.
            log.detach();
            conn->Disconnect();
            conn.reset();  // the last client reference, from inside the event
        }
    });
    ASSERT_TRUE(peer.send("bye\r\nmore\r\n"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return released; }, 5000));
    // Gives the notification of the second line time to be taken from the queue after its client
    // has let go.
    testsupport::pumpFor(100);
    EXPECT_TRUE(peer.waitPeerClosed(5000));
}

// ---------------------------------------------------------------------------------------------
// Serial links, byte by byte: a stand-in that carries the link over loopback TCP takes the serial
// transport's place in this program's factory, so every byte the connection writes around its
// commands on a serial camera can be checked (test_asciiconnection_serial.cpp runs the real
// serial transport against the simulator).

namespace {

std::string g_serialStandInAddress;

// Ignores the port name and number it is given and opens a TCP link to the scripted peer instead.
// Everything else is inherited, so the connection above believes it has a serial line while each
// byte can be read at the other end.
class SerialStandIn : public CTcpTransport {
public:
    HRESULT Open(const char*, unsigned short) override {
        return CTcpTransport::Open(g_serialStandInAddress.c_str(), PORT_COMMAND);
    }
};

class SerialConnectionTest : public ::testing::Test {
protected:
    SerialConnectionTest() : m_peer(tamsyntest::ownLoopbackAddress(), PORT_COMMAND) {}
    void SetUp() override {
        registerServer();
        ASSERT_TRUE(m_peer.ok());
        g_serialStandInAddress = m_peer.address();
        // The second function accepts whatever line settings it is given, since a TCP link has
        // none to apply.
        RegisterSerialTransport({[]() -> CDataTransport* { return new SerialStandIn; },
                                 [](CDataTransport*, const DCB&) -> HRESULT { return S_OK; }, nullptr});
        // Searches for the start byte instead of expecting it in front, because other bytes may
        // come before it in the same text. The answer uses the word up to the first blank: "VT 2"
        // gets "!VT OK". Text without a start byte, such as the probe or "X", gets no answer.
        m_peer.setResponder([](const std::string& text) -> std::string {
            const size_t start = text.find('\x0c');
            if (start == std::string::npos) return "";
            const std::string cmd = text.substr(start + 1);
            return "!" + cmd.substr(0, cmd.find(' ')) + " OK\r\n";
        });
        // Made in this program, so that its factory is the one with the stand-in.
        ASSERT_EQ(nvcom::makeObject(&m_conn), S_OK);
    }
    void TearDown() override {
        if (m_conn) {
            m_conn->Disconnect();
            m_conn->Release();
        }
        RegisterSerialTransport({});
    }
    // Kept apart from SetUp so that a test can set properties on the connection before it opens.
    void connect() {
        ASSERT_EQ(m_conn->Connect(nvcom::Bstr("COM7:")), S_OK);
        ASSERT_TRUE(m_peer.waitAccepted(1, 5000));
        // The console probe and the cancel that follows it.
        ASSERT_TRUE(m_peer.waitReceived([](const std::string& in) { return in == "\r\n\r\n\x18\x18"; }, 5000))
            << m_peer.received();
    }
    // Skips the six bytes written at connect: two line ends of two bytes each and two 0x18 bytes.
    // It may only be used after connect(), because substr throws when fewer than six bytes have
    // come.
    std::string sentSinceConnect() { return m_peer.received().substr(6); }

    tamsyntest::ScriptedPeer m_peer;
    nvcom::ComObject<DvASCIIConnection>* m_conn = nullptr;
};

}  // namespace

TEST_F(SerialConnectionTest, OutputsAreSwitchedOffAroundCommandsAndOnAgainLater) {
    connect();
    ASSERT_EQ(sendCmd(m_conn, "TRIG", 5000), S_OK);
    EXPECT_EQ(sentSinceConnect(), "\x0f\r\n\x0cTRIG\r");
    // Nine bytes have gone out so far: three to switch the outputs off and six for the framed
    // command. More than ten means that the sequence switching them on again has begun to arrive.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return sentSinceConnect().size() > 10; }, 3000));
    EXPECT_EQ(sentSinceConnect(), "\x0f\r\n\x0cTRIG\r\x15\r\n") << "outputs on again once the timer ran";

    // VT commands and one-character commands get no prefix.
    ASSERT_EQ(sendCmd(m_conn, "VT 2", 5000), S_OK);
    // The responder gives no answer to a text without a start byte, so the shortest time-out is
    // used and the command still succeeds.
    ASSERT_EQ(sendCmd(m_conn, "X", 1), S_OK);
    // Leaves time for the timer, had one of these commands armed it. Nothing may follow the "X\r".
    testsupport::pumpFor(700);
    EXPECT_EQ(sentSinceConnect(), "\x0f\r\n\x0cTRIG\r\x15\r\n\x0cVT 2\rX\r");
}

TEST_F(SerialConnectionTest, DisconnectCancelsAndSwitchesTheOutputsOn) {
    connect();
    ASSERT_EQ(sendCmd(m_conn, "TRIG", 5000), S_OK);  // arms the timer
    EXPECT_EQ(m_conn->Disconnect(), S_OK);
    EXPECT_TRUE(m_peer.waitReceived([](const std::string& in) { return in.size() >= 17; }, 5000));
    // Disconnect does not leave the switching to the timer. It writes the cancel byte 0x18 first
    // and the sequence that turns the outputs on directly after it.
    EXPECT_EQ(sentSinceConnect(), "\x0f\r\n\x0cTRIG\r\x18\x15\r\n");
}

TEST_F(SerialConnectionTest, WithoutAutomaticEnableTheOutputsComeOnOnlyAtDisconnect) {
    // Set before the link opens, so it holds from the first command on.
    m_conn->put_AutoEnableOutput(VARIANT_FALSE);
    connect();
    ASSERT_EQ(sendCmd(m_conn, "TRIG", 5000), S_OK);
    // The same pause as in the test above with automatic enabling; here the outputs must stay off
    // throughout, until Disconnect sends the closing bytes.
    testsupport::pumpFor(700);
    EXPECT_EQ(sentSinceConnect(), "\x0f\r\n\x0cTRIG\r");
    m_conn->Disconnect();
    EXPECT_TRUE(m_peer.waitReceived([](const std::string& in) { return in.size() >= 17; }, 5000));
    EXPECT_EQ(sentSinceConnect(), "\x0f\r\n\x0cTRIG\r\x18\x15\r\n");
}

// A serial line that goes and cannot be opened again (the camera restarted, its port went away) is
// told as a line that was lost, naming the port: a serial line has no socket.
TEST_F(SerialConnectionTest, ALostLineIsToldAsTheSerialLineItIs) {
    connect();
    ConnectionLog log;
    log.attach(static_cast<IDvASCIIConnection*>(m_conn));
    // As on the network link, listening ends first, so that no attempt to reopen can succeed.
    m_peer.setListening(false);
    m_peer.closeNewest();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(DISPID_OnConnectionDropped) == 1; }, 10000));
    for (const auto& e : log.events) {
        if (e.id != DISPID_OnConnectionDropped) continue;
        // The code is the same as for a network link, but the text differs and contains the port
        // name that was given to Connect.
        EXPECT_EQ(e.args, (std::vector<std::string>{
                              std::to_string(static_cast<LONG>(0x80040C70)),
                              "The serial line COM7: was lost (the camera restarted, or its cable or port went away)"}));
    }
}
