/*
 * Builds the lighting options dialog and the error window from their form tables, and carries
 * values between the light control, ModuleState and the stored settings. Activating the options
 * dialog pushes the module state into the control and reads the result back into m_enabledMask and
 * m_order; the control's change events keep those two current, and OK copies them out. Error
 * reports are appended to a single text box, whose Change handler trims it.
 */
#include "programs/normalize/dialogs.h"

#include "forms/core/runtimeerror.h"
#include "forms/formbuilder.h"
#include "forms/prompter.h"
#include "lightctl/ctlZkLightControl.h"
#include "lightctl/lightcontrol_layout.h"
#include "lightctl/lightctlkinds.h"
#include "programs/normalize/appstate.h"
#include "programs/normalize/frmmain.h"
#include "programs/normalize/normalizelogic.h"

namespace normalize {
namespace {

constexpr int kMultipleLights = 2;  // several lights can be ticked

// The name is passed with its length, so it need not end in a null character.
QString nameOf(const nvforms::FormSpec& spec) { return QString::fromUtf8(spec.name.data(), spec.name.size()); }

// Runs one setting of the light control; a value it refuses leaves the control's own.
template <class Fn>
void offer(Fn&& fn) {
    // Each setting is offered in its own call, so one refusal does not stop the settings after it.
    // Exceptions other than RuntimeError still reach the caller.
    try {
        fn();
    } catch (const nvforms::RuntimeError&) {
    }
}

}  // namespace

nvcom::Variant OrderVariant(const std::array<std::int16_t, 10>& order) {
    // A one-dimensional array of 16-bit integers with lower bound 0, so its indexes match those of
    // the std::array.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(order.size()));
    for (LONG i = 0; i < static_cast<LONG>(order.size()); ++i) {
        // SafeArrayPutElement copies from the address it is given, so a local is enough for each
        // element.
        SHORT v = order[i];
        SafeArrayPutElement(sa, &i, &v);
    }
    return nvcom::Variant::fromArray(sa, VT_I2);
}

// A variant that holds no array gives ten zeros. Elements that cannot be read stay 0, so an array
// of six fills the first six places and leaves the last four at 0; elements past the tenth are
// ignored. The elements must be 16-bit, because SafeArrayGetElement copies a whole element into v.
std::array<std::int16_t, 10> OrderOfVariant(const nvcom::Variant& order) {
    std::array<std::int16_t, 10> out{};
    SAFEARRAY* sa = (order.vt & VT_ARRAY) ? order.parray : nullptr;
    for (LONG i = 0; sa && i < static_cast<LONG>(out.size()); ++i) {
        SHORT v = 0;
        if (SUCCEEDED(SafeArrayGetElement(sa, &i, &v))) out[i] = v;
    }
    return out;
}

// ---- lighting options

// The light control shows all ten lights (each activation asks for ten), one row each: the dialog
// is as tall as those rows and the buttons under them.
constexpr int kLightControlHeight = lightctl::layout::RowTop(kLightCount);
// In twips: a margin of 120, the control, then a gap of 180. With a control 3000 high the buttons
// would start at 3300, and the form, adding 375 for the buttons and 180 below them, would be 3855
// high.
constexpr int kOptionsButtonTop = 120 + kLightControlHeight + 180;

const nvforms::FormSpec frmLightingOptions::kSpec{
    .name = "frmLightingOptions",
    .caption = "Lights to Normalize",
    .clientWidth = 3600,
    .clientHeight = kOptionsButtonTop + 375 + 180,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .rows = {
        {.name = "ctlZkLightControl", .kind = "ctlZkLightControl", .rect = {120, 120, 3360, kLightControlHeight}},
        {.name = "cmdOK", .kind = "CommandButton", .text = "&OK", .rect = {360, kOptionsButtonTop, 1200, 375},
         .defaultButton = true},
        {.name = "cmdCancel", .kind = "CommandButton", .text = "&Cancel", .rect = {2040, kOptionsButtonTop, 1200, 375},
         .cancelButton = true},
    }};

frmLightingOptions::frmLightingOptions() {
    // Must come before BuildForm, because the table has a row of the light control's kind and the
    // builder has to know that kind to create it.
    lightctl::RegisterLightControlKinds();
    using F = frmLightingOptions;
    // Besides the event handlers, this binds the ctlZkLightControl member to the control built for
    // that row; Form_Activate relies on that pointer.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"ctlZkLightControl", "LightEnableChanged", &F::ctlZkLightControl_LightEnableChanged},
                           {"ctlZkLightControl", "LightOrderChanged", &F::ctlZkLightControl_LightOrderChanged},
                           {"cmdOK", "Click", &F::cmdOK_Click},
                           {"cmdCancel", "Click", &F::cmdCancel_Click},
                           {"ctlZkLightControl", &F::ctlZkLightControl},
                       });
}

// Starts over from the module state on each run, so ticks left behind by a cancelled visit are
// replaced.
void frmLightingOptions::Form_Activate() {
    const ModuleState& m = Module();
    lightctl::ctlZkLightControl* c = ctlZkLightControl;
    offer([&] { c->setBehaviorMode(kMultipleLights); });
    offer([&] { c->setCaption(QStringLiteral("Lights Enabled")); });
    offer([&] { c->setNumberLightsShown(kLightCount); });
    // All lights are enabled before the stored light is selected, and the stored mask follows. The
    // selection is thus made with the full mask in place, even when the stored mask leaves that
    // light out.
    offer([&] { c->setLightsEnabled(kAllLights); });
    offer([&] { c->setSelectedLight(m.LightSelected); });
    offer([&] { c->setLightsEnabled(m.LightsEnabled); });
    offer([&] {
        nvcom::Variant order = OrderVariant(m.LightOrder);
        c->NewCheckBoxOrder(order);
    });
    offer([&] { c->setReorderVisible(false); });
    setCaption(QString::fromUtf8(kSpec.caption.data(), kSpec.caption.size()));
    // What the control holds now: the stored values, or its own where it refused one.
    m_enabledMask = c->LightsEnabled();
    // Read back after the last setting, so this replaces whatever change events stored while the
    // control was being set up.
    m_order = OrderOfVariant(c->CheckBoxOrderArray());
}

void frmLightingOptions::ctlZkLightControl_LightEnableChanged(short mask) { m_enabledMask = mask; }

void frmLightingOptions::ctlZkLightControl_LightOrderChanged(const nvcom::Variant& order) {
    m_order = OrderOfVariant(order);
}

// The settings go under the main window's name, not this dialog's, with the keys LightOrder0 to
// LightOrder9 and LightsEnabled. If the main window does not exist, the module state still changes
// but nothing is stored.
void frmLightingOptions::cmdOK_Click() {
    ModuleState& m = Module();
    const QString mainName = QString::fromLatin1(kMainFormName);
    nvforms::Form* main = nvforms::Forms::find(mainName);
    for (int i = 0; i < kLightCount; ++i) {
        m.LightOrder[i] = m_order[i];
        if (main) SaveObjectValue(*main, "LightOrder" + std::to_string(i), std::to_string(m.LightOrder[i]));
    }
    m.LightsEnabled = m_enabledMask;
    if (main) SaveObjectValue(*main, "LightsEnabled", std::to_string(m.LightsEnabled));
    Hide();
}

// Leaves the module state and the settings alone; the pending mask and order stay in the members
// until the next activation overwrites them.
void frmLightingOptions::cmdCancel_Click() { Hide(); }

// ---- error window

const nvforms::FormSpec frmErrorMessages::kSpec{
    .name = "frmErrorMessages",
    .caption = "Error Messages",
    .clientWidth = 6000,
    .clientHeight = 3480,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .rows = {
        {.name = "txtError", .kind = "TextBox", .rect = {120, 120, 5760, 2700}, .multiLine = true},
        {.name = "OK", .kind = "CommandButton", .text = "OK", .rect = {1560, 2940, 1200, 375}, .defaultButton = true},
        {.name = "Cancel", .kind = "CommandButton", .text = "Cancel", .rect = {3240, 2940, 1200, 375},
         .cancelButton = true},
    }};

frmErrorMessages::frmErrorMessages() {
    using F = frmErrorMessages;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"txtError", "Change", &F::txtError_Change},
                           {"OK", "Click", &F::cmdOK_Click},
                           {"Cancel", "Click", &F::cmdCancel_Click},
                           {"txtError", &F::txtError},
                       });
}

// Setting the text raises the box's Change event, so trimming, raising the window and the beep
// happen in txtError_Change.
void frmErrorMessages::append(const std::string& report) {
    txtError->setText(txtError->Text() + QString::fromStdString(report));
}

QString frmErrorMessages::text() const { return txtError->Text(); }

void frmErrorMessages::txtError_Change() {
    // Writing the trimmed text back raises Change again. The flag makes that nested call return at
    // once, so one report gives one beep.
    if (m_trimming) return;
    const std::string now = txtError->Text().toStdString();
    const std::string kept = TrimErrorText(now);
    if (kept != now) {
        m_trimming = true;
        txtError->setText(QString::fromStdString(kept));
        m_trimming = false;
    }
    raise();
    nvforms::Beep();
}

// The text is added before the window is shown. Show is modeless, so the code that reports an
// error is not held up until the window closes. If the error window cannot be had, the report is
// dropped.
void ReportError(const std::string& procName, long number, const std::string& description) {
    auto* errors = nvforms::Forms::get<frmErrorMessages>(nameOf(frmErrorMessages::kSpec));
    if (!errors) return;
    errors->append(ErrorReport(procName, number, description));
    errors->Show(nvforms::vbModeless, nvforms::Forms::find(QString::fromLatin1(kMainFormName)));
}

}  // namespace normalize
