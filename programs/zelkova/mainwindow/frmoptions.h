// The preferences window: transfer rates, the format and folder of saved images, the result
// colours and font and the place of the cycle text. The main window makes its one instance at start
// and shows it modally from its menu; afterwards it reads Changed and, when that is set, the other
// getters. The getters hold the stored preferences from the window's creation on.
//
// OK and Cancel (and the close box) hide the window rather than unload it: the runtime releases
// an unloaded window, and the main window reads the getters after the window closes and shows the
// same instance again later. Each showing reads the stored preferences afresh and clears Changed,
// as a new load would.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "forms/tabstrip.h"
#include "platform/com/comptr.h"
#include "platform/com/olefont.h"
#include "programs/zelkova/base/setupwindow.h"
#include "programs/zelkova/mainwindow/optionsrules.h"

namespace zelkova {

class frmOptions;

// Makes and loads the program's one preferences window (hidden).
frmOptions* LoadOptionsWindow();

// Lists the preferences window in the registry of window tables.
void RegisterOptionsWindow();

class frmOptions final : public SetupWindow {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    // The panels' places: the selected one's left edge, and where the others wait.
    static constexpr int kPanelLeft = 210;
    static constexpr int kPanelAway = -20000;

    frmOptions();

    // True when the user changed anything since the window was last shown.
    bool Changed() const { return m_changed; }
    std::uint32_t PassColor() const { return m_values.passColor; }
    std::uint32_t FailColor() const { return m_values.failColor; }
    std::uint32_t FontColor() const { return m_values.fontColor; }
    // A new font object on every call.
    nvcom::ComPtr<IFontDisp> ResultFont() const;
    // Images per second: 0 the maximum, -1 none.
    std::int16_t ImageRate() const { return ImageRateOf(m_values.imageRateIndex); }
    // Reports per second: 0 the maximum.
    std::int16_t ReportRate() const { return ReportRateOf(m_values.reportRateIndex); }
    bool MaxInControl() const { return m_values.maxInControl; }
    bool TopTextMode() const { return m_values.topTextMode; }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_KeyDown(int& KeyCode, int Shift) override;
    void showEvent(QShowEvent* e) override;

private:
    void readSettings();
    void showSettings();
    void markChanged() { m_changed = true; }
    void showPanel(int tabIndex);
    void chooseColor(nvforms::Label* sample, bool textColor);
    OptionsChoice choice() const;

    void tbsOptions_Click();
    void btnBrowse_Click();
    void btnPassColor_Click() { chooseColor(txtPassColor, false); }
    void btnFailColor_Click() { chooseColor(txtFailColor, false); }
    void btnFontColor_Click() { chooseColor(txtResultText, true); }
    void btnFont_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    OptionsValues m_values;
    bool m_changed = false;

    nvforms::TabStrip* tbsOptions = nullptr;
    nvforms::PictureBox* picOptions[3] = {};
    nvforms::ComboBox* cmbReportRate = nullptr;
    nvforms::ComboBox* cmbImageRate = nullptr;
    nvforms::CheckBox* optMaxInControl = nullptr;
    nvforms::ComboBox* cmbImgSave = nullptr;
    nvforms::TextBox* txtImgDirectory = nullptr;
    nvforms::Label* txtPassColor = nullptr;
    nvforms::Label* txtFailColor = nullptr;
    nvforms::Label* txtResultText = nullptr;
    nvforms::CheckBox* TopTextCheck = nullptr;
};

}  // namespace zelkova
