/*
 * Carries the calibration's commands and queries to a camera through either kind of connection
 * wrapper and turns failures into runtime errors. Commands go over the wrapper's ASCII link, while
 * queries use the report wrapper's own CommandQuery, and CalWord then picks words from the reply.
 * The state questions at the end do not raise: a failed call reads as no or as an empty name.
 * Nothing is kept between calls.
 */
#include "programs/zelkova/verification/dlgcalibrate_camera.h"

#include "forms/core/runtimeerror.h"
#include "kit/commandoutcome.h"
#include "kit/connection_interfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/verification/calibrationrules.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvDevice.h"

namespace zelkova {
namespace {

template <class Conn>
bool connected(Conn* conn) {
    VARIANT_BOOL v = VARIANT_FALSE;
    // A null wrapper or a failed call counts as not connected.
    return conn && SUCCEEDED(conn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

}  // namespace

namespace {

// The command link of a connection wrapper; null without one (nothing is sent then).
template <class Conn>
nvcom::ComPtr<IDvASCIIConnection> commandLinkOf(Conn* conn) {
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    // The result is not checked: a failure leaves the link null, and restore then returns without
    // sending.
    if (conn) conn->get_ASCIIConnection(ascii.put());
    return ascii;
}

// A restore as a window goes, told as the camera answered it: a command of its word still owed an
// answer keeps it unsent for a while, and it is tried again then.
void restore(IDvASCIIConnection* ascii, const std::string& command, long timeoutMs) {
    if (!ascii) return;
    zelkit::CommandOutcome outcome;
    // Only a command that was never sent reports its error code here, which lets SendRestore try
    // again. One that was sent and refused returns S_OK, so it is not repeated; its outcome is
    // judged below.
    SendRestore([&] {
        outcome = SendCommandFollowed(ascii, command, timeoutMs);
        return outcome.result == zelkit::CommandResult::NotSent ? outcome.hr : S_OK;
    });
    if (!outcome.taken()) RaiseCommandOutcome(command, outcome);
}

}  // namespace

void CalCommand(_ReportConnection* conn, const std::string& command, long timeoutMs) {
    WriteCameraCommand(commandLinkOf(conn).get(), command, timeoutMs);
}

void CalCommand(_ImageConnection* conn, const std::string& command, long timeoutMs) {
    WriteCameraCommand(commandLinkOf(conn).get(), command, timeoutMs);
}

void CalRestore(_ReportConnection* conn, const std::string& command, long timeoutMs) {
    restore(commandLinkOf(conn).get(), command, timeoutMs);
}

void CalRestore(_ImageConnection* conn, const std::string& command, long timeoutMs) {
    restore(commandLinkOf(conn).get(), command, timeoutMs);
}

std::string CalQuery(_ReportConnection* conn, const std::string& item) {
    if (!conn) return {};
    nvcom::Bstr reply;
    nvforms::CheckHResult(conn->CommandQuery(nvcom::Bstr(item), reply.put()));
    return reply.str();
}

std::string CalWord(std::string_view reply, int n) {
    std::optional<std::string> word = ReplyWord(reply, n);
    // Raise leaves by exception, so word holds a value below.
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
