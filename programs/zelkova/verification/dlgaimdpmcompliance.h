// The AIM DPM compliance dialog: before the Symbology window takes the AIM DPM standard, the user
// confirms two physical requirements and says which light type lights the code. OK writes that
// light type as the light name of channel 0 into the Symbology window (and locks the box there)
// and confirms; Cancel, or closing the window by its frame, refuses. The dialog is hidden, not
// unloaded, after each answer, and every showing starts cleared.
#pragma once

#include <QPointer>

#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "forms/form.h"

namespace zelkova {

class dlgAIMDPMCompliance final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    dlgAIMDPMCompliance();

    bool Confirmed() const { return m_confirmed; }
    void setConfirmed(bool on) { m_confirmed = on; }
    // Shows (true) or hides the light type frame.
    void HideLightFrame(bool visible);
    // The Symbology window's light name box that OK fills and locks.
    void setLightNameBox(nvforms::TextBox* box) { m_lightName = box; }

protected:
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void showEvent(QShowEvent* e) override;

private:
    void LoadCaptions();
    void UpdateOKButton();
    void cmdOK_Click();
    void cmdCancel_Click();

    bool m_confirmed = false;
    QPointer<nvforms::TextBox> m_lightName;

    nvforms::Label* lblFormPseudoCaption = nullptr;
    nvforms::Label* lblInstructions1 = nullptr;
    nvforms::CheckBox* chkCV710 = nullptr;
    nvforms::Label* lblCV710Conditions = nullptr;
    nvforms::Label* lblRetries = nullptr;
    nvforms::Label* lblManPhoto = nullptr;
    nvforms::Label* lblIllumination = nullptr;
    nvforms::CheckBox* chkAIMDPMLight = nullptr;
    nvforms::Frame* fraLightChoice = nullptr;
    nvforms::OptionButton* optAIM_DPM_Light[6] = {};
    nvforms::CommandButton* cmdOK = nullptr;
    nvforms::CommandButton* cmdCancel = nullptr;
};

}  // namespace zelkova
