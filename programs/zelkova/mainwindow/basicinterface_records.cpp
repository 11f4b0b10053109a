// BasicInterface: every record of the focused camera on the image view, the status bar's counts,
// failure text and transfer progress, the frame-rate overlay and the calibration status query.
#include <utility>

#include "forms/core/format.h"
#include "forms/core/runtimeerror.h"
#include "forms/menus.h"
#include "forms/prompter.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "imageview/DvImageView.h"
#include "kit/application.h"
#include "platform/com/bstr.h"
#include "platform/com/olefont.h"
#include "platform/com/variant.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/controls/overlays.h"
#include "programs/zelkova/controls/zkstatusbar.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/basicinterface_handlers.h"
#include "programs/zelkova/mainwindow/frmhisto.h"
#include "programs/zelkova/mainwindow/recorddisplay_rules.h"
#include "programs/zelkova/verification/calstatus_rules.h"
#include "tamsyn/IDvDecodeReport.h"
#include "tamsyn/IDvImageReport.h"
#include "tamsyn/IDvReportValues.h"
#include "tamsyn/IDvVerifyReport.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

constexpr int kFpsPeriodMs = 2000;
constexpr unsigned kBlack = 0;
constexpr unsigned kStatusLightRed = 0x8080FFu;
constexpr DWORD kFpsTextColor = 0xFFFF00;  // cyan
constexpr int kTransparent = 1;
constexpr double kFpsLeft = 8;
constexpr double kFpsTop = 6;
// The window's name, which every broadcast names as its sender.
constexpr const char* kSender = "BasicInterface";


LONG longOf(IDvCycleReport* rec, HRESULT (IDvCycleReport::*get)(LONG*)) {
    LONG v = 0;
    CheckHResult((rec->*get)(&v));
    return v;
}

// The Status of a verification report of a type with grade counts, read through its standard.
template <class I>
nvcom::ComPtr<IStatusValue> statusThrough(IDvVerifyReport* verify) {
    nvcom::ComPtr<I> typed;
    CheckHResult(verify->QueryInterface(I::IID_, typed.putVoid()));
    nvcom::ComPtr<IStatusValue> status;
    CheckHResult(typed->get_Status(status.put()));
    if (!status) nvforms::Raise(nvforms::kErrObjectNotSet);
    return status;
}

nvcom::ComPtr<IStatusValue> gradeStatus(IDvVerifyReport* verify, LONG type) {
    switch (type) {
    case 1: return statusThrough<IDvVerifyReportAIM>(verify);
    case 2: return statusThrough<IDvVerifyReportANSI>(verify);
    case 3: return statusThrough<IDvVerifyReportIAQG>(verify);
    case 4: return statusThrough<IDvVerifyReportDPM>(verify);
    case 5: return statusThrough<IDvVerifyReportISO>(verify);
    case 6: return statusThrough<IDvVerifyReportISOAIM>(verify);
    default: return {};
    }
}

}  // namespace

// The window's own records and transfers of its image connection (load step 20 advises them).
void BasicInterface::wireRecordDisplay() {
    using F = BasicInterface;
    nvforms::ConnectGuarded(&m_recordEvents, &zelkit::EventAdaptor::event, this, &F::recordEvent);
    connect(FPSTimer, &nvforms::TimerControl::Timer, this, &F::FPSTimer_Timer);
    nvforms::ConnectGuarded(menu("FPS"), &nvforms::Menu::Click, this, &F::FPS_Click);
}

// The wrapper's events by their dispatch ids (the wrappers number them apart from the object model).
void BasicInterface::recordEvent(int dispid, const QVariantList& args) {
    switch (dispid) {
    case zelkit::DISPID_OnNewRecord:
        if (!args.isEmpty()) m_iconn_OnNewRecord(args[0].value<nvforms::ComRef>());
        return;
    case zelkit::DISPID_OnDataTransferStarted: m_iconn_OnDataTransferStarted(); return;
    case zelkit::DISPID_OnDataTransferPercentComplete:
        if (!args.isEmpty()) m_iconn_OnDataTransferPercentComplete(args[0].toInt());
        return;
    case zelkit::DISPID_OnDataTransferAborted: m_iconn_OnDataTransferAborted(); return;
    default: return;
    }
}

void BasicInterface::addOwnOverlay() {
    FPSTimer->setInterval(kFpsPeriodMs);
    m_recordEvents.setObjectName(QStringLiteral("m_recordEvents"));
    CheckHResult(m_recordEvents.advise(m_iconn.get(), IID___ImageConnection));
    m_ownOverlay = DrawForwarder::Create([this](IDvDC* dc) { DvDrawObj_Draw(dc); });
    ImageCtl->DrawObjAdd(nvforms::ComRef(m_ownOverlay.get()), QStringLiteral("Zelkova"));
}

// An error of a report object ends the handler where it stands; it is written to the debug
// channel, never put in a box at the record rate.
void BasicInterface::m_iconn_OnNewRecord(const nvforms::ComRef& objReport) {
    RunHandler("m_iconn_OnNewRecord", [&] { showRecord(objReport); });
}

// Every record is taken, kept and counted as it comes. What is shown of it (the picture, the
// counts, the file name, the failure text, the histogram) follows the newest record at most once a
// screen frame: records arriving faster than the screen refreshes share one showing, as they would
// share the screen's next picture anyway.
void BasicInterface::showRecord(const nvforms::ComRef& objReport) {
    nvcom::ComPtr<IDvCycleReport> rec;
    if (objReport) objReport->QueryInterface(IDvCycleReport::IID_, rec.putVoid());
    if (!rec) nvforms::Raise(nvforms::kErrTypeMismatch);
    m_lastReport = rec;
    m_bReportRequested = false;
    nvcom::ComPtr<IDvImageReport> image;
    CheckHResult(rec->get_ReportImage(image.put()));
    if (m_bGrabPending && image) {
        nvcom::ComPtr<IPictureDisp> picture;
        CheckHResult(image->get_Image(picture.put()));
        if (picture) {
            m_bGrabPending = false;
            ControlToolbar->Buttons("reports")->setValue(0);
            ControlToolbar->Buttons("images")->setValue(0);
        }
    }
    if (m_fpsFrameCount == INT32_MAX) nvforms::Raise(nvforms::kErrOverflow);
    ++m_fpsFrameCount;
    m_queueText = std::to_string(longOf(rec.get(), &IDvCycleReport::get_AcqQueueAvail)) + "/" +
                  std::to_string(longOf(rec.get(), &IDvCycleReport::get_AcqQueueMax));
    // A file name stays shown until another replaces it, so one of a record shown with a later one
    // is still shown.
    if (image) {
        nvcom::Bstr file;
        CheckHResult(image->get_ImageFileName(file.put()));
        if (!file.str().empty()) m_fileNameToShow = file.str();
    }
    m_recordToShow = rec;
    m_recordDisplay.request();
}

void BasicInterface::showNewestRecord() {
    nvcom::ComPtr<IDvCycleReport> rec = std::move(m_recordToShow);
    if (!rec) return;
    RunHandler("m_iconn_OnNewRecord", [&] { displayRecord(rec.get()); });
}

void BasicInterface::displayRecord(IDvCycleReport* rec) {
    ImageCtl->NewRecord(nvforms::ComRef(rec));
    showCounts(rec);
    if (!m_fileNameToShow.empty()) ShowInfoMessage(std::exchange(m_fileNameToShow, std::string()));
    // While another client programs the camera the status field says so for as long as it lasts:
    // a record's result would blank it until the next refresh.
    if (m_programmedByMsg.isEmpty()) showResultStatus(rec);
    if (m_fHisto && m_fHisto->isVisible()) {
        nvcom::ComPtr<IDvImageReport> image;
        CheckHResult(rec->get_ReportImage(image.put()));
        m_fHisto->UpdateHistogram(m_histoROI.get(), image.get());
    }
}

// A record not yet shown is not shown any more (the camera's state is cleared, or the window goes).
void BasicInterface::dropPendingDisplay() {
    m_recordDisplay.cancel();
    m_recordToShow.reset();
    m_fileNameToShow.clear();
}

void BasicInterface::showResultStatus(IDvCycleReport* rec) {
    VARIANT_BOOL passed = VARIANT_FALSE;
    CheckHResult(rec->get_Passed(&passed));
    if (passed != VARIANT_FALSE) {
        ZkStatusBar1->SetStatusMsg(QString());
        return;
    }
    nvcom::ComPtr<IDvDecodeReport> decode;
    CheckHResult(rec->get_ReportDecode(decode.put()));
    nvcom::Bstr reason;
    if (decode) CheckHResult(decode->get_DecodeFailString(reason.put()));
    ZkStatusBar1->SetStatusMsg(qs(reason.str()), kBlack, kStatusLightRed);
}

void BasicInterface::showCounts(IDvCycleReport* rec) {
    nvcom::ComPtr<IDvVerifyReport> verify;
    CountMode mode = CountMode::Totals;
    if (ReadsVerification(g_FirmwareLevel)) {
        nvcom::ComPtr<IDvDecodeReport> decode;
        CheckHResult(rec->get_ReportDecode(decode.put()));
        VARIANT_BOOL decoded = VARIANT_FALSE;
        if (decode) CheckHResult(decode->get_Decoded(&decoded));
        CheckHResult(rec->get_VerifyReport(verify.put()));
        LONG enabled = 0;
        if (verify && decoded != VARIANT_FALSE) CheckHResult(verify->get_Enabled(&enabled));
        mode = CountModeOf(g_FirmwareLevel, decoded != VARIANT_FALSE, enabled);
    }
    const CountFieldsLook& look = CountLook(mode);
    auto labels = [&] {
        ZkStatusBar1->SetCountLabels(qs(LoadString(static_cast<StringId>(look.labelIds[0]))),
                                     qs(LoadString(static_cast<StringId>(look.labelIds[1]))),
                                     qs(LoadString(static_cast<StringId>(look.labelIds[2]))));
    };
    auto colors = [&] { ZkStatusBar1->SetCountColors(look.colors[0], look.colors[1], look.colors[2]); };
    if (mode == CountMode::Totals) {
        const auto counts = TotalCounts(longOf(rec, &IDvCycleReport::get_CountCycle),
                                        longOf(rec, &IDvCycleReport::get_CountPassed));
        ZkStatusBar1->SetCounts(counts[0], counts[1], counts[2]);
        colors();
        labels();
        return;
    }
    colors();
    labels();
    LONG type = 0;
    CheckHResult(verify->get_ReportType(&type));
    if (!HasGradeStatus(type)) return;
    const nvcom::ComPtr<IStatusValue> status = gradeStatus(verify.get(), type);
    LONG good = 0, fair = 0, poor = 0;
    CheckHResult(status->get_GoodCount(&good));
    CheckHResult(status->get_FairCount(&fair));
    CheckHResult(status->get_PoorCount(&poor));
    ZkStatusBar1->SetCounts(good, fair, poor);
}

void BasicInterface::FPSTimer_Timer() {
    m_fpsSamples[1] = static_cast<float>(m_fpsFrameCount) / 2;
    m_fpsFrameCount = 0;
}

// The check mark follows at once; the text shows at the next paint.
void BasicInterface::FPS_Click() {
    m_bShowFps = !m_bShowFps;
    menu("FPS")->setChecked(m_bShowFps);
}

void BasicInterface::DvDrawObj_Draw(IDvDC* dc) {
    VARIANT_BOOL connected = VARIANT_FALSE;
    if (!m_bShowFps || !m_iconn || FAILED(m_iconn->get_IsConnected(&connected)) || connected == VARIANT_FALSE ||
        !m_lastReport)
        return;
    if (!m_drawFontObject) {
        nvcom::FONTDESC desc;
        desc.lpstrName = "Small Fonts";
        desc.sizePoints = 7;
        nvcom::OleCreateFontIndirect(&desc, IFontDisp::IID_, m_drawFontObject.putVoid());
    }
    dc->SetFont(m_drawFontObject.get());
    dc->SetBkMode(kTransparent);
    dc->SetTextColor(kFpsTextColor);
    const std::string text = "FPS = " + nvforms::Format(m_fpsSamples[1], "#0.0") + " " + m_queueText;
    dc->TextOut(kFpsLeft, kFpsTop, nvcom::Bstr(text).get());
}

void BasicInterface::m_iconn_OnDataTransferStarted() {
    ZkStatusBar1->SetProgressPercent(0);
    ZkStatusBar1->ShowProgress(true);
}

// The end of a transfer lets polling go on, unless something holds it off (an upload in progress
// suspended it, and its resume restarts it).
void BasicInterface::m_iconn_OnDataTransferPercentComplete(int nPercent) {
    ZkStatusBar1->SetProgressPercent(static_cast<short>(nPercent));
    if (nPercent != 100) return;
    ZkStatusBar1->ShowProgress(false);
    if (!SerialHookSuspended()) SerialHook->setEnabled(true);
}

void BasicInterface::m_iconn_OnDataTransferAborted() {
    if (m_iconn)
        m_iconn->BroadcastMessage(nvcom::Bstr(kSender), nvcom::Bstr("DEBUGMSG"), nvcom::Bstr("Transfer Aborted"));
    ZkStatusBar1->ShowProgress(false);
    m_bReportRequested = false;
}

void BasicInterface::ShowInfoMessage(const std::string& msg) {
    m_infoShown = msg;
    ZkStatusBar1->SetInfoMsg(qs(msg));
    ClearInfoTimer->setEnabled(false);
}

void BasicInterface::SetReportsRequested(bool bOn) { g_ReportsRequested = bOn; }

_Application* BasicInterface::appSettings() {
    if (!m_appSettings)
        CheckHResult(nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_appSettings.putVoid()));
    return m_appSettings.get();
}

// The first parameter's text of a setting in the window's mirror; a setting without that
// parameter raises the language's error for a missing element.
void BasicInterface::GetCalStatus() {
    try {
        nvcom::ComPtr<IDvASCIIConnection> ascii;
        CheckHResult(m_iconn->get_ASCIIConnection(ascii.put()));
        CheckHResult(appSettings()->Query(ascii.get(), nvcom::Bstr("CALIBRATED")));
        const bool calibrated = CalibratedFromSetting(SettingParam(appSettings(), "CALIBRATED", 0));
        std::string text;
        if (calibrated) {
            nvcom::Bstr item("CALIBRATED_STRING");
            BSTR itemRef = item.get();
            nvcom::Bstr reply;
            CheckHResult(m_iconn->CommandQuery(&itemRef, reply.put()));
            text = CalibrationTextOf(reply.str());
        }
        CheckHResult(m_rconn->BroadcastMessage(nvcom::Bstr(kSender),
                                               nvcom::Bstr(calibrated ? "CALIBRATED" : "UNCALIBRATED"),
                                               nvcom::Bstr("")));
        g_CalStatusText = CalStatusText(calibrated, text);
    } catch (const nvforms::RuntimeError& e) {
        nvforms::MsgBox(CalStatusErrorText(kSender, e.number(), e.description()), nvforms::vbOKOnly,
                        CalStatusErrorTitle(kSender));
    }
}

}  // namespace zelkova
