// The I/O assignment editor: for each of the camera's seven output lines its tag, criteria type
// and arguments, polarity and (a GPIO line used as an input) stored parameter set, and the opto
// input's delay, latch and parameter set. One program-wide instance, opened by the I/O settings
// dialog with ShowChildWindow (or loaded hidden when the application mode dialog reads its
// GPIO_OUT1 tag box); it follows the focused camera through a command connection of its own and
// writes its private mirror through ApplySettings in three batches.
//
// A load that stopped early (a query without its reply, a tag this level's lists do not hold)
// tells so and leaves the editor unable to write until a later load completes: writing then would
// clear lines that were never read. Writing needs this computer's control of the camera too.
#pragma once

#include <string>
#include <vector>

#include "forms/controls.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"
#include "programs/zelkova/setup/iorules.h"

struct _Application;
struct _CommandConnection;
struct IDvASCIIConnection;

namespace zelkova {

class frmIOAssign final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmIOAssign();
    ~frmIOAssign() override;

protected:
    void Form_Load() override;
    // Keeps no placement of its own (the main window saves it when the program ends).
    void Form_Unload(int& Cancel) override;

private:
    struct Criteria {
        std::string type, arg1, arg2;
    };

    // connection (frmioassign.cpp)
    void onConnectionEvent(int dispid, const QVariantList& args);
    void m_conn_OnConnectionReset();
    bool isConnected() const;
    bool haveControl() const;
    nvcom::ComPtr<IDvASCIIConnection> asciiConnection() const;
    void query(const std::string& command);
    std::vector<std::string> params(const std::string& command) const;
    // load (frmioassign.cpp)
    void FillLists();
    void FillPIDLists();
    void QueryAssignments();
    void queryCriteria(std::vector<Criteria>& criteria);
    void queryLine(int p, const std::vector<Criteria>& criteria);
    static void selectText(nvforms::ComboBox* box, const std::string& text);
    // lines (frmioassign_lines.cpp)
    void TagNameCombo_Click(int p);
    void TypeCombo_Click(int p);
    void applyTagDefaults(int p, bool inputTag);
    void resetLine(int p);
    void showFace(int p, const TypeFace& face);
    bool UpdateLineDirection(int p);
    bool IsInputType(int p) const;
    bool GPIO1AssignmentAllowed();
    bool IsGPIO1Blocked(int p);
    std::string applicationChoice(const char* control) const;
    void Argument1Text_Validate(int p, bool& Cancel);
    void Argument2Text_Validate(int p, bool& Cancel);
    void OInDelay_Validate(bool& Cancel);
    void OInLatch_Validate(bool& Cancel);
    void EnableOKAndApply();
    void updateButtons();
    // writing (frmioassign_lines.cpp)
    bool ApplyAssignments();
    void setParam(const std::string& command, int index, const std::string& value);
    void btnOK_Click();
    void btnApply_Click();
    void btnCancel_Click();

    nvcom::ComPtr<_CommandConnection> m_conn;
    zelkit::EventAdaptor m_connEvents;
    nvcom::ComPtr<_Application> m_app;
    bool m_edited = false;        // a tag, type or value was chosen or validated
    bool m_loadComplete = false;  // the last load read every line

    nvforms::Frame* IOLineFrame[kIoLineCount] = {};
    nvforms::ComboBox* TagNameCombo[kIoLineCount] = {};
    nvforms::ComboBox* TypeCombo[kIoLineCount] = {};
    nvforms::TextBox* Argument1Text[kIoLineCount] = {};
    nvforms::Label* Arg1Label[kIoLineCount] = {};
    nvforms::TextBox* Argument2Text[kIoLineCount] = {};
    nvforms::Label* Arg2Label[kIoLineCount] = {};
    nvforms::CheckBox* PolarityCheck[kIoLineCount] = {};
    nvforms::ComboBox* PID[kIoLineCount - kFirstGpioLine] = {};
    nvforms::Label* PIDLabel[kIoLineCount - kFirstGpioLine] = {};
    nvforms::Frame* OInFrame = nullptr;
    nvforms::ComboBox* OInPID = nullptr;
    nvforms::Label* OInPIDLabel = nullptr;
    nvforms::TextBox* OInDelay = nullptr;
    nvforms::Label* OInDelayLabel = nullptr;
    nvforms::TextBox* OInLatch = nullptr;
    nvforms::Label* OInLatchLabel = nullptr;
    nvforms::CommandButton* btnOK = nullptr;
    nvforms::CommandButton* btnApply = nullptr;
    nvforms::CommandButton* btnCancel = nullptr;
};

// The program's one editor (loaded, not shown, when it was not loaded).
nvforms::Form* IOAssignEditor();

}  // namespace zelkova
