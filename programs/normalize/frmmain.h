// frmMain: the lighting normalization utility's main window. The operator picks a camera, which is
// put into calibration mode; the live image shows the search area and the histogram panel its
// statistics; NORMALIZE runs the searches (normalizecore.h) through this window's commands and
// images. Closing restores the camera. The rules live in normalizelogic.h; this window gathers
// what they read and sends or shows what they give.
#pragma once

#include <QPointer>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "forms/form.h"
#include "forms/picturebox.h"
#include "forms/timer.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/normalize/normalizecore.h"
#include "programs/normalize/normalizelogic.h"
#include "programs/normalize/searcharea.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvImageReport.h"
#include "tamsyn/IDvReportConnection.h"

namespace zelkit {
class CameraDropdown;
class Terminal;
}  // namespace zelkit
namespace tamsynui {
class DvImageView;
}

namespace normalize {

inline constexpr const char* kMainFormName = "frmMain";

// The utility's windows in the registry of window tables.
void RegisterNormalizeForms();

// How long the program waits before it gives up, in real time: a command's line holding "OK",
// a step's image after its "VT 2"; and the images of one search. Tests shorten them.
struct RunLimits {
    int replyMs = kCommandTimeoutMs;
    int imageMs = 5000;
    int searchImages = kSearchImageLimit;
};
void SetRunLimits(const RunLimits& limits);
const RunLimits& CurrentRunLimits();
// The reply limit alone.
void SetReplyLimitMs(int ms);

class RunPort;

class frmMain final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmMain();
    ~frmMain() override;

    // Camera commands (the window's, so the lighting options and a run share them).
    void SendCommand(const std::string& cmd);
    void LightingSendCommand(const std::string& state);
    void AssignLightOutputs(IDvASCIIConnection* link);
    void UpdateHistogram();

    // The close sequence (the Close button, and closing by the title bar).
    void cmdClose_Click();

    // The NORMALIZE button: one run (nothing while a run is in progress).
    void cmdCalibrate_Click();
    bool runInProgress() const;
    // The chosen camera's device (not the focus device's once the camera list moved the focus).
    IDvDevice* camera() const { return m_camera.get(); }
    const NormalizeCore& core() const { return *m_core; }

    const ReplyState& replies() const { return m_replies; }
    SearchArea* searchArea() const { return g_histoROI; }
    const HistogramStats& stats() const { return m_stats; }
    const GreyHistogram& histogram() const { return g_nHisto; }
    std::int32_t sampleCount() const { return g_nSample; }

protected:
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Resize() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;

private:
    void loadSteps();
    void loadSettings();
    void openLog();
    void repairLightOrder();
    // Camera choice and calibration mode.
    void CameraDropdown1_CameraSelected(const QString& selDevice);
    // The choices made meanwhile, the last one counting, once the camera's work has ended.
    void takePendingChoices();
    // Another camera was chosen while this one's work goes on: a run or the entry into calibration
    // mode stops at its next wait; a restore runs to its end.
    void stopForAnotherCamera();
    void chooseCamera(const std::string& selDevice);
    void TestCalibrationSupport();
    void enterCalibrationMode();
    void selectHardwareOfCamera();
    void Histogram();
    void ShowSearchArea(bool bShow);
    void LeaveCalibrationMode();
    LeaveOutcome leaveOnce(const std::vector<LeaveStep>& steps);
    static int closeBox(const std::string& text, int style, const std::string& title);
    static void tellEndedBox(const std::string& text, const std::string& title);
    void reopenLink();
    // The camera in calibration mode, through a device of its own (not the focus device, which the
    // camera list may already have moved to another camera): its command link carries the
    // restore, its lines end each command's wait.
    void useOwnDevice();
    void dropOwnDevice();
    bool cameraIsFocus() const;
    // Whether the camera, asked now, still gives this program control.
    bool controlConfirmed();
    void reopenImageLink();
    void bindReportConnection();
    std::string focusNetworkName() const;
    void refuseCamera(const char* step, const std::string& text, const char* title);
    void onImageEvent(const nvforms::ComRef& objReport);
    void measureImage(const nvforms::ComRef& objReport);
    // The search area's histogram of an image into g_nHisto; an image that is missing or smaller
    // than the area raises.
    void measureReport(const nvforms::ComRef& objReport);
    nvcom::ComPtr<IDvImageReport> firstRecordImage() const;
    void onReportEvent(int dispid, const QVariantList& args);
    void g_ctlReportCon_OnNewLine(const std::string& bszLine);
    void tmrAfterTrigger_Timer();
    void tmrStartNewCycle_Timer();
    bool ValidCamera();
    void runOnce(const nvforms::WaitGuard& guard);
    RunStart cameraBeforeRun(std::vector<std::string>* unknown);
    void askLight();
    // The light switched as LightingSendCommand does, its failure raised to the caller.
    void switchLight(const std::string& state);
    bool linkConnected() const;
    bool haveControl() const;
    bool controlStillHeld();
    std::optional<std::string> query(const std::string& item);
    // Lighting hardware.
    void optLightingHardwareSelected_Click(int Index);
    void SetLightHardware(int type);
    int ConfirmLightType(const std::string& description);
    void ShowLightHardware();
    int nGetLightOptionIndex() const;
    void cmdConfigureLighting_Click();
    // Histogram panel.
    void picHisto_Paint();
    void picHscale_Paint();
    void picVscale_Paint();

    friend class RunPort;
    std::unique_ptr<RunPort> m_port;
    std::unique_ptr<NormalizeCore> m_core;
    bool m_runCancel = false;     // Close during a run: the run's next wait ends it
    bool m_closeAfterRun = false;  // and the close sequence follows the run
    bool m_closeAfterChoice = false;  // a close came while a camera was being chosen: it follows
    std::int64_t m_measured = 0;  // images measured since start
    bool m_awaitingImage = false;  // a step waits for the first image measured after its trigger
    HistogramStats m_awaitedStats;
    nvcom::ComPtr<IDvCoordinator> g_ctlDvCoord;
    nvcom::ComPtr<IDvImageConnection> g_ctlDvImageCon;
    nvcom::ComPtr<IDvASCIIConnection> g_ctlDvASCIICon;
    nvcom::ComPtr<_ReportConnection> g_ctlReportCon;
    zelkit::EventAdaptor m_imageEvents;
    zelkit::EventAdaptor m_reportEvents;
    nvcom::ComPtr<IDvDrawObj> m_histoROIRef;  // holds g_histoROI
    SearchArea* g_histoROI = nullptr;
    bool g_bFirstImage = true;
    bool g_bHistoROIKey = false;
    bool g_bClosing = false;
    bool g_bImageDone = false;
    bool g_bLightOn = false;
    bool m_restored = false;       // the stored place is applied at the first activation only
    bool m_inCalibration = false;  // the chosen camera is in calibration mode
    bool m_closeDone = false;      // the close sequence has restored the camera: the window may go
    bool m_leaving = false;        // the leaving sequence runs (its commands go out while closing)
    bool m_controlDoubted = false;  // the camera refused a command while this program claimed control
    ReplyState m_replies;
    std::int64_t m_linesSeen = 0;    // lines the camera sent on its command link
    // What the first stopped run since calibration mode found (later runs read what an earlier one
    // left), written back when the camera leaves; the settings it changed whose start is unknown.
    RunStart m_restore;
    std::vector<std::string> m_startUnknown;
    bool m_restoreTaken = false;
    SentSettings m_sent;  // what this program last set the camera's calibration-mode settings to
    bool m_imageLinkDropped = false;        // the image link ended (a record it could not read)
    std::string m_chosenDevice;       // the camera list's entry of the chosen camera
    // The chosen camera's device: commands, control and the restore are this camera's, wherever
    // the focus goes.
    nvcom::ComPtr<IDvDevice> m_camera;
    bool m_ownLink = false;            // the restore goes through a device of the camera's own
    zelkit::EventAdaptor m_ownLinkEvents;    // that device's command link: its lines
    zelkit::EventAdaptor m_ownDeviceEvents;  // the device follows its link's control while it has a client
    std::optional<std::string> m_pendingChoice;  // a camera chosen while the camera was busy
    int m_cameraWork = 0;              // choosing a camera, or a run, is in progress
    bool m_choiceCancel = false;       // another camera was chosen: the work in progress stops
    bool m_runStoppedForChoice = false;
    std::string m_calibratedName;     // the network name of the camera in calibration mode
    std::string g_strLastCommand;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> g_tsLog{nullptr, &std::fclose};
    std::int32_t g_nSample = 0;
    normalize::GreyHistogram g_nHisto{};
    bool m_haveHistogram = false;  // g_nHisto sized 0 To 255
    HistogramStats m_stats;
    int m_innerHeight = 0, m_innerWidth = 0;
    std::int32_t g_nHistoScale = 0;
    int g_nExposureStep = 0;

    nvforms::CheckBox* chkContinuous = nullptr;
    nvforms::CommandButton* cmdConfigureLighting = nullptr;
    nvforms::OptionButton* optLightingHardwareSelected[3] = {};
    nvforms::CommandButton* cmdCalibrate = nullptr;
    zelkit::CameraDropdown* CameraDropdown1 = nullptr;
    nvforms::TextBox* txtCurrentStep = nullptr;
    nvforms::TextBox* txtCoarseOffset = nullptr;
    nvforms::TextBox* txtGain = nullptr;
    nvforms::TextBox* txtExposure = nullptr;
    nvforms::Frame* fraLightingOption = nullptr;
    nvforms::TimerControl* tmrStartNewCycle = nullptr;
    nvforms::Frame* fraInsideHistAndStats = nullptr;
    nvforms::PictureBox* picVscale = nullptr;
    nvforms::PictureBox* picHscale = nullptr;
    nvforms::PictureBox* picHisto = nullptr;
    nvforms::Frame* frameOptions = nullptr;
    nvforms::Label* lblLightMeanValue = nullptr;
    nvforms::Label* lblDarkMeanValue = nullptr;
    tamsynui::DvImageView* DvImageView1 = nullptr;
    nvforms::TimerControl* tmrAfterTrigger = nullptr;
};

}  // namespace normalize
