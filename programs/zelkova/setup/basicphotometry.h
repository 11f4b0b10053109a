// The photometry window: automatic or manual photometry with the exposure and gain of manual
// photometry, the image preprocessing and the negative image of the focus camera, each written at
// once (on a serial camera a slider or typed change waits for the window's next write), and the
// exposure and gain of every image that arrives. On cameras that verify, a change that would void
// the camera's verification calibration asks first. The program holds one instance, shown
// modeless. What it decides without a display lives in photometryrules.h.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "forms/comvalue.h"
#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "kit/appsetting_interfaces.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"

namespace nvforms {
class Slider;
class TimerControl;
}  // namespace nvforms

namespace zelkova {

class BasicPhotometry final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    static constexpr int kUpdateDelayMs = 1000;
    static constexpr long kContrastCalTimeoutMs = 500;

    BasicPhotometry();
    ~BasicPhotometry() override;

    // What a test reads.
    bool settingsRead() const { return m_bSettingsRead; }
    _ImageConnection* connection() const { return m_conn.get(); }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;

private:
    // One of the two sliders with its box and the members that follow it.
    struct Axis {
        nvforms::Slider* slider;
        nvforms::TextBox* text;
        std::int32_t& value;
        std::int32_t& shown;
        bool& inChange;
        bool& force;
        int param;
    };
    Axis exposureAxis();
    Axis gainAxis();

    // Connection events.
    void onConnEvent(int dispid, const QVariantList& args);
    void m_conn_OnConnectionReset();
    void m_conn_OnBroadcastMessage(const QString& message);
    void m_conn_OnNewRecord(const nvforms::ComRef& objReport);

    // The camera's settings (basicphotometry_settings.cpp).
    bool readSettings();
    bool isConnected() const;
    bool haveControl() const;
    bool isSerial() const;
    bool asciiConnected() const;
    nvcom::ComPtr<IDvASCIIConnection> asciiConnection() const;
    std::optional<std::string> param(const std::string& command, size_t index) const;
    void setParam(const std::string& command, int index, const std::string& value);
    void ApplyChanges();
    void writeNow();
    bool canWrite() const;
    bool CancelCalibration();
    bool ConfirmCalibrationCancel();

    // Filling the controls.
    void LoadCaptions();
    void ShowSettings();
    void showSettingsSteps();
    void showAxis(const Axis& a, const std::optional<std::string>& value);
    void showMode(const std::optional<std::string>& mode);
    void EnableControls();
    void ScheduleUpdate();

    // Handlers.
    void restoreMode();
    void Auto_Click();
    void Manual_Click();
    void Exposure_Change();
    void Gain_Change();
    void axisChanged(const Axis& a);
    void takeAxisChange(const Axis& a);
    void ExposureText_KeyPress(int& KeyAscii);
    void GainText_KeyPress(int& KeyAscii);
    void enterTyped(int& KeyAscii, void (BasicPhotometry::*validate)(bool&));
    void ExposureText_Validate(bool& Cancel);
    void GainText_Validate(bool& Cancel);
    void validateTyped(const Axis& a, bool& Cancel);
    void DigitsOnly(int& KeyAscii);
    void PreprocMethod_Click();
    void PreprocIter_Click();
    void NegativeImage_Click();
    void UpdateTimer_Timer();

    nvcom::ComPtr<_ImageConnection> m_conn;
    zelkit::EventAdaptor m_connEvents;
    nvcom::ComPtr<_Application> m_app;

    bool m_bSettingsRead = false;
    bool m_bReadRefusedBusy = false;  // the last read was not sent: the link was busy
    bool m_bUpdating = false;
    bool m_bAutoValuesSeen = false;
    std::int32_t m_lAutoGain = 0, m_lAutoExposure = 0;
    std::int32_t m_lExposure = 0, m_lExposureShown = 0;
    std::int32_t m_lGain = 0, m_lGainShown = 0;
    bool m_bCalCancelConfirmed = false;
    bool m_bInExposureChange = false, m_bInGainChange = false;
    bool m_bForceExposure = false, m_bForceGain = false;
    // The string table texts the window keeps: the methods, then the photometry line's parts.
    std::string m_methodTexts[5];
    std::string m_expText, m_gainText, m_usecText, m_dbText;

    // Controls (bound by name).
    nvforms::OptionButton* Auto = nullptr;
    nvforms::OptionButton* Manual = nullptr;
    nvforms::Slider* Exposure = nullptr;
    nvforms::TextBox* ExposureText = nullptr;
    nvforms::Label* ExposureLabel = nullptr;
    nvforms::Slider* Gain = nullptr;
    nvforms::TextBox* GainText = nullptr;
    nvforms::Label* GainLabel = nullptr;
    nvforms::Frame* PreprocessFrame = nullptr;
    nvforms::Label* PreprocMethodLabel = nullptr;
    nvforms::ComboBox* PreprocMethod = nullptr;
    nvforms::Label* PreprocIterLabel = nullptr;
    nvforms::ComboBox* PreprocIter = nullptr;
    nvforms::CheckBox* NegativeImage = nullptr;
    nvforms::Label* lblCalibrationWarning = nullptr;
    nvforms::Label* PhotoInfo = nullptr;
    nvforms::TimerControl* UpdateTimer = nullptr;
};

}  // namespace zelkova
