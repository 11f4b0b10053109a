// BasicInterface: the program's main window. Its controls, timers and members as the design names
// them; what happens when it is made, loaded and closed, and the start-up splash. The menus, the
// layout, the camera buttons, the toolbar refresh, the record display, the overlays, the polling
// and the camera commands join through the private steps named below.
#pragma once

#include <QFont>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "forms/core/formspec.h"
#include "forms/form.h"
#include "imageview/IDvDrawObj.h"
#include "imageview/framepacer.h"
#include "kit/appsetting_interfaces.h"
#include "kit/commandoutcome.h"
#include "kit/connection_interfaces.h"
#include "kit/eventadaptor.h"
#include "platform/com/comptr.h"
#include "platform/com/olefont.h"
#include "programs/zelkova/base/mainservices.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/controls/searcharea.h"
#include "programs/zelkova/mainwindow/frmhisto.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvImageReport.h"
#include "tamsyn/IDvLateReply.h"
#include "tamsyn/IDvLineQueue.h"

namespace nvforms {
class ComboBox;
class Frame;
class Button;
class ImageList;
class Menu;
class TimerControl;
class Toolbar;
struct FileRequest;
}  // namespace nvforms
namespace tamsynui {
class DvImageView;
}

namespace zelkova {

class ZkStatusBar;
class frmLog;
enum class ImageStep;
enum class ListingEnd;
enum class LoadStop;

// The main window's table and the monitor windows' tables in the registry of window tables.
void RegisterMainWindowForms();

// The monitor windows that stay open when the setup dialogs are closed.
bool IsMonitorWindowName(const QString& name);

// The first step of building the camera buttons: the camera list file of an older installation at
// path goes into the program's settings store (section "Cameras"), which is then written to disk,
// and the file is deleted. Its count is bounded as a stored list's is (kMostCameras).
void TakeOverLegacyCameraList(const std::string& path);

class BasicInterface final : public nvforms::Form, public MainWindowServices {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    // Made and loaded as the program's main window (g_MainForm set before its load runs).
    static BasicInterface* Create();

    BasicInterface();
    ~BasicInterface() override;

    nvforms::Form& OwnerForm() override { return *this; }
    // Serial polling is held off between a suspend and its resume; the calls nest.
    void SuspendSerialHook() override;
    void ResumeSerialHook() override;
    bool SerialHookSuspended() const { return m_serialSuspends > 0; }

    // The program's one instance of a window reopened by name: a loaded one of that exact name
    // first (a per-use instance counts), else the shared instance, loaded; null for a name the
    // window does not know.
    nvforms::Form* GetWindowByName(const QString& name) const;
    // Whether that window object is among the loaded windows.
    static bool IsWindowLoaded(const nvforms::Form* frm);

    // Saves every window's placement, unloads every loaded window but this one and the monitor
    // windows, and gives up control of the camera when this window holds it. Always true.
    bool CloseDialogsAndRelease();
    // Makes sure this program holds programming control of the focused camera, asking the user
    // (and the control password when one is set); true when held or just asked for.
    bool TakeControl() override;

    // The pop-up menu's entry on a camera button: removes the button the menu was opened on.
    void RemoveCamButton_Click(int Index);
    // The add-camera dialog's choice: a new stored camera button.
    void AddCameraDialog_AddCamera(const QString& name);

    // What the window's parts and a test read.
    nvforms::Form* splash() const { return m_splash.data(); }
    _ImageConnection* imageConnection() const { return m_iconn.get(); }
    IDvCoordinator* coordinator() const { return m_coord.get(); }
    nvforms::Form* options() const { return m_options.data(); }

    void SplashTimer_Timer();

    // The preferences applied to the image views, and to the focused camera's transfer rates
    // (basicinterface_layout.cpp).
    void ApplyDisplayPreferences();
    void ApplyConnectionPreferences();
    // The menu of that name ("Name(i)" for a group element), nullptr when none.
    nvforms::Menu* menu(const char* name) const;
    // The entries that change the camera's settings follow whether a camera has the focus (load
    // step 12, the focus handling and the connection reset).
    void EnableCameraMenus(bool bEnable);

    // The calibration status of the focused camera into g_CalStatusText, broadcast to every window
    // (basicinterface_records.cpp).
    void GetCalStatus();
    // The camera's search area on the image, placed from its "ROI" setting, or taken away; called
    // by the control toolbar's "roi" button and the connection reset (basicinterface_overlays.cpp).
    void ShowSearchArea(bool bShow);
    // The laser and beeper entries and status bar buttons, and the virtual trigger's tool tip,
    // from the camera's settings (basicinterface_reset.cpp).
    void UpdateTargetLaserState();
    void UpdateBeeperState();
    void UpdateTriggerToolTip();
    bool triggered() const { return m_bTriggered; }
    // A control toolbar button by key, nullptr when none.
    nvforms::Button* controlButton(const char* key) const;
    const std::string& userTrigger() const { return m_strUserTrigger; }
    // The window's own mirror of the camera's settings, made on first use.
    _Application* appSettings();
    // The control toolbar's grab is outstanding until a record with a picture arrives.
    void setGrabPending(bool on) { m_bGrabPending = on; }
    bool grabPending() const { return m_bGrabPending; }
    // Image files are on their way to the camera.
    bool sendingImageFiles() const { return m_bSendingImageFiles; }
    // Live video runs, and the calibration target's boxes are over it.
    bool live() const { return m_bLive; }
    bool boxesShown() const { return m_bBoxesShown; }
    // What the image shows, for the window's parts and a test.
    IDvDrawObj* ownOverlay() const { return m_ownOverlay.get(); }
    SearchArea* searchArea() const { return m_SearchArea.get(); }
    // The learn window the control toolbar opened, receiving the window's events; null when closed.
    nvforms::Form* learnWindow() const { return m_learndlg.data(); }
    SearchArea* histogramRegion() const { return m_histoROI.get(); }
    frmHisto* histogramWindow() const { return m_fHisto.data(); }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;
    void Form_Resize() override;  // basicinterface_layout.cpp

private:
    // The design beyond the table: toolbar buttons and the image lists' pictures.
    void setDesignProperties();
    void addPictures();
    void addToolbarButtons();
    void addCameraPictures();  // basicinterface_cameras.cpp

    // Load, step by step (basicinterface_load.cpp).
    void LoadCaptions();             // 1: the menus' and toolbars' texts come with the menus
    void showSplash();               // 2
    void createDrawFont();           // 3
    void ShowTriggerWait(bool bShow);  // 4: basicinterface_reset.cpp
    void resetStatusState();         // 5
    void startSerialHook();          // 6
    void createCoordinator();        // 7
    void startUpdateTimer();         // 8
    void clearFocus();               // 9
    void resetToolbarState();        // 10
    void createConnections();        // 11
    void attachImageLists();         // 13
    void setButtonImages();          // 14
    void fillLists();                // 15: the list texts come with the captions
    void disableFileEntries();       // 16: comes with the menus
    void LoadCameraList();           // 17: basicinterface_cameras.cpp
    void reopenWindows();            // 18
    void raiseSplash();              // 19
    void addOwnOverlay();            // 20: the window's overlay comes with the record display
public:
    // Derives every toolbar button from the current facts and writes only what differs.
    void UpdateToolbar() override;   // 21
private:
    void restoreOwnPlacement();      // 22
    void createOptions();            // 23
    void createHistogramRegion();    // 24: the histogram region comes with the overlays
    void showTestMenu();             // 25: comes with the menus
    void readControlPassword();      // 26
    void m_iconn_OnConnectionReset();  // 27: basicinterface_reset.cpp
    void holdSplash();               // 28
    void SetImagesButtonMode(const std::string& mode);  // 29: comes with the control toolbar

    void closeSplash();
    // The preferred transfer rates for a camera, as with or without control (basicinterface_layout.cpp).
    void applyTransferRates(IDvDevice& device, bool haveControl);

    // Camera buttons and the stored camera list (basicinterface_cameras.cpp).
    void SaveCameraList();
    void AddGuestCameraButton(const QString& name);
    bool IsCameraAvailable(const QString& name);
    bool ProbeSerialPort(const QString& name);
    static std::string legacyListPath();
    nvforms::Button* insertCameraButton(const QString& name);
    nvforms::Button* cameraButton(int position) const;
    void addCameraButton(const QString& name, bool guest);
    void removeCameraButton(int position);
    void openAddCamera();
    nvcom::ComPtr<IDvDevice> findDevice(const QString& name) const;
    // A click on a greyed camera button: why its camera cannot be chosen now.
    void tellCameraUnavailable(const QString& name);
    void showCameraPopup(double x, double y);
    void CamToolbar_MouseDown(int Button, int Shift, double x, double y);
    void DisconnectTimer_Timer();
    void m_coord_OnDeviceDiscovered(const nvforms::ComRef& newDevice);

    // Connecting a camera and programming control (basicinterface_control.cpp).
    void CamToolbar_ButtonClick(nvforms::Button* Button);
    void cameraButtonClicked(nvforms::Button* Button);
    void releaseForFocusChange();
    void ConnectToCamera(const QString& name);
    bool versionAllowed(IDvDevice* device);
    // failure (when given) gets what to tell the user when the camera could not be asked at all.
    bool serialCameraAllowed(const QString& name, std::string* failure = nullptr);
    bool networkCameraAllowed(const QString& name);
    nvcom::ComPtr<IDvDevice> connectionDevice() const;
    bool connectionFlag(HRESULT (_ImageConnection::*getter)(VARIANT_BOOL*)) const;
    void m_coord_OnDeviceFocus(const nvforms::ComRef& objDevice);
    void m_iconn_OnControlStatusChanged(int newStatus);
    void StopLive();

    // The toolbar and window state refresh (basicinterface_refresh.cpp).
    void UpdateTimer_Timer();
    void UpdateWindowCaptions();
    static void SetButtonValue(nvforms::Toolbar* toolbar, const QString& key, int value);
    void ShowSetupButtons(bool bVisible);
    void updateViewButtons();
    void updateControlToolbar();
    // A box that tells of control lost: shown once the refresh has shown the released state.
    struct ControlLostBox {
        std::string text;
        int style;
        std::string title;
    };
    std::optional<ControlLostBox> updateControlButton();
    bool claimEndedElsewhere(std::string* controller);
    void resetControlButton();
    void removeGuestButtons(const QString& focusName);
    void updateCameraButton(nvforms::Button* b, IDvDevice* focus, const QString& focusName, QString* programmedBy);

    // The record display (basicinterface_records.cpp).
    void wireRecordDisplay();
    void recordEvent(int dispid, const QVariantList& args);
    void m_iconn_OnNewRecord(const nvforms::ComRef& objReport);
    void showRecord(const nvforms::ComRef& objReport);
    void showNewestRecord();
    void displayRecord(IDvCycleReport* rec);
    void dropPendingDisplay();
    void showCounts(IDvCycleReport* rec);
    void showResultStatus(IDvCycleReport* rec);
    void m_iconn_OnDataTransferStarted();
    void m_iconn_OnDataTransferPercentComplete(int nPercent);
    void m_iconn_OnDataTransferAborted();
    void FPS_Click();
    void FPSTimer_Timer();
    void DvDrawObj_Draw(IDvDC* dc);
    void ShowInfoMessage(const std::string& msg);
    void SetReportsRequested(bool bOn);

    // The overlays and the cursor read-out (basicinterface_overlays.cpp).
    void wireOverlays();
    void m_SearchArea_OnResize(int left, int top, int right, int bottom);
    void m_histoROI_OnResize(int left, int top, int right, int bottom);
    nvcom::ComPtr<IDvImageReport> newestImage() const;
    void ShowHistogramWindow_Click();
    void m_fHisto_Closing();
    void ShowCrosshairs_Click();
    void ImageCtl_OnMouseMove(int xPos, int yPos, int flags);
    std::string machineValue(const char* name) const;
    void releaseIfControlled();

    // The camera's state read anew on every connection reset, the broadcasts of the other windows
    // and the waiting-for-trigger banner (basicinterface_reset.cpp).
    void wireCameraState();
    void clearCameraState();
    void readCameraState();
    void readTriggerSettings();
    void queryWord(const char* word);
    void m_iconn_OnBroadcastMessage(const QString& bstrSender, const QString& bstrMsg, const QString& bstrParam);
    void tmrExternalUpdateScheduled_Timer();
    // The scheduled re-read of the camera's state, once however often it is asked before its tick.
    void scheduleExternalUpdate();
    void RestartTriggerWait();
    void TriggerTimer_Timer();
    void m_rconn_OnNewRecord();

    // The control toolbar's clicks and the lists that shape the serial requests
    // (basicinterface_toolbar.cpp).
    void wireControlToolbar();
    void ControlToolbar_ButtonClick(nvforms::Button* Button);
    void startLive();
    void imagesClicked(nvforms::Button* images);
    void learnClicked();
    void requestListChanged();

    // Configuration files (basicinterface_config.cpp).
    void SaveToFile_Click();
    void LoadFromFile_Click();
    ListingEnd writeListing(const std::function<bool(const std::string&)>& writeLine);
    ListingEnd readListing(ReplyReading& reading, const bool& linkEnded,
                           const std::function<bool(const std::string&)>& writeLine);
    ListingEnd waitOutLateListing(const bool& linkEnded);
    void rememberLateListing(IDvASCIIConnection* ascii);
    // Asks the camera whether it still gives this program control, as the refresh does when the
    // camera names another controller; a claim that ended is told there, once.
    void recheckControl();
    void forgetLateListing();
    void loadConfigFile(const nvforms::WaitGuard& self);
    struct ConfigLineResult {
        std::int32_t refusals = 0;
        bool lost = false;  // the line did not reach the camera
        std::string replyText;
    };
    ConfigLineResult sendConfigLine(IDvASCIIConnection* ascii, IDvLineQueue* queue, const std::string& line,
                                    const bool& linkEnded);
    // What ends a load now; linkEnded: the link closed or dropped since the load began; controlled:
    // this program held control at some time during the load.
    LoadStop configLoadStop(const nvforms::WaitGuard& self, const nvforms::WaitGuard& log, IDvDevice* device,
                            bool linkEnded, bool* controlled) const;
    nvforms::FileRequest configRequest() const;
    void rememberConfigFolder(const std::string& chosen) { m_configFolder = chosen; }
    void broadcastUpdates(const std::string& sender);

    // The menus' and the status bar's camera commands (basicinterface_commands.cpp).
    void wireCommands();
    void broadcastOwn(const char* message);
    zelkit::CommandOutcome writeCommand(const std::string& command, long timeoutMs);
    void Burn_Click();
    void restoreDefaults(const char* entry);
    void ResetStats_Click();
    void TargetLaser_Click(int Index);
    void Beeper_Click(int Index);
    std::optional<std::string> confirmedParam(const char* word);
    void ZkStatusBar1_OnButtonPress(const QString& key);
    void ZkStatusBar1_OnSendVTrigger();

    // Images between the PC and the camera: the last image saved, image files loaded into the
    // camera, the camera's sensor again (basicinterface_images.cpp).
    void SaveCurrentImage_Click();
    void ImageFiles_Click();
    void UseCamera_Click();
    // The camera a switch of acquisition begins with: its device and its command link. Every step
    // goes there, whatever camera has the focus by the time the step comes.
    struct ImageTarget {
        nvcom::ComPtr<IDvDevice> device;
        nvcom::ComPtr<IDvASCIIConnection> ascii;
    };
    ImageTarget imageTarget() const;
    void LoadImageFilesToCamera(const nvforms::WaitGuard& self);
    void SelectCameraAcquisition();
    void runImageStep(ImageStep step, const std::vector<std::string>& files, const ImageTarget& target);

    // Serial report polling (basicinterface_serial.cpp).
    void SerialHook_Timer();
    void serialTick();
    void CheckControlDropped();
    void sendCommand(const char* line);
    bool requestTaken(const std::string& line);
    void applyPendingSettings();

    // The menus and what their entries and the view toolbar open (basicinterface_menus.cpp).
    void addMenus();
    nvcom::ComPtr<IDvDevice> focusDevice() const;
    void showMonitor(const char* name);
    void copySettings(bool toPID);
    void File_Click();
    void Terminal_Click();
    void Report_Click();
    void Tune_Click();
    void Chart_Click();
    void Filmstrip_Click();
    void Network_Click();
    void VerifyReport_Click();
    void CamSettings_Click();
    void IOSettings_Click();
    void SymbologyMenu_Click();
    void Output_Click();
    void menuBeepControl_Click();
    void menuMatchMode_Click();
    void Photometry_Click();
    void ConfigPartQueue_Click();
    void SerialTCPSetup_Click();
    void ToPID_Click();
    void FromPID_Click();
    void Preferences_Click();
    void About_Click();
    void ExitMenu_Click();
    void ViewToolbar_ButtonClick(nvforms::Button* Button);

    // Controls (bound by name).
    nvforms::ImageList* LargeButtonImages = nullptr;
    nvforms::ImageList* LargeButtonImagesDisabled = nullptr;
    nvforms::ImageList* ImageList1 = nullptr;
    nvforms::ImageList* ControlImages = nullptr;
    nvforms::Toolbar* CamToolbar = nullptr;
    nvforms::Toolbar* ControlToolbar = nullptr;
    nvforms::ComboBox* ReportFilter = nullptr;
    nvforms::ComboBox* Compression = nullptr;
    nvforms::Toolbar* ViewToolbar = nullptr;
    tamsynui::DvImageView* ImageCtl = nullptr;
    ZkStatusBar* ZkStatusBar1 = nullptr;
    nvforms::TimerControl* UpdateTimer = nullptr;
    nvforms::TimerControl* SerialHook = nullptr;
    nvforms::TimerControl* DisconnectTimer = nullptr;
    nvforms::TimerControl* FPSTimer = nullptr;
    nvforms::TimerControl* SplashTimer = nullptr;
    nvforms::TimerControl* ClearInfoTimer = nullptr;
    nvforms::TimerControl* TriggerTimer = nullptr;
    nvforms::TimerControl* tmrExternalUpdateScheduled = nullptr;

    // Member objects.
    nvcom::ComPtr<IDvCoordinator> m_coord;
    zelkit::EventAdaptor m_coordEvents;
    zelkit::EventAdaptor m_iconnEvents;
    zelkit::EventAdaptor m_rconnEvents;
    nvcom::ComPtr<_ImageConnection> m_iconn;
    nvcom::ComPtr<_ReportConnection> m_rconn;
    nvcom::ComPtr<IDvASCIIConnection> m_ascii;
    // The link whose last "SHOW CONFIG" listing was given up on before its end, and the watch of
    // every line the link takes in since: until that listing is over, no other listing can be told
    // from it. Its events tell when the link closes or drops, which takes the listing with it.
    nvcom::ComPtr<IDvASCIIConnection> m_lateListingLink;
    std::unique_ptr<tamsyn::LateReply> m_lateListing;
    std::unique_ptr<zelkit::EventAdaptor> m_lateListingEvents;
    bool m_lateListingLost = false;
    QPointer<nvforms::Form> AddCameraDialog;
    QPointer<nvforms::Form> m_learndlg;
    nvcom::ComPtr<SearchArea> m_SearchArea;
    nvcom::ComPtr<SearchArea> m_histoROI;
    QPointer<frmHisto> m_fHisto;
    // The image connection's records and transfers; the window's own overlay on the view ("Zelkova").
    zelkit::EventAdaptor m_recordEvents{this};
    nvcom::ComPtr<IDvDrawObj> m_ownOverlay;
    nvcom::ComPtr<IFontDisp> m_drawFontObject;

    // Other members.
    QPointer<nvforms::Form> m_splash;
    std::uint32_t m_splashStart = 0;  // 32-bit tick count when the splash was shown
    QPointer<nvforms::Form> m_options;
    std::string m_configFolder;  // the configuration file chosen last; its folder opens the dialogs
    std::string m_imageFileChosen;  // the image file chosen last; its folder opens "Select Images"
    std::optional<QFont> m_drawFont;
    nvcom::ComPtr<IDvCycleReport> m_lastReport;
    std::int16_t m_toolbarBottom = 0;
    bool m_showStatusBar = false;
    bool m_bUpdatingToolbar = false;
    // "Camera being programmed by ..." while the refresh finds the focused camera programmed by
    // another client: the status field keeps it, whatever the records say.
    QString m_programmedByMsg;
    // What the information pane shows now, and the notice of dropped input it shows (if any): a
    // notice taken back goes only while the pane still shows it.
    std::string m_infoShown;
    std::string m_droppedNotice;
    // The controller the camera last named, while this program claimed control, when that was
    // checked with the camera: a name other than this one asks the camera again.
    std::string m_checkedController;
    bool m_bLive = false;
    bool m_bReportRequested = false;
    std::int16_t m_camButtonCount = 0;
    std::int16_t m_popupButtonIndex = 0;
    nvcom::ComPtr<_Application> m_appSettings;
    // Words of m_appSettings whose value this camera gave in a query since the last connection
    // reset and that no write has been tried for since: the laser and beeper step from these.
    std::set<std::string> m_confirmedWords;
    bool m_bTriggered = false;
    std::string m_strUserTrigger;
    bool m_bBoxesShown = false;
    bool m_bGrabPending = false;
    bool m_bSendingImageFiles = false;
    std::int32_t m_fpsFrameCount = 0;
    std::array<double, 5> m_fpsSamples{};
    std::string m_queueText;
    // What the window shows of its records follows the newest one at most once a screen frame.
    nvcom::ComPtr<IDvCycleReport> m_recordToShow;  // the newest record not yet shown
    std::string m_fileNameToShow;                  // the last image file name among those records
    tamsynui::FramePacer m_recordDisplay{this, [this] { showNewestRecord(); }};
    bool m_bShowFps = false;
    std::array<std::string, 5> m_compressionTexts;
    std::array<std::string, 2> m_reportFilterTexts;

    int m_serialSuspends = 0;
    bool m_bInSerialTick = false;
};

}  // namespace zelkova
