// The I/O settings dialog: how the focused camera is triggered, its I/O mode and signal duration,
// and (below the assignable-lines level) the polarities of its outputs, or (from it) the lines the
// mode needs with a button to the I/O assignment editor. One program-wide instance, opened with
// ShowChildWindow; it follows the focused camera through a command connection of its own, edits a
// private mirror, writes through ApplySettings and then tells the program with "UPDATEIO".
#pragma once

#include <string>
#include <vector>

#include "forms/controls.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"
#include "programs/zelkova/setup/iosettingsrules.h"

struct _Application;
struct _CommandConnection;
struct IDvASCIIConnection;

namespace zelkova {

class frmIOSettings final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmIOSettings();
    ~frmIOSettings() override;

    // The text without its first and last character ("" for fewer than two).
    std::string StripQuotes(const std::string& text) const;

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;

private:
    // connection
    void onConnectionEvent(int dispid, const QVariantList& args);
    void m_conn_OnConnectionReset();
    void m_conn_OnControlStatusChanged();
    void m_conn_OnBroadcastMessage(const QString& sender, const QString& message);
    bool isConnected() const;
    bool haveControl() const;
    nvcom::ComPtr<IDvASCIIConnection> asciiConnection() const;
    // showing
    void buildModeList();
    void EnableControls(bool bEnable);
    void QueryIOSettings();
    void ShowIOSettings();
    void showModeControls();
    void showTrigger();
    void ShowOutputPolarity(const char* command, int index);
    void showLineLabels();
    std::vector<std::string> params(const char* command) const;
    // edits
    void setParam(const char* command, int index, const std::string& value);
    void MarkChanged(bool bRefresh);
    void ApplyIOSettings();
    bool changed() const;
    void TRIG_Enabled_Click();
    void TRIG_Polarity_Click();
    void IOMode_Click();
    void Polarity_Click(int index);
    void RTE_Polarity_Click();
    void Duration_Change();
    void Duration_Validate(bool& Cancel);
    void UserTrigger_Change();
    void UserTrigger_Validate(bool& Cancel);
    void IOAssignCommand_Click();
    void OK_Click();
    void Cancel_Click();
    void Apply_Click();

    nvcom::ComPtr<_CommandConnection> m_conn;
    zelkit::EventAdaptor m_connEvents;
    nvcom::ComPtr<_Application> m_app;
    bool m_bUpdating = false;
    std::vector<IOModeEntry> m_IOModes;
    int m_builtLevel = -1;  // the level the mode list and frames were built for

    nvforms::Frame* TRIG_Frame = nullptr;
    nvforms::CheckBox* TRIG_Enabled = nullptr;
    nvforms::Label* TrigPolarityLabel = nullptr;
    nvforms::ComboBox* TRIG_Polarity = nullptr;
    nvforms::Label* UTRIG_Label = nullptr;
    nvforms::TextBox* UserTrigger = nullptr;
    nvforms::Frame* IO_Frame = nullptr;
    nvforms::Label* IOMode_Label = nullptr;
    nvforms::ComboBox* IOMode = nullptr;
    nvforms::Label* SigDurationLabel = nullptr;
    nvforms::TextBox* Duration = nullptr;
    nvforms::Label* SigDurationUnits = nullptr;
    nvforms::Frame* OPTOFrame = nullptr;
    nvforms::Label* Pass_Label = nullptr;
    nvforms::Label* Fail_Label = nullptr;
    nvforms::Label* DV_Label = nullptr;
    nvforms::ComboBox* Polarity[4] = {};  // elements 1-3
    nvforms::Frame* RTEFrame = nullptr;
    nvforms::Label* Polarity_Label = nullptr;
    nvforms::ComboBox* RTE_Polarity = nullptr;
    nvforms::Frame* IOAssignmentFrame = nullptr;
    nvforms::Label* IOInstructLabel = nullptr;
    nvforms::Label* PassLabel = nullptr;
    nvforms::Label* FailLabel = nullptr;
    nvforms::Label* DVLabel = nullptr;
    nvforms::Label* RTELabel = nullptr;
    nvforms::Label* GoodLabel = nullptr;
    nvforms::Label* FairLabel = nullptr;
    nvforms::Label* PoorLabel = nullptr;
    nvforms::Label* m_lineLabels[kLineLabelCount] = {};  // the seven above, in the frame's order
    nvforms::CommandButton* IOAssignCommand = nullptr;
    nvforms::CommandButton* OK = nullptr;
    nvforms::CommandButton* Cancel = nullptr;
    nvforms::CommandButton* Apply = nullptr;
};

}  // namespace zelkova
