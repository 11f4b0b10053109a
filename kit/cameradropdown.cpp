/*
 * Runs an editable combo box that chooses the focus device shared by the whole process.
 * Coordinator events fill the list; the box's own signals lead to onSelection and onValidate. A
 * selection goes through ConnectTo, which checks the camera's version, over a temporary device for
 * a serial port, and then hands the name to the coordinator with DeviceFocusSet. m_coord is null
 * when the coordinator could not be created, so the methods test it before use. The last part
 * offers the two properties and the event to hosts by dispatch id.
 */
#include "kit/cameradropdown.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "kit/classtable.h"
#include "kit/connection_support.h"
#include "kit/versioncheck.h"
#include "kit/zelkit_ids.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/textarray.h"
#include "forms/app.h"
#include "forms/dispatchfacade.h"
#include "forms/form.h"
#include "forms/lists.h"
#include "forms/propertybag.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvDeviceCollection.h"

namespace zelkit {

// FillList puts this at index 0, and onSelection knows the entry by that index, not by its text.
const char* const CameraDropdown::kEnterStaticIPAddress = "<Enter_Static_IP_Address>";

namespace {

// A null device and a failed getter both give an empty string, so callers cannot tell a failure
// from an empty value.
std::string text(IDvDevice* d, HRESULT (IDvDevice::*getter)(BSTR*)) {
    nvcom::Bstr b;
    if (!d || FAILED((d->*getter)(b.put()))) return {};
    return b.str();
}

// The result is null without a coordinator, so callers test it before use.
nvcom::ComPtr<IDvDeviceCollection> devicesOf(IDvCoordinator* coord) {
    nvcom::ComPtr<IDvDeviceCollection> list;
    if (coord) coord->get_Devices(list.put());
    return list;
}

}  // namespace

CameraDropdown::CameraDropdown(QWidget* parent) : QWidget(parent) {
    setObjectName("CameraDropdown");
    ctl = new nvforms::ComboBox(this, "ctl", nvforms::vbComboDropdown);
    ctl->setToolTipText("Enter Static IP Address");
    ctl->move(0, 0);
    if (QComboBox* box = qobject_cast<QComboBox*>(ctl->inner())) {
        // The key focus may lie on the box or on its line edit, so eventFilter watches both for
        // Enter.
        box->installEventFilter(this);
        if (box->lineEdit()) box->lineEdit()->installEventFilter(this);
    }
    // Both may wait in a box (and a focus change runs other windows' handlers) and go on with the
    // control after: the form it sits on stays while they run.
    nvforms::ConnectGuarded(ctl, &nvforms::ListControl::Click, this, &CameraDropdown::onSelection);
    nvforms::ConnectGuarded(ctl, &nvforms::Control::Validate, this, &CameraDropdown::onValidate);
    connect(&m_events, &zelkit::EventAdaptor::OnDeviceListCleared, this, &CameraDropdown::FillList);
    connect(&m_events, &zelkit::EventAdaptor::OnDeviceDiscovered, this, &CameraDropdown::onDeviceDiscovered);
    // Advised last, when the handlers are connected. The constructor itself does not fill the
    // list: that waits for ReadProperties or a cleared device list.
    if (SUCCEEDED(nvcom::createInner<IDvCoordinator>(CLSID_DvCoordinator, &m_coord)))
        m_events.advise(m_coord.get(), IID__IDvCoordinatorEvents);
}

CameraDropdown::~CameraDropdown() {
    // Comes first: clearing the shared list below could otherwise call FillList on a control that
    // is being destroyed.
    m_events.unadvise();
    clearFocus();
    if (auto list = devicesOf(m_coord.get())) list->Clear();
    m_coord = nullptr;
}

void CameraDropdown::setAutoConnect(bool on) {
    m_autoConnect = on;
    m_propertiesChanged = true;
}

// The list is not rebuilt here; serial ports appear or vanish at the next FillList.
void CameraDropdown::setIncludeSerial(bool on) {
    m_includeSerial = on;
    m_propertiesChanged = true;
}

void CameraDropdown::ReadProperties(const nvforms::PropertyBag& bag) {
    nvcom::Variant autoConnect = bag.ReadProperty("AutoConnect", nvcom::Variant(true));
    nvcom::Variant includeSerial = bag.ReadProperty("IncludeSerial", nvcom::Variant(false));
    LONG v = 0;
    // Any number but 0 counts as true, so the -1 of a VARIANT_TRUE does as well. A value that
    // cannot be read as a number falls back to the default.
    m_autoConnect = nvcom::variantToLong(autoConnect, &v) ? v != 0 : true;
    m_includeSerial = nvcom::variantToLong(includeSerial, &v) ? v != 0 : false;
    // Stays last, because FillList reads m_includeSerial.
    FillList();
}

void CameraDropdown::WriteProperties(nvforms::PropertyBag& bag) {
    bag.WriteProperty("AutoConnect", nvcom::Variant(m_autoConnect), nvcom::Variant(true));
    bag.WriteProperty("IncludeSerial", nvcom::Variant(m_includeSerial), nvcom::Variant(false));
    m_propertiesChanged = false;
}

bool CameraDropdown::IsValidIPAddress(const std::string& s) {
    int parts = 0;
    size_t start = 0;
    for (;;) {
        const size_t end = s.find('.', start);
        const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Limits the part to one to three digits before stoi sees it, so stoi cannot throw.
        // Leading zeros pass: "010" reads as 10.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        if (std::stoi(part) > 255) return false;
        ++parts;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts == 4;
}

// The result of the call is not looked at, so a failure to clear the focus stays silent.
void CameraDropdown::clearFocus() {
    if (!m_coord) return;
    nvcom::Bstr empty("");
    m_coord->DeviceFocusSet(empty, empty, empty);
}

// The list is filled again on loading and whenever the shared device list is cleared.
void CameraDropdown::FillList() {
    nvcom::ComPtr<IDvDeviceCollection> list = devicesOf(m_coord.get());
    if (list) list->Clear();
    ctl->Clear();
    ctl->AddItem(kEnterStaticIPAddress);
    LONG n = 0;
    if (list) list->get_Count(&n);
    // The collection counts from 1. A device that cannot be fetched is left out without stopping
    // the fill.
    for (LONG i = 1; i <= n; ++i) {
        nvcom::ComPtr<IDvDevice> d;
        if (SUCCEEDED(list->get_Item(nvcom::Variant(i), d.put())) && d)
            ctl->AddItem(QString::fromLatin1(text(d.get(), &IDvDevice::get_Name).c_str()));
    }
    LONG ports = 0;
    if (m_coord) m_coord->get_DetectedSerialPortCount(&ports);
    SAFEARRAY* names = nullptr;
    if (ports > 0 && m_includeSerial && SUCCEEDED(m_coord->get_DetectedSerialPorts(&names)))
        for (const std::string& name : nvcom::takeStrings(names))
            if (!name.empty()) ctl->AddItem(QString::fromLatin1(name.c_str()));
    ctl->setListIndex(0);
}

void CameraDropdown::onDeviceDiscovered(const nvforms::ComRef& device) {
    nvcom::ComPtr<IDvDevice> d = device.as<IDvDevice>();
    // Added at the end, so the entry for a typed address keeps index 0.
    if (d) ctl->AddItem(QString::fromLatin1(text(d.get(), &IDvDevice::get_Name).c_str()));
}

void CameraDropdown::onSelection() {
    // The old focus goes before the new camera is tried, so a refused camera leaves no device in
    // focus.
    clearFocus();
    const std::string selected = ctl->ListIndex() == 0 ? std::string() : ctl->Text().toLatin1().toStdString();
    if (m_autoConnect) ConnectTo(selected);
    // Sent whatever ConnectTo returned, so a host must not take the signal as proof of a
    // connection.
    emit CameraSelected(QString::fromLatin1(selected.c_str()));
}

bool CameraDropdown::CheckVersion(IDvDevice* device) {
    return CheckCameraVersion(text(device, &IDvDevice::get_SoftwareVersion), OwnFileVersion());
}

// A serial camera is asked for its information through a temporary device on its port.
bool CameraDropdown::ConnectSerial(const std::string& port) {
    nvcom::ComPtr<IDvDevice> temp;
    HRESULT hr = nvcom::createInner<IDvDevice>(CLSID_DvDevice, &temp);
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    // Each step runs only if the one before succeeded, so the first failure skips the rest and
    // lands in the one error branch below.
    if (SUCCEEDED(hr)) hr = temp->put_Name(nvcom::Bstr(port));
    if (SUCCEEDED(hr)) hr = temp->get_ASCIIConnection(ascii.put());
    // A getter that succeeds but gives no object is turned into a failure, which keeps the next
    // line from using a null pointer.
    if (SUCCEEDED(hr) && !ascii) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = ascii->Connect(nvcom::Bstr(port));
    if (SUCCEEDED(hr)) hr = temp->RefreshInfo();
    if (FAILED(hr)) {
        // Read before DisconnectAll, so that nothing done there can change the reason shown to the
        // user.
        const std::string why = takeFailure().description;
        if (temp) temp->DisconnectAll();
        kitPrompts().MsgBox("Could Not Connect\r\n" + why, nvforms::vbExclamation);
        return false;
    }
    const bool allowed = CheckVersion(temp.get());
    // The temporary link is dropped before ConnectTo passes the same port to the coordinator.
    temp->DisconnectAll();
    return allowed;
}

bool CameraDropdown::ConnectTo(const std::string& name) {
    if (name.empty()) return false;
    bool allowed = false;
    if (name.back() == ':') {
        allowed = ConnectSerial(name);
    } else {
        bool found = false;
        nvcom::ComPtr<IDvDeviceCollection> list = devicesOf(m_coord.get());
        LONG n = 0;
        if (list) list->get_Count(&n);
        for (LONG i = 1; i <= n && !allowed; ++i) {
            nvcom::ComPtr<IDvDevice> d;
            if (FAILED(list->get_Item(nvcom::Variant(i), d.put())) || !d) continue;
            if (text(d.get(), &IDvDevice::get_Name) != name) continue;
            // Set before the version check, so a listed camera that is refused cannot pass
            // afterwards as a typed address. The loop goes on to further devices of the same name
            // until one is allowed.
            found = true;
            allowed = CheckVersion(d.get());
        }
        // A typed address of a camera that never announced itself: no information to check.
        if (!found) allowed = IsValidIPAddress(name);
    }
    if (!allowed || !m_coord) return false;
    nvcom::Bstr bname(name), empty("");
    if (FAILED(m_coord->DeviceFocusSet(bname, empty, empty))) {
        kitPrompts().MsgBox(takeFailure().description, nvforms::vbExclamation);
        return false;
    }
    return true;
}

// Leaving the box: a valid address is selected (added when new), anything else not in the list
// selects the first entry and is told.
void CameraDropdown::onValidate(bool& cancel) {
    // Leaving the box is never held back; text that does not fit is replaced instead.
    cancel = false;
    const QString typed = ctl->Text();
    bool found = false;
    // The loop has no break, so among equal entries the last one ends up selected. typed was
    // copied beforehand because a selection changes the box's text.
    for (int i = 0; i < ctl->ListCount(); ++i) {
        if (ctl->List(i) != typed) continue;
        found = true;
        ctl->setListIndex(i);
    }
    if (found) return;
    if (IsValidIPAddress(typed.toLatin1().toStdString())) {
        ctl->AddItem(typed);
        // The new address is the last entry: added to a list of 3, it gets index 3.
        ctl->setListIndex(ctl->ListCount() - 1);
        return;
    }
    ctl->setListIndex(0);
    // Lets waiting events run, so the box can show its first entry before the message holds the
    // user.
    nvforms::DoEvents();
    kitPrompts().MsgBox("Invalid IP address!", nvforms::vbOKOnly | nvforms::vbCritical, "IP Error");
}

// Enter in the box moves the focus on as Tab does (the focus change validates the box); the key
// itself goes nowhere.
bool CameraDropdown::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (QWidget* next = ctl->inner() ? ctl->inner()->nextInFocusChain() : nullptr) next->setFocus(Qt::TabFocusReason);
            // Enter is swallowed even when there is no next widget, so the combo box does not act
            // on it by itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CameraDropdown::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ctl->setGeometry(0, 0, width(), ctl->height());
    // Setting the height brings another resize event; the comparison ends that chain once the
    // heights agree.
    if (height() != ctl->height()) setFixedHeight(ctl->height());
}

namespace {
// Our own dispatch ids: 0x60030000 and up in slot order, a property's get and put sharing one.
enum CameraDropdownMember : DISPID { kDispidAutoConnect = 0x60030000, kDispidIncludeSerial };
enum CameraDropdownEvent : DISPID { kDispidCameraSelected = 1 };
}  // namespace

nvforms::DispatchFacadeBuilder<CameraDropdown> CameraDropdown::facadeMembers() {
    using Self = CameraDropdown;
    // A host's write runs the same setters as a call from C++, so it marks the properties as
    // changed too.
    return std::move(nvforms::DispatchFacadeBuilder<Self>()
        .get("AutoConnect", kDispidAutoConnect, &Self::AutoConnect)
        .put("AutoConnect", kDispidAutoConnect, &Self::setAutoConnect)
        .get("IncludeSerial", kDispidIncludeSerial, &Self::IncludeSerial)
        .put("IncludeSerial", kDispidIncludeSerial, &Self::setIncludeSerial));
}

IDispatch* CameraDropdown::dispatch() {
    // Built on the first request and kept. The caller gets a plain pointer without a reference of
    // its own.
    if (!m_dispatch) {
        Server();  // the library that describes the facade's interface to hosts
        m_dispatch = nvforms::makeControlFacade(this, IID__CameraDropdown);
    }
    return m_dispatch.get();
}

const nvcom::DispatchTable& CameraDropdownMembers() {
    return nvforms::memberListOf<CameraDropdown>().table();
}

const nvcom::DispatchTable& CameraDropdownEventTable() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const nvcom::DispatchTable t =
        nvcom::EventTableBuilder().event<BSTR>("CameraSelected", kDispidCameraSelected, {"selDevice"}).build();
    return t;
}

}  // namespace zelkit
