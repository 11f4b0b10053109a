// frmMain: the firmware update utility's one window: the camera list, the firmware files to load,
// the Update button and the message pane that logs a run. The decisions live in flashlogic.h and
// flashrun.h; this window gathers what they read and shows what they say.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>

#include "platform/com/comptr.h"
#include "forms/comvalue.h"
#include "forms/controls.h"
#include "forms/core/formspec.h"
#include "kit/eventadaptor.h"
#include "forms/form.h"
#include "forms/terminalpane.h"
#include "tamsyn/IDvCoordinator.h"
#include "programs/flasher/flashrun.h"

namespace cvflasher {

class dlgProgress;

inline constexpr const char* kMainFormName = "frmMain";

// The utility's windows in the registry of window tables.
void RegisterFlasherForms();

// The program's command line: its arguments as one text (the program's path left out).
void SetProgramCommandLine(const std::string& line);
const std::string& ProgramCommandLine();

// How a run reaches its camera; the program uses the object model, tests may put a stand-in here.
using CameraFactory = std::function<std::unique_ptr<FlashCamera>(IDvCoordinator*)>;
void SetCameraFactory(CameraFactory factory);

class frmMain final : public nvforms::Form, private RunHost {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmMain();
    ~frmMain() override;

    void MsgPrint(const QString& sMsg, std::uint32_t col);
    void StatusPrint(const QString& sMsg) { MsgPrint(sMsg, kStatusColour); }
    void WarnPrint(const QString& sMsg) { MsgPrint(sMsg, kWarnColour); }
    void ErrPrint(const QString& sMsg) { MsgPrint(sMsg, kErrColour); }

    EntryAddress GetSelectedAddress() const;
    bool IsSelectedCamera(const QString& name) const;
    void UpdateControls();
    void btnUpdate_Click();
    void ProcessCommandLine();
    // A static address from the static IP dialog: a new entry at the end, selected.
    void AddStaticEntry(const QString& ip);
    bool Running() const { return m_running; }
    IDvCoordinator* coordinator() const { return m_coord.get(); }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;

private:
    void placePane(int topTwips);
    // Handlers.
    void m_coord_OnDeviceDiscovered(const nvforms::ComRef& device);
    void cmbDevice_Click();
    void btnAdvanced_Click();
    void chkLoadKernel_Click();
    void chkLoadRegistry_Click();
    void chkLoadBootloader_Click();
    void btnBrowseKernel_Click();
    void btnBrowseReg_Click();
    void btnBrowseBootloader_Click();
    void pathTyped();
    void browse(nvforms::TextBox* box, const char* valueName);
    void checkBoxClicked(nvforms::CheckBox* box, const char* valueName);
    void setBox(nvforms::CheckBox* box, int value);
    void addSerialPorts();
    void selectStoredCamera();
    void selectEntryNamed(const std::string& name);
    void storeSetting(const char* valueName, const std::string& value);
    std::string runCommandLine();
    // The command line's run could not start: why, in red; with -QUIT also on standard error, and
    // the window closes, for a script that waits on the program.
    void cannotStart(const QString& why, bool quit);
    // Brings the window up, lets the last lines be read, and unloads it.
    void closeAfterRun();
    // A file the command line asked for whose box the enabling rule cleared: why it is not sent.
    std::string bootloaderRefusal();
    void toStderr(const std::string& text);

    // RunHost.
    void clearLog() override;
    void print(const std::string& text, std::uint32_t colour) override;
    void setBusy(bool busy) override;
    void pump() override;
    bool confirm(const std::string& address, const std::vector<std::string>& paths) override;
    void showProgress() override;
    void setProgressFile(const std::string& path) override;
    void closeProgress() override;
    void watchTransfers() override;
    void sending(bool on) override { m_sending = on; }
    bool endingProgram() override { return m_transferStoppedForEnd; }
    bool endAsked() override { return m_endRequestsInRun > 0; }
    void tellBeyondWindow(const std::string& text) override;

    nvcom::ComPtr<IDvCoordinator> m_coord;
    zelkit::EventAdaptor m_coordEvents;
    zelkit::EventAdaptor m_connEvents;  // m_conn: the serial path's transfer events
    std::unique_ptr<FlashCamera> m_camera;
    QPointer<dlgProgress> m_dlgProgress;
    bool m_bUpdatingControls = false;
    bool m_running = false;
    bool m_controlsPending = false;
    bool m_sending = false;                // a run's files go to the camera
    int m_endRequestsInRun = 0;            // requests to end the program during this run
    bool m_transferStoppedForEnd = false;  // the second of them stopped the run's transfer
    bool m_unattended = false;       // the command line's run, which asks nobody
    bool m_errorsToStderr = false;   // an unattended run that closes the window: red lines outlive it
    std::string m_lastStderr;        // the last line written there, not written twice  // discovery during a run: the enabling rule runs at its end
    std::string m_awaitedCamera;     // the command line's camera while its announcement is awaited

    nvforms::Frame* MainFrame = nullptr;
    nvforms::ComboBox* cmbDevice = nullptr;
    nvforms::CommandButton* btnUpdate = nullptr;
    nvforms::CommandButton* btnAdvanced = nullptr;
    nvforms::CheckBox* chkLoadKernel = nullptr;
    nvforms::TextBox* txtKernelFile = nullptr;
    nvforms::Frame* frameAdvanced = nullptr;
    nvforms::CheckBox* chkLoadRegistry = nullptr;
    nvforms::TextBox* txtRegFile = nullptr;
    nvforms::CheckBox* chkLoadBootloader = nullptr;
    nvforms::TextBox* txtBootloaderFile = nullptr;
    nvforms::TerminalPane* msgs = nullptr;
};

}  // namespace cvflasher
