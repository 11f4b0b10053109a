// The waits of a link's connect and of a device's UDP query on a thread with a wait pump (the
// apartment thread of a program with windows): the thread's events run while the camera keeps
// silent, the results stay those of the wait, and an event that closes, reopens or releases what
// waits, or asks for another query, neither breaks the wait nor is lost.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/net/udp.h"
#include "platform/win/messages.h"
#include "tamsyn/IDvConnection.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/comerror.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/tamsyn_ids.h"
#include "tamsyn/tests/tamsyn_pump_testing.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/privatenet.h"

using namespace tamsyn;

namespace {

constexpr int kBoundMs = 10000;

using tamsyntest::TickAction;
using tamsyntest::WaitPumpScope;

sockaddr_in socketAddress(const std::string& dotted, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, dotted.c_str(), &a.sin_addr);
    return a;
}

// A listener whose accept queue is full: it takes one connection into a queue of one and never
// accepts it, so the handshake of the next connect goes unanswered (the system drops its
// requests) until makeRoom() takes the waiting connection out; the connect's next try then gets in.
class FullListener {
public:
    FullListener(const std::string& address, int port) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = socketAddress(address, port);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listener, 0) != 0) return;
        socklen_t size = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &size);
        m_port = ntohs(a.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        // Full once the filler's connection waits in the queue.
        pollfd p{m_listener, POLLIN, 0};
        m_ok = ::poll(&p, 1, kBoundMs) == 1;
    }
    ~FullListener() {
        for (int fd : {m_listener, m_filler, m_taken})
            if (fd >= 0) ::close(fd);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    void makeRoom() {
        if (m_taken < 0) m_taken = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_listener = -1;
    int m_filler = -1;
    int m_taken = -1;
    int m_port = 0;
    bool m_ok = false;
};

std::string connected(IDvConnection* c) {
    VARIANT_BOOL on = VARIANT_FALSE;
    c->get_Connected(&on);
    return on ? "connected" : "not connected";
}

}  // namespace

// The transport's connect to a peer that does not answer runs the thread's events while it waits:
// here an event makes room at the peer, and the connect that would otherwise have waited for the
// system's time-out gets in. A cancel that turns true from an event ends it with the open failure.
TEST(PumpedConnect, EventsRunWhileTheHandshakeWaitsAndACancelEndsIt) {
    WaitPumpScope pump;
    {
        FullListener peer("127.0.0.1", 0);
        ASSERT_TRUE(peer.ok());
        TickAction room(2, [&] { peer.makeRoom(); });
        CDataTransport* t = nullptr;
        ASSERT_EQ(CreateTransport("127.0.0.1", static_cast<unsigned short>(peer.port()), &t), S_OK);
        EXPECT_TRUE(room.ran());
        EXPECT_TRUE(t->IsConnected());
        t->Close();
        delete t;
    }
    {
        FullListener peer("127.0.0.1", 0);
        ASSERT_TRUE(peer.ok());
        bool cancelled = false;
        TickAction cancel(2, [&] { cancelled = true; });
        CDataTransport* t = nullptr;
        EXPECT_EQ(CreateTransport("127.0.0.1", static_cast<unsigned short>(peer.port()), &t, [&] { return cancelled; }),
                  DV_E_TRANSPORT_OPEN);
        EXPECT_EQ(t, nullptr) << "nothing is left open";
        EXPECT_TRUE(cancel.ran());
    }
}

// What an event run during a link's connect may do to the link, and what the connect then
// returns, for each kind of link: a Disconnect cancels it (E_ABORT, nothing open); a Connect made
// from the event has the last word (the outer call returns E_ABORT, the link is the inner one's);
// a client that lets go of the object leaves the connect to finish first.
TEST(PumpedConnect, ALinkSurvivesWhatItsConnectsEventsDo) {
    TEST_PRIVATE_NETWORK();
    tamsyntest::registerServer();
    WaitPumpScope pump;
    struct Link {
        const char* name;
        GUID clsid;
        unsigned short port;
    };
    const Link links[] = {
        {"command", CLSID_DvASCIIConnection, PORT_COMMAND},
        {"report", CLSID_DvReportConnection, PORT_REPORT},
        {"image", CLSID_DvImageConnection, PORT_IMAGE},
    };
    struct Event {
        const char* name;
        std::function<void(nvcom::ComPtr<IDvConnection>&, FullListener&)> run;
        HRESULT result;
        const char* state;  // of the link afterwards ("" when the test let go of it)
    };
    const Event events[] = {
        {"disconnect", [](auto& c, FullListener&) { c->Disconnect(); }, E_ABORT, "not connected"},
        {"connect again",
         [](auto& c, FullListener& peer) {
             peer.makeRoom();
             EXPECT_EQ(c->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
         },
         E_ABORT, "connected"},
        {"release",
         [](auto& c, FullListener& peer) {
             c.reset();
             peer.makeRoom();
         },
         S_OK, ""},
    };
    for (const Link& l : links) {
        for (const Event& e : events) {
            SCOPED_TRACE(std::string(l.name) + " link, " + e.name);
            FullListener peer("127.0.0.2", l.port);
            ASSERT_TRUE(peer.ok());
            nvcom::ComPtr<IDvConnection> link = tamsyntest::create<IDvConnection>(l.clsid);
            ASSERT_TRUE(link);
            IDvConnection* raw = link.get();
            TickAction event(2, [&] { e.run(link, peer); });
            EXPECT_EQ(raw->Connect(nvcom::Bstr("127.0.0.2")), e.result);
            EXPECT_TRUE(event.ran());
            if (FAILED(e.result)) {
                EXPECT_EQ(tamsyntest::errorText(), "Failed connection to 127.0.0.2");
            }
            if (*e.state) {
                EXPECT_EQ(connected(link.get()), e.state);
            }
            if (link) link->Disconnect();
        }
    }
}

namespace {

// Sends the reply of a camera at `camera` to a query made from `from`, padded to 64 bytes.
void answerQuery(const std::string& camera, const std::string& from, const std::string& text) {
    nvnet::UdpSocket s;
    ASSERT_TRUE(s.open(inet_addr(camera.c_str()), 49093, nvnet::UdpOptions{true, false}));
    std::vector<uint8_t> d(64, 0);
    std::memcpy(d.data(), text.data(), std::min(text.size(), d.size()));
    ASSERT_EQ(s.sendTo(d.data(), d.size(), inet_addr(from.c_str()), 49093), 64);
}

std::string nameOf(IDvDevice* d) {
    nvcom::Bstr b;
    d->get_Name(b.put());
    return b.str();
}

}  // namespace

// A device's UDP query of a camera that keeps silent runs the thread's events while it waits: an
// event that sends the camera's reply makes the query succeed. An event may let go of the device,
// or ask for another query (of the same device or of another), which fails at once with the busy
// error while the first one goes on; with nothing coming the query times out as before.
TEST(PumpedRefresh, EventsRunWhileTheQueryWaits) {
    TEST_PRIVATE_NETWORK();
    tamsyntest::registerServer();
    ::setenv("NORVALE_LOCAL_ADDRESSES", "127.0.0.1", 1);
    WaitPumpScope pump;
    const std::string busy = std::string("DvDevice::RefreshInfo error 16 - ") + std::strerror(EBUSY);
    struct Case {
        const char* name;
        bool nested;        // the event asks for a query first
        bool otherDevice;   // ... of another device
        bool letGo;         // the event releases the test's reference
        bool answer;        // the event sends the camera's reply
        HRESULT result;
        const char* error;
    };
    const Case cases[] = {
        {"answer", false, false, false, true, S_OK, ""},
        {"nested same device", true, false, false, true, S_OK, ""},
        {"nested other device", true, true, false, true, S_OK, ""},
        {"let go", false, false, true, true, S_OK, ""},
        {"silent", false, false, false, false, E_FAIL, "Timed out waiting for response from device 127.0.0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nvcom::ComPtr<IDvDevice> device = tamsyntest::create<IDvDevice>(CLSID_DvDevice);
        nvcom::ComPtr<IDvDevice> other = tamsyntest::create<IDvDevice>(CLSID_DvDevice);
        ASSERT_TRUE(device && other);
        ASSERT_EQ(device->put_IPAddress(nvcom::Bstr("127.0.0.5")), S_OK);
        ASSERT_EQ(other->put_IPAddress(nvcom::Bstr("127.0.0.6")), S_OK);
        IDvDevice* raw = device.get();
        std::string nestedError = "<not asked>";
        HRESULT nestedResult = S_OK;
        TickAction event(3, [&] {
            if (c.nested) {
                nestedResult = (c.otherDevice ? other.get() : raw)->RefreshInfo();
                nestedError = tamsyntest::errorText();
            }
            if (c.letGo) device.reset();
            if (c.answer) answerQuery("127.0.0.5", "127.0.0.1", "DV_DEVICE SPOKE-UP 1");
        });
        EXPECT_EQ(raw->RefreshInfo(), c.result);
        EXPECT_EQ(tamsyntest::errorText(), c.error);
        EXPECT_TRUE(event.ran());
        if (c.nested) {
            EXPECT_EQ(nestedResult, E_UNEXPECTED);
            EXPECT_EQ(nestedError, busy);
        }
        if (device) {
            EXPECT_EQ(nameOf(device.get()), c.answer ? "SPOKE-UP" : "");
        }
    }
}
