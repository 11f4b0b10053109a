// Asking a camera about itself: the addresses this computer asks from, the network query (one
// datagram per local address, under a machine-wide lock) and the serial one (the state request on
// the command line), and what an answer does to the device.
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/net/udp.h"
#include "platform/win/runtime.h"
#include "tamsyn/DvDevice.h"
#include "tamsyn/comerror.h"
#include "tamsyn/connection.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/strings.h"

namespace tamsyn {

namespace {

constexpr int kQueryWaitMs = 3000;         // per local address
constexpr DWORD kSerialInfoWaitMs = 5000;  // for the serial state reply
constexpr const char kSerialInfoRequest[] = "\x14";
constexpr const char kSerialInfoKeyword[] = "DV_DEVICE ";

}  // namespace

// ---------------------------------------------------------------- local addresses

std::vector<Ipv4Address> LocalQueryAddresses(const Ipv4Address& target) {
    std::vector<Ipv4Address> out;
    auto add = [&](const Ipv4Address& a) {
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    };
    if (const char* list = std::getenv("NORVALE_LOCAL_ADDRESSES")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            if (auto a = Ipv4Address::FromDotted(rest.substr(0, comma))) add(*a);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        return out;
    }
    for (uint32_t raw : nvnet::LocalInterfaceAddresses()) {
        const Ipv4Address a = Ipv4Address::FromNetworkOrder(raw);
        // A loopback source reaches loopback targets only.
        if (a.IsLoopback() && !target.IsLoopback()) continue;
        add(a);
    }
    return out;
}

bool IsThisComputersAddress(const Ipv4Address& a) {
    if (a.IsLoopback()) return true;
    for (const Ipv4Address& mine : LocalQueryAddresses(a))
        if (mine == a) return true;
    const std::string& host = GetLocalComputerName();
    if (host.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return false;
    bool found = false;
    for (addrinfo* r = res; r && !found; r = r->ai_next)
        found = Ipv4Address::FromNetworkOrder(reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr.s_addr) == a;
    ::freeaddrinfo(res);
    return found;
}

HRESULT DvDevice::RefreshInfo() {
    nvcom::ComPtr<IDvDevice> keep(static_cast<IDvDevice*>(this));
    return IsSerialPortName(m_name.c_str()) ? RefreshSerial() : RefreshNetwork();
}

HRESULT DvDevice::RefreshSerial() {
    nvcom::ComPtr<IDvASCIIConnection> link = m_ascii;
    if (!link) return Fail(E_UNEXPECTED, IDS_REFRESH_NO_ASCII);
    const std::string name = m_name;
    VARIANT_BOOL connected = VARIANT_FALSE;
    link->get_Connected(&connected);
    const bool wasConnected = connected != VARIANT_FALSE;
    if (!wasConnected && FAILED(ConnectASCII(nullptr, nullptr))) return Fail(E_UNEXPECTED, IDS_REFRESH_PORT_IN_USE, name.c_str());

    HRESULT result = S_OK;
    bool answered = false;
    VARIANT_BOOL busy = VARIANT_FALSE;
    link->get_CommandProcessing(&busy);
    if (!busy) {
        nvcom::Bstr request(kSerialInfoRequest);
        HRESULT hr = link->CommandSend(request, 0);
        if (FAILED(hr)) {
            result = Fail(hr, IDS_REFRESH_NO_INFO, name.c_str());
        } else {
            const DWORD start = nvrt::GetTickCount();
            for (;;) {
                EventWindow::WaitStep(60);
                nvcom::Bstr line;
                link->LineRead(60, line.put());
                const std::string text = line.str();
                size_t at = text.find(kSerialInfoKeyword);
                if (at != std::string::npos) {
                    DeviceInfo info(Ipv4Address{}, std::string_view(text).substr(at));
                    info.SetName(name);
                    m_takingAnswer = true;
                    _UpdateFromData(reinterpret_cast<LONG_PTR>(&info));
                    m_takingAnswer = false;
                    answered = true;
                    break;
                }
                if (nvrt::GetTickCount() - start > kSerialInfoWaitMs) {
                    result = Fail(E_FAIL, IDS_REFRESH_NO_INFO, name.c_str());
                    break;
                }
            }
        }
    }
    if (!wasConnected) link->Disconnect();
    if (answered) SettleControlClaim(true);
    return result;
}

namespace {

enum class Attempt { Answered, Failed, SocketError };

struct QueryOutcome {
    Attempt attempt = Attempt::Failed;
    unsigned messageId = IDS_DEVICE_NO_RESPONSE;
    int error = 0;  // errno of a socket error
};

QueryOutcome socketError(const nvnet::UdpSocket& s) {
    QueryOutcome out;
    out.attempt = Attempt::SocketError;
    out.error = s.lastError();
    return out;
}

// One query from local address `from`: the reply is taken only from the camera's own address and
// only when it is a device-information datagram. A reply that names the camera as a serial port
// is refused like any other invalid reply: a camera reached over the network is a network camera,
// and a name such as COM1 would have its device open a local port on the next connect.
QueryOutcome queryOnce(const Ipv4Address& from, const Ipv4Address& camera, DeviceInfo* info) {
    QueryOutcome out;
    nvnet::UdpSocket s;
    if (!s.open(from.ToNetworkOrder(), kDeviceQueryPort)) return socketError(s);
    const long sent = s.sendTo(kDeviceQuery, sizeof kDeviceQuery - 1, camera.ToNetworkOrder(), kDeviceQueryPort);
    if (sent < 0) return socketError(s);
    if (sent != static_cast<long>(sizeof kDeviceQuery - 1)) {
        out.messageId = IDS_UDP_QUERY_FAILED;
        return out;
    }
    // With a wait pump on the thread (a program with windows) the wait runs in slices with the
    // thread's events in between, so the window stays responsive for the seconds a silent camera
    // costs; a reply that waits when the time is up still counts, however long an event took.
    const DWORD start = nvrt::GetTickCount();
    for (;;) {
        const DWORD spent = nvrt::GetTickCount() - start;
        const int left = spent >= static_cast<DWORD>(kQueryWaitMs) ? 0 : static_cast<int>(kQueryWaitMs - spent);
        uint8_t buf[kDatagramLarge] = {};
        nvnet::UdpDatagram got;
        const nvnet::UdpWait w = s.receive(buf, sizeof buf, EventWindow::WaitSlice(left), &got);
        if (w == nvnet::UdpWait::TimedOut) {
            if (left == 0) return out;  // timed out
            EventWindow::WaitStep(0);
            continue;
        }
        if (w != nvnet::UdpWait::Received) return socketError(s);
        const Ipv4Address replier = Ipv4Address::FromNetworkOrder(got.address);
        if (!(replier == camera)) {  // somebody else's datagram: dropped
            EventWindow::WaitStep(0);
            continue;
        }
        if (got.fullLength != got.length || !IsDeviceInfoDatagram(buf, got.length)) {
            out.messageId = IDS_INVALID_UDP_REPLY;
            return out;
        }
        info->Parse(replier, DatagramText(buf, got.length));
        if (IsSerialPortName(info->name)) {
            out.messageId = IDS_INVALID_UDP_REPLY;
            return out;
        }
        out.attempt = Attempt::Answered;
        return out;
    }
}

// The UDP queries on this thread's stack. Their waits run the thread's events, and an event may
// ask for another query. None can be made while a wait is under way (the waiting one holds the
// machine's query port), nor for another device while one holds the query mutex (it would wait
// for a mutex that its own thread holds); the holder itself may ask again, from an event raised
// as its reply is taken over, as the mutex counts its nesting.
struct QueryStack {
    const void* holder = nullptr;  // the device whose query holds or awaits the mutex
    bool waiting = false;          // a wait of a query runs events
};
thread_local QueryStack t_queries;

// Sets a value for the life of the object and puts the one before back.
template <class T>
class ScopedValue {
public:
    ScopedValue(T& place, T value) : m_place(place), m_was(place) { m_place = value; }
    ~ScopedValue() { m_place = m_was; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& m_place;
    T m_was;
};

// Waits without limit for the machine's query mutex, which another process's query may hold for
// seconds: in slices with the thread's events in between, or (without a wait pump) in one wait.
bool TakeQueryMutex(nvrt::NamedMutex& mutex) {
    for (;;) {
        const DWORD r = mutex.wait(static_cast<DWORD>(EventWindow::WaitSlice(std::numeric_limits<int>::max())));
        if (r == WAIT_OBJECT_0) return true;
        if (r != WAIT_TIMEOUT) return false;
        EventWindow::WaitStep(0);
    }
}

}  // namespace

HRESULT DvDevice::RefreshNetwork() {
    // Asked for from an event that a wait of another query of this thread runs (see QueryStack).
    if (t_queries.waiting || (t_queries.holder && t_queries.holder != this)) return FailSocketError(EBUSY);
    ScopedValue<const void*> holder(t_queries.holder, this);
    bool locked;
    {
        ScopedValue<bool> waiting(t_queries.waiting, true);
        locked = TakeQueryMutex(m_queryMutex);
    }
    const Ipv4Address camera = m_address;
    const std::string dotted = camera.ToDotted();

    std::vector<Ipv4Address> attempts;
    if (m_rememberedLocal) attempts.push_back(*m_rememberedLocal);
    for (const Ipv4Address& a : LocalQueryAddresses(camera)) attempts.push_back(a);

    HRESULT result = S_OK;
    unsigned lastMessage = IDS_DEVICE_NO_RESPONSE;
    bool answered = false;
    for (const Ipv4Address& from : attempts) {
        DeviceInfo info(Ipv4Address{}, "");
        QueryOutcome o;
        {
            ScopedValue<bool> waiting(t_queries.waiting, true);
            o = queryOnce(from, camera, &info);
        }
        if (o.attempt == Attempt::SocketError) {
            result = FailSocketError(o.error);
            break;
        }
        if (o.attempt == Attempt::Answered) {
            ScopedValue<bool> taking(m_takingAnswer, true);
            _UpdateFromData(reinterpret_cast<LONG_PTR>(&info));
            m_rememberedLocal = from;
            answered = true;
            break;
        }
        m_rememberedLocal.reset();
        lastMessage = o.messageId;
    }
    if (result == S_OK && !answered) result = Fail(E_FAIL, lastMessage, dotted.c_str());
    if (locked) m_queryMutex.release();
    // The camera's answer to a query sent after control was taken is what it knows now: when it
    // names no controller, or not this computer, the claim is stale (another client took control,
    // or released it for us), and the clients hear that it ended. An announcement is not enough:
    // it may have left the camera before the control command did.
    if (answered && m_haveControl && !ControllerIsThisComputer()) DropControlClaim();
    if (answered) SettleControlClaim(true);
    return result;
}

HRESULT DvDevice::FailSocketError(int error) {
    const char* what = std::strerror(error);
    return Fail(E_UNEXPECTED, IDS_REFRESHINFO_ERROR, error, what && *what ? what : LoadTamsynString(IDS_UNKNOWN_ERROR_TEXT));
}

}  // namespace tamsyn
