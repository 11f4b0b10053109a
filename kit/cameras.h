// `Cameras`: the camera grid picker. Every camera the process has discovered is one row; the
// rows' state, counters and software version are brought up to date every 600 ms, the focus
// camera's row is highlighted, a header click sorts by its column and a double-click makes the
// row's camera the focus device after the software version check.
#pragma once
#include <QWidget>

#include <string>

#include "platform/com/comptr.h"
#include "forms/comvalue.h"
#include "forms/core/olecolor.h"
#include "kit/eventadaptor.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"

namespace nvforms {
class Button;
class GridView;
class ImageList;
class TimerControl;
class Toolbar;
template <class C>
class DispatchFacadeBuilder;
}  // namespace nvforms

namespace nvcom {
class DispatchTable;
}  // namespace nvcom

namespace zelkit {

// The grid's string ids: the ten column captions and the three status texts.
enum CamerasStringId : int {
    IDS_CAMERAS_NAME = 101,
    IDS_CAMERAS_IPADDRESS = 102,
    IDS_CAMERAS_STATUS = 103,
    IDS_CAMERAS_CYCLES = 104,
    IDS_CAMERAS_PASSED = 105,
    IDS_CAMERAS_FAILED = 106,
    IDS_CAMERAS_ALARMS = 107,
    IDS_CAMERAS_CONNECTIONS = 108,
    IDS_CAMERAS_CONTROLLER = 109,
    IDS_CAMERAS_SWVERSION = 110,
    IDS_STATUS_UNKNOWN = 111,
    IDS_STATUS_ONLINE = 112,
    IDS_STATUS_OFFLINE = 113,
};

class Cameras : public QWidget {
    Q_OBJECT
public:
    explicit Cameras(QWidget* parent = nullptr);
    ~Cameras() override;

    // The sum of all row heights, header included, and of all column widths (twips).
    long GridHeight() const;
    long GridWidth() const;

    // The control by dispatch id: GridHeight, GridWidth.
    IDispatch* dispatch();
    // Its members, one list for the facade and for the type library's _Cameras.
    static nvforms::DispatchFacadeBuilder<Cameras> facadeMembers();

    // -1, 0 or 1: a against b as four-part versions (the fourth part may carry "+" pieces); signs
    // swapped when not ascending. A text that is not four parts, or a part that is no 16-bit
    // number, compares equal.
    static short CompareVersions(const std::string& a, const std::string& b, bool ascending);
    static std::string StatusText(long status);
    static nvforms::OleColor StatusForeColor(long status);
    static nvforms::OleColor StatusBackColor(long status);

    // How long a camera may stay silent before its row says "NO COMM" (ms).
    static constexpr long kNoCommMs = 10000;
    static constexpr int kRefreshMs = 600;
    static constexpr int kDebounceMs = 800;

signals:
    void CameraListChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillGrid();
    void AddDeviceRow(IDvDevice* device);
    void RefreshRows();
    void RefreshRow(int row, IDvDevice* device, bool isFocus);
    void SetFocusCellColor(int row, int col, bool isFocus);
    void ConnectCamera(const std::string& ipAddress);
    void onTimer();
    void onHeaderMouseUp(int button, float y);
    void onDoubleClick();
    void onButtonClick(nvforms::Button* button);
    void onDeviceDiscovered(const nvforms::ComRef& device);
    void onDeviceFocus(const nvforms::ComRef& device);
    int gridHeightByDispatch() const { return static_cast<int>(GridHeight()); }
    int gridWidthByDispatch() const { return static_cast<int>(GridWidth()); }

    nvforms::Toolbar* Toolbar1 = nullptr;
    nvforms::ImageList* ImageList1 = nullptr;
    nvforms::GridView* m_grid = nullptr;
    nvforms::TimerControl* Timer1 = nullptr;
    nvforms::TimerControl* DebounceTimer = nullptr;
    zelkit::EventAdaptor m_events;
    nvcom::ComPtr<IDvCoordinator> m_coord;
    nvcom::ComPtr<IDvDevice> m_device;
    short m_rowCount = 0;
    bool m_sortAscending = false;
    bool m_doubleClickBlocked = false;
    nvcom::ComPtr<IDispatch> m_dispatch;
};

// _Cameras and __Cameras as the type library describes them.
const nvcom::DispatchTable& CamerasMembers();
const nvcom::DispatchTable& CamerasEventTable();

}  // namespace zelkit
