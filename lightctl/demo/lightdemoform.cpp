/*
 * Hosts the light control beside a column of switches and an event list, and turns command-line
 * text into the lights the form starts from. The parsed values travel through the registered
 * factory into the form, which puts them into the control when it loads. The switches are then set
 * from the control's state and only afterwards connected, so that from there on they drive it.
 * Signals from the control and refused puts both end up as lines in the event list.
 */
#include "lightctl/demo/lightdemoform.h"

#include <cstring>

#include "forms/core/runtimeerror.h"
#include "lightctl/ctlZkLightControl.h"

namespace lightctl::demo {
namespace {

constexpr int kMargin = 120;
constexpr int kSwitchesLeft = 3240;
constexpr int kSwitchesWidth = 3600;
constexpr int kRowHeight = 315;
constexpr int kRowGap = 120;
// The form's width follows from the switch column: 3240 + 3600 + 120 = 6960.
constexpr int kClientWidth = kSwitchesLeft + kSwitchesWidth + kMargin;
constexpr int kClientHeight = 7065;

// Any variant other than an array of shorts gives an empty string, and an element that cannot be
// read is left out, so the line can hold fewer than ten numbers.
QString orderLine(const nvcom::Variant& order) {
    QStringList parts;
    if (order.vt == (VT_ARRAY | VT_I2))
        for (LONG i = 0; i < 10; ++i) {
            short light = -1;
            if (SUCCEEDED(SafeArrayGetElement(order.parray, &i, &light))) parts << QString::number(light);
        }
    return parts.join(QLatin1Char(','));
}

}  // namespace

LightDemoForm::LightDemoForm(const StoredLights& stored) : m_stored(stored) {
    setCaption(QStringLiteral("Lights to Normalize"));
    m_light = new ctlZkLightControl(this);
    m_light->Move(kMargin, kMargin);
    addSwitches(kSwitchesLeft);
    setClientSize(kClientWidth, kClientHeight);
    // The handlers write to the event list, which addSwitches has created by now. Connecting here,
    // before Form_Load, lets the list also show signals raised during activation.
    connect(m_light, &ctlZkLightControl::LightEnableChanged, this,
            [this](short mask) { log(QStringLiteral("LightEnableChanged %1").arg(mask)); });
    connect(m_light, &ctlZkLightControl::LightOrderChanged, this,
            [this](const nvcom::Variant& order) { log(QStringLiteral("LightOrderChanged ") + orderLine(order)); });
    connect(m_light, &ctlZkLightControl::LightSelectedChanged, this,
            [this](int light) { log(QStringLiteral("LightSelectedChanged %1").arg(light)); });
}

// Each row moves top down by 315 + 120 = 435, so the rows start at 120, 555, 990 and 1425 and the
// events label at 1860. The list starts at 2175 and takes the remaining 7065 - 120 - 2175 = 4770.
void LightDemoForm::addSwitches(int left) {
    int top = kMargin;
    auto* modeLabel = new nvforms::Label(this, QStringLiteral("lblMode"), QStringLiteral("Mode:"));
    modeLabel->Move(left, top + 45, 1200, 255);
    m_mode = new nvforms::ComboBox(this, QStringLiteral("cboMode"), nvforms::vbComboDropdownList);
    // The item order must match enumBehaviorMode, because the list index is passed to
    // setBehaviorMode as it is.
    for (const char* mode : {"Reorder", "Single select", "Multi select"}) m_mode->AddItem(QString::fromLatin1(mode));
    m_mode->Move(left + 1320, top, 2280, kRowHeight);
    top += kRowHeight + kRowGap;
    m_arrows = new nvforms::CheckBox(this, QStringLiteral("chkArrows"), QStringLiteral("Arrows visible"));
    m_arrows->Move(left, top, kSwitchesWidth, kRowHeight);
    top += kRowHeight + kRowGap;
    auto* shownLabel = new nvforms::Label(this, QStringLiteral("lblShown"), QStringLiteral("Lights shown:"));
    shownLabel->Move(left, top + 45, 1200, 255);
    m_shown = new nvforms::ComboBox(this, QStringLiteral("cboShown"), nvforms::vbComboDropdownList);
    for (int n = 1; n <= 10; ++n) m_shown->AddItem(QString::number(n));
    m_shown->Move(left + 1320, top, 2280, kRowHeight);
    top += kRowHeight + kRowGap;
    m_autoSize = new nvforms::CheckBox(this, QStringLiteral("chkAutoSize"), QStringLiteral("Automatic sizing"));
    m_autoSize->Move(left, top, kSwitchesWidth, kRowHeight);
    top += kRowHeight + kRowGap;
    auto* eventsLabel = new nvforms::Label(this, QStringLiteral("lblEvents"), QStringLiteral("Events:"));
    eventsLabel->Move(left, top, kSwitchesWidth, 255);
    top += 255 + 60;
    m_events = new nvforms::ListBox(this, QStringLiteral("lstEvents"));
    m_events->Move(left, top, kSwitchesWidth, kClientHeight - kMargin - top);
}

void LightDemoForm::Form_Load() {
    activateLights();
    // The switches show what the activation left, then drive the control.
    m_mode->setListIndex(m_light->BehaviorMode());
    m_arrows->setValue(m_light->ReorderVisible() ? nvforms::vbChecked : nvforms::vbUnchecked);
    // The list starts at one light, so ten lights shown means index 9; the Click handler adds the
    // one back.
    m_shown->setListIndex(m_light->NumberLightsShown() - 1);
    m_autoSize->setValue(m_light->AutomaticSizing() ? nvforms::vbChecked : nvforms::vbUnchecked);
    // Connected last, so that setting the switches above cannot send their values back to the
    // control.
    connectSwitches();
}

void LightDemoForm::activateLights() {
    try {
        m_light->setBehaviorMode(eModeMulti);
        m_light->setCaption(QStringLiteral("Lights Enabled"));
        m_light->setNumberLightsShown(10);
        // 1023 has the lowest ten bits set, one for each light. The stored selection is put while
        // this full mask holds, and the stored mask replaces it afterwards.
        m_light->setLightsEnabled(1023);
        m_light->setSelectedLight(m_stored.selectedLight);
        m_light->setLightsEnabled(m_stored.lightsEnabled);
        SAFEARRAY* sa = SafeArrayCreateVector(VT_I2, 0, 10);
        for (LONG i = 0; i < 10; ++i) SafeArrayPutElement(sa, &i, &m_stored.order[i]);
        nvcom::Variant order = nvcom::Variant::fromArray(sa, VT_I2);
        // A light that occurs twice makes this return false and keeps the previous order; it does
        // not throw, so the activation carries on.
        m_light->NewCheckBoxOrder(order);
        m_light->setReorderVisible(false);
    } catch (const nvforms::RuntimeError& e) {
        // A stored value the control refuses: said in the list, the rest of the activation skipped.
        log(QStringLiteral("Error: ") + QString::fromStdString(e.description()));
    }
}

void LightDemoForm::connectSwitches() {
    connect(m_mode, &nvforms::ComboBox::Click, this, [this] { m_light->setBehaviorMode(m_mode->ListIndex()); });
    connect(m_arrows, &nvforms::CheckBox::Click, this,
            [this] { m_light->setReorderVisible(m_arrows->Value() == nvforms::vbChecked); });
    connect(m_shown, &nvforms::ComboBox::Click, this,
            [this] { m_light->setNumberLightsShown(static_cast<short>(m_shown->ListIndex() + 1)); });
    connect(m_autoSize, &nvforms::CheckBox::Click, this,
            [this] { m_light->setAutomaticSizing(m_autoSize->Value() == nvforms::vbChecked); });
}

void LightDemoForm::log(const QString& line) {
    m_events->AddItem(line);
    // Selecting the newest line makes the list follow the events as they arrive.
    m_events->setListIndex(m_events->ListCount() - 1);
}

void RegisterLightDemoForm(const StoredLights& stored) {
    // The lambda holds its own copy of the stored lights, so the caller's object need not outlive
    // this call.
    nvforms::Forms::Register(QString::fromLatin1(kDemoFormName), [stored] { return new LightDemoForm(stored); });
}

namespace {

bool readNumber(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole text must be a number: "12x" stops at the x and is refused, as is empty text. A
    // number too large for long is clamped by strtol and then fails the range check. On failure
    // out keeps its value.
    if (!text[0] || *end || v < low || v > high) return false;
    *out = v;
    return true;
}

bool readOrder(const char* text, std::array<short, 10>* order) {
    const QStringList parts = QString::fromLatin1(text).split(QLatin1Char(','));
    // Exactly ten parts are needed, so "0,1,2" is refused. Repeated lights pass here and are left
    // to the control to judge.
    if (parts.size() != 10) return false;
    for (int i = 0; i < 10; ++i) {
        bool ok = false;
        const int light = parts[i].toInt(&ok);
        // The range check keeps the cast to short from changing the number. Elements before a bad
        // one have already been written.
        if (!ok || light < -32768 || light > 32767) return false;
        (*order)[i] = static_cast<short>(light);
    }
    return true;
}

}  // namespace

// Options come in pairs of name and value, and a repeated option overrides the earlier one. An
// option in last place has a null value and fails, and the error names the option even when its
// value was at fault.
bool ParseDemoArguments(int argc, char** argv, StoredLights* stored, QString* error) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        if (std::strcmp(arg, "--selected") == 0 && value && readNumber(value, -32768, 32767, &n)) {
            stored->selectedLight = static_cast<int>(n);
        } else if (std::strcmp(arg, "--mask") == 0 && value && readNumber(value, -32768, 32767, &n)) {
            stored->lightsEnabled = static_cast<short>(n);
        } else if (std::strcmp(arg, "--order") == 0 && value && readOrder(value, &stored->order)) {
        } else {
            *error = QStringLiteral("cannot read \"%1\"").arg(QString::fromLocal8Bit(arg));
            return false;
        }
        // Steps over the value just used, so "--mask 5" is not followed by an attempt to read "5"
        // as an option.
        ++i;
    }
    return true;
}

}  // namespace lightctl::demo
