// The communications configuration dialog: the camera's network identity, its Ethernet/IP switch
// and serial port (camera settings written through the program-wide mirror), and the PC's serial
// ports (machine-wide values). A new one is made for each use (Forms::LoadNew), handed the focused
// camera with DeviceSet (nothing when no camera has the focus) and shown modally.
//
// The runtime loads a form when it is made, before the camera is known; so the form's load sets
// the captions only, and DeviceSet runs the rest of the load (the queries, the filling). A load
// whose query fails shows its box and unloads the dialog, and showing it then shows nothing.
#pragma once

#include <vector>

#include "forms/controls.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"
#include "programs/zelkova/setup/dlgcommsetup_rules.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"

struct _Application;

namespace zelkova {

// The rows of the two serial frames, in the window's order (the table's middle part).
void AddCommSerialRows(nvforms::FormSpec& spec);

class dlgCommSetup final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    dlgCommSetup();
    ~dlgCommSetup() override;

    // Keeps the device, its command link and whether this computer controls it now, then loads
    // the camera's settings into the controls.
    void DeviceSet(IDvDevice* device);
    IDvDevice* Device() const { return m_device.get(); }

private:
    // load
    bool queryCamera();
    void fillNetwork();
    void enableCameraFrames(bool on);
    // OK
    void btnOK_Click();
    void btnCancel_Click();
    bool copyNetwork();
    void copyCameraSerial();
    bool cameraStillControlled() const;
    bool onDetectedSerialPort();
    bool sendToCamera(bool serial);
    bool takeOffline();
    void putOnline();
    bool reopenSerialLink();
    // serial sections
    void fillCameraSerial();
    void fillPcPorts();
    void showPort(int entry);
    void savePorts();
    void cmbParityCAM_Click();
    void listPorts_Click();
    void cmbBaudRate_Click();
    void cmbParity_Click();
    void cmbDataBits_Click();
    void cmbStopBits_Click();
    void cmbFlow_Click();
    void storePortEdit(PortField field, int index);
    IDvCoordinator* coordinator();

    nvcom::ComPtr<IDvDevice> m_device;
    nvcom::ComPtr<IDvASCIIConnection> m_conn;
    bool m_haveControl = false;
    nvcom::ComPtr<_Application> m_app;
    nvcom::ComPtr<IDvCoordinator> m_coord;
    std::vector<PortRecord> m_portSettings;
    bool m_networkChanged = false;
    bool m_showingPort = false;  // the PC lists follow a shown port: nothing is stored

    nvforms::Frame* frameTCP = nullptr;
    nvforms::Label* lblCameraName = nullptr;
    nvforms::TextBox* txtCamName = nullptr;
    nvforms::Label* lblMACAddress = nullptr;
    nvforms::TextBox* txtMAC = nullptr;
    nvforms::OptionButton* optUseDHCP = nullptr;
    nvforms::OptionButton* optUseStaticIP = nullptr;
    nvforms::Label* lblDomain = nullptr;
    nvforms::TextBox* txtDomain = nullptr;
    nvforms::Label* lblAddress = nullptr;
    nvforms::TextBox* txtIP = nullptr;
    nvforms::Label* lblSubnet = nullptr;
    nvforms::TextBox* txtSubnet = nullptr;
    nvforms::Label* lblGateway = nullptr;
    nvforms::TextBox* txtGateway = nullptr;
    nvforms::Frame* frameCamSerial = nullptr;
    nvforms::ComboBox* cmbBaudRateCAM = nullptr;
    nvforms::ComboBox* cmbParityCAM = nullptr;
    nvforms::ComboBox* cmbDataBitsCAM = nullptr;
    nvforms::ComboBox* cmbStopBitsCAM = nullptr;
    nvforms::ComboBox* cmbFlowCAM = nullptr;
    nvforms::Frame* framePCSerial = nullptr;
    nvforms::ListBox* listPorts = nullptr;
    nvforms::ComboBox* cmbBaudRate = nullptr;
    nvforms::ComboBox* cmbParity = nullptr;
    nvforms::ComboBox* cmbDataBits = nullptr;
    nvforms::ComboBox* cmbStopBits = nullptr;
    nvforms::ComboBox* cmbFlow = nullptr;
    nvforms::Frame* frameMisc = nullptr;
    nvforms::CheckBox* chkEIPEnable = nullptr;
    nvforms::Label* Label1 = nullptr;
    nvforms::CommandButton* btnOK = nullptr;
    nvforms::CommandButton* btnCancel = nullptr;
};

}  // namespace zelkova
