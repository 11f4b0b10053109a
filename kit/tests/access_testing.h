// Helpers of the camera access layer's tests: the object model's registered server, wrappers made
// as the library's factory makes them, a recorder of the kit connection events, simulated
// cameras on loopback addresses and a pseudo-terminal offered as a COM port.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/application.h"
#include "kit/connection.h"
#include "forms/tests/registry_snapshot.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"
#include "platform/serial/portnames.h"
#include "sim/camera.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/pump.h"
#include "testsupport/testsupport.h"

namespace accesstest {

constexpr int kWait = 10000;  // generous bound of every wait on the camera

using tamsyntest::Event;
using tamsyntest::registerServer;
using tamsyntest::takeError;

// A fixture whose tests create the object model's objects through its registered server. The
// ports a test offers and the settings it stores go back to what they were when it ends.
class AccessTest : public ::testing::Test {
protected:
    void SetUp() override { registerServer(); }

private:
    formstest::RegistrySnapshot m_ports{HKEY_LOCAL_MACHINE, nvserial::kPortMapKey};
    formstest::RegistrySnapshot m_settings{HKEY_CURRENT_USER, "SOFTWARE\\Norvale"};
};

inline nvcom::ComPtr<IDvCoordinator> coordinator() {
    nvcom::ComPtr<IDvCoordinator> c;
    EXPECT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &c), S_OK);
    return c;
}

// An object of one of the library's classes, asked for interface I.
template <class T, class I>
nvcom::ComPtr<I> make() {
    nvcom::ComPtr<I> p;
    EXPECT_EQ(nvcom::createInstance<T>(nullptr, I::IID_, p.putVoid()), S_OK);
    return p;
}

inline HRESULT focus(IDvCoordinator* c, const std::string& name) {
    nvcom::Bstr n(name), empty("");
    return c->DeviceFocusSet(n, empty, empty);
}

inline std::string focusName(IDvCoordinator* c) {
    nvcom::ComPtr<IDvDevice> d;
    c->DeviceFocusGet(d.put());
    if (!d) return "<none>";
    nvcom::Bstr name, ip;
    d->get_Name(name.put());
    d->get_IPAddress(ip.put());
    return name.length() ? name.str() : ip.str();
}

template <class I>
bool flag(HRESULT (I::*getter)(VARIANT_BOOL*), I* object) {
    VARIANT_BOOL v = VARIANT_FALSE;
    EXPECT_EQ((object->*getter)(&v), S_OK);
    return v != VARIANT_FALSE;
}

// ---- events ----

// Records the events one source fires, in order, into a list it may share with other recorders
// (each entry then tells its source by a tag).
class EventLog : public tamsyntest::EventRecorder {
public:
    struct Entry {
        std::string tag;
        Event event;
    };
    using List = std::vector<Entry>;

    EventLog(const IID& eventIid, std::string tag = {}, std::shared_ptr<List> list = std::make_shared<List>())
        : EventRecorder(eventIid, [list, tag](Event e) { list->push_back({tag, std::move(e)}); }),
          m_list(std::move(list)) {}

    const List& entries() const { return *m_list; }
    std::vector<DISPID> ids() const {
        std::vector<DISPID> out;
        for (const Entry& e : *m_list) out.push_back(e.event.id);
        return out;
    }
    size_t count(DISPID id) const {
        size_t n = 0;
        for (const Entry& e : *m_list) n += e.event.id == id;
        return n;
    }
    void clear() { m_list->clear(); }

private:
    std::shared_ptr<List> m_list;
};

// ---- cameras ----

// A camera on a loopback address of the test's private network, announcing only when asked.
inline camsim::CameraConfig cameraAt(const std::string& address, const std::string& name, int statusDigit = 1) {
    camsim::CameraConfig cfg;
    cfg.address = address;
    cfg.name = name;
    cfg.onlineStatus = statusDigit;
    cfg.announceIntervalMs = 0;
    return cfg;
}

// A camera behind a pseudo-terminal registered as COM port number `port`.
inline camsim::CameraConfig serialCamera(const std::string& name, int port, const testsupport::TempDir& dir) {
    camsim::CameraConfig cfg;
    cfg.name = name;
    cfg.udp = false;
    cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
    cfg.serialPath = dir.file("COM" + std::to_string(port));
    cfg.serialCreatePty = true;
    return cfg;
}

// Whether the coordinator lists a device of this exact name.
inline bool listed(IDvCoordinator* coord, const std::string& name) {
    nvcom::ComPtr<IDvDeviceCollection> list;
    LONG n = 0;
    if (FAILED(coord->get_Devices(list.put())) || !list) return false;
    list->get_Count(&n);
    for (LONG i = 1; i <= n; ++i) {
        nvcom::ComPtr<IDvDevice> d;
        nvcom::Bstr b;
        if (SUCCEEDED(list->get_Item(nvcom::Variant(i), d.put())) && d && SUCCEEDED(d->get_Name(b.put())) &&
            b.str() == name)
            return true;
    }
    return false;
}

// Lets a camera announce itself until the coordinator lists it (the listener may still be
// starting): true when it did within the bound.
inline bool discover(IDvCoordinator* coord, camsim::Camera& cam, const std::string& name) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        cam.announceNow();
        if (testsupport::pumpUntil([&] { return listed(coord, name); }, 250)) return true;
    }
    return false;
}

inline bool offerAsPort(const camsim::Camera& cam, int port) {
    return nvserial::RegisterPort(cam.serialDevice(), port);
}

}  // namespace accesstest
