// The Symbology window: which code types the focus camera decodes (Data Matrix and a list of
// barcode types), the verification standard it grades against with its quality ranges, and its
// extended light channels. The program holds one instance, shown modeless and owned by the main
// window; a second opening only brings it forward. It reads every setting it shows at load and
// whenever the camera or its settings change, and writes them all back on OK and Apply (only while
// this computer controls the camera). What it decides without a display lives in
// symbologyrules.h, graderange.h and lightrules.h.
#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>
#include <string>

#include "forms/comvalue.h"
#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "kit/appsetting_interfaces.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"
#include "programs/zelkova/verification/dlgaimdpmcompliance.h"
#include "programs/zelkova/verification/dlgcalibrate.h"
#include "programs/zelkova/verification/graderange.h"

namespace nvforms {
class TimerControl;
}

namespace zelkova {

class SelectList;

class Symbology final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    static constexpr int kUpdateDelayMs = 1000;
    static constexpr long kLightOffTimeoutMs = 500;

    Symbology();
    ~Symbology() override;

    std::int32_t GetMask() const { return m_barcodeMask; }
    // Shows the mask in the list without marking the window changed.
    void PutMask(std::int32_t mask);

    // What a test reads.
    bool changed() const { return m_changed; }
    const std::string& verifyWord() const { return m_verify; }
    _ReportConnection* connection() const { return m_conn.get(); }
    dlgAIMDPMCompliance* aimDpmDialog() const { return m_aimDpmDialog; }

    // Shows whether the camera reports itself calibrated (and the text stored with it) in the
    // status label, and keeps that text program-wide for the verification report window.
    void GetCalStatus();

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;

private:
    // Connection events.
    void onConnEvent(int dispid, const QVariantList& args);
    void m_conn_OnConnectionReset();
    void m_conn_OnBroadcastMessage(const QString& message);
    void m_conn_OnNewRecord(const nvforms::ComRef& objReport);

    // The read and the write-back (symbology_settings.cpp).
    void readSettings();
    void readLightSettings(IDvASCIIConnection* conn);
    void ReadVerEnableSettings();
    void ApplyChanges();
    bool haveControl() const;
    bool isConnected() const;
    void broadcast(const char* message);

    // The window's state into its controls (symbology_verify.cpp).
    void RefreshControls();
    void ShowBarcodeMask();
    void ShowGradeRange(int group, const std::string& range);
    std::string GetGradeRange(int group) const;
    void ShowVerEnableSetting(int group, const std::string& text);
    void showVerificationFrames(int option);
    void showLightFrame();
    void EnableEditing(bool bHaveControl);
    void MarkChanged();
    void StartUpdateTimer();
    bool chooseAimDpm();
    void filterKey(nvforms::TextBox* box, int& KeyAscii);

    // Handlers.
    void Barcodes_Click();
    void EnableBarcodes_Click();
    void EnableMatrix_Click();
    void Verification_Click(int Index);
    void GradeCommand_Click(int Index);
    void VerenableCheck_Click(int Index);
    void Light10Option_Click(int Index);
    void Light1Option_Click(int Index);
    void Wavelength0_KeyPress(int& KeyAscii);
    void Wavelength1_KeyPress(int& KeyAscii);
    void AliasName0_KeyPress(int& KeyAscii);
    void AliasName1_KeyPress(int& KeyAscii);
    void Wavelength0_Validate(bool& Cancel);
    void Wavelength1_Validate(bool& Cancel);
    void AliasName0_Validate(bool& Cancel);
    void AliasName1_Validate(bool& Cancel);
    void OK_Click();
    void Cancel_Click();
    void Apply_Click();
    void tmrUpdate_Timer();

    // The calibration run (symbology_calibrate.cpp).
    void CalibrateButton_Click();
    bool TakeControlForCalibration();
    void runCalibration();
    void showCalibrateStatus(bool visible);

    void validateWavelength(nvforms::TextBox* box);
    void validateAliasName(nvforms::TextBox* box, int channel);
    void setCacheParam(const std::string& command, int index, const std::string& value);

    nvcom::ComPtr<_ReportConnection> m_conn;
    zelkit::EventAdaptor m_connEvents;
    nvcom::ComPtr<_Application> m_app;
    QPointer<dlgAIMDPMCompliance> m_aimDpmDialog;
    QPointer<dlgCalibrate> m_calibrateDialog;

    bool m_changed = false;
    bool m_loading = false;
    bool m_updating = false;
    bool m_calibrating = false;
    std::int32_t m_barcodeMask = 0;
    std::int32_t m_numBC = 0;
    std::int32_t m_numDM = 0;
    std::string m_verify = "NONE";
    std::string m_verifyPrevious;
    int m_acceptedIndex = 0;  // the option of the last accepted choice
    std::int32_t m_xlightChannels = -1;
    std::string m_wavelength0, m_aliasName0, m_wavelength1, m_aliasName1;

    // Controls (bound by name).
    nvforms::CheckBox* EnableMatrix = nullptr;
    nvforms::CheckBox* EnableBarcodes = nullptr;
    SelectList* Barcodes = nullptr;
    nvforms::OptionButton* Verification[7] = {};
    nvforms::Frame* QualityRangeFrame = nullptr;
    nvforms::Frame* DPMFrame = nullptr;
    nvforms::Frame* GradeFrame[11] = {};
    nvforms::CommandButton* GradeCommand[55] = {};
    nvforms::CheckBox* VerenableCheck[10] = {};
    nvforms::Frame* XLight0Frame = nullptr;
    nvforms::Frame* XLight1Frame = nullptr;
    nvforms::Frame* XLight10Frame = nullptr;
    nvforms::TextBox* AliasName0 = nullptr;
    nvforms::TextBox* Wavelength0 = nullptr;
    nvforms::TextBox* AliasName1 = nullptr;
    nvforms::TextBox* Wavelength1 = nullptr;
    nvforms::OptionButton* Light1Option[2] = {};
    nvforms::OptionButton* Light10Option[11] = {};
    nvforms::CommandButton* OK = nullptr;
    nvforms::CommandButton* Apply = nullptr;
    nvforms::CommandButton* CalibrateButton = nullptr;
    nvforms::Label* lblCalibrateStatus = nullptr;
    nvforms::TimerControl* tmrUpdate = nullptr;
};

}  // namespace zelkova
