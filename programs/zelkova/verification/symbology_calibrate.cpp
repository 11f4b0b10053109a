// The Symbology window's calibration: the Calibrate button puts the camera into the state the
// calibration needs, runs the calibration dialog modally while the window is hidden, then puts the
// camera back and reads everything again; the status label shows whether the camera reports
// itself calibrated.
#include <exception>
#include <string>
#include <vector>

#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "forms/prompter.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/askpassword.h"
#include "programs/zelkova/base/mainservices.h"
#include "programs/zelkova/verification/calibrationrules.h"
#include "programs/zelkova/verification/calstatus_rules.h"
#include "programs/zelkova/verification/dlgcalibrate.h"
#include "programs/zelkova/verification/dlgcalibrate_camera.h"
#include "programs/zelkova/verification/symbology.h"
#include "programs/zelkova/verification/symbologyrules.h"
#include "programs/zelkova/verification/verificationcommon.h"

namespace zelkova {
namespace {

constexpr const char* kClickProcedure = "CalibrateButton_Click";

void showClickError(const nvforms::RuntimeError& e) {
    nvforms::MsgBox(GuardedErrorText(kSymbologyWindowName, kClickProcedure, e.number(), e.description()), nvforms::vbOKOnly,
                    GuardedErrorTitle(kSymbologyWindowName, kClickProcedure));
}

// Any failure as the runtime's error, so one box tells it.
nvforms::RuntimeError asRuntimeError(const std::exception& e) {
    if (const auto* r = dynamic_cast<const nvforms::RuntimeError*>(&e)) return *r;
    return nvforms::RuntimeError(nvforms::kErrAppDefined, e.what());
}

// Puts back what the calibration changed, whichever way the run ends: each restore is tried even
// when an earlier one failed. A slow camera may still owe the answer to a command of the same word
// (the dialog's last): the restore waits for it. What could not be put back is told in words once
// they have all been tried, with what the camera is left with.
class TemporaryState {
public:
    explicit TemporaryState(_ReportConnection* conn) : m_conn(conn) {}
    TemporaryState(const TemporaryState&) = delete;
    TemporaryState& operator=(const TemporaryState&) = delete;
    ~TemporaryState() { restore(); }

    // Asks each item and changes what is not in the calibration state yet; a change the camera
    // refused is not remembered (nothing changed), and raises.
    void enter() {
        for (CalItem item : kCalItems) {
            const std::string word1 = CalWord(CalQuery(m_conn, CalItemQuery(item)), 1);
            if (const std::optional<TempChange> change = TemporaryChangeFor(item, word1)) {
                CalCommand(m_conn, change->command);
                m_made.push_back(*change);
            }
        }
    }

    void restore() noexcept {
        std::string told;
        const std::vector<std::string> restores = RestoresOf(m_made);
        for (size_t i = 0; i < restores.size(); ++i) {
            try {
                CalRestore(m_conn, restores[i]);
            } catch (const std::exception& e) {
                // The restores go in the reverse order of the changes.
                const std::string& madeWith = m_made[m_made.size() - 1 - i].command;
                told += (told.empty() ? "" : "\n") + RestoreFailureText(restores[i], asRuntimeError(e).description(), madeWith);
            }
        }
        m_made.clear();
        if (!told.empty())
            nvforms::MsgBox(told, nvforms::vbOKOnly | nvforms::vbExclamation,
                            GuardedErrorTitle(kSymbologyWindowName, kClickProcedure));
    }

private:
    _ReportConnection* m_conn;
    std::vector<TempChange> m_made;
};

}  // namespace

void Symbology::showCalibrateStatus(bool visible) {
    CalibrateButton->setVisible(visible);
    lblCalibrateStatus->setVisible(visible);
}

void Symbology::CalibrateButton_Click() {
    m_calibrating = true;
    struct EndOfRun {
        QPointer<Symbology> window;
        ~EndOfRun() {
            if (window) window->m_calibrating = false;
        }
    } end{this};
    nvforms::WaitGuard guard(this);
    if (!TakeControlForCalibration()) {
        if (guard.formGone()) return;
        nvforms::MsgBox("Must be connected to a camera in order to perform calibration",
                        nvforms::vbOKOnly | nvforms::vbExclamation);
        return;
    }
    if (guard.formGone()) return;
    if (XLight1Frame->Visible() && Light1Option[0]->Visible() && Light1Option[0]->Value()) {
        nvforms::MsgBox("Calibration cannot be done with this lighting type OFF",
                        nvforms::vbOKOnly | nvforms::vbInformation, std::string("Calibration requires lighting to be ON"));
        return;
    }
    runCalibration();
    if (guard.formGone()) return;
    m_conn_OnConnectionReset();
    m_calibrateDialog = nullptr;
}

// The temporary state, the dialog, and the restores on every way out; the window is shown again
// whatever happened.
void Symbology::runCalibration() {
    nvforms::WaitGuard guard(this);
    bool hidden = false;
    TemporaryState state(m_conn.get());
    try {
        state.enter();
        if (g_FirmwareLevel < 9) {
            nvforms::MsgBox("Unable to calibrate this version of Corvane firmware",
                            nvforms::vbOKOnly | nvforms::vbExclamation, std::string("Upgrade Firmware"));
            return;
        }
        if (m_changed &&
            nvforms::MsgBox("Do you wish to apply the current changes before calibrating?\nNote: Uncommitted "
                            "changes may be lost!",
                            nvforms::vbYesNo | nvforms::vbQuestion) == nvforms::vbYes) {
            if (guard.formGone()) return;
            ApplyChanges();
        }
        if (guard.formGone()) return;
        m_calibrateDialog = nvforms::Forms::LoadNew<dlgCalibrate>(QStringLiteral("dlgCalibrate"));
        Hide();
        hidden = true;
        nvforms::DoEvents();
        nvforms::Screen::setMousePointer(nvforms::vbHourglass);
        MainWindowServices* main = MainServices();
        if (m_calibrateDialog && m_calibrateDialog->IsLoaded())
            m_calibrateDialog->Show(nvforms::vbModal, main ? &main->OwnerForm() : nullptr);
        if (m_calibrateDialog && m_calibrateDialog->IsLoaded()) m_calibrateDialog->Unload();
    } catch (const std::exception& e) {
        if (!guard.formGone()) showClickError(asRuntimeError(e));
    }
    if (guard.formGone()) return;
    if (hidden) {
        Show();
        nvforms::DoEvents();
    }
}

bool Symbology::TakeControlForCalibration() {
    if (!isConnected()) return false;
    if (haveControl()) return true;
    if (nvforms::MsgBox("Do you wish to control the camera " + CalDeviceName(m_conn.get()) + "?",
                        nvforms::vbYesNo | nvforms::vbQuestion) != nvforms::vbYes) {
        nvforms::MsgBox("Cannot calibrate without control...", nvforms::vbOKOnly | nvforms::vbExclamation);
        return false;
    }
    if (!AskControlPassword()) return false;
    try {
        CalCommand(m_conn.get(), "CONTROL");
    } catch (const nvforms::RuntimeError& e) {
        showClickError(e);
        return false;
    }
    return true;
}

// Without a camera there is nothing to ask, and the label keeps what it shows.
void Symbology::GetCalStatus() {
    if (!isConnected()) return;
    try {
        const bool calibrated = CalibratedFromSetting(CalWord(CalQuery(m_conn.get(), "CALIBRATED"), 1));
        const std::string text = calibrated ? CalibrationTextOf(CalQuery(m_conn.get(), "CALIBRATED_STRING")) : "";
        const std::string caption = CalStatusText(calibrated, text);
        lblCalibrateStatus->setBackColor(calibrated ? kCalibratedColour : kNotCalibratedColour);
        lblCalibrateStatus->setCaption(QString::fromStdString(caption));
        g_CalStatusText = caption;
    } catch (const nvforms::RuntimeError& e) {
        nvforms::MsgBox(CalStatusErrorText(kSymbologyWindowName, e.number(), e.description()), nvforms::vbOKOnly,
                        CalStatusErrorTitle(kSymbologyWindowName));
    }
}

}  // namespace zelkova
