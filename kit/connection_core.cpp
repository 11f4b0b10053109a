#include "kit/connection_core.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "kit/connection_support.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/propout.h"
#include "platform/serial/portnames.h"
#include "tamsyn/tamsyn_enums.h"

namespace zelkit {

namespace {

// The error the wrappers raise when the focus camera does not answer.
constexpr HRESULT kNoCameraError = HR(0x800400C9);

// The camera whose lost link this process told of since a wrapper last bound a camera. A camera
// that goes loses each of its links, and every wrapper bound to it hears of them: the user is
// told once. Only compared, never followed; a drop that reaches a wrapper after the drop's own
// clearing of the focus let it go of its camera counts as the drop told last, if one was, else as
// kUnknownCamera.
const void* g_droppedCameraTold = nullptr;
const char kUnknownCameraMark = 0;
const void* const kUnknownCamera = &kUnknownCameraMark;

// Whether the drop of camera (null: a wrapper no longer bound) is one told already; if not, it is
// from now on.
bool dropToldBefore(const void* camera) {
    if (camera ? camera == g_droppedCameraTold : g_droppedCameraTold != nullptr) return true;
    g_droppedCameraTold = camera ? camera : kUnknownCamera;
    return false;
}

std::string textArg(DISPPARAMS* p, UINT i) {
    VARIANT* v = nvcom::eventArg(p, i);
    return v && v->vt == VT_BSTR ? nvcom::toString(v->bstrVal) : std::string();
}

LONG numberArg(DISPPARAMS* p, UINT i) {
    LONG n = 0;
    if (VARIANT* v = nvcom::eventArg(p, i)) nvcom::variantToLong(*v, &n);
    return n;
}

nvcom::Variant copyArg(DISPPARAMS* p, UINT i) {
    VARIANT* v = nvcom::eventArg(p, i);
    return v ? nvcom::Variant(*v) : nvcom::Variant();
}

std::string deviceText(IDvDevice* d, HRESULT (IDvDevice::*getter)(BSTR*)) {
    nvcom::Bstr b;
    if (!d || FAILED((d->*getter)(b.put()))) return {};
    return b.str();
}

bool isConnected(IDvConnection* c) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return c && SUCCEEDED(c->get_Connected(&v)) && v != VARIANT_FALSE;
}

// One advised event source.
struct Advised {
    nvcom::ComPtr<IUnknown> source;
    IID iid{};
    DWORD cookie = 0;

    void start(IUnknown* src, const IID& eventIid, IDispatch* sink) {
        stop();
        if (!src) return;
        iid = eventIid;
        if (SUCCEEDED(nvcom::adviseSink(src, eventIid, sink, &cookie))) source = src;
    }
    void stop() {
        if (source && cookie) nvcom::unadviseSink(source.get(), iid, cookie);
        source = nullptr;
        cookie = 0;
    }
};

}  // namespace

// The core's event sinks. They reach the core through a cell that release() empties, so a sink
// still held by a source that is firing stays quiet afterwards.
struct ConnectionCore::Sinks {
    std::shared_ptr<ConnectionCore*> self;
    nvcom::ComPtr<IDispatch> coordSink, deviceSink, commandSink, dataSink;
    Advised coord, device, command, data;

    explicit Sinks(ConnectionCore* core) : self(std::make_shared<ConnectionCore*>(core)) {
        auto cell = self;
        coordSink = nvcom::makeDispatchSink(IID__IDvCoordinatorEvents, [cell](DISPID id, DISPPARAMS* p) {
            if (ConnectionCore* c = *cell) c->onCoordinatorEvent(id, p);
        });
        deviceSink = nvcom::makeDispatchSink(IID__IDvDeviceEvents, [cell](DISPID id, DISPPARAMS* p) {
            if (ConnectionCore* c = *cell) c->onDeviceEvent(id, p);
        });
        commandSink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [cell](DISPID id, DISPPARAMS* p) {
            if (ConnectionCore* c = *cell) c->onChannelEvent(true, id, p);
        });
        dataSink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [cell](DISPID id, DISPPARAMS* p) {
            if (ConnectionCore* c = *cell) c->onChannelEvent(false, id, p);
        });
    }
    void stopAll() {
        *self = nullptr;
        coord.stop();
        device.stop();
        command.stop();
        data.stop();
    }
};

ConnectionCore::ConnectionCore(WrapperKind kind, const char* className, IUnknown* owner,
                               nvcom::ConnectionPoint& events)
    : m_kind(kind), m_className(className), m_owner(owner), m_events(events), m_sinks(std::make_unique<Sinks>(this)) {}

ConnectionCore::~ConnectionCore() { release(); }

HRESULT ConnectionCore::create() {
    m_commandOpenedHere = m_dataOpenedHere = false;
    m_autoConnect = m_showErrors = true;
    HRESULT hr = nvcom::createInner<IDvCoordinator>(CLSID_DvCoordinator, &m_coord);
    if (FAILED(hr)) return hr;
    m_sinks->coord.start(m_coord.get(), IID__IDvCoordinatorEvents, m_sinks->coordSink.get());
    ConnectToFocusDevice();  // the switch is on: failures are shown, nothing is raised
    return S_OK;
}

void ConnectionCore::release() {
    if (m_sinks) m_sinks->stopAll();
    m_cimage = nullptr;
    m_creport = nullptr;
    m_cascii = nullptr;
    m_device = nullptr;
    m_coord = nullptr;
}

// ---------------------------------------------------------------- status members

HRESULT ConnectionCore::putDeviceName(BSTR name) {
    m_name = nvcom::toString(name);
    return ConnectToFocusDevice();
}
HRESULT ConnectionCore::getDeviceName(BSTR* out) const { return nvcom::outText(m_name, out); }
HRESULT ConnectionCore::putAutoConnect(VARIANT_BOOL value) {
    m_autoConnect = value != VARIANT_FALSE;
    return S_OK;
}
HRESULT ConnectionCore::getAutoConnect(VARIANT_BOOL* out) const { return nvcom::outBool(m_autoConnect, out); }
HRESULT ConnectionCore::putThrowErrors(VARIANT_BOOL value) {
    m_showErrors = value == VARIANT_FALSE;
    return S_OK;
}
HRESULT ConnectionCore::getThrowErrors(VARIANT_BOOL* out) const { return nvcom::outBool(!m_showErrors, out); }

IDvReportConnection* ConnectionCore::dataChannel() const {
    if (m_kind == WrapperKind::Image) return m_cimage.get();
    if (m_kind == WrapperKind::Report) return m_creport.get();
    return nullptr;
}

HRESULT ConnectionCore::getIsConnected(VARIANT_BOOL* out) const {
    if (IDvReportConnection* data = dataChannel()) return nvcom::outBool(isConnected(data), out);
    return nvcom::outBool(m_cascii && isConnected(m_cascii.get()), out);
}

HRESULT ConnectionCore::getHaveControl(VARIANT_BOOL* out) const {
    VARIANT_BOOL v = VARIANT_FALSE;
    if (m_device) m_device->get_HaveControl(&v);
    return nvcom::outBool(v != VARIANT_FALSE, out);
}

HRESULT ConnectionCore::getIsSerial(VARIANT_BOOL* out) const {
    if (m_kind == WrapperKind::Command) {
        const std::string name = deviceText(m_device.get(), &IDvDevice::get_Name);
        const size_t colon = name.find(':');
        return nvcom::outBool(m_device && colon != std::string::npos && colon >= 1, out);
    }
    return nvcom::outBool(m_cascii && !dataChannel(), out);
}

// ---------------------------------------------------------------- binding

std::string ConnectionCore::source() const { return m_className + ".ConnectToFocusDevice"; }

void ConnectionCore::fire(DISPID id, const std::vector<nvcom::Variant>& args) { m_events.fire(id, args); }

nvcom::Variant ConnectionCore::statusArg(LONG status) const {
    if (m_kind == WrapperKind::Command) return nvcom::Variant(static_cast<SHORT>(status));
    return nvcom::Variant(status);
}

void ConnectionCore::clearFocus() {
    if (!m_coord) return;
    nvcom::ComPtr<IDvCoordinator> coord = m_coord;
    nvcom::Bstr empty("");
    coord->DeviceFocusSet(empty, empty, empty);
}

std::string ConnectionCore::FindDeviceIPAddress(const std::string& name) const {
    nvcom::ComPtr<IDvDeviceCollection> devices;
    LONG count = 0;
    if (m_coord && SUCCEEDED(m_coord->get_Devices(devices.put())) && devices) devices->get_Count(&count);
    for (LONG i = 1; i <= count; ++i) {
        nvcom::ComPtr<IDvDevice> d;
        if (FAILED(devices->get_Item(nvcom::Variant(i), d.put())) || !d) continue;
        if (deviceText(d.get(), &IDvDevice::get_Name) == name) return deviceText(d.get(), &IDvDevice::get_IPAddress);
    }
    return "0.0.0.0";
}

// Closes the channels this wrapper opened on its device.
void ConnectionCore::closeOwnChannels() {
    if (!m_device) return;
    nvcom::ComPtr<IDvDevice> device = m_device;
    if (m_dataOpenedHere) {
        nvcom::ComPtr<IDvReportConnection> data;
        if (m_kind == WrapperKind::Image) {
            nvcom::ComPtr<IDvImageConnection> image;
            device->get_ImageConnection(image.put());
            data = image.get();
        } else {
            device->get_ReportConnection(data.put());
        }
        m_dataOpenedHere = false;
        if (data) data->Disconnect();
    }
    if (m_commandOpenedHere) {
        nvcom::ComPtr<IDvASCIIConnection> ascii;
        device->get_ASCIIConnection(ascii.put());
        m_commandOpenedHere = false;
        if (ascii) ascii->Disconnect();
    }
}

void ConnectionCore::unbind() {
    m_sinks->data.stop();
    m_sinks->command.stop();
    m_sinks->device.stop();
    m_cascii = nullptr;
    m_cimage = nullptr;
    m_creport = nullptr;
    m_device = nullptr;
}

void ConnectionCore::bindDevice(IDvDevice* device) {
    g_droppedCameraTold = nullptr;  // a drop of what is bound from now on is news
    m_device = device;
    m_sinks->device.start(device, IID__IDvDeviceEvents, m_sinks->deviceSink.get());
}

// The camera to bind: the focus device, or (a bound name and auto-connect off) a private device
// for that name. True when the focus was asked.
bool ConnectionCore::chooseCamera(nvcom::ComPtr<IDvDevice>* device) {
    if (followsFocus()) {
        if (m_coord) m_coord->DeviceFocusGet(device->put());
        return true;
    }
    if (SUCCEEDED(nvcom::createInner<IDvDevice>(CLSID_DvDevice, device)) && *device) {
        (*device)->put_Name(nvcom::Bstr(m_name));
        (*device)->put_IPAddress(nvcom::Bstr(FindDeviceIPAddress(m_name)));
    }
    return false;
}

// The focus camera that does not answer: clears the focus and tells. True when it was absent.
bool ConnectionCore::noCamera(HRESULT* result) {
    LONG status = ONSTATUS_UNKNOWN;
    m_device->get_OnlineStatus(&status);
    if (status != ONSTATUS_UNKNOWN && status != ONSTATUS_ERROR) return false;
    std::string name = deviceText(m_device.get(), &IDvDevice::get_Name);
    if (name.empty()) name = deviceText(m_device.get(), &IDvDevice::get_IPAddress);
    m_device = nullptr;
    clearFocus();  // every following wrapper rebinds to nothing, this one included
    const std::string text = "No Camera Detected on " + name;
    if (m_showErrors) {
        kitPrompts().MsgBox(text, nvforms::vbExclamation, "Communication Error");
        *result = S_OK;
    } else {
        fire(DISPID_OnConnectionReset);
        *result = raiseError(kNoCameraError, source(), text);
    }
    return true;
}

// Opens the data channel of an image or report wrapper. False on a binding failure (hr and the
// failure set); a port name's failure is tolerated and leaves the wrapper without a data channel.
bool ConnectionCore::connectDataChannel(nvcom::ErrorDetails* failure, HRESULT* hr) {
    nvcom::ComPtr<IDvDevice> device = m_device;
    nvcom::ComPtr<IDvReportConnection> channel;
    nvcom::ComPtr<IDvImageConnection> image;
    if (m_kind == WrapperKind::Image) {
        device->get_ImageConnection(image.put());
        channel = image.get();
    } else {
        device->get_ReportConnection(channel.put());
    }
    if (!isConnected(channel.get())) {
        // A serial camera has no data channel, whatever the number of its port.
        int port = 0;
        const bool serial = nvserial::ParsePortName(deviceText(device.get(), &IDvDevice::get_Name), &port);
        const CameraLogin login = cameraLogin();
        nvcom::Bstr user(login.user), password(login.password);
        *hr = m_kind == WrapperKind::Image ? device->ConnectImages(user, password)
                                           : device->ConnectReports(user, password);
        if (FAILED(*hr)) {
            *failure = takeFailure();
            if (serial) return true;
            return false;
        }
        m_dataOpenedHere = true;
    }
    if (m_kind == WrapperKind::Image) m_cimage = image;
    else m_creport = channel;
    m_sinks->data.start(channel.get(), IID__IDvConnectionEvents, m_sinks->dataSink.get());
    return true;
}

HRESULT ConnectionCore::openCommandChannel(nvcom::ErrorDetails* failure) {
    if (!m_device) return S_OK;
    nvcom::ComPtr<IDvDevice> device = m_device;
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    device->get_ASCIIConnection(ascii.put());
    if (!isConnected(ascii.get())) {
        const CameraLogin login = cameraLogin();
        HRESULT hr = device->ConnectASCII(nvcom::Bstr(login.user), nvcom::Bstr(login.password));
        if (FAILED(hr)) {
            *failure = takeFailure();
            return hr;
        }
        m_commandOpenedHere = true;
        if (!ascii) device->get_ASCIIConnection(ascii.put());
    }
    m_cascii = ascii;
    m_sinks->command.start(ascii.get(), IID__IDvConnectionEvents, m_sinks->commandSink.get());
    return S_OK;
}

// A failed binding: "Could Not Connect" shown or the error raised, the focus cleared either way.
HRESULT ConnectionCore::failBinding(HRESULT hr, const nvcom::ErrorDetails& failure, bool show) {
    if (show) kitPrompts().MsgBox("Could Not Connect\r\n" + failure.description, nvforms::vbExclamation);
    m_clearingAfterFailure = true;
    clearFocus();
    m_clearingAfterFailure = false;
    fire(DISPID_OnConnectionReset);
    return show ? S_OK : raiseError(hr, failure);
}

HRESULT ConnectionCore::ConnectToFocusDevice() {
    nvcom::ComPtr<IUnknown> keep(m_owner);
    closeOwnChannels();
    unbind();

    nvcom::ComPtr<IDvDevice> device;
    const bool focus = chooseCamera(&device);
    m_device = device;
    if (focus && m_device) {
        HRESULT result = S_OK;
        if (noCamera(&result)) return result;
    }
    if (m_device) bindDevice(device.get());

    if (hasDataChannel() && m_device) {
        nvcom::ErrorDetails failure;
        HRESULT hr = S_OK;
        if (!connectDataChannel(&failure, &hr)) return failBinding(hr, failure, m_showErrors);
    }

    nvcom::ErrorDetails failure;
    const HRESULT hr = openCommandChannel(&failure);
    if (FAILED(hr)) {
        if (m_kind == WrapperKind::Command) return failBinding(hr, failure, m_showErrors);
        if (m_showErrors) {
            // The focus stays: the image and report wrappers only tell.
            kitPrompts().MsgBox(failure.description);
        } else {
            clearFocus();
            fire(DISPID_OnConnectionReset);
            return raiseError(hr, failure);
        }
    }
    fire(DISPID_OnConnectionReset);
    return S_OK;
}

// ---------------------------------------------------------------- events

void ConnectionCore::onCoordinatorEvent(DISPID id, DISPPARAMS* params) {
    nvcom::ComPtr<IUnknown> keep(m_owner);
    if (id == tamsyn::DISPID_OnDeviceFocus) {
        // A wrapper bound to a camera of its own name that could not be reached is not sent
        // after the same camera again by the focus it clears itself.
        if (m_clearingAfterFailure && !followsFocus()) return;
        if (m_kind == WrapperKind::Command || m_autoConnect) ConnectToFocusDevice();
        takeFailure();  // the event's delivery ignores a binding failure
    } else if (id == tamsyn::DISPID_OnBroadcastMessage) {
        fire(DISPID_OnBroadcastMessage, {copyArg(params, 0), copyArg(params, 1), copyArg(params, 2)});
    }
}

void ConnectionCore::onDeviceEvent(DISPID id, DISPPARAMS* params) {
    nvcom::ComPtr<IUnknown> keep(m_owner);
    if (id == tamsyn::DISPID_OnOnlineStatusChanged) fire(DISPID_OnOnlineStatusChanged, {statusArg(numberArg(params, 0))});
    else if (id == tamsyn::DISPID_OnControlStatusChanged) fire(DISPID_OnControlStatusChanged, {statusArg(numberArg(params, 0))});
}

void ConnectionCore::onChannelEvent(bool commandChannel, DISPID id, DISPPARAMS* params) {
    nvcom::ComPtr<IUnknown> keep(m_owner);
    switch (id) {
    case tamsyn::DISPID_OnNewRecord: fire(DISPID_OnNewRecord, {copyArg(params, 0)}); return;
    case tamsyn::DISPID_OnConnectionDropped: onDropped(commandChannel, numberArg(params, 0), textArg(params, 1)); return;
    default: break;
    }
    if (!commandChannel) return;
    switch (id) {
    case tamsyn::DISPID_OnNewLine: fire(DISPID_OnNewLine, {copyArg(params, 0)}); break;
    case tamsyn::DISPID_OnSentLine:
        if (m_kind != WrapperKind::Image) fire(DISPID_OnSentLine, {copyArg(params, 0)});
        break;
    case tamsyn::DISPID_OnDataTransferStarted: fire(DISPID_OnDataTransferStarted); break;
    case tamsyn::DISPID_OnDataTransferPercentComplete:
        fire(DISPID_OnDataTransferPercentComplete, {nvcom::Variant(static_cast<SHORT>(numberArg(params, 0)))});
        break;
    case tamsyn::DISPID_OnDataTransferAborted: fire(DISPID_OnDataTransferAborted); break;
    default: break;
    }
}

void ConnectionCore::onDropped(bool commandChannel, LONG errCode, const std::string& description) {
    const void* camera = m_device.get();
    fire(DISPID_OnConnectionDropped, {nvcom::Variant(errCode), nvcom::Variant(description)});
    clearFocus();  // every following wrapper of the process rebinds to no camera
    const bool alwaysShown = !commandChannel && m_kind == WrapperKind::Report;
    if (!m_showErrors && !alwaysShown) return;
    if (dropToldBefore(camera)) return;
    char code[16];
    std::snprintf(code, sizeof code, "%lX", static_cast<unsigned long>(static_cast<uint32_t>(errCode)));
    kitPrompts().MsgBox("Connection Dropped Unexpectedly\r\n" + description + "\r\nError = " + code,
                        nvforms::vbCritical, "Connection Error");
}

// ---------------------------------------------------------------- commands

// A caller's text holding a line end (or any other control character) would reach the camera as
// more than one command: it is refused before anything is sent. A text of one control character
// alone is a control command and goes as it is.
HRESULT ConnectionCore::refuseEmbeddedControl(const char* member) const {
    return raiseError(E_INVALIDARG, m_className + "." + member, kEmbeddedControlText);
}

HRESULT ConnectionCore::commandSend(BSTR cmd, LONG timeoutMs) {
    nvcom::ComPtr<IDvASCIIConnection> ascii = m_cascii;
    if (!ascii) return S_OK;
    const std::string text = nvcom::toString(cmd);
    if (text.size() > 1 && holdsControlCharacter(text)) return refuseEmbeddedControl("CommandSend");
    return ascii->CommandSend(cmd, timeoutMs);
}

// The item's reply: the first queued line whose first word is the item's first word, the lines
// before it dropped; "" when none comes within the read time-out.
HRESULT ConnectionCore::commandQuery(BSTR item, BSTR* result) {
    if (HRESULT hr = nvcom::outText("", result); FAILED(hr)) return hr;
    nvcom::ComPtr<IDvASCIIConnection> ascii = m_cascii;
    if (!ascii) return S_OK;
    const std::string itemText = nvcom::toString(item);
    if (holdsControlCharacter(itemText)) return refuseEmbeddedControl("CommandQuery");
    HRESULT hr = ascii->CommandSend(nvcom::Bstr(itemText + " ?"), kQuerySendTimeoutMs);
    if (FAILED(hr)) return hr;
    takeFailure();  // a status other than OK answers no value: the read below finds none
    const std::string word = firstWord(itemText);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kQueryReadTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return S_OK;
        nvcom::Bstr line;
        if (FAILED(ascii->LineRead(static_cast<LONG>(left), line.put()))) {
            takeFailure();
            return S_OK;
        }
        if (SysStringLen(line.get()) == 0) return S_OK;
        if (firstWordIs(line.str(), word)) {
            SysFreeString(*result);
            *result = line.detach();
            return S_OK;
        }
    }
}

HRESULT ConnectionCore::imageUploadStart() {
    nvcom::ComPtr<IDvASCIIConnection> ascii = m_cascii;
    if (!ascii) return S_OK;
    return ascii->ImageUploadStart(0, VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE, 250, 10500);
}

HRESULT ConnectionCore::freezeModeSet(LONG mode, LONG flags) {
    nvcom::ComPtr<IDvImageConnection> image = m_cimage;
    if (!image) return S_OK;
    return image->FreezeModeSet(mode, flags);
}

HRESULT ConnectionCore::disconnectAll() {
    nvcom::ComPtr<IDvDevice> device = m_device;
    if (!device) return S_OK;
    return device->DisconnectAll();
}

HRESULT ConnectionCore::broadcastMessage(BSTR sender, BSTR message, BSTR param) {
    nvcom::ComPtr<IDvCoordinator> coord = m_coord;
    if (!coord) return S_OK;
    return coord->BroadcastMessage(sender, message, param);
}

HRESULT ConnectionCore::getDevice(IDvDevice** out) const { return nvcom::outObject(m_device, out); }
HRESULT ConnectionCore::getASCIIConnection(IDvASCIIConnection** out) const { return nvcom::outObject(m_cascii, out); }
HRESULT ConnectionCore::getImageConnection(IDvImageConnection** out) const { return nvcom::outObject(m_cimage, out); }
HRESULT ConnectionCore::getReportConnection(IDvReportConnection** out) const {
    return nvcom::outObject(m_creport, out);
}

}  // namespace zelkit
