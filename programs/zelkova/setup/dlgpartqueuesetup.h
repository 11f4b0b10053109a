// The part queue configuration dialog: whether the camera keeps a part queue, which cycles it
// keeps, how many records, and where it saves them (camera memory, or a remote FTP host), with the
// camera memory's approximate capacity. A new one is made for each use (Forms::LoadNew), handed
// the focused camera with DeviceSet and shown modally.
//
// The runtime loads a form when it is made, before the camera is known; so DeviceSet runs the
// load (the lists, the queries, the filling). A load that cannot read the queue settings shows its
// box and unloads the dialog, and showing it then shows nothing.
#pragma once

#include "forms/controls.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"
#include "programs/zelkova/setup/dlgpartqueuesetup_rules.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvDevice.h"

struct _Application;

namespace zelkova {

class dlgPartQueueSetup final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    dlgPartQueueSetup();
    ~dlgPartQueueSetup() override;

    // Keeps the device and its command link, then loads the camera's part queue settings.
    void DeviceSet(IDvDevice* device);
    IDvDevice* Device() const { return m_device.get(); }

private:
    // load
    void LoadCaptions();
    bool queryQueue();
    void fillQueue();
    void fillFtp();
    void ftpUnreadable();
    // enabling and reactions
    bool haveControl() const;
    void UpdateControlStates();
    void saveMethodReaction();
    void enableSaving(bool on);
    void cmbOnOff_Click();
    void cmbQualify_Click();
    void cmbQualFail_Click();
    void cmbSaveMethod_Click();
    void cmbSaveResults_Click();
    void cmbSaveImg_Click();
    void text_Change();
    // OK
    void btnOK_Click();
    void btnCancel_Click();
    void refuse(QueueRefusal why, QueueField focus);
    QueueForm formValues() const;

    nvcom::ComPtr<IDvDevice> m_device;
    nvcom::ComPtr<IDvASCIIConnection> m_conn;
    nvcom::ComPtr<_Application> m_app;
    bool m_changed = false;

    nvforms::Label* lblOnOff = nullptr;
    nvforms::ComboBox* cmbOnOff = nullptr;
    nvforms::Label* lblQualifier = nullptr;
    nvforms::ComboBox* cmbQualify = nullptr;
    nvforms::Label* lblSpecificFailure = nullptr;
    nvforms::ComboBox* cmbQualFail = nullptr;
    nvforms::Label* lblMaxRecords = nullptr;
    nvforms::TextBox* txtSize = nullptr;
    nvforms::Label* lblSaveMethod = nullptr;
    nvforms::ComboBox* cmbSaveMethod = nullptr;
    nvforms::Label* lblHost = nullptr;
    nvforms::TextBox* txtHost = nullptr;
    nvforms::Label* lblSavePath = nullptr;
    nvforms::TextBox* txtPath = nullptr;
    nvforms::Label* lblSaveResults = nullptr;
    nvforms::ComboBox* cmbSaveResults = nullptr;
    nvforms::Label* lblSaveImgs = nullptr;
    nvforms::ComboBox* cmbSaveImg = nullptr;
    nvforms::Label* lblMaxFTPRecords = nullptr;
    nvforms::TextBox* txtFTPSize = nullptr;
    nvforms::Label* capacityLabel = nullptr;
    nvforms::CommandButton* btnOK = nullptr;
    nvforms::CommandButton* btnCancel = nullptr;
};

}  // namespace zelkova
