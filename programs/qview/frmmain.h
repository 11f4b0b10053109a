// frmMain: the part-queue viewer's window. The camera list, the queue's fill, the upload and the
// browsing of its records (strip, image, report grid, verification form), saving their images and
// clearing the camera's queue. The decisions live in qviewlogic.h and qviewcamera.h; this window
// gathers what they read and shows what they say.
#pragma once

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "forms/comvalue.h"
#include "forms/controls.h"
#include "forms/core/clock.h"
#include "forms/core/formspec.h"
#include "kit/eventadaptor.h"
#include "forms/form.h"
#include "forms/imagelist.h"
#include "forms/progressbar.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "programs/qview/qviewcamera.h"
#include "programs/qview/qviewlogic.h"

namespace tamsynui {
class DvImageView;
}
namespace zelkit {
class CameraDropdown;
class ReportGrid;
}  // namespace zelkit

namespace cvqview {

class dlgUpload;

inline constexpr const char* kMainFormName = "frmMain";

// The viewer's window in the registry of window tables.
void RegisterViewerForms();

class frmMain final : public nvforms::Form {
    Q_OBJECT
public:
    static const nvforms::FormSpec kSpec;
    frmMain();
    ~frmMain() override;

    // Procedures the window's parts share.
    void ClearDisplay();
    void UpdateButtons();
    bool SendCameraCommand(const std::string& cmd);
    std::string GetCommandErrors() const { return JoinCommandErrors(m_commandErrors); }
    void ShowError(const std::string& text, const nvforms::RuntimeError& error);
    void RefreshQueueStatus();
    void ShowSelectedRecord();
    std::string MakeImageFileName(IDvCycleReport* record) const;

    // What a test reads.
    const QueueStatus& queueStatus() const { return m_queue; }
    std::int32_t selectedIndex() const { return m_index; }
    IDvCycleReportCollection* reports() const { return m_reports.get(); }
    const std::string& saveFolder() const { return m_saveFolder; }
    bool saveAsTif() const { return m_saveAsTif; }
    IDvASCIIConnection* connection() const { return m_conn.get(); }
    bool uploading() const { return m_upload != nullptr; }
    // The camera the shown records came from ("" when none are shown).
    const std::string& recordsCamera() const { return m_reportsCamera; }
    ViewerSettings& settings() const { return *m_settings; }

    // The handlers, as the controls call them.
    void tbScroll_ButtonClick(nvforms::Button* Button);
    void tbScroll_ButtonMenuClick(nvforms::ButtonMenu* ButtonMenu);
    void tbRefresh_ButtonClick(nvforms::Button* Button);
    void camList_CameraSelected(const QString& selDevice);
    void imgStrip_OnLButtonUp(int xPos, int yPos, int flags);
    void VerifyButton_Click();
    void Form_Resize() override;

protected:
    void Form_Load() override;
    void Form_QueryUnload(int& Cancel, int UnloadMode) override;
    void Form_Unload(int& Cancel) override;

private:
    // Closing (frmmain.cpp).
    static constexpr int kCloseQuestionTries = 4;
    std::string closeQuestion() const;
    void renewCloseQuestion();
    void endFromOutside(int& Cancel);
    void keepRecordsOnEnd();
    std::vector<std::string> keepFolders() const;
    std::string keepRecordIn(std::int32_t index, const std::string& folder, bool* renamed);
    static void tellOnEnd(const std::string& text);
    int box(const std::string& text, int style, const std::string& title);

    // Layout (frmmain.cpp).
    void setDesignProperties();
    void restorePlacement();
    void storePlacement();

    // Camera (frmmain.cpp).
    void m_coord_OnDeviceFocus(const nvforms::ComRef& objDevice);
    void connectCamera();
    static bool serialPortFree(const std::string& name);
    bool connected() const;
    std::string cameraName() const;
    bool sendCommand(IDvASCIIConnection* conn, const std::string& cmd, bool uploads);
    void releaseIfControlled(IDvASCIIConnection* controlledLink);
    void releaseCamera();
    static bool linkConnected(IDvASCIIConnection* link);
    // A camera's name (8-bit text, as the camera sends it) as the window's texts (UTF-8) show it.
    static std::string shownName(const std::string& cameraName);

    // Upload and browsing (frmmain_queue.cpp).
    // An upload from "Upload" to its finishing step.
    struct UploadRun {
        nvcom::ComPtr<IDvDevice> device;         // the camera the records come from
        nvcom::ComPtr<IDvASCIIConnection> conn;  // its command link
        std::string camera;                      // its name
        bool controlAsked = false;  // "CONTROL" went out on conn
        bool controlTaken = false;  // and was accepted: "RELEASE" is owed there
        bool requested = false;     // the request went out: the camera clears its queue with it
        bool released = false;      // "RELEASE" went on conn once the upload was stopped
        std::optional<std::int32_t> announced;  // the records the camera said it sends
        std::int32_t received = 0;              // the records that came
        std::optional<std::int64_t> answeredAt;  // when the camera accepted the request (clock ms)
        bool transferStarted = false;            // a transfer of its records began
        std::int64_t silentMs = 0;               // how long it had sent nothing when it was given up
        bool releaseAnswered = false;            // "RELEASE" after that silence was accepted
        UploadStop stop = UploadStop::None;
    };
    void Upload();
    void beginUpload();
    bool uploadCommand(const std::string& cmd);
    bool uploadStopped() const;
    void stopUpload(UploadStop why);
    static bool releasesOnItsLine(const UploadRun& run);
    void releaseStoppedLine();
    void abandonUpload();
    void armUploadDone();
    void armSilenceBound();
    void silenceBoundPassed();
    void releaseSilentCamera();
    std::unique_ptr<UploadRun> takeUpload();
    void m_conn_OnNewLine(const QString& line);
    void m_conn_OnDataTransferStarted();
    void m_conn_OnDataTransferPercentComplete(int nPercent);
    void m_conn_OnDataTransferAborted();
    void m_conn_OnPartQueueReceived(const nvforms::ComRef& objColl);
    void takeRecords(const nvforms::ComRef& objColl, const std::string& camera);
    void tellInterruptedUpload(const UploadRun& run);
    void tmUploadDone_Timer();
    void endAfterUpload(const UploadRun* run, const nvforms::WaitGuard& guard);
    void openUploadDialog();
    void closeUploadDialog();
    void Back();
    void Forward();
    std::int32_t recordCount() const;
    nvcom::ComPtr<IDvCycleReport> record(std::int32_t index) const;
    bool readQueueStatus();

    // Saving and clearing (frmmain_save.cpp).
    void SaveCurrent();
    void SaveAll();
    void SelectFolder();
    void Clear();
    void SetSaveAsTif(bool tif);
    // Writes the record's image; the file's path. A failure is raised.
    std::string saveRecord(std::int32_t index);
    void saveRecordAs(std::int32_t index, const std::string& path);
    std::string imagePathOf(std::int32_t index) const;  // "" when it has none
    void showStatus(const std::string& text);
    std::int32_t unsavedRecords() const;
    void menuActionFailed(const nvforms::RuntimeError& error);

    nvcom::ComPtr<IDvCoordinator> m_coord;
    zelkit::EventAdaptor m_coordEvents;
    nvcom::ComPtr<IDvASCIIConnection> m_conn;
    nvcom::ComPtr<IDvDevice> m_device;
    // The current camera's device events: while a client listens, the device follows the control
    // its command link takes and gives up, which "RELEASE" asks first.
    zelkit::EventAdaptor m_deviceEvents;
    nvcom::ComPtr<IDvCycleReportCollection> m_reports;
    std::string m_reportsCamera;  // the camera m_reports came from
    std::vector<bool> m_saved;    // which of m_reports had their image saved
    std::int32_t m_index = 0;
    QueueStatus m_queue;
    std::string m_saveFolder;
    bool m_saveAsTif = true;
    std::unique_ptr<ViewerSettings> m_settings;
    QPointer<dlgUpload> m_uploadDlg;
    std::vector<std::string> m_commandErrors;
    // The upload under way, from "Upload" to its finishing step: the camera it takes the records
    // from, held whatever camera is chosen meanwhile, and its link's events.
    std::unique_ptr<UploadRun> m_upload;
    std::string m_closeQuestionShown;  // the close question in its box now; "" while none is up
    zelkit::EventAdaptor m_uploadEvents;
    // Ended from outside while an upload's request was out: the program ends after its finishing
    // step, and its boxes go to standard error meanwhile.
    bool m_endAfterUpload = false;
    // Bounds the silence of a camera that accepted the request once the program is being ended.
    nvforms::Clock::TimerId m_silenceTimer = 0;
    bool m_loadDone = false;  // the placement is stored from the end of load on
    // Commands waiting for their replies; events run meanwhile, and the upload's finishing step
    // waits for them, so its own commands never take the lines of a waiting one.
    int m_commandsWaiting = 0;

    nvforms::Toolbar* tbMain = nullptr;
    zelkit::CameraDropdown* camList = nullptr;
    nvforms::Toolbar* tbRefresh = nullptr;
    nvforms::Toolbar* tbScroll = nullptr;
    nvforms::ProgressBar* progQFill = nullptr;
    tamsynui::DvImageView* imgStrip = nullptr;
    tamsynui::DvImageView* imgSelected = nullptr;
    zelkit::ReportGrid* rptSelected = nullptr;
    nvforms::CommandButton* VerifyButton = nullptr;
    nvforms::Label* lblQueueEmpty = nullptr;
    nvforms::Label* lblStatus = nullptr;
    nvforms::TimerControl* tmUploadDone = nullptr;
    nvforms::ImageList* imlToolbarIcons = nullptr;
};

}  // namespace cvqview
