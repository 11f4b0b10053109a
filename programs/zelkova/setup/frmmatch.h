// The match string dialog: text matching against one string or (from the list level) a list of up
// to fifteen strings with wildcards, serial number matching, or both. It reads the focused
// camera's match settings into a private mirror, edits them there and writes the changed ones on
// OK or Apply. One program-wide instance, opened with ShowChildWindow; it follows the focused
// camera through a command connection of its own.
#pragma once

#include <string>

#include "forms/controls.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"
#include "programs/zelkova/setup/matchrules.h"

struct _Application;
struct _CommandConnection;

namespace zelkova {

class frmMatch final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmMatch();
    ~frmMatch() override;

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;

private:
    // connection
    void onConnectionEvent(int dispid, const QVariantList& args);
    void m_conn_OnConnectionReset();
    bool isConnected() const;
    bool haveControl() const;
    // showing
    void ReadMatchSettings();
    void UpdateMatchControls();
    void ShowTextMatching(bool on);
    void ShowSerialMatching(bool on);
    void showParam(nvforms::TextBox* box, const std::string& command, size_t index);
    // edits
    bool setParam(const std::string& command, int index, const std::string& value);
    bool refusedText(nvforms::TextBox* box, const std::string& command, size_t index);
    void StoreMatchMode();
    void EnableMatchButtons();
    void showButtons();
    void writeSettings();
    void m_ed_GotFocus(int index);
    void m_ed_LostFocus(int index);
    void m_ed_Validate(int index, bool& Cancel);
    void commitNumber(int index);
    void ml_ed_Validate(int index, bool& Cancel);
    void enableTextMatching_Click();
    void enableSerialMatching_Click();
    void MatchListCheck_Click();
    void btnApply_Click();
    void btnOK_Click();
    void btnCancel_Click();

    nvcom::ComPtr<_CommandConnection> m_conn;
    zelkit::EventAdaptor m_connEvents;
    nvcom::ComPtr<_Application> m_app;
    bool m_loading = false;  // the controls are being filled from the camera's values
    bool m_edited = false;   // an edit since the last read

    nvforms::Frame* frameTextMatching = nullptr;
    nvforms::CheckBox* enableTextMatching = nullptr;
    nvforms::Label* labelText[kMatchListEntries + 1] = {};  // 0 "Match String", 1-15 the entry numbers
    nvforms::TextBox* m_ed[5] = {};
    nvforms::CheckBox* MatchListCheck = nullptr;
    nvforms::Frame* MatchListFrame = nullptr;
    nvforms::TextBox* ml_ed[kMatchListEntries] = {};
    nvforms::Label* labelNote = nullptr;
    nvforms::Frame* frameSerialMatching = nullptr;
    nvforms::CheckBox* enableSerialMatching = nullptr;
    nvforms::Label* labelSerial[5] = {};
    nvforms::CommandButton* btnCancel = nullptr;
    nvforms::CommandButton* btnApply = nullptr;
    nvforms::CommandButton* btnOK = nullptr;
};

}  // namespace zelkova
