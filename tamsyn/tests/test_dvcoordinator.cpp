// The coordinator: one per process, the serial port list, the broadcast channel, discovery of
// cameras through the one listener of the user (datagram rules, order, repeats), the focus device,
// and two processes sharing the listener.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/net/udp.h"
#include "platform/registry/registry.h"
#include "sim/camera.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/tamsyn_enums.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/privatenet.h"

using tamsyntest::cameraAt;
using tamsyntest::EventLog;
using tamsyntest::kWait;

namespace {

constexpr LONG kBound = 1024;  // cameras the device list takes from announcements

// Whether a UDP socket of this network is bound to the port of the address. Read from the
// kernel's table rather than probed with a bind, which would take the port from a listener that
// binds at that very moment.
bool udpPortTaken(const char* address, int port) {
    in_addr want{};
    ::inet_pton(AF_INET, address, &want);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%08X:%04X", want.s_addr, port);
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if (local == expected) return true;
    }
    return false;
}

// Sends one datagram of exactly size bytes (text, then zeros) from an address of the test's
// choosing.
void sendDatagram(const char* from, int port, const std::string& text, size_t size) {
    in_addr source{};
    ::inet_pton(AF_INET, from, &source);
    nvnet::UdpSocket socket;
    ASSERT_TRUE(socket.open(source.s_addr, 0)) << from;
    std::vector<uint8_t> d(size, 0);
    std::memcpy(d.data(), text.data(), std::min(text.size(), size));
    EXPECT_EQ(socket.sendTo(d.data(), d.size(), htonl(INADDR_LOOPBACK), static_cast<uint16_t>(port)),
              static_cast<long>(d.size()));
}

std::string deviceText(IDispatch* d, HRESULT (IDvDevice::*getter)(BSTR*)) {
    nvcom::ComPtr<IDvDevice> dev;
    if (!d || FAILED(d->QueryInterface(IID_IDvDevice, dev.putVoid()))) return "<none>";
    nvcom::Bstr b;
    (dev.get()->*getter)(b.put());
    return b.str();
}

// This process's event window (the server module's own), found in the table every process shares.
HWND ownEventWindow() {
    tamsyn::EventWindow::OpenTable();
    for (HWND h : tamsyn::EventWindow::TableEntries())
        if (nvrt::HandlePid(h) == ::getpid()) return h;
    return 0;
}

// Hands the coordinator an announcement as the listener does, without the network in between.
bool postAnnouncement(HWND window, const std::string& sender, const std::string& text) {
    return PostAtomMessage(window, WM_COMMAND, tamsyn::EVW_COORDINATOR_BASE, sender + ":" + text) != FALSE;
}

class TamsynCoordinator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(tamsyntest::registerTamsyn(), S_OK); }

    nvcom::ComPtr<IDvCoordinator> create() {
        nvcom::ComPtr<IDvCoordinator> c;
        EXPECT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &c), S_OK);
        return c;
    }
    static nvcom::ComPtr<IDvDeviceCollection> devices(IDvCoordinator* c) {
        nvcom::ComPtr<IDvDeviceCollection> d;
        EXPECT_EQ(c->get_Devices(d.put()), S_OK);
        return d;
    }
    static LONG count(IDvCoordinator* c) {
        LONG n = -1;
        devices(c)->get_Count(&n);
        return n;
    }
    static nvcom::ComPtr<IDvDevice> item(IDvCoordinator* c, LONG i) {
        nvcom::ComPtr<IDvDevice> d;
        EXPECT_EQ(devices(c)->get_Item(nvcom::Variant(i), d.put()), S_OK);
        return d;
    }
    static std::vector<std::string> names(IDvCoordinator* c) {
        std::vector<std::string> out;
        for (LONG i = 1; i <= count(c); ++i) out.push_back(deviceText(item(c, i).get(), &IDvDevice::get_Name));
        return out;
    }
};

}  // namespace

TEST_F(TamsynCoordinator, OnePerProcessAndAFreshOneAfterTheLastRelease) {
    const int port = testsupport::useFreeDiscoveryPort();
    auto a = create();
    auto b = create();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(nvcom::sameObject(a.get(), b.get()));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return udpPortTaken("127.0.0.1", port); }, kWait)) << "the listener listens";

    nvcom::ComPtr<IDvDevice> dev;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvDevice, &dev), S_OK);
    ASSERT_EQ(devices(a.get())->Add(static_cast<IDispatch*>(dev.get())), S_OK);
    EXPECT_EQ(count(b.get()), 1);

    // Never aggregated.
    nvcom::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_DvCoordinator, CLSCTX_ALL, nullptr, IClassFactory::IID_, factory.putVoid()), S_OK);
    auto outer = nvcom::makeDispatchSink(IID__IDvCoordinatorEvents, [](DISPID, DISPPARAMS*) {});
    nvcom::ComPtr<IUnknown> agg;
    EXPECT_EQ(factory->CreateInstance(outer.get(), IUnknown::IID_, agg.putVoid()), CLASS_E_NOAGGREGATION);
    nvcom::ComPtr<IDvDevice> wrong;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDvDevice, wrong.putVoid()), E_NOINTERFACE);
    factory = nullptr;

    // The last release ends the listener; the next creation starts afresh.
    a = nullptr;
    b = nullptr;
    EXPECT_FALSE(udpPortTaken("127.0.0.1", port));
    auto c = create();
    EXPECT_EQ(count(c.get()), 0);
    nvcom::ComPtr<IDvDevice> focus;
    EXPECT_EQ(c->DeviceFocusGet(focus.put()), S_OK);
    EXPECT_FALSE(focus);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return udpPortTaken("127.0.0.1", port); }, kWait));
}

TEST_F(TamsynCoordinator, SerialPortsComeFromTheRegistry) {
    testsupport::useFreeDiscoveryPort();
    auto portsOf = [](IDvCoordinator* c) {
        std::vector<std::string> out;
        SAFEARRAY* psa = nullptr;
        EXPECT_EQ(c->get_DetectedSerialPorts(&psa), S_OK);
        if (!psa) return out;
        LONG lb = 1, ub = -2;
        SafeArrayGetLBound(psa, 1, &lb);
        SafeArrayGetUBound(psa, 1, &ub);
        EXPECT_EQ(lb, 0);
        for (LONG i = lb; i <= ub; ++i) {
            BSTR b = nullptr;
            SafeArrayGetElement(psa, &i, &b);
            out.push_back(nvcom::toString(b));
            SysFreeString(b);
        }
        SafeArrayDestroy(psa);
        return out;
    };

    // No key: no ports.
    auto c = create();
    LONG n = -1;
    EXPECT_EQ(c->get_DetectedSerialPortCount(&n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(portsOf(c.get()).empty());

    const char* key = "Hardware\\DEVICEMAP\\SERIALCOMM";
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, key, "\\Device\\Serial0", "COM1"), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, key, "\\Device\\Serial1", "COM3"), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, key, "/dev/ttyUSB0", "COM12"), ERROR_SUCCESS);
    // The count does not look again; the list does when it is empty.
    EXPECT_EQ(c->get_DetectedSerialPortCount(&n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(portsOf(c.get()), (std::vector<std::string>{"COM1:", "COM3:", "COM12:"}));
    EXPECT_EQ(c->get_DetectedSerialPortCount(&n), S_OK);
    EXPECT_EQ(n, 3);

    struct Case {
        const char* name;
        bool detected;
    };
    const Case cases[] = {{"com1", true},  {"COM1:", true},  {"Com12", true}, {"COM10", false},
                          {"COM2", false}, {"COM3:x", true}, {"", false},     {"COMPUTER", false}};
    for (const Case& k : cases) {
        VARIANT_BOOL v = VARIANT_TRUE;
        EXPECT_EQ(c->IsDetectedSerialPort(nvcom::Bstr(k.name), &v), S_OK);
        EXPECT_EQ(v, k.detected ? VARIANT_TRUE : VARIANT_FALSE) << k.name;
    }
    VARIANT_BOOL v = VARIANT_TRUE;
    EXPECT_EQ(c->IsDetectedSerialPort(nullptr, &v), S_OK);
    EXPECT_EQ(v, VARIANT_FALSE);
}

TEST_F(TamsynCoordinator, BroadcastsReachEveryClientOfTheProcess) {
    testsupport::useFreeDiscoveryPort();
    auto first = create();
    auto second = create();  // another component of the same program: the same coordinator
    EventLog log1(IID__IDvCoordinatorEvents), log2(IID__IDvCoordinatorEvents);
    ASSERT_EQ(log1.advise(first.get()), S_OK);
    ASSERT_EQ(log2.advise(second.get()), S_OK);

    EXPECT_EQ(first->BroadcastMessage(nvcom::Bstr("Setup"), nvcom::Bstr("UPDATEIO"), nullptr), S_OK);
    EXPECT_EQ(second->PageHyperlink(nvcom::Bstr("page://io")), S_OK);
    EXPECT_EQ(first->RegisterPageHyperlink(nvcom::Bstr("page://beep"), nvcom::Bstr("Beeper")), S_OK);
    EXPECT_EQ(second->ClearDevices(), S_OK);
    nvcom::Variant ignored;
    EXPECT_EQ(nvcom::invokeByName(first.as<IDispatch>().get(), "BroadcastMessage", DISPATCH_METHOD,
                                  {nvcom::Variant("Main"), nvcom::Variant("UPDATEBEEP"), nvcom::Variant("1")}, &ignored),
              S_OK);

    for (const EventLog* log : {&log1, &log2}) {
        ASSERT_EQ(log->ids(), (std::vector<DISPID>{tamsyn::DISPID_OnBroadcastMessage, tamsyn::DISPID_OnPageHyperlink,
                                                   tamsyn::DISPID_OnPageHyperlinkRegistered,
                                                   tamsyn::DISPID_OnDeviceListCleared,
                                                   tamsyn::DISPID_OnBroadcastMessage}));
        const auto& e = log->events();
        EXPECT_EQ(e[0].text(0), "Setup");
        EXPECT_EQ(e[0].text(1), "UPDATEIO");
        ASSERT_EQ(e[0].args[2].vt, VT_BSTR);
        EXPECT_EQ(e[0].args[2].bstrVal, nullptr) << "a null text stays null";
        EXPECT_EQ(e[1].text(0), "page://io");
        EXPECT_EQ(e[2].text(0), "page://beep");
        EXPECT_EQ(e[2].text(1), "Beeper");
        EXPECT_EQ(e[4].text(2), "1");
    }
}

TEST_F(TamsynCoordinator, OnlyAnnouncementsOfTheRightSizeAreTakenAndNothingIsLeftWaiting) {
    const int port = testsupport::useFreeDiscoveryPort();
    auto c = create();
    EventLog log(IID__IDvCoordinatorEvents);
    ASSERT_EQ(log.advise(c.get()), S_OK);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return udpPortTaken("127.0.0.1", port); }, kWait));

    const std::string text = "DV_DEVICE CAM-A 1 5 5 0 0 NONE 0 1.0";
    struct Bad {
        std::string text;
        size_t size;
    };
    const Bad bad[] = {{text, 65},  {text, 100}, {text, 63},   {text, 129}, {text, 2000},
                       {"X", 1},    {"DV_DEVICX CAM-X 1", 64}, {"dv_device CAM-X 1", 128}};
    for (const Bad& b : bad) sendDatagram("127.0.0.5", port, b.text, b.size);
    sendDatagram("127.0.0.5", port, text, 64);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(tamsyn::DISPID_OnDeviceDiscovered) == 1; }, kWait));
    // A whole 128 bytes without a zero: the text is every byte of it.
    std::string full = "DV_DEVICE CAM-B 0 1 2 3 4 NONE 0 ";
    full += std::string(128 - full.size(), 'v');
    for (const Bad& b : bad) sendDatagram("127.0.0.6", port, b.text, b.size);
    sendDatagram("127.0.0.6", port, full, 128);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(tamsyn::DISPID_OnDeviceDiscovered) == 2; }, kWait));
    testsupport::pumpFor(200);

    EXPECT_EQ(names(c.get()), (std::vector<std::string>{"CAM-A", "CAM-B"}));
    EXPECT_EQ(deviceText(item(c.get(), 1).get(), &IDvDevice::get_IPAddress), "127.0.0.5");
    EXPECT_EQ(deviceText(item(c.get(), 2).get(), &IDvDevice::get_IPAddress), "127.0.0.6");
    EXPECT_EQ(deviceText(item(c.get(), 2).get(), &IDvDevice::get_SoftwareVersion), std::string(31, 'v'));
    EXPECT_EQ(log.count(tamsyn::DISPID_OnDeviceDiscovered), 2u);
}

TEST_F(TamsynCoordinator, AnAnnouncementNeverMakesADeviceOfASerialPort) {
    const int port = testsupport::useFreeDiscoveryPort();
    tamsyntest::DebugCatcher debug;
    auto c = create();
    EventLog log(IID__IDvCoordinatorEvents);
    ASSERT_EQ(log.advise(c.get()), S_OK);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return udpPortTaken("127.0.0.1", port); }, kWait));
    sendDatagram("127.0.0.5", port, "DV_DEVICE CAM-OK 1 0 0 0 0 NONE 0 1.0", 64);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(tamsyn::DISPID_OnDeviceDiscovered) == 1; }, kWait));
    auto listed = item(c.get(), 1);

    // Each serial-port name is followed by a repeat of the listed camera with a new count, so the
    // count tells when the name before it was handled.
    const char* serialNames[] = {"COM1", "com7:", "COM12", "CAM-OK"};
    LONG n = 0;
    for (const char* name : serialNames) {
        SCOPED_TRACE(name);
        ++n;
        sendDatagram("127.0.0.5", port, std::string("DV_DEVICE ") + name + " 1 0 0 0 0 NONE 0 1.0", 128);
        sendDatagram("127.0.0.5", port, "DV_DEVICE CAM-OK 1 " + std::to_string(n) + " 0 0 0 NONE 0 1.0", 64);
        ASSERT_TRUE(testsupport::pumpUntil([&] { LONG v = 0; listed->get_CountCycle(&v); return v == n; }, kWait));
    }
    EXPECT_EQ(names(c.get()), (std::vector<std::string>{"CAM-OK"}));
    EXPECT_EQ(log.count(tamsyn::DISPID_OnDeviceDiscovered), 1u);
    EXPECT_EQ(deviceText(listed.get(), &IDvDevice::get_Name), "CAM-OK") << "a listed device keeps its name";
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        return debug.contains("Announcement from 127.0.0.5 names a serial port (COM1); dropped");
    }, kWait));
}

TEST_F(TamsynCoordinator, AFloodOfAnnouncementsStopsAtTheListsBound) {
    testsupport::useFreeDiscoveryPort();
    tamsyntest::DebugCatcher debug;
    auto c = create();
    EventLog log(IID__IDvCoordinatorEvents);
    ASSERT_EQ(log.advise(c.get()), S_OK);
    const HWND window = ownEventWindow();
    ASSERT_NE(window, 0u);
    constexpr int kFlood = 2000;
    for (int i = 0; i < kFlood; ++i)
        ASSERT_TRUE(postAnnouncement(window, "10.9.8.7", "DV_DEVICE FORGED-" + std::to_string(i) + " 1"));
    // A repeat of a listed camera comes last; once it is taken, everything before it was handled.
    ASSERT_TRUE(postAnnouncement(window, "10.9.8.7", "DV_DEVICE FORGED-0 1 99"));
    auto first = [&] { return count(c.get()) > 0 ? item(c.get(), 1) : nvcom::ComPtr<IDvDevice>(); };
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        auto d = first();
        LONG v = 0;
        return d && SUCCEEDED(d->get_CountCycle(&v)) && v == 99;
    }, 120000));
    EXPECT_EQ(count(c.get()), kBound);
    EXPECT_EQ(log.count(tamsyn::DISPID_OnDeviceDiscovered), static_cast<size_t>(kBound));
    EXPECT_EQ(deviceText(item(c.get(), kBound).get(), &IDvDevice::get_Name),
              "FORGED-" + std::to_string(kBound - 1));
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        return debug.contains("Device list holds 1024 cameras; announcement of FORGED-1024 from 10.9.8.7 dropped");
    }, kWait));
    size_t warnings = 0;
    for (const std::string& t : debug.texts()) warnings += t.rfind("Device list holds", 0) == 0;
    EXPECT_EQ(warnings, 1u) << "told once, not for every dropped announcement";

    // Room again after the list is cleared.
    ASSERT_EQ(c->ClearDevices(), S_OK);
    ASSERT_TRUE(postAnnouncement(window, "10.9.8.7", "DV_DEVICE AFTER-CLEAR 1"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return count(c.get()) == 1; }, kWait));
}

// The other process of the forged-post test: plain numbers to every kind of code of the
// coordinator's range of the window it is given (among them atoms the parent holds for other
// purposes), then one real announcement, which tells the parent that all came through.
TEST(TamsynCoordinatorForger, DISABLED_Run) {
    const char* window = std::getenv("NORVALE_FORGE_WINDOW");
    const char* atoms = std::getenv("NORVALE_FORGE_ATOMS");
    if (!window || !atoms) GTEST_SKIP() << "started by the forged-post test only";
    const HWND target = std::strtoull(window, nullptr, 10);
    std::vector<LPARAM> values = {1, 0xC000, 0xFFFF, 0x1C000, -1, 0x7FFFFFFFFFFFFFFF};
    std::istringstream named(atoms);
    for (LPARAM v; named >> v;) values.push_back(v);
    for (UINT code : {1500u, 1501u, 1550u, 1599u})
        for (LPARAM v : values) ASSERT_TRUE(PostMessage(target, WM_COMMAND, code, v));
    ASSERT_TRUE(PostAtomMessage(target, WM_COMMAND, 1500, "127.0.0.9:DV_DEVICE AFTER-FORGERY 1"));
}

TEST_F(TamsynCoordinator, MadeUpPostsToItsRangeDeleteNoAtomAndHandleNothing) {
    testsupport::useFreeDiscoveryPort();
    auto c = create();
    EventLog log(IID__IDvCoordinatorEvents);
    ASSERT_EQ(log.advise(c.get()), S_OK);
    const HWND window = ownEventWindow();
    ASSERT_NE(window, 0u);
    // Atoms this process holds for other messages: an unrelated text, and an announcement that
    // reads like one the listener forwards.
    const ATOM unrelated = GlobalAddAtom("some other component's text");
    const ATOM pending = GlobalAddAtom("127.0.0.8:DV_DEVICE PENDING 1");
    ASSERT_TRUE(unrelated && pending);

    testsupport::TempDir dir;
    const pid_t forger = testsupport::spawnInPrivateNetwork(
        "TamsynCoordinatorForger.DISABLED_Run",
        {{"NORVALE_FORGE_WINDOW", std::to_string(window)},
         {"NORVALE_FORGE_ATOMS", std::to_string(unrelated) + " " + std::to_string(pending)}},
        false);
    ASSERT_GT(forger, 0);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return log.count(tamsyn::DISPID_OnDeviceDiscovered) == 1; }, 60000));
    EXPECT_EQ(testsupport::waitChild(forger, 60000), 0);
    testsupport::pumpFor(100);

    EXPECT_EQ(names(c.get()), (std::vector<std::string>{"AFTER-FORGERY"})) << "only the real announcement counts";
    EXPECT_EQ(GlobalAtomRefCount(unrelated), 1);
    EXPECT_EQ(GlobalAtomRefCount(pending), 1);
    GlobalDeleteAtom(unrelated);
    GlobalDeleteAtom(pending);
}

TEST_F(TamsynCoordinator, DiscoversCamerasInOrderAndRepeatsAreSilent) {
    TEST_PRIVATE_NETWORK();
    ::unsetenv("NORVALE_DISCOVERY_PORT");  // the standard port, in a network of the test's own
    camsim::Camera a(cameraAt("127.0.0.2", "CAM-A")), b(cameraAt("127.0.0.3", "CAM-B")),
        c(cameraAt("127.0.0.4", "CAM-C"));
    ASSERT_TRUE(a.start() && b.start() && c.start());
    b.setOnlineStatus(2);
    auto coord = create();
    EventLog log(IID__IDvCoordinatorEvents);
    ASSERT_EQ(log.advise(coord.get()), S_OK);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return udpPortTaken("0.0.0.0", 49094); }, kWait));

    size_t n = 0;
    for (camsim::Camera* cam : {&a, &b, &c}) {
        cam->announceNow();
        ++n;
        ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(tamsyn::DISPID_OnDeviceDiscovered) == n; }, kWait));
    }
    const std::vector<DISPID> pairs = {tamsyn::DISPID_OnDeviceDiscovered, tamsyn::DISPID_OnDeviceStatusChanged,
                                       tamsyn::DISPID_OnDeviceDiscovered, tamsyn::DISPID_OnDeviceStatusChanged,
                                       tamsyn::DISPID_OnDeviceDiscovered, tamsyn::DISPID_OnDeviceStatusChanged};
    ASSERT_EQ(log.ids(), pairs);
    const char* expected[] = {"CAM-A", "CAM-B", "CAM-C"};
    for (size_t i = 0; i < 3; ++i) {
        const auto& found = log.events()[2 * i];
        const auto& status = log.events()[2 * i + 1];
        EXPECT_EQ(deviceText(found.object(0), &IDvDevice::get_Name), expected[i]);
        EXPECT_TRUE(nvcom::sameObject(found.object(0), status.object(0)));
        EXPECT_TRUE(nvcom::sameObject(found.object(0), item(coord.get(), static_cast<LONG>(i + 1)).get()));
        EXPECT_EQ(status.number(1), i == 1 ? ONSTATUS_ONLINE_PROTECTED : ONSTATUS_ONLINE);
    }
    EXPECT_EQ(names(coord.get()), (std::vector<std::string>{"CAM-A", "CAM-B", "CAM-C"}));
    EXPECT_EQ(deviceText(item(coord.get(), 3).get(), &IDvDevice::get_IPAddress), "127.0.0.4");

    // A repeat updates its device and raises nothing here.
    a.setCounters(50, 49, 1);
    a.announceNow();
    auto devA = item(coord.get(), 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { LONG v = 0; devA->get_CountCycle(&v); return v == 50; }, kWait));
    EXPECT_EQ(log.events().size(), pairs.size());

    // The same address under another name is another camera.
    a.setName("CAM-A2");
    a.announceNow();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(tamsyn::DISPID_OnDeviceDiscovered) == 4; }, kWait));
    EXPECT_EQ(names(coord.get()), (std::vector<std::string>{"CAM-A", "CAM-B", "CAM-C", "CAM-A2"}));
    EXPECT_EQ(deviceText(item(coord.get(), 4).get(), &IDvDevice::get_IPAddress), "127.0.0.2");
}

TEST_F(TamsynCoordinator, FocusDevice) {
    TEST_PRIVATE_NETWORK();
    ::unsetenv("NORVALE_DISCOVERY_PORT");
    camsim::Camera a(cameraAt("127.0.0.2", "CAM-A")), b(cameraAt("127.0.0.3", "CAM-B"));
    ASSERT_TRUE(a.start() && b.start());
    auto coord = create();
    EventLog log(IID__IDvCoordinatorEvents);
    ASSERT_EQ(log.advise(coord.get()), S_OK);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return udpPortTaken("0.0.0.0", 49094); }, kWait));
    a.announceNow();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(tamsyn::DISPID_OnDeviceDiscovered) == 1; }, kWait));
    auto devA = item(coord.get(), 1);

    // Selecting a listed camera asks it for its state.
    a.setCounters(77, 70, 0);
    log.clear();
    ASSERT_EQ(coord->DeviceFocusSet(nvcom::Bstr("CAM-A"), nullptr, nullptr), S_OK);
    ASSERT_EQ(log.ids(), (std::vector<DISPID>{tamsyn::DISPID_OnDeviceFocus}));
    EXPECT_TRUE(nvcom::sameObject(log.events()[0].object(0), devA.get()));
    LONG cycles = 0;
    devA->get_CountCycle(&cycles);
    EXPECT_EQ(cycles, 77);
    nvcom::ComPtr<IDvDevice> focus;
    ASSERT_EQ(coord->DeviceFocusGet(focus.put()), S_OK);
    EXPECT_TRUE(nvcom::sameObject(focus.get(), devA.get()));

    // The same camera by name in another case, or by its address: nothing happens.
    log.clear();
    EXPECT_EQ(coord->DeviceFocusSet(nvcom::Bstr("cam-a"), nullptr, nullptr), S_OK);
    EXPECT_EQ(coord->DeviceFocusSet(nvcom::Bstr("127.0.0.2"), nullptr, nullptr), S_OK);
    EXPECT_TRUE(log.events().empty());

    // With a user name the command link opens; the credentials go nowhere.
    ASSERT_EQ(coord->DeviceFocusSet(nvcom::Bstr(""), nullptr, nullptr), S_OK);
    ASSERT_EQ(coord->DeviceFocusSet(nvcom::Bstr("CAM-A"), nvcom::Bstr("operator"), nvcom::Bstr("s3cret")), S_OK);
    EXPECT_TRUE(a.waitFor([&] { return a.connections(camsim::Link::Command) == 1; }, kWait));
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    devA->get_ASCIIConnection(ascii.put());
    ASSERT_EQ(ascii->CommandSend(nvcom::Bstr("TRIG"), 2000), S_OK);
    for (const std::string& line : a.commandLog()) EXPECT_EQ(line.find("s3cret"), std::string::npos);

    // An address that is not listed: a new device, not in the list until its camera announces
    // itself; the previous focus is disconnected.
    log.clear();
    ASSERT_EQ(coord->DeviceFocusSet(nvcom::Bstr("127.0.0.3"), nullptr, nullptr), S_OK);
    EXPECT_TRUE(a.waitFor([&] { return a.connections(camsim::Link::Command) == 0; }, kWait));
    ASSERT_EQ(log.ids(), (std::vector<DISPID>{tamsyn::DISPID_OnDeviceFocus}));
    nvcom::ComPtr<IDvDevice> devB;
    ASSERT_EQ(coord->DeviceFocusGet(devB.put()), S_OK);
    EXPECT_EQ(deviceText(devB.get(), &IDvDevice::get_IPAddress), "127.0.0.3");
    EXPECT_EQ(deviceText(devB.get(), &IDvDevice::get_Name), "CAM-B") << "its state was asked for";
    EXPECT_EQ(count(coord.get()), 1);
    b.announceNow();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(tamsyn::DISPID_OnDeviceDiscovered) == 1; }, kWait));
    EXPECT_TRUE(nvcom::sameObject(log.last(tamsyn::DISPID_OnDeviceDiscovered)->object(0), devB.get()));
    EXPECT_TRUE(nvcom::sameObject(item(coord.get(), 2).get(), devB.get()));

    // Clearing the list keeps the focus; its camera's next announcement brings it back.
    log.clear();
    ASSERT_EQ(coord->ClearDevices(), S_OK);
    EXPECT_EQ(count(coord.get()), 0);
    b.announceNow();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(tamsyn::DISPID_OnDeviceDiscovered) == 1; }, kWait));
    EXPECT_EQ(log.ids().front(), tamsyn::DISPID_OnDeviceListCleared);
    EXPECT_TRUE(nvcom::sameObject(item(coord.get(), 1).get(), devB.get()));

    // Not four groups of digits: a name.
    ASSERT_EQ(coord->DeviceFocusSet(nvcom::Bstr("1.2.3.x4"), nullptr, nullptr), S_OK);
    nvcom::ComPtr<IDvDevice> named;
    ASSERT_EQ(coord->DeviceFocusGet(named.put()), S_OK);
    EXPECT_EQ(deviceText(named.get(), &IDvDevice::get_Name), "1.2.3.x4");
    EXPECT_EQ(deviceText(named.get(), &IDvDevice::get_IPAddress), "0.0.0.0");

    // An empty name clears the focus.
    log.clear();
    ASSERT_EQ(coord->DeviceFocusSet(nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(log.ids(), (std::vector<DISPID>{tamsyn::DISPID_OnDeviceFocus}));
    EXPECT_EQ(log.events()[0].object(0), nullptr);
    ASSERT_EQ(coord->DeviceFocusGet(focus.put()), S_OK);
    EXPECT_FALSE(focus);
}

// The other processes of the two-process test: each runs a coordinator, notes every camera it
// learns of, and ends at once (without releasing anything) when told to.
TEST(TamsynCoordinatorPeer, DISABLED_Run) {
    const char* dir = std::getenv("NORVALE_PEER_DIR");
    const char* me = std::getenv("NORVALE_PEER_NAME");
    if (!dir || !me) GTEST_SKIP() << "started by the two-process test only";
    // The server is registered already: a peer shares the registry of the test that started it.
    // Registering again would rewrite the class keys while another process looks them up.
    nvcom::ComPtr<IDvCoordinator> coord;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &coord), S_OK);
    EventLog log(IID__IDvCoordinatorEvents);
    ASSERT_EQ(log.advise(coord.get()), S_OK);
    const std::string base = std::string(dir) + "/" + me;
    testsupport::writeFile(base + ".ready", "1");
    std::set<std::string> seen;
    const auto start = testsupport::Clock::now();
    while (testsupport::msSince(start) < 180000) {  // the test tells it to quit long before
        testsupport::pumpFor(20);
        for (const tamsyntest::Event& e : log.events())
            if (e.id == tamsyn::DISPID_OnDeviceDiscovered) seen.insert(deviceText(e.object(0), &IDvDevice::get_Name));
        std::string all;
        for (const std::string& s : seen) all += s + "\n";
        testsupport::writeFile(base + ".seen.tmp", all);
        ::rename((base + ".seen.tmp").c_str(), (base + ".seen").c_str());
        if (::access((base + ".quit").c_str(), F_OK) == 0) ::_exit(0);
    }
    ::_exit(3);
}

TEST_F(TamsynCoordinator, TwoProcessesLearnOfEveryCameraAndTheListenerMovesToASurvivor) {
    // Every step here waits for another process (its start, its listener, its forwarding), which
    // on a loaded two-core machine with sanitizers takes far longer than within one process.
    constexpr int kPeerWait = 60000;
    TEST_PRIVATE_NETWORK();
    ::unsetenv("NORVALE_DISCOVERY_PORT");
    testsupport::TempDir dir;
    auto seenBy = [&](const char* peer) {
        std::string s = testsupport::readFile(dir.file(std::string(peer) + ".seen"));
        return s;
    };
    auto startPeer = [&](const char* name) {
        return testsupport::spawnInPrivateNetwork("TamsynCoordinatorPeer.DISABLED_Run",
                                                  {{"NORVALE_PEER_DIR", dir.path()}, {"NORVALE_PEER_NAME", name}},
                                                  false);
    };

    // A peer this test started and has not seen end is stopped when the test ends early.
    struct Peer {
        pid_t pid = -1;
        ~Peer() {
            if (pid > 0) testsupport::waitChild(pid, 0);
        }
    };

    // The first peer comes first and listens; the second and this process wait their turn.
    Peer firstPeer, secondPeer;
    const pid_t first = firstPeer.pid = startPeer("first");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return udpPortTaken("0.0.0.0", 49094); }, kPeerWait));
    const pid_t second = secondPeer.pid = startPeer("second");
    ASSERT_GT(second, 0);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ::access(dir.file("second.ready").c_str(), F_OK) == 0; }, kPeerWait));
    auto coord = create();
    EventLog log(IID__IDvCoordinatorEvents);
    ASSERT_EQ(log.advise(coord.get()), S_OK);

    camsim::Camera a(cameraAt("127.0.0.2", "CAM-A")), b(cameraAt("127.0.0.3", "CAM-B"));
    ASSERT_TRUE(a.start() && b.start());
    a.announceNow();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return log.count(tamsyn::DISPID_OnDeviceDiscovered) == 1; }, kPeerWait));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return seenBy("first") == "CAM-A\n" && seenBy("second") == "CAM-A\n"; }, kPeerWait))
        << "first: " << seenBy("first") << " second: " << seenBy("second");

    // The listening process ends without releasing anything; another one takes over.
    testsupport::writeFile(dir.file("first.quit"), "1");
    EXPECT_EQ(testsupport::waitChild(first, kPeerWait), 0);
    firstPeer.pid = -1;
    const auto start = testsupport::Clock::now();
    while (log.count(tamsyn::DISPID_OnDeviceDiscovered) < 2 && testsupport::msSince(start) < kPeerWait) {
        b.announceNow();  // until a listener hears it
        testsupport::pumpFor(200);
    }
    ASSERT_EQ(log.count(tamsyn::DISPID_OnDeviceDiscovered), 2u);
    EXPECT_EQ(deviceText(log.last(tamsyn::DISPID_OnDeviceDiscovered)->object(0), &IDvDevice::get_Name), "CAM-B");
    EXPECT_TRUE(testsupport::pumpUntil([&] { return seenBy("second") == "CAM-A\nCAM-B\n"; }, kPeerWait)) << seenBy("second");
    EXPECT_TRUE(udpPortTaken("0.0.0.0", 49094)) << "a survivor listens";

    testsupport::writeFile(dir.file("second.quit"), "1");
    EXPECT_EQ(testsupport::waitChild(second, kPeerWait), 0);
    secondPeer.pid = -1;
    EXPECT_EQ(names(coord.get()), (std::vector<std::string>{"CAM-A", "CAM-B"}));
}
