// The camera report window: the report grid under a toolbar, filled with the latest record of
// each short period, sized to the grid in the normal state, and the statistics reset with its own
// control step.
#include <QPainter>
#include <QPolygonF>
#include <algorithm>

#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/imagelist.h"
#include "forms/prompter.h"
#include "forms/screen.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "kit/commandoutcome.h"
#include "kit/kitkinds.h"
#include "kit/reportgrid.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/askpassword.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/mainwindow/monitorrules.h"
#include "programs/zelkova/mainwindow/monitors.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvDevice.h"

namespace zelkova {
namespace {

constexpr int kReportWidth = 4800;
constexpr int kReportToolbarHeight = 420;
constexpr int kGridHeight = 6000;
constexpr int kReportPicturePixels = 16;
constexpr const char* kResetKey = "clearcounters";

// A counter's window showing nought, and the arrow that turns it back.
QPixmap resetPicture() {
    return nvforms::DrawnPixmap(kReportPicturePixels, nvforms::Antialias::On, [](QPainter& p) {
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(0.5, 5.5, 9, 9));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3, 7.5, 3, 5));
        const QColor arrow(0x10, 0x80, 0x20);
        p.setPen(QPen(arrow, 1.6));
        p.drawArc(QRectF(7, 1, 8, 8), 200 * 16, -250 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(arrow);
        p.drawPolygon(QPolygonF({QPointF(5.5, 3), QPointF(10, 3.5), QPointF(7, 7.5)}));
    });
}

}  // namespace

const nvforms::FormSpec BasicReport::kSpec{
    .name = "BasicReport",
    .captionId = IDS_CAPTION_REPORT,
    .clientWidth = kReportWidth,
    .clientHeight = kReportToolbarHeight + kGridHeight,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows = {
        {.name = "ImageList1", .kind = "ImageList", .hasRect = false},
        {.name = "Toolbar1", .kind = "Toolbar", .rect = {0, 0, kReportWidth, kReportToolbarHeight}},
        {.name = "Grid", .kind = "ReportGrid", .rect = {0, kReportToolbarHeight, kReportWidth, kGridHeight}},
        {.name = "UpdateTimer", .kind = "Timer", .hasRect = false, .enabled = false, .interval = kUpdateMs},
    }};

BasicReport::BasicReport() {
    UseProgramStrings();
    zelkit::RegisterKitKinds();
    using F = BasicReport;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"Toolbar1", "ButtonClick", &F::Toolbar1_ButtonClick},
                           {"UpdateTimer", "Timer", &F::UpdateTimer_Timer},
                           {"ImageList1", &F::ImageList1},
                           {"Toolbar1", &F::Toolbar1},
                           {"Grid", &F::Grid},
                           {"UpdateTimer", &F::UpdateTimer},
                       },
                       [this] { setDesignProperties(); });
}

void BasicReport::setDesignProperties() {
    ImageList1->ListImages().Add(0, QString::fromLatin1(kResetKey), resetPicture());
    Toolbar1->setImageList(ImageList1);
    nvforms::Button* reset = Toolbar1->Buttons().Add(0, QString::fromLatin1(kResetKey), QString(), nvforms::tbrDefault,
                                                     QString::fromLatin1(kResetKey));
    reset->setToolTipText(QStringLiteral("Reset camera statistics"));
}

void BasicReport::Form_Load() {
    setCaption(QString::fromStdString(LoadString(IDS_CAPTION_REPORT)));
    createConnection();
    UpdateTimer->setEnabled(false);
    m_rconn_OnConnectionReset();
}

void BasicReport::Form_Unload(int& Cancel) {
    MonitorForm::Form_Unload(Cancel);
    UpdateTimer->setEnabled(false);
    releaseConnection();
}

void BasicReport::Form_Resize() {
    const int toolbarHeight = nvforms::PixelsToTwipsY(Toolbar1->height());
    nvforms::PlaceTwips(Toolbar1, {0, 0, ScaleWidth(), -1});
    const int gridHeight = ScaleHeight() - toolbarHeight;
    if (gridHeight >= 0) nvforms::PlaceTwips(Grid, {0, toolbarHeight, ScaleWidth(), gridHeight});
}

void BasicReport::m_rconn_OnConnectionReset() {
    enableReset();
    Grid->ClearRecord();
}

void BasicReport::m_rconn_OnControlStatusChanged() { enableReset(); }

void BasicReport::enableReset() {
    if (nvforms::Button* reset = Toolbar1->Buttons(QString::fromLatin1(kResetKey))) reset->setEnabled(haveControl());
}

void BasicReport::m_rconn_OnNewRecord(const nvforms::ComRef& objReport) {
    m_waitingRecord = objReport.as<IDvCycleReport>();
    const bool connected = isConnected();
    if (!m_waitingRecord || !connected) Grid->ClearRecord();
    if (connected) {
        // A running period is left to end: restarting it at every record would starve a stream
        // faster than the period, whose grid would then never change.
        if (!UpdateTimer->Enabled()) {
            UpdateTimer->setInterval(kUpdateMs);
            UpdateTimer->setEnabled(true);
        }
    } else {
        m_waitingRecord = nullptr;
    }
    if (WindowState() == nvforms::vbNormal) sizeToGrid();
}

// The window fits its grid, but never so narrow that its title (the camera's name, "[CTRL]" while
// control is held, and the window's own name) is cut.
void BasicReport::sizeToGrid() {
    const ReportWindowSize size =
        ReportWindowSizeFor(nvforms::PixelsToTwipsY(Toolbar1->height()), Grid->GridHeight(), Grid->GridWidth());
    const int titleWidth = nvforms::PixelsToTwipsX(nvforms::TitleBarWidth(Caption()));
    Move(Left(), Top(), std::max(size.width, titleWidth), size.height);
}

void BasicReport::UpdateTimer_Timer() {
    UpdateTimer->setEnabled(false);
    if (m_waitingRecord && isConnected()) {
        const nvcom::ComPtr<IDvCycleReport> record = std::move(m_waitingRecord);
        m_waitingRecord = nullptr;
        // A report the grid cannot read leaves the cells it wrote; the next one writes them all.
        Grid->NewRecord(record.get());
    } else {
        Grid->ClearRecord();
    }
}

// ---- the statistics reset

void BasicReport::Toolbar1_ButtonClick(nvforms::Button* Button) {
    if (Button && Button->Key() == QLatin1String(kResetKey)) ResetStatistics();
}

void BasicReport::ResetStatistics() {
    nvforms::WaitGuard guard(this);
    if (!TakeControlForReset() || guard.formGone()) return;
    if (nvforms::MsgBox(kResetQuestion, nvforms::vbYesNo) != nvforms::vbYes || guard.formGone()) return;
    sendResetCommand(kResetCommand);
}

bool BasicReport::TakeControlForReset() {
    nvcom::ComPtr<IDvDevice> device;
    // Without a camera there is nothing to reset (the button is off then).
    if (!m_rconn || FAILED(m_rconn->get_Device(device.put())) || !device) return false;
    VARIANT_BOOL held = VARIANT_FALSE;
    if (SUCCEEDED(device->get_HaveControl(&held)) && held != VARIANT_FALSE) return true;
    nvcom::Bstr name;
    device->get_Name(name.put());

    nvforms::WaitGuard guard(this);
    if (nvforms::MsgBox(ControlQuestion(name.str()), nvforms::vbYesNo) != nvforms::vbYes) {
        if (!guard.formGone()) nvforms::MsgBox(kResetWithoutControl);
        return false;
    }
    if (guard.formGone() || !AskControlPassword() || guard.formGone()) return false;
    return sendResetCommand(kControlCommand);
}

bool BasicReport::sendResetCommand(const char* command) {
    const nvcom::ComPtr<_ReportConnection> conn = m_rconn;  // held while the command waits
    if (!conn) return false;
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    conn->get_ASCIIConnection(ascii.put());
    // Done only when the camera took it, in its wait or late (its answer followed past the wait).
    const zelkit::CommandOutcome outcome = SendCommandFollowed(ascii.get(), command, kResetCommandTimeoutMs);
    if (outcome.taken()) return true;
    // A refusal (in the camera's words), no answer, or a send that failed ends the reset, and the
    // user is told rather than left to think it happened.
    nvforms::MsgBox(zelkit::OutcomeText(command, outcome));
    return false;
}

}  // namespace zelkova
