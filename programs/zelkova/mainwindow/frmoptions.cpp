/*
 * Lets the user edit the program's preferences on three tabbed panels and stores them on OK.
 * ReadOptions fills m_values through queryOption, and showSettings copies them into the controls;
 * on OK, choice gathers the controls again, writeOptions stores the result and ValuesOf turns it
 * into the new m_values. Edits thus live in the controls, with m_changed noting that there may be
 * some, except for the font, which goes into m_values as soon as it is chosen. OK, Cancel and the
 * close box only hide the window, so one instance can be shown many times, and each showing by
 * code reads the preferences afresh.
 */
#include "programs/zelkova/mainwindow/frmoptions.h"

#include <QShowEvent>

#include <iterator>

#include "forms/core/olecolor.h"
#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/keyevents.h"
#include "forms/prompter.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/mainwindow/selectfolder.h"

namespace zelkova {
namespace {

constexpr int kCtrlMask = 2;  // the shift state of the Ctrl key alone

// The three panels lie on the tab strip's inside, below its tabs.
constexpr int kPanelTop = 540;
constexpr int kPanelWidth = 5820;
// The panels end at 540 + 2730 = 3270, short of the tab strip's lower edge at 120 + 3240 = 3360.
constexpr int kPanelHeight = 2730;
constexpr int kPanelCount = 3;
constexpr int kSampleColumn = 2640;  // the buttons beside the samples

constexpr nvforms::FontSpec kFormFont{.name = "MS Sans Serif", .size = 8.25};

// The tabs' keys and captions, left to right.
struct TabEntry {
    const char* key;
    StringId caption;
};
// The order must match picOptions(0) to picOptions(2), because showPanel pairs a tab with a panel
// by position alone.
constexpr TabEntry kTabs[kPanelCount] = {{"connectivity", IDS_OPTIONS_TAB_CONNECTIVITY},
                                         {"general", IDS_OPTIONS_TAB_GENERAL},
                                         {"display", IDS_OPTIONS_TAB_DISPLAY}};

// The result holds views, not copies, so the listed strings must live as long as the table that
// uses them. The array's length is deduced, so a list needs no end mark.
template <std::size_t N>
std::vector<std::string_view> entries(const char* const (&list)[N]) {
    return {std::begin(list), std::end(list)};
}

QString toQString(const std::string& s) { return QString::fromStdString(s); }

// The inverse of resultFontOf. A field added to one must be added to the other, or it is lost when
// a font goes through the chooser and back.
nvforms::FontChoice fontChoiceOf(const ResultFontSpec& f) {
    return {.name = f.name, .size = f.size, .bold = f.bold, .italic = f.italic, .strikethrough = f.strikethrough,
            .underline = f.underline};
}

ResultFontSpec resultFontOf(const nvforms::FontChoice& f) {
    return {.name = f.name, .size = f.size, .bold = f.bold, .italic = f.italic, .strikethrough = f.strikethrough,
            .underline = f.underline};
}

// A stored preference, or its default when there is no store or it cannot answer.
std::string queryOption(const OptionSetting& s) {
    if (!g_RegHelper) return s.defaultText;
    nvcom::Bstr value;
    if (FAILED(g_RegHelper->QueryAppSetting(nvcom::Bstr(s.key), nvcom::Bstr(s.defaultText), nvcom::Bstr(s.section),
                                            value.put())))
        return s.defaultText;
    return value.str();
}

// Hands every value to the store and flushes it once. On a failure the store's description is
// shown and false returned, so the window stays open with what the user chose.
bool writeOptions(const std::vector<OptionWrite>& writes) {
    // With no store nothing can fail: true lets cmdOK_Click carry on, and the choice then holds
    // for the running program only.
    if (!g_RegHelper) return true;
    HRESULT hr = S_OK;
    for (const OptionWrite& w : writes) {
        hr = g_RegHelper->SetAppSetting(nvcom::Bstr(w.setting->key), nvcom::Bstr(w.value),
                                        nvcom::Bstr(w.setting->section));
        // The first failure ends the loop and skips the flush. Values handed over before it are
        // not taken back.
        if (FAILED(hr)) break;
    }
    if (SUCCEEDED(hr)) hr = g_RegHelper->FlushAllValues();
    if (SUCCEEDED(hr)) return true;
    nvforms::MsgBox(nvforms::RuntimeErrorFromHResult(hr).description());
    return false;
}

}  // namespace

// Each panel's row stands before the rows that name it as their container. The table starts in the
// state showPanel(1) produces: the first panel in place and visible, the other two at kPanelAway
// and hidden.
const nvforms::FormSpec frmOptions::kSpec{
    .name = "frmOptions",
    .captionId = IDS_OPTIONS_CAPTION,
    .clientWidth = 6240,
    .clientHeight = 3975,
    .font = kFormFont,
    .strings = kStringTableName,
    .rows = {
        {.name = "tbsOptions", .kind = "TabStrip", .rect = {120, 120, 6000, 3240}},
        {.name = "picOptions(0)", .kind = "PictureBox", .rect = {kPanelLeft, kPanelTop, kPanelWidth, kPanelHeight}},
        {.name = "lblReportRate", .kind = "Label", .captionId = IDS_OPTIONS_REPORT_RATE,
         .rect = {120, 300, 1575, 255}, .container = "picOptions(0)"},
        {.name = "cmbReportRate", .kind = "ComboBox", .rect = {1800, 240, 2535, 315}, .container = "picOptions(0)",
         .style = nvforms::vbComboDropdownList, .items = entries(kReportRateEntries)},
        {.name = "lblImageRate", .kind = "Label", .captionId = IDS_OPTIONS_IMAGE_RATE, .rect = {120, 780, 1575, 255},
         .container = "picOptions(0)"},
        {.name = "cmbImageRate", .kind = "ComboBox", .rect = {1800, 720, 2535, 315}, .container = "picOptions(0)",
         .style = nvforms::vbComboDropdownList, .items = entries(kImageRateEntries)},
        {.name = "optMaxInControl", .kind = "CheckBox", .captionId = IDS_OPTIONS_MAX_IN_CONTROL,
         .rect = {120, 1260, 5400, 315}, .container = "picOptions(0)"},
        {.name = "picOptions(1)", .kind = "PictureBox", .rect = {kPanelAway, kPanelTop, kPanelWidth, kPanelHeight},
         .visible = false},
        {.name = "lblImageSaveFormat", .kind = "Label", .captionId = IDS_OPTIONS_SAVE_FORMAT,
         .rect = {120, 300, 1695, 255}, .container = "picOptions(1)"},
        {.name = "cmbImgSave", .kind = "ComboBox", .rect = {1920, 240, 2415, 315}, .container = "picOptions(1)",
         .style = nvforms::vbComboDropdownList, .items = entries(kImageFormatEntries)},
        {.name = "lblImageSaveDir", .kind = "Label", .captionId = IDS_OPTIONS_SAVE_DIRECTORY,
         .rect = {120, 780, 2400, 255}, .container = "picOptions(1)"},
        {.name = "txtImgDirectory", .kind = "TextBox", .rect = {120, 1080, 5040, 315}, .container = "picOptions(1)"},
        {.name = "btnBrowse", .kind = "CommandButton", .text = "...", .rect = {5220, 1080, 420, 315},
         .container = "picOptions(1)"},
        {.name = "picOptions(2)", .kind = "PictureBox", .rect = {kPanelAway, kPanelTop, kPanelWidth, kPanelHeight},
         .visible = false},
        {.name = "txtPassColor", .kind = "Label", .captionId = IDS_OPTIONS_PASS_COLOR, .rect = {120, 240, 2400, 375},
         .container = "picOptions(2)"},
        {.name = "btnPassColor", .kind = "CommandButton", .text = "Color...", .rect = {kSampleColumn, 240, 1215, 375},
         .container = "picOptions(2)"},
        {.name = "txtFailColor", .kind = "Label", .captionId = IDS_OPTIONS_FAIL_COLOR, .rect = {120, 720, 2400, 375},
         .container = "picOptions(2)"},
        {.name = "btnFailColor", .kind = "CommandButton", .text = "Color...", .rect = {kSampleColumn, 720, 1215, 375},
         .container = "picOptions(2)"},
        {.name = "txtResultText", .kind = "Label", .captionId = IDS_OPTIONS_RESULT_TEXT,
         .rect = {120, 1200, 2400, 780}, .container = "picOptions(2)"},
        {.name = "btnFont", .kind = "CommandButton", .text = "Font...", .rect = {kSampleColumn, 1200, 1215, 375},
         .container = "picOptions(2)"},
        {.name = "btnFontColor", .kind = "CommandButton", .text = "Color...", .rect = {kSampleColumn, 1605, 1215, 375},
         .container = "picOptions(2)"},
        {.name = "TopTextCheck", .kind = "CheckBox", .text = "Display text on top of screen",
         .rect = {120, 2160, 5400, 315}, .container = "picOptions(2)"},
        {.name = "cmdOK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {3480, 3480, 1215, 375},
         .defaultButton = true},
        {.name = "cmdCancel", .kind = "CommandButton", .captionId = IDS_CANCEL, .rect = {4905, 3480, 1215, 375},
         .cancelButton = true},
    }};

frmOptions::frmOptions() {
    // Comes before the build, during which the tabs' captions are read with LoadString.
    UseProgramStrings();
    using F = frmOptions;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"tbsOptions", &F::tbsOptions},
                           {"picOptions", &F::picOptions},
                           {"cmbReportRate", &F::cmbReportRate},
                           {"cmbImageRate", &F::cmbImageRate},
                           {"optMaxInControl", &F::optMaxInControl},
                           {"cmbImgSave", &F::cmbImgSave},
                           {"txtImgDirectory", &F::txtImgDirectory},
                           {"txtPassColor", &F::txtPassColor},
                           {"txtFailColor", &F::txtFailColor},
                           {"txtResultText", &F::txtResultText},
                           {"TopTextCheck", &F::TopTextCheck},
                           {"tbsOptions", "Click", &F::tbsOptions_Click},
                           {"cmbReportRate", "Click", &F::markChanged},
                           {"cmbImageRate", "Click", &F::markChanged},
                           {"optMaxInControl", "Click", &F::markChanged},
                           {"cmbImgSave", "Click", &F::markChanged},
                           {"txtImgDirectory", "Change", &F::markChanged},
                           {"btnBrowse", "Click", &F::btnBrowse_Click},
                           {"btnPassColor", "Click", &F::btnPassColor_Click},
                           {"btnFailColor", "Click", &F::btnFailColor_Click},
                           {"btnFont", "Click", &F::btnFont_Click},
                           {"btnFontColor", "Click", &F::btnFontColor_Click},
                           {"TopTextCheck", "Click", &F::markChanged},
                           {"cmdOK", "Click", &F::cmdOK_Click},
                           {"cmdCancel", "Click", &F::cmdCancel_Click},
                       },
                       [this] {
                           // This step uses the members bound in the list above, so it can only
                           // run once they are set. It adds what the rows of kSpec leave out: the
                           // tabs, the panels' missing borders, and the samples' centring and
                           // frames.
                           for (const TabEntry& tab : kTabs)
                               tbsOptions->Tabs().Add(0, QString::fromLatin1(tab.key), toQString(LoadString(tab.caption)));
                           for (nvforms::PictureBox* panel : picOptions) panel->setBorderStyle(nvforms::vbBSNone);
                           for (nvforms::Label* sample : {txtPassColor, txtFailColor, txtResultText}) {
                               sample->setAlignment(nvforms::vbCenter);
                               sample->setBorderStyle(nvforms::vbFixedSingle);
                           }
                       });
    // Ctrl+Tab turns the tabs from wherever the focus is.
    setKeyPreview(true);
    // Fills m_values without touching a control, so ResultFont can answer with the stored font
    // before the window has been loaded or shown.
    readSettings();
}

// Makes a new font object from m_values at each call, so one obtained earlier does not follow a
// later choice. After a font has been chosen, this gives it even though OK was not pressed.
nvcom::ComPtr<IFontDisp> frmOptions::ResultFont() const {
    const ResultFontSpec& f = m_values.resultFont;
    nvcom::FONTDESC desc;
    // Borrowed from m_values, not copied; it has to stay valid only until the font has been
    // created below.
    desc.lpstrName = f.name.c_str();
    desc.sizePoints = f.size;
    desc.sWeight = f.bold ? nvcom::FW_BOLD : nvcom::FW_NORMAL;
    desc.fItalic = f.italic;
    desc.fUnderline = f.underline;
    desc.fStrikethrough = f.strikethrough;
    nvcom::ComPtr<IFontDisp> font;
    nvcom::OleCreateFontIndirect(&desc, IFontDisp::IID_, font.putVoid());
    return font;
}

void frmOptions::readSettings() { m_values = ReadOptions(&queryOption); }

// Serves a window that is loaded but not yet shown; showEvent fills the controls again when it
// appears.
void frmOptions::Form_Load() { showSettings(); }

// What a load does after the captions: the stored preferences into the controls, the first tab
// in front, the window as wide as the tab strip with its margins, nothing changed yet.
void frmOptions::showSettings() {
    // Replaces m_values as a whole, which also drops a font that was chosen and then cancelled at
    // an earlier showing.
    readSettings();
    // The image rate and the save format are stored in a form of their own and have to be turned
    // into list positions; the report rate is used as a list position directly.
    cmbImageRate->setListIndex(ImageRateListIndex(m_values.imageRateIndex));
    cmbReportRate->setListIndex(m_values.reportRateIndex);
    optMaxInControl->setValue(m_values.maxInControl ? nvforms::vbChecked : nvforms::vbUnchecked);
    TopTextCheck->setValue(m_values.topTextMode ? nvforms::vbChecked : nvforms::vbUnchecked);
    cmbImgSave->setListIndex(ImageFormatListIndex(m_values.imageSaveFormat));
    // Taken from the program's current directory setting, not from the values just read, so the
    // box shows what is in use now.
    txtImgDirectory->setText(toQString(g_ImageSaveDirectory));
    txtPassColor->setBackColor(m_values.passColor);
    txtFailColor->setBackColor(m_values.failColor);
    txtResultText->setForeColor(m_values.fontColor);
    txtResultText->setFontChoice(fontChoiceOf(m_values.resultFont));
    tbsOptions->setSelectedItem(tbsOptions->Tabs(1));
    // Called outright instead of relying on the tab strip's Click, so the right panel is in front
    // even if the first tab was already selected.
    showPanel(1);
    // The widget's position and width are in pixels, while the form is sized in twips. A strip at
    // 120 and 6000 wide gives 6000 + 2 * 120 = 6240, the width in kSpec; the height stays as it
    // is.
    const int margin = nvforms::PixelsToTwipsX(tbsOptions->x());
    setClientSize(nvforms::PixelsToTwipsX(tbsOptions->width()) + 2 * margin, ScaleHeight());
    // Has to come last: filling the controls can raise the Click and Change events tied to
    // markChanged, and the flag would then be set on a window nobody has touched.
    m_changed = false;
}

void frmOptions::showEvent(QShowEvent* e) {
    // A showing by code is a new load; the desktop showing the window again (after it was
    // minimised) is not.
    if (!e->spontaneous()) showSettings();
    SetupWindow::showEvent(e);
}

void frmOptions::Form_QueryUnload(int& Cancel, int UnloadMode) {
    // The close box cancels, as the Cancel button does; the instance stays for the main window.
    if (UnloadMode != nvforms::vbFormControlMenu) return;
    Cancel = 1;
    cmdCancel_Click();
}

void frmOptions::Form_KeyDown(int& KeyCode, int Shift) {
    // The shift state must be Ctrl and nothing else, so Ctrl+Shift+Tab is left to the focused
    // control.
    if (KeyCode != nvforms::vbKeyTab || Shift != kCtrlMask) return;
    const int count = tbsOptions->Tabs().Count();
    // Tab indexes start at 1, so the remainder is taken before adding 1: of three tabs, 1 leads to
    // 2, 2 to 3, and 3 back to 1.
    const int next = tbsOptions->SelectedItem()->Index() % count + 1;
    tbsOptions->setSelectedItem(tbsOptions->Tabs(next));
    // A key code of 0 marks the key as used up, so the focused control does not act on it as well.
    KeyCode = 0;
}

void frmOptions::tbsOptions_Click() { showPanel(tbsOptions->SelectedItem()->Index()); }

// Takes the tab's index, counted from 1, while the panels count from 0. The panels not selected
// are hidden as well as moved away, since a control that is merely out of sight could still take
// the focus. An index outside 1 to 3 would hide all three.
void frmOptions::showPanel(int tabIndex) {
    for (int i = 0; i < kPanelCount; ++i) {
        const bool selected = i == tabIndex - 1;
        picOptions[i]->setLeft(selected ? kPanelLeft : kPanelAway);
        picOptions[i]->setVisible(selected);
    }
}

void frmOptions::btnBrowse_Click() {
    // Set before the picker opens, so even a cancelled pick makes OK write the preferences again.
    markChanged();
    // The picker waits for the user while other events still run, and the form may be destroyed
    // meanwhile. After the wait, formGone has to be asked before any member is touched; the
    // colour, font and OK handlers keep the same order.
    nvforms::WaitGuard guard(this);
    std::string folder = PickFolder(this, txtImgDirectory->Text().toStdString());
    if (guard.formGone() || folder.empty()) return;
    // Gives the folder a closing slash, so "/data/images" becomes "/data/images/" and "/" stays as
    // it is. Reading the last character relies on the empty answer having been turned away above.
    if (folder.back() != '/') folder += '/';
    txtImgDirectory->setText(toQString(folder));
}

// The chooser starts from the sample's colour; what it gives goes back into the sample.
void frmOptions::chooseColor(nvforms::Label* sample, bool textColor) {
    markChanged();
    // The pass and fail samples show their colour as background, the result text as its letters;
    // the same side is read here and written at the end.
    const std::uint32_t current = textColor ? sample->ForeColor() : sample->BackColor();
    nvforms::WaitGuard guard(this);
    nvforms::ColorAnswer answer;
    try {
        // A sample may hold a system colour such as 0x8000000F, which is first translated into a
        // plain one; if that is not possible, the value goes in unchanged.
        answer = nvforms::ShowColor({.color = nvforms::TryTranslateColor(current).value_or(current)});
    } catch (const nvforms::RuntimeError&) {
        return;  // the sample stays as it was
    }
    // The sample belongs to the form, so its pointer is no longer valid once the form is gone;
    // that test has to come first.
    if (guard.formGone() || answer.status != nvforms::PromptStatus::Accepted) return;
    if (textColor) sample->setForeColor(answer.color);
    else sample->setBackColor(answer.color);
}

// A chosen font is the preference at once (Cancel keeps it too); only OK stores it.
void frmOptions::btnFont_Click() {
    markChanged();
    nvforms::WaitGuard guard(this);
    nvforms::FontAnswer answer;
    try {
        answer = nvforms::ShowFont({.font = fontChoiceOf(m_values.resultFont)});
    } catch (const nvforms::RuntimeError&) {
        return;
    }
    if (guard.formGone() || answer.status != nvforms::PromptStatus::Accepted) return;
    // Needed besides the sample's new look: choice takes the font from m_values, whereas it reads
    // the colours back from the samples.
    m_values.resultFont = resultFontOf(answer.font);
    txtResultText->setFontChoice(answer.font);
}

// Takes the controls as they stand, without checking or converting. The three lists are given as
// positions, not as the stored values that showSettings had mapped to them.
OptionsChoice frmOptions::choice() const {
    return {.imageRateListIndex = cmbImageRate->ListIndex(),
            .reportRateListIndex = cmbReportRate->ListIndex(),
            .maxInControl = optMaxInControl->Value() == nvforms::vbChecked,
            .imageFormatListIndex = cmbImgSave->ListIndex(),
            .imageSaveDirectory = txtImgDirectory->Text().toStdString(),
            .passColor = txtPassColor->BackColor(),
            .failColor = txtFailColor->BackColor(),
            .fontColor = txtResultText->ForeColor(),
            .topTextMode = TopTextCheck->Value() == nvforms::vbChecked,
            .resultFont = m_values.resultFont};
}

void frmOptions::cmdOK_Click() {
    // With nothing marked as changed, OK does not go near the store and acts just like Cancel.
    if (m_changed) {
        // Copied once before writing, so that what is stored and what the program takes over are
        // the same values, even if events run while an error message is open.
        const OptionsChoice c = choice();
        nvforms::WaitGuard guard(this);
        // A failed write leaves the window open with m_changed still set, so another OK tries
        // again. The form is checked after the write because the error message may have outlasted
        // it.
        if (!writeOptions(OptionsToWrite(c)) || guard.formGone()) return;
        // The running program takes the new values over only now, so after a failed write it goes
        // on with the old ones. m_changed is not cleared here; the next showing does that.
        g_ImageSaveDirectory = c.imageSaveDirectory;
        m_values = ValuesOf(c);
    }
    Hide();
}

// Nothing is written: the preferences stay as read at the showing, but for a font chosen meanwhile.
void frmOptions::cmdCancel_Click() { Hide(); }

frmOptions* LoadOptionsWindow() { return nvforms::Forms::LoadNew<frmOptions>(QStringLiteral("frmOptions")); }

void RegisterOptionsWindow() {
    // Pairs the table with a function that makes a new window at each call, so the registry needs
    // no knowledge of the class.
    nvforms::RegisterFormSpec("zelkova", frmOptions::kSpec, [] { return new frmOptions(); });
}

}  // namespace zelkova
