// The verification report window: the verification block of the focused camera's latest record,
// on the grid page of its standard, with the time of the last update and the camera's calibration
// status above it, and a button that prints a picture of the window (or, without a printer,
// saves it as a PDF file). One instance for the
// program; it stays open when the focus camera changes (its connection follows the focus).
#pragma once

#include <QVariantList>

#include "forms/comvalue.h"
#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/base/setupwindow.h"
#include "tamsyn/IDvCycleReport.h"

namespace nvforms {
class Clipboard;
class Printer;
class TimerControl;
}
namespace zelkit {
class VerifyReportGrid;
}

namespace zelkova {

class VerificationReport final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    // The room around the grid the window keeps when a record sizes it (twips).
    static constexpr int kExtraHeight = 548 + 20 + 500;
    static constexpr int kExtraWidth = 158 + 20;
    // The grid's top: the labels and the button sit above it.
    static constexpr int kGridTop = 500;
    static constexpr int kUpdateDelayMs = 10;

    VerificationReport();
    ~VerificationReport() override;

    // What a test reads and drives.
    _ReportConnection* reportConnection() const { return m_rconn.get(); }
    bool hasWaitingRecord() const { return static_cast<bool>(m_lastReport); }
    void m_rconn_OnNewRecord(const nvforms::ComRef& objReport);

protected:
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload(int& Cancel) override;

private:
    void onConnEvent(int dispid, const QVariantList& args);
    void UpdateTimer_Timer();
    void cmdPrintForm_Click();
    void showCalibrationStatus();
    void printPicture();
    void offerPdf(nvforms::Clipboard& board);
    void printOn(nvforms::Printer& out, const QImage& picture);

    nvcom::ComPtr<_ReportConnection> m_rconn;
    zelkit::EventAdaptor m_events;
    nvcom::ComPtr<IDvCycleReport> m_lastReport;

    nvforms::Label* lblCurrentTime = nullptr;
    nvforms::Label* lblCalibrateStatus = nullptr;
    nvforms::CommandButton* cmdPrintForm = nullptr;
    zelkit::VerifyReportGrid* VerifyReportGrid = nullptr;
    nvforms::TimerControl* UpdateTimer = nullptr;
};

}  // namespace zelkova
