// The decoder tuning window and its camera: the re-read of every parameter, learn and unlearn
// from the toolbar, cycle reports, broadcasts, and the connection's questions.
#include <string>

#include "forms/core/runtimeerror.h"
#include "forms/gridview.h"
#include "forms/prompter.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "kit/application.h"
#include "kit/commandoutcome.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/hresult.h"
#include "platform/win/messages.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/setupcommon_prompts.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/basictune.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/tamsyn_ids.h"

namespace zelkova {
namespace {

constexpr const char* kWindowName = "BasicTune";
constexpr const char* kUnexpectedError = "Unexpected Connection Error";
// Passes a re-read makes at most when resets keep arriving while it waits.
constexpr int kMaxReadPasses = 4;

QString textArg(const QVariantList& args, int i) { return i < args.size() ? args.at(i).toString() : QString(); }

void clearFocusDevice() {
    nvcom::ComPtr<IDvCoordinator> coord;
    if (SUCCEEDED(nvcom::createByClsid(CLSID_DvCoordinator, &coord)) && coord)
        coord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
}

}  // namespace

bool BasicTune::isConnected() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

bool BasicTune::haveControl() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_HaveControl(&v)) && v != VARIANT_FALSE;
}

nvcom::ComPtr<IDvASCIIConnection> BasicTune::ascii() const {
    nvcom::ComPtr<IDvASCIIConnection> conn;
    if (m_conn) m_conn->get_ASCIIConnection(conn.put());
    return conn;
}

_Application* BasicTune::mirror() {
    if (!m_app) nvforms::CheckHResult(nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid()));
    return m_app.get();
}

std::vector<std::string> BasicTune::mirrorParams(const std::string& command) const {
    return m_app ? MirrorParams(m_app.get(), command) : std::vector<std::string>{};
}

std::string BasicTune::barcodeTypeName() {
    // A name the camera cannot give leaves the cell empty; the other rows are still shown.
    try {
        return GetBarcodeTypeName(ascii().get());
    } catch (const nvforms::RuntimeError&) {
        return {};
    }
}

// A command's outcome as the camera gave it, its answer followed past the wait: a refusal (in the
// camera's words) or a command the link did not send (in the link's) is told here; a command never
// answered is the caller's to tell.
BasicTune::Sent BasicTune::sendCommand(const char* command) {
    nvforms::WaitGuard guard(this);
    const zelkit::CommandOutcome outcome = SendCommandFollowed(ascii().get(), command, kCommandTimeoutMs);
    if (outcome.taken()) return Sent::Answered;
    if (outcome.result == zelkit::CommandResult::Unanswered) {
        m_unanswered = outcome;
        return Sent::Unanswered;
    }
    if (!guard.formGone()) ShowCommandOutcomeBox(command, outcome);
    return Sent::Failed;
}

void BasicTune::tellUnanswered(const char* command, const char* consequence) {
    ShowCommandOutcomeBox(command, m_unanswered, consequence);
}

void BasicTune::broadcast(const char* message) {
    if (m_conn) m_conn->BroadcastMessage(nvcom::Bstr(kWindowName), nvcom::Bstr(message), nvcom::Bstr(""));
}

void BasicTune::onConnEvent(int dispid, const QVariantList& args) {
    if (dispid == zelkit::DISPID_OnConnectionReset) m_conn_OnConnectionReset();
    else if (dispid == zelkit::DISPID_OnBroadcastMessage) m_conn_OnBroadcastMessage(textArg(args, 0), textArg(args, 1));
    else if (dispid == zelkit::DISPID_OnControlStatusChanged) {
        ShowEditBox(false, true);
        ShowComboBox(false, true);
        ShowSelectedPage();
    } else if (dispid == zelkit::DISPID_OnNewRecord)
        m_conn_OnNewRecord(args.isEmpty() ? nvforms::ComRef() : qvariant_cast<nvforms::ComRef>(args.at(0)));
}

void BasicTune::m_conn_OnConnectionReset() {
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    nvforms::WaitGuard guard(this);
    m_reading = true;
    for (int pass = 0; pass < kMaxReadPasses; ++pass) {
        m_readAgain = false;
        reRead();
        if (guard.formGone()) return;
        if (!m_readAgain || WaitStopRequested()) break;
    }
    m_reading = false;
}

void BasicTune::reRead() {
    nvforms::WaitGuard guard(this);
    try {
        ShowComboBox(false, true);
        ShowEditBox(false, true);
        if (!isConnected()) {
            for (int p = 0; p < pagesInUse(); ++p) {
                nvforms::GridModel& m = Grid[p]->model();
                for (int r = 0; r < m.Rows(); ++r) m.setTextMatrix(r, 1, "");
            }
            ShowSelectedPage();
            return;
        }
        _Application* app = mirror();
        nvcom::ComPtr<IDvASCIIConnection> conn = ascii();
        // A camera that sends nothing back at all stops the reading at once (and says so).
        for (const std::string& command : tune::ReReadCommands(g_FirmwareLevel)) {
            // A read changes nothing on the camera: a program asked to end (its close, or a stop
            // signal) during it need not wait for the other queries.
            if (WaitStopRequested()) return;
            QuerySetting(app, conn.get(), command);
            if (guard.formGone()) return;
        }
        ShowParamValues();
        ShowSelectedPage();
    } catch (const nvforms::RuntimeError& e) {
        if (guard.formGone()) return;
        // A query the busy link did not send is no answer of the camera: the window stays as it
        // is and reads again at the timer's next tick.
        if (IsLinkBusy(e)) {
            ScheduleUpdate();
            return;
        }
        if (IsNoAnswer(e)) {
            ShowNoAnswerBox(e);
            return;
        }
        nvforms::MsgBox(kUnexpectedError, nvforms::vbOKOnly);
        // Only a camera that is really gone is dropped; a refused query of a camera still there
        // keeps the program's focus on it.
        if (!guard.formGone() && !isConnected()) clearFocusDevice();
    }
}

void BasicTune::m_conn_OnNewRecord(const nvforms::ComRef& objReport) {
    nvcom::ComPtr<IDvCycleReport> report;
    if (!objReport || FAILED(objReport->QueryInterface(IDvCycleReport::IID_, report.putVoid())) || !report) return;
    VARIANT_BOOL learned = VARIANT_FALSE;
    if (SUCCEEDED(report->get_LearnExecuted(&learned)) && learned != VARIANT_FALSE) LearnDone();
}

void BasicTune::m_conn_OnBroadcastMessage(const QString& sender, const QString& message) {
    if (sender == QLatin1String(kWindowName)) return;
    if (message == QLatin1String("UNLEARN")) {
        ScheduleUpdate();
    } else if (message == QLatin1String("UPDATEBC")) {
        if (Grid[1]->model().Rows() > 12) Grid[1]->model().setTextMatrix(12, 1, barcodeTypeName());
    } else if (message == QLatin1String("UPDATETIMEOUT")) {
        if (!isConnected()) return;
        nvforms::WaitGuard guard(this);
        if (FAILED(mirror()->Query(ascii().get(), nvcom::Bstr(tune::kReadTimeoutCommand))) || guard.formGone()) return;
        ShowParamValues();
    } else if (message == QLatin1String("SCHEDULEUPDATE")) {
        if (isConnected()) ScheduleUpdate();
    } else if (message == QLatin1String("CALIBRATED") || message == QLatin1String("UNCALIBRATED")) {
        ShowParamValues();
    }
}

void BasicTune::Toolbar1_ButtonClick(nvforms::Button* Button) {
    if (!Button) return;
    const QString key = Button->Key();
    if (key == QLatin1String("learn")) {
        const bool pressed = Button->Value() == nvforms::tbrPressed;
        nvforms::WaitGuard guard(this);
        const char* command = pressed ? "LEARN BOTH" : "LEARNCANCEL";
        const Sent sent = sendCommand(command);
        if (guard.formGone()) return;
        // A learn the camera did not take leaves nothing to wait for; one it may still take keeps
        // the button pressed until a report carries its learn.
        if (sent == Sent::Failed && pressed) Button->setValue(nvforms::tbrUnpressed);
        if (sent == Sent::Unanswered)
            tellUnanswered(command, pressed ? "The learn stays requested until a report carries its result."
                                            : "The learn may go on until the camera takes the cancel.");
    } else if (key == QLatin1String("unlearn")) {
        nvforms::WaitGuard guard(this);
        const Sent sent = sendCommand("UNLEARN");
        if (sent == Sent::Failed || guard.formGone()) return;
        // An undo the camera may have taken is told to every window that shows the settings: a
        // re-read shows whatever the camera holds.
        broadcast("UNLEARN");
        if (guard.formGone()) return;
        ScheduleUpdate();
        if (sent == Sent::Unanswered) tellUnanswered("UNLEARN", "The settings are read again.");
    }
}

void BasicTune::LearnTimer_Timer() {
    LearnTimer->setEnabled(false);
    Toolbar1->Buttons("learn")->setValue(nvforms::tbrUnpressed);
    ScheduleUpdate();
}

void BasicTune::UpdateTimer_Timer() {
    if (CameraExchangePending(ascii().get())) return;  // the next tick reads
    UpdateTimer->setEnabled(false);
    nvforms::WaitGuard guard(this);
    m_conn_OnConnectionReset();
    if (!guard.formGone()) ShowParamValues();
}

}  // namespace zelkova
