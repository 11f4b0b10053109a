/*
 * Finds the coarse offset, gain and exposure at which the camera's images meet fixed grey-level
 * targets, for one light or up to ten, and stores them in the camera. Run resets the state and
 * calls runSteps, which settles the offset with the light off before NormalizeLight. Each search
 * has a setup that takes an image, and a step, looped while its g_bCalibrating flag holds, that
 * judges m_stats, moves one setting and measures again through SendCalibrateCommands. Errors and a
 * closing window travel up as a Stop, and endAfterStop gives the controls back.
 */
#include "programs/normalize/normalizecore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "forms/core/format.h"
#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "programs/normalize/normalizelogic.h"

namespace normalize {
namespace {

constexpr int kBoxOKOnly = 0;
constexpr int kBoxCritical = 16;
constexpr int kRunPauseMs = 500;      // after "TRIG T"
constexpr int kTriggerPauseMs = 50;   // before each "VT 2"
constexpr double kDarkTargetOff = 1.0;   // light mean of the dark image, light off
constexpr double kDarkTargetOn = 5.0;    // dark mean (the black square), light on
constexpr long kCoarseGainTarget = 253;  // light mean + 3 standard deviations at the longest exposure
constexpr long kLightTarget = 200;
constexpr long kLongestExposure = 20000, kShortestExposure = 30;
constexpr long kMaxGain = 1023;
constexpr int kRefinePasses = 3;
constexpr const char* kReportMode = "CONTRAST_REPORT REFLECTANCE_CALIBRATED";

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, and 0.5 gives 0, which is why the
// searches raise a step below 1 back to 1.
long roundEven(double v) { return static_cast<long>(nvforms::RoundHalfEven(v)); }

// "#0": a whole number, halves away from zero.
std::string wholeText(double v) {
    const double r = std::round(v);
    return std::to_string(static_cast<long long>(r == 0 ? 0 : r));
}

[[noreturn]] void raiseText(const std::string& text) { nvforms::Raise(nvforms::kErrAppDefined, "frmMain", text); }

}  // namespace

// An error to report with the procedure's name, or (report false) the window closing.
struct NormalizeCore::Stop {
    std::string procName;
    long number = 0;
    std::string description;
    // False when the window is closing, or when the operator has already been told, as
    // maxGainReached does.
    bool report = true;
};

// The code is a sign digit, 1 for a negative offset, and the low byte of the magnitude in two
// upper-case hex digits: 10 gives "ADC 4 00A" and -10 gives "ADC 4 10A". The three characters also
// go to code when it is given, because the storing commands need them without the command word.
std::string AdcCommand(long offset, std::string* code) {
    const unsigned low = static_cast<unsigned>((std::labs(offset) + 256) & 0xFF);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", low);
    const std::string c = std::string(offset < 0 ? "1" : "0") + hex;
    if (code) *code = c;
    return "ADC 4 " + c;
}

// Only exposure and gain vary: 1000 and 200 give "PHOTOEX MANUAL 1000 200 30 10030 150 410".
std::string PhotoCommand(long exposure, long gain) {
    return "PHOTOEX MANUAL " + std::to_string(exposure) + " " + std::to_string(gain) + " 30 10030 150 410";
}

std::string ElapsedText(std::int64_t ms) {
    // Whole seconds, halves to even, with a thousands separator: 2500 ms reads "2 seconds" and
    // 1234567 ms reads "1,235 seconds".
    return nvforms::Format(nvforms::RoundHalfEven(static_cast<double>(ms) / 1000.0), "#,##0") + " seconds";
}

// Runs one procedure; a run-time error inside becomes the stop of the run under its name.
template <class F>
void NormalizeCore::guarded(const char* procName, F&& body) {
    // A Stop thrown inside matches neither handler and passes on unchanged, so the name given
    // first is the one reported.
    try {
        body();
    } catch (const nvforms::RuntimeError& e) {
        throw Stop{procName, e.number(), e.description(), true};
    } catch (const ClosingAbort&) {
        throw Stop{procName, 0, {}, false};
    }
}

// ---- the run

void NormalizeCore::Run(const RunSettings& settings) {
    // The port's waits can let the window handle events, so a second call during a run is ignored.
    if (m_running) return;
    m_running = true;
    // A copy, so the run keeps the choices it started with.
    m_settings = settings;
    // A one-light run measures a light of the ten; a choice that names none is the first light.
    const bool named = settings.lightSelected >= 0 && settings.lightSelected < kLightCount;
    LightSelected = named ? settings.lightSelected : 0;
    // A run that stopped part-way leaves no counts behind for the next one.
    nOffsetReversals = nGainReversals = nExposureMinSteps = 0;
    bExposureFine = false;
    g_bCalibratingOffset = g_bCalibratingGain = g_bCalibratingExposure = false;
    m_results.clear();
    m_images = 0;
    m_stopped = false;
    // On the window this greys the lighting choice too, so each way out of the run has to give
    // both back.
    m_view.SetNormalizeEnabled(false);
    try {
        runSteps();
    } catch (const Stop& stop) {
        endAfterStop(stop);
    } catch (...) {
        // An exception that is not a Stop still clears the flag, as otherwise all later runs would
        // be refused at the top.
        m_running = false;
        throw;
    }
    m_running = false;
}

void NormalizeCore::runSteps() {
    m_view.ShowStep("Starting Normalization");
    guarded("cmdCalibrate_Click", [&] {
        m_port.Send("CONTROL");
        m_port.Send("TRIG T");
        m_port.Pause(kRunPauseMs);
    });
    m_view.SetFrameEnabled(false);
    // The clock starts after the opening pause, so the elapsed time leaves those 500 ms out.
    g_nStartTicks = m_port.NowMs();
    g_nCoarseOffset = 0;
    // The dark offset is sought at the shortest exposure and a middling gain, with the light off.
    // The light must be off before the search, since g_bLightOn decides which mean CalibrateOffset
    // reads.
    g_nExposure = kShortestExposure;
    g_nGain = 200;
    switchLight("OFF");
    // High enough that a first step below 200 counts as a shrinking one and not as a reversal.
    g_nLastOffsetStep = 200;
    CalibrateOffsetSetup();
    while (g_bCalibratingOffset) CalibrateOffset(kDarkTargetOff);
    // Kept because NormalizeLight moves the offset; tenLights starts each light from this dark
    // value.
    g_nSavedOffset = g_nCoarseOffset;
    int normalized = 0;
    switch (m_settings.optionIndex) {
        case 0:
        case 1:
            NormalizeLight();
            m_view.SetFrameEnabled(true);
            m_view.SetNormalizeEnabled(true);
            return;
        case 2:
            tenLights(normalized);
            finishRun(normalized);
            return;
        default:
            // No hardware option: the run ends here and the choice stays disabled.
            m_view.SetNormalizeEnabled(true);
            return;
    }
}

void NormalizeCore::tenLights(int& normalized) {
    for (int index = 0; index < kLightCount; ++index) {
        // The order may hold entries that name no light, such as -1. The range is tested before
        // the shift, which is undefined for a negative count. Bit n of lightsEnabled stands for
        // light n: a mask of 5 lets lights 0 and 2 through.
        LightSelected = m_settings.lightOrder[index];
        if (LightSelected < 0 || LightSelected >= kLightCount || !(m_settings.lightsEnabled & (1 << LightSelected)))
            continue;
        ++normalized;
        // Each light starts from the same offset and gain, so its result does not hang on the
        // light measured before it.
        g_nCoarseOffset = g_nSavedOffset;
        g_nGain = 200;
        NormalizeLight();
        guarded("cmdCalibrate_Click", [&] {
            m_port.Send("XLIGHTCONTRASTCAL " + LightName(LightSelected) + " " + g_strCoarseOffset + " " +
                        g_strExposure + " " + g_strGain);
        });
        // Reached only when the camera took the command; a refused one ends the run with no result
        // recorded for this light.
        storeLight();
        logLine(std::to_string(LightSelected), LightName(LightSelected));
    }
}

void NormalizeCore::finishRun(int normalized) {
    guarded("cmdCalibrate_Click", [&] { m_port.Send(kReportMode); });
    switchLight("OFF");
    const std::string seconds = ElapsedText(m_port.NowMs() - g_nStartTicks);
    if (m_settings.logResults) m_view.WriteLog("Normalization completed in " + seconds);
    // In continuous mode the timer is armed in place of the message box, which would hold up the
    // next cycle until someone closed it.
    if (m_view.Continuous()) {
        m_view.ArmContinuous();
    } else {
        m_view.Message("Normalization Completed! \r\nNormalized " + std::to_string(normalized) +
                           " Lights\r\nElapsed time was " + seconds,
                       kBoxOKOnly, "");
        m_view.SetButtonGreen(false);
    }
    // Enabling NORMALIZE does not bring the lighting choice back on the window, so the frame has
    // its own call.
    m_view.SetFrameEnabled(true);
    m_view.SetNormalizeEnabled(true);
}

// Reported, nothing more stored, the external light off, the step box saying so, the controls
// back; no next run.
void NormalizeCore::endAfterStop(const Stop& stop) {
    // The window reads this after the run to decide whether the camera's earlier settings must be
    // kept for restoring.
    m_stopped = true;
    g_bCalibratingOffset = g_bCalibratingGain = g_bCalibratingExposure = false;
    if (stop.report && !stop.procName.empty()) m_view.ReportError(stop.procName, stop.number, stop.description);
    if (m_settings.hardware != 0) {
        // Goes straight to the port and swallows its errors. The member switchLight would throw a
        // new Stop from inside Run's handler, which nothing there catches: m_running would stay
        // true and the controls would stay disabled.
        try {
            m_port.SwitchLight("OFF", LightSelected);
            g_bLightOn = false;
        } catch (const nvforms::RuntimeError&) {
        } catch (const ClosingAbort&) {
        }
    }
    m_view.SetButtonGreen(false);
    m_view.SetFrameEnabled(true);
    m_view.SetNormalizeEnabled(true);
    m_view.ShowStep(kStoppedStep);  // not the phase it was in
}

void NormalizeCore::switchLight(const std::string& state) {
    guarded("LightingSendCommand", [&] { m_port.SwitchLight(state, LightSelected); });
    // Set after the port has returned, so a failed switch leaves the old state standing.
    g_bLightOn = state == "ON";
}

// ---- one light

void NormalizeCore::NormalizeLight() {
    // Coarse gain at the longest exposure comes first, then the exposure at that gain, then passes
    // that refine offset and gain in turn at the exposure found.
    guarded("NormalizeLight", [&] { m_port.Send("CONTROL"); });
    m_view.SetButtonGreen(true);
    // Also drops the entry the dark offset search made, so the result lists this light's own
    // searches.
    m_current = LightResult{};
    m_current.light = LightSelected;
    g_nSample = 0;
    g_bGainUp = true;
    g_bLastGainUp = true;
    switchLight("ON");
    // The coarse search uses the mean plus three deviations, which brings the bright end of the
    // distribution near full scale.
    CalibrateGainSetup(kLongestExposure);
    while (g_bCalibratingGain) CalibrateGain(kCoarseGainTarget, false);
    CalibrateExposureSetup();
    while (g_bCalibratingExposure) CalibrateExposure();
    // Offset and gain both shift the grey levels, so each is settled again after the other has
    // moved.
    for (int pass = 0; pass < kRefinePasses; ++pass) {
        g_nLastOffsetStep = 200;
        if (pass == 0) {
            // The first pass needs a fresh image, as CalibrateExposure may have gone back to an
            // earlier exposure after its last one. Later passes begin by judging the last image of
            // the gain search.
            CalibrateOffsetSetup();
        } else {
            beginSearch("offset");
            g_bCalibratingOffset = true;
        }
        while (g_bCalibratingOffset) CalibrateOffset(kDarkTargetOn);
        CalibrateGainSetup(g_nExposure);
        g_bCalibratingGain = true;
        while (g_bCalibratingGain) CalibrateGain(kLightTarget, true);
    }
    // For these the light is left on and nothing is stored or announced here: in a ten-light run,
    // tenLights stores the values and finishRun switches off and reports once for all lights.
    if (m_settings.hardware >= 3) {
        m_view.SetButtonGreen(false);
        return;
    }
    guarded("NormalizeLight", [&] {
        m_port.Send(kReportMode);
        const std::string values = g_strCoarseOffset + " " + g_strExposure + " " + g_strGain;
        // Hardware 2 gets neither command and adds no result, though it still reaches the closing
        // message.
        if (m_settings.hardware == 0) m_port.Send("CONTRASTCAL " + values);
        else if (m_settings.hardware == 1) m_port.Send("XLIGHTCONTRASTCAL 90 " + values);
    });
    if (m_settings.hardware == 0 || m_settings.hardware == 1) {
        storeLight();
        logLine("0", m_settings.hardware == 0 ? "Integrated" : "90");
    }
    m_view.ShowStep("Normalization completed");
    // Taken before the message box, so the time it stays open is not counted.
    const std::string seconds = ElapsedText(m_port.NowMs() - g_nStartTicks);
    if (m_settings.hardware != 0) switchLight("OFF");
    if (m_settings.logResults) m_view.WriteLog("Normalization completed in " + seconds);
    if (m_view.Continuous()) {
        m_view.ArmContinuous();
    } else {
        m_view.Message("Normalization Completed. \r\nNormalized Coarse Offset Setting = " +
                           std::to_string(g_nCoarseOffset) + "\r\nNormalized Exposure Setting = " + g_strExposure +
                           "\r\nNormalized Gain Setting = " + g_strGain + "\r\nElapsed time was " + seconds,
                       kBoxOKOnly, "");
    }
    m_view.SetButtonGreen(false);
}

void NormalizeCore::storeLight() {
    m_current.light = LightSelected;
    m_current.coarseOffset = g_strCoarseOffset;
    m_current.exposure = g_strExposure;
    m_current.gain = g_strGain;
    m_current.offset = g_nCoarseOffset;
    m_current.exposureValue = g_nExposure;
    m_current.gainValue = g_nGain;
    // Statistics of the last image taken, which may belong to the step before when a search went
    // back to its previous value.
    m_current.last = m_stats;
    m_results.push_back(m_current);
}

std::string NormalizeCore::meanText(double mean) const { return nvforms::Format(mean, "###0.00"); }

// The values as shown when the light is finished: the boxes' numbers and the mean labels.
void NormalizeCore::logLine(const std::string& number, const std::string& name) {
    if (!m_settings.logResults) return;
    // A line reads, for example, "0, 90, 12, 1500, 340, 5.02, 199.60": number, name, offset,
    // exposure, gain, dark mean, light mean.
    m_view.WriteLog(number + ", " + name + ", " + std::to_string(m_shown[0]) + ", " + std::to_string(m_shown[1]) +
                    ", " + std::to_string(m_shown[2]) + ", " + meanText(m_stats.darkMean) + ", " +
                    meanText(m_stats.lightMean));
}

// ---- one measurement step

std::string NormalizeCore::BuildAdcCommand() { return AdcCommand(g_nCoarseOffset, &g_strAdcCode); }

void NormalizeCore::ShowSettings() {
    m_shown[0] = g_nCoarseOffset;
    m_shown[1] = g_nExposure;
    m_shown[2] = g_nGain;
    m_view.ShowSettings(g_nCoarseOffset, g_nExposure, g_nGain);
}

void NormalizeCore::SendCalibrateCommands() {
    guarded("SendCalibrateCommands", [&] {
        // Building the command also refreshes g_strAdcCode, even when nothing is sent;
        // CalibrateOffset takes its result from there.
        g_strAdcCommand = BuildAdcCommand();
        // A setting the camera already has is not sent again. The remembered command changes after
        // Send returns, so one that failed is not taken as sent.
        if (g_strAdcCommand != g_strLastAdcSent) {
            m_port.Send(g_strAdcCommand);
            g_strLastAdcSent = g_strAdcCommand;
        }
        const std::string photo = PhotoCommand(g_nExposure, g_nGain);
        if (photo != g_strLastPhotoSent) {
            m_port.Send(photo);
            g_strLastPhotoSent = photo;
        }
        ShowSettings();
        m_port.Pause(kTriggerPauseMs);
        m_stats = m_port.TriggerImage();
        g_nSample = NextSampleCount(g_nSample);
        ++m_searchImages;
        ++m_images;
        // Kept up to date with each image, so the count is right whenever the search ends.
        if (!m_current.searches.empty()) m_current.searches.back().second = m_searchImages;
    });
}

void NormalizeCore::beginSearch(const char* name) {
    m_searchImages = 0;
    m_current.searches.emplace_back(name, 0);
}

// A search that has not settled after its limit of images ends the run.
void NormalizeCore::checkSearchLimit(const char* procName) {
    // The steps call this after their test for a settled result, so the last image allowed can
    // still succeed. With a limit of 3, a search begun by its setup judges the third image and
    // stops instead of taking a fourth.
    if (m_searchImages < m_searchLimit) return;
    guarded(procName, [&] { raiseText("No result after " + std::to_string(m_searchLimit) + " images"); });
}

// ---- coarse offset search

void NormalizeCore::CalibrateOffsetSetup() {
    beginSearch("offset");
    ShowSettings();
    SendCalibrateCommands();
    // Raised after the first image, as the loop's first step judges that image at once.
    g_bCalibratingOffset = true;
}

void NormalizeCore::CalibrateOffset(double target) {
    m_view.ShowStep("Calibrate Coarse Offset");
    // With the light on, the black square is what must be dark; with it off, the light mean is
    // measured instead.
    const double measured = g_bLightOn ? m_stats.darkMean : m_stats.lightMean;
    const double difference = measured - target;
    // A light mean of 0 is never accepted as settled, since an image clipped to black hides how
    // far below the target it lies. More than three reversals mean the offset is swinging about
    // the target, and the current one is taken.
    if ((m_stats.lightMean > 0 && std::fabs(difference) <= 0.5) || nOffsetReversals > 3) {
        nOffsetReversals = 0;
        g_strCoarseOffset = g_strAdcCode;  // upper case already
        g_bCalibratingOffset = false;
        return;
    }
    checkSearchLimit("CalibrateOffset");
    g_bOffsetUp = measured == 0 || measured < target;
    // One offset unit for each grey level of difference: 12.4 off gives a step of 12.
    g_nOffsetStep = roundEven(std::fabs(difference));
    // A step that fails to shrink while the direction flips is a reversal. From the third on, the
    // step becomes half the last one, 6 giving 3. Swinging at step 1 thus counts up to four and
    // ends the search, while a shrinking step above 1 clears the count.
    if (g_nOffsetStep >= g_nLastOffsetStep) {
        if (g_bOffsetUp != g_bLastOffsetUp) ++nOffsetReversals;
        if (nOffsetReversals > 2) g_nOffsetStep = roundEven(g_nLastOffsetStep / 2.0);
    } else if (g_nOffsetStep > 1) {
        nOffsetReversals = 0;
    }
    if (g_nOffsetStep < 1) g_nOffsetStep = 1;
    if (g_bOffsetUp) {
        // On an all-black image the difference says little: against a target of 1.0 it would give
        // a step of 1, so the offset climbs by 10 until something shows.
        if (m_stats.lightMean == 0) {
            g_nCoarseOffset += 10;
            nOffsetReversals = 0;
        } else {
            g_nCoarseOffset += g_nOffsetStep;
        }
    } else {
        g_nCoarseOffset -= g_nOffsetStep;
    }
    g_nLastOffsetStep = g_nOffsetStep;
    g_bLastOffsetUp = g_bOffsetUp;
    SendCalibrateCommands();
}

// ---- gain search

void NormalizeCore::CalibrateGainSetup(long exposure) {
    beginSearch("gain");
    g_nExposure = exposure;
    ShowSettings();
    g_bCalibratingGain = true;
    // Set to zero before the image, so the count starts afresh for this search.
    g_nSample = 0;
    SendCalibrateCommands();
}

void NormalizeCore::CalibrateGain(long target, bool useMean) {
    m_view.ShowStep("Normalize Gain");
    if (!g_bCalibratingGain) return;
    // While no sample is counted, an image is taken without being judged.
    if (g_nSample < 1) {
        SendCalibrateCommands();
        g_nSample += 1;
        return;
    }
    // The refining passes aim the plain mean at 200; the coarse search aims the mean plus three
    // deviations at 253, as 247 with a deviation of 2 would give.
    const double measured = useMean ? m_stats.lightMean : m_stats.lightMean + 3 * m_stats.lightStdDev;
    const double error = std::fabs(target - measured);
    if (error < 0.8 || nGainReversals > 3) {
        g_bCalibratingGain = false;
        if (useMean) {
            if (nGainReversals > 3) {
                // When the gain swings about the target, the nearer of the last two wins and a tie
                // goes to the earlier: 199.1 before and 201.2 now, against 200, brings back the
                // previous gain.
                if (std::fabs(target - dPrevGainMeasure) <= std::fabs(target - measured)) g_nGain = g_nPrevGain;
                g_strGain = std::to_string(g_nGain);
            }
        } else {
            nGainReversals = 0;
            // Extrapolation to full scale from the top of the light distribution.
            guarded("CalibrateGain", [&] {
                // Guards the division below; the error stops the run under this procedure's name.
                if (m_stats.lightMean == 0) nvforms::Raise(nvforms::kErrDivisionByZero);
                // A dim image asks for more gain than the camera has: it gets its largest gain.
                const double value = g_nGain + 20 * std::log10(255 / m_stats.lightMean) / 0.045 + 18;
                // With gain 200 and a light mean of 240, the value is 200 + 11.70 + 18 = 229.70,
                // stored as "230". The number is read back from the text so that both agree.
                g_strGain = wholeText(std::clamp(value, 0.0, static_cast<double>(kMaxGain)));
                g_nGain = std::atol(g_strGain.c_str());
            });
        }
        nGainReversals = 0;
        return;
    }
    checkSearchLimit("CalibrateGain");
    // Gain and measure are saved together before the move, for the choice between the last two at
    // the end.
    g_nPrevGain = g_nGain;
    dPrevGainMeasure = measured;
    g_bGainUp = measured < target;
    // Counts reversals in a row; one more step the same way clears them.
    if (g_bGainUp != g_bLastGainUp) ++nGainReversals;
    else nGainReversals = 0;
    long step = roundEven(error);
    // Far off, the step is the error in grey levels; at 10 or less it drops to 1, so an error of
    // 11 moves 11 and one of 10 moves 1.
    if (step <= 10 || nGainReversals > 2) step = 1;
    // These two lights move more gently: a step of 40 becomes 10 for light 2 and 20 for light 5. A
    // step of 1 would round to 0 here, hence the floor after it.
    if (LightSelected == 2) step = roundEven(step / 4.0);
    else if (LightSelected == 5) step = roundEven(step / 2.0);
    if (step < 1) step = 1;
    // Above 254 the gain drops by a fixed 10. In the coarse search a measure of 256 is just 3 over
    // its target and would otherwise move the gain by 1.
    if (g_bGainUp) g_nGain += step;
    else g_nGain -= measured > 254 ? 10 : step;
    // Noted before the clamp, which would hide it. Reaching 1023 exactly is allowed; wanting more
    // ends the run.
    const bool overMax = g_nGain > kMaxGain;
    g_nGain = std::clamp(g_nGain, 0L, kMaxGain);
    g_strGain = std::to_string(g_nGain);
    if (overMax) maxGainReached();
    g_bLastGainUp = g_bGainUp;
    SendCalibrateCommands();
}

// The gain cannot go higher: reported, explained, and the run ends.
void NormalizeCore::maxGainReached() {
    g_bCalibratingGain = false;
    m_view.ReportError("frmMain CalibrateGain - Max Gain Exceeded", 0, "");
    m_view.Message("Gain limit reached.  Process is stopping.  Please adjust light level brighter.",
                   kBoxCritical | kBoxOKOnly, "Max gain reached");
    // Already reported and explained above, so the Stop carries no name and endAfterStop just
    // switches off and restores the controls.
    throw Stop{"", 0, {}, false};
}

// ---- exposure search

void NormalizeCore::CalibrateExposureSetup() {
    beginSearch("exposure");
    // Takes up the gain the coarse search extrapolated; an empty text counts as 0.
    g_nGain = g_strGain.empty() ? 0 : std::atol(g_strGain.c_str());
    g_nExposure = 1000;
    g_nExposureStep = 1000;
    g_bExposureUp = true;
    g_dPrevLightMean = 100.0;
    ShowSettings();
    g_nSample = 0;
    g_bCalibratingExposure = true;
    SendCalibrateCommands();
}

void NormalizeCore::CalibrateExposure() {
    m_view.ShowStep("Normalize Exposure");
    const double error = std::fabs(m_stats.lightMean - kLightTarget);
    // Settled within half a grey level, or once the step has twice been halved below 1, when no
    // finer move is left.
    if (error < 0.5 || nExposureMinSteps > 1) {
        g_bCalibratingExposure = false;
        g_strExposure = std::to_string(g_nExposure);
        // After such an ending the nearer of the last two exposures is kept, the earlier one on a
        // tie.
        if (nExposureMinSteps > 1 &&
            std::fabs(kLightTarget - g_dPrevLightMean) <= std::fabs(kLightTarget - m_stats.lightMean)) {
            g_nExposure = g_nPrevExposure;
            g_strExposure = std::to_string(g_nExposure);
        }
        nExposureMinSteps = 0;
        bExposureFine = false;
        // Shows the exposure chosen, which may not be the one last measured; the log line takes
        // its numbers from here.
        ShowSettings();
        return;
    }
    checkSearchLimit("CalibrateExposure");
    g_dPrevLightMean = m_stats.lightMean;
    g_nPrevExposure = g_nExposure;
    g_bLastExposureUp = g_bExposureUp;
    g_bExposureUp = m_stats.lightMean < kLightTarget;
    // Exposure units for each grey level of error: 50 off moves 500, or 250 for lights 0 to 5 on
    // hardware 3 and above.
    const int factor = m_settings.hardware >= 3 && LightSelected >= 0 && LightSelected <= 5 ? 5 : 10;
    if (error > 20 && !bExposureFine) {
        g_nExposureStep = roundEven(factor * error);
    } else {
        // Once within 20 levels the search stays fine until it ends, even if the error grows
        // again. The step then changes on a reversal alone: 400 becomes 200, then 100.
        bExposureFine = true;
        if (g_bExposureUp != g_bLastExposureUp) {
            g_nExposureStep = roundEven(g_nExposureStep / 2.0);
            if (g_nExposureStep < 1) {
                g_nExposureStep = 1;
                ++nExposureMinSteps;
            }
        }
    }
    g_nExposure += g_bExposureUp ? g_nExposureStep : -g_nExposureStep;
    // At either end of the range the exposure stops moving; if the mean still does not settle,
    // checkSearchLimit ends the run.
    g_nExposure = std::clamp(g_nExposure, kShortestExposure, kLongestExposure);
    SendCalibrateCommands();
}

}  // namespace normalize
