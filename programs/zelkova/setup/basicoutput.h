// The output dialog of the first camera software: on one page, per read result, whether a string
// is sent, its format string, whether the header and trailer go with it and how many beeps sound;
// further the header and trailer, hexadecimal output and the match string. One program-wide
// instance, opened with ShowChildWindow; newer cameras get the output strings dialog instead, at
// every connection reset.
#pragma once

#include <string>
#include <vector>

#include "forms/controls.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"
#include "programs/zelkova/setup/outputrules.h"

struct _Application;
struct _CommandConnection;
struct IDvASCIIConnection;

namespace nvforms {
class Menu;
}

namespace zelkova {

inline constexpr int kBasicRowCount = 6;

class BasicOutput final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    BasicOutput();
    ~BasicOutput() override;

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;

private:
    void onConnectionEvent(int dispid, const QVariantList& args);
    void m_conn_OnConnectionReset();
    bool isConnected() const;
    bool haveControl() const;
    nvcom::ComPtr<IDvASCIIConnection> asciiConnection() const;
    bool changed() const;
    void LoadCaptions();
    void EnableButtons();
    void EnableControls(bool b);
    void LoadControls();
    void loadRow(int row);
    // One parameter of one setting changed by an edit (nothing while loading, nothing for a
    // setting the copy lacks), then the buttons and the page follow the copy.
    void edit(const std::string& command, int index, const std::string& value);
    // The same for a typed text, which must pass the camera's text check first.
    void editText(const std::string& command, int index, const QString& text);
    void EnableCheck_Click(int index);
    void HeaderCheck_Click(int index);
    void TrailerCheck_Click(int index);
    void ReportEdit_Change(int index);
    void BeepCombo_Click(int index);
    void Header_Change();
    void Trailer_Change();
    void MatchEnable_Click();
    void Match_Change();
    void OutFormat_Click();
    void btnKeyword_Click(int index);
    void menuKeyword_Click(int item);
    void OK_Click();
    void Apply_Click();
    void Cancel_Click();

    nvcom::ComPtr<_CommandConnection> m_conn;
    zelkit::EventAdaptor m_connEvents;
    nvcom::ComPtr<_Application> m_app;
    int m_target = -1;  // the row whose keyword button was clicked last
    bool m_loading = false;
    QString m_beepTexts[4];

    nvforms::Label* Header_Label = nullptr;
    nvforms::TextBox* Header = nullptr;
    nvforms::Label* Trailer_Label = nullptr;
    nvforms::TextBox* Trailer = nullptr;
    nvforms::Frame* ReportFrame = nullptr;
    nvforms::Label* Send_Label = nullptr;
    nvforms::CheckBox* EnableCheck[kBasicRowCount] = {};
    nvforms::CheckBox* HeaderCheck[kBasicRowCount] = {};
    nvforms::CheckBox* TrailerCheck[kBasicRowCount] = {};
    nvforms::TextBox* ReportEdit[kBasicRowCount] = {};
    nvforms::CommandButton* btnKeyword[kBasicRowCount] = {};
    nvforms::ComboBox* BeepCombo[kBasicRowCount] = {};
    nvforms::CheckBox* MatchEnable = nullptr;
    nvforms::TextBox* Match = nullptr;
    nvforms::CheckBox* OutFormat = nullptr;
    nvforms::CommandButton* Cancel = nullptr;
    nvforms::CommandButton* Apply = nullptr;
    nvforms::CommandButton* OK = nullptr;
    nvforms::Menu* menuKeyword = nullptr;
};

}  // namespace zelkova
