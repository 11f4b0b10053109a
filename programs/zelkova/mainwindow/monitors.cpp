// The monitor windows: their tables, the terminal, the chart and the network overview, the
// connection the report and chart windows share the handling of, and their registration. The
// report window's own steps are in monitors_report.cpp.
#include "programs/zelkova/mainwindow/monitors.h"

#include <exception>

#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/timer.h"
#include "kit/cameras.h"
#include "kit/connection.h"
#include "kit/kitkinds.h"
#include "kit/reportchart.h"
#include "kit/terminal.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/mainwindow/monitorrules.h"

namespace zelkova {
namespace {

// Client sizes the windows open with before the user or a stored placement sizes them.
constexpr int kTerminalWidth = 8400, kTerminalHeight = 5400;
constexpr int kChartWidth = 7200, kChartHeight = 4500;
constexpr int kOverviewWidth = 9600, kOverviewHeight = 3000;

// Built from pointer and length, so the name needs no terminating zero. Registration and
// IsMonitorName both use it and so compare the same text.
QString nameOf(const nvforms::FormSpec& spec) {
    return QString::fromUtf8(spec.name.data(), static_cast<qsizetype>(spec.name.size()));
}

// A control that fills the window's client area.
void fillClient(nvforms::Form& form, QWidget* control) {
    // The control pointer is null until BuildForm has set it; a resize before that does nothing.
    if (control) nvforms::PlaceTwips(control, {0, 0, form.ScaleWidth(), form.ScaleHeight()});
}

template <class T>
void registerWindow() {
    // The table is registered on every call, the window name only when it is still free. T needs a
    // static kSpec and a default constructor.
    nvforms::RegisterFormSpec("zelkova", T::kSpec, [] { return new T(); });
    const QString name = nameOf(T::kSpec);
    if (!nvforms::Forms::IsRegistered(name)) nvforms::Forms::Register<T>(name);
}

}  // namespace

// The match is exact, case included. A window added to RegisterMonitorWindows has to be added to
// this list as well, or its name is not recognised here.
bool IsMonitorName(const QString& name) {
    for (const nvforms::FormSpec* spec :
         {&BasicTerminal::kSpec, &BasicReport::kSpec, &BasicChart::kSpec, &NetworkOverview::kSpec})
        if (name == nameOf(*spec)) return true;
    return false;
}

void RegisterMonitorWindows() {
    registerWindow<BasicTerminal>();
    registerWindow<BasicReport>();
    registerWindow<BasicChart>();
    registerWindow<NetworkOverview>();
}

// ---- what the four share

void MonitorForm::Form_Unload(int& Cancel) {
    (void)Cancel;
    // An override of Form_Unload has to call this one, as BasicChart does, or the placement is not
    // saved. Cancel is left as it came, so this step never stops an unload.
    try {
        SaveWindowMetrics(this);
    } catch (const std::exception&) {
    }
}

// Covers a window destroyed without an unload. After an unload this is a second release, so
// releaseConnection has to bear being called twice.
RecordMonitor::~RecordMonitor() { releaseConnection(); }

void RecordMonitor::createConnection() {
    nvforms::CheckHResult(
        nvcom::createInstance<zelkit::ReportConnection>(nullptr, _ReportConnection::IID_, m_rconn.putVoid()));
    // The slot is connected before the sink is advised, so an event raised during advise already
    // finds its handler. The unique connection keeps a window that loads again from handling each
    // event twice, since releaseConnection leaves this link in place.
    connect(&m_events, &zelkit::EventAdaptor::event, this, &RecordMonitor::onConnectionEvent, Qt::UniqueConnection);
    nvforms::CheckHResult(m_events.advise(m_rconn.get(), IID___ReportConnection));
}

void RecordMonitor::releaseConnection() {
    // The camera's channels belong to the shared device: only the wrapper goes.
    m_events.unadvise();
    // The sink is taken off before the pointer goes, so no event is delivered for a connection the
    // window no longer holds. Clearing the waiting record makes a late timer tick do nothing.
    m_rconn = nullptr;
    m_waitingRecord = nullptr;
}

// No connection, a failed call and VARIANT_FALSE all read as not connected. The test is against
// VARIANT_FALSE because a COM true is -1, not 1.
bool RecordMonitor::isConnected() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_rconn && SUCCEEDED(m_rconn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

bool RecordMonitor::haveControl() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_rconn && SUCCEEDED(m_rconn->get_HaveControl(&v)) && v != VARIANT_FALSE;
}

// Turns the connection's event numbers into the virtual handlers, which the report and chart
// windows override as they need; other numbers are ignored. A record event without an argument
// arrives as an empty reference.
void RecordMonitor::onConnectionEvent(int dispid, const QVariantList& args) {
    switch (dispid) {
    case zelkit::DISPID_OnNewRecord:
        m_rconn_OnNewRecord(args.isEmpty() ? nvforms::ComRef() : qvariant_cast<nvforms::ComRef>(args.at(0)));
        break;
    case zelkit::DISPID_OnConnectionReset: m_rconn_OnConnectionReset(); break;
    case zelkit::DISPID_OnControlStatusChanged: m_rconn_OnControlStatusChanged(); break;
    default: break;
    }
}

// ---- the terminal

const nvforms::FormSpec BasicTerminal::kSpec{
    .name = "BasicTerminal",
    .captionId = IDS_CAPTION_TERMINAL,
    .clientWidth = kTerminalWidth,
    .clientHeight = kTerminalHeight,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows = {
        {.name = "ctl", .kind = "Terminal", .rect = {0, 0, kTerminalWidth, kTerminalHeight}},
    }};

// The table names a string table and a kit control kind, so both are set up before BuildForm reads
// it. BuildForm then binds the row named "ctl" to the member; the two names must stay equal.
BasicTerminal::BasicTerminal() {
    UseProgramStrings();
    zelkit::RegisterKitKinds();
    using F = BasicTerminal;
    nvforms::BuildForm(*this, kSpec, {{"ctl", &F::ctl}});
}

void BasicTerminal::Form_Load() { setCaption(QString::fromStdString(LoadString(IDS_CAPTION_TERMINAL))); }

void BasicTerminal::Form_Resize() { fillClient(*this, ctl); }

// ---- the chart

const nvforms::FormSpec BasicChart::kSpec{
    .name = "BasicChart",
    .captionId = IDS_CAPTION_CHART,
    .clientWidth = kChartWidth,
    .clientHeight = kChartHeight,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows = {
        {.name = "Chart", .kind = "ReportChart", .rect = {0, 0, kChartWidth, kChartHeight}},
        {.name = "UpdateTimer", .kind = "Timer", .hasRect = false, .enabled = false, .interval = kUpdateMs},
    }};

// UpdateTimer appears twice in the bindings: once to tie its Timer event to the handler, once to
// fill the member pointer.
BasicChart::BasicChart() {
    UseProgramStrings();
    zelkit::RegisterKitKinds();
    using F = BasicChart;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"UpdateTimer", "Timer", &F::UpdateTimer_Timer},
                           {"Chart", &F::Chart},
                           {"UpdateTimer", &F::UpdateTimer},
                       });
}

void BasicChart::Form_Load() {
    setCaption(QString::fromStdString(LoadString(IDS_CAPTION_CHART)));
    // Unloading releases the connection, so each load makes a new one. The timer stays off until
    // m_rconn_OnNewRecord starts it.
    createConnection();
    UpdateTimer->setEnabled(false);
}

void BasicChart::Form_Unload(int& Cancel) {
    // The placement is saved first; the base handles a failure there itself, so the timer is still
    // stopped and the connection still released.
    MonitorForm::Form_Unload(Cancel);
    UpdateTimer->setEnabled(false);
    releaseConnection();
}

void BasicChart::Form_Resize() { fillClient(*this, Chart); }

void BasicChart::m_rconn_OnNewRecord(const nvforms::ComRef& objReport) {
    // A newer record replaces one not yet drawn. With a period of 30 ms, records at 0, 10 and 20
    // ms lead to one drawing at about 30 ms, of the record from 20 ms.
    m_waitingRecord = objReport.as<IDvCycleReport>();
    // A running period is left to end: restarting it at every record would starve a stream
    // faster than the period, which would then never be shown.
    if (UpdateTimer->Enabled()) return;
    UpdateTimer->setInterval(kUpdateMs);
    UpdateTimer->setEnabled(true);
}

void BasicChart::UpdateTimer_Timer() {
    // Switching off first makes the timer one-shot. Left running, it would keep ticking, and
    // m_rconn_OnNewRecord would never start a fresh period.
    UpdateTimer->setEnabled(false);
    if (!m_waitingRecord) return;
    // The local pointer keeps the record alive while the chart reads it, even if a new record or a
    // release changes the member meanwhile.
    const nvcom::ComPtr<IDvCycleReport> record = std::move(m_waitingRecord);
    m_waitingRecord = nullptr;
    // A report the chart cannot read adds nothing; the next one may.
    Chart->NewRecord(record.get());
}

// ---- the network overview

const nvforms::FormSpec NetworkOverview::kSpec{
    .name = "NetworkOverview",
    .captionId = IDS_CAPTION_NETWORK_OVERVIEW,
    .clientWidth = kOverviewWidth,
    .clientHeight = kOverviewHeight,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows = {
        {.name = "ctl", .kind = "Cameras", .rect = {0, 0, kOverviewWidth, kOverviewHeight}},
    }};

NetworkOverview::NetworkOverview() {
    UseProgramStrings();
    zelkit::RegisterKitKinds();
    using F = NetworkOverview;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"ctl", "CameraListChanged", &F::ctl_CameraListChanged},
                           {"ctl", &F::ctl},
                       });
}

void NetworkOverview::Form_Load() { setCaption(QString::fromStdString(LoadString(IDS_CAPTION_NETWORK_OVERVIEW))); }

void NetworkOverview::Form_Resize() { fillClient(*this, ctl); }

// Runs when the camera list changes and can only narrow the window. With a list 6000 twips wide
// the fit is 6000 + 498 = 6498: a window of 9600 shrinks to 6498, one of 5000 stays.
void NetworkOverview::ctl_CameraListChanged() {
    // A maximised or minimised window keeps its size; the width is adjusted only in the normal
    // state.
    if (WindowState() != nvforms::vbNormal) return;
    if (const std::optional<int> width = NarrowedOverviewWidth(Width(), static_cast<int>(ctl->GridWidth())))
        setWidth(*width);
}

}  // namespace zelkova
