// BasicInterface: what the window shows about the focused camera, read anew whenever its image
// connection is connected, dropped or switched; the other windows' broadcasts; and the
// waiting-for-trigger banner.
#include "forms/core/runtimeerror.h"
#include "forms/menus.h"
#include "forms/prompter.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "imageview/DvImageView.h"
#include "kit/application.h"
#include "kit/connection_interfaces.h"
#include "kit/zelkit_ids.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/shellrules.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/controls/zkstatusbar.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/basicinterface_handlers.h"
#include "programs/zelkova/mainwindow/camerastate_rules.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/IDvReportConnection.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

// With m_bTriggered set, each new record starts this wait afresh, so the banner shows only after
// 1500 ms without one: records at 0 and 1000 ms put it at 2500 ms.
constexpr int kTriggerWaitMs = 1500;
// Doubles as the retry period: the timer stays on while the link is in use, so the tick tries
// again every 100 ms.
constexpr int kScheduledUpdateMs = 100;
constexpr unsigned kCountsBackground = 0x80000005u;
constexpr unsigned kPassColor = 0x80FF80u;
constexpr unsigned kFailColor = 0x8080FFu;


// Writes the same flag to the device's image connection, then to its report connection. A failed
// call or an absent connection raises, which ends readCameraState and lands in the reset's catch.
void setDropWhenBusy(IDvDevice* device, bool drop) {
    const VARIANT_BOOL v = drop ? VARIANT_TRUE : VARIANT_FALSE;
    nvcom::ComPtr<IDvImageConnection> images;
    CheckHResult(device->get_ImageConnection(images.put()));
    // CheckHResult sees only the result code, so a call that succeeds but hands back no connection
    // is caught here.
    if (!images) nvforms::Raise(nvforms::kErrObjectNotSet);
    CheckHResult(images->put_DropWhenBusy(v));
    nvcom::ComPtr<IDvReportConnection> reports;
    CheckHResult(device->get_ReportConnection(reports.put()));
    if (!reports) nvforms::Raise(nvforms::kErrObjectNotSet);
    CheckHResult(reports->put_DropWhenBusy(v));
}

}  // namespace

// Meant to run once per window: connecting again would make each event run its handler twice.
void BasicInterface::wireCameraState() {
    using F = BasicInterface;
    connect(&m_iconnEvents, &zelkit::EventAdaptor::event, this, [this](int dispid, const QVariantList& args) {
        if (dispid == zelkit::DISPID_OnConnectionReset) m_iconn_OnConnectionReset();
        // The count is tested before the arguments are indexed; a broadcast with any other number
        // of arguments is ignored.
        if (dispid == zelkit::DISPID_OnBroadcastMessage && args.size() == 3)
            m_iconn_OnBroadcastMessage(args[0].toString(), args[1].toString(), args[2].toString());
    });
    connect(&m_rconnEvents, &zelkit::EventAdaptor::event, this, [this](int dispid, const QVariantList&) {
        if (dispid == zelkit::DISPID_OnNewRecord) m_rconn_OnNewRecord();
    });
    connect(TriggerTimer, &nvforms::TimerControl::Timer, this, &F::TriggerTimer_Timer);
    connect(tmrExternalUpdateScheduled, &nvforms::TimerControl::Timer, this, &F::tmrExternalUpdateScheduled_Timer);
}

// The window's own mirror's query of word on the focused camera; a query without its reply raises.
void BasicInterface::queryWord(const char* word) {
    // Callers read the reply from appSettings() through SettingParam afterwards. The word is
    // recorded as confirmed only once the query has returned, so a raise leaves it unconfirmed.
    // m_iconn must be set.
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    CheckHResult(m_iconn->get_ASCIIConnection(ascii.put()));
    QueryRequired(appSettings(), ascii.get(), word);
    m_confirmedWords.insert(word);
}

void BasicInterface::m_iconn_OnConnectionReset() {
    // This reset reads the camera now: a re-read asked for before (another window's drop-when-busy
    // notice, a read the busy link put off) is done by it, also when the camera changed meanwhile.
    tmrExternalUpdateScheduled->setEnabled(false);
    // Clearing comes before the connection test, so a dropped camera leaves nothing of its state
    // on show.
    clearCameraState();
    if (!connectionFlag(&_ImageConnection::get_IsConnected)) return;
    try {
        readCameraState();
    } catch (const nvforms::RuntimeError& e) {
        // A query the busy link did not send is no answer of the camera: the read is tried again
        // in a moment, without a box.
        if (IsLinkBusy(e)) {
            // The timer was stopped at the top of this reset, so it is armed anew here. Its tick
            // runs the whole reset again, clearing included, and not just the query that failed.
            scheduleExternalUpdate();
            return;
        }
        nvforms::MsgBox(LoadString(IDS_QUERY_FAILURE), nvforms::vbOKOnly | nvforms::vbExclamation,
                        LoadString(IDS_QUERY_FAILURE_TITLE));
        // readTriggerSettings may have stored these before a later query failed. With m_bTriggered
        // false, later records start no trigger wait.
        m_bTriggered = false;
        m_strUserTrigger.clear();
    }
}

// Everything shown about a camera goes, whether or not one is connected now.
void BasicInterface::clearCameraState() {
    // Level 0 lies below the thresholds 4 and 9 tested in this class, so an UPDATEDROPWHENBUSY
    // notice is ignored until a level has been read.
    g_FirmwareLevel = 0;
    m_confirmedWords.clear();
    m_fpsFrameCount = 0;
    m_fpsSamples[1] = 0;
    // The settings object is created when a reset finds none, then kept; the Clear below empties
    // it so that the previous camera's replies cannot be read as this one's.
    if (!g_AppSettings)
        CheckHResult(nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, g_AppSettings.putVoid()));
    VARIANT ignored;
    VariantInit(&ignored);
    g_AppSettings->Clear(&ignored);
    m_bTriggered = false;
    m_strUserTrigger.clear();
    ShowTriggerWait(false);
    g_UsingImageFiles = false;
    m_lastReport.reset();
    dropPendingDisplay();
    SetReportsRequested(false);
    SetButtonValue(ControlToolbar, QStringLiteral("live"), nvforms::tbrUnpressed);
    m_bReportRequested = false;
    const bool connected = connectionFlag(&_ImageConnection::get_IsConnected);
    for (const char* name : {"Burn", "Restore", "ToPID", "FromPID"})
        if (nvforms::Menu* m = menu(name)) m->setEnabled(connected);
    StopLive();
    ShowSearchArea(false);
    ImageCtl->ClearRecords();
    // Released first, so that without an image connection m_ascii ends up null instead of still
    // holding the former camera's link.
    m_ascii.reset();
    if (m_iconn) m_iconn->get_ASCIIConnection(m_ascii.put());
    ZkStatusBar1->ClearCounts();
    ZkStatusBar1->SetInfoMsg(QString());
    ZkStatusBar1->SetStatusMsg(QString());
    ZkStatusBar1->ClearCursorInfo();
    ZkStatusBar1->EnableToobarButtons(connected);
}

// The connected camera's level, laser, beeper, trigger and verification; any failure raises.
void BasicInterface::readCameraState() {
    // The level stays 0 if reading the version raises.
    g_FirmwareLevel = 0;
    nvcom::ComPtr<IDvDevice> device = connectionDevice();
    if (!device) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvcom::Bstr version;
    CheckHResult(device->get_SoftwareVersion(version.put()));
    g_FirmwareLevel = FirmwareLevelOf(version.str());
    EnableCameraMenus(true);
    UpdateTargetLaserState();
    UpdateBeeperState();
    queryWord("BEEP");
    readTriggerSettings();
    UpdateTriggerToolTip();
    if (g_FirmwareLevel >= 9) GetCalStatus();
    // serialTick polls according to these two buttons: after a reset it requests reports, and
    // images only when a grab is pending.
    SetButtonValue(ControlToolbar, QStringLiteral("reports"), nvforms::tbrPressed);
    SetButtonValue(ControlToolbar, QStringLiteral("images"), nvforms::tbrUnpressed);
    // For a serial camera serialTick starts the wait itself, when it requests a report.
    if (!connectionFlag(&_ImageConnection::get_IsSerial)) RestartTriggerWait();
    queryWord("VERIFY");
    const std::string verify = SettingParam(appSettings(), "VERIFY", 0);
    // Every reply but exactly NONE counts as on, an empty one included.
    g_VerificationOn = verify != "NONE";
    if (g_FirmwareLevel < 4) {
        ZkStatusBar1->SetCounts(0, 0, 0);
        ZkStatusBar1->SetCountColors(kCountsBackground, kPassColor, kFailColor);
        ZkStatusBar1->SetCountLabels(qs(LoadString(IDS_STATUS_TOTAL)), qs(LoadString(IDS_STATUS_PASS)),
                                     qs(LoadString(IDS_STATUS_FAIL)));
    }
    // Below level 4 the other windows are told OFF whatever the reply: level 3 with verification
    // on still sends VERIFICATION_OFF.
    const bool on = g_FirmwareLevel >= 4 && g_VerificationOn;
    CheckHResult(m_rconn->BroadcastMessage(nvcom::Bstr(kMainWindowName),
                                           nvcom::Bstr(on ? "VERIFICATION_ON" : "VERIFICATION_OFF"), nvcom::Bstr("")));
    // The rule acts on the camera the window shows, whatever the order of the coordinator's list.
    nvcom::ComPtr<IDvDevice> focus = focusDevice();
    if (!focus) nvforms::Raise(nvforms::kErrObjectNotSet);
    if (g_FirmwareLevel >= 9) g_VerifyType = GetVerifyTypeCode(verify);
    // Comes last because it depends on the level, the verify type and the trigger mode read above.
    setDropWhenBusy(focus.get(), DropWhenBusyFor(g_FirmwareLevel, g_VerifyType, m_bTriggered));
}

void BasicInterface::readTriggerSettings() {
    queryWord("TRIG");
    // Only exactly T means triggered; RestartTriggerWait does nothing otherwise.
    m_bTriggered = SettingParam(appSettings(), "TRIG", 0) == "T";
    queryWord("TRIG U");
    m_strUserTrigger = StripQuotes(SettingParam(appSettings(), "TRIG U", 0));
}

void BasicInterface::UpdateTargetLaserState() {
    if (!connectionFlag(&_ImageConnection::get_IsConnected)) return;
    queryWord("TARGET");
    const std::optional<int> entry = TargetLaserEntryOf(SettingParam(appSettings(), "TARGET", 0));
    // A reply that matches no menu entry leaves the menu and the button as they were.
    if (!entry) return;
    for (int i = 0; i <= 2; ++i)
        if (nvforms::Menu* m = menu(QStringLiteral("TargetLaser(%1)").arg(i).toLatin1().constData()))
            m->setChecked(i == *entry);
    // Entry 0 gives false and false, entry 1 true and false, entry 2 true and true.
    ZkStatusBar1->SetButtonState(QStringLiteral("laser"), *entry != 0, *entry == 2);
}

void BasicInterface::UpdateBeeperState() {
    if (!connectionFlag(&_ImageConnection::get_IsConnected)) return;
    queryWord("BEEP");
    // Case does not matter, so y counts as on too; any other reply, or none, is off.
    const bool on = QString::fromStdString(SettingParam(appSettings(), "BEEP", 0)).toUpper() == QLatin1String("Y");
    nvforms::Menu* beeper = menu("Beeper");
    if (beeper) beeper->setChecked(on);
    // The button follows the menu item where there is one, so the two agree; without it the reply
    // decides.
    ZkStatusBar1->SetButtonState(QStringLiteral("beep"), beeper ? beeper->Checked() : on);
}

void BasicInterface::UpdateTriggerToolTip() { ZkStatusBar1->SetTriggerToolTip(qs(TriggerToolTipText(m_strUserTrigger))); }

// Stops the wait in both cases: a hidden banner must not be brought back by a tick still due.
// RestartTriggerWait therefore calls this before it enables the timer, not after.
void BasicInterface::ShowTriggerWait(bool bShow) {
    TriggerTimer->setEnabled(false);
    ZkStatusBar1->ShowWaitingForTrigger(bShow);
}

void BasicInterface::RestartTriggerWait() {
    if (!m_bTriggered) return;
    ShowTriggerWait(false);
    TriggerTimer->setInterval(kTriggerWaitMs);
    TriggerTimer->setEnabled(true);
    Form_Resize();
}

void BasicInterface::TriggerTimer_Timer() {
    TriggerTimer->setEnabled(false);
    ShowTriggerWait(true);
}

void BasicInterface::m_rconn_OnNewRecord() { RestartTriggerWait(); }

void BasicInterface::m_iconn_OnBroadcastMessage(const QString& bstrSender, const QString& bstrMsg,
                                                const QString& bstrParam) {
    // This window's own broadcasts come back to it and are dropped here.
    if (bstrSender == QLatin1String(kMainWindowName) || !connectionFlag(&_ImageConnection::get_IsConnected)) return;
    RunHandler("m_iconn_OnBroadcastMessage", [&] {
        if (bstrMsg == QLatin1String("UPDATEIO")) {
            readTriggerSettings();
            UpdateTriggerToolTip();
            // Not covered by RestartTriggerWait, which returns early when the camera is no longer
            // triggered and would leave the banner standing.
            ShowTriggerWait(false);
            RestartTriggerWait();
        } else if (bstrMsg == QLatin1String("ROI")) {
            ShowSearchArea(false);
            // Any parameter other than ENABLE disables the button.
            if (nvforms::Button* roi = ControlToolbar->Buttons(QStringLiteral("roi")))
                roi->setEnabled(bstrParam == QLatin1String("ENABLE"));
        } else if (bstrMsg == QLatin1String("UPDATELASER")) {
            UpdateTargetLaserState();
        } else if (bstrMsg == QLatin1String("UPDATEBEEP")) {
            UpdateBeeperState();
        } else if (bstrMsg == QLatin1String("UPDATEDROPWHENBUSY")) {
            if (g_FirmwareLevel >= 9) scheduleExternalUpdate();
        }
    });
}

void BasicInterface::scheduleExternalUpdate() {
    // A running timer is not restarted, so repeated requests cannot keep pushing the read back:
    // requests at 0 and 60 ms are both served by the tick at 100 ms.
    if (tmrExternalUpdateScheduled->Enabled()) return;
    tmrExternalUpdateScheduled->setInterval(kScheduledUpdateMs);
    tmrExternalUpdateScheduled->setEnabled(true);
}

void BasicInterface::tmrExternalUpdateScheduled_Timer() {
    // Another window's exchange with the camera waits for its reply, or image files go over the
    // link: the next tick reads.
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    // Returning with the timer still enabled is what brings the next try.
    if (m_bSendingImageFiles ||
        (m_iconn && SUCCEEDED(m_iconn->get_ASCIIConnection(ascii.put())) && CameraExchangePending(ascii.get())))
        return;
    // Must come before the reset, which may arm the timer again for a busy link; stopping it
    // afterwards would cancel that retry.
    tmrExternalUpdateScheduled->setEnabled(false);
    m_iconn_OnConnectionReset();
}

}  // namespace zelkova
