// The light control's demo host: the control placed as the lighting options dialog places it,
// switches for its mode, arrow visibility, number of rows shown and automatic sizing, and a list
// of every event it raises with its argument.
#pragma once

#include <QString>

#include <array>

#include "forms/controls.h"
#include "forms/form.h"

namespace lightctl {
class ctlZkLightControl;
}

namespace lightctl::demo {

inline constexpr const char* kDemoFormName = "frmLightDemo";

// What the host hands the control on activation: the stored selection, mask and order.
struct StoredLights {
    int selectedLight = 0;
    short lightsEnabled = 1023;
    std::array<short, 10> order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
};

class LightDemoForm : public nvforms::Form {
    Q_OBJECT
public:
    explicit LightDemoForm(const StoredLights& stored);

    ctlZkLightControl* lightControl() const { return m_light; }

protected:
    void Form_Load() override;

private:
    // The lighting options dialog's activation: its puts in its order.
    void activateLights();
    void addSwitches(int left);
    void connectSwitches();
    void log(const QString& line);

    StoredLights m_stored;
    ctlZkLightControl* m_light = nullptr;
    nvforms::ComboBox* m_mode = nullptr;
    nvforms::CheckBox* m_arrows = nullptr;
    nvforms::ComboBox* m_shown = nullptr;
    nvforms::CheckBox* m_autoSize = nullptr;
    nvforms::ListBox* m_events = nullptr;
};

// Registers the form under its name with the stored lights it starts from.
void RegisterLightDemoForm(const StoredLights& stored);

// Reads "--selected N", "--mask M" and "--order a,b,...,j" into stored; false (with a message in
// error) for anything else it does not know or cannot read.
bool ParseDemoArguments(int argc, char** argv, StoredLights* stored, QString* error);

}  // namespace lightctl::demo
