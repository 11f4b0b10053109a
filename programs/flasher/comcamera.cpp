/*
 * Carries out the camera operations of a flash run as COM calls on the coordinator's focus device.
 * A successful focus() has to come first: it holds the device and subscribes to its events, and
 * most other operations raise an object-not-set error without it. Failed HRESULTs become
 * exceptions through CheckHResult. The subscription ends when another camera is focused, on
 * release() or in the destructor, while release() also clears the coordinator's focus.
 */
#include "programs/flasher/comcamera.h"

#include "platform/com/bstr.h"
#include "platform/com/connpoint.h"
#include "platform/com/variant.h"
#include "forms/core/runtimeerror.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/tamsyn_enums.h"

namespace cvflasher {
namespace {

using nvforms::CheckHResult;

// The result is checked before the text is read, so a failing getter raises instead of passing for
// an empty string.
std::string textOf(const std::function<HRESULT(BSTR*)>& get) {
    nvcom::Bstr text;
    CheckHResult(get(text.put()));
    return text.str();
}

// A call that succeeds but hands back no queue raises too, so callers can use the result without a
// null test.
nvcom::ComPtr<IDvLineQueue> queueOf(IDvASCIIConnection& conn) {
    nvcom::ComPtr<IDvLineQueue> queue;
    CheckHResult(conn.get_LineQueue(queue.put()));
    if (!queue) nvforms::Raise(nvforms::kErrObjectNotSet);
    return queue;
}

}  // namespace

// Selecting and fetching are two calls: the focus is set by name, then read back. The
// coordinator's focus stays changed afterwards.
nvcom::ComPtr<IDvDevice> FocusDevice(IDvCoordinator& coord, const std::string& name) {
    CheckHResult(coord.DeviceFocusSet(nvcom::Bstr(name), nvcom::Bstr(""), nvcom::Bstr("")));
    nvcom::ComPtr<IDvDevice> dev;
    CheckHResult(coord.DeviceFocusGet(dev.put()));
    return dev;
}

// Moves the coordinator's focus as a side effect. A missing device and a runtime error both end as
// nullopt; other exceptions pass through.
std::optional<std::string> VersionOfCamera(IDvCoordinator& coord, const std::string& name) {
    try {
        nvcom::ComPtr<IDvDevice> dev = FocusDevice(coord, name);
        if (!dev) return std::nullopt;
        return textOf([&](BSTR* b) { return dev->get_SoftwareVersion(b); });
    } catch (const nvforms::RuntimeError&) {
        return std::nullopt;
    }
}

IDvDevice& ComFlashCamera::device() const {
    if (!m_dev) nvforms::Raise(nvforms::kErrObjectNotSet);
    return *m_dev.get();
}

// Gives null instead of raising when there is no device or no link; commandSend, lines and
// prepareSerialTransfer turn that null into an error.
nvcom::ComPtr<IDvASCIIConnection> ComFlashCamera::connection() const {
    nvcom::ComPtr<IDvASCIIConnection> conn;
    if (m_dev) m_dev->get_ASCIIConnection(conn.put());
    return conn;
}

bool ComFlashCamera::focus(const std::string& address) {
    // Has to run before m_dev is replaced, because the cookie is valid only for the device that
    // issued it.
    stopListening();
    m_dev = FocusDevice(*m_coord, address);
    if (!m_dev) return false;
    m_devSink = nvcom::makeDispatchSink(IID__IDvDeviceEvents, [](DISPID, DISPPARAMS*) {});
    // A failed subscription does not fail the focus: cookie 0 records that there is nothing to
    // unsubscribe.
    if (FAILED(nvcom::adviseSink(m_dev.get(), IID__IDvDeviceEvents, m_devSink.get(), &m_devCookie))) m_devCookie = 0;
    return true;
}

// Without a device the answer is false, but a failing name query still raises.
bool ComFlashCamera::answered() {
    return m_dev && !textOf([&](BSTR* b) { return m_dev->get_Name(b); }).empty();
}

void ComFlashCamera::stopListening() {
    if (m_dev && m_devCookie) nvcom::unadviseSink(m_dev.get(), IID__IDvDeviceEvents, m_devCookie);
    m_devCookie = 0;
    m_devSink.reset();
}

void ComFlashCamera::connect(const std::string& user, const std::string& password) {
    CheckHResult(device().ConnectASCII(nvcom::Bstr(user), nvcom::Bstr(password)));
}

void ComFlashCamera::commandSend(const std::string& command, int timeoutMs) {
    nvcom::ComPtr<IDvASCIIConnection> conn = connection();
    if (!conn) nvforms::Raise(nvforms::kErrObjectNotSet);
    // S_FALSE is a success code, so it needs its own test before the general check, which looks
    // for failures.
    const HRESULT hr = conn->CommandSend(nvcom::Bstr(command), timeoutMs);
    // A reply whose status is not OK comes back as S_FALSE with its error information ("%s command
    // error"): the camera refused, which the run treats as the error it is.
    if (hr == S_FALSE) throw nvforms::RuntimeErrorFromHResult(E_FAIL);
    CheckHResult(hr);
}

std::vector<std::string> ComFlashCamera::lines() {
    nvcom::ComPtr<IDvASCIIConnection> conn = connection();
    if (!conn) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvcom::ComPtr<IDvLineQueue> queue = queueOf(*conn.get());
    LONG count = 0;
    CheckHResult(queue->Count(&count));
    std::vector<std::string> out;
    // The queue counts from 1, so a count of 3 reads items 1, 2 and 3.
    for (LONG i = 1; i <= count; ++i) out.push_back(textOf([&](BSTR* b) { return queue->get_Item(i, b); }));
    return out;
}

int ComFlashCamera::onlineStatus() {
    LONG status = 0;
    CheckHResult(device().get_OnlineStatus(&status));
    return static_cast<int>(status);
}

void ComFlashCamera::refreshInfo() { CheckHResult(device().RefreshInfo()); }

// One path travels as a plain string, any other number as an array of strings.
void ComFlashCamera::filesSend(const std::vector<std::string>& paths) {
    IDvDevice& dev = device();
    if (paths.size() == 1) {
        CheckHResult(dev.FilesSend(RAMDRV_BIN, nvcom::Variant(paths.front())));
        return;
    }
    SAFEARRAY* list = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(paths.size()));
    if (!list) nvforms::Raise(nvforms::kErrOutOfMemory);
    // The variant refers to this same array, not a copy: the paths put in through list below are
    // what FilesSend receives.
    const nvcom::Variant holder = nvcom::Variant::fromArray(list, VT_BSTR);
    for (LONG i = 0; i < static_cast<LONG>(paths.size()); ++i) {
        nvcom::Bstr path(paths[static_cast<size_t>(i)]);
        // SafeArrayPutElement copies the string, so path may go out of scope after each round.
        CheckHResult(SafeArrayPutElement(list, &i, path.get()));
    }
    CheckHResult(dev.FilesSend(RAMDRV_BIN, holder));
}

void ComFlashCamera::prepareSerialTransfer() {
    nvcom::ComPtr<IDvASCIIConnection> conn = connection();
    if (!conn) nvforms::Raise(nvforms::kErrObjectNotSet);
    CheckHResult(conn->put_AutoEnableOutput(VARIANT_FALSE));
}

void ComFlashCamera::disconnectAll() { CheckHResult(device().DisconnectAll()); }

std::string ComFlashCamera::softwareVersion() {
    return textOf([&](BSTR* b) { return device().get_SoftwareVersion(b); });
}

std::string ComFlashCamera::softwareCapability() {
    return textOf([&](BSTR* b) { return device().get_SoftwareCapability(b); });
}

// Unsubscribing needs the device, so it comes before the reset. If clearing the focus raises, the
// device has already been let go.
void ComFlashCamera::release() {
    stopListening();
    m_dev.reset();
    CheckHResult(m_coord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr("")));
}

}  // namespace cvflasher
