// The device object: taking over device information, its UDP query (only the queried camera's
// reply of a valid size counts), online status, the three links and control tracking, against the
// camera simulator and against a scripted UDP peer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/udp.h"
#include "sim/camera.h"
#include "tamsyn/DeviceInfo.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/tamsyn_enums.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/privatenet.h"

using tamsyntest::cameraAt;
using tamsyntest::EventLog;
using tamsyntest::kWait;
using tamsyn::DeviceInfo;
using tamsyn::Ipv4Address;

namespace {

std::string text(IDvDevice* d, HRESULT (IDvDevice::*getter)(BSTR*)) {
    nvcom::Bstr b;
    EXPECT_EQ((d->*getter)(b.put()), S_OK);
    return b.isNull() ? "<null>" : b.str();
}
LONG number(IDvDevice* d, HRESULT (IDvDevice::*getter)(LONG*)) {
    LONG v = -12345;
    EXPECT_EQ((d->*getter)(&v), S_OK);
    return v;
}

HRESULT update(IDvDevice* d, const DeviceInfo& info) {
    return d->_UpdateFromData(reinterpret_cast<LONG_PTR>(&info));
}

// A UDP peer on <address>:49093 that answers "QUERYQUERY" as the test scripts it, and notes the
// address every query came from.
class QueryPeer {
public:
    using Answer = std::function<void(nvnet::UdpSocket& socket, const nvnet::UdpDatagram& from)>;
    QueryPeer(const std::string& address, Answer answer) : m_answer(std::move(answer)) {
        m_ok = m_socket.open(addressOf(address), 49093);
        if (m_ok) m_thread = std::thread([this] { loop(); });
    }
    ~QueryPeer() {
        m_socket.close();  // wakes the receive
        if (m_thread.joinable()) m_thread.join();
    }
    bool ok() const { return m_ok; }
    std::vector<std::string> queriesFrom() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_from;
    }

    static uint32_t addressOf(const std::string& dotted) {
        in_addr a{};
        ::inet_pton(AF_INET, dotted.c_str(), &a);
        return a.s_addr;
    }
    // Sends text padded with zeros (or cut) to size bytes.
    static void sendText(nvnet::UdpSocket& socket, const nvnet::UdpDatagram& to, const std::string& text,
                         size_t size) {
        std::vector<uint8_t> d(size, 0);
        std::memcpy(d.data(), text.data(), std::min(text.size(), size));
        socket.sendTo(d.data(), d.size(), to.address, to.port);
    }

private:
    void loop() {
        for (;;) {
            char buf[256];
            nvnet::UdpDatagram from;
            const nvnet::UdpWait got = m_socket.receive(buf, sizeof buf, -1, &from);
            if (got == nvnet::UdpWait::Closed || got == nvnet::UdpWait::Failed) return;
            if (got != nvnet::UdpWait::Received) continue;
            if (from.fullLength != 10 || std::memcmp(buf, "QUERYQUERY", 10) != 0) continue;
            {
                std::lock_guard<std::mutex> g(m_mu);
                m_from.push_back(Ipv4Address::FromNetworkOrder(from.address).ToDotted());
            }
            m_answer(m_socket, from);
        }
    }
    nvnet::UdpSocket m_socket;
    bool m_ok = false;
    Answer m_answer;
    std::thread m_thread;
    std::mutex m_mu;
    std::vector<std::string> m_from;
};

class TamsynDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tamsyntest::registerTamsyn(), S_OK);
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvDevice, &device), S_OK);
    }
    bool haveControl() {
        VARIANT_BOOL v = VARIANT_TRUE;
        EXPECT_EQ(device->get_HaveControl(&v), S_OK);
        return v != VARIANT_FALSE;
    }
    std::string controller() { return text(device.get(), &IDvDevice::get_NameOfController); }
    // Asks the camera at address about itself and opens d's command link to it: the link, or null
    // (with a failure recorded).
    static nvcom::ComPtr<IDvASCIIConnection> commandLinkTo(IDvDevice* d, const char* address) {
        nvcom::ComPtr<IDvASCIIConnection> link;
        EXPECT_EQ(d->put_IPAddress(nvcom::Bstr(address)), S_OK);
        EXPECT_EQ(d->RefreshInfo(), S_OK) << tamsyntest::errorText();
        EXPECT_EQ(d->ConnectASCII(nullptr, nullptr), S_OK) << tamsyntest::errorText();
        EXPECT_EQ(d->get_ASCIIConnection(link.put()), S_OK);
        return link;
    }
    nvcom::ComPtr<IDvDevice> device;
};

}  // namespace

TEST_F(TamsynDevice, TakesOverDeviceInformation) {
    EXPECT_EQ(text(device.get(), &IDvDevice::get_Name), "<null>");
    EXPECT_EQ(text(device.get(), &IDvDevice::get_IPAddress), "0.0.0.0");
    EXPECT_EQ(text(device.get(), &IDvDevice::get_SoftwareVersion), "0.0.0.0");
    EXPECT_EQ(text(device.get(), &IDvDevice::get_SoftwareCapability), "<null>");
    EXPECT_EQ(number(device.get(), &IDvDevice::get_OnlineStatus), ONSTATUS_UNKNOWN);

    EventLog log(IID__IDvDeviceEvents);
    ASSERT_EQ(log.advise(device.get()), S_OK);

    struct Case {
        const char* version;
        const char* software;
        const char* capability;
    };
    const Case cases[] = {{"2.1.0+AB", "2.1.0", "+AB"}, {"1.5", "1.5", "<null>"}, {"1+2+3", "1+2", "+3"}, {"+X", "<null>", "+X"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        DeviceInfo info(*Ipv4Address::FromDotted("10.1.2.3"),
                        std::string("DV_DEVICE CAM-9 1 120 118 2 3 10.0.0.1 ff ") + c.version);
        ASSERT_EQ(update(device.get(), info), S_OK);
        EXPECT_EQ(text(device.get(), &IDvDevice::get_SoftwareVersion), c.software);
        EXPECT_EQ(text(device.get(), &IDvDevice::get_SoftwareCapability), c.capability);
    }
    EXPECT_EQ(text(device.get(), &IDvDevice::get_Name), "CAM-9");
    EXPECT_EQ(text(device.get(), &IDvDevice::get_NetworkName), "CAM-9");
    EXPECT_EQ(text(device.get(), &IDvDevice::get_IPAddress), "10.1.2.3");
    EXPECT_EQ(text(device.get(), &IDvDevice::get_NameOfController), "10.0.0.1");
    EXPECT_EQ(number(device.get(), &IDvDevice::get_CountCycle), 120);
    EXPECT_EQ(number(device.get(), &IDvDevice::get_CountPassed), 118);
    EXPECT_EQ(number(device.get(), &IDvDevice::get_CountAlarms), 2);
    EXPECT_EQ(number(device.get(), &IDvDevice::get_NumNetworkConnections), 3);
    EXPECT_EQ(number(device.get(), &IDvDevice::get_DirtyBits), 0xff);
    // One status change, however often the same status comes again.
    EXPECT_EQ(log.count(tamsyn::DISPID_OnOnlineStatusChanged), 1u);
    EXPECT_EQ(log.last(tamsyn::DISPID_OnOnlineStatusChanged)->number(0), ONSTATUS_ONLINE);
    ASSERT_EQ(update(device.get(), DeviceInfo(Ipv4Address{}, "DV_DEVICE CAM-9 0")), S_OK);
    EXPECT_EQ(log.count(tamsyn::DISPID_OnOnlineStatusChanged), 2u);
    EXPECT_EQ(log.last(tamsyn::DISPID_OnOnlineStatusChanged)->number(0), ONSTATUS_OFFLINE);

    // A record without the magic changes nothing, not even the time stamp.
    ASSERT_EQ(device->put_TimeStamp(777), S_OK);
    DeviceInfo bad(*Ipv4Address::FromDotted("9.9.9.9"), "DV_DEVICE OTHER 1");
    std::memcpy(bad.magic, "NOPE", 4);
    EXPECT_EQ(update(device.get(), bad), S_OK);
    EXPECT_EQ(number(device.get(), &IDvDevice::get_TimeStamp), 777);
    EXPECT_EQ(text(device.get(), &IDvDevice::get_Name), "CAM-9");
    EXPECT_EQ(log.count(tamsyn::DISPID_OnOnlineStatusChanged), 2u);

    // The time stamp is the tick count of the last update.
    ASSERT_EQ(update(device.get(), DeviceInfo(Ipv4Address{}, "DV_DEVICE CAM-9 0")), S_OK);
    LONG age = number(device.get(), &IDvDevice::get_TimeSinceLastRefresh);
    EXPECT_GE(age, 0);
    EXPECT_LT(age, 5000);

    // Addresses by number only; names as given.
    EXPECT_EQ(device->put_IPAddress(nvcom::Bstr("reader-7")), S_OK);
    EXPECT_EQ(device->put_IPAddress(nvcom::Bstr("10.1.2")), S_OK);
    EXPECT_EQ(text(device.get(), &IDvDevice::get_IPAddress), "0.0.0.0");
    EXPECT_EQ(device->put_IPAddress(nvcom::Bstr("192.168.0.77")), S_OK);
    EXPECT_EQ(text(device.get(), &IDvDevice::get_IPAddress), "192.168.0.77");
    EXPECT_EQ(device->put_Name(nvcom::Bstr("")), S_OK);
    EXPECT_EQ(text(device.get(), &IDvDevice::get_Name), "<null>");
}

TEST_F(TamsynDevice, LinksAndRefusalsWithoutACamera) {
    TEST_PRIVATE_NETWORK();
    // The three links are there from the start.
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    nvcom::ComPtr<IDvReportConnection> report;
    nvcom::ComPtr<IDvImageConnection> image;
    ASSERT_EQ(device->get_ASCIIConnection(ascii.put()), S_OK);
    ASSERT_EQ(device->get_ReportConnection(report.put()), S_OK);
    ASSERT_EQ(device->get_ImageConnection(image.put()), S_OK);
    EXPECT_TRUE(ascii && report && image);

    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT hr;
        std::string text;
    };
    const Case cases[] = {
        {"no name", [&] { return device->ConnectASCII(nullptr, nullptr); }, E_UNEXPECTED,
         "Name must be set on device before connecting"},
        {"online without a link", [&] { return device->put_OnlineStatus(ONSTATUS_ONLINE); }, E_UNEXPECTED,
         "Device is not connected; cannot change online status"},
        {"unnamed device, no address", [&] {
             device->put_Name(nvcom::Bstr("CAM"));
             return device->ConnectASCII(nvcom::Bstr("user"), nvcom::Bstr("secret"));
         },
         HR(0x80040D40), "Failed connection to 0.0.0.0"},
        {"by address", [&] {
             device->put_IPAddress(nvcom::Bstr("127.0.0.8"));
             return device->ConnectReports(nullptr, nullptr);
         },
         HR(0x80040D40), "Failed connection to 127.0.0.8"},
        {"serial port name", [&] {
             device->put_Name(nvcom::Bstr("COM3:"));
             return device->ConnectImages(nullptr, nullptr);
         },
         E_UNEXPECTED, "Cannot connect reports to a serial port"},
        {"serial refresh", [&] { return device->RefreshInfo(); }, E_UNEXPECTED,
         "Cannot connect to COM3: to refresh info, port most likely in use already"},
        {"no report link", [&] {
             device->put_ReportConnection(nullptr);
             return device->ConnectReports(nullptr, nullptr);
         },
         E_UNEXPECTED, "Missing Connection object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.hr);
        nvcom::ErrorDetails d;
        ASSERT_TRUE(nvcom::takeErrorInfo(&d));
        EXPECT_EQ(d.description, c.text);
        EXPECT_EQ(d.source, "Tamsyn.DvDevice.1");
        EXPECT_EQ(d.guid, IID_IDvDevice);
    }
    // A link of the wrong kind is no link of that kind.
    EXPECT_EQ(device->put_ImageConnection(reinterpret_cast<IDvImageConnection*>(report.get())), S_OK);
    nvcom::ComPtr<IDvImageConnection> none;
    EXPECT_EQ(device->get_ImageConnection(none.put()), S_OK);
    EXPECT_FALSE(none);
}

TEST_F(TamsynDevice, QueriesTheCameraOverUdp) {
    TEST_PRIVATE_NETWORK();
    camsim::CameraConfig cfg = cameraAt("127.0.0.2", "LINE-4");
    cfg.countCycle = 1200;
    cfg.countPassed = 1190;
    cfg.countAlarms = 3;
    cfg.capability = "VERIFY";
    cfg.dirtyBits = 0x21;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    ASSERT_EQ(device->put_IPAddress(nvcom::Bstr("127.0.0.2")), S_OK);
    ASSERT_EQ(device->RefreshInfo(), S_OK) << tamsyntest::errorText();
    EXPECT_EQ(text(device.get(), &IDvDevice::get_Name), "LINE-4");
    EXPECT_EQ(text(device.get(), &IDvDevice::get_NetworkName), "LINE-4");
    EXPECT_EQ(text(device.get(), &IDvDevice::get_IPAddress), "127.0.0.2");
    EXPECT_EQ(number(device.get(), &IDvDevice::get_CountCycle), 1200);
    EXPECT_EQ(number(device.get(), &IDvDevice::get_CountPassed), 1190);
    EXPECT_EQ(number(device.get(), &IDvDevice::get_CountAlarms), 3);
    EXPECT_EQ(number(device.get(), &IDvDevice::get_DirtyBits), 0x21);
    EXPECT_EQ(number(device.get(), &IDvDevice::get_OnlineStatus), ONSTATUS_ONLINE);
    EXPECT_EQ(text(device.get(), &IDvDevice::get_SoftwareVersion), "5.4.0.12");
    EXPECT_EQ(text(device.get(), &IDvDevice::get_SoftwareCapability), "+VERIFY");
    EXPECT_EQ(text(device.get(), &IDvDevice::get_NameOfController), "<null>");
}

TEST_F(TamsynDevice, OnlyTheQueriedCamerasValidReplyCounts) {
    TEST_PRIVATE_NETWORK();
    // Somebody else answers first; the camera's own reply follows.
    QueryPeer camera("127.0.0.5", [](nvnet::UdpSocket& socket, const nvnet::UdpDatagram& from) {
        nvnet::UdpSocket other;
        ASSERT_TRUE(other.open(QueryPeer::addressOf("127.0.0.6"), 0));
        QueryPeer::sendText(other, from, "DV_DEVICE INTRUDER 1 0 0 0 0 NONE 0 6.6", 64);
        ::usleep(50000);
        QueryPeer::sendText(socket, from, "DV_DEVICE REAL-ONE 2 5 4 0 1 NONE 0 1.2", 128);
    });
    ASSERT_TRUE(camera.ok());
    ASSERT_EQ(device->put_IPAddress(nvcom::Bstr("127.0.0.5")), S_OK);
    ASSERT_EQ(device->RefreshInfo(), S_OK) << tamsyntest::errorText();
    EXPECT_EQ(text(device.get(), &IDvDevice::get_Name), "REAL-ONE");
    EXPECT_EQ(text(device.get(), &IDvDevice::get_IPAddress), "127.0.0.5");
    EXPECT_EQ(number(device.get(), &IDvDevice::get_OnlineStatus), ONSTATUS_ONLINE_PROTECTED);

    // A reply of another size, or one naming a serial port, is refused and not taken over.
    struct Case {
        const char* address;
        size_t size;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"127.0.0.7", 100, "DV_DEVICE WRONG-SIZE 1", "Device 127.0.0.7 did not send back valid UDP packet"},
        {"127.0.0.8", 64, "NOT_A_DEVICE 1", "Device 127.0.0.8 did not send back valid UDP packet"},
        // A camera that answers over the network is no serial port: its device must never open one.
        {"127.0.0.10", 64, "DV_DEVICE COM1 1 0 0 0 0 NONE 0 1.0", "Device 127.0.0.10 did not send back valid UDP packet"},
        {"127.0.0.11", 128, "DV_DEVICE com4: 1", "Device 127.0.0.11 did not send back valid UDP packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string t = c.text;
        const size_t size = c.size;
        QueryPeer peer(c.address, [t, size](nvnet::UdpSocket& socket, const nvnet::UdpDatagram& from) {
            QueryPeer::sendText(socket, from, t, size);
        });
        ASSERT_TRUE(peer.ok());
        ASSERT_EQ(device->put_IPAddress(nvcom::Bstr(c.address)), S_OK);
        EXPECT_EQ(device->RefreshInfo(), E_FAIL);
        EXPECT_EQ(tamsyntest::errorText(), c.error);
        EXPECT_EQ(text(device.get(), &IDvDevice::get_Name), "REAL-ONE");
    }

    // Nobody answers: the wait ends after its time-out.
    ASSERT_EQ(device->put_IPAddress(nvcom::Bstr("127.0.0.9")), S_OK);
    EXPECT_EQ(device->RefreshInfo(), E_FAIL);
    EXPECT_EQ(tamsyntest::errorText(), "Timed out waiting for response from device 127.0.0.9");
}

TEST_F(TamsynDevice, RemembersTheLocalAddressThatReachedTheCamera) {
    TEST_PRIVATE_NETWORK();
    ::setenv("NORVALE_LOCAL_ADDRESSES", "127.0.0.1,127.0.0.9", 1);
    // The camera answers only a query that comes from the second address.
    QueryPeer camera("127.0.0.5", [](nvnet::UdpSocket& socket, const nvnet::UdpDatagram& from) {
        if (Ipv4Address::FromNetworkOrder(from.address).ToDotted() == "127.0.0.9")
            QueryPeer::sendText(socket, from, "DV_DEVICE SECOND 1", 64);
    });
    ASSERT_TRUE(camera.ok());
    ASSERT_EQ(device->put_IPAddress(nvcom::Bstr("127.0.0.5")), S_OK);
    ASSERT_EQ(device->RefreshInfo(), S_OK) << tamsyntest::errorText();
    EXPECT_EQ(text(device.get(), &IDvDevice::get_Name), "SECOND");
    EXPECT_EQ(camera.queriesFrom(), (std::vector<std::string>{"127.0.0.1", "127.0.0.9"}));
    ASSERT_EQ(device->RefreshInfo(), S_OK);
    EXPECT_EQ(camera.queriesFrom(), (std::vector<std::string>{"127.0.0.1", "127.0.0.9", "127.0.0.9"}))
        << "the next query starts from the address that answered";
}

TEST_F(TamsynDevice, OnlineStatusAndControlOverTheCommandLink) {
    TEST_PRIVATE_NETWORK();
    // The online status goes out before control is taken: the camera's control check is off.
    camsim::CameraConfig cfg = cameraAt("127.0.0.2", "CTRL-CAM");
    cfg.controlCheck = false;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    ASSERT_EQ(device->put_IPAddress(nvcom::Bstr("127.0.0.2")), S_OK);
    ASSERT_EQ(device->RefreshInfo(), S_OK) << tamsyntest::errorText();

    EventLog log(IID__IDvDeviceEvents);
    ASSERT_EQ(log.advise(device.get()), S_OK);
    ASSERT_EQ(device->ConnectASCII(nvcom::Bstr("operator"), nvcom::Bstr("pa55word")), S_OK) << tamsyntest::errorText();
    ASSERT_EQ(log.ids(), (std::vector<DISPID>{tamsyn::DISPID_DeviceOnConnected}));
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    ASSERT_EQ(device->get_ASCIIConnection(ascii.put()), S_OK);
    EXPECT_TRUE(nvcom::sameObject(log.events()[0].object(0), ascii.get()));

    // Online status: the same one sends nothing; another one is sent and waited for.
    EXPECT_EQ(device->put_OnlineStatus(ONSTATUS_ONLINE_PROTECTED), E_INVALIDARG);
    EXPECT_EQ(tamsyntest::errorText(), "Invalid online status");
    EXPECT_EQ(device->put_OnlineStatus(ONSTATUS_ERROR), E_INVALIDARG);
    EXPECT_EQ(device->put_OnlineStatus(ONSTATUS_ONLINE), S_OK);
    EXPECT_EQ(device->put_OnlineStatus(ONSTATUS_OFFLINE), S_OK) << tamsyntest::errorText();
    EXPECT_EQ(number(device.get(), &IDvDevice::get_OnlineStatus), ONSTATUS_OFFLINE);
    EXPECT_EQ(cam.onlineStatus(), 0);
    EXPECT_EQ(log.count(tamsyn::DISPID_OnOnlineStatusChanged), 1u);
    EXPECT_EQ(device->put_OnlineStatus(ONSTATUS_ONLINE), S_OK);
    std::vector<std::string> sent;
    for (const std::string& c : cam.commandLog())
        if (c == "ON" || c == "OFF") sent.push_back(c);
    EXPECT_EQ(sent, (std::vector<std::string>{"OFF", "ON"}));

    // Control: taking, then taken once the camera names this PC; releasing, then released.
    log.clear();
    VARIANT_BOOL have = VARIANT_FALSE;
    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
    EXPECT_EQ(log.ids(), (std::vector<DISPID>{tamsyn::DISPID_OnControlStatusChanged, tamsyn::DISPID_OnControlStatusChanged}));
    EXPECT_EQ(log.events()[0].number(0), CTRLSTATUS_TAKING);
    EXPECT_EQ(log.events()[1].number(0), CTRLSTATUS_TAKEN);
    EXPECT_FALSE(text(device.get(), &IDvDevice::get_NameOfController).empty());
    ASSERT_EQ(device->get_HaveControl(&have), S_OK);
    EXPECT_EQ(have, VARIANT_TRUE);

    log.clear();
    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("RELEASE"), 3000), S_OK);
    ASSERT_EQ(log.events().size(), 2u);
    EXPECT_EQ(log.events()[0].number(0), CTRLSTATUS_RELEASING);
    EXPECT_EQ(log.events()[1].number(0), CTRLSTATUS_RELEASED);
    device->get_HaveControl(&have);
    EXPECT_EQ(have, VARIANT_FALSE);

    // The whole text counts: lower case does, a command with parameters does not.
    log.clear();
    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL 1"), 3000), S_OK);
    EXPECT_TRUE(log.events().empty());
    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("control"), 3000), S_OK);
    ASSERT_EQ(log.events().size(), 2u);
    EXPECT_EQ(log.events()[1].number(0), CTRLSTATUS_TAKEN);

    // Closing the link gives up control: releasing, disconnected, released.
    log.clear();
    ASSERT_EQ(device->DisconnectAll(), S_OK);
    ASSERT_GE(log.events().size(), 3u);
    EXPECT_EQ(log.events()[0].id, tamsyn::DISPID_OnControlStatusChanged);
    EXPECT_EQ(log.events()[0].number(0), CTRLSTATUS_RELEASING);
    EXPECT_EQ(log.events()[1].id, tamsyn::DISPID_DeviceOnDisconnected);
    EXPECT_TRUE(nvcom::sameObject(log.events()[1].object(0), ascii.get()));
    EXPECT_EQ(log.events()[2].number(0), CTRLSTATUS_RELEASED);
    device->get_HaveControl(&have);
    EXPECT_EQ(have, VARIANT_FALSE);

    // The credentials went nowhere.
    for (const std::string& line : cam.commandLog()) {
        EXPECT_EQ(line.find("pa55word"), std::string::npos);
        EXPECT_EQ(line.find("operator"), std::string::npos);
    }

    // Without a client the device does not follow its links.
    log.unadvise();
    log.clear();
    ASSERT_EQ(device->ConnectASCII(nullptr, nullptr), S_OK);
    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
    device->get_HaveControl(&have);
    EXPECT_EQ(have, VARIANT_FALSE);
    EXPECT_TRUE(log.events().empty());
    device->DisconnectAll();
}

TEST_F(TamsynDevice, ForwardsTheEventsOfTheLinksItHolds) {
    TEST_PRIVATE_NETWORK();
    camsim::CameraConfig cfg = cameraAt("127.0.0.2", "LINKS");
    cfg.reportPort = 49097;
    cfg.imagePort = 49096;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    nvcom::ComPtr<IDvCoordinator> coordinator;  // the event window
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &coordinator), S_OK);
    ASSERT_EQ(device->put_Name(nvcom::Bstr("LINKS")), S_OK);
    ASSERT_EQ(device->put_IPAddress(nvcom::Bstr("127.0.0.2")), S_OK);

    EventLog log(IID__IDvDeviceEvents);
    ASSERT_EQ(log.advise(device.get()), S_OK);
    nvcom::ComPtr<IDvReportConnection> report;
    device->get_ReportConnection(report.put());
    ASSERT_EQ(device->ConnectReports(nullptr, nullptr), S_OK);
    ASSERT_EQ(device->ConnectImages(nullptr, nullptr), S_OK);
    ASSERT_EQ(log.count(tamsyn::DISPID_DeviceOnConnected), 2u);
    EXPECT_TRUE(nvcom::sameObject(log.events()[0].object(0), report.get()));

    // A link put in its place is followed instead of the old one.
    nvcom::ComPtr<IDvReportConnection> other;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvReportConnection, &other), S_OK);
    ASSERT_EQ(device->put_ReportConnection(other.get()), S_OK);
    log.clear();
    report->Disconnect();
    EXPECT_TRUE(log.events().empty()) << "the old link is not followed any more";
    ASSERT_EQ(device->ConnectReports(nullptr, nullptr), S_OK);
    ASSERT_EQ(log.ids(), (std::vector<DISPID>{tamsyn::DISPID_DeviceOnConnected}));
    EXPECT_TRUE(nvcom::sameObject(log.events()[0].object(0), other.get()));

    // The device's end closes its links.
    log.unadvise();
    device = nullptr;
    EXPECT_TRUE(cam.waitFor([&] { return cam.connections(camsim::Link::Report) == 0 &&
                                         cam.connections(camsim::Link::Image) == 0; },
                            kWait));
}

// Control belongs to the opening of the command link it was taken on. A link the camera closes
// is reopened by the connection itself, with no disconnect in between: the new link holds nothing
// until "CONTROL" goes out on it, whether or not a client listened to the device meanwhile; a link
// that stays away after its drop holds nothing either.
TEST_F(TamsynDevice, ControlEndsWithTheOpeningOfTheLinkItWasTakenOn) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "DROP-CAM"));
    ASSERT_TRUE(cam.start());
    ASSERT_EQ(device->put_IPAddress(nvcom::Bstr("127.0.0.2")), S_OK);
    ASSERT_EQ(device->RefreshInfo(), S_OK) << tamsyntest::errorText();
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    ASSERT_EQ(device->get_ASCIIConnection(ascii.put()), S_OK);
    EventLog links(IID__IDvConnectionEvents);  // the link's own events: each reopen is an OnConnected
    ASSERT_EQ(links.advise(ascii.get()), S_OK);
    // The camera's own verdict on the link open now: a change needs control by that link.
    auto cameraObeys = [&] { return ascii->CommandSend(nvcom::Bstr("OFFLINE"), 3000) == S_OK; };
    auto dropAndReopen = [&] {
        const size_t opened = links.count(tamsyn::DISPID_OnConnected);
        cam.dropConnections(camsim::Link::Command);
        return testsupport::pumpUntil([&] { return links.count(tamsyn::DISPID_OnConnected) > opened; }, kWait);
    };

    for (const bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "a client listens to the device" : "no client listens");
        EventLog log(IID__IDvDeviceEvents);
        ASSERT_EQ(log.advise(device.get()), S_OK);
        ASSERT_EQ(device->ConnectASCII(nullptr, nullptr), S_OK);
        ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
        ASSERT_TRUE(haveControl());
        ASSERT_TRUE(cameraObeys());
        if (!listening) log.unadvise();
        log.clear();

        ASSERT_TRUE(dropAndReopen());
        VARIANT_BOOL connected = VARIANT_FALSE;
        ascii->get_Connected(&connected);
        EXPECT_EQ(connected, VARIANT_TRUE);
        EXPECT_FALSE(haveControl()) << "the reopened link was given no control";
        EXPECT_FALSE(cameraObeys()) << "the camera agrees";
        if (listening) {
            // Released, then the link is there again.
            ASSERT_EQ(log.events().size(), 3u);
            EXPECT_EQ(log.events()[0].number(0), CTRLSTATUS_RELEASING);
            EXPECT_EQ(log.events()[1].number(0), CTRLSTATUS_RELEASED);
            EXPECT_EQ(log.events()[2].id, tamsyn::DISPID_DeviceOnConnected);
        }

        ASSERT_EQ(log.advise(device.get()), S_OK);
        ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
        EXPECT_TRUE(haveControl()) << "taken again on the new link";
        EXPECT_TRUE(cameraObeys());
        ASSERT_EQ(device->DisconnectAll(), S_OK);
    }

    // The link drops and the camera stays away: the connection gives up (and still says it is
    // open until it is closed); control is gone with it.
    EventLog log(IID__IDvDeviceEvents);
    ASSERT_EQ(log.advise(device.get()), S_OK);
    ASSERT_EQ(device->ConnectASCII(nullptr, nullptr), S_OK);
    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
    ASSERT_TRUE(haveControl());
    log.clear();
    cam.setRefuseConnections(camsim::Link::Command, true);
    cam.dropConnections(camsim::Link::Command);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return links.count(tamsyn::DISPID_OnConnectionDropped) == 1; }, kWait));
    EXPECT_FALSE(haveControl());
    EXPECT_EQ(log.count(tamsyn::DISPID_OnControlStatusChanged), 2u) << "releasing, released";
    device->DisconnectAll();
    links.unadvise();
}

// The camera's answer to a query is what it knows now, and a claim of control that it does not bear
// out ends, told as a release: another program of this computer took control and released it, or
// a client elsewhere holds it. Control taken by another program of this computer is not told apart
// by its address (the camera names the same one), and an announcement alone ends nothing (it may
// have left the camera before the control command). Once the link that held control has ended, the
// device names no controller until the camera names one: never this computer for control that
// this program no longer holds.
TEST_F(TamsynDevice, TheCamerasAnswerEndsAClaimItDoesNotBearOut) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "SHARED-CAM"));
    ASSERT_TRUE(cam.start());
    nvcom::ComPtr<IDvDevice> second;  // another program's device, with a command link of its own
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvDevice, &second), S_OK);
    nvcom::ComPtr<IDvASCIIConnection> ascii = commandLinkTo(device.get(), "127.0.0.2");
    nvcom::ComPtr<IDvASCIIConnection> secondLink = commandLinkTo(second.get(), "127.0.0.2");
    ASSERT_TRUE(ascii && secondLink);
    EventLog log(IID__IDvDeviceEvents);
    ASSERT_EQ(log.advise(device.get()), S_OK);
    EventLog links(IID__IDvConnectionEvents);
    ASSERT_EQ(links.advise(ascii.get()), S_OK);
    auto released = [&] {
        return log.ids() == std::vector<DISPID>{tamsyn::DISPID_OnControlStatusChanged, tamsyn::DISPID_OnControlStatusChanged} &&
               log.events()[0].number(0) == CTRLSTATUS_RELEASING && log.events()[1].number(0) == CTRLSTATUS_RELEASED;
    };

    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
    ASSERT_TRUE(haveControl());
    ASSERT_EQ(secondLink->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
    ASSERT_EQ(device->RefreshInfo(), S_OK);
    EXPECT_TRUE(haveControl()) << "the camera names this computer either way";
    log.clear();
    ASSERT_EQ(secondLink->CommandSend(nvcom::Bstr("RELEASE"), 3000), S_OK);
    cam.announceNow();
    EXPECT_TRUE(haveControl()) << "nothing ends before the camera is asked";
    ASSERT_EQ(device->RefreshInfo(), S_OK);
    EXPECT_FALSE(haveControl());
    EXPECT_TRUE(released()) << log.ids().size();
    EXPECT_EQ(controller(), "<null>");

    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
    ASSERT_TRUE(haveControl()) << "taken again";
    cam.setController("10.0.0.9");
    log.clear();
    ASSERT_EQ(device->RefreshInfo(), S_OK);
    EXPECT_FALSE(haveControl()) << "a client elsewhere holds control";
    EXPECT_TRUE(released());
    EXPECT_EQ(controller(), "10.0.0.9");

    // The link that holds control drops and opens again.
    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
    ASSERT_TRUE(haveControl());
    ASSERT_NE(controller(), "<null>");
    const size_t opened = links.count(tamsyn::DISPID_OnConnected);
    cam.dropConnections(camsim::Link::Command);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return links.count(tamsyn::DISPID_OnConnected) > opened; }, kWait));
    EXPECT_FALSE(haveControl());
    EXPECT_EQ(controller(), "<null>") << "before the camera is asked again";
    ASSERT_EQ(device->RefreshInfo(), S_OK);
    EXPECT_EQ(controller(), "<null>") << "the camera agrees";
    links.unadvise();
    device->DisconnectAll();
    second->DisconnectAll();
}

// A command link the camera closed holds no control from the moment the close can be seen, before
// the link has handled its drop; and once control has ended (link closed or released), a report of
// the camera that still names this computer is old news: the device names no controller until the
// camera names no one or another, or this program asks for control again.
TEST_F(TamsynDevice, ControlEndsWhenTheCameraClosesTheLinkAndItsOldWordIsNotTaken) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CLOSING-CAM"));
    ASSERT_TRUE(cam.start());
    nvcom::ComPtr<IDvASCIIConnection> ascii = commandLinkTo(device.get(), "127.0.0.2");
    ASSERT_TRUE(ascii);
    EventLog log(IID__IDvDeviceEvents);  // a client: the device follows its links only for one
    ASSERT_EQ(log.advise(device.get()), S_OK);
    EventLog links(IID__IDvConnectionEvents);
    ASSERT_EQ(links.advise(ascii.get()), S_OK);
    // What the camera says when asked while it names name.
    auto cameraSays = [&](const std::string& name) {
        cam.setController(name);
        EXPECT_EQ(device->RefreshInfo(), S_OK) << tamsyntest::errorText();
    };

    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
    ASSERT_TRUE(haveControl());
    const std::string own = controller();
    ASSERT_NE(own, "<null>");
    const size_t opened = links.count(tamsyn::DISPID_OnConnected);
    cam.dropConnections(camsim::Link::Command);
    // No event runs here: the close is seen on the socket itself.
    bool ended = false;
    for (int i = 0; i < 1000 && !(ended = !haveControl()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended);
    EXPECT_EQ(controller(), "<null>");
    EXPECT_EQ(links.count(tamsyn::DISPID_OnConnected), opened) << "the drop is still to be handled";
    ASSERT_TRUE(testsupport::pumpUntil([&] { return links.count(tamsyn::DISPID_OnConnected) > opened; }, kWait));
    EXPECT_FALSE(haveControl());

    cameraSays(own);
    EXPECT_EQ(controller(), "<null>") << "a report from before the camera let go";
    cameraSays("");
    cameraSays(own);
    EXPECT_EQ(controller(), own) << "after the camera named no one, this computer is another program of it";

    // The same after a release; asking for control again takes the camera's word as it comes.
    cameraSays("");
    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
    ASSERT_TRUE(haveControl());
    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("RELEASE"), 3000), S_OK);
    EXPECT_FALSE(haveControl());
    cameraSays(own);
    EXPECT_EQ(controller(), "<null>");
    cameraSays("10.0.0.9");
    EXPECT_EQ(controller(), "10.0.0.9");
    cameraSays(own);
    EXPECT_EQ(controller(), own);
    links.unadvise();
    device->DisconnectAll();
}

// "CONTROL" acknowledged while the camera cannot be asked who controls it (another program's query
// holds the machine's query port): the claim waits for the camera's next word instead of being lost.
// Its next announcement or answer that names this computer makes it, on the link the command went
// out on; a release or the end of that link before then, or an answer naming another client, ends
// it, and a later report naming this computer makes nothing.
TEST_F(TamsynDevice, ControlTheCameraCouldNotBeAskedAboutIsTakenOnItsNextWord) {
    TEST_PRIVATE_NETWORK();
    ::unsetenv("NORVALE_DISCOVERY_PORT");  // the announcements reach the coordinator's listener
    camsim::Camera cam(cameraAt("127.0.0.2", "SLOW-CAM"));
    ASSERT_TRUE(cam.start());
    nvcom::ComPtr<IDvCoordinator> coordinator;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &coordinator), S_OK);
    ASSERT_EQ(coordinator->DeviceFocusSet(nvcom::Bstr("127.0.0.2"), nullptr, nullptr), S_OK);
    ASSERT_EQ(coordinator->DeviceFocusGet(device.put()), S_OK);
    ASSERT_TRUE(device);
    int cycles = 0;
    // The camera announces itself until the coordinator has handed its announcement to the device;
    // each announcement has left before the next is asked for, so none is left to come later.
    auto announced = [&] {
        cam.setCounters(++cycles, 0, 0);
        return testsupport::pumpUntil(
            [&] {
                const uint64_t sent = cam.datagramsSent();
                cam.announceNow();
                if (!cam.waitFor([&] { return cam.datagramsSent() > sent; }, kWait)) return false;
                return testsupport::pumpUntil(
                    [&] { return number(device.get(), &IDvDevice::get_CountCycle) == cycles; }, 200);
            },
            kWait);
    };
    ASSERT_TRUE(announced()) << "the device follows the camera's announcements";
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    ASSERT_EQ(device->get_ASCIIConnection(ascii.put()), S_OK);
    EventLog links(IID__IDvConnectionEvents);
    ASSERT_EQ(links.advise(ascii.get()), S_OK);
    auto cameraObeys = [&] { return ascii->CommandSend(nvcom::Bstr("BEEP Y"), 3000) == S_OK; };
    auto taken = [](EventLog& log) {
        size_t n = 0;
        for (const auto& e : log.events())
            if (e.id == tamsyn::DISPID_OnControlStatusChanged && e.number(0) == CTRLSTATUS_TAKEN) ++n;
        return n;
    };

    enum class Next { Announcement, Answer, Release, LinkDrop, AnotherClient };
    struct Case {
        const char* what;
        Next next;
        bool claimed;
    };
    const Case cases[] = {
        {"the camera announces itself", Next::Announcement, true},
        {"the camera is asked again", Next::Answer, true},
        {"released before the camera's word", Next::Release, false},
        {"the link dropped before the camera's word", Next::LinkDrop, false},
        {"asked, the camera names another client", Next::AnotherClient, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(device->ConnectASCII(nullptr, nullptr), S_OK) << tamsyntest::errorText();
        EventLog log(IID__IDvDeviceEvents);
        ASSERT_EQ(log.advise(device.get()), S_OK);
        {
            nvnet::UdpSocket otherQuery;  // another program's query, waiting for its own camera
            ASSERT_TRUE(otherQuery.open(QueryPeer::addressOf("127.0.0.1"), 49093));
            ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("CONTROL"), 3000), S_OK);
            EXPECT_FALSE(haveControl()) << "the camera was not heard to name this computer yet";
            EXPECT_EQ(taken(log), 0u);
        }
        ASSERT_TRUE(cameraObeys()) << "the camera gave control to the link";
        const std::string own = cam.controller();
        ASSERT_FALSE(own.empty());

        switch (c.next) {
        case Next::Announcement: ASSERT_TRUE(announced()); break;
        case Next::Answer: ASSERT_EQ(device->RefreshInfo(), S_OK) << tamsyntest::errorText(); break;
        case Next::Release:
            ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("RELEASE"), 3000), S_OK);
            cam.setController(own);  // a report of the camera from before it let go
            ASSERT_TRUE(announced());
            break;
        case Next::LinkDrop: {
            const size_t opened = links.count(tamsyn::DISPID_OnConnected);
            cam.dropConnections(camsim::Link::Command);
            ASSERT_TRUE(testsupport::pumpUntil([&] { return links.count(tamsyn::DISPID_OnConnected) > opened; }, kWait));
            cam.setController(own);
            ASSERT_TRUE(announced());
            break;
        }
        case Next::AnotherClient:
            cam.setController("10.0.0.9");
            ASSERT_EQ(device->RefreshInfo(), S_OK) << tamsyntest::errorText();
            cam.setController(own);  // this computer again, by another program of it
            ASSERT_TRUE(announced());
            break;
        }
        EXPECT_EQ(haveControl(), c.claimed);
        EXPECT_EQ(taken(log), c.claimed ? 1u : 0u);
        if (c.claimed) {
            EXPECT_EQ(controller(), own);
            // Once made, the claim is like any other: the camera's next answer bears it out.
            ASSERT_EQ(device->RefreshInfo(), S_OK);
            EXPECT_TRUE(haveControl());
            EXPECT_EQ(taken(log), 1u) << "told once";
        }
        ASSERT_EQ(device->DisconnectAll(), S_OK);
        log.unadvise();
        cam.setController("");
        ASSERT_TRUE(announced());
        ASSERT_EQ(controller(), "<null>") << "the next case starts with nobody named";
    }
    links.unadvise();
}
