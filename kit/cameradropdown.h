// `CameraDropdown`: the camera dropdown picker. An editable drop-down list of the discovered
// network cameras, the detected serial ports (when asked for) and typed IP addresses. Picking an
// entry clears the process's focus device, with `AutoConnect` checks the camera's software version
// and makes it the focus device, and tells the host with `CameraSelected`.
#pragma once
#include <QWidget>

#include <string>

#include "platform/com/comptr.h"
#include "forms/comvalue.h"
#include "kit/eventadaptor.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"

namespace nvforms {
class ComboBox;
class PropertyBag;
template <class C>
class DispatchFacadeBuilder;
}  // namespace nvforms

namespace nvcom {
class DispatchTable;
}  // namespace nvcom

namespace zelkit {

class CameraDropdown : public QWidget {
    Q_OBJECT
public:
    explicit CameraDropdown(QWidget* parent = nullptr);
    // Termination: the focus device is cleared and the shared device list emptied.
    ~CameraDropdown() override;

    bool AutoConnect() const { return m_autoConnect; }
    void setAutoConnect(bool on);
    bool IncludeSerial() const { return m_includeSerial; }
    void setIncludeSerial(bool on);

    // The control by dispatch id: AutoConnect, IncludeSerial.
    IDispatch* dispatch();
    // Its members, one list for the facade and for the type library's _CameraDropdown.
    static nvforms::DispatchFacadeBuilder<CameraDropdown> facadeMembers();
    // Whether a property changed since the host last saved them.
    bool propertiesChanged() const { return m_propertiesChanged; }

    // The host loads a saved instance ("AutoConnect" default True, "IncludeSerial" default False),
    // which fills the list; and saves one.
    void ReadProperties(const nvforms::PropertyBag& bag);
    void WriteProperties(nvforms::PropertyBag& bag);

    // Four parts split at ".", each a whole number of one to three digits from 0 to 255.
    static bool IsValidIPAddress(const std::string& text);

    // The first entry, which stands for a typed address.
    static const char* const kEnterStaticIPAddress;

signals:
    void CameraSelected(const QString& selDevice);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillList();
    bool ConnectTo(const std::string& name);
    bool ConnectSerial(const std::string& port);
    bool CheckVersion(IDvDevice* device);
    void onSelection();
    void onValidate(bool& cancel);
    void onDeviceDiscovered(const nvforms::ComRef& device);
    void clearFocus();

    nvforms::ComboBox* ctl = nullptr;
    zelkit::EventAdaptor m_events;
    nvcom::ComPtr<IDvCoordinator> m_coord;
    bool m_autoConnect = true;
    bool m_includeSerial = false;
    bool m_propertiesChanged = false;
    nvcom::ComPtr<IDispatch> m_dispatch;
};

// _CameraDropdown and __CameraDropdown as the type library describes them.
const nvcom::DispatchTable& CameraDropdownMembers();
const nvcom::DispatchTable& CameraDropdownEventTable();

}  // namespace zelkit
