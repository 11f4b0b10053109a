#include "programs/zelkova/verification/dlgcalibrate_camera.h"

#include "forms/core/runtimeerror.h"
#include "kit/connection_interfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/verification/calibrationrules.h"
#include "tamsyn/IDvDevice.h"

namespace zelkova {
namespace {

// A command the camera did not take (S_FALSE) is a failure like one the link reports.
void checkSent(HRESULT hr) {
    if (hr == S_FALSE) throw nvforms::RuntimeErrorFromHResult(E_FAIL);
    nvforms::CheckHResult(hr);
}

template <class Conn>
bool connected(Conn* conn) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return conn && SUCCEEDED(conn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

}  // namespace

void CalCommand(_ReportConnection* conn, const std::string& command, long timeoutMs) {
    if (conn) checkSent(conn->CommandSend(nvcom::Bstr(command), timeoutMs));
}

void CalCommand(_ImageConnection* conn, const std::string& command, long timeoutMs) {
    if (conn) checkSent(conn->CommandSend(nvcom::Bstr(command), timeoutMs));
}

void CalRestore(_ReportConnection* conn, const std::string& command, long timeoutMs) {
    if (conn) checkSent(SendRestore([&] { return conn->CommandSend(nvcom::Bstr(command), timeoutMs); }));
}

void CalRestore(_ImageConnection* conn, const std::string& command, long timeoutMs) {
    if (conn) checkSent(SendRestore([&] { return conn->CommandSend(nvcom::Bstr(command), timeoutMs); }));
}

std::string CalQuery(_ReportConnection* conn, const std::string& item) {
    if (!conn) return {};
    nvcom::Bstr reply;
    nvforms::CheckHResult(conn->CommandQuery(nvcom::Bstr(item), reply.put()));
    return reply.str();
}

std::string CalWord(std::string_view reply, int n) {
    std::optional<std::string> word = ReplyWord(reply, n);
    if (!word) nvforms::Raise(nvforms::kErrSubscriptOutOfRange);
    return *word;
}

bool CalConnected(_ReportConnection* conn) { return connected(conn); }
bool CalConnected(_ImageConnection* conn) { return connected(conn); }

bool CalHaveControl(_ReportConnection* conn) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return conn && SUCCEEDED(conn->get_HaveControl(&v)) && v != VARIANT_FALSE;
}

std::string CalDeviceName(_ReportConnection* conn) {
    nvcom::ComPtr<IDvDevice> device;
    if (!conn || FAILED(conn->get_Device(device.put())) || !device) return {};
    nvcom::Bstr name;
    if (FAILED(device->get_Name(name.put()))) return {};
    return name.str();
}

}  // namespace zelkova
