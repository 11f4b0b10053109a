// The utility's two secondary windows: the lighting options dialog, which chooses the lights a
// normalization covers and their order with the light selection control, and the error window,
// which collects the program's error reports.
#pragma once

#include <array>
#include <cstdint>

#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "forms/form.h"
#include "platform/com/variant.h"

namespace lightctl {
class ctlZkLightControl;
}

namespace normalize {

// A light order as the light control takes it (ten Integers, bounds 0 to 9), and back.
nvcom::Variant OrderVariant(const std::array<std::int16_t, 10>& order);
std::array<std::int16_t, 10> OrderOfVariant(const nvcom::Variant& order);

class frmLightingOptions final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmLightingOptions();
    lightctl::ctlZkLightControl* lightControl() const { return ctlZkLightControl; }

protected:
    void Form_Activate() override;

private:
    void ctlZkLightControl_LightEnableChanged(short mask);
    void ctlZkLightControl_LightOrderChanged(const nvcom::Variant& order);
    void cmdOK_Click();
    void cmdCancel_Click();

    std::int16_t m_enabledMask = 0;
    std::array<std::int16_t, 10> m_order{};
    lightctl::ctlZkLightControl* ctlZkLightControl = nullptr;
};

class frmErrorMessages final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmErrorMessages();
    void append(const std::string& report);
    QString text() const;

private:
    void txtError_Change();
    void cmdOK_Click() { Hide(); }
    void cmdCancel_Click() { Hide(); }

    bool m_trimming = false;
    nvforms::TextBox* txtError = nullptr;
};

}  // namespace normalize
