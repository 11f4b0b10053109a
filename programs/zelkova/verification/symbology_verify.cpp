// The Symbology window's controls: the verification choice with its AIM DPM hand-off, the grade
// buttons and DPM parameters, the light boxes, and putting the members back into the controls.
#include <string>

#include "forms/core/runtimeerror.h"
#include "forms/prompter.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/verification/dlgaimdpmcompliance.h"
#include "programs/zelkova/verification/lightrules.h"
#include "programs/zelkova/verification/selectlist.h"
#include "programs/zelkova/verification/symbology.h"
#include "programs/zelkova/verification/symbologyrules.h"

namespace zelkova {
namespace {

// Option 6 stands for "AIMDPM" only from firmware level 9. Below that the same button means
// "ISOAIM" and opens no dialog, so Verification_Click tests the level along with this number.
constexpr int kAimDpmOption = 6;

}  // namespace

void Symbology::showVerificationFrames(int option) {
    QualityRangeFrame->setVisible(QualityRangeShownFor(option, g_FirmwareLevel));
    DPMFrame->setVisible(DpmFrameShownFor(option));
}

// True when the AIM DPM standard is taken: the same choice again, a camera with the ten-direction
// light (no dialog), or the user confirmed the dialog.
bool Symbology::chooseAimDpm() {
    if (m_verifyPrevious == "AIMDPM") return true;
    // The dialog is loaded on first need and kept for later choices. This comes before the channel
    // test, so a ten-channel camera gets one too, though it is not shown here.
    if (!m_aimDpmDialog) {
        m_aimDpmDialog = nvforms::Forms::LoadNew<dlgAIMDPMCompliance>(QStringLiteral("dlgAIMDPMCompliance"));
        m_aimDpmDialog->setLightNameBox(AliasName0);
    }
    if (m_xlightChannels >= 10) return true;
    m_aimDpmDialog->HideLightFrame(true);
    // The kept dialog may still hold the confirmation of an earlier showing; without this reset,
    // closing it unconfirmed would count as a yes.
    m_aimDpmDialog->setConfirmed(false);
    m_aimDpmDialog->Show(nvforms::vbModal, this);
    // The pointer is tested again after the modal show: a dialog that is gone by then counts as a
    // refusal.
    return m_aimDpmDialog && m_aimDpmDialog->Confirmed();
}

// Settles the word first, then the frames, the DPM parameters and the alias lock. The accepted
// pair, m_verifyPrevious and m_acceptedIndex, moves only at the end, so a refused AIM DPM still
// finds the earlier choice there. While m_updating is set a click comes from the program filling
// the controls and must neither open the dialog nor mark a change.
void Symbology::Verification_Click(int Index) {
    if (m_updating) return;
    const bool handOff = Index == kAimDpmOption && g_FirmwareLevel >= 9;
    if (handOff) {
        if (!chooseAimDpm()) {
            // Refused: back to the choice accepted last, which marks the window changed.
            m_verify = m_verifyPrevious;
            // The repeated click is not refused in turn as long as the pair was stored together:
            // at this level index 6 goes with "AIMDPM", which chooseAimDpm accepts at once.
            Verification_Click(m_acceptedIndex);
            return;
        }
        m_verify = "AIMDPM";
    } else {
        m_verify = WordOfOption(Index, g_FirmwareLevel);
    }
    showVerificationFrames(Index);
    if (Index == 4) {
        // A DPM parameter that cannot be read is told; the choice stands with what is shown.
        try {
            ReadVerEnableSettings();
        } catch (const nvforms::RuntimeError& e) {
            nvforms::MsgBox(GuardedErrorText("Symbology", "Verification_Click", e.number(), e.description()),
                            nvforms::vbOKOnly, GuardedErrorTitle("Symbology", "Verification_Click"));
        }
    }
    // The box is locked only while AIM DPM is in force; the next other choice, or a refusal
    // falling back to one, unlocks it.
    AliasName0->setLocked(handOff);
    m_verifyPrevious = m_verify;
    m_acceptedIndex = Index;
    MarkChanged();
}

void Symbology::GradeCommand_Click(int Index) {
    // The buttons lie in rows of five: row 0 is the global range, rows 1 to 10 the DPM parameters.
    // Index 17 is position 2 of row 3.
    const int position = Index % 5;
    nvforms::CommandButton* button = GradeCommand[Index];
    // A button at the end of its row has 0 for the missing neighbour. Index 14, position 4 of row
    // 2, must not look at button 15, which begins row 3, and the last button, 54, has none after
    // it.
    const unsigned prev = position > 0 ? GradeCommand[Index - 1]->BackColor() : 0;
    const unsigned next = position < 4 ? GradeCommand[Index + 1]->BackColor() : 0;
    button->setBackColor(ClickedGradeColour(position, prev, button->BackColor(), next));
    // With DPM chosen, the global range is every parameter's range.
    if (Index < 5 && Verification[4]->Value())
        for (int g = 1; g <= 10; ++g)
            for (int k = 0; k < 5; ++k) GradeCommand[5 * g + k]->setBackColor(GradeCommand[k]->BackColor());
    MarkChanged();
}

void Symbology::VerenableCheck_Click(int Index) {
    (void)Index;
    if (!m_calibrating) MarkChanged();
}

// Colours only the three middle buttons of the row, for group 3 those at 16, 17 and 18; the two
// end buttons keep their colour. A range that gives no colours, or a group outside 0 to 10,
// changes nothing.
void Symbology::ShowGradeRange(int group, const std::string& range) {
    const std::optional<RangeColours> colours = ColoursOfRange(range);
    if (!colours || group < 0 || group > 10) return;
    for (int k = 0; k < 3; ++k) GradeCommand[5 * group + 1 + k]->setBackColor((*colours)[static_cast<std::size_t>(k)]);
}

// Reads back the three buttons ShowGradeRange colours. The group is not checked here, so callers
// must stay within 0 to 10.
std::string Symbology::GetGradeRange(int group) const {
    const RangeColours colours{GradeCommand[5 * group + 1]->BackColor(), GradeCommand[5 * group + 2]->BackColor(),
                               GradeCommand[5 * group + 3]->BackColor()};
    // Group 0 has no check box and counts as reported; the test on the group must come first, or
    // it would look up box -1.
    const bool reported = group < 1 || VerenableCheck[group - 1]->Value() != nvforms::vbUnchecked;
    return GradeRangeText(group, reported, colours);
}

// Takes groups 1 to 10 only, since the box index is not checked. A text whose range gives no
// colours still sets the box but leaves the buttons as they were.
void Symbology::ShowVerEnableSetting(int group, const std::string& text) {
    const ParameterText parameter = ParseParameterText(text);
    VerenableCheck[group - 1]->setValue(parameter.reported ? nvforms::vbChecked : nvforms::vbUnchecked);
    ShowGradeRange(group, parameter.range);
}

void Symbology::ShowBarcodeMask() {
    for (int i = 0; i < Barcodes->ListCount(); ++i) Barcodes->setSelected(i, BarcodeItemSelected(m_barcodeMask, i));
}

void Symbology::showLightFrame() {
    // A count that fits no frame leaves the frames as they stand instead of hiding all three.
    if (!IsLightFrameCount(m_xlightChannels)) return;
    XLight0Frame->setVisible(m_xlightChannels == 0);
    XLight1Frame->setVisible(m_xlightChannels == 1);
    XLight10Frame->setVisible(m_xlightChannels == 10);
}

void Symbology::RefreshControls() {
    // Held until the last control is set, so that clicks raised by filling them are not taken for
    // the user's: Verification_Click would otherwise start the AIM DPM hand-off and mark the
    // window changed.
    m_updating = true;
    ShowBarcodeMask();
    // Only the tick is derived from the count; m_numBC itself is left alone, so a 3 read from the
    // camera is not flattened to 1.
    EnableBarcodes->setValue(m_numBC >= 1 ? nvforms::vbChecked : nvforms::vbUnchecked);
    EnableMatrix->setValue(m_numDM >= 1 ? nvforms::vbChecked : nvforms::vbUnchecked);
    if (const std::optional<int> option = OptionOfVerifyWord(m_verify, g_FirmwareLevel))
        Verification[*option]->setValue(true);
    if (g_FirmwareLevel >= 8) showLightFrame();
    showCalibrateStatus(g_FirmwareLevel >= 9);
    if (g_FirmwareLevel >= 9) GetCalStatus();
    m_updating = false;
}

void Symbology::Light10Option_Click(int Index) {
    (void)Index;
    if (!m_updating) MarkChanged();
}

void Symbology::Light1Option_Click(int Index) {
    (void)Index;
    if (!m_updating) MarkChanged();
}

// A refused key is dropped with one beep.
void Symbology::filterKey(nvforms::TextBox* box, int& KeyAscii) {
    // The box is known by its pointer; whatever is not a wavelength box is filtered as an alias
    // name.
    const LightBox kind = box == Wavelength0 || box == Wavelength1 ? LightBox::Wavelength : LightBox::AliasName;
    KeyAscii = FilterLightKey(kind, KeyAscii, static_cast<int>(box->Text().size()));
    if (KeyAscii == 0) nvforms::Beep();
}

void Symbology::Wavelength0_KeyPress(int& KeyAscii) { filterKey(Wavelength0, KeyAscii); }
void Symbology::Wavelength1_KeyPress(int& KeyAscii) { filterKey(Wavelength1, KeyAscii); }
void Symbology::AliasName0_KeyPress(int& KeyAscii) { filterKey(AliasName0, KeyAscii); }
void Symbology::AliasName1_KeyPress(int& KeyAscii) { filterKey(AliasName1, KeyAscii); }

void Symbology::validateWavelength(nvforms::TextBox* box) {
    if (m_updating) return;
    // The corrected text goes into the box first, and the cache is then set from the box, so both
    // hold the same value.
    box->setText(QString::fromStdString(ValidWavelength(box->Text().toStdString())));
    try {
        if (m_app) setCacheParam("WAVELENGTH", 0, box->Text().toStdString());
    } catch (const nvforms::RuntimeError&) {
        // The write-back sets the same parameter again from the box.
    }
    MarkChanged();
}

// Follows validateWavelength, but the channel also takes part in the correction and picks the
// parameter: 0 the first name, any other value the second.
void Symbology::validateAliasName(nvforms::TextBox* box, int channel) {
    if (m_updating) return;
    box->setText(QString::fromStdString(ValidAliasName(box->Text().toStdString(), channel)));
    try {
        if (m_app)
            setCacheParam(channel == 0 ? "XLIGHTCHANNEL_0_ALIASNAME" : "XLIGHTCHANNEL_1_ALIASNAME", 0,
                          box->Text().toStdString());
    } catch (const nvforms::RuntimeError&) {
        // As for the wavelength.
    }
    MarkChanged();
}

// Cancel is left untouched in these four handlers: a bad entry is corrected in place, not refused.
void Symbology::Wavelength0_Validate(bool& Cancel) { (void)Cancel, validateWavelength(Wavelength0); }
void Symbology::Wavelength1_Validate(bool& Cancel) { (void)Cancel, validateWavelength(Wavelength1); }
void Symbology::AliasName0_Validate(bool& Cancel) { (void)Cancel, validateAliasName(AliasName0, 0); }
void Symbology::AliasName1_Validate(bool& Cancel) { (void)Cancel, validateAliasName(AliasName1, 1); }

}  // namespace zelkova
