// The normalization run without a window: for each light a coarse offset search, a gain search
// and an exposure search on live images of the calibration standard, the results stored in the
// camera, written to the results log and reported. The run talks to the camera through a
// CameraPort and shows its progress through a RunView, so the same procedures drive the real
// program, an in-process image model and the tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace normalize {

// Raised by a port while the window closes: the run's remaining steps are dropped without a report.
struct ClosingAbort {};

// Statistics of the search area of one measured image.
struct ImageStats {
    double darkMean = 0;
    double lightMean = 0;
    double lightStdDev = 0;
};

// What the run asks of the camera. Failures are raised as nvforms::RuntimeError (a refused
// command, a time-out), a close in progress as ClosingAbort.
class CameraPort {
public:
    virtual ~CameraPort() = default;
    // One command and its acknowledgement.
    virtual void Send(const std::string& cmd) = 0;
    // "VT 2", then the statistics of the first image measured after it, once its step has ended.
    virtual ImageStats TriggerImage() = 0;
    // Switches the light of the hardware type: "ON" (light `light`) or "OFF".
    virtual void SwitchLight(const std::string& state, int light) = 0;
    // A pause on the program's clock, events running meanwhile.
    virtual void Pause(int ms) = 0;
    // The program's millisecond tick count.
    virtual std::int64_t NowMs() = 0;
};

// What the run shows.
class RunView {
public:
    virtual ~RunView() = default;
    virtual void ShowStep(const std::string& text) = 0;                   // txtCurrentStep
    virtual void ShowSettings(long offset, long exposure, long gain) = 0;  // the three result boxes
    virtual void SetButtonGreen(bool green) = 0;                          // NORMALIZE green or button face
    virtual void SetFrameEnabled(bool enabled) = 0;                       // the lighting hardware choice
    virtual void SetNormalizeEnabled(bool enabled) = 0;                   // the NORMALIZE button
    // A message box; an empty title is the program's.
    virtual void Message(const std::string& text, int style, const std::string& title) = 0;
    virtual void ReportError(const std::string& procName, long number, const std::string& description) = 0;
    virtual void WriteLog(const std::string& line) = 0;
    virtual bool Continuous() = 0;      // the Continuous box is checked
    virtual void ArmContinuous() = 0;   // the next run starts 250 ms from now
};

// What a run starts from.
struct RunSettings {
    int hardware = 0;        // 0 the camera's own light, 1 one external light, 10 ten channels
    int optionIndex = 0;     // the hardware option selected: 0, 1, 2 or -1 for none
    int lightSelected = 0;   // the light of a one-light run (damping of the gain search)
    std::int16_t lightsEnabled = 1023;
    std::array<std::int16_t, 10> lightOrder{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    bool logResults = false;
};

// How long the run waits before it gives up: the images of one search.
inline constexpr int kSearchImageLimit = 200;

// What the step box says once a run has stopped part-way (an error, the window closing).
inline constexpr const char* kStoppedStep = "Normalization stopped";

// What a finished light stored, and the images each of its searches took.
struct LightResult {
    int light = 0;
    std::string coarseOffset, exposure, gain;  // as stored in the camera
    long offset = 0, exposureValue = 0, gainValue = 0;
    ImageStats last;                           // the statistics of the light's last image
    std::vector<std::pair<std::string, int>> searches;  // search name, images
};

// The coarse offset command: "ADC 4 " + sign digit ("1" negative) + the low eight bits of the
// magnitude as two upper-case hexadecimal digits. code receives the three characters.
std::string AdcCommand(long offset, std::string* code = nullptr);
// The exposure and gain command.
std::string PhotoCommand(long exposure, long gain);
// Elapsed milliseconds as whole seconds, halves to even, "#,##0 seconds".
std::string ElapsedText(std::int64_t ms);

class NormalizeCore {
public:
    NormalizeCore(CameraPort& port, RunView& view) : m_port(port), m_view(view) {}

    // The NORMALIZE button: one run. A click while a run is in progress starts nothing.
    void Run(const RunSettings& settings);
    bool running() const { return m_running; }
    void setSearchImageLimit(int images) { m_searchLimit = images; }
    // The lights finished by the last run, in their order.
    const std::vector<LightResult>& results() const { return m_results; }
    int images() const { return m_images; }  // images measured by the last run
    // The commands a step sends before its trigger are remembered across steps, searches, lights
    // and runs, so an unchanged setting is not sent again.
    const std::string& lastAdcSent() const { return g_strLastAdcSent; }
    const std::string& lastPhotoSent() const { return g_strLastPhotoSent; }

    // ---- the procedures, public for the step tables of the tests
    void NormalizeLight();
    void CalibrateOffsetSetup();
    void CalibrateOffset(double target);
    void CalibrateGainSetup(long exposure);
    void CalibrateGain(long target, bool useMean);
    void CalibrateExposureSetup();
    void CalibrateExposure();
    std::string BuildAdcCommand();
    void SendCalibrateCommands();
    void ShowSettings();

    // The run's state, named as the procedures use it.
    bool g_bCalibratingOffset = false, g_bCalibratingGain = false, g_bCalibratingExposure = false;
    long g_nCoarseOffset = 0, g_nOffsetStep = 0, g_nSavedOffset = 0, g_nLastOffsetStep = 200;
    bool g_bOffsetUp = false, g_bLastOffsetUp = false;
    std::string g_strAdcCode, g_strAdcCommand, g_strCoarseOffset;
    long g_nGain = 200, g_nPrevGain = 0;
    bool g_bGainUp = true, g_bLastGainUp = true;
    std::string g_strGain;
    long g_nExposure = 30, g_nPrevExposure = 0, g_nExposureStep = 200;
    bool g_bExposureUp = true, g_bLastExposureUp = true;
    double g_dPrevLightMean = 100.0;
    std::string g_strExposure;
    std::int32_t g_nSample = 0;
    long nOffsetReversals = 0, nGainReversals = 0, nExposureMinSteps = 0;
    double dPrevGainMeasure = 0;
    bool bExposureFine = false;
    bool g_bLightOn = false;
    ImageStats m_stats;        // of the latest measured image
    RunSettings m_settings;    // of the run in progress
    int LightSelected = 0;

private:
    struct Stop;  // ends the run: an error to report, or the window closing
    template <class F>
    void guarded(const char* procName, F&& body);
    void runSteps();
    void tenLights(int& normalized);
    void storeLight();
    void finishRun(int normalized);
    void endAfterStop(const Stop& stop);
    void maxGainReached();
    void beginSearch(const char* name);
    void checkSearchLimit(const char* procName);
    void switchLight(const std::string& state);
    void logLine(const std::string& number, const std::string& name);
    std::string meanText(double mean) const;

    CameraPort& m_port;
    RunView& m_view;
    bool m_running = false;
    int m_searchLimit = kSearchImageLimit;
    int m_searchImages = 0;
    int m_images = 0;
    std::int64_t g_nStartTicks = 0;
    std::string g_strLastAdcSent, g_strLastPhotoSent;
    long m_shown[3] = {0, 0, 0};  // offset, exposure and gain as last shown
    LightResult m_current;
    std::vector<LightResult> m_results;
};

}  // namespace normalize
