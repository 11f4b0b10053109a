/*
 * Shows the coordinator's devices in a grid, a row for each, and makes a double-clicked one the
 * focus device. Rows come from FillGrid at the start and from discovery events later; Timer1 then
 * rewrites their cells, finding rows by name and address because sorting moves them. m_rowCount
 * counts the device rows below header row 0 and must stay in step with the grid's own row count.
 * The grid's cell setters work on a current row and column, so code sets these first, and updates
 * not started by the user put them back.
 */
#include "kit/cameras.h"

#include <QPainter>
#include <QPixmap>

#include <cstdlib>
#include <vector>

#include "kit/classtable.h"
#include "kit/connection_support.h"
#include "kit/versioncheck.h"
#include "kit/zelkit_ids.h"
#include "local/debugmsg.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "forms/core/twips.h"
#include "forms/dispatchfacade.h"
#include "forms/fontmap.h"
#include "forms/gridview.h"
#include "forms/imagelist.h"
#include "forms/stringtable.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "zelkit_strings.h"

namespace zelkit {

namespace {

using nvforms::OleColor;
using nvforms::RGB;

// Columns are addressed by plain numbers throughout: 0 name, 1 address, 2 status, 3 controller, 4
// cycles, 5 passed, 6 failed, 7 alarms, 8 connections, 9 version. Moving one means changing the
// captions, the row code and the sort rules together.
constexpr int kCameraCols = 10;
constexpr OleColor kBlack = RGB(0, 0, 0);
constexpr OleColor kRed = RGB(255, 0, 0);
constexpr OleColor kFocusBack = RGB(255, 224, 192);
constexpr OleColor kVersionOld = RGB(255, 128, 0);
constexpr OleColor kControlledBack = RGB(255, 192, 255);
constexpr OleColor kWindowBack = nvforms::SystemColor(nvforms::kSysWindow);
constexpr OleColor kWindowText = nvforms::SystemColor(nvforms::kSysWindowText);
constexpr int kNarrowColumnPixels = 100;
constexpr int kToolbarExtraPixels = 4;

// Gives an empty string for a null device as well as for a failed getter.
std::string deviceText(IDvDevice* d, HRESULT (IDvDevice::*getter)(BSTR*)) {
    nvcom::Bstr b;
    if (!d || FAILED((d->*getter)(b.put()))) return {};
    return b.str();
}

// A null device reads as 0.
long number(IDvDevice* d, HRESULT (IDvDevice::*getter)(LONG*)) {
    LONG v = 0;
    if (d) (d->*getter)(&v);
    return v;
}

// A part read as a 16-bit number; false when it is none.
bool part16(const std::string& s, long* out) {
    // At most five digits get through, so strtol sees no more than 99999 and cannot overflow.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    *out = std::strtol(s.c_str(), nullptr, 10);
    // The value is stored even when it is refused: "32767" passes, while "40000" is written to out
    // and gives false.
    return *out <= 32767;
}

// The devices of the coordinator's list, in order.
std::vector<nvcom::ComPtr<IDvDevice>> listedDevices(IDvCoordinator* coord) {
    // The result holds a reference to each device, so callers can walk it while the coordinator's
    // list changes.
    std::vector<nvcom::ComPtr<IDvDevice>> out;
    nvcom::ComPtr<IDvDeviceCollection> list;
    LONG n = 0;
    if (!coord || FAILED(coord->get_Devices(list.put())) || !list) {
        DebugWndMsg(DWM_WARNING, "Cameras: the coordinator's device list cannot be read");
        return out;
    }
    list->get_Count(&n);
    for (LONG i = 1; i <= n; ++i) {
        nvcom::ComPtr<IDvDevice> d;
        // The collection counts from 1; a device that cannot be fetched is left out.
        if (SUCCEEDED(list->get_Item(nvcom::Variant(i), d.put())) && d) out.push_back(d);
    }
    return out;
}

// The toolbar's refresh picture: a circling arrow.
QPixmap refreshPicture() {
    return nvforms::DrawnPixmap(16, nvforms::Antialias::On, [](QPainter& p) {
        p.setPen(QPen(QColor(0, 96, 0), 2));
        // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock. The arc
        // starts at 60 degrees and runs 300, which leaves a gap at the upper right for the arrow
        // head.
        p.drawArc(QRect(3, 3, 10, 10), 60 * 16, 300 * 16);
        p.setBrush(QColor(0, 96, 0));
        const QPointF head[] = {QPointF(9, 0), QPointF(14, 3.5), QPointF(9, 7)};
        p.drawPolygon(head, 3);
    });
}

}  // namespace

// Returns -1, 0 or 1 for a older than, equal to or newer than b, with the sign turned when
// ascending is false. A result of 0 can also mean that one of the two could not be read.
short Cameras::CompareVersions(const std::string& a, const std::string& b, bool ascending) {
    const std::vector<std::string> pa = SplitAt(a, '.'), pb = SplitAt(b, '.');
    if (pa.size() != 4 || pb.size() != 4) return 0;
    // The last part may carry a suffix after "+". Its number takes part in the comparison; of the
    // suffix, only its presence counts.
    const std::vector<std::string> qa = SplitAt(pa[3], '+'), qb = SplitAt(pb[3], '+');
    // Every part must read as a number before any decides: a version that cannot be read is no
    // older and no newer than another.
    long x[4], y[4];
    for (size_t i = 0; i < 4; ++i)
        if (!part16(i < 3 ? pa[i] : qa[0], &x[i]) || !part16(i < 3 ? pb[i] : qb[0], &y[i])) return 0;
    int result = 0;
    for (size_t i = 0; i < 4 && result == 0; ++i) result = x[i] < y[i] ? -1 : x[i] > y[i] ? 1 : 0;
    if (result == 0 && qa.size() != qb.size()) result = qa.size() < qb.size() ? -1 : 1;
    return static_cast<short>(ascending ? result : -result);
}

std::string Cameras::StatusText(long status) {
    const int id = status == ONSTATUS_ONLINE ? IDS_STATUS_ONLINE
                   : status == ONSTATUS_OFFLINE ? IDS_STATUS_OFFLINE
                                                : IDS_STATUS_UNKNOWN;
    return nvforms::LoadResString(nvforms::tables::zelkit_strings, id);
}

OleColor Cameras::StatusForeColor(long) { return kBlack; }

// A status that is neither online nor offline is red, matching the unknown text from StatusText.
OleColor Cameras::StatusBackColor(long status) {
    if (status == ONSTATUS_ONLINE) return RGB(0, 255, 0);
    if (status == ONSTATUS_OFFLINE) return RGB(255, 255, 0);
    return kRed;
}

Cameras::Cameras(QWidget* parent) : QWidget(parent) {
    setObjectName("Cameras");
    ImageList1 = new nvforms::ImageList(this);
    ImageList1->setObjectName("ImageList1");
    ImageList1->hide();
    // The picture is stored under the key "refresh", by which the toolbar button below asks for
    // it.
    ImageList1->ListImages().Add(0, "refresh", refreshPicture());
    Toolbar1 = new nvforms::Toolbar(this);
    Toolbar1->setObjectName("Toolbar1");
    Toolbar1->setImageList(ImageList1);
    Toolbar1->Buttons().Add(0, "refresh", {}, nvforms::tbrDefault, QString("refresh"))->setToolTipText("Refresh Network");
    m_grid = new nvforms::GridView(this);
    m_grid->setObjectName("m_grid");
    m_grid->setFont(nvforms::MapFont("MS Sans Serif", 8.25));
    // Both timers are created disabled. Timer1 starts at the end of the constructor, DebounceTimer
    // after a sort.
    Timer1 = new nvforms::TimerControl(this, "Timer1", 0, false);
    DebounceTimer = new nvforms::TimerControl(this, "DebounceTimer", 0, false);

    connect(Toolbar1, &nvforms::Toolbar::ButtonClick, this, &Cameras::onButtonClick);
    connect(m_grid, &nvforms::GridView::MouseUp, this,
            [this](int button, int, float, float y) { onHeaderMouseUp(button, y); });
    connect(m_grid, &nvforms::GridView::DblClick, this, &Cameras::onDoubleClick);
    connect(Timer1, &nvforms::TimerControl::Timer, this, &Cameras::onTimer);
    connect(DebounceTimer, &nvforms::TimerControl::Timer, this, [this] {
        // The timer stops itself, so one start lifts the block on double clicks once.
        DebounceTimer->setEnabled(false);
        m_doubleClickBlocked = false;
    });
    connect(&m_events, &zelkit::EventAdaptor::OnDeviceDiscovered, this, &Cameras::onDeviceDiscovered);
    connect(&m_events, &zelkit::EventAdaptor::OnDeviceFocus, this, &Cameras::onDeviceFocus);

    // Start.
    if (FAILED(nvcom::createInner<IDvCoordinator>(CLSID_DvCoordinator, &m_coord)))
        DebugWndMsg(DWM_WARNING, "Cameras: no coordinator");
    else
        m_events.advise(m_coord.get(), IID__IDvCoordinatorEvents);
    m_rowCount = 0;
    nvforms::GridModel& g = m_grid->model();
    g.setCols(kCameraCols);
    // Just the header row for now; AddDeviceRow adds the others.
    g.setRows(1);
    g.setFixedRows(1);
    g.setFixedCols(0);
    static const int captions[kCameraCols] = {IDS_CAMERAS_NAME,     IDS_CAMERAS_IPADDRESS,  IDS_CAMERAS_STATUS,
                                        IDS_CAMERAS_CONTROLLER, IDS_CAMERAS_CYCLES,   IDS_CAMERAS_PASSED,
                                        IDS_CAMERAS_FAILED,   IDS_CAMERAS_ALARMS,     IDS_CAMERAS_CONNECTIONS,
                                        IDS_CAMERAS_SWVERSION};
    for (int c = 0; c < kCameraCols; ++c) {
        g.setTextMatrix(0, c, nvforms::LoadResString(nvforms::tables::zelkit_strings, captions[c]));
        if (c <= 7) {
            // setTextMatrix names its cell, but the alignment goes to the current one, so row and
            // column are set first.
            g.setRow(0);
            g.setCol(c);
            g.setCellAlignment(nvforms::flexAlignCenterCenter);
        }
    }
    FillGrid();
    // Started after the grid is filled, so the first refresh finds the rows in place.
    Timer1->setInterval(kRefreshMs);
    Timer1->setEnabled(true);
}

Cameras::~Cameras() {
    // Events are cut off before the objects are released, so none can reach a control that is
    // going away.
    m_events.unadvise();
    m_device = nullptr;
    m_coord = nullptr;
}

long Cameras::GridHeight() const { return m_grid->model().RowsHeight(); }
long Cameras::GridWidth() const { return m_grid->model().ColsWidth(); }

void Cameras::FillGrid() {
    nvforms::GridModel& g = m_grid->model();
    // Drawing is held back until all rows are in, which spares a repaint for each cell.
    g.setRedraw(false);
    for (const auto& d : listedDevices(m_coord.get())) AddDeviceRow(d.get());
    g.setRedraw(true);
}

void Cameras::AddDeviceRow(IDvDevice* device) {
    nvforms::GridModel& g = m_grid->model();
    // Adding a row moves the current cell, so the user's position is kept here and restored at the
    // end.
    const int keepRow = g.Row(), keepCol = g.Col();
    ++m_rowCount;
    // One more than the devices, for the header: the third device makes 4 rows and goes into row
    // 3.
    g.setRows(m_rowCount + 1);
    const int r = m_rowCount;
    // Only name, address and status are filled here; the other columns stay blank until the next
    // refresh.
    const long status = number(device, &IDvDevice::get_OnlineStatus);
    g.setTextMatrix(r, 0, deviceText(device, &IDvDevice::get_Name));
    g.setTextMatrix(r, 1, deviceText(device, &IDvDevice::get_IPAddress));
    g.setTextMatrix(r, 2, StatusText(status));
    g.setRow(r);
    g.setCol(1);
    g.setCellAlignment(nvforms::flexAlignCenterCenter);
    g.setCol(2);
    g.setCellAlignment(nvforms::flexAlignCenterCenter);
    g.setCellForeColor(StatusForeColor(status));
    g.setCellBackColor(StatusBackColor(status));
    g.setCol(3);
    g.setCellAlignment(nvforms::flexAlignCenterCenter);
    // Column widths are in twips: at 15 twips per pixel (96 dpi), 100 pixels become 1500.
    const int width = static_cast<int>(kNarrowColumnPixels * nvforms::TwipsPerPixelX());
    for (int c : {0, 1, 3}) g.setColWidth(c, width);
    g.setRow(keepRow);
    g.setCol(keepCol);
}

// Leaves the current cell at row and col; RefreshRows restores the user's position after all rows.
void Cameras::SetFocusCellColor(int row, int col, bool isFocus) {
    nvforms::GridModel& g = m_grid->model();
    g.setRow(row);
    g.setCol(col);
    g.setCellBackColor(isFocus ? kFocusBack : kWindowBack);
}

void Cameras::RefreshRow(int r, IDvDevice* d, bool isFocus) {
    nvforms::GridModel& g = m_grid->model();
    g.setRow(r);
    g.setCol(2);
    // A device silent for kNoCommMs or longer shows this instead of its status, whatever status it
    // last reported.
    if (number(d, &IDvDevice::get_TimeSinceLastRefresh) >= kNoCommMs) {
        g.setText("NO COMM");
        g.setCellForeColor(kBlack);
        g.setCellBackColor(kRed);
    } else {
        const long status = number(d, &IDvDevice::get_OnlineStatus);
        const std::string s = StatusText(status);
        // The cell is touched only when the text changes. A device that answers again is caught
        // too, because "NO COMM" differs from each status text.
        if (s != g.Text()) {
            g.setText(s);
            g.setCellForeColor(StatusForeColor(status));
            g.setCellBackColor(StatusBackColor(status));
        }
    }
    // Columns 2 and 3 are left out because their background has a meaning of its own.
    for (int c : {0, 1, 4, 5, 6, 7, 8, 9}) SetFocusCellColor(r, c, isFocus);
    const long cycles = number(d, &IDvDevice::get_CountCycle), passed = number(d, &IDvDevice::get_CountPassed);
    const long alarms = number(d, &IDvDevice::get_CountAlarms);
    g.setTextMatrix(r, 4, std::to_string(cycles));
    g.setTextMatrix(r, 5, std::to_string(passed));
    // Failures are not read from the device but derived: 120 cycles with 117 passed show 3.
    g.setTextMatrix(r, 6, std::to_string(cycles - passed));
    g.setTextMatrix(r, 7, std::to_string(alarms));
    g.setTextMatrix(r, 8, std::to_string(number(d, &IDvDevice::get_NumNetworkConnections)));
    g.setRow(r);
    g.setCol(7);
    g.setCellForeColor(alarms >= 1 ? kRed : kBlack);
    g.setCellFontBold(alarms >= 1);
    const std::string controller = deviceText(d, &IDvDevice::get_NameOfController);
    // A controller on a serial port, such as "COM3", is shown as "SERIAL"; an empty name stays
    // empty.
    g.setTextMatrix(r, 3, controller.compare(0, 3, "COM") == 0 ? "SERIAL" : controller);
    const std::string version = deviceText(d, &IDvDevice::get_SoftwareVersion);
    g.setTextMatrix(r, 9, version + deviceText(d, &IDvDevice::get_SoftwareCapability));
    g.setCol(9);
    const bool old = CompareVersions(version, "2.0.0.0", true) < 0;
    g.setCellForeColor(old ? kVersionOld : kWindowText);
    g.setCellFontBold(old);
    g.setCol(3);
    // A camera under control keeps the control colour even when it has the focus.
    g.setCellBackColor(!controller.empty() ? kControlledBack : (isFocus ? kFocusBack : kWindowBack));
}

void Cameras::RefreshRows() {
    nvforms::GridModel& g = m_grid->model();
    const int keepRow = g.Row(), keepCol = g.Col();
    g.setRedraw(false);
    for (const auto& d : listedDevices(m_coord.get())) {
        const std::string name = deviceText(d.get(), &IDvDevice::get_Name), ip = deviceText(d.get(), &IDvDevice::get_IPAddress);
        // Name and address must both match. Without a focus device no row counts as focused.
        const bool isFocus = m_device && deviceText(m_device.get(), &IDvDevice::get_Name) == name &&
                             deviceText(m_device.get(), &IDvDevice::get_IPAddress) == ip;
        // Sorting breaks the link between list order and row number, so each device looks for its
        // row by its texts.
        for (int r = 1; r <= m_rowCount; ++r)
            if (g.TextMatrix(r, 1) == ip && g.TextMatrix(r, 0) == name) RefreshRow(r, d.get(), isFocus);
    }
    g.setRedraw(true);
    g.setRow(keepRow);
    g.setCol(keepCol);
    // Restarts the timer that onTimer stopped; without this line the grid would refresh once and
    // then stand still.
    Timer1->setEnabled(true);
}

void Cameras::onTimer() {
    // Stopped during the work, so a slow refresh cannot be overtaken by the next tick.
    Timer1->setEnabled(false);
    RefreshRows();
    emit CameraListChanged();
}

void Cameras::onHeaderMouseUp(int button, float y) {
    nvforms::GridModel& g = m_grid->model();
    // Acts on a left click in the header, and needs at least two devices, which with the header
    // makes 3 rows.
    if (button != 1 || g.Rows() < 3 || y >= g.RowHeight(0)) return;
    const int c = g.Col();
    // The order comes from the first and last rows: if the first is greater the sort is ascending,
    // otherwise descending. A column running from "a" to "c" is thus turned round, and the next
    // click turns it back.
    const std::string first = g.TextMatrix(1, c), last = g.TextMatrix(g.Rows() - 1, c);
    // The selection covers the device rows and the single column c, which serves as the sort key.
    g.setRow(1);
    g.setRowSel(g.Rows() - 1);
    g.setColSel(c);
    if (c == 1 || c == 9) {
        m_sortAscending = CompareVersions(first, last, true) == 1;
        // The handler stays with the model after this method returns, so it copies c and reads the
        // direction from a member, not from a local.
        g.setCompareHandler([this, c](int r1, int r2) {
            const nvforms::GridModel& m = m_grid->model();
            return static_cast<int>(CompareVersions(m.TextMatrix(r1, c), m.TextMatrix(r2, c), m_sortAscending));
        });
        g.setSort(nvforms::flexSortCustom);
    } else if (c >= 4 && c <= 8) {
        const bool ascending = std::atol(first.c_str()) > std::atol(last.c_str());  // blank reads 0
        g.setSort(ascending ? nvforms::flexSortNumericAscending : nvforms::flexSortNumericDescending);
    } else {
        const bool ascending = first > last;
        g.setSort(ascending ? nvforms::flexSortGenericAscending : nvforms::flexSortGenericDescending);
    }
    // A quick second click on the header also arrives as a double click. The sort has just made
    // row 1 current, so without the block that click would connect a camera nobody chose.
    m_doubleClickBlocked = true;
    DebounceTimer->setInterval(kDebounceMs);
    DebounceTimer->setEnabled(true);
}

void Cameras::onDoubleClick() {
    nvforms::GridModel& g = m_grid->model();
    // Row 0 is the header and stands for no camera.
    if (m_doubleClickBlocked || g.Row() < 1) return;
    g.setCol(1);
    ConnectCamera(g.TextMatrix(g.Row(), 1));
}

// Only the first device with this address is tried, and one that fails the version check leaves
// the focus as it was. An address not in the list does nothing.
void Cameras::ConnectCamera(const std::string& ipAddress) {
    for (const auto& d : listedDevices(m_coord.get())) {
        if (deviceText(d.get(), &IDvDevice::get_IPAddress) != ipAddress) continue;
        if (!CheckCameraVersion(deviceText(d.get(), &IDvDevice::get_SoftwareVersion), OwnFileVersion())) return;
        nvcom::Bstr name(ipAddress), empty("");
        if (FAILED(m_coord->DeviceFocusSet(name, empty, empty)))
            kitPrompts().MsgBox(takeFailure().description, nvforms::vbExclamation);
        return;
    }
}

void Cameras::onButtonClick(nvforms::Button* button) {
    if (!button || button->Key() != "refresh" || !m_coord) return;
    m_coord->ClearDevices();
    // Counter and grid are reset together, or the next device would land in the wrong row. Cameras
    // come back one by one through onDeviceDiscovered.
    m_rowCount = 0;
    m_grid->model().setRows(1);
}

void Cameras::onDeviceDiscovered(const nvforms::ComRef& device) {
    nvcom::ComPtr<IDvDevice> d = device.as<IDvDevice>();
    if (d) AddDeviceRow(d.get());
}

// An argument that is no device leaves m_device null, so no row is shown as focused. The colours
// follow at the next refresh.
void Cameras::onDeviceFocus(const nvforms::ComRef& device) { m_device = device.as<IDvDevice>(); }

void Cameras::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The toolbar gives its button height in twips, while the widget's geometry is in pixels.
    Toolbar1->setGeometry(0, 0, width(), nvforms::TwipsToPixelsY(Toolbar1->ButtonHeight()) + kToolbarExtraPixels);
    const int top = Toolbar1->y() + Toolbar1->height();
    // When the control is lower than its toolbar, the grid gets height 0 instead of a negative
    // one.
    m_grid->setGeometry(0, top, width(), std::max(0, height() - top));
}

namespace {
// Our own dispatch ids: 0x60030000 and up in slot order.
enum CamerasMember : DISPID { kDispidCamerasGridHeight = 0x60030000, kDispidCamerasGridWidth };
enum CamerasEvent : DISPID { kDispidCameraListChanged = 1 };
}  // namespace

nvforms::DispatchFacadeBuilder<Cameras> Cameras::facadeMembers() {
    using Self = Cameras;
    return std::move(nvforms::DispatchFacadeBuilder<Self>()
        .method("GridHeight", kDispidCamerasGridHeight, &Self::gridHeightByDispatch)
        .method("GridWidth", kDispidCamerasGridWidth, &Self::gridWidthByDispatch));
}

IDispatch* Cameras::dispatch() {
    // The facade is made once and kept by m_dispatch. The returned pointer carries no reference
    // for the caller.
    if (!m_dispatch) {
        Server();  // the library that describes the facade's interface to hosts
        m_dispatch = nvforms::makeControlFacade(this, IID__Cameras);
    }
    return m_dispatch.get();
}

const nvcom::DispatchTable& CamerasMembers() {
    return nvforms::memberListOf<Cameras>().table();
}

const nvcom::DispatchTable& CamerasEventTable() {
    // Built once, on the first call; later calls return the same table.
    static const nvcom::DispatchTable t =
        nvcom::EventTableBuilder().event<>("CameraListChanged", kDispidCameraListChanged).build();
    return t;
}

}  // namespace zelkit
