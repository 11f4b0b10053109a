// frmMain: the queue's status, the upload and the browsing of its records.
#include "kit/application.h"
#include "imageview/DvImageView.h"
#include "kit/reportgrid.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "forms/app.h"
#include "forms/prompter.h"
#include "programs/qview/dialogs.h"
#include "programs/qview/frmmain.h"

namespace cvqview {
namespace {

using nvforms::CheckHResult;

// The parameters of a mirror's setting; none for a setting the camera did not answer.
std::vector<std::string> paramsOf(_Application& app, const char* command) {
    nvcom::ComPtr<_AppSetting> setting;
    CheckHResult(app.setting(nvcom::Bstr(command), VARIANT_FALSE, setting.put()));
    std::vector<std::string> out;
    if (!setting) return out;
    nvcom::Variant params;
    CheckHResult(setting->get_Params(&params));
    if (!(params.vt & VT_ARRAY) || !params.parray) return out;
    SAFEARRAY* list = params.parray;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(list, 1, &lower);
    SafeArrayGetUBound(list, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        BSTR item = nullptr;
        CheckHResult(SafeArrayGetElement(list, &i, &item));
        out.push_back(nvcom::toString(item));
        SysFreeString(item);
    }
    return out;
}

// The mirror's query, failing as a query of the camera fails: a setting the camera did not answer
// (an error status, no reply) is the error "Query Failed" with the command, not an empty setting.
void queryInto(_Application& app, IDvASCIIConnection* conn, const char* command) {
    CheckHResult(app.Query(conn, nvcom::Bstr(command)));
    VARIANT_BOOL answered = VARIANT_FALSE;
    CheckHResult(app.HasBeenQueried(nvcom::Bstr(command), &answered));
    if (!answered) throw nvforms::RuntimeError(nvforms::kErrAppDefined, std::string("Query Failed ") + command);
}

// The gauge's tip when the queue's state could not be read.
constexpr const char* kNoAnswerTip = "Part queue state unknown: the camera did not answer its query";
constexpr const char* kConnectionLostTip = "Camera connection lost: choose the camera again";

}  // namespace

// ---- status ----

void frmMain::RefreshQueueStatus() {
    nvforms::WaitGuard guard(this);
    nvforms::Screen::setMousePointer(nvforms::vbHourglass);
    if (connected()) readQueueStatus();
    if (guard.formGone()) return;
    // The window handles no drop event: the gauge's tip, where the queue's state is read, tells why
    // the buttons that need the camera go grey, instead of an old count.
    if (m_conn && !connected()) progQFill->setToolTip(QString::fromLatin1(kConnectionLostTip));
    UpdateButtons();
    nvforms::Screen::setMousePointer(nvforms::vbDefault);
}

void frmMain::readQueueStatus() {
    nvcom::ComPtr<_Application> app;
    struct Waiting {
        int& count;
        explicit Waiting(int& c) : count(c) { ++count; }
        ~Waiting() { --count; }
    } waiting(m_commandsWaiting);
    try {
        CheckHResult(nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, app.putVoid()));
        for (const char* command : {"PARTQ", "PARTQCOUNT"}) queryInto(*app.get(), m_conn.get(), command);
    } catch (const nvforms::RuntimeError& e) {
        // The gauge keeps its bar, but its tip no longer claims a count the camera did not confirm.
        progQFill->setToolTip(QString::fromLatin1(kNoAnswerTip));
        ShowError("Error querying device:", e);
        return;
    }
    if (!IsLoaded()) return;  // closed while the queries waited
    try {
        ApplyQueueStatus(m_queue, paramsOf(*app.get(), "PARTQ"), paramsOf(*app.get(), "PARTQCOUNT"));
        CheckHResult(progQFill->setMax(m_queue.max));
        CheckHResult(progQFill->setValue(m_queue.count));
        progQFill->setToolTip(QString::fromStdString(QueueFillText(m_queue)));
    } catch (const nvforms::RuntimeError& e) {
        ShowError("Error parsing device data:", e);
    }
}

// ---- upload ----

void frmMain::Upload() {
    // The commands and boxes below run nested loops, in which the window may be closed.
    nvforms::WaitGuard guard(this);
    nvforms::Screen::setMousePointer(nvforms::vbHourglass);
    tbScroll->Buttons("Upload")->setEnabled(false);
    try {
        m_phase = UploadPhase::Requesting;
        const bool controlled = SendCameraCommand("CONTROL");
        if (guard.formGone()) return;
        if (!controlled) {
            nvforms::MsgBox("Could not take control of the camera. Images not uploaded", nvforms::vbExclamation,
                            std::string("Control Error"));
            if (guard.formGone()) return;
        } else {
            const std::string request = UploadRequest(cameraName());
            const bool requested = SendCameraCommand(request);
            if (guard.formGone()) return;
            if (requested) {
                // The records may have come while the request waited for its reply.
                if (m_phase == UploadPhase::Requesting) {
                    m_phase = UploadPhase::Transferring;
                    m_uploadWatch.Start();
                }
                return;
            }
            nvforms::MsgBox("PartQueue request failed! \r\n(" + GetCommandErrors() + ")", nvforms::vbExclamation,
                            std::string("Upload Error"));
            if (guard.formGone()) return;
            // The camera would otherwise stay controlled by this program.
            SendCameraCommand("RELEASE");
            if (guard.formGone()) return;
        }
        m_phase = UploadPhase::Idle;
        nvforms::Screen::setMousePointer(nvforms::vbDefault);
        tbScroll->Buttons("Upload")->setEnabled(true);
    } catch (const nvforms::RuntimeError& e) {
        if (guard.formGone()) return;
        m_phase = UploadPhase::Idle;
        menuActionFailed(e);
    }
}

void frmMain::m_conn_OnDataTransferStarted() {
    m_uploadWatch.Touch();
    closeUploadDialog();
    m_uploadDlg = nvforms::Forms::get<dlgUpload>(QString::fromLatin1(kUploadFormName));
    m_uploadDlg->Show(nvforms::vbModeless, this);
}

void frmMain::m_conn_OnDataTransferPercentComplete(int nPercent) {
    m_uploadWatch.Touch();
    if (m_uploadDlg && nPercent >= 0 && nPercent <= 100) m_uploadDlg->setValue(static_cast<std::int16_t>(nPercent));
}

void frmMain::m_conn_OnDataTransferAborted() {
    m_uploadWatch.Stop();
    closeUploadDialog();
    m_phase = UploadPhase::Finishing;
    tmUploadDone->setInterval(1);
    tmUploadDone->setEnabled(true);
}

void frmMain::uploadTimedOut() {
    nvforms::WaitGuard guard(this);
    nvforms::MsgBox("PartQueue upload timed out!", nvforms::vbExclamation, std::string("Upload Error"));
    if (guard.formGone()) return;
    m_conn_OnDataTransferAborted();
}

void frmMain::closeUploadDialog() {
    if (m_uploadDlg) m_uploadDlg->Unload();
    m_uploadDlg = nullptr;
}

void frmMain::m_conn_OnPartQueueReceived(const nvforms::ComRef& objColl) {
    m_uploadWatch.Stop();
    closeUploadDialog();
    m_phase = UploadPhase::Finishing;
    try {
        nvcom::ComPtr<IDvCycleReportCollection> coll = objColl.as<IDvCycleReportCollection>();
        if (!coll) nvforms::Raise(nvforms::kErrTypeMismatch);
        m_reports = coll;
        imgStrip->setMaxRecords(recordCount());
        imgStrip->SetFilmstripRecords(objColl);
        m_index = 1;
        ShowSelectedRecord();
        tellInterruptedUpload();
    } catch (const nvforms::RuntimeError& e) {
        ShowError("Error saving image!", e);
    }
    tmUploadDone->setInterval(1);
    tmUploadDone->setEnabled(true);
}

// An upload cut short (the link lost inside a record) brings the records that came whole, which
// are shown and savable as any others; the box says how many of the announced ones arrived.
void frmMain::tellInterruptedUpload() {
    if (!m_conn) return;
    const std::optional<std::int32_t> announced = AnnouncedRecords(QueuedLines(*m_conn.get()));
    const std::int32_t received = recordCount();
    if (announced && received < *announced)
        nvforms::MsgBox(InterruptedUploadText(received, *announced), nvforms::vbExclamation, std::string("Upload Error"));
}

void frmMain::tmUploadDone_Timer() {
    // The records may arrive while a command waits for its reply: finish after it, on a later tick.
    if (m_commandsWaiting > 0) return;
    nvforms::WaitGuard guard(this);
    tmUploadDone->setEnabled(false);
    m_phase = UploadPhase::Idle;
    SendCameraCommand("RELEASE");
    if (guard.formGone()) return;
    RefreshQueueStatus();
    if (guard.formGone()) return;
    UpdateButtons();
}

// ---- browsing ----

std::int32_t frmMain::recordCount() const {
    LONG count = 0;
    if (!m_reports || FAILED(m_reports->get_Count(&count))) return 0;
    return count;
}

nvcom::ComPtr<IDvCycleReport> frmMain::record(std::int32_t index) const {
    nvcom::ComPtr<IDvCycleReport> item;
    CheckHResult(m_reports->get_Item(nvcom::Variant(static_cast<LONG>(index)), item.put()));
    if (!item) nvforms::Raise(nvforms::kErrObjectNotSet);
    return item;
}

void frmMain::ShowSelectedRecord() {
    if (m_index >= 1 && m_index <= recordCount()) {
        const nvcom::ComPtr<IDvCycleReport> item = record(m_index);
        nvforms::CheckHResult(rptSelected->NewRecord(item.get()));
        imgSelected->NewRecord(nvforms::ComRef(item.get()));
        auto* verification = nvforms::Forms::get<VerificationForm>(QString::fromLatin1(kVerificationFormName));
        if (verification) verification->NewRecord(item.get());
    }
    UpdateButtons();
}

void frmMain::imgStrip_OnLButtonUp(int xPos, int yPos, int flags) {
    (void)flags;
    const std::int32_t count = recordCount();
    if (count < 1) return;
    const nvforms::ComRef hit = imgStrip->CycleReportFromMousePos(xPos, yPos);
    if (!hit) return;
    try {
        for (std::int32_t i = 1; i <= count; ++i) {
            if (nvcom::sameObject(record(i).get(), hit.get())) {
                m_index = i;
                ShowSelectedRecord();
                return;
            }
        }
    } catch (const nvforms::RuntimeError& e) {
        ShowError("Error saving image!", e);
    }
}

void frmMain::Back() {
    if (m_index < 2) return;
    --m_index;
    ShowSelectedRecord();
    imgStrip->setTopRecord(m_index);
}

void frmMain::Forward() {
    if (m_index >= recordCount()) return;
    ++m_index;
    ShowSelectedRecord();
    imgStrip->setTopRecord(m_index);
}

void frmMain::VerifyButton_Click() {
    auto* verification = nvforms::Forms::get<VerificationForm>(QString::fromLatin1(kVerificationFormName));
    if (!verification) return;
    verification->Show(nvforms::vbModeless, this);
    verification->raise();
    nvforms::DoEvents();
    try {
        ShowSelectedRecord();
    } catch (const nvforms::RuntimeError& e) {
        ShowError("Error saving image!", e);
    }
    nvforms::DoEvents();
    verification->Form_Resize();
}

// ---- toolbar ----

void frmMain::tbScroll_ButtonClick(nvforms::Button* Button) {
    if (!Button) return;
    const QString key = Button->Key();
    try {
        if (key == QLatin1String("Back"))
            Back();
        else if (key == QLatin1String("Forward"))
            Forward();
        else if (key == QLatin1String("Upload"))
            Upload();
        else if (key == QLatin1String("Clear"))
            Clear();
        else if (key == QLatin1String("Save"))
            SaveCurrent();
        else if (key == QLatin1String("tif"))
            SetSaveAsTif(true);
        else if (key == QLatin1String("bmp"))
            SetSaveAsTif(false);
    } catch (const nvforms::RuntimeError& e) {
        ShowError("Error saving image!", e);
    }
}

void frmMain::tbScroll_ButtonMenuClick(nvforms::ButtonMenu* ButtonMenu) {
    if (!ButtonMenu) return;
    const QString key = ButtonMenu->Key();
    if (key == QLatin1String("Current"))
        SaveCurrent();
    else if (key == QLatin1String("All"))
        SaveAll();
    else if (key == QLatin1String("Folder"))
        SelectFolder();
    else if (key == QLatin1String("UploadClear"))
        Upload();
}

}  // namespace cvqview
