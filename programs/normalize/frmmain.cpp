#include "programs/normalize/frmmain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "forms/formbuilder.h"
#include "forms/inputgate.h"
#include "forms/program.h"
#include "forms/propertybag.h"
#include "imageview/DvImageView.h"
#include "imageview/imageviewkinds.h"
#include "kit/cameradropdown.h"
#include "kit/kitkinds.h"
#include "lightctl/ctlZkLightControl.h"
#include "lightctl/lightctlkinds.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "programs/normalize/appstate.h"
#include "programs/normalize/dialogs.h"
#include "programs/normalize/runport.h"
#include "tamsyn/tamsyn_ids.h"

namespace normalize {
namespace {

constexpr nvforms::FontSpec kScaleFont{.name = "Small Fonts", .size = 6};
constexpr nvforms::FontSpec kControlFont{.name = "MS Sans Serif", .size = 8.25};
constexpr int kInnerMargin = 100;  // the histogram panel's inner size: the frame less this
constexpr int kStartExposureStep = 200;

QString qText(const std::string& s) { return QString::fromStdString(s); }

// The results log for appending, created when missing (*created tells), as the other logs are
// opened: never through a link put at its name, only a plain file, a new one private to the user.
std::FILE* OpenResultsLog(const char* name, bool* created) {
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(name, kFlags | O_CREAT | O_EXCL, 0600);
    *created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(name, kFlags);
    if (fd < 0) return nullptr;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "a");
    if (!f) ::close(fd);
    return f;
}

}  // namespace

void RegisterNormalizeForms() {
    nvforms::RegisterFormSpec("corvanenormalization", frmMain::kSpec, [] { return new frmMain(); });
    nvforms::RegisterFormSpec("corvanenormalization", frmLightingOptions::kSpec,
                              [] { return new frmLightingOptions(); });
    nvforms::RegisterFormSpec("corvanenormalization", frmErrorMessages::kSpec, [] { return new frmErrorMessages(); });
}

const nvforms::FormSpec frmMain::kSpec{
    .name = "frmMain",
    .caption = "Corvane Normalization",
    .clientWidth = 11820,
    .clientHeight = 8520,
    .font = kControlFont,
    .rows = {
        {.name = "fraControl", .kind = "Frame", .text = "Program Control", .rect = {120, 120, 4440, 3720}},
        {.name = "chkContinuous", .kind = "CheckBox", .text = "Continuous", .rect = {2280, 2460, 1560, 255},
         .container = "fraControl", .visible = false},
        {.name = "fraLightingOption", .kind = "Frame", .text = "Lighting Hardware Selection",
         .rect = {120, 1020, 4200, 1260}, .container = "fraControl"},
        {.name = "cmdConfigureLighting", .kind = "CommandButton", .text = "Configure Lighting",
         .rect = {120, 2400, 2040, 375}, .container = "fraControl", .visible = false},
        {.name = "optLightingHardwareSelected(0)", .kind = "OptionButton", .text = "Standard Camera",
         .rect = {120, 270, 3120, 255}, .container = "fraLightingOption"},
        {.name = "optLightingHardwareSelected(1)", .kind = "OptionButton", .text = "DOZ Urarurid - Single Light",
         .rect = {120, 570, 3120, 255}, .container = "fraLightingOption"},
        {.name = "optLightingHardwareSelected(2)", .kind = "OptionButton",
         .text = "DOZ Urarurid - Multifunction Light", .rect = {120, 870, 3120, 255},
         .container = "fraLightingOption"},
        {.name = "cmdClose", .kind = "CommandButton", .text = "Close", .rect = {2280, 3000, 2040, 495},
         .container = "fraControl"},
        {.name = "cmdCalibrate", .kind = "CommandButton", .text = "NORMALIZE", .rect = {120, 3000, 2040, 495},
         .container = "fraControl", .enabled = false},
        {.name = "CameraDropdown1", .kind = "CameraDropdown", .rect = {120, 540, 4200, 330}, .container = "fraControl"},
        {.name = "lblSelectCamera", .kind = "Label", .text = "Select Camera to Normalize:",
         .rect = {120, 270, 4200, 255}, .container = "fraControl"},
        {.name = "fraStatus", .kind = "Frame", .text = "Calibration Status", .rect = {120, 3960, 4440, 2160}},
        {.name = "txtCurrentStep", .kind = "TextBox", .rect = {120, 510, 4200, 315}, .container = "fraStatus"},
        {.name = "txtCoarseOffset", .kind = "TextBox", .rect = {1560, 930, 2760, 315}, .container = "fraStatus"},
        {.name = "txtGain", .kind = "TextBox", .rect = {1560, 1320, 2760, 315}, .container = "fraStatus"},
        {.name = "txtExposure", .kind = "TextBox", .rect = {1560, 1710, 2760, 315}, .container = "fraStatus"},
        {.name = "lblCurrentStep", .kind = "Label", .text = "CurrentStep", .rect = {120, 270, 4200, 240},
         .container = "fraStatus"},
        {.name = "lblCoarseOffset", .kind = "Label", .text = "Coarse Offset:", .rect = {120, 960, 1380, 255},
         .container = "fraStatus"},
        {.name = "lblGain", .kind = "Label", .text = "Gain:", .rect = {120, 1350, 1380, 255}, .container = "fraStatus"},
        {.name = "lblExposure", .kind = "Label", .text = "Exposure:", .rect = {120, 1740, 1380, 255},
         .container = "fraStatus"},
        {.name = "fraHistAndStats", .kind = "Frame", .text = "Histogram and Statistics",
         .rect = {4680, 5340, 7020, 3060}},
        {.name = "fraInsideHistAndStats", .kind = "Frame", .rect = {120, 240, 6780, 2460},
         .container = "fraHistAndStats"},
        {.name = "picVscale", .kind = "PictureBox", .rect = {0, 300, 600, 1800}, .container = "fraInsideHistAndStats",
         .font = kScaleFont},
        {.name = "picHscale", .kind = "PictureBox", .rect = {600, 2100, 6080, 240},
         .container = "fraInsideHistAndStats", .font = kScaleFont},
        {.name = "picHisto", .kind = "PictureBox", .rect = {600, 300, 6080, 1800}, .container = "fraInsideHistAndStats"},
        {.name = "frameOptions", .kind = "Frame", .text = "Options frame is hidden at run time",
         .rect = {0, 0, 6680, 300}, .container = "fraInsideHistAndStats"},
        {.name = "lblLightMean", .kind = "Label", .text = "Light Mean:", .rect = {60, 30, 1000, 240},
         .container = "frameOptions"},
        {.name = "lblLightMeanValue", .kind = "Label", .text = "0.0", .rect = {1080, 30, 900, 240},
         .container = "frameOptions"},
        {.name = "lblDarkMean", .kind = "Label", .text = "Dark Mean:", .rect = {2100, 30, 1000, 240},
         .container = "frameOptions"},
        {.name = "lblDarkMeanValue", .kind = "Label", .text = "0.0", .rect = {3120, 30, 900, 240},
         .container = "frameOptions"},
        {.name = "Label1", .kind = "Label", .text = "Mean:", .rect = {120, 2760, 600, 240}, .container = "fraHistAndStats"},
        {.name = "Label2", .kind = "Label", .text = "0.0", .rect = {720, 2760, 900, 240}, .container = "fraHistAndStats"},
        {.name = "DvImageView1", .kind = "DvImageView", .rect = {4680, 120, 7020, 5100}, .visible = false},
        {.name = "fraHidden", .kind = "Frame", .text = "Frame1", .rect = {120, 6240, 4440, 900}, .visible = false},
        {.name = "lblMeanTitle", .kind = "Label", .text = "Mean:", .rect = {120, 240, 600, 240}, .container = "fraHidden"},
        {.name = "lblMean", .kind = "Label", .text = "0.0", .rect = {720, 240, 600, 240}, .container = "fraHidden"},
        {.name = "lblStdDevTitle", .kind = "Label", .text = "StdDev:", .rect = {1380, 240, 700, 240},
         .container = "fraHidden"},
        {.name = "lblStdDev", .kind = "Label", .text = "0.0", .rect = {2100, 240, 600, 240}, .container = "fraHidden"},
        {.name = "lblInfo", .kind = "Label", .text = "Max Value:", .rect = {120, 540, 900, 240}, .container = "fraHidden"},
        {.name = "lblMax", .kind = "Label", .text = "0", .rect = {1080, 540, 600, 240}, .container = "fraHidden"},
        {.name = "Terminal1", .kind = "Terminal", .rect = {120, 6240, 4440, 2160}},
        {.name = "tmrStartNewCycle", .kind = "Timer", .hasRect = false, .enabled = false, .interval = 250},
        {.name = "tmrAfterTrigger", .kind = "Timer", .hasRect = false, .enabled = false, .interval = kAfterTriggerMs},
    }};

frmMain::frmMain() {
    zelkit::RegisterKitKinds();
    tamsynui::RegisterImageViewKinds();
    using F = frmMain;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"cmdClose", "Click", &F::cmdClose_Click},
                           {"cmdCalibrate", "Click", &F::cmdCalibrate_Click},
                           {"cmdConfigureLighting", "Click", &F::cmdConfigureLighting_Click},
                           {"optLightingHardwareSelected", "Click", &F::optLightingHardwareSelected_Click},
                           {"CameraDropdown1", "CameraSelected", &F::CameraDropdown1_CameraSelected},
                           {"picHisto", "Paint", &F::picHisto_Paint},
                           {"picHscale", "Paint", &F::picHscale_Paint},
                           {"picVscale", "Paint", &F::picVscale_Paint},
                           {"tmrAfterTrigger", "Timer", &F::tmrAfterTrigger_Timer},
                           {"tmrStartNewCycle", "Timer", &F::tmrStartNewCycle_Timer},
                           {"chkContinuous", &F::chkContinuous},
                           {"cmdConfigureLighting", &F::cmdConfigureLighting},
                           {"optLightingHardwareSelected", &F::optLightingHardwareSelected},
                           {"cmdCalibrate", &F::cmdCalibrate},
                           {"CameraDropdown1", &F::CameraDropdown1},
                           {"txtCurrentStep", &F::txtCurrentStep},
                           {"txtCoarseOffset", &F::txtCoarseOffset},
                           {"txtGain", &F::txtGain},
                           {"txtExposure", &F::txtExposure},
                           {"fraLightingOption", &F::fraLightingOption},
                           {"tmrStartNewCycle", &F::tmrStartNewCycle},
                           {"fraInsideHistAndStats", &F::fraInsideHistAndStats},
                           {"picVscale", &F::picVscale},
                           {"picHscale", &F::picHscale},
                           {"picHisto", &F::picHisto},
                           {"frameOptions", &F::frameOptions},
                           {"lblLightMeanValue", &F::lblLightMeanValue},
                           {"lblDarkMeanValue", &F::lblDarkMeanValue},
                           {"DvImageView1", &F::DvImageView1},
                           {"tmrAfterTrigger", &F::tmrAfterTrigger},
                       },
                       [this] {
                           // Stored properties: none beyond its size, so it lists the network
                           // cameras, connects a chosen one itself and lists no serial ports.
                           CameraDropdown1->ReadProperties(nvforms::PropertyBag());
                       });
    // A fixed single border: the window keeps its design size.
    setBorderStyle(nvforms::vbFixedSingle);
    // Close, the title bar's close and the camera list stop a run while it waits for the camera;
    // the rest of the window takes its clicks after the run.
    nvforms::SetTakesInputWhileBusy(findChild<QWidget*>(QStringLiteral("cmdClose")));
    nvforms::SetTakesInputWhileBusy(CameraDropdown1);
    nvforms::SetTakesCloseWhileBusy(this);
    // NORMALIZE is a graphical button: its back colour shows a light being normalized.
    cmdCalibrate->setStyle(nvforms::vbButtonGraphical);
    m_port = std::make_unique<RunPort>(*this);
    m_core = std::make_unique<NormalizeCore>(*m_port, *m_port);
    // Window creation, before load.
    m_innerHeight = fraInsideHistAndStats->Height() - kInnerMargin;
    m_innerWidth = fraInsideHistAndStats->Width() - kInnerMargin;
    g_nHisto.fill(0);
    g_nHistoScale = static_cast<std::int32_t>(picHisto->ScaleHeight());
    connect(&m_imageEvents, &zelkit::EventAdaptor::OnNewRecord, this, &frmMain::onImageEvent);
    connect(&m_imageEvents, &zelkit::EventAdaptor::OnConnectionDropped, this, [this] { m_imageLinkDropped = true; });
    connect(&m_reportEvents, &zelkit::EventAdaptor::event, this, &frmMain::onReportEvent);
    connect(&m_ownLinkEvents, &zelkit::EventAdaptor::OnNewLine, this, [this](const QString& line) {
        if (m_ownLink) g_ctlReportCon_OnNewLine(line.toLatin1().toStdString());
    });
}

frmMain::~frmMain() {
    m_imageEvents.unadvise();
    m_reportEvents.unadvise();
    m_ownLinkEvents.unadvise();
    m_ownDeviceEvents.unadvise();
}

void frmMain::Form_Load() {
    // Each step in order; error 5 is passed over, any other ends the load with a report.
    const std::vector<std::function<void()>> steps = {
        [this] { setCaption(qText(kCaptionPrefix + nvforms::ProgramFileVersion())); },
        [this] { frameOptions->setBorderStyle(0); },
        [] {
            nvforms::Forms::get<frmErrorMessages>(QString::fromLatin1(frmErrorMessages::kSpec.name.data()));
            nvforms::Forms::get<frmLightingOptions>(QString::fromLatin1(frmLightingOptions::kSpec.name.data()));
        },
        [this] {
            nvforms::CheckHResult(nvcom::createByClsid(CLSID_DvCoordinator, &g_ctlDvCoord));
            nvforms::CheckHResult(g_ctlDvCoord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr("")));
        },
        [this] {
            g_ctlDvImageCon = nullptr;
            g_ctlDvASCIICon = nullptr;
            g_ctlReportCon = nullptr;
        },
        [this] { m_histoROIRef = SearchArea::create(&g_histoROI); },
        [this] { g_bFirstImage = true; },
        [this] { txtCurrentStep->setText(QStringLiteral("Select Camera to Normalize")); },
        // The histogram array is emptied; the panel shows the button face until an image is measured.
        [this] { g_nHisto.fill(0); },
        [this] {
            cmdCalibrate->setEnabled(false);
            cmdConfigureLighting->setVisible(false);
        },
        [this] { openLog(); },
        [this] { loadSettings(); },
        [this] { repairLightOrder(); },
        [this] { optLightingHardwareSelected[0]->setValue(true); },
        [this] { g_nExposureStep = kStartExposureStep; },
    };
    for (const auto& step : steps) {
        try {
            step();
        } catch (const nvforms::RuntimeError& e) {
            if (e.number() == nvforms::kErrInvalidProcedureCall) continue;
            ReportError("frmMain Form_Load", e);
            return;
        }
    }
}

void frmMain::openLog() {
    ModuleState& m = Module();
    try {
        m.LogResults = SettingToBool(GetObjectValue(*this, "LogResults", "False"));
    } catch (const nvforms::RuntimeError& e) {
        // Reported, and taken as its default: the rest of the load still runs.
        ReportError("frmMain Form_Load", e);
        m.LogResults = false;
    }
    if (!m.LogResults) return;
    chkContinuous->setVisible(true);
    bool created = false;
    g_tsLog.reset(OpenResultsLog(kLogFileName, &created));
    if (!g_tsLog) nvforms::Raise(nvforms::kErrPathFileAccess);
    if (created) {
        std::fputs(kLogHeader, g_tsLog.get());
        std::fputs("\n", g_tsLog.get());
        std::fflush(g_tsLog.get());
    }
}

// A stored number that does not convert to its type is reported as the load's error and taken
// as its default, and the load goes on: a hand-edited value never leaves the window half set up.
// One that converts but names no light is the default as well.
void frmMain::loadSettings() {
    ModuleState& m = Module();
    auto stored = [this](const std::string& key, std::int16_t defaultValue, std::int32_t lowest,
                         std::int32_t highest) -> std::int16_t {
        const std::string text = GetObjectValue(*this, key, std::to_string(defaultValue));
        if (const auto v = nvforms::StoredWhole(text, nvforms::StoredForm::Whole, lowest, highest))
            return static_cast<std::int16_t>(*v);
        if (!nvforms::TryCInt(std::string_view(text)))
            ReportError("frmMain Form_Load",
                        nvforms::RuntimeError(nvforms::TryCDbl(text) ? nvforms::kErrOverflow : nvforms::kErrTypeMismatch));
        return defaultValue;
    };
    m.LightSelected = stored("LightSelected", 0, 0, kLightCount - 1);
    m.LightsEnabled = stored("LightsEnabled", 1023, INT16_MIN, INT16_MAX);
    for (int i = 0; i < kLightCount; ++i)
        m.LightOrder[i] = stored("LightOrder" + std::to_string(i), static_cast<std::int16_t>(i), INT16_MIN, INT16_MAX);
}

// The light control judges the order; one it refuses becomes its default, stored under all ten keys.
void frmMain::repairLightOrder() {
    auto* options = nvforms::Forms::get<frmLightingOptions>(QString::fromLatin1(frmLightingOptions::kSpec.name.data()));
    lightctl::ctlZkLightControl* control = options->lightControl();
    ModuleState& m = Module();
    nvcom::Variant order = OrderVariant(m.LightOrder);
    bool accepted = false;
    try {
        accepted = control->NewCheckBoxOrder(order);
    } catch (const nvforms::RuntimeError&) {
        accepted = false;  // a light number out of range: refused as a light given twice is
    }
    if (accepted) return;
    control->ResetCheckBoxOrderToDefault();
    m.LightOrder = OrderOfVariant(control->CheckBoxOrderArray());
    for (int i = 0; i < kLightCount; ++i)
        SaveObjectValue(*this, "LightOrder" + std::to_string(i), std::to_string(m.LightOrder[i]));
}

void frmMain::Form_Activate() {
    if (m_restored) return;
    m_restored = true;
    RestoreFormPosition(*this);
}

// The three plots fill the inner panel below the options strip; errors are ignored.
void frmMain::Form_Resize() {
    if (!picVscale || !picHscale || !picHisto || !frameOptions) return;
    const int h = m_innerHeight, w = m_innerWidth, s = frameOptions->Height();
    const int plotHeight = std::max(0, h - s - picHscale->Height());
    picVscale->Move(0, s, picVscale->Width(), plotHeight);
    picHscale->Move(picVscale->Width(), h - picHscale->Height(), std::max(0, w - picVscale->Width()));
    picHisto->Move(picVscale->Width(), s, std::max(0, w - picVscale->Width()), plotHeight);
    picHisto->Refresh();
    picVscale->Refresh();
    picHscale->Refresh();
}

void frmMain::cmdClose_Click() {
    if (g_bClosing) return;
    // No other camera is chosen while the program restores this one and ends.
    CameraDropdown1->setEnabled(false);
    if (runInProgress()) {
        // The run's waits end, it stores nothing more, and the close sequence follows it.
        m_closeAfterRun = true;
        m_runCancel = true;
        g_bImageDone = true;
        m_replies.replyOK = true;
        return;
    }
    if (m_cameraWork > 0) {
        // A camera is being chosen: its work stops at its next wait (a restore of the camera
        // left runs to its end), and the close sequence follows it, once.
        m_closeAfterChoice = true;
        m_pendingChoice.reset();
        if (!m_leaving) m_choiceCancel = true;
        m_replies.replyOK = true;
        return;
    }
    nvforms::WaitGuard guard(this);
    g_bClosing = true;
    g_bImageDone = true;
    m_replies.replyOK = true;  // a command waiting for its reply stops waiting
    Wait(kCloseWaitMs);
    if (guard.formGone()) return;
    // A camera in calibration mode is restored also when its link is gone: the box that says so
    // offers to open it again.
    if (linkConnected() || m_inCalibration) LeaveCalibrationMode();
    Wait(kCloseWaitMs);
    if (guard.formGone()) return;
    m_closeDone = true;
    Unload();
}

// Closing by the title bar takes the same path as the button, which unloads at its end; a close
// asked while that sequence runs waits for it, so the camera is restored once and fully.
void frmMain::Form_QueryUnload(int& Cancel, int UnloadMode) {
    (void)UnloadMode;
    if (m_closeDone) return;
    Cancel = 1;
    cmdClose_Click();
}

void frmMain::Form_Unload(int& Cancel) {
    (void)Cancel;
    SaveFormPosition(*this);
    g_histoROI = nullptr;
    m_histoROIRef = nullptr;
    Wait(250);
    m_reportEvents.unadvise();
    m_imageEvents.unadvise();
    dropOwnDevice();
    if (g_ctlReportCon) {
        g_ctlReportCon->DisconnectAll();
        g_ctlReportCon = nullptr;
    }
    if (g_ctlDvASCIICon) {
        g_ctlDvASCIICon->Disconnect();
        g_ctlDvASCIICon = nullptr;
    }
    if (g_ctlDvImageCon) {
        g_ctlDvImageCon->Disconnect();
        g_ctlDvImageCon = nullptr;
    }
    if (g_ctlDvCoord) {
        g_ctlDvCoord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
        g_ctlDvCoord = nullptr;
    }
    for (const char* name : {frmErrorMessages::kSpec.name.data(), frmLightingOptions::kSpec.name.data()})
        if (nvforms::Form* f = nvforms::Forms::find(QString::fromLatin1(name))) f->Unload();
    g_tsLog.reset();
}

}  // namespace normalize
