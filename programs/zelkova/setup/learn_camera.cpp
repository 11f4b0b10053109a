// The learn window and its camera: the learn and undo commands, the cycle reports that carry the
// symbol's corners or the learn's outcome, the connection's questions, and the learn region on the
// main window's image view.
#include <QString>

#include <string>
#include <vector>

#include "forms/buttons.h"
#include "forms/core/runtimeerror.h"
#include "forms/labels.h"
#include "forms/lists.h"
#include "forms/prompter.h"
#include "imageview/DvImageView.h"
#include "kit/commandoutcome.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/setupcommon_prompts.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/controls/matrixroi.h"
#include "programs/zelkova/setup/learn.h"
#include "programs/zelkova/setup/learnrules.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvDecodeReport.h"

namespace zelkova {
namespace {

constexpr const char* kLearnWindowName = "Learn";
constexpr const char* kMainWindowName = "BasicInterface";
constexpr const char* kImageViewName = "ImageCtl";

// A Boolean property read through its getter; false when the getter fails.
template <class T>
bool flag(T* object, HRESULT (T::*get)(VARIANT_BOOL*)) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return object && SUCCEEDED((object->*get)(&v)) && v != VARIANT_FALSE;
}

nvforms::Form* loadedMainWindow() {
    for (nvforms::Form* f : nvforms::Forms::loaded())
        if (f->Name() == QLatin1String(kMainWindowName)) return f;
    return nullptr;
}

// The four corners of the located symbol; false when the report gives none.
bool symbolCorners(IDvDecodeReport* decode, std::array<int32_t, 4>& x, std::array<int32_t, 4>& y) {
    SAFEARRAY* corners = nullptr;
    if (FAILED(decode->SymbolPosition(&corners)) || !corners) return false;
    std::array<int32_t, 4> nx{}, ny{};
    bool ok = true;
    for (LONG k = 0; k < 4 && ok; ++k) {
        const LONG atX[2] = {k, 0}, atY[2] = {k, 1};
        LONG vx = 0, vy = 0;
        ok = SUCCEEDED(SafeArrayGetElement(corners, atX, &vx)) && SUCCEEDED(SafeArrayGetElement(corners, atY, &vy));
        nx[static_cast<size_t>(k)] = vx;
        ny[static_cast<size_t>(k)] = vy;
    }
    SafeArrayDestroy(corners);
    if (ok) {
        x = nx;
        y = ny;
    }
    return ok;
}

}  // namespace

IDvDrawHandles* Learn::region() const { return m_matrixROI.get(); }

bool Learn::haveControl() const { return flag(m_conn.get(), &_ReportConnection::get_HaveControl); }

bool Learn::isSerial() const { return flag(m_conn.get(), &_ReportConnection::get_IsSerial); }

// A command's outcome as the camera gave it, its answer followed past the wait: a refusal (or a
// command the link did not send) is told here; a command never answered is the caller's to tell.
Learn::Sent Learn::sendCommand(const std::string& command) {
    nvforms::WaitGuard guard(this);
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    if (m_conn) m_conn->get_ASCIIConnection(ascii.put());
    const zelkit::CommandOutcome outcome = SendCommandFollowed(ascii.get(), command, kCommandTimeoutMs);
    if (outcome.taken()) return Sent::Answered;
    if (outcome.result == zelkit::CommandResult::Unanswered) {
        m_unanswered = outcome;
        return Sent::Unanswered;
    }
    if (!guard.formGone()) ShowCommandOutcomeBox(command, outcome);
    return Sent::Failed;
}

void Learn::tellUnanswered(const std::string& command, const char* consequence) {
    ShowCommandOutcomeBox(command, m_unanswered, consequence);
}

void Learn::broadcast(const char* message, const char* param) {
    if (m_conn) m_conn->BroadcastMessage(nvcom::Bstr(kLearnWindowName), nvcom::Bstr(message), nvcom::Bstr(param));
}

void Learn::onConnEvent(int dispid, const QVariantList& args) {
    if (dispid == zelkit::DISPID_OnConnectionReset) m_conn_OnConnectionReset();
    else if (dispid == zelkit::DISPID_OnControlStatusChanged) EnableControls(haveControl());
    else if (dispid == zelkit::DISPID_OnNewRecord)
        m_conn_OnNewRecord(args.isEmpty() ? nvforms::ComRef() : qvariant_cast<nvforms::ComRef>(args.at(0)));
}

void Learn::m_conn_OnConnectionReset() {
    // Polling held off for a learn on the camera that went is not left off for the next one.
    m_pollingHeld.reset();
    EnableControls(haveControl());
}

void Learn::ShowMatrixROI(bool bShow) {
    nvforms::Form* main = loadedMainWindow();
    if (!main) return;
    broadcast("ROI", bShow ? "DISABLE" : "ENABLE");
    auto* view = main->findChild<tamsynui::DvImageView*>(QLatin1String(kImageViewName));
    if (!view) return;
    if (bShow) {
        if (!m_matrixROI) m_matrixROI = MatrixROI::Create();
        for (LONG k = 0; k < 4; ++k)
            m_matrixROI->MoveHandleTo(k, m_cornerX[static_cast<size_t>(k)], m_cornerY[static_cast<size_t>(k)]);
        view->setShowCycleGraphics(false);
        view->setShowCycleText(false);
        view->setShowOverlay(false);
        view->DrawObjAdd(nvforms::ComRef(static_cast<IDvDrawObj*>(m_matrixROI.get())), QLatin1String(kRegionKey));
    } else {
        view->setShowCycleGraphics(true);
        view->setShowCycleText(true);
        view->setShowOverlay(true);
        view->DrawObjRemove(QLatin1String(kRegionKey));
    }
}

std::string Learn::BuildLearnCommand() const {
    if (EnableAssist->Value() != nvforms::vbChecked) return learn::LearnLine(m_option);
    std::array<learn::Corner, 4> corners;
    for (size_t k = 0; k < 4; ++k) {
        // Without a main window no region was laid out: the stored corners stand for it.
        corners[k] = {static_cast<double>(m_cornerX[k]), static_cast<double>(m_cornerY[k])};
        if (!m_matrixROI) continue;
        LONG flags = 0;
        m_matrixROI->GetHandle(static_cast<LONG>(k), &corners[k].x, &corners[k].y, &flags);
    }
    return learn::AssistLine(corners, NumRows->Text().toStdString(), NumCols->Text().toStdString(),
                             Polarity->Text().toStdString() == m_darkOnLight);
}

void Learn::Learn_Click() {
    nvforms::WaitGuard guard(this);
    holdPolling();
    const std::string line = BuildLearnCommand();
    const Sent sent = sendCommand(line);
    if (guard.formGone()) return;
    if (sent == Sent::Failed) {
        // Nothing to wait for: the polling comes back at once.
        endLearn();
        return;
    }
    m_learnPending = true;
    // An earlier learn that ended while this one was being sent gave the polling back.
    holdPolling();
    Status->setCaption(QString::fromStdString(LoadString(IDS_LEARN_WAITING)));
    // A slow camera's late answer does not end the learn: its result comes with a report, as
    // any learn's does, and is shown then (also while this box is open).
    if (sent == Sent::Unanswered)
        tellUnanswered(line, "The learn is shown as waiting until the camera reports its result.");
}

void Learn::holdPolling() {
    if (isSerial() && m_mainForm && !m_pollingHeld) m_pollingHeld.emplace();
}

void Learn::endLearn() {
    m_learnPending = false;
    m_pollingHeld.reset();
}

void Learn::Unlearn_Click() {
    nvforms::WaitGuard guard(this);
    std::vector<std::string> unanswered;
    for (const learn::UndoStep& step : learn::UndoSteps(m_option)) {
        const Sent sent = sendCommand(step.command);
        if (sent == Sent::Failed || guard.formGone()) return;
        // An undo the camera may have taken is told to the windows that show its settings: they
        // read them again, and show whatever the camera holds.
        if (sent == Sent::Unanswered) unanswered.push_back(step.command);
        broadcast(step.broadcast.c_str(), "");
        if (guard.formGone()) return;
    }
    Status->setCaption(QString::fromStdString(learn::UndoStatus(m_option, LoadString(IDS_LEARN_COMMAND_SENT))));
    for (const std::string& command : unanswered) {
        tellUnanswered(command, "The windows that show its settings read them again.");
        if (guard.formGone()) return;
    }
}

void Learn::m_conn_OnNewRecord(const nvforms::ComRef& objReport) {
    nvcom::ComPtr<IDvCycleReport> report;
    if (!objReport || FAILED(objReport->QueryInterface(IDvCycleReport::IID_, report.putVoid())) || !report) return;
    if (!m_learnPending) {
        nvcom::ComPtr<IDvDecodeReport> decode;
        if (SUCCEEDED(report->get_ReportDecode(decode.put())) && flag(decode.get(), &IDvDecodeReport::get_Decoded))
            symbolCorners(decode.get(), m_cornerX, m_cornerY);
        return;
    }
    if (!flag(report.get(), &IDvCycleReport::get_LearnExecuted)) return;
    LONG status = 0;
    report->get_LearnStatus(&status);
    // Over before the text is made: the barcode type of a one-dimensional result is asked of the
    // camera while events run, and a report arriving meanwhile is an ordinary one.
    endLearn();
    nvforms::WaitGuard guard(this);
    const std::string shown = FormatLearnStatus(static_cast<int16_t>(status));
    if (!guard.formGone()) Status->setCaption(QString::fromStdString(shown));
}

}  // namespace zelkova
