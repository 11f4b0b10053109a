// The calibration dialog's camera work: taking control, reading every light's calibration state,
// the calibration run light by light, and the calibration records the camera sends back.
#include <ctime>
#include <exception>
#include <optional>
#include <string>

#include "forms/app.h"
#include "forms/core/clock.h"
#include "forms/core/lang.h"
#include "forms/prompter.h"
#include "local/debugmsg.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/askpassword.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/verification/dlgcalibrate.h"
#include "programs/zelkova/verification/dlgcalibrate_camera.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvDecodeReport.h"
#include "tamsyn/IDvReportValues.h"
#include "tamsyn/IDvVerifyReport.h"

namespace zelkova {
namespace {

// Word n of a reply as a number, counted from 0: a reply "X 85" gives 85 for n = 1. A missing word
// raises in CalWord before any conversion.
std::int32_t number(const std::string& reply, int n) { return nvforms::CLng(CalWord(reply, n)); }

// CurrentStatus of the standard's own report.
template <class Report>
bool statusOf(IDvVerifyReport* verify, std::int32_t& status) {
    nvcom::ComPtr<Report> report;
    // False means the report is not of this standard, and the caller tries the next one. Once the
    // interface is found the answer is true, with status 0 if the report carries no status value.
    if (FAILED(verify->QueryInterface(Report::IID_, report.putVoid())) || !report) return false;
    nvcom::ComPtr<IStatusValue> value;
    nvforms::CheckHResult(report->get_Status(value.put()));
    LONG s = 0;
    if (value) nvforms::CheckHResult(value->get_CurrentStatus(&s));
    status = s;
    return true;
}

// The fields of a cycle report that decide a calibration's outcome.
CalRecord readCalRecord(IDvCycleReport* report) {
    using nvforms::CheckHResult;
    CalRecord rec;
    VARIANT_BOOL learned = VARIANT_FALSE;
    CheckHResult(report->get_LearnExecuted(&learned));
    rec.learnExecuted = learned != VARIANT_FALSE;
    // Ordinary reads end here with the other fields at their defaults; only a record of a finished
    // learn is read further.
    if (!rec.learnExecuted) return rec;
    LONG light = 0;
    CheckHResult(report->get_SelectedLight(&light));
    rec.selectedLight = light;
    nvcom::ComPtr<IDvDecodeReport> decode;
    CheckHResult(report->get_ReportDecode(decode.put()));
    if (decode) {
        VARIANT_BOOL decoded = VARIANT_FALSE;
        CheckHResult(decode->get_Decoded(&decoded));
        rec.decoded = decoded != VARIANT_FALSE;
        nvcom::Bstr fail;
        CheckHResult(decode->get_DecodeFailString(fail.put()));
        rec.decodeFailString = fail.str();
    }
    nvcom::ComPtr<IDvVerifyReport> verify;
    CheckHResult(report->get_VerifyReport(verify.put()));
    if (!verify) return rec;
    LONG v = 0;
    CheckHResult(verify->get_Enabled(&v));
    rec.verifyEnabled = v;
    CheckHResult(verify->get_ReportType(&v));
    rec.reportType = v;
    CheckHResult(verify->get_CellUnit(&v));
    rec.cellUnit = v;
    CheckHResult(verify->get_ContrastMax(&v));
    rec.contrastMax = v;
    CheckHResult(verify->get_ContrastMin(&v));
    rec.contrastMin = v;
    CheckHResult(verify->get_CalMeanLight(&v));
    rec.calMeanLight = v;
    // A status is looked for only when the symbol was decoded and verification was on; otherwise
    // rec.status keeps its default.
    if (rec.decoded && rec.verifyEnabled != 0) {
        // The chain is used for its short circuit: it stops at the first standard whose interface
        // the report offers, so the order decides for a report that offers several.
        statusOf<IDvVerifyReportAIM>(verify.get(), rec.status) ||
            statusOf<IDvVerifyReportIAQG>(verify.get(), rec.status) ||
            statusOf<IDvVerifyReportQELS>(verify.get(), rec.status) ||
            statusOf<IDvVerifyReportISO>(verify.get(), rec.status) ||
            statusOf<IDvVerifyReportISOAIM>(verify.get(), rec.status);
    }
    return rec;
}

}  // namespace

// The same flow as the Symbology window's, with boxes without icons.
bool dlgCalibrate::TakeCalControl() {
    // No box is shown without a camera: the dialog just opens with the values the table already
    // has.
    if (!CalConnected(r_rconn.get())) return false;
    if (CalHaveControl(r_rconn.get())) return true;
    if (nvforms::MsgBox("Do you wish to control the camera " + CalDeviceName(r_rconn.get()) + "?",
                        nvforms::vbYesNo) != nvforms::vbYes) {
        nvforms::MsgBox("Cannot calibrate without control...");
        return false;
    }
    // The password comes before the command, so CONTROL is not sent when it is refused.
    if (!AskControlPassword()) return false;
    CalCommand(r_rconn.get(), "CONTROL");
    return true;
}

// Without control nothing is sent: the grid shows what the table held.
void dlgCalibrate::GetCalState() {
    nvforms::WaitGuard guard(this);
    try {
        // The questions in TakeCalControl can run events, so the dialog may be gone even when
        // control was gained.
        if (!TakeCalControl() || guard.formGone()) return;
        // Both replies are saved before startLive changes the trigger mode and scanLights the
        // light selection; Form_Unload builds its restore commands from them.
        m_savedLightCtl = CalQuery(r_rconn.get(), "LIGHT_CTL");
        m_savedTrig = CalQuery(r_rconn.get(), "TRIG");
        // Has to precede scanLights, which chooses the lights to visit by the g_XLightChannels
        // read here.
        readCalTargets();
        startLive();
        scanLights();
    } catch (const std::exception& e) {
        // Any standard exception is caught, such as one from the table's at(), and wrapped for
        // showError if it is not a runtime error. A failure midway leaves the table partly
        // refilled, and Form_Load still paints it.
        if (guard.formGone()) return;
        if (const auto* r = dynamic_cast<const nvforms::RuntimeError*>(&e)) showError("GetCalState", *r);
        else showError("GetCalState", nvforms::RuntimeError(nvforms::kErrAppDefined, e.what()));
    }
}

void dlgCalibrate::readCalTargets() {
    _ReportConnection* conn = r_rconn.get();
    g_CalTargetContrast = number(CalQuery(conn, "TARGET_CALIB_CONTRAST"), 1);
    g_CalTargetReflectanceMax = number(CalQuery(conn, "TARGET_CALIB_REFLECTANCE"), 1);
    const std::string contrastCal = CalQuery(conn, "CONTRASTCAL");
    g_CalTable[0].exposure = number(contrastCal, 2);
    g_CalTable[0].gain = number(contrastCal, 3);
    g_XLightChannels = number(CalQuery(conn, "XLIGHTCHANNELS"), 1);
    // For any other count the alias and g_CalLight keep their earlier values.
    if (g_XLightChannels == 0 || g_XLightChannels == 1 || g_XLightChannels == 10) {
        g_CalLight = g_XLightChannels == 0 ? 0 : 1;
        const std::string item = g_CalLight == 0 ? "XLIGHTCHANNEL_0_ALIASNAME" : "XLIGHTCHANNEL_1_ALIASNAME";
        // The camera keeps the name quoted; the grid shows it bare.
        g_XLightAliasName = Unquote(CalWord(CalQuery(conn, item), 1));
    }
    // All ten channel entries are read whatever the channel count; rows that are not in use simply
    // do not show them.
    for (int i = 1; i <= 10; ++i) {
        const std::string reply = CalQuery(conn, "XLIGHTCONTRASTCAL " + XLightName(i, false, ""));
        // The channel's name takes up a word of this reply, so exposure and gain are words 3 and 4
        // here, against 2 and 3 for CONTRASTCAL above.
        g_CalTable[static_cast<size_t>(i)].exposure = number(reply, 3);
        g_CalTable[static_cast<size_t>(i)].gain = number(reply, 4);
    }
    // The boxes are filled last, so a query that raises above leaves them without the camera's
    // values.
    txtCalTargetContrast->setText(QString::number(g_CalTargetContrast));
    txtCalTargetReflectanceMax->setText(QString::number(g_CalTargetReflectanceMax));
}

void dlgCalibrate::scanLights() {
    _ReportConnection* conn = r_rconn.get();
    // Read before the scan changes it, so that the light in use can be selected again at the end.
    const std::string selection = CalQuery(conn, "LIGHT_CTL");
    if (g_XLightChannels == 0 || g_XLightChannels == 1) {
        if (CalConnected(conn)) {
            const bool own = g_XLightChannels == 0;
            // The camera's own lighting needs ILLUM on and the external selection off; a single
            // external channel needs the reverse.
            CalCommand(conn, own ? "ILLUM ON" : "ILLUM OFF");
            CalCommand(conn, own ? "LIGHT_CTL OFF" : "LIGHT_CTL 90");
            noteSent(own ? "LIGHT_CTL OFF" : "LIGHT_CTL 90");
            g_CalLight = g_XLightChannels;
            readLight(g_CalLight, "", false);
        }
    } else {
        // Any count other than 0 or 1 visits all ten channels, matching the ten rows of the grid.
        for (int i = 1; i <= 10; ++i) {
            // Once the connection is lost the remaining channels are passed over, and their
            // entries keep what they held.
            if (!CalConnected(conn)) continue;
            CalCommand(conn, "ILLUM OFF");
            g_CalLight = i;
            const std::string name = XLightName(i, false, g_XLightAliasName);
            CalCommand(conn, "LIGHT_CTL " + name);
            noteSent("LIGHT_CTL " + name);
            readLight(i, name, true);
        }
    }
    if (!CalConnected(conn)) return;
    // Without a usable reply nothing is sent, and the camera stays on the light scanned last.
    if (const std::optional<std::string> back = LightCtlRestoreCommand(selection)) {
        CalCommand(conn, *back);
        noteSent(*back);
    }
}

// Most of these queries name no light and answer for the one selected, so the caller must have
// sent its LIGHT_CTL command first.
void dlgCalibrate::readLight(int light, const std::string& name, bool named) {
    _ReportConnection* conn = r_rconn.get();
    CalEntry& entry = g_CalTable.at(static_cast<size_t>(light));
    entry.cellUnit = number(CalQuery(conn, "CELL_UNIT"), 1);
    const std::string contrast = CalQuery(conn, "CONTRAST");
    entry.contrastMax = number(contrast, 1);
    entry.contrastMin = number(contrast, 2);
    entry.reflectance = number(CalQuery(conn, "CAL_MEAN_LIGHT"), 1);
    const std::string stringItem = named ? "CALIBRATED_STRING " + name : "CALIBRATED_STRING";
    const std::optional<std::string> stored = StoredCalText(CalQuery(conn, stringItem), stringItem);
    // Raising here ends the whole scan, not just this light: GetCalState catches it and shows the
    // error.
    if (!stored) nvforms::Raise(nvforms::kErrInvalidProcedureCall);
    // With a name in the query the name is word 1 of the reply and the flag word 2; without one
    // the flag is word 1.
    const std::string flag =
        named ? CalWord(CalQuery(conn, "CALIBRATED " + name), 2) : CalWord(CalQuery(conn, "CALIBRATED"), 1);
    ReadCalEntry(flag, *stored, named, entry);
}

// ---- the run ----

void dlgCalibrate::ManageCalibration() {
    nvforms::WaitGuard guard(this);
    try {
        g_CalResultLight = -1;
        // The light that decides the run: entry 0 without external channels, otherwise channel 1.
        const int first = g_XLightChannels != 0 ? 1 : 0;
        g_CalLight = first;
        // Old texts are cleared so that the success test further down cannot pass on the result of
        // an earlier run. The measured numbers stay until a new record replaces them.
        for (int i = 0; i <= 10; ++i) {
            g_CalTable[static_cast<size_t>(i)].statusText.clear();
            g_CalTable[static_cast<size_t>(i)].errorText.clear();
        }
        if (g_XLightChannels == 1) calibrateLight(1, "LIGHT_CTL 90", false);
        else if (g_XLightChannels == 0) calibrateLight(0, "LIGHT_CTL OFF", false);
        else
            for (int i = 1; i <= 10 && !guard.formGone(); ++i)
                calibrateLight(i, "LIGHT_CTL " + XLightName(i, false, g_XLightAliasName), true);
        if (guard.formGone() || !CalConnected(r_rconn.get())) return;
        // The loop leaves the last channel selected, so the first light is chosen again before the
        // outcome is reported.
        const std::string selectFirst =
            first != 0 ? "LIGHT_CTL " + XLightName(first, false, g_XLightAliasName) : std::string("LIGHT_CTL OFF");
        CalCommand(r_rconn.get(), selectFirst);
        noteSent(selectFirst);
        g_CalLight = first;
        // Only the first light decides. If channel 1 passes and channel 4 fails, the run counts as
        // passed and the failure shows in row 4 alone.
        if (!g_CalTable[static_cast<size_t>(first)].statusText.empty()) {
            g_Calibrated = true;
            // Makes closeDialog broadcast CALIBRATED.
            m_calibrated = true;
            CalCommand(r_rconn.get(), "CELL_UNIT_REPORT MILS");
        } else {
            nvforms::MsgBox("The calibration on the currently selected light (" +
                                XLightName(first, true, g_XLightAliasName) + ") was unsuccessful!",
                            nvforms::vbOKOnly | nvforms::vbCritical, std::string("Calibration Failure"));
            // The box runs events while it is open, so the dialog may have been closed under it.
            if (guard.formGone()) return;
            CalCommand(r_rconn.get(), "CELL_UNIT_REPORT PIXELS");
        }
    } catch (const nvforms::RuntimeError& e) {
        // An error at one light ends the run for those after it. It goes no further than this, so
        // the button's handler continues with its repaint.
        if (!guard.formGone()) showError("ManageCalibration", e);
    }
}

void dlgCalibrate::calibrateLight(int light, const std::string& selection, bool named) {
    _ReportConnection* conn = r_rconn.get();
    // A run repeated on the same light would otherwise find its number still here and end the wait
    // before the new record arrives.
    g_CalResultLight = -1;
    if (CalConnected(conn)) {
        CalCommand(conn, selection);
        noteSent(selection);
        g_CalLight = light;
    }
    // SetLight starts the learn and returns without the result, which comes as an event during the
    // wait.
    SetLight();
    waitForRecord(light);
    // conn is a plain copy of the pointer that Form_Unload releases, so it must not be used once
    // the dialog has been unloaded.
    if (!IsLoaded()) return;
    const std::string name = XLightName(light, false, g_XLightAliasName);
    const std::string flag =
        named ? CalWord(CalQuery(conn, "CALIBRATED " + name), 2) : CalWord(CalQuery(conn, "CALIBRATED"), 1);
    const CalEntry& entry = g_CalTable.at(static_cast<size_t>(g_CalLight));
    // The camera's own flag chooses which text is sent to it. After a wait that ran out both texts
    // may still be empty from the clearing at the start of the run.
    CalCommand(conn, CalStringCommand(flag == "FALSE" ? entry.errorText : entry.statusText));
}

void dlgCalibrate::SetLight() {
    _ReportConnection* conn = r_rconn.get();
    if (!CalConnected(conn)) return;
    // The targets are sent before LEARN CALIBRATE so that the learn works with the values just
    // entered. Each command must be acknowledged, and a refusal raises and ends the run in
    // ManageCalibration.
    CalCommand(conn, "APERTURE AUTO");
    CalCommand(conn, "TARGET_CALIB_CONTRAST " + std::to_string(g_CalTargetContrast));
    CalCommand(conn, "TARGET_CALIB_REFLECTANCE " + std::to_string(g_CalTargetReflectanceMax));
    CalCommand(conn, "LEARN CALIBRATE");
    CalCommand(conn, "vt 2");
}

// The record arrives as an event, so events run while waiting; the wait ends with the record, on
// the runtime's clock, or when the dialog is gone.
void dlgCalibrate::waitForRecord(int light) {
    nvforms::Clock& clock = nvforms::clock();
    // Started at 1000, the wait gives up at 6000. Running out raises nothing: the light simply has
    // no record, and calibrateLight goes on.
    const std::int64_t start = clock.now();
    while (IsLoaded() && g_CalResultLight != light && clock.now() - start < kRecordWaitMs) nvforms::DoEvents();
}

void dlgCalibrate::onRecordEvent(int dispid, const QVariantList& args) {
    // An argument of another type casts to an empty reference, which the handler drops.
    if (dispid == zelkit::DISPID_OnNewRecord && !args.isEmpty())
        r_rconn_OnNewRecord(qvariant_cast<nvforms::ComRef>(args.at(0)));
}

void dlgCalibrate::r_rconn_OnNewRecord(const nvforms::ComRef& objReport) {
    try {
        nvcom::ComPtr<IDvCycleReport> report;
        if (!objReport || FAILED(objReport->QueryInterface(IDvCycleReport::IID_, report.putVoid())) || !report) return;
        const CalRecord record = readCalRecord(report.get());
        // Counted before the light number is checked, so records with a number out of range are
        // included.
        if (record.learnExecuted) ++m_recordsSeen;
        const std::int32_t light = record.selectedLight;
        // A light number IsCalLight rejects is given the spare last entry, so at() cannot throw
        // and no shown light is overwritten; light 3 gets entry 3.
        CalEntry& entry = g_CalTable.at(IsCalLight(light) ? static_cast<size_t>(light) : kCalTableSize - 1);
        switch (ApplyCalRecord(record, PresentCalDateText(), entry)) {
        // This is what ends waitForRecord. In the other cases the wait goes on until a fitting
        // record arrives or the time is up.
        case CalRecordUse::Stored: g_CalResultLight = light; break;
        case CalRecordUse::OutOfRange:
            DebugWndMsg(DWM_WARNING, "dlgCalibrate r_rconn_OnNewRecord: calibration record for light %d ignored",
                        static_cast<int>(light));
            break;
        case CalRecordUse::Ignored: break;
        }
    } catch (const nvforms::RuntimeError& e) {
        // Shown here because the call comes from event delivery, not from the code that started
        // the run.
        showError("r_rconn_OnNewRecord", e);
    }
}

}  // namespace zelkova
