// The add-camera dialog: the user picks a discovered camera, a detected serial port or a typed
// static address for a new camera button of the main window. A new one is made for each use; the
// main window shows it modally and takes the name from its AddCamera event. The window is named
// "AddCamera"; its class carries another name, since a member of a class cannot share the class's
// name and the event has that name.
#pragma once

#include <QString>

#include "platform/com/comptr.h"
#include "forms/comvalue.h"
#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "forms/form.h"
#include "kit/eventadaptor.h"
#include "tamsyn/IDvCoordinator.h"

namespace zelkova {

class AddCameraDialog;

// Loads a new add-camera dialog (not shown yet) and gives it.
AddCameraDialog* LoadAddCamera();

// Lists the program's small windows (the add-camera dialog, the folder picker, the log window) in
// the registry of window tables.
void RegisterSmallWindows();

class AddCameraDialog final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;

    AddCameraDialog();
    ~AddCameraDialog() override;

signals:
    // The chosen camera: a discovered camera's name, a serial port ("COM1:") or a dotted address.
    void AddCamera(const QString& name);

protected:
    void Form_Load() override;
    void Form_Unload(int& cancel) override;

private:
    void CameraList_Click();
    void CameraList_DblClick();
    void OK_Click();
    void Cancel_Click();
    void m_coord_OnDeviceDiscovered(const nvforms::ComRef& device);
    void releaseCoordinator();

    nvcom::ComPtr<IDvCoordinator> m_coord;
    zelkit::EventAdaptor m_coordEvents;
    QString m_staticEntry;  // the text of list entry 0

    nvforms::Label* Label1 = nullptr;
    nvforms::ListBox* CameraList = nullptr;
    nvforms::Label* lblIP = nullptr;
    nvforms::TextBox* txtIP = nullptr;
    nvforms::CommandButton* OK = nullptr;
    nvforms::CommandButton* Cancel = nullptr;
};

}  // namespace zelkova
