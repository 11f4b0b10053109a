// The utility's two small windows: the progress of a serial file transfer, and the entry of a
// camera's static IP address.
#pragma once

#include <functional>

#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "forms/form.h"
#include "forms/progressbar.h"

namespace cvflasher {

inline constexpr const char* kProgressFormName = "dlgProgress";
inline constexpr const char* kStaticIpFormName = "StaticIpDialog";

class dlgProgress final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    dlgProgress();
    // Shows the path of the file being sent and starts the bar at 0.
    void SetFileName(const QString& s);
    // The transfer's progress in percent (0 to 100).
    void setPercent(int nPercent);

protected:
    void Form_Load() override;

private:
    nvforms::ProgressBar* prog = nullptr;
    nvforms::Label* txtFile = nullptr;
};

class StaticIpDialog final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    StaticIpDialog();
    // Where a valid address goes (the main window adds and selects its entry).
    void setAddressTaker(std::function<void(const QString&)> take) { m_take = std::move(take); }

private:
    void OK_Click();
    void Cancel_Click();

    nvforms::TextBox* txtIP = nullptr;
    std::function<void(const QString&)> m_take;
};

}  // namespace cvflasher
