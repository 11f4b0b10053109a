// The application mode dialog: the focused camera's basic run settings on one page (a preset
// application mode, trigger and edge, illumination, target laser, read time-out, report budget and
// the retry behaviour) with a summary in plain sentences. One program-wide instance, opened with
// ShowChildWindow; it follows the focused camera through a command connection of its own, edits a
// private mirror and writes it through ApplySettings on OK or Apply, then tells the program.
//
// Every query is the mirror's silent one: a setting the camera does not answer leaves its summary
// line out and its controls disabled (shown unknown), so no edit is taken that could not be
// written, and the window stays usable with any camera.
#pragma once

#include <string>
#include <vector>

#include "forms/controls.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"
#include "programs/zelkova/setup/appmoderules.h"

struct _Application;
struct _CommandConnection;
struct IDvASCIIConnection;

namespace zelkova {

class BasicApplication final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    static constexpr int kPidBoxes = 15;
    BasicApplication();
    ~BasicApplication() override;

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;

private:
    // connection and showing (basicapplication.cpp)
    void onConnectionEvent(int dispid, const QVariantList& args);
    void m_conn_OnConnectionReset();
    void m_conn_OnBroadcastMessage(const QString& sender, const QString& message);
    bool isConnected() const;
    bool haveControl() const;
    nvcom::ComPtr<IDvASCIIConnection> asciiConnection() const;
    bool query(const char* command);
    std::vector<std::string> params(const char* command) const;
    void LoadCaptions();
    void fillLighting(nvforms::ComboBox* box);
    void FillRetryModeList();
    void FillPidLists();
    std::vector<int16_t> ReadStoredPids(bool* complete);
    void ShowSettings();
    void showTrigger(std::string& summary, std::string& mode);
    void showIllumination(std::string& summary);
    void UpdateEnabledState(bool bHaveControl);
    // The enabling without asking the camera anything (the light channels as last read).
    void enableControls(bool bHaveControl);
    // Whether the camera gave the setting: a control of one it did not give stays disabled.
    bool known(const char* command) const;
    bool modeKnown() const;
    // After a load the camera stopped answering: what it did not give shows unknown, disabled.
    void showLoadStopped();
    bool changed() const;
    bool ApplyChanges();
    // the retry area (basicapplication_retry.cpp)
    void showRetry(std::string& summary);
    void showPidBoxes();
    void RetryMode_Click();
    void RetryTime_Change();
    void RetryTime_Validate(bool& Cancel);
    void RetryCount_Click();
    void InfiniteISWT_Click();
    void PID_Click(int index);
    void RetryLightPID_Click();
    void RetryLighting_Click();
    // the other handlers (basicapplication_edits.cpp)
    void setParam(const char* command, int index, const std::string& value);
    void MarkChanged();
    void enableWriting();
    void AppMode_Click();
    void TRIG_Enabled_Click();
    void TRIG_Polarity_Click();
    void Lighting_Click();
    const LightingChoice* chosenLighting(const nvforms::ComboBox* box) const;
    bool ExternalLightingAllowed();
    void Target_Click();
    void Timeout_Change();
    void TimeoutEdit_Validate(bool& Cancel);
    void DwellEdit_Validate(bool& Cancel);
    void typedTimeout(nvforms::TextBox* box, const char* command, long long top);
    void AdvancedIO_Click();
    void OK_Click();
    void Cancel_Click();
    void Apply_Click();

    nvcom::ComPtr<_CommandConnection> m_conn;
    zelkit::EventAdaptor m_connEvents;
    nvcom::ComPtr<_Application> m_app;
    bool m_bLoading = false;
    bool m_bUpdating = false;
    // Set while a typed value is taken as the focus leaves its box: the refresh then asks the
    // camera nothing, since running events inside a focus change loses the click that moved it.
    bool m_bCopyOnly = false;
    std::string m_sModeShown;
    std::string m_sTrig, m_sPhoto, m_sRetry, m_sIllum;
    bool m_bOldRetryFormat = false;
    int16_t m_nRetryLightParam = 0;

    nvforms::Label* App_Label = nullptr;
    nvforms::ComboBox* AppMode = nullptr;
    nvforms::Label* AppInfo = nullptr;
    nvforms::Frame* TRIG_Frame = nullptr;
    nvforms::CheckBox* TRIG_Enabled = nullptr;
    nvforms::Label* TrigPolarityLabel = nullptr;
    nvforms::ComboBox* TRIG_Polarity = nullptr;
    nvforms::CommandButton* AdvancedIO = nullptr;
    nvforms::Label* Lighting_Label = nullptr;
    nvforms::ComboBox* Lighting = nullptr;
    nvforms::Label* Target_Label = nullptr;
    nvforms::ComboBox* Target = nullptr;
    nvforms::Label* TimeoutLabel = nullptr;
    nvforms::TextBox* TimeoutEdit = nullptr;
    nvforms::Label* DwellLabel = nullptr;
    nvforms::TextBox* DwellEdit = nullptr;
    nvforms::Label* Label1 = nullptr;
    nvforms::Label* Label2 = nullptr;
    nvforms::Label* Retry_Label = nullptr;
    nvforms::ComboBox* RetryMode = nullptr;
    nvforms::TextBox* RetryTime = nullptr;
    nvforms::ComboBox* RetryCount = nullptr;
    nvforms::Label* RetryUnits = nullptr;
    nvforms::CheckBox* InfiniteISWT = nullptr;
    nvforms::Label* PID_Label = nullptr;
    nvforms::ComboBox* PID[kPidBoxes] = {};
    nvforms::Frame* RetryLightFrame = nullptr;
    nvforms::ComboBox* RetryLighting = nullptr;
    nvforms::ComboBox* RetryLightPID = nullptr;
    nvforms::CommandButton* OK = nullptr;
    nvforms::CommandButton* Cancel = nullptr;
    nvforms::CommandButton* Apply = nullptr;
};

}  // namespace zelkova
