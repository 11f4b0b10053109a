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
#include "tamsyn/DvCycleReport.h"
#include "tamsyn/DvCycleReportCollection.h"
#include "tamsyn/comerror.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/notifyrecord.h"
#include "tamsyn/tcptransport.h"
#include "tamsyn/tests/asc_testutil.h"
#include "testsupport/testsupport.h"

using namespace tamsyn;

namespace {

// The events a connection fired, in order, with their arguments as text.
class EventLog {
public:
    struct Event {
        DISPID id;
        std::vector<std::string> args;
        std::thread::id thread;
        nvcom::ComPtr<IDispatch> object;
    };

    void attach(IUnknown* source) {
        sink_ = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [this](DISPID id, DISPPARAMS* p) { record(id, p); });
        ASSERT_EQ(nvcom::adviseSink(source, IID__IDvConnectionEvents, sink_.get(), &cookie_), S_OK);
        source_ = source;
    }
    void detach() {
        if (source_) nvcom::unadviseSink(source_.get(), IID__IDvConnectionEvents, cookie_);
        source_.reset();
    }
    ~EventLog() { detach(); }

    std::function<void(const Event&)> onEvent;
    std::vector<Event> events;

    int count(DISPID id) const {
        int n = 0;
        for (const Event& e : events) n += e.id == id;
        return n;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const Event& e : events)
            if (e.id == DISPID_OnNewLine) out.push_back(e.args.at(0));
        return out;
    }
    bool hasLine(const std::string& l) const {
        for (const std::string& x : lines())
            if (x == l) return true;
        return false;
    }
    std::vector<DISPID> ids() const {
        std::vector<DISPID> out;
        for (const Event& e : events) out.push_back(e.id);
        return out;
    }

private:
    void record(DISPID id, DISPPARAMS* p) {
        Event e{id, {}, std::this_thread::get_id(), nullptr};
        for (UINT i = 0; p && i < p->cArgs; ++i) {
            const VARIANT* v = nvcom::eventArg(p, i);
            if (v->vt == VT_BSTR) e.args.push_back(nvcom::toString(v->bstrVal));
            else if (v->vt == VT_DISPATCH) e.object = v->pdispVal;
            else {
                std::string s;
                nvcom::variantToString(*v, &s);
                e.args.push_back(s);
            }
        }
        events.push_back(e);
        if (onEvent) onEvent(events.back());
    }
    nvcom::ComPtr<IDispatch> sink_;
    nvcom::ComPtr<IUnknown> source_;
    DWORD cookie_ = 0;
};

nvcom::ErrorDetails takeError() {
    nvcom::ErrorDetails d;
    if (!nvcom::takeErrorInfo(&d)) d.description = "<none>";
    return d;
}

HRESULT sendCmd(IDvASCIIConnection* c, const std::string& cmd, LONG timeout) {
    return c->CommandSend(nvcom::Bstr(cmd), timeout);
}

void registerServer() {
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
}

nvcom::ComPtr<IDvASCIIConnection> createConnection() {
    nvcom::ComPtr<IDvASCIIConnection> c;
    EXPECT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &c), S_OK);
    return c;
}

// A connection created through the server, with its events logged.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerServer();
        conn_ = createConnection();
        ASSERT_TRUE(conn_);
        log_.attach(conn_.get());
    }
    void TearDown() override {
        if (conn_) conn_->Disconnect();
        log_.detach();
        conn_.reset();
    }
    HRESULT connectTo(const std::string& address) { return conn_->Connect(nvcom::Bstr(address)); }
    HRESULT send(const std::string& cmd, LONG timeout = 5000) { return sendCmd(conn_.get(), cmd, timeout); }
    nvcom::ComPtr<IDvLineQueue> queue() {
        nvcom::ComPtr<IDvLineQueue> q;
        EXPECT_EQ(conn_->get_LineQueue(q.put()), S_OK);
        return q;
    }

    nvcom::ComPtr<IDvASCIIConnection> conn_;
    EventLog log_;
};

// ... against a scripted camera on the command port of this test's own address.
class ScriptedConnectionTest : public ConnectionTest {
protected:
    ScriptedConnectionTest() : peer_(asctest::ownLoopbackAddress(), PORT_COMMAND) {}
    void SetUp() override {
        ConnectionTest::SetUp();
        ASSERT_TRUE(peer_.ok());
        ASSERT_EQ(connectTo(peer_.address()), S_OK);
        ASSERT_TRUE(peer_.waitAccepted(1, 5000));
    }
    asctest::ScriptedPeer peer_;
};

// ... against the camera simulator.
class SimConnectionTest : public ConnectionTest {
protected:
    void SetUp() override {
        ConnectionTest::SetUp();
        camsim::CameraConfig cfg;
        cfg.address = asctest::ownLoopbackAddress();
        cfg.commandPort = PORT_COMMAND;
        cfg.reportPort = cfg.imagePort = -1;
        cfg.udp = false;
        cfg.announceIntervalMs = 0;
        cfg.registry = {{"/PID/PID0/max2D", "480"}};
        cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 16, 8);
        cam_ = std::make_unique<camsim::Camera>(cfg);
        std::string error;
        ASSERT_TRUE(cam_->start(&error)) << error;
        ASSERT_EQ(connectTo(cfg.address), S_OK);
        ASSERT_TRUE(cam_->waitFor([&] { return cam_->connections(camsim::Link::Command) == 1; }, 5000));
    }
    void TearDown() override {
        ConnectionTest::TearDown();
        cam_.reset();
    }
    std::unique_ptr<camsim::Camera> cam_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Commands and acknowledgements

TEST_F(ScriptedConnectionTest, TrigGoesOutFramedAndItsAcknowledgementEndsTheWait) {
    peer_.setResponder([](const std::string& text) { return text == "\x0cTRIG" ? "!TRIG OK\r\n" : ""; });
    EXPECT_EQ(send("TRIG", 5000), S_OK);
    EXPECT_EQ(peer_.received(), "\x0cTRIG\r");
    const std::vector<DISPID> expected = {DISPID_OnConnected, DISPID_OnSendingLine, DISPID_OnSentLine,
                                          DISPID_OnNewLine, DISPID_OnSentCommand};
    EXPECT_EQ(log_.ids(), expected);
    EXPECT_EQ(log_.events[1].args, std::vector<std::string>{"TRIG"});
    EXPECT_EQ(log_.events[2].args, std::vector<std::string>{"TRIG"});
    EXPECT_EQ(log_.events[3].args, std::vector<std::string>{"!TRIG OK"});
    EXPECT_EQ(log_.events[4].args, std::vector<std::string>{"TRIG"});
    for (const auto& e : log_.events) EXPECT_EQ(e.thread, std::this_thread::get_id());
}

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
        peer_.setResponder([&](const std::string&) { return c.reply; });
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
    log_.onEvent = [&](const EventLog::Event& e) {
        if (e.id == DISPID_OnNewLine && e.args.at(0) == "FIRST") q->WaitForLines(2, 2000);
    };
    peer_.setResponder([](const std::string&) { return "FIRST\r\n!TRIG ERROR\r\nEXTRA\r\n"; });
    EXPECT_EQ(send("TRIG", 3000), S_FALSE);
    EXPECT_EQ(takeError().description, "TRIG command error");
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"FIRST", "!TRIG ERROR", "EXTRA"}));
}

TEST_F(ScriptedConnectionTest, AcknowledgementWithoutItsWordOrBlankDoesNotEndTheWait) {
    // "!TRIG" (no blank) and "!TRIGGER OK" are no acknowledgement of TRIG.
    peer_.setResponder([](const std::string&) { return "!TRIG\r\n!TRIGGER ERROR\r\nTRIG ERROR\r\n"; });
    const auto start = asctest::Clock::now();
    EXPECT_EQ(send("TRIG", 600), S_OK);
    EXPECT_GE(asctest::msSince(start), 600);
    EXPECT_TRUE(log_.hasLine("!TRIGGER ERROR"));
}

TEST_F(ScriptedConnectionTest, RegistryCommandEndsOnlyOnOkOrErr) {
    peer_.setResponder([](const std::string& text) -> std::string {
        if (text == "\x0c!/PID/PID0/max2D") return "!/PID/PID0/max2D 480\r\n!OK\r\n";
        if (text == "\x0c!/bad") return "!ERR\r\n";
        if (text == "\x0c!/slow") return "!/slow 5\r\n!ok\r\n";
        return "";
    });
    EXPECT_EQ(send("!/PID/PID0/max2D", 5000), S_OK);
    EXPECT_EQ(send("!/bad", 5000), S_FALSE);
    EXPECT_EQ(takeError().description, "Registry command error");
    const auto start = asctest::Clock::now();
    EXPECT_EQ(send("!/slow", 500), S_OK) << "no acknowledgement: success after the time-out";
    EXPECT_GE(asctest::msSince(start), 500);
}

TEST_F(ScriptedConnectionTest, ControlLedCommandIsWrittenAsItIsWithoutWaiting) {
    EXPECT_EQ(send("\x18", 5000), S_OK);
    EXPECT_TRUE(peer_.waitReceived([](const std::string& in) { return in == "\x18"; }, 5000));
    const std::vector<DISPID> expected = {DISPID_OnConnected, DISPID_OnSentCommand};
    EXPECT_EQ(log_.ids(), expected);
    EXPECT_EQ(log_.events[1].args, std::vector<std::string>{"\x18"});
}

TEST_F(ScriptedConnectionTest, EightBitCommandIsTextNotAControlCommand) {
    peer_.setResponder([](const std::string&) { return "!\xC4NDERN OK\r\n"; });
    EXPECT_EQ(send("\xC4NDERN 1", 5000), S_OK);
    EXPECT_EQ(peer_.received(), "\x0c\xC4NDERN 1\r");
    EXPECT_EQ(log_.count(DISPID_OnSentLine), 1);
}

TEST_F(ScriptedConnectionTest, OneCharacterCommandGetsNoStartByte) {
    peer_.setResponder([](const std::string&) { return "!X OK\r\n"; });
    EXPECT_EQ(send("X", 5000), S_OK);
    EXPECT_EQ(peer_.received(), "X\r");
}

TEST_F(SimConnectionTest, CommandsAreAcknowledgedByTheCamera) {
    EXPECT_EQ(send("TRIG", 5000), S_OK);
    EXPECT_EQ(cam_->commandLog().back(), "TRIG");
    EXPECT_TRUE(log_.hasLine("!TRIG OK"));
    // A query: the value line comes before the acknowledgement and stays in the queue.
    cam_->setSetting("BEEP", "1 2");
    EXPECT_EQ(send("BEEP ?", 5000), S_OK);
    auto q = queue();
    LONG n = 0;
    q->Count(&n);
    ASSERT_EQ(n, 2);
    nvcom::Bstr first;
    q->get_Item(1, first.put());
    EXPECT_EQ(first.str(), "BEEP 1 2");
    // Registry paths.
    EXPECT_EQ(send("!/PID/PID0/max2D", 5000), S_OK);
    EXPECT_TRUE(log_.hasLine("!480"));
    EXPECT_EQ(send("!/PID/PID0/max2D=500", 5000), S_OK);
    EXPECT_EQ(cam_->registryValue("/PID/PID0/max2D"), "500");
    EXPECT_EQ(send("!/no/such/path", 5000), S_FALSE);
}

TEST_F(SimConnectionTest, MissingAcknowledgementIsSuccessAfterTheTimeOutWithAWarning) {
    asctest::DebugCapture debug;
    camsim::Fault silence;
    silence.kind = camsim::FaultKind::Silence;
    cam_->setFault(camsim::Link::Command, silence);
    const auto start = asctest::Clock::now();
    EXPECT_EQ(send("TRIG", 1500), S_OK);
    EXPECT_GE(asctest::msSince(start), 1500);
    EXPECT_EQ(takeError().description, "<none>");
    asctest::pumpUntil([&] { return debug.contains("No acknowledgement of TRIG"); }, 2000);
    EXPECT_TRUE(debug.contains("No acknowledgement of TRIG"));
    EXPECT_EQ(log_.count(DISPID_OnSentCommand), 1);
}

TEST_F(SimConnectionTest, TimeOutOfZeroWaitsTheDefaultTenSeconds) {
    camsim::Fault silence;
    silence.kind = camsim::FaultKind::Silence;
    cam_->setFault(camsim::Link::Command, silence);
    const auto start = asctest::Clock::now();
    EXPECT_EQ(send("TRIG", 0), S_OK);
    EXPECT_GE(asctest::msSince(start), 10000);
}

TEST_F(ConnectionTest, ArgumentsAndStateAreChecked) {
    struct Case {
        HRESULT result;
        std::string error;
    };
    auto check = [](HRESULT hr, const Case& c) {
        EXPECT_EQ(hr, c.result);
        const nvcom::ErrorDetails d = takeError();
        EXPECT_EQ(d.description, c.error);
    };
    check(send("TRIG"), {DV_E_NOTCONNECTED, "Object not connected for data transfer"});
    check(send(""), {E_INVALIDARG, "Invalid command"});
    check(conn_->CommandSend(nullptr, 100), {E_INVALIDARG, "Invalid command"});
    nvcom::Bstr line;
    check(conn_->LineRead(10, line.put()), {DV_E_NOTCONNECTED, "Object not connected for data transfer"});
    check(conn_->ImageUploadStart(0, VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE, 250, 10500),
          {DV_E_NOTCONNECTED, "Object not connected for data transfer"});
    check(conn_->Reconnect(), {E_UNEXPECTED, "Unexpected call to Reconnect() -- name is not set"});
    check(connectTo(""), {E_INVALIDARG, "Invalid connection name"});
    check(conn_->Connect(nullptr), {E_INVALIDARG, "Invalid connection name"});
    const std::string nobody = asctest::ownLoopbackAddress();  // nothing listens there
    check(connectTo(nobody), {DV_E_TRANSPORT_OPEN, "Failed connection to " + nobody});

    VARIANT_BOOL b = VARIANT_TRUE;
    EXPECT_EQ(conn_->get_Connected(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    nvcom::Bstr name("x");
    EXPECT_EQ(conn_->get_Name(name.put()), S_OK);
    EXPECT_TRUE(name.isNull());
    EXPECT_EQ(conn_->get_CommandProcessing(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(log_.count(DISPID_OnConnected), 0);
    EXPECT_EQ(log_.count(DISPID_OnSentCommand), 0) << "calls refused by their checks fire nothing";

    auto sei = conn_.as<ISupportErrorInfo>();
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvASCIIConnection), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvConnection), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvLineQueue), S_FALSE);
}

TEST_F(ScriptedConnectionTest, ConnectedStateNameAndCommandProcessing) {
    VARIANT_BOOL b = VARIANT_FALSE;
    conn_->get_Connected(&b);
    EXPECT_EQ(b, VARIANT_TRUE);
    nvcom::Bstr name;
    conn_->get_Name(name.put());
    EXPECT_EQ(name.str(), peer_.address());
    LONG_PTR core = 0;
    EXPECT_EQ(conn_->get__Connection(&core), S_OK);
    EXPECT_NE(core, 0);
    // Connect while open changes nothing.
    EXPECT_EQ(connectTo("127.0.0.1"), S_OK);
    conn_->get_Name(name.put());
    EXPECT_EQ(name.str(), peer_.address());

    VARIANT_BOOL during = VARIANT_FALSE;
    log_.onEvent = [&](const EventLog::Event& e) {
        if (e.id == DISPID_OnSentLine) conn_->get_CommandProcessing(&during);
    };
    peer_.setResponder([](const std::string&) { return "!PING OK\r\n"; });
    EXPECT_EQ(send("PING", 5000), S_OK);
    EXPECT_EQ(during, VARIANT_TRUE);
    conn_->get_CommandProcessing(&b);
    EXPECT_EQ(b, VARIANT_FALSE);
}

TEST_F(ScriptedConnectionTest, DispatchCallersReachTheMembers) {
    peer_.setResponder([](const std::string&) { return "!TRIG OK\r\n"; });
    IDispatch* d = conn_.get();
    nvcom::Variant r;
    EXPECT_EQ(nvcom::invokeByName(d, "CommandSend", DISPATCH_METHOD, {nvcom::Variant("TRIG"), nvcom::Variant(LONG{5000})}, &r),
              S_OK);
    ASSERT_EQ(nvcom::invokeByName(d, "Connected", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.boolVal, VARIANT_TRUE);
    ASSERT_EQ(nvcom::invokeByName(d, "LineQueue", DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_DISPATCH);
    ASSERT_EQ(nvcom::invokeById(d, 21, DISPATCH_PROPERTYPUT, {nvcom::Variant(false)}, nullptr), S_OK);
    VARIANT_BOOL b = VARIANT_TRUE;
    conn_->get_AutoEnableOutput(&b);
    EXPECT_EQ(b, VARIANT_FALSE);
    ASSERT_EQ(nvcom::invokeById(d, 1001, DISPATCH_METHOD, {}, &r), S_OK);
    conn_->get_Connected(&b);
    EXPECT_EQ(b, VARIANT_FALSE);
}

TEST_F(ScriptedConnectionTest, CommandWaitDispatchesOnlyTheEventWindowsMessages) {
    static int s_other;
    s_other = 0;
    const HWND other = CreateHiddenWindow([](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER) ++s_other;
        return 0;
    });
    ASSERT_TRUE(PostMessage(other, WM_USER, 0, 0));
    peer_.setResponder([](const std::string&) { return "!TRIG OK\r\n"; });
    EXPECT_EQ(send("TRIG", 5000), S_OK);
    EXPECT_TRUE(log_.hasLine("!TRIG OK"));
    EXPECT_EQ(s_other, 0) << "another window's message waits for the program's own loop";
    asctest::pumpFor(20);
    EXPECT_EQ(s_other, 1);
    DestroyWindow(other);
}

// ---------------------------------------------------------------------------------------------
// Lines, records and part queues

TEST_F(ScriptedConnectionTest, LinesArriveAsEventsOnTheApartmentThreadInOrder) {
    std::string many;
    for (int i = 0; i < 40; ++i) many += "line " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(peer_.send(many));
    ASSERT_TRUE(asctest::pumpUntil([&] { return log_.lines().size() == 40; }, 10000));
    const std::vector<std::string> lines = log_.lines();
    for (int i = 0; i < 40; ++i) EXPECT_EQ(lines[static_cast<size_t>(i)], "line " + std::to_string(i));
    for (const auto& e : log_.events) EXPECT_EQ(e.thread, std::this_thread::get_id());
    LONG n = 0;
    queue()->Count(&n);
    EXPECT_EQ(n, 40) << "the line queue follows the same events";
}

TEST_F(ScriptedConnectionTest, LineReadTakesTheOldestLineOrWaits) {
    nvcom::Bstr line("x");
    EXPECT_EQ(conn_->LineRead(100, line.put()), S_OK);
    EXPECT_TRUE(line.isNull()) << "nothing came: a null string and success";
    EXPECT_EQ(takeError().description, "<none>");

    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        peer_.send("first\r\nsecond\r\n");
    });
    EXPECT_EQ(conn_->LineRead(0, line.put()), S_OK);  // 0: waits until a line comes
    later.join();
    EXPECT_EQ(line.str(), "first");
    EXPECT_EQ(conn_->LineRead(1000, line.put()), S_OK);
    EXPECT_EQ(line.str(), "second");
}

TEST_F(SimConnectionTest, ImageRequestBringsARecordAsAReportObject) {
    EXPECT_EQ(conn_->ImageUploadStart(0, VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE, 250, 10500), S_OK);
    EXPECT_EQ(cam_->commandLog().back(), "IMGREQ 0 0 1 AUTO");
    ASSERT_TRUE(asctest::pumpUntil([&] { return log_.count(DISPID_OnNewRecord) == 1; }, 10000));
    EXPECT_TRUE(log_.hasLine("!DATAREPORT"));
    nvcom::ComPtr<IDvCycleReport> report;
    for (const auto& e : log_.events)
        if (e.id == DISPID_OnNewRecord) report = e.object.as<IDvCycleReport>();
    ASSERT_TRUE(report);
    LONG cycles = -1;
    EXPECT_EQ(report->get_CountCycle(&cycles), S_OK);
    EXPECT_GT(cycles, 0);

    EXPECT_EQ(conn_->ImageUploadStart(2, VARIANT_TRUE, VARIANT_FALSE, VARIANT_FALSE, 300, 9000), S_OK);
    EXPECT_EQ(cam_->commandLog().back(), "IMGREQ 2 1 0 MANUAL 300 9000");
    EXPECT_EQ(conn_->ImageUploadAbort(), S_OK);
    EXPECT_EQ(cam_->commandLog().back(), "IMGCANCEL");
}

TEST_F(SimConnectionTest, PartQueueArrivesAsACollection) {
    std::vector<camsim::CycleRecord> q;
    for (int i = 0; i < 3; ++i) {
        camsim::CycleRecord r = camsim::sampleRecord(camsim::kVerifyNone, 8, 4);
        r.CountCycle = 100 + i;
        q.push_back(r);
    }
    cam_->setPartQueue(q);
    EXPECT_EQ(send("PARTQREQ", 5000), S_OK);
    ASSERT_TRUE(asctest::pumpUntil([&] { return log_.count(DISPID_OnPartQueueReceived) == 1; }, 10000));
    nvcom::ComPtr<IDvCycleReportCollection> coll;
    for (const auto& e : log_.events)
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

TEST_F(ScriptedConnectionTest, SinkThatThrowsLosesNoLineAndNoCredit) {
    asctest::DebugCapture debug;
    auto thrower = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [](DISPID id, DISPPARAMS*) {
        if (id == DISPID_OnNewLine) throw std::runtime_error("a client's handler failed");
    });
    DWORD cookie = 0;
    ASSERT_EQ(nvcom::adviseSink(conn_.get(), IID__IDvConnectionEvents, thrower.get(), &cookie), S_OK);
    std::string many;
    for (int i = 0; i < 25; ++i) many += "T" + std::to_string(i) + "\r\n";
    ASSERT_TRUE(peer_.send(many));
    // More lines than the worker has credits: every handled line gave its credit back.
    ASSERT_TRUE(asctest::pumpUntil([&] { return log_.lines().size() == 25; }, 10000));
    asctest::pumpUntil([&] { return debug.contains(" : 0"); }, 2000);
    EXPECT_TRUE(debug.contains("Assert Exception")) << "the failure is reported as an assertion";
    nvcom::unadviseSink(conn_.get(), IID__IDvConnectionEvents, cookie);
}

TEST(AsciiConnectionNotifications, TransferProgressFiresEachNewPercentageOnce) {
    registerServer();
    nvcom::ComObject<DvASCIIConnection>* conn = nullptr;
    ASSERT_EQ(nvcom::makeObject(&conn), S_OK);
    EventWindow::Create();
    EventLog log;
    log.attach(static_cast<IDvASCIIConnection*>(conn));
    // What a serial transport reports, from its own thread.
    std::thread transfer([conn] {
        TransferProgress start{{0, 1280, 0, 0, 10}};
        conn->Notify(ASCNOTIFY_XFER_START, &start);
        for (uint32_t block : {1u, 2u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {
            TransferProgress p{{block, 0, 0, 0, 0}};
            conn->Notify(ASCNOTIFY_XFER_BLOCK, &p);
        }
        TransferProgress retry{{4, 1, 0, 0, 0}};
        conn->Notify(ASCNOTIFY_XFER_RETRY, &retry);
        conn->Notify(ASCNOTIFY_XFER_DONE, nullptr);
        // A second transfer starts counting again; one of no blocks fires no percentage.
        TransferProgress again{{0, 256, 0, 0, 2}};
        conn->Notify(ASCNOTIFY_XFER_START, &again);
        TransferProgress first{{1, 0, 0, 0, 0}};
        conn->Notify(ASCNOTIFY_XFER_BLOCK, &first);
        conn->Notify(ASCNOTIFY_XFER_ABORT, nullptr);
        TransferProgress empty{{0, 0, 0, 0, 0}};
        conn->Notify(ASCNOTIFY_XFER_START, &empty);
        conn->Notify(ASCNOTIFY_XFER_BLOCK, &first);
        conn->Notify(999, nullptr);  // unknown codes are ignored
    });
    transfer.join();
    ASSERT_TRUE(asctest::pumpUntil([&] { return log.count(DISPID_OnDataTransferStarted) == 3; }, 5000));
    asctest::pumpFor(50);
    std::vector<std::string> percents;
    for (const auto& e : log.events)
        if (e.id == DISPID_OnDataTransferPercentComplete) percents.push_back(e.args.at(0));
    EXPECT_EQ(percents, (std::vector<std::string>{"10", "20", "30", "40", "50", "60", "70", "80", "90", "100", "50"}));
    EXPECT_EQ(log.count(DISPID_OnDataTransferRetry), 1);
    EXPECT_EQ(log.count(DISPID_OnDataTransferComplete), 1);
    EXPECT_EQ(log.count(DISPID_OnDataTransferAborted), 1);
    EXPECT_EQ(NotifyRecord::Outstanding(), 0u);
    log.detach();
    conn->Release();
}

// ---------------------------------------------------------------------------------------------
// Dropped links

TEST_F(SimConnectionTest, LinkTheCameraClosesIsReopenedWithOnlyOnConnected) {
    asctest::DebugCapture debug;
    cam_->dropConnections(camsim::Link::Command);
    ASSERT_TRUE(asctest::pumpUntil([&] { return log_.count(DISPID_OnConnected) == 2; }, 10000));
    EXPECT_EQ(log_.count(DISPID_OnConnectionDropped), 0);
    EXPECT_EQ(log_.count(DISPID_OnDisconnected), 0);
    asctest::pumpUntil([&] { return debug.contains("unexpectedly dropped"); }, 2000);
    EXPECT_EQ(debug.count("ASCII Connection unexpectedly dropped, trying to reconnect (2 tries)"), 1);
    EXPECT_EQ(send("TRIG", 5000), S_OK);
    EXPECT_TRUE(log_.hasLine("!TRIG OK"));
}

TEST_F(ScriptedConnectionTest, LinkThatCannotBeReopenedIsReportedDroppedWithItsCodeAndText) {
    asctest::DebugCapture debug;
    peer_.setListening(false);
    peer_.closeNewest();
    ASSERT_TRUE(asctest::pumpUntil([&] { return log_.count(DISPID_OnConnectionDropped) == 1; }, 10000));
    asctest::pumpFor(100);
    EXPECT_EQ(log_.count(DISPID_OnConnectionDropped), 1);
    EXPECT_EQ(log_.count(DISPID_OnConnected), 1) << "neither attempt succeeded";
    EXPECT_EQ(peer_.accepted(), 1);
    for (const auto& e : log_.events) {
        if (e.id != DISPID_OnConnectionDropped) continue;
        EXPECT_EQ(e.args, (std::vector<std::string>{std::to_string(static_cast<LONG>(0x80040C70)),
                                                    "Socket closed unexpectedly"}));
    }
    asctest::pumpUntil([&] { return debug.contains("cannot be re-established"); }, 2000);
    EXPECT_EQ(debug.count("trying to reconnect (2 tries)"), 1);
    EXPECT_EQ(debug.count("ASCII Connection cannot be re-established, hErr = 80040D40"), 1);
}

TEST(AsciiConnectionRules, ReconnectionIsTriedForAClosedLinkOrANetworkSocketError) {
    struct Case {
        uint32_t code;
        const char* name;
        bool reconnect;
    };
    const Case cases[] = {
        {0x80040C70, "127.0.0.2", true}, {0x80040C70, "COM1:", true},   {0x80040C73, "127.0.0.2", true},
        {0x80040C73, "COM1:", false},    {0x80040C71, "127.0.0.2", false}, {0x80040C72, "cam", false},
        {0x80004005, "cam", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DvASCIIConnection::ShouldReconnect(static_cast<HRESULT>(c.code), c.name), c.reconnect)
            << std::hex << c.code << " " << c.name;
}

TEST_F(ScriptedConnectionTest, DisconnectClosesTheLinkAndFiresOnDisconnected) {
    EXPECT_EQ(conn_->Disconnect(), S_OK);
    EXPECT_TRUE(peer_.waitPeerClosed(5000));
    EXPECT_EQ(log_.count(DISPID_OnDisconnected), 1);
    EXPECT_EQ(log_.count(DISPID_OnConnectionDropped), 0) << "a close of our own is no drop";
    asctest::pumpFor(100);
    EXPECT_EQ(log_.count(DISPID_OnConnectionDropped), 0);
    EXPECT_EQ(send("TRIG"), DV_E_NOTCONNECTED);
    EXPECT_EQ(conn_->Disconnect(), S_OK);
    // Connect again after a disconnect.
    EXPECT_EQ(connectTo(peer_.address()), S_OK);
    EXPECT_TRUE(peer_.waitAccepted(2, 5000));
    EXPECT_EQ(log_.count(DISPID_OnConnected), 2);
}

// ---------------------------------------------------------------------------------------------
// Misbehaving cameras

TEST_F(SimConnectionTest, GarbageBeforeTheReplyNeverHangsACommand) {
    camsim::Fault garbage;
    garbage.kind = camsim::FaultKind::Garbage;
    garbage.garbageBytes = 200000;
    cam_->setFault(camsim::Link::Command, garbage);
    EXPECT_EQ(send("TRIG", 3000), S_OK);  // the acknowledgement hides in the noise's line
    // The link is still in step: the next command gets its acknowledgement.
    log_.events.clear();
    EXPECT_EQ(send("TRIG", 5000), S_OK);
    EXPECT_TRUE(asctest::pumpUntil([&] { return log_.hasLine("!TRIG OK"); }, 5000));
}

TEST_F(ScriptedConnectionTest, OverlongLineNeverHangsACommand) {
    const std::string longLine(AscConnection::kMaxLineLength + 50000, 'g');
    peer_.setResponder([&](const std::string& text) {
        return text == "\x0cTRIG" ? longLine + "\r\n!TRIG ERROR\r\n" : std::string();
    });
    EXPECT_EQ(send("TRIG", 20000), S_FALSE);
    const std::vector<std::string> lines = log_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), AscConnection::kMaxLineLength);
}

TEST_F(SimConnectionTest, StalledCameraNeverHangsALineRead) {
    camsim::Fault silence;
    silence.kind = camsim::FaultKind::Silence;
    cam_->setFault(camsim::Link::Command, silence);
    nvcom::Bstr line;
    EXPECT_EQ(conn_->LineRead(300, line.put()), S_OK);
    EXPECT_TRUE(line.isNull());
}

// ---------------------------------------------------------------------------------------------
// Lifetime

TEST(AsciiConnectionLifetime, QueuedNotificationsOfAReleasedConnectionAreDiscarded) {
    registerServer();
    asctest::ScriptedPeer peer(asctest::ownLoopbackAddress(), PORT_COMMAND);
    ASSERT_TRUE(peer.ok());
    nvcom::ComObject<DvASCIIConnection>* conn = nullptr;
    ASSERT_EQ(nvcom::makeObject(&conn), S_OK);
    ASSERT_EQ(conn->Connect(nvcom::Bstr(peer.address())), S_OK);
    ASSERT_TRUE(peer.waitAccepted(1, 5000));
    std::string many;
    for (int i = 0; i < 8; ++i) many += "pending " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(peer.send(many));
    // Let the worker post them without the window handling them.
    const auto start = asctest::Clock::now();
    while (NotifyRecord::Outstanding() < 8 && asctest::msSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(NotifyRecord::Outstanding(), 8u);
    // Disconnect takes one of them (it pumps while it stops the worker); the rest stay queued.
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, EventWindow::Handle(), PM_NOREMOVE));
    conn->Disconnect();
    conn->Release();  // the object goes while records that name it are still queued
    asctest::pumpFor(100);
    EXPECT_EQ(NotifyRecord::Outstanding(), 0u) << "every record was handled or discarded";
}

TEST(AsciiConnectionLifetime, ClientMayReleaseTheConnectionFromItsOwnEvent) {
    registerServer();
    asctest::ScriptedPeer peer(asctest::ownLoopbackAddress(), PORT_COMMAND);
    nvcom::ComPtr<IDvASCIIConnection> conn = createConnection();
    ASSERT_EQ(conn->Connect(nvcom::Bstr(peer.address())), S_OK);
    ASSERT_TRUE(peer.waitAccepted(1, 5000));
    EventLog log;
    log.attach(conn.get());
    bool released = false;
    log.onEvent = [&](const EventLog::Event& e) {
        if (e.id == DISPID_OnNewLine && !released) {
            released = true;
            log.detach();
            conn->Disconnect();
            conn.reset();  // the last client reference, from inside the event
        }
    };
    ASSERT_TRUE(peer.send("bye\r\nmore\r\n"));
    ASSERT_TRUE(asctest::pumpUntil([&] { return released; }, 5000));
    asctest::pumpFor(100);
    EXPECT_TRUE(peer.waitPeerClosed(5000));
}

// ---------------------------------------------------------------------------------------------
// Serial links, byte by byte: a stand-in that carries the link over loopback TCP takes the serial
// transport's place in this program's factory, so every byte the connection writes around its
// commands on a serial camera can be checked (test_asciiconnection_serial.cpp runs the real
// serial transport against the simulator).

namespace {

std::string g_serialStandInAddress;

class SerialStandIn : public CTcpTransport {
public:
    HRESULT Open(const char*, unsigned short) override {
        return CTcpTransport::Open(g_serialStandInAddress.c_str(), PORT_COMMAND);
    }
};

class SerialConnectionTest : public ::testing::Test {
protected:
    SerialConnectionTest() : peer_(asctest::ownLoopbackAddress(), PORT_COMMAND) {}
    void SetUp() override {
        registerServer();
        ASSERT_TRUE(peer_.ok());
        g_serialStandInAddress = peer_.address();
        RegisterSerialTransport({[]() -> CDataTransport* { return new SerialStandIn; },
                                 [](CDataTransport*, const DCB&) -> HRESULT { return S_OK; }, nullptr});
        peer_.setResponder([](const std::string& text) -> std::string {
            const size_t start = text.find('\x0c');
            if (start == std::string::npos) return "";
            const std::string cmd = text.substr(start + 1);
            return "!" + cmd.substr(0, cmd.find(' ')) + " OK\r\n";
        });
        // Made in this program, so that its factory is the one with the stand-in.
        ASSERT_EQ(nvcom::makeObject(&conn_), S_OK);
    }
    void TearDown() override {
        if (conn_) {
            conn_->Disconnect();
            conn_->Release();
        }
        RegisterSerialTransport({});
    }
    void connect() {
        ASSERT_EQ(conn_->Connect(nvcom::Bstr("COM7:")), S_OK);
        ASSERT_TRUE(peer_.waitAccepted(1, 5000));
        // The console probe and the cancel byte that follows it.
        ASSERT_TRUE(peer_.waitReceived([](const std::string& in) { return in == "\r\n\r\n\x18"; }, 5000))
            << peer_.received();
    }
    std::string sentSinceConnect() { return peer_.received().substr(5); }

    asctest::ScriptedPeer peer_;
    nvcom::ComObject<DvASCIIConnection>* conn_ = nullptr;
};

}  // namespace

TEST_F(SerialConnectionTest, OutputsAreSwitchedOffAroundCommandsAndOnAgainLater) {
    connect();
    ASSERT_EQ(sendCmd(conn_, "TRIG", 5000), S_OK);
    EXPECT_EQ(sentSinceConnect(), "\x0f\r\n\x0cTRIG\r");
    ASSERT_TRUE(asctest::pumpUntil([&] { return sentSinceConnect().size() > 10; }, 3000));
    EXPECT_EQ(sentSinceConnect(), "\x0f\r\n\x0cTRIG\r\x15\r\n") << "outputs on again once the timer ran";

    // VT commands and one-character commands get no prefix.
    ASSERT_EQ(sendCmd(conn_, "VT 2", 5000), S_OK);
    ASSERT_EQ(sendCmd(conn_, "X", 1), S_OK);
    asctest::pumpFor(700);
    EXPECT_EQ(sentSinceConnect(), "\x0f\r\n\x0cTRIG\r\x15\r\n\x0cVT 2\rX\r");
}

TEST_F(SerialConnectionTest, DisconnectCancelsAndSwitchesTheOutputsOn) {
    connect();
    ASSERT_EQ(sendCmd(conn_, "TRIG", 5000), S_OK);  // arms the timer
    EXPECT_EQ(conn_->Disconnect(), S_OK);
    EXPECT_TRUE(peer_.waitReceived([](const std::string& in) { return in.size() >= 17; }, 5000));
    EXPECT_EQ(sentSinceConnect(), "\x0f\r\n\x0cTRIG\r\x18\x15\r\n");
}

TEST_F(SerialConnectionTest, WithoutAutomaticEnableTheOutputsComeOnOnlyAtDisconnect) {
    conn_->put_AutoEnableOutput(VARIANT_FALSE);
    connect();
    ASSERT_EQ(sendCmd(conn_, "TRIG", 5000), S_OK);
    asctest::pumpFor(700);
    EXPECT_EQ(sentSinceConnect(), "\x0f\r\n\x0cTRIG\r");
    conn_->Disconnect();
    EXPECT_TRUE(peer_.waitReceived([](const std::string& in) { return in.size() >= 17; }, 5000));
    EXPECT_EQ(sentSinceConnect(), "\x0f\r\n\x0cTRIG\r\x18\x15\r\n");
}
