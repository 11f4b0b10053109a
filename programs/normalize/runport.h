// The normalization run's camera and view on the main window: commands through SendCommand, a
// step's image through the image record handler, the light through the light switching
// commands, the run's texts, boxes and colours on the window's controls.
#pragma once

#include "programs/normalize/normalizecore.h"

namespace normalize {

class frmMain;

class RunPort final : public CameraPort, public RunView {
public:
    explicit RunPort(frmMain& form) : m_form(form) {}

    void Send(const std::string& cmd) override;
    ImageStats TriggerImage() override;
    void SwitchLight(const std::string& state, int light) override;
    void Pause(int ms) override;
    std::int64_t NowMs() override;

    void ShowStep(const std::string& text) override;
    void ShowSettings(long offset, long exposure, long gain) override;
    void SetButtonGreen(bool green) override;
    void SetFrameEnabled(bool enabled) override;
    void SetNormalizeEnabled(bool enabled) override;
    void Message(const std::string& text, int style, const std::string& title) override;
    void ReportError(const std::string& procName, long number, const std::string& description) override;
    void WriteLog(const std::string& line) override;
    bool Continuous() override;
    void ArmContinuous() override;

private:
    // A Close during the run ends it at its next wait (once: the run's clean-up may still send).
    void checkCancel();
    frmMain& m_form;
};

}  // namespace normalize
