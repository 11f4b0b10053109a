// The stored parameter set copy window: copies the camera's current settings into a numbered set,
// or a stored set back into the current settings, and then tells the program's other windows to
// read again what they show. The program's one instance; the main window sets the direction after
// loading it and shows it modally.
#pragma once

#include <string>

#include "forms/controls.h"
#include "kit/connection_interfaces.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"

struct IDvASCIIConnection;

namespace zelkova {

class frmPIDCopy final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmPIDCopy();
    ~frmPIDCopy() override;

    // True: to a set ("1" to "15" offered); false: from a set (the sets the camera lists). The
    // first entry is selected.
    void SetDirection(bool toPID);
    bool ToPID() const { return m_toPID; }

protected:
    void Form_Load() override;
    void Form_Unload(int& Cancel) override;
    void Form_Activate() override;

private:
    void PID_Click();
    void OK_Click();
    void Cancel_Click();
    bool isConnected() const;
    bool haveControl() const;
    void showSendError();

    nvcom::ComPtr<_CommandConnection> m_conn;
    bool m_toPID = true;
    // The camera's listing of its sets did not end in time: told once the window is up.
    bool m_tellIncomplete = false;

    nvforms::Label* lblCaption = nullptr;
    nvforms::ComboBox* PID = nullptr;
    nvforms::CommandButton* OK = nullptr;
    nvforms::CommandButton* Cancel = nullptr;
};

}  // namespace zelkova
