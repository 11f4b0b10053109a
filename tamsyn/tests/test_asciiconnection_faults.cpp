// The command link under faults: a stop (Disconnect, Reconnect) made while the camera's drop of
// the link still waits in the event window's queue, on a network camera (a scripted camera over
// loopback TCP) and on a serial one (a socat pseudo-terminal pair offered as a COM port); and a
// camera that announces a record and then sends nothing; a link that drops while a command waits;
// a command written just after the camera dropped the link, before the drop was handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "cyclereport/xfer_report.h"
#include "platform/serial/portnames.h"
#include "sim/record.h"
#include "tamsyn/DvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/comerror.h"
#include "tamsyn/tests/tamsyn_asc_testing.h"
#include "testsupport/ptypair.h"

using namespace tamsyn;
using tamsyntest::ConnectionLog;

namespace {

// The camera of a serial link: one end of a pty pair, answering each CR it receives with two
// lines (so the console probe of a connect, which waits for two, ends at once) and noting that it
// heard something.
class PtyCamera {
public:
    PtyCamera() {
        if (!m_pty.ok()) return;
        m_fd = serialtest::PtyPair::openRaw(m_pty.b());
        if (m_fd >= 0) m_thread = std::thread([this] { loop(); });
    }
    ~PtyCamera() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    PtyCamera(const PtyCamera&) = delete;
    PtyCamera& operator=(const PtyCamera&) = delete;

    bool ok() const { return m_fd >= 0; }
    const std::string& device() const { return m_pty.a(); }
    // Both ends hang up, as when the cable is pulled.
    void hangUp() { m_pty.stop(); }
    bool heardAnything() const { return m_heard; }

private:
    void loop() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            if (p.revents & (POLLHUP | POLLERR)) return;
            char buf[256];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0) return;
            m_heard = true;
            for (ssize_t i = 0; i < n; ++i)
                if (buf[i] == '\r' && ::write(m_fd, "ok\r\nok\r\n", 8) != 8) return;
        }
    }

    serialtest::PtyPair m_pty;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_heard{false};
    std::thread m_thread;
};

// A camera whose link can be dropped again and again, each time with the camera ready to take
// the next open.
class LinkRig {
public:
    virtual ~LinkRig() = default;
    virtual bool ok() const = 0;
    virtual std::string name() const = 0;
    // Drops the open link from the camera's side.
    virtual void drop() = 0;
    // How many times the connection opened the link.
    virtual int opens() const = 0;
};

class TcpRig : public LinkRig {
public:
    TcpRig() : m_peer(tamsyntest::ownLoopbackAddress(), PORT_COMMAND) {}
    bool ok() const override { return m_peer.ok(); }
    std::string name() const override { return m_peer.address(); }
    void drop() override { m_peer.closeNewest(); }
    int opens() const override { return m_peer.accepted(); }

private:
    tamsyntest::ScriptedPeer m_peer;
};

class SerialRig : public LinkRig {
public:
    static constexpr int kPort = 61;
    SerialRig() {
        m_ok = serialtest::haveSocat() && offer(std::make_unique<PtyCamera>());
        makeSpare();
    }
    bool ok() const override { return m_ok; }
    std::string name() const override { return "COM" + std::to_string(kPort) + ":"; }
    // The port's name moves to a fresh pty pair, then the open one hangs up: a reopen would
    // succeed at once, which is what a stop must not do.
    void drop() override {
        PtyCamera* open = m_cameras.back().get();
        m_ok = offer(m_spare.get());
        open->hangUp();
        makeSpare();
    }
    int opens() const override {
        int n = 0;
        for (const auto& c : m_cameras) n += c->heardAnything();
        return n;
    }

private:
    bool offer(std::unique_ptr<PtyCamera> camera) {
        m_cameras.push_back(std::move(camera));
        return m_cameras.back()->ok() && nvserial::RegisterPort(m_cameras.back()->device(), kPort);
    }
    // The next pair starts while the test goes on (socat takes a while to come up).
    void makeSpare() {
        m_spare = std::async(std::launch::async, [] { return std::make_unique<PtyCamera>(); });
    }
    std::vector<std::unique_ptr<PtyCamera>> m_cameras;
    std::future<std::unique_ptr<PtyCamera>> m_spare;
    bool m_ok = false;
};

// The routing code of a worker's end (a dropped link).
constexpr UINT kDropCode = 1008;

enum class Stop { Disconnect, Reconnect };
enum class Link { Tcp, Serial };

class StopWithQueuedDrop : public ::testing::TestWithParam<std::tuple<Link, Stop>> {
protected:
    void SetUp() override {
        tamsyntest::registerServer();
        if (std::get<0>(GetParam()) == Link::Serial) {
            if (!serialtest::haveSocat()) GTEST_SKIP() << "socat missing";
            m_rig = std::make_unique<SerialRig>();
        } else {
            m_rig = std::make_unique<TcpRig>();
        }
        ASSERT_TRUE(m_rig->ok());
        m_conn = tamsyntest::createConnection();
        ASSERT_TRUE(m_conn);
        m_log.attach(m_conn.get());
    }
    void TearDown() override {
        if (m_conn) m_conn->Disconnect();
        m_log.detach();
        m_conn.reset();
        tamsyntest::drainMessages();
    }
    bool connected() {
        VARIANT_BOOL c = VARIANT_FALSE;
        m_conn->get_Connected(&c);
        return c == VARIANT_TRUE;
    }

    std::unique_ptr<LinkRig> m_rig;
    nvcom::ComPtr<IDvASCIIConnection> m_conn;
    ConnectionLog m_log;
};

}  // namespace

TEST_P(StopWithQueuedDrop, EndsPromptlyOpensNothingItShouldNotAndFiresNoDrop) {
    const Stop stop = std::get<1>(GetParam());
    ASSERT_EQ(m_conn->Connect(nvcom::Bstr(m_rig->name())), S_OK);
    int opens = 1;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return m_rig->opens() == opens; }, 10000));
        ASSERT_TRUE(tamsyntest::drainMessages());
        m_rig->drop();
        // The worker saw the link go and posted its drop; nobody has handled it yet.
        ASSERT_TRUE(tamsyntest::waitPosted(kDropCode));
        if (stop == Stop::Disconnect) {
            EXPECT_EQ(m_conn->Disconnect(), S_OK);
            EXPECT_FALSE(connected());
        } else {
            EXPECT_EQ(m_conn->Reconnect(), S_OK);
            EXPECT_TRUE(connected());
            ++opens;
        }
        ASSERT_TRUE(tamsyntest::drainMessages());
        testsupport::pumpUntil([&] { return m_rig->opens() >= opens; }, 5000);
        EXPECT_EQ(m_rig->opens(), opens) << "the stop opened the link only when asked to";
        EXPECT_EQ(m_log.count(DISPID_OnConnectionDropped), 0);
        if (stop == Stop::Disconnect) {
            ASSERT_EQ(m_conn->Connect(nvcom::Bstr(m_rig->name())), S_OK);
            ++opens;
        }
    }
    EXPECT_EQ(m_log.count(DISPID_OnConnected), 101);
    EXPECT_EQ(m_log.count(DISPID_OnDisconnected), stop == Stop::Disconnect ? 100 : 0);
}

INSTANTIATE_TEST_SUITE_P(Links, StopWithQueuedDrop,
                         ::testing::Combine(::testing::Values(Link::Tcp, Link::Serial),
                                            ::testing::Values(Stop::Disconnect, Stop::Reconnect)),
                         [](const ::testing::TestParamInfo<std::tuple<Link, Stop>>& i) {
                             return std::string(std::get<0>(i.param) == Link::Tcp ? "Tcp" : "Serial") +
                                    (std::get<1>(i.param) == Stop::Disconnect ? "Disconnect" : "Reconnect");
                         });

// ---------------------------------------------------------------------------------------------
// A record announced on a network camera's command link that never comes

namespace {

std::string streamRecordHead() {
    camsim::CycleRecord rec = camsim::sampleRecord(camsim::kVerifyNone, 4, 2);
    const std::vector<uint8_t> b = camsim::encodeStream(rec, {}).flat();
    return std::string(b.begin(), b.begin() + 100);
}

}  // namespace

TEST(AsciiConnectionStalledRecord, TheLinkIsDroppedAfterTheReportTimeOutAndReopened) {
    tamsyntest::registerServer();
    tamsyntest::ShortReportTimeout timeout(300);
    ASSERT_EQ(ReportTimeout(), 300u);
    tamsyntest::ScriptedPeer peer(tamsyntest::ownLoopbackAddress(), PORT_COMMAND);
    ASSERT_TRUE(peer.ok());
    peer.setResponder([](const std::string& text) { return text == "\x0cTRIG" ? "!TRIG OK\r\n" : ""; });
    nvcom::ComObject<DvASCIIConnection>* conn = nullptr;
    ASSERT_EQ(nvcom::makeObject(&conn), S_OK);
    ConnectionLog log;
    log.attach(static_cast<IDvASCIIConnection*>(conn));
    tamsyntest::DebugCatcher debug;
    ASSERT_EQ(conn->Connect(nvcom::Bstr(peer.address())), S_OK);

    // Nothing after the announcement, a record's first bytes only, a part queue that never comes.
    const std::string stalls[] = {"!DATAREPORT\r\n", "!DATAREPORT\r\n" + streamRecordHead(), "!PARTQUEUE 2\r\n"};
    int opens = 1;
    for (const std::string& stall : stalls) {
        SCOPED_TRACE(stall.substr(0, 12));
        ASSERT_TRUE(peer.waitAccepted(opens, 5000));
        ASSERT_TRUE(peer.send(stall));
        ++opens;
        ASSERT_TRUE(testsupport::pumpUntil([&] { return peer.accepted() == opens && log.count(DISPID_OnConnected) == opens; },
                                       10000))
            << "the link was dropped and opened again";
        // The new link hears the camera.
        EXPECT_EQ(tamsyntest::sendCmd(static_cast<IDvASCIIConnection*>(conn), "TRIG", 5000), S_OK);
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "!TRIG OK"), opens - 1);
    }
    EXPECT_EQ(log.count(DISPID_OnConnectionDropped), 0);
    testsupport::pumpUntil([&] { return debug.count("trying to reconnect") == 3; }, 2000);
    EXPECT_EQ(debug.count("ASCII Connection unexpectedly dropped, trying to reconnect (2 tries)"), 3);

    // A camera that then stays away: the drop is reported with the time-out's code and text.
    peer.setListening(false);
    ASSERT_TRUE(peer.send("!DATAREPORT\r\n"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(DISPID_OnConnectionDropped) == 1; }, 10000));
    for (const auto& e : log.events) {
        if (e.id == DISPID_OnConnectionDropped) {
            EXPECT_EQ(e.args, (std::vector<std::string>{std::to_string(static_cast<LONG>(0x80040C71)),
                                                        "Socket timeout receiving or sending data"}));
        }
    }
    conn->Disconnect();
    log.detach();
    conn->Release();
    tamsyntest::drainNotifications();
}

// ---------------------------------------------------------------------------------------------
// A link that drops while a command waits for its acknowledgement

namespace {

enum class AfterDrop { Reopened, StaysAway };

class DropDuringCommand : public ::testing::TestWithParam<AfterDrop> {};

}  // namespace

TEST_P(DropDuringCommand, TheCommandEndsWithTheDropsErrorInsteadOfWaitingItsTimeOut) {
    tamsyntest::registerServer();
    tamsyntest::ScriptedPeer peer(tamsyntest::ownLoopbackAddress(), PORT_COMMAND);
    ASSERT_TRUE(peer.ok());
    nvcom::ComPtr<IDvASCIIConnection> conn = tamsyntest::createConnection();
    ASSERT_TRUE(conn);
    ConnectionLog log;
    log.attach(conn.get());
    ASSERT_EQ(conn->Connect(nvcom::Bstr(peer.address())), S_OK);
    ASSERT_TRUE(peer.waitAccepted(1, 5000));

    // The camera takes the command, answers nothing, and its link goes while the command waits.
    std::thread camera([&] {
        if (!peer.waitReceivedText("TRIG\r", 10000)) return;
        if (GetParam() == AfterDrop::StaysAway) peer.setListening(false);
        peer.closeNewest();
    });
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = tamsyntest::sendCmd(conn.get(), "TRIG", 10000);
    const auto waited = std::chrono::steady_clock::now() - start;
    const nvcom::ErrorDetails error = tamsyntest::takeError();
    camera.join();

    EXPECT_EQ(hr, DV_E_SOCKET_CLOSED);
    EXPECT_EQ(error.description, "Socket closed unexpectedly");
    EXPECT_LT(waited, std::chrono::seconds(5)) << "the wait ended with the link, not with its 10 s";
    EXPECT_EQ(log.count(DISPID_OnSentCommand), 1);
    if (GetParam() == AfterDrop::Reopened) {
        // The reopened link carries the next command as before.
        peer.setResponder([](const std::string& text) { return text == "\x0cTRIG" ? "!TRIG OK\r\n" : ""; });
        EXPECT_EQ(tamsyntest::sendCmd(conn.get(), "TRIG", 5000), S_OK);
        EXPECT_EQ(log.count(DISPID_OnConnectionDropped), 0);
    } else {
        EXPECT_EQ(log.count(DISPID_OnConnectionDropped), 1);
    }
    conn->Disconnect();
    log.detach();
    conn.reset();
    tamsyntest::drainNotifications();
}

// The camera resets the link; the worker has posted the drop, which nobody has handled yet, when
// the program writes its next command (as a timer may fire ahead of the drop's notice). The write
// fails; the command waits for the drop to be handled and goes out on the reopened link, or,
// when the camera stays away, fails naming the line it could not send.
TEST_P(DropDuringCommand, ACommandWrittenBeforeTheDropIsHandledGoesOutOnTheReopenedLink) {
    tamsyntest::registerServer();
    tamsyntest::ScriptedPeer peer(tamsyntest::ownLoopbackAddress(), PORT_COMMAND);
    ASSERT_TRUE(peer.ok());
    peer.setResponder([](const std::string& text) { return text == "\x0cRELEASE" ? "!RELEASE OK\r\n" : ""; });
    nvcom::ComPtr<IDvASCIIConnection> conn = tamsyntest::createConnection();
    ASSERT_TRUE(conn);
    ConnectionLog log;
    log.attach(conn.get());
    ASSERT_EQ(conn->Connect(nvcom::Bstr(peer.address())), S_OK);
    ASSERT_TRUE(peer.waitAccepted(1, 5000));
    ASSERT_TRUE(tamsyntest::drainMessages());

    if (GetParam() == AfterDrop::StaysAway) peer.setListening(false);
    peer.resetNewest();
    ASSERT_TRUE(tamsyntest::waitPosted(kDropCode));
    const HRESULT hr = tamsyntest::sendCmd(conn.get(), "RELEASE", 5000);
    const nvcom::ErrorDetails error = tamsyntest::takeError();

    if (GetParam() == AfterDrop::Reopened) {
        EXPECT_EQ(hr, S_OK) << error.description;
        EXPECT_EQ(peer.accepted(), 2);
        EXPECT_NE(peer.received(1).find("RELEASE\r"), std::string::npos) << "sent on the new link";
        EXPECT_EQ(log.count(DISPID_OnConnectionDropped), 0);
    } else {
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(error.description, "Failure sending line RELEASE to " + peer.address());
        EXPECT_EQ(log.count(DISPID_OnConnectionDropped), 1);
    }
    conn->Disconnect();
    log.detach();
    conn.reset();
    tamsyntest::drainNotifications();
}

// A client lets go of a connected link without a Disconnect: the connection goes, and with it its
// link (its line queue listens to it without holding it).
TEST(AsciiConnectionRelease, ALinkLetGoWithoutDisconnectCloses) {
    tamsyntest::registerServer();
    tamsyntest::ScriptedPeer peer(tamsyntest::ownLoopbackAddress(), PORT_COMMAND);
    ASSERT_TRUE(peer.ok());
    nvcom::ComPtr<IDvASCIIConnection> conn = tamsyntest::createConnection();
    ASSERT_TRUE(conn);
    ASSERT_EQ(conn->Connect(nvcom::Bstr(peer.address())), S_OK);
    ASSERT_TRUE(peer.waitAccepted(1, 5000));
    nvcom::ComPtr<IDvLineQueue> queue;
    ASSERT_EQ(conn->get_LineQueue(queue.put()), S_OK);
    conn.reset();
    EXPECT_TRUE(peer.waitPeerClosed(10000)) << "the link was left open";
    LONG n = -1;
    EXPECT_EQ(queue->WaitForLines(1, 100), E_UNEXPECTED) << "the queue of a connection that is gone waits for nothing";
    EXPECT_EQ(queue->Count(&n), S_OK);
    queue.reset();
    tamsyntest::drainNotifications();
}

INSTANTIATE_TEST_SUITE_P(Camera, DropDuringCommand, ::testing::Values(AfterDrop::Reopened, AfterDrop::StaysAway),
                         [](const ::testing::TestParamInfo<AfterDrop>& i) {
                             return std::string(i.param == AfterDrop::Reopened ? "Reopened" : "StaysAway");
                         });
