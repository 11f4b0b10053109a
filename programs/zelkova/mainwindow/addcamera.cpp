/*
 * Fills a list with the static-address entry, the serial ports and the known cameras, and turns
 * the user's choice into an AddCamera event before the window unloads. Loading subscribes to the
 * coordinator's discoveries, which append to the same list. OK passes the selected index and both
 * texts to ChooseCamera and acts on its answer. Entry 0 must stay the static-address entry,
 * because the click handlers here and the rules both test for that index.
 */
#include "programs/zelkova/mainwindow/addcamera.h"


#include <string>
#include <vector>

#include "forms/formbuilder.h"
#include "forms/prompter.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/textarray.h"
#include "platform/com/variant.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/mainwindow/addcamerarules.h"
#include "programs/zelkova/mainwindow/frmlog.h"
#include "programs/zelkova/mainwindow/selectfolder.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "tamsyn/tamsyn_ids.h"

namespace zelkova {
namespace {

constexpr const char* kFormName = "AddCamera";

// Camera names are 8-bit text.
std::string nameOf(IDvDevice* device) {
    nvcom::Bstr name;
    // A missing device or a failed call gives an empty string rather than an error.
    if (!device || FAILED(device->get_Name(name.put()))) return {};
    return nvforms::textOf(name.get()).toStdString();
}

// A failed call gives an empty list, so the dialog still opens with its other entries.
std::vector<std::string> detectedPorts(IDvCoordinator* coord) {
    SAFEARRAY* ports = nullptr;
    if (FAILED(coord->get_DetectedSerialPorts(&ports))) return {};
    return nvcom::takeStrings(ports);
}

std::vector<std::string> cameraNames(IDvCoordinator* coord) {
    std::vector<std::string> out;
    nvcom::ComPtr<IDvDeviceCollection> devices;
    if (FAILED(coord->get_Devices(devices.put())) || !devices) return out;
    // The result of get_Count is not checked; starting at 0 makes the loop run no times if the
    // call fails without writing a count.
    LONG count = 0;
    devices->get_Count(&count);
    // The collection counts from 1, so the last index is count itself: three cameras are items 1,
    // 2 and 3. An item that cannot be fetched is skipped and the rest are still listed.
    for (LONG i = 1; i <= count; ++i) {
        nvcom::ComPtr<IDvDevice> device;
        if (SUCCEEDED(devices->get_Item(nvcom::Variant(i), device.put())) && device)
            out.push_back(nameOf(device.get()));
    }
    return out;
}

// Reads the bytes as UTF-8, the counterpart of the toStdString calls used here.
QString qText(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

const nvforms::FormSpec AddCameraDialog::kSpec{
    .name = kFormName,
    .captionId = IDS_ADDCAMERA_CAPTION,
    .clientWidth = 5040,
    .clientHeight = 3165,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows = {
        {.name = "Label1", .kind = "Label", .captionId = IDS_ADDCAMERA_PROMPT, .rect = {120, 120, 3375, 255}},
        {.name = "CameraList", .kind = "ListBox", .rect = {120, 420, 3375, 2010}, .tabIndex = 0},
        // Shown only while the static-address entry is selected.
        {.name = "lblIP", .kind = "Label", .captionId = IDS_ADDCAMERA_IP_LABEL, .rect = {120, 2700, 1000, 255},
         .visible = false},
        {.name = "txtIP", .kind = "TextBox", .rect = {1140, 2655, 2355, 315}, .visible = false, .tabIndex = 1},
        {.name = "OK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {3660, 420, 1215, 375},
         .enabled = false, .tabIndex = 2, .defaultButton = true},
        {.name = "Cancel", .kind = "CommandButton", .captionId = IDS_CANCEL, .rect = {3660, 900, 1215, 375},
         .tabIndex = 3, .cancelButton = true},
    }};

AddCameraDialog::AddCameraDialog() {
    UseProgramStrings();
    using F = AddCameraDialog;
    // Rows with an event name tie that event to a handler; the two-part rows store the built
    // control in its member, which is null until then. The names must match those in kSpec.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"CameraList", "Click", &F::CameraList_Click},
                           {"CameraList", "DblClick", &F::CameraList_DblClick},
                           {"OK", "Click", &F::OK_Click},
                           {"Cancel", "Click", &F::Cancel_Click},
                           {"Label1", &F::Label1},
                           {"CameraList", &F::CameraList},
                           {"lblIP", &F::lblIP},
                           {"txtIP", &F::txtIP},
                           {"OK", &F::OK},
                           {"Cancel", &F::Cancel},
                       });
    connect(&m_coordEvents, &zelkit::EventAdaptor::OnDeviceDiscovered, this,
            &AddCameraDialog::m_coord_OnDeviceDiscovered);
}

// Covers a dialog destroyed without passing through Form_Unload.
AddCameraDialog::~AddCameraDialog() { releaseCoordinator(); }

void AddCameraDialog::Form_Load() {
    m_staticEntry = qText(LoadString(IDS_ADDCAMERA_STATIC_ENTRY));
    // The process's one coordinator. Without it the dialog still offers a typed address.
    LONG portCount = 0;
    std::vector<std::string> ports, cameras;
    // If the coordinator cannot be made, the count stays 0 and both lists stay empty, so the
    // static-address entry is the only one.
    if (SUCCEEDED(nvcom::createByClsid(CLSID_DvCoordinator, &m_coord)) && m_coord) {
        m_coordEvents.advise(m_coord.get(), IID__IDvCoordinatorEvents);
        m_coord->get_DetectedSerialPortCount(&portCount);
        if (portCount >= 1) ports = detectedPorts(m_coord.get());
        cameras = cameraNames(m_coord.get());
    }
    // The order fixes the indexes: with two ports and one camera, the static entry is 0, the ports
    // are 1 and 2, and the camera is 3.
    for (const std::string& entry : CameraListEntries(m_staticEntry.toStdString(), portCount, ports, cameras))
        CameraList->AddItem(qText(entry));
}

void AddCameraDialog::Form_Unload(int& cancel) {
    (void)cancel;
    // cancel is left as it came, so this handler does not hold up the close.
    releaseCoordinator();
}

void AddCameraDialog::releaseCoordinator() {
    // The subscription ends while m_coord still holds its reference to the coordinator.
    m_coordEvents.unadvise();
    m_coord = nullptr;
}

// Every camera announced while the dialog is open joins the end of the list; the coordinator
// announces each camera once.
void AddCameraDialog::m_coord_OnDeviceDiscovered(const nvforms::ComRef& device) {
    // An object that does not offer IDvDevice is ignored.
    if (nvcom::ComPtr<IDvDevice> d = device.as<IDvDevice>()) CameraList->AddItem(qText(nameOf(d.get())));
}

void AddCameraDialog::CameraList_Click() {
    OK->setEnabled(true);
    // The same index as kStaticEntryIndex in the rules; the two have to change together. Hiding
    // the address box does not clear it, so a typed address is back when entry 0 is chosen again.
    const bool staticEntry = CameraList->ListIndex() == 0;
    lblIP->setVisible(staticEntry);
    txtIP->setVisible(staticEntry);
}

// A double click chooses the entry, except the static-address entry, whose address is still to
// be typed.
void AddCameraDialog::CameraList_DblClick() {
    // Greater than 0 also leaves out -1, the index when nothing is selected.
    if (CameraList->ListIndex() > 0) OK_Click();
}

void AddCameraDialog::OK_Click() {
    const AddCameraOutcome outcome =
        ChooseCamera(CameraList->ListIndex(), CameraList->Text().toStdString(), txtIP->Text().toStdString());
    switch (outcome.action) {
        case AddCameraOutcome::Action::Nothing:
            return;
        case AddCameraOutcome::Action::InvalidAddress:
            nvforms::MsgBox(LoadString(IDS_ADDCAMERA_INVALID_IP), nvforms::vbOKOnly | nvforms::vbCritical,
                            LoadString(IDS_ADDCAMERA_IP_ERROR));
            // The dialog stays open with the typed text untouched, so the user can correct it.
            return;
        case AddCameraOutcome::Action::Raise:
            break;
    }
    // The main window adds its button inside this call; it may close this dialog meanwhile.
    nvforms::WaitGuard guard(this);
    emit AddCamera(qText(outcome.name));
    // Once the form is gone its members must not be touched, so this test has to come before
    // Unload.
    if (guard.formGone()) return;
    Unload();
}

// Closes without raising AddCamera, so the main window gets no name.
void AddCameraDialog::Cancel_Click() { Unload(); }

AddCameraDialog* LoadAddCamera() {
    return nvforms::Forms::LoadNew<AddCameraDialog>(QString::fromLatin1(kFormName));
}

void RegisterSmallWindows() {
    nvforms::RegisterFormSpec("zelkova", AddCameraDialog::kSpec, [] { return new AddCameraDialog(); });
    nvforms::RegisterFormSpec("zelkova", dlgSelectFolder::kSpec, [] { return new dlgSelectFolder(); });
    nvforms::RegisterFormSpec("zelkova", frmLog::kSpec, [] { return new frmLog(); });
}

}  // namespace zelkova
