// BasicInterface: report polling of a camera on a serial line. One request at a time from the
// polling timer; pending setting changes written between requests; a camera that silently
// dropped this program's control is released. Whoever talks to the camera's command link holds
// the polling off meanwhile.
#include "forms/core/runtimeerror.h"
#include "forms/lists.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/camerastate_rules.h"
#include "programs/zelkova/mainwindow/startup.h"

namespace zelkova {
namespace {


// A step of the tick that fails is skipped; the tick goes on.
template <class Fn>
void step(Fn&& fn) {
    try {
        fn();
    } catch (const nvforms::RuntimeError&) {
    } catch (const std::exception&) {
    }
}


}  // namespace

void BasicInterface::sendCommand(const char* line) {
    if (m_iconn) m_iconn->CommandSend(nvcom::Bstr(line), kCommandTimeoutMs);
}

// Sends a report request; false when the camera did not take it: no acknowledgement came within
// the command's time-out (a camera still busy with a file transfer reads it as noise), or the send
// failed or was refused. No request is outstanding then, and the next tick asks again.
bool BasicInterface::requestTaken(const std::string& line) {
    if (!m_iconn || m_iconn->CommandSend(nvcom::Bstr(line), kCommandTimeoutMs) != S_OK) return false;
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    nvcom::ComPtr<IDvLineQueue> queue;
    LONG count = 0;
    if (!m_iconn || FAILED(m_iconn->get_ASCIIConnection(ascii.put())) || !ascii ||
        FAILED(ascii->get_LineQueue(queue.put())) || !queue || FAILED(queue->Count(&count)))
        return false;
    const std::string word = line.substr(0, line.find(' '));
    for (LONG i = 1; i <= count; ++i) {
        nvcom::Bstr item;
        if (SUCCEEDED(queue->get_Item(i, item.put())) && IsAcknowledgementOf(item.str(), word)) return true;
    }
    return false;
}

void BasicInterface::applyPendingSettings() {
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    nvforms::CheckHResult(m_iconn->get_ASCIIConnection(ascii.put()));
    ApplySettings(ascii.get(), appSettings(), Unwritten::ReadBack);
}

void BasicInterface::SerialHook_Timer() {
    // A send pumps the window's events: this tick's own timer must not start a second tick inside it.
    if (m_bInSerialTick) return;
    m_bInSerialTick = true;
    step([this] { serialTick(); });
    m_bInSerialTick = false;
}

void BasicInterface::serialTick() {
    if (!connectionFlag(&_ImageConnection::get_IsSerial)) return;
    if (!pressed(controlButton("reports"))) {
        if (m_bReportRequested) step([this] { sendCommand("REPORTCANCEL"); });
        step([this] { CheckControlDropped(); });
        step([this] { applyPendingSettings(); });
    } else if (!m_bReportRequested) {
        step([this] { CheckControlDropped(); });
        m_bReportRequested = true;
        std::string line;
        step([&] {
            line = ReportRequestLine(Compression->Text().toStdString(),
                                     pressed(controlButton("images")) || m_bGrabPending,
                                     ReportFilter->Text().toStdString());
        });
        step([this] { applyPendingSettings(); });
        step([this] { RestartTriggerWait(); });
        if (!line.empty() && !requestTaken(line)) m_bReportRequested = false;
    } else {
        VARIANT_BOOL changed = VARIANT_FALSE;
        if (FAILED(appSettings()->Changed(&changed)) || changed == VARIANT_FALSE) return;
        step([this] { sendCommand("REPORTCANCEL"); });
        step([this] { CheckControlDropped(); });
        step([this] { applyPendingSettings(); });
        m_bReportRequested = false;
    }
}

void BasicInterface::CheckControlDropped() {
    nvcom::ComPtr<IDvDevice> device = connectionDevice();
    if (!device || FAILED(device->RefreshInfo())) return;
    if (!connectionFlag(&_ImageConnection::get_HaveControl)) return;
    nvcom::Bstr controller;
    if (FAILED(device->get_NameOfController(controller.put())) || !controller.str().empty()) return;
    m_iconn->BroadcastMessage(nvcom::Bstr(kMainWindowName), nvcom::Bstr("DEBUGMSG"), nvcom::Bstr("Control Dropped!"));
    sendCommand("REPORTCANCEL");
    m_bReportRequested = false;
    sendCommand("RELEASE");
}

// Suspends nest: polling stays off until the last resume. The timer is held whatever the camera,
// so a camera focused meanwhile is not polled early.
void BasicInterface::SuspendSerialHook() {
    ++m_serialSuspends;
    if (connectionFlag(&_ImageConnection::get_IsSerial)) sendCommand("REPORTCANCEL");
    if (SerialHook) SerialHook->setEnabled(false);
    m_bReportRequested = false;
}

void BasicInterface::ResumeSerialHook() {
    if (m_serialSuspends > 0) --m_serialSuspends;
    if (m_serialSuspends == 0 && SerialHook) SerialHook->setEnabled(true);
    m_bReportRequested = false;
}

}  // namespace zelkova
