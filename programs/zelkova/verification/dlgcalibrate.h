// The reflectance calibration dialog: calibrates the camera's verification measurement light by
// light (the camera's own lighting, or each external light channel). At opening it takes control,
// reads the two calibration targets and every light's calibration state into the grid and shows
// live images with the calibration target boxes on the main window's image view. Calibrate sends
// the targets and runs the camera's calibration for each light, waiting for each light's
// calibration record; Close stops the live images and, after a run whose first light passed,
// tells every window "CALIBRATED". Unloading puts the camera's trigger mode and light selection
// back. What it decides without a display lives in calibrationrules.h.
#pragma once

#include <QPointer>

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "forms/comvalue.h"
#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "forms/core/runtimeerror.h"
#include "forms/form.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "programs/zelkova/verification/calibrationrules.h"

namespace nvforms {
class GridView;
}

namespace zelkova {

// The calibration table and the values around it outlive the dialog: the next opening refills
// them. Entry 11 is kept but shown by no row.
inline constexpr int kCalTableSize = 12;
extern std::array<CalEntry, kCalTableSize> g_CalTable;
extern std::int32_t g_CalTargetContrast;
extern std::int32_t g_CalTargetReflectanceMax;
extern std::int32_t g_CalLight;
extern std::int32_t g_CalResultLight;
extern std::int32_t g_XLightChannels;
extern std::string g_XLightAliasName;

class dlgCalibrate final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    // How long a light's calibration record is waited for, on the runtime's clock.
    static constexpr int kRecordWaitMs = 5000;

    dlgCalibrate();
    ~dlgCalibrate() override;

    // What a test reads: calibration records (learn done) the dialog has looked at, and whether a
    // run passed since the last Close.
    int calibrationRecordsSeen() const { return m_recordsSeen; }
    bool calibrated() const { return m_calibrated; }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;

private:
    // Camera reads and the run (dlgcalibrate_run.cpp).
    bool TakeCalControl();
    void GetCalState();
    void readCalTargets();
    void scanLights();
    void readLight(int light, const std::string& name, bool named);
    void ManageCalibration();
    void calibrateLight(int light, const std::string& selection, bool named);
    void SetLight();
    void waitForRecord(int light);
    void r_rconn_OnNewRecord(const nvforms::ComRef& objReport);
    void onRecordEvent(int dispid, const QVariantList& args);

    // The grid (dlgcalibrate.cpp).
    void InitCalGrid();
    void ClearCalRow(int row);
    void ShowCalRow(int light, int row);
    void SetCalState(int row, bool calibrated);
    void showLightRows();
    void setCell(int row, int col, const std::string& text, int alignment);

    // Live images and the target boxes (dlgcalibrate_live.cpp).
    void startLive();
    void stopLive();

    // Handlers.
    void CalibrateButton_Click();
    void CloseButton_Click();
    void closeDialog();
    bool takeTarget(nvforms::TextBox* box, std::int32_t& target);
    void setEditing(bool on);
    void showError(const char* procedure, const nvforms::RuntimeError& e);
    // The trigger mode or light selection the dialog sent last, for a restore that cannot go.
    void noteSent(const std::string& command);
    std::string leftWith(const std::string& restore) const;

    nvcom::ComPtr<_ReportConnection> r_rconn;
    nvcom::ComPtr<_ImageConnection> r_iconn;
    zelkit::EventAdaptor m_rconnEvents;
    std::string m_savedTrig, m_savedLightCtl;
    std::map<std::string, std::string> m_lastSent;  // by the command's word in capitals
    bool m_boxesShown = false;
    bool m_calibrated = false;
    bool m_closed = false;
    int m_recordsSeen = 0;

    nvforms::GridView* CalibrateGrid = nullptr;
    nvforms::TextBox* txtCalTargetContrast = nullptr;
    nvforms::TextBox* txtCalTargetReflectanceMax = nullptr;
    nvforms::CommandButton* CalibrateButton = nullptr;
    nvforms::CommandButton* CloseButton = nullptr;
};

}  // namespace zelkova
