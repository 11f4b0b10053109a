#include "programs/zelkova/verification/verificationreport.h"

#include <ctime>
#include <exception>
#include <memory>

#include "forms/clipboard.h"
#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/printer.h"
#include "forms/prompter.h"
#include "forms/timer.h"
#include "kit/connection.h"
#include "kit/kitkinds.h"
#include "kit/verifygrid.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/verification/calibrationrules.h"
#include "programs/zelkova/verification/symbologyrules.h"
#include "programs/zelkova/verification/verificationcommon.h"

namespace zelkova {
namespace {

constexpr const char* kNotCalibrated = "Not Calibrated";
constexpr const char* kReportWindowName = "VerificationReport";
constexpr const char* kNoPrinterText = "Cannot print if no printer is installed";
constexpr const char* kSavePdfQuestion = "Save the page as a PDF file instead?";

// The design size the window opens with before a record or a stored placement sizes it.
constexpr int kDesignWidth = 12135, kDesignHeight = 4500;

}  // namespace

const nvforms::FormSpec VerificationReport::kSpec{
    .name = kReportWindowName,
    .caption = "- Verification Report",
    .clientWidth = kDesignWidth,
    .clientHeight = kDesignHeight,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows = {
        {.name = "lblCurrentTime", .kind = "Label", .rect = {240, 120, 4575, 255}},
        {.name = "lblCalibrateStatus", .kind = "Label", .rect = {5280, 120, 4575, 255}},
        {.name = "cmdPrintForm", .kind = "CommandButton", .text = "Print Form", .rect = {10440, 50, 1575, 375}},
        // Placed by the resize below the labels, over the rest of the window.
        {.name = "VerifyReportGrid", .kind = "VerifyReportGrid",
         .rect = {0, kGridTop, kDesignWidth, kDesignHeight - kGridTop}, .placed = nvforms::Placed::Ours},
        {.name = "UpdateTimer", .kind = "Timer", .hasRect = false, .enabled = false, .interval = kUpdateDelayMs},
    }};

VerificationReport::VerificationReport() {
    UseProgramStrings();
    zelkit::RegisterKitKinds();
    using F = VerificationReport;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"lblCurrentTime", &F::lblCurrentTime},
                           {"lblCalibrateStatus", &F::lblCalibrateStatus},
                           {"cmdPrintForm", &F::cmdPrintForm},
                           {"VerifyReportGrid", &F::VerifyReportGrid},
                           {"UpdateTimer", &F::UpdateTimer},
                           {"cmdPrintForm", "Click", &F::cmdPrintForm_Click},
                           {"UpdateTimer", "Timer", &F::UpdateTimer_Timer},
                       });
    connect(&m_events, &zelkit::EventAdaptor::event, this, &VerificationReport::onConnEvent);
}

VerificationReport::~VerificationReport() { m_events.unadvise(); }

void VerificationReport::Form_Load() {
    setCaption(QStringLiteral("- Verification Report"));
    // Without the object model the window still opens; it then shows no record.
    if (FAILED(nvcom::createInstance<zelkit::ReportConnection>(nullptr, _ReportConnection::IID_, m_rconn.putVoid())) ||
        FAILED(m_events.advise(m_rconn.get(), IID___ReportConnection)))
        m_rconn = nullptr;
    UpdateTimer->setEnabled(false);
    // The status as the program knows it now, until the first record refreshes it.
    showCalibrationStatus();
}

void VerificationReport::Form_Unload(int& Cancel) {
    UpdateTimer->setEnabled(false);
    m_events.unadvise();
    m_rconn = nullptr;
    m_lastReport = nullptr;
    SetupWindow::Form_Unload(Cancel);
}

void VerificationReport::onConnEvent(int dispid, const QVariantList& args) {
    if (dispid == zelkit::DISPID_OnNewRecord)
        m_rconn_OnNewRecord(args.isEmpty() ? nvforms::ComRef() : qvariant_cast<nvforms::ComRef>(args.at(0)));
}

// Only the record is kept here; the grid is filled at the tick, so a burst shows its last one.
void VerificationReport::m_rconn_OnNewRecord(const nvforms::ComRef& objReport) {
    m_lastReport = objReport.as<IDvCycleReport>();
    UpdateTimer->setInterval(kUpdateDelayMs);
    UpdateTimer->setEnabled(true);
    if (WindowState() == nvforms::vbNormal) {
        // The grid still measures the page of the record shown before this one.
        setHeight(VerifyReportGrid->GridHeight() + kExtraHeight);
        setWidth(VerifyReportGrid->GridWidth() + kExtraWidth);
    }
}

void VerificationReport::UpdateTimer_Timer() {
    UpdateTimer->setEnabled(false);
    if (!m_lastReport) return;
    lblCurrentTime->setCaption(QString::fromStdString(PresentCalDateText()));
    showCalibrationStatus();
    const nvcom::ComPtr<IDvCycleReport> report = m_lastReport;
    m_lastReport = nullptr;
    // The grid reports its own failures through its result; the window shows what it could.
    VerifyReportGrid->NewRecord(report.get());
}

void VerificationReport::showCalibrationStatus() {
    const bool calibrated = !g_CalStatusText.empty() && g_CalStatusText != kNotCalibrated;
    lblCalibrateStatus->setBackColor(calibrated ? kCalibratedColour : kNotCalibratedColour);
    lblCalibrateStatus->setCaption(QString::fromStdString(calibrated ? g_CalStatusText : kNotCalibrated));
}

void VerificationReport::Form_Resize() {
    // A minimised window has no room for the grid; nothing to place then.
    if (!VerifyReportGrid || WindowState() == nvforms::vbMinimized) return;
    nvforms::PlaceTwips(VerifyReportGrid, {0, kGridTop, ScaleWidth(), ScaleHeight()});
}

void VerificationReport::cmdPrintForm_Click() {
    try {
        printPicture();
    } catch (const nvforms::RuntimeError& e) {
        nvforms::MsgBox(GuardedErrorText(kReportWindowName, "cmdPrintForm_Click", e.number(), e.description()),
                        nvforms::vbOKOnly, GuardedErrorTitle(kReportWindowName, "cmdPrintForm_Click"));
    }
}

// The window's own picture goes on the clipboard in place of what it held, then on one page: of
// the printer, or, where there is no printer, of a PDF file the user names.
void VerificationReport::printPicture() {
    nvforms::Clipboard& board = nvforms::clipboard();
    board.Clear();
    board.SetData(grab().toImage());
    nvforms::Printer& out = nvforms::printer();
    if (out.PrinterCount() < 1) {
        offerPdf(board);
        return;
    }
    printOn(out, board.GetData());
}

// Without a printer the page can still be kept: as a PDF file, when the user wants one.
void VerificationReport::offerPdf(nvforms::Clipboard& board) {
    const int answer = nvforms::MsgBox(std::string(kNoPrinterText) + "\r\n\r\n" + kSavePdfQuestion,
                                       nvforms::vbYesNo | nvforms::vbExclamation, "No printer installed");
    if (answer != nvforms::vbYes) return;
    nvforms::FileRequest request;
    request.title = "Save Page as PDF";
    request.filter = "PDF Files (*.pdf)|*.pdf";
    request.fileName = std::string(kReportWindowName) + ".pdf";
    request.defaultExt = "pdf";
    request.flags = nvforms::cdlOFNOverwritePrompt | nvforms::cdlOFNHideReadOnly;
    const nvforms::FileAnswer file = nvforms::ShowSave(request);
    if (file.status != nvforms::PromptStatus::Accepted || file.fileName.empty()) return;
    const std::unique_ptr<nvforms::Printer> pdf = nvforms::makePdfPrinter(QString::fromStdString(file.fileName));
    printOn(*pdf, board.GetData());
}

void VerificationReport::printOn(nvforms::Printer& out, const QImage& picture) {
    if (picture.isNull()) nvforms::Raise(nvforms::kErrInvalidPicture);
    const PrintSize size = PrintSizeOf(Width(), Height(), out.Width());
    if (!out.PaintPicture(picture, 0, 0, size.width, size.height) || !out.EndDoc()) nvforms::Raise(nvforms::kErrPrinter);
}

}  // namespace zelkova
