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

#include "platform/registry/registry.h"
#include "platform/win/messages.h"

#include <algorithm>
#include <optional>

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

bool frmMain::readQueueStatus() {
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
        return false;
    }
    if (!IsLoaded()) return false;  // closed while the queries waited
    try {
        ApplyQueueStatus(m_queue, paramsOf(*app.get(), "PARTQ"), paramsOf(*app.get(), "PARTQCOUNT"));
        CheckHResult(progQFill->setMax(m_queue.max));
        CheckHResult(progQFill->setValue(m_queue.count));
        progQFill->setToolTip(QString::fromStdString(QueueFillText(m_queue)));
    } catch (const nvforms::RuntimeError& e) {
        ShowError("Error parsing device data:", e);
        return false;
    }
    return true;
}

// ---- upload ----

// The upload keeps to the camera chosen when it began: its commands go on that camera's link, its
// records are taken from that link and keep that camera's name, and "RELEASE" goes only there,
// only after "CONTROL" was accepted there, and only while the camera still gives this program
// control. "Cancel" (from the moment it begins) or another camera chosen stops it; its finishing
// step tells what came and what the camera cleared.
void frmMain::Upload() {
    if (m_upload) return;
    // The commands and boxes below run nested loops, in which the window may be closed.
    nvforms::WaitGuard guard(this);
    nvforms::Screen::setMousePointer(nvforms::vbHourglass);
    tbScroll->Buttons("Upload")->setEnabled(false);
    try {
        beginUpload();
        m_upload->controlAsked = true;
        const bool controlled = uploadCommand("CONTROL");
        if (guard.formGone() || !m_upload) return;
        // A stop signal that came while "CONTROL" waited closes the window once the wait is over:
        // the request does not go out meanwhile, so the camera keeps its records.
        if (controlled && nvforms::PromptsEnding()) m_upload->stop = UploadStop::Ended;
        if (uploadStopped()) return armUploadDone();
        if (!controlled) {
            takeUpload();
            box("Could not take control of the camera. Images not uploaded", nvforms::vbExclamation,
                std::string("Control Error"));
            if (guard.formGone()) return;
        } else {
            m_upload->controlTaken = true;
            m_upload->requested = true;
            const bool requested = uploadCommand(UploadRequest(m_upload->camera));
            if (guard.formGone() || !m_upload) return;
            // Stopped meanwhile, or accepted: its finishing step comes once it is stopped or its
            // records (or an abort) came, which may have been while the request waited.
            if (uploadStopped()) return armUploadDone();
            if (requested) {
                m_upload->answeredAt = nvforms::clock().now();
                return armSilenceBound();
            }
            const std::unique_ptr<UploadRun> run = takeUpload();
            box("PartQueue request failed! \r\n(" + GetCommandErrors() + ")", nvforms::vbExclamation,
                std::string("Upload Error"));
            if (guard.formGone()) return;
            // The camera would otherwise stay controlled by this program; another camera chosen
            // meanwhile has closed the link, and with it the control.
            releaseIfControlled(run->conn.get());
            if (guard.formGone()) return;
        }
        nvforms::Screen::setMousePointer(nvforms::vbDefault);
        tbScroll->Buttons("Upload")->setEnabled(true);
    } catch (const nvforms::RuntimeError& e) {
        if (guard.formGone()) return;
        takeUpload();
        menuActionFailed(e);
    }
}

// The upload's camera is the current one; its progress window and "Cancel" are there at once.
void frmMain::beginUpload() {
    auto run = std::make_unique<UploadRun>();
    run->device = m_device;
    run->conn = m_conn;
    run->camera = cameraName();
    m_upload = std::move(run);
    if (m_upload->conn) m_uploadEvents.advise(m_upload->conn.get(), IID__IDvConnectionEvents);
    openUploadDialog();
}

bool frmMain::uploadCommand(const std::string& cmd) { return sendCommand(m_upload->conn.get(), cmd, true); }

bool frmMain::uploadStopped() const { return !m_upload || m_upload->stop != UploadStop::None; }

// Cancel or another camera: the upload's waits end and its camera stops sending, since its link
// closes (here for Cancel; the camera change closes the old camera's links itself). A serial
// camera's requested upload keeps its line: see releaseStoppedLine.
void frmMain::stopUpload(UploadStop why) {
    if (uploadStopped()) return;
    m_upload->stop = why;
    closeUploadDialog();
    if ((why == UploadStop::Cancelled || why == UploadStop::Ended) && m_upload->conn && !releasesOnItsLine(*m_upload))
        m_upload->conn->Disconnect();
    armUploadDone();
}

// Closing a serial port ends nothing on the camera: it would stay controlled by a program that is
// gone, and go on sending into a closed line. A command on the line, though, cancels the transfer
// under way (the records that came whole are still handed over) and the line goes on working.
bool frmMain::releasesOnItsLine(const UploadRun& run) {
    return run.conn && run.controlAsked && IsSerialCameraName(run.camera) &&
           (run.requested || run.stop == UploadStop::Ended);
}

// A stopped serial upload: "RELEASE" on its line, once, while its events still come here, so the
// records the cancelled transfer hands over are taken.
void frmMain::releaseStoppedLine() {
    if (!m_upload || m_upload->stop == UploadStop::None || m_upload->released) return;
    if (m_upload->stop == UploadStop::Silent && m_upload->conn) {
        m_upload->released = true;
        return releaseSilentCamera();
    }
    if (!releasesOnItsLine(*m_upload)) return;
    m_upload->released = true;
    sendCommand(m_upload->conn.get(), "RELEASE", true);
}

// The window goes during an upload: its link closes, so the camera stops sending; nothing is told.
// A serial camera is given back first (see releasesOnItsLine).
void frmMain::abandonUpload() {
    const std::unique_ptr<UploadRun> run = takeUpload();
    if (!run || !run->conn) return;
    if (run->controlAsked && !run->released && IsSerialCameraName(run->camera)) SendCommand(run->conn.get(), "RELEASE");
    if (run->requested) run->conn->Disconnect();
}

void frmMain::armUploadDone() {
    tmUploadDone->setInterval(1);
    tmUploadDone->setEnabled(true);
}

// Once the program is being ended, a camera that accepted the request and then sends nothing must
// not keep it waiting: its link bounds a record that is due, but nothing bounds the wait for the
// announcement. The same bound, counted from the request's answer, gives the upload up.
void frmMain::armSilenceBound() {
    if (!m_endAfterUpload || uploadStopped() || !m_upload->answeredAt || m_silenceTimer) return;
    const std::int64_t bound = UploadSilenceBoundMs(
        IsSerialCameraName(m_upload->camera),
        nvreg::getDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "CV_ReportTimeoutDefault"));
    const std::int64_t left = bound - (nvforms::clock().now() - *m_upload->answeredAt);
    m_silenceTimer = nvforms::clock().startTimer(static_cast<int>(std::clamp<std::int64_t>(left, 1, bound)), true,
                                                 [this] { silenceBoundPassed(); });
}

void frmMain::silenceBoundPassed() {
    m_silenceTimer = 0;
    if (uploadStopped() || m_upload->announced || m_upload->transferStarted) return;
    m_upload->silentMs = nvforms::clock().now() - *m_upload->answeredAt;
    stopUpload(UploadStop::Silent);
}

// The silent camera's link still works: "RELEASE" goes there, and whether it was taken is told.
void frmMain::releaseSilentCamera() {
    nvforms::WaitGuard guard(this);
    const nvcom::ComPtr<IDvASCIIConnection> conn = m_upload->conn;
    ++m_commandsWaiting;
    const CommandResult r = SendCommand(conn.get(), "RELEASE");
    --m_commandsWaiting;
    if (guard.formGone() || !m_upload) return;
    m_upload->releaseAnswered = r.ok;
}

// The upload ends: the window no longer follows its link.
std::unique_ptr<frmMain::UploadRun> frmMain::takeUpload() {
    m_uploadEvents.unadvise();
    closeUploadDialog();
    return std::move(m_upload);
}

void frmMain::openUploadDialog() {
    closeUploadDialog();
    m_uploadDlg = nvforms::Forms::get<dlgUpload>(QString::fromLatin1(kUploadFormName));
    if (!m_uploadDlg) return;
    nvforms::ConnectGuarded(m_uploadDlg.data(), &dlgUpload::CancelClick, this,
                            [this] { stopUpload(UploadStop::Cancelled); });
    m_uploadDlg->Show(nvforms::vbModeless, this);
}

void frmMain::closeUploadDialog() {
    if (m_uploadDlg) m_uploadDlg->Unload();
    m_uploadDlg = nullptr;
}

// The camera's announcement of the records it sends.
void frmMain::m_conn_OnNewLine(const QString& line) {
    if (!m_upload) return;
    if (const std::optional<std::int32_t> n = AnnouncedRecords({line.toLatin1().toStdString()}))
        m_upload->announced = n;
}

void frmMain::m_conn_OnDataTransferStarted() {
    if (m_upload) m_upload->transferStarted = true;
    // The window has been up since the upload began: each transfer starts its bar at 0.
    if (uploadStopped()) return;
    if (!m_uploadDlg) openUploadDialog();
    if (m_uploadDlg) m_uploadDlg->setValue(0);
}

void frmMain::m_conn_OnDataTransferPercentComplete(int nPercent) {
    if (m_uploadDlg && nPercent >= 0 && nPercent <= 100) m_uploadDlg->setValue(static_cast<std::int16_t>(nPercent));
}

// A part queue the camera announced is always handed over after its transfer, cut short or not,
// with the records that came whole: the abort told first does not end the upload before them.
void frmMain::m_conn_OnDataTransferAborted() {
    if (!m_upload) return;
    closeUploadDialog();
    if (!m_upload->announced) armUploadDone();
}

// The records are shown at once; what became of the upload is told by its finishing step, once:
// a camera chosen before that step (whose change closed the link and so handed these records
// over) is what stopped it, and no box calls it an interrupted upload as well.
void frmMain::m_conn_OnPartQueueReceived(const nvforms::ComRef& objColl) {
    if (!m_upload) return;
    closeUploadDialog();
    try {
        takeRecords(objColl, m_upload->camera);
        m_upload->received = recordCount();
    } catch (const nvforms::RuntimeError& e) {
        ShowError("Error saving image!", e);
    }
    if (m_upload) armUploadDone();
}

// The records shown from now on, under the name of the camera they came from.
void frmMain::takeRecords(const nvforms::ComRef& objColl, const std::string& camera) {
    nvcom::ComPtr<IDvCycleReportCollection> coll = objColl.as<IDvCycleReportCollection>();
    if (!coll) nvforms::Raise(nvforms::kErrTypeMismatch);
    m_reports = coll;
    m_reportsCamera = camera;
    m_saved.assign(static_cast<size_t>(recordCount()), false);
    setCaption(QString::fromStdString(ViewerCaption(recordCount(), shownName(camera))));
    imgStrip->setMaxRecords(recordCount());
    imgStrip->SetFilmstripRecords(objColl);
    m_index = 1;
    ShowSelectedRecord();
}

// An upload cut short (the link lost inside a record) brings the records that came whole, which
// are shown and savable as any others; the box says how many of the announced ones arrived.
void frmMain::tellInterruptedUpload(const UploadRun& run) {
    if (run.announced && run.received < *run.announced)
        box(InterruptedUploadText(run.received, *run.announced), nvforms::vbExclamation,
            std::string("Upload Error"));
}

void frmMain::tmUploadDone_Timer() {
    // The records may arrive while a command waits for its reply: finish after it, on a later tick.
    if (m_commandsWaiting > 0) return;
    nvforms::WaitGuard guard(this);
    tmUploadDone->setEnabled(false);
    releaseStoppedLine();
    if (guard.formGone()) return;
    // What the upload's link handed over before it closed or ended, and is still on its way here.
    PumpWaitingMessages();
    if (guard.formGone()) return;
    tmUploadDone->setEnabled(false);  // the records handed over meanwhile armed it again
    const std::unique_ptr<UploadRun> run = takeUpload();
    if (m_endAfterUpload) return endAfterUpload(run.get(), guard);
    renewCloseQuestion();
    if (run && run->stop == UploadStop::None) {
        tellInterruptedUpload(*run);
        if (guard.formGone()) return;
        if (run->controlTaken) releaseIfControlled(run->conn.get());
    } else if (run) {
        const std::string told = run->requested
                                     ? StoppedUploadText(run->stop, shownName(run->camera), run->received, run->announced)
                                     : std::string();
        if (!told.empty())
            box(told, nvforms::vbExclamation, std::string("Upload Stopped"));
        if (guard.formGone()) return;
        // Cancel closed the link of the camera that is still chosen: it opens again, and the
        // camera, which may have given control to the closed link, is released.
        if (run->stop == UploadStop::Cancelled && run->device == m_device) {
            if (!connected()) connectCamera();
            if (run->controlAsked && !run->released && connected()) releaseCamera();
        }
    }
    if (guard.formGone()) return;
    RefreshQueueStatus();
    if (guard.formGone()) return;
    UpdateButtons();
}

// The program was asked to end while the upload ran: what came and what did not is told on standard
// error, the camera is given back, every record kept, and the window closes.
void frmMain::endAfterUpload(const UploadRun* run, const nvforms::WaitGuard& guard) {
    if (run) {
        if (run->stop == UploadStop::None) {
            tellInterruptedUpload(*run);
            if (run->controlTaken) releaseIfControlled(run->conn.get());
        } else if (run->stop == UploadStop::Silent) {
            std::optional<std::int32_t> queued;
            if (run->conn == m_conn && connected() && readQueueStatus()) queued = m_queue.count;
            if (guard.formGone()) return;
            tellOnEnd(SilentUploadText(shownName(run->camera), run->silentMs, run->releaseAnswered, queued));
        } else if (run->requested) {
            const std::string told = StoppedUploadText(run->stop, shownName(run->camera), run->received, run->announced);
            if (!told.empty()) tellOnEnd(told);
        }
    }
    if (guard.formGone()) return;
    keepRecordsOnEnd();
    Unload();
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
