// The connection wrappers' binding: to the focus device by its state, to serial ports, to a named
// camera, re-binding on focus changes, and which wrapper closes a shared channel.
#include "kit/connection_support.h"
#include "kit/tests/access_testing.h"
#include "platform/registry/registry.h"
#include "forms/testing/scriptedprompter.h"
#include "testsupport/privatenet.h"

using namespace accesstest;
using zelkit::CommandConnection;
using zelkit::ImageConnection;
using zelkit::ReportConnection;

namespace {

class AccessBinding : public AccessTest {};

const std::vector<DISPID> kOneReset = {zelkit::DISPID_OnConnectionReset};
const std::vector<DISPID> kTwoResets = {zelkit::DISPID_OnConnectionReset, zelkit::DISPID_OnConnectionReset};

}  // namespace

TEST_F(AccessBinding, WithoutFocusEveryWrapperIsBoundToNothingAfterOneReset) {
    TEST_PRIVATE_NETWORK();
    auto coord = coordinator();
    nvforms::ScriptedPrompter prompts;
    // The reset of creation comes before a client can listen: a wrapper rebound by its name shows it.
    auto cmd = make<CommandConnection, _CommandConnection>();
    auto img = make<ImageConnection, _ImageConnection>();
    auto rep = make<ReportConnection, _ReportConnection>();
    EventLog log(IID___CommandConnection);
    ASSERT_EQ(log.advise(cmd.get()), S_OK);
    EXPECT_EQ(cmd->put_DeviceName(nvcom::Bstr("")), S_OK);
    EXPECT_EQ(log.ids(), kOneReset);
    EXPECT_FALSE(flag(&_CommandConnection::get_IsConnected, cmd.get()));
    EXPECT_FALSE(flag(&_CommandConnection::get_HaveControl, cmd.get()));
    EXPECT_FALSE(flag(&_CommandConnection::get_IsSerial, cmd.get()));
    EXPECT_FALSE(flag(&_ImageConnection::get_IsConnected, img.get()));
    EXPECT_FALSE(flag(&_ImageConnection::get_IsSerial, img.get()));
    EXPECT_FALSE(flag(&_ReportConnection::get_IsConnected, rep.get()));
    EXPECT_FALSE(flag(&_ReportConnection::get_IsSerial, rep.get()));
    EXPECT_TRUE(flag(&_CommandConnection::get_AutoConnect, cmd.get()));
    EXPECT_FALSE(flag(&_CommandConnection::get_ThrowErrors, cmd.get()));
    nvcom::ComPtr<IDvDevice> device;
    EXPECT_EQ(cmd->get_Device(device.put()), S_OK);
    EXPECT_FALSE(device);
}

// The focus camera's state decides: online, offline and protected cameras are bound, a camera
// that does not answer clears the focus for everyone and is told in a box or raised.
TEST_F(AccessBinding, FocusCameraByItsStateAndTheErrorSwitch) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    auto coord = coordinator();
    struct Case {
        const char* what;
        int statusDigit;  // -1: nobody answers at the address
        bool throwErrors;
    };
    const Case cases[] = {
        {"online", 1, false},   {"offline", 0, false},  {"protected", 2, false}, {"absent", -1, false},
        {"online", 1, true},    {"offline", 0, true},   {"protected", 2, true},  {"absent", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.throwErrors ? ", errors thrown" : ", errors shown"));
        ASSERT_EQ(focus(coord.get(), ""), S_OK);
        const bool absent = c.statusDigit < 0;
        if (!absent) cam.setOnlineStatus(c.statusDigit);
        const std::string address = absent ? "127.0.0.9" : "127.0.0.2";

        nvforms::ScriptedPrompter prompts;
        if (absent && !c.throwErrors)
            prompts.expectMessage(nvforms::vbOK)
                .title("Communication Error")
                .text("No Camera Detected on 127.0.0.9")
                .style(nvforms::vbExclamation);
        auto cmd = make<CommandConnection, _CommandConnection>();
        auto rep = make<ReportConnection, _ReportConnection>();
        ASSERT_EQ(cmd->put_ThrowErrors(c.throwErrors ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        EventLog cmdLog(IID___CommandConnection), repLog(IID___ReportConnection);
        ASSERT_EQ(cmdLog.advise(cmd.get()), S_OK);
        ASSERT_EQ(repLog.advise(rep.get()), S_OK);

        ASSERT_EQ(focus(coord.get(), address), S_OK);
        prompts.checkAllAsked();
        EXPECT_EQ(flag(&_CommandConnection::get_IsConnected, cmd.get()), !absent);
        EXPECT_EQ(flag(&_ReportConnection::get_IsConnected, rep.get()), !absent);
        EXPECT_EQ(focusName(coord.get()), absent ? "<none>" : "CAM-A");
        // Absent: the nested rebind of the cleared focus resets, and a thrown error one more time.
        EXPECT_EQ(cmdLog.ids(), absent && c.throwErrors ? kTwoResets : kOneReset);
        // The other wrapper follows the cleared focus, then the focus event it was being sent.
        EXPECT_EQ(repLog.ids(), absent ? kTwoResets : kOneReset);
        if (!absent) {
            EXPECT_TRUE(cam.waitFor([&] { return cam.connections(camsim::Link::Report) == 1; }, kWait));
        }
    }
}

// A wrapper that rebinds by its name (auto-connect off, follows the focus) raises the failure.
TEST_F(AccessBinding, AbsentFocusCameraRaisedToTheNameSetterWithItsSource) {
    TEST_PRIVATE_NETWORK();
    auto coord = coordinator();
    nvforms::ScriptedPrompter prompts;
    auto img = make<ImageConnection, _ImageConnection>();
    auto rep = make<ReportConnection, _ReportConnection>();
    ASSERT_EQ(img->put_AutoConnect(VARIANT_FALSE), S_OK);
    ASSERT_EQ(rep->put_AutoConnect(VARIANT_FALSE), S_OK);
    ASSERT_EQ(img->put_ThrowErrors(VARIANT_TRUE), S_OK);
    ASSERT_EQ(rep->put_ThrowErrors(VARIANT_TRUE), S_OK);
    ASSERT_EQ(focus(coord.get(), "127.0.0.9"), S_OK);
    EXPECT_EQ(focusName(coord.get()), "127.0.0.9") << "wrappers without auto-connect do not follow";

    EventLog log(IID___ImageConnection);
    ASSERT_EQ(log.advise(img.get()), S_OK);
    EXPECT_EQ(img->put_DeviceName(nvcom::Bstr("")), HR(0x800400C9));
    nvcom::ErrorDetails e = takeError();
    EXPECT_EQ(e.description, "No Camera Detected on 127.0.0.9");
    EXPECT_EQ(e.source, "ImageConnection.ConnectToFocusDevice");
    EXPECT_EQ(log.ids(), kOneReset);
    EXPECT_EQ(focusName(coord.get()), "<none>");

    ASSERT_EQ(focus(coord.get(), "127.0.0.9"), S_OK);
    EXPECT_EQ(rep->put_DeviceName(nvcom::Bstr("")), HR(0x800400C9));
    EXPECT_EQ(takeError().source, "ReportConnection.ConnectToFocusDevice");
}

// Every port name binds the image and report wrappers to the command channel alone, whatever the
// number of digits of the port.
TEST_F(AccessBinding, SerialFocusBindsEveryWrapperToTheCommandChannelAlone) {
    TEST_PRIVATE_NETWORK();
    if (!testsupport::haveProgram("socat")) GTEST_SKIP() << "socat is not installed";
    testsupport::TempDir dir;
    auto coord = coordinator();
    for (int port : {1, 12}) {
        SCOPED_TRACE("COM" + std::to_string(port));
        camsim::Camera cam(serialCamera("SERCAM", port, dir));
        std::string error;
        ASSERT_TRUE(cam.start(&error)) << error;
        ASSERT_TRUE(offerAsPort(cam, port));
        nvforms::ScriptedPrompter prompts;
        auto cmd = make<CommandConnection, _CommandConnection>();
        auto img = make<ImageConnection, _ImageConnection>();
        auto rep = make<ReportConnection, _ReportConnection>();
        const std::string name = "COM" + std::to_string(port) + ":";
        ASSERT_EQ(focus(coord.get(), name), S_OK);
        EXPECT_EQ(focusName(coord.get()), name);
        EXPECT_TRUE(flag(&_CommandConnection::get_IsConnected, cmd.get()));
        EXPECT_TRUE(flag(&_CommandConnection::get_IsSerial, cmd.get()));
        EXPECT_TRUE(flag(&_ImageConnection::get_IsConnected, img.get()));
        EXPECT_TRUE(flag(&_ImageConnection::get_IsSerial, img.get()));
        EXPECT_TRUE(flag(&_ReportConnection::get_IsConnected, rep.get()));
        EXPECT_TRUE(flag(&_ReportConnection::get_IsSerial, rep.get()));
        nvcom::ComPtr<IDvImageConnection> image;
        nvcom::ComPtr<IDvReportConnection> report;
        EXPECT_EQ(img->get_ImageConnection(image.put()), S_OK);
        EXPECT_EQ(rep->get_ReportConnection(report.put()), S_OK);
        EXPECT_FALSE(image);
        EXPECT_FALSE(report);
        ASSERT_EQ(focus(coord.get(), ""), S_OK);
        EXPECT_FALSE(flag(&_CommandConnection::get_IsSerial, cmd.get()));
    }
}

// What the bound name and the auto-connect switch choose.
TEST_F(AccessBinding, BoundNameAndAutoConnectChooseTheCamera) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera a(cameraAt("127.0.0.2", "CAM-A")), b(cameraAt("127.0.0.3", "CAM-B"));
    ASSERT_TRUE(a.start() && b.start());
    auto coord = coordinator();
    ASSERT_TRUE(discover(coord.get(), b, "CAM-B"));
    ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
    auto ipOf = [](_CommandConnection* w) {
        nvcom::ComPtr<IDvDevice> d;
        w->get_Device(d.put());
        nvcom::Bstr ip;
        if (d) d->get_IPAddress(ip.put());
        return d ? ip.str() : std::string("<none>");
    };
    struct Case {
        const char* name;
        bool autoConnect;
        const char* boundTo;  // IP address of the bound device
        bool connected;
        bool serial;
    };
    const Case cases[] = {
        {"CAM-B", true, "127.0.0.2", true, false},   // a name with auto-connect still follows the focus
        {"CAM-B", false, "127.0.0.3", true, false},  // the discovered camera of that exact name
        {"cam-b", false, "0.0.0.0", false, false},   // names compare exactly: none found
        {"", false, "127.0.0.2", true, false},       // no name: the focus
        {"COM7:", false, "0.0.0.0", false, true},    // a port nobody offers: bound, not connected
        {":COM7", false, "0.0.0.0", false, false},   // a colon in front makes no port name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.autoConnect ? " auto" : " manual"));
        nvforms::ScriptedPrompter prompts;
        auto cmd = make<CommandConnection, _CommandConnection>();
        ASSERT_EQ(cmd->put_AutoConnect(c.autoConnect ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        ASSERT_EQ(cmd->put_ThrowErrors(VARIANT_TRUE), S_OK);
        const HRESULT hr = cmd->put_DeviceName(nvcom::Bstr(c.name));
        EXPECT_EQ(SUCCEEDED(hr), c.connected);
        EXPECT_EQ(ipOf(cmd.get()), c.boundTo);
        if (!c.connected) {
            // The failure clears the focus; the wrapper's own camera is not tried again meanwhile.
            EXPECT_EQ(focusName(coord.get()), "<none>");
            takeError();
        }
        EXPECT_EQ(flag(&_CommandConnection::get_IsConnected, cmd.get()), c.connected);
        EXPECT_EQ(flag(&_CommandConnection::get_IsSerial, cmd.get()), c.serial);
        nvcom::Bstr name;
        EXPECT_EQ(cmd->get_DeviceName(name.put()), S_OK);
        EXPECT_EQ(name.str(), c.name);
        cmd = nullptr;  // a command wrapper rebinds on every focus change: it goes before the next row
        if (!c.connected) {
            ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
        }
    }
}

// With auto-connect off and no name, a focus change rebinds the command wrapper only.
TEST_F(AccessBinding, FocusChangeRebindsCommandWrapperWhateverItsAutoConnect) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera a(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    auto coord = coordinator();
    nvforms::ScriptedPrompter prompts;
    auto cmd = make<CommandConnection, _CommandConnection>();
    auto img = make<ImageConnection, _ImageConnection>();
    auto rep = make<ReportConnection, _ReportConnection>();
    auto cmdAuto = make<CommandConnection, _CommandConnection>();
    ASSERT_EQ(cmd->put_AutoConnect(VARIANT_FALSE), S_OK);
    ASSERT_EQ(img->put_AutoConnect(VARIANT_FALSE), S_OK);
    ASSERT_EQ(rep->put_AutoConnect(VARIANT_FALSE), S_OK);
    auto shared = std::make_shared<EventLog::List>();
    EventLog cmdLog(IID___CommandConnection, "cmd", shared), imgLog(IID___ImageConnection, "img", shared),
        repLog(IID___ReportConnection, "rep", shared);
    ASSERT_EQ(cmdLog.advise(cmd.get()), S_OK);
    ASSERT_EQ(imgLog.advise(img.get()), S_OK);
    ASSERT_EQ(repLog.advise(rep.get()), S_OK);
    ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
    ASSERT_EQ(shared->size(), 1u);
    EXPECT_EQ(shared->at(0).tag, "cmd");
    EXPECT_TRUE(flag(&_CommandConnection::get_IsConnected, cmd.get()));
    EXPECT_FALSE(flag(&_ImageConnection::get_IsConnected, img.get()));
    EXPECT_FALSE(flag(&_ReportConnection::get_IsConnected, rep.get()));
}

// The channels belong to the shared device: only the wrapper that opened one closes it when it
// rebinds, and a released wrapper closes nothing.
TEST_F(AccessBinding, OnlyTheOpenerClosesTheSharedChannel) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera a(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    auto coord = coordinator();
    ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
    nvforms::ScriptedPrompter prompts;
    auto opener = make<CommandConnection, _CommandConnection>();
    auto follower = make<CommandConnection, _CommandConnection>();
    nvcom::ComPtr<IDvASCIIConnection> channel;
    ASSERT_EQ(opener->get_ASCIIConnection(channel.put()), S_OK);
    ASSERT_TRUE(channel);
    EventLog channelLog(IID__IDvConnectionEvents);
    ASSERT_EQ(channelLog.advise(channel.get()), S_OK);
    constexpr DISPID kConnected = 7, kDisconnected = 8;

    ASSERT_EQ(follower->put_DeviceName(nvcom::Bstr("")), S_OK);
    EXPECT_EQ(channelLog.count(kDisconnected), 0u) << "the follower did not open it";
    ASSERT_EQ(opener->put_DeviceName(nvcom::Bstr("")), S_OK);
    EXPECT_EQ(channelLog.ids(), (std::vector<DISPID>{kDisconnected, kConnected})) << "closed and opened again";

    channelLog.clear();
    opener = nullptr;  // the release closes nothing
    follower = nullptr;
    VARIANT_BOOL connected = VARIANT_FALSE;
    EXPECT_EQ(channel->get_Connected(&connected), S_OK);
    EXPECT_NE(connected, VARIANT_FALSE);
    EXPECT_EQ(channelLog.count(kDisconnected), 0u);
}

// A network camera whose data channel cannot be opened: "Could Not Connect" with the reason, or
// the error raised, and the focus cleared for everyone.
TEST_F(AccessBinding, DataChannelRefusedByANetworkCameraClearsTheFocus) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(cam.start());
    cam.setRefuseConnections(camsim::Link::Image, true);
    auto coord = coordinator();
    for (bool throwErrors : {false, true}) {
        SCOPED_TRACE(throwErrors ? "errors thrown" : "errors shown");
        nvforms::ScriptedPrompter prompts;
        if (!throwErrors) prompts.expectMessage(nvforms::vbOK).title(nvforms::programTitle()).style(nvforms::vbExclamation);
        auto img = make<ImageConnection, _ImageConnection>();
        ASSERT_EQ(img->put_ThrowErrors(throwErrors ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        EventLog log(IID___ImageConnection);
        ASSERT_EQ(log.advise(img.get()), S_OK);
        ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
        prompts.checkAllAsked();
        if (!throwErrors) {
            ASSERT_EQ(prompts.asked().size(), 1u);
            EXPECT_EQ(prompts.asked().at(0).text.rfind("Could Not Connect\r\n", 0), 0u);
            EXPECT_GT(prompts.asked().at(0).text.size(), std::string("Could Not Connect\r\n").size());
        }
        EXPECT_EQ(focusName(coord.get()), "<none>");
        EXPECT_FALSE(flag(&_ImageConnection::get_IsConnected, img.get()));
        // The rebind to no camera, then the failed one's own (the device's forwarded control
        // status changes of the closing aside).
        EXPECT_EQ(log.count(zelkit::DISPID_OnConnectionReset), 2u);
        EXPECT_EQ(log.count(zelkit::DISPID_OnConnectionReset) + log.count(zelkit::DISPID_OnControlStatusChanged),
                  log.ids().size());
        takeError();
    }
}

// The login handed to the object model is a per-user setting with the built-in values as defaults.
TEST(AccessLogin, PerUserSettingWithDefaults) {
    RegDeleteTree(HKEY_CURRENT_USER, zelkit::kLoginKey);
    zelkit::CameraLogin login = zelkit::cameraLogin();
    EXPECT_EQ(login.user, "joe");
    EXPECT_EQ(login.password, "qm");
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, zelkit::kLoginKey, zelkit::kLoginUserValue, "operator"), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, zelkit::kLoginKey, zelkit::kLoginPasswordValue, "s3cret"), ERROR_SUCCESS);
    login = zelkit::cameraLogin();
    EXPECT_EQ(login.user, "operator");
    EXPECT_EQ(login.password, "s3cret");
}
