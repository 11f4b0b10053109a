/*
 * Builds and runs a dialog that asks for two confirmations and a light type, then keeps the answer
 * for its owner to read. The constructor creates the controls from kSpec and ties their clicks to
 * the handlers. Each showing reloads the captions and clears the choices, and OK becomes available
 * only while both boxes are checked. The owner hands over the light name box with setLightNameBox
 * before OK can fill it, and reads Confirmed after the dialog hides. Showing the dialog does not
 * reset that flag; an answer or setConfirmed does.
 */
#include "programs/zelkova/verification/dlgaimdpmcompliance.h"

#include <QShowEvent>

#include "forms/formbuilder.h"
#include "programs/zelkova/base/strings.h"

namespace zelkova {
namespace {

using nvforms::Placed;

constexpr nvforms::FontSpec kFormFont{.name = "MS Sans Serif", .size = 8.25};
constexpr nvforms::FontSpec kBoldFont{.name = "MS Sans Serif", .size = 8.25, .bold = true};

// The caption is also data: cmdOK_Click copies the chosen option's caption into the light name
// box, so editing one here changes the light name that is written.
nvforms::ControlRow lightOption(std::string_view name, std::string_view caption, int left, int top) {
    return {.name = name, .kind = "OptionButton", .text = caption, .rect = {left, top, 855, 255},
            .placed = Placed::Spec, .container = "fraLightChoice"};
}

// The labels whose captions come from the string table at every showing.
struct CaptionEntry {
    // A pointer to member names the label without needing a dialog, which lets the table in
    // LoadCaptions be constant and shared; it is applied to the current dialog there.
    nvforms::Label* dlgAIMDPMCompliance::*label;
    StringId id;
};

// fromStdString decodes its bytes as UTF-8, so the string table's text has to be in that encoding.
QString text(StringId id) { return QString::fromStdString(LoadString(id)); }

}  // namespace

const nvforms::FormSpec dlgAIMDPMCompliance::kSpec{
    .name = "dlgAIMDPMCompliance",
    .caption = "-",
    .clientWidth = 4950,
    .clientHeight = 4935,
    .font = kFormFont,
    .strings = kStringTableName,
    .rows = {
        {.name = "lblFormPseudoCaption", .kind = "Label", .captionId = IDS_AIMDPM_CAPTION,
         .rect = {120, 0, 4695, 255}, .placed = Placed::Spec, .font = kBoldFont},
        {.name = "lblInstructions1", .kind = "Label", .captionId = IDS_AIMDPM_INSTRUCTIONS,
         .rect = {120, 480, 4695, 495}, .placed = Placed::Spec},
        {.name = "chkCV710", .kind = "CheckBox", .text = "Corvane 710", .rect = {120, 1080, 1455, 255},
         .placed = Placed::Spec},
        {.name = "lblCV710Conditions", .kind = "Label", .captionId = IDS_AIMDPM_CONDITIONS,
         .rect = {240, 1440, 3735, 255}, .placed = Placed::Spec},
        {.name = "lblRetries", .kind = "Label", .captionId = IDS_AIMDPM_NO_RETRIES, .rect = {480, 1800, 1215, 255},
         .placed = Placed::Spec},
        {.name = "lblManPhoto", .kind = "Label", .captionId = IDS_AIMDPM_MANUAL_PHOTOMETRY,
         .rect = {480, 2040, 1575, 255}, .placed = Placed::Spec},
        // Wider than the design's 1215 twips, which cut the last letter with the desktop's font.
        {.name = "lblIllumination", .kind = "Label", .captionId = IDS_AIMDPM_ILLUMINATION_ON,
         .rect = {480, 2280, 1575, 255}},
        {.name = "chkAIMDPMLight", .kind = "CheckBox", .captionId = IDS_AIMDPM_COMPLIANT_LIGHT,
         .rect = {120, 2640, 2655, 255}, .placed = Placed::Spec},
        {.name = "fraLightChoice", .kind = "Frame", .captionId = IDS_AIMDPM_LIGHTING_SELECTION,
         .rect = {120, 3000, 4695, 1215}, .placed = Placed::Spec},
        lightOption("optAIM_DPM_Light(0)", "90", 360, 360),
        lightOption("optAIM_DPM_Light(1)", "30Q", 360, 720),
        lightOption("optAIM_DPM_Light(2)", "D", 1920, 360),
        lightOption("optAIM_DPM_Light(3)", "30T", 1920, 720),
        lightOption("optAIM_DPM_Light(4)", "45Q", 3360, 360),
        lightOption("optAIM_DPM_Light(5)", "30S", 3360, 720),
        {.name = "cmdCancel", .kind = "CommandButton", .captionId = IDS_CANCEL, .rect = {120, 4440, 1215, 375},
         .placed = Placed::Spec, .cancelButton = true},
        {.name = "cmdOK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {3600, 4440, 1215, 375},
         .placed = Placed::Spec, .defaultButton = true},
    }};

dlgAIMDPMCompliance::dlgAIMDPMCompliance() {
    // Most rows of kSpec name their caption by string id, so the program's strings are set up
    // before BuildForm reads the rows.
    UseProgramStrings();
    using F = dlgAIMDPMCompliance;
    // Both check boxes share UpdateOKButton, so either click reevaluates the pair. The light
    // options have no handler; their state is read when OK is clicked.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"lblFormPseudoCaption", &F::lblFormPseudoCaption},
                           {"lblInstructions1", &F::lblInstructions1},
                           {"chkCV710", &F::chkCV710},
                           {"lblCV710Conditions", &F::lblCV710Conditions},
                           {"lblRetries", &F::lblRetries},
                           {"lblManPhoto", &F::lblManPhoto},
                           {"lblIllumination", &F::lblIllumination},
                           {"chkAIMDPMLight", &F::chkAIMDPMLight},
                           {"fraLightChoice", &F::fraLightChoice},
                           {"optAIM_DPM_Light", &F::optAIM_DPM_Light},
                           {"cmdOK", &F::cmdOK},
                           {"cmdCancel", &F::cmdCancel},
                           {"chkCV710", "Click", &F::UpdateOKButton},
                           {"chkAIMDPMLight", "Click", &F::UpdateOKButton},
                           {"cmdOK", "Click", &F::cmdOK_Click},
                           {"cmdCancel", "Click", &F::cmdCancel_Click},
                       },
                       [this] {
                           lblFormPseudoCaption->setAlignment(nvforms::vbCenter);
                           lblInstructions1->setWordWrap(true);
                       });
}

// showEvent leaves the frame's visibility alone, so the setting lasts into later showings. While
// the frame is hidden the option chosen by showEvent stays selected, and OK then writes "90".
void dlgAIMDPMCompliance::HideLightFrame(bool visible) { fraLightChoice->setVisible(visible); }

// The check box chkCV710 and the light options are left out because their captions are fixed in
// kSpec, not taken from the string table.
void dlgAIMDPMCompliance::LoadCaptions() {
    static constexpr CaptionEntry kLabels[] = {
        {&dlgAIMDPMCompliance::lblFormPseudoCaption, IDS_AIMDPM_CAPTION},
        {&dlgAIMDPMCompliance::lblInstructions1, IDS_AIMDPM_INSTRUCTIONS},
        {&dlgAIMDPMCompliance::lblCV710Conditions, IDS_AIMDPM_CONDITIONS},
        {&dlgAIMDPMCompliance::lblRetries, IDS_AIMDPM_NO_RETRIES},
        {&dlgAIMDPMCompliance::lblManPhoto, IDS_AIMDPM_MANUAL_PHOTOMETRY},
        {&dlgAIMDPMCompliance::lblIllumination, IDS_AIMDPM_ILLUMINATION_ON},
    };
    for (const CaptionEntry& e : kLabels) (this->*e.label)->setCaption(text(e.id));
    chkAIMDPMLight->setCaption(text(IDS_AIMDPM_COMPLIANT_LIGHT));
    fraLightChoice->setCaption(text(IDS_AIMDPM_LIGHTING_SELECTION));
    cmdCancel->setCaption(text(IDS_CANCEL));
    cmdOK->setCaption(text(IDS_OK));
}

// Every showing starts cleared: both boxes unchecked, OK unavailable, the light type "90".
void dlgAIMDPMCompliance::showEvent(QShowEvent* e) {
    Form::showEvent(e);
    // A spontaneous event comes from the window system, for example when a minimized window is
    // restored. Clearing then would throw away what the user had already entered.
    if (e->spontaneous()) return;
    LoadCaptions();
    chkAIMDPMLight->setValue(nvforms::vbUnchecked);
    chkCV710->setValue(nvforms::vbUnchecked);
    // Disabling OK directly does not depend on whether setValue raises Click when a box is already
    // unchecked.
    cmdOK->setEnabled(false);
    optAIM_DPM_Light[0]->setValue(true);
}

void dlgAIMDPMCompliance::UpdateOKButton() {
    cmdOK->setEnabled(chkAIMDPMLight->Value() == nvforms::vbChecked && chkCV710->Value() == nvforms::vbChecked);
}

void dlgAIMDPMCompliance::cmdOK_Click() {
    // The first option's caption is the fallback, so a light name is written even if no option
    // reports itself selected.
    QString light = optAIM_DPM_Light[0]->Caption();
    for (nvforms::OptionButton* option : optAIM_DPM_Light) {
        if (!option->Value()) continue;
        light = option->Caption();
        break;
    }
    // The QPointer is null when no box was set or when the box has since been destroyed. OK still
    // confirms in that case, but the light type is not written anywhere.
    if (m_lightName) {
        m_lightName->setText(light);
        m_lightName->setLocked(true);
    }
    // The answer is stored before Hide, so code that runs once the dialog is hidden already finds
    // it.
    m_confirmed = true;
    Hide();
}

void dlgAIMDPMCompliance::cmdCancel_Click() {
    m_confirmed = false;
    Hide();
}

// Closing by the frame answers as Cancel does, and the dialog stays loaded for the next showing.
void dlgAIMDPMCompliance::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // Other unload modes pass with Cancel unchanged, so this handler does not stop an unload
    // requested by the program. For the frame's close, Cancel = 1 refuses the unload and
    // cmdCancel_Click records the refusal and hides the window.
    if (UnloadMode != nvforms::vbFormControlMenu) return;
    Cancel = 1;
    cmdCancel_Click();
}

}  // namespace zelkova
