#include "programs/qview/frmmain.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "imageview/DvImageView.h"
#include "imageview/imageviewkinds.h"
#include "kit/cameradropdown.h"
#include "kit/kitkinds.h"
#include "kit/reportgrid.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/serial/serialport.h"
#include "forms/app.h"
#include "forms/core/clock.h"
#include "forms/core/runtimeerror.h"
#include "forms/formbuilder.h"
#include "forms/propertybag.h"
#include "forms/boxtext.h"
#include "forms/prompter.h"
#include "tamsyn/tamsyn_ids.h"
#include "programs/qview/dialogs.h"
#include "programs/qview/icons.h"

namespace cvqview {
namespace {

constexpr int kMarginPixels = 4;
constexpr double kViewFontPoints = 18.75;

const char* const kIconKeys[] = {"Back", "Forward", "Download", "Save", "RefreshBAD", "Refresh", "tif", "bmp", "Clear"};

// The stored properties of both image views.
void setViewProperties(tamsynui::DvImageView* view, bool filmstrip) {
    using nvcom::Variant;
    nvforms::PropertyBag bag;
    bag.WriteProperty("PassColor", Variant(LONG{0x0000FF00}));
    bag.WriteProperty("FailColor", Variant(LONG{0x000000FF}));
    bag.WriteProperty("GoodColor", Variant(LONG{0x0080FF80}));
    bag.WriteProperty("FairColor", Variant(LONG{0x0080FFFF}));
    bag.WriteProperty("PoorColor", Variant(LONG{0x008080FF}));
    bag.WriteProperty("ForeColor", Variant(LONG{0x001BA2FA}));
    bag.WriteProperty("BackColor", Variant(static_cast<LONG>(0x8000000Fu)));  // button face
    bag.WriteProperty("BorderVisible", Variant(true));
    bag.WriteProperty("Font.Name", Variant(std::string("Arial")));
    bag.WriteProperty("Font.Size", Variant(kViewFontPoints));
    bag.WriteProperty("Font.Weight", Variant(LONG{700}));
    bag.WriteProperty("ShowCycleGraphics", Variant(true));
    bag.WriteProperty("ShowOverlay", Variant(true));
    bag.WriteProperty("ShowCycleText", Variant(true));
    bag.WriteProperty("ShowAcqTime", Variant(false));
    bag.WriteProperty("FilmstripMode", Variant(filmstrip));
    bag.WriteProperty("TopRecord", Variant(LONG{1}));
    bag.WriteProperty("MaxRecords", Variant(LONG{100}));
    bag.WriteProperty("Redraw", Variant(true));
    view->ReadProperties(bag);
}

// The desktop's pictures folder, when the user has one.
std::string picturesFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures.toStdString() : std::string();
}

}  // namespace

void RegisterViewerForms() {
    zelkit::RegisterKitKinds();
    tamsynui::RegisterImageViewKinds();
    nvforms::RegisterFormSpec("cv_qview", frmMain::kSpec, [] { return new frmMain(); });
}

// In the order the window makes them: the icons before the toolbars that show them.
const nvforms::FormSpec frmMain::kSpec{
    .name = "frmMain",
    .caption = kProgramTitle,
    .clientWidth = 12000,
    .clientHeight = 8400,
    .font = {.name = "Microsoft Sans Serif", .size = 8.25},
    .rows = {
        {.name = "imlToolbarIcons", .kind = "ImageList", .hasRect = false},
        {.name = "tbMain", .kind = "Toolbar", .rect = {0, 0, 12000, 450}},
        {.name = "camList", .kind = "CameraDropdown", .rect = {60, 60, 3000, 315}, .container = "tbMain"},
        {.name = "tbRefresh", .kind = "Toolbar", .rect = {3120, 0, 420, 450}, .container = "tbMain"},
        {.name = "tbScroll", .kind = "Toolbar", .rect = {3600, 0, 3900, 450}, .container = "tbMain"},
        {.name = "progQFill", .kind = "ProgressBar", .rect = {7620, 90, 1800, 270}, .container = "tbMain", .max = 100},
        {.name = "imgStrip", .kind = "DvImageView", .rect = {0, 450, 12000, 1800}},
        {.name = "rptSelected", .kind = "ReportGrid", .rect = {0, 2250, 4500, 6150}},
        {.name = "imgSelected", .kind = "DvImageView", .hasRect = false},  // placed by the resize rule
        {.name = "VerifyButton", .kind = "CommandButton", .text = "Verify", .rect = {9540, 45, 1095, 360}},
        // Over the strip, while the camera's queue is empty (placed with the strip).
        {.name = "lblQueueEmpty", .kind = "Label", .text = kQueueEmptyText, .rect = {0, 1170, 12000, 360},
         .visible = false},
        // The window's status line along its bottom: where a save went (placed with the grid).
        {.name = "lblStatus", .kind = "Label", .rect = {0, 8100, 12000, 300}},
        {.name = "tmUploadDone", .kind = "Timer", .hasRect = false, .enabled = false},
    }};

frmMain::frmMain() {
    zelkit::RegisterKitKinds();
    tamsynui::RegisterImageViewKinds();
    using F = frmMain;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"camList", "CameraSelected", &F::camList_CameraSelected},
                           {"tbRefresh", "ButtonClick", &F::tbRefresh_ButtonClick},
                           {"tbScroll", "ButtonClick", &F::tbScroll_ButtonClick},
                           {"tbScroll", "ButtonMenuClick", &F::tbScroll_ButtonMenuClick},
                           {"imgStrip", "OnLButtonUp", &F::imgStrip_OnLButtonUp},
                           {"VerifyButton", "Click", &F::VerifyButton_Click},
                           {"tmUploadDone", "Timer", &F::tmUploadDone_Timer},
                           {"imlToolbarIcons", &F::imlToolbarIcons},
                           {"tbMain", &F::tbMain},
                           {"camList", &F::camList},
                           {"tbRefresh", &F::tbRefresh},
                           {"tbScroll", &F::tbScroll},
                           {"progQFill", &F::progQFill},
                           {"imgStrip", &F::imgStrip},
                           {"rptSelected", &F::rptSelected},
                           {"imgSelected", &F::imgSelected},
                           {"VerifyButton", &F::VerifyButton},
                           {"tmUploadDone", &F::tmUploadDone},
                           {"lblQueueEmpty", &F::lblQueueEmpty},
                           {"lblStatus", &F::lblStatus},
                       },
                       [this] { setDesignProperties(); });

    nvforms::CheckHResult(nvcom::createByClsid(CLSID_DvCoordinator, &m_coord));
    m_coordEvents.advise(m_coord.get(), IID__IDvCoordinatorEvents);
    // Both wait on the camera (its links, a box) and go on with the window after.
    nvforms::ConnectGuarded(&m_coordEvents, &zelkit::EventAdaptor::OnDeviceFocus, this, &frmMain::m_coord_OnDeviceFocus);
    nvforms::CheckHResult(nvcom::createByClsid(CLSID_DvCycleReportCollection, &m_reports));
    m_settings = std::make_unique<ViewerSettings>();

    // The events of the link an upload takes its records from; the window acts on no other.
    connect(&m_uploadEvents, &zelkit::EventAdaptor::OnNewLine, this, &frmMain::m_conn_OnNewLine);
    connect(&m_uploadEvents, &zelkit::EventAdaptor::OnDataTransferStarted, this,
            &frmMain::m_conn_OnDataTransferStarted);
    connect(&m_uploadEvents, &zelkit::EventAdaptor::OnDataTransferPercentComplete, this,
            &frmMain::m_conn_OnDataTransferPercentComplete);
    connect(&m_uploadEvents, &zelkit::EventAdaptor::OnDataTransferAborted, this,
            &frmMain::m_conn_OnDataTransferAborted);
    nvforms::ConnectGuarded(&m_uploadEvents, &zelkit::EventAdaptor::OnPartQueueReceived, this,
                            &frmMain::m_conn_OnPartQueueReceived);
}

frmMain::~frmMain() {
    m_uploadEvents.unadvise();
    m_deviceEvents.unadvise();
    m_coordEvents.unadvise();
}

// What the window's design sets beyond its table: the icons, the toolbars' buttons, the stored
// properties of the camera list and the image views.
void frmMain::setDesignProperties() {
    lblQueueEmpty->setAlignment(nvforms::vbCenter);
    for (const char* key : kIconKeys) imlToolbarIcons->ListImages().Add(0, key, ToolbarPicture(key));
    nvforms::PropertyBag serial;
    serial.WriteProperty("IncludeSerial", nvcom::Variant(true));
    camList->ReadProperties(serial);
    tbRefresh->setImageList(imlToolbarIcons);
    tbRefresh->Buttons().Add(0, "Refresh", {}, nvforms::tbrDefault, QString("Refresh"))
        ->setToolTipText("Refresh Part Queue Information");

    tbScroll->setImageList(imlToolbarIcons);
    nvforms::Buttons& b = tbScroll->Buttons();
    nvforms::Button* upload = b.Add(0, "Upload", {}, nvforms::tbrDropdown, QString("Download"));
    upload->setToolTipText("Upload Part Queue (clear from camera)");
    upload->ButtonMenus().Add(0, "UploadClear", "Upload images, clear from camera");
    b.Add(0, "Clear", {}, nvforms::tbrDefault, QString("Clear"))
        ->setToolTipText("Clear the images from camera without uploading");
    b.Add(0, "Back", {}, nvforms::tbrDefault, QString("Back"))->setToolTipText("Back");
    b.Add(0, "Forward", {}, nvforms::tbrDefault, QString("Forward"))->setToolTipText("Forward");
    nvforms::Button* save = b.Add(0, "Save", {}, nvforms::tbrDropdown, QString("Save"));
    save->setToolTipText("Save current image or entire set");
    save->ButtonMenus().Add(0, "Current", "Save Current Image");
    save->ButtonMenus().Add(0, "All", "Save All Images");
    save->ButtonMenus().Add(0, "", "-");
    save->ButtonMenus().Add(0, "Folder", "Select Image Folder...");
    b.Add(0, "bmp", {}, nvforms::tbrButtonGroup, QString("bmp"))->setToolTipText("Save Images as Bitmaps");
    nvforms::Button* tif = b.Add(0, "tif", {}, nvforms::tbrButtonGroup, QString("tif"));
    tif->setToolTipText("Save Images as TIFFs");
    tif->setValue(nvforms::tbrPressed);
    setViewProperties(imgStrip, true);
    setViewProperties(imgSelected, false);
    VerifyButton->raise();
}

// ---- start and end ----

void frmMain::Form_Load() {
    m_saveFolder = DefaultImageFolder(picturesFolder(), QDir::homePath().toStdString());
    progQFill->setMin(0);
    progQFill->setValue(0);
    progQFill->setToolTip(QStringLiteral("0/0 Records"));
    m_coord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
    m_saveAsTif = m_settings->SaveAsTif();
    if (!m_saveAsTif) tbScroll->Buttons("bmp")->setValue(nvforms::tbrPressed);
    ClearDisplay();
    restorePlacement();
    Form_Resize();
    nvforms::Forms::get<VerificationForm>(QString::fromLatin1(kVerificationFormName));
    m_loadDone = true;
}

void frmMain::restorePlacement() {
    if (WindowState() != nvforms::vbNormal) return;
    const std::optional<Placement> p = ParsePlacement(m_settings->PlacementText());
    if (p) Move(p->left, p->top, p->width, p->height);
}

void frmMain::storePlacement() {
    if (WindowState() != nvforms::vbNormal || !m_settings) return;
    m_settings->SetPlacementText(FormatPlacement({Left(), Top(), Width(), Height()}));
}

void frmMain::Form_Resize() {
    if (!tbMain) return;
    // In pixels: the margin is 4 of them, the rest follows the client area.
    const int w = clientArea()->width();
    const int h = clientArea()->height();
    tbMain->setGeometry(0, 0, w, tbMain->height());
    imgStrip->setGeometry(0, tbMain->height(), w, imgStrip->height());
    lblQueueEmpty->setGeometry(0, imgStrip->y() + (imgStrip->height() - lblQueueEmpty->height()) / 2, w,
                               lblQueueEmpty->height());
    const int top = tbMain->height() + imgStrip->height() + kMarginPixels;
    const int status = lblStatus->height();
    lblStatus->setGeometry(kMarginPixels, std::max(top, h - status), std::max(0, w - 2 * kMarginPixels), status);
    rptSelected->setGeometry(0, top, rptSelected->width(), std::max(0, h - status - top));
    const int left = rptSelected->width() + kMarginPixels;
    imgSelected->setGeometry(left, top, std::max(0, w - left), rptSelected->height());
    VerifyButton->raise();
    if (m_loadDone) storePlacement();
}

// The user closes the window: records that exist nowhere else are not dropped without asking. The
// question is about the state the window is in when it is answered: an upload that ends while it
// is up (its records then held here) changes the question in its box to one about what is held
// now. "No" keeps the window whatever changed. A "Yes" given to a question that no longer holds
// (one whose box could not be changed in time, or taken away unanswered with a window that went
// under it) is asked again about the state now.
void frmMain::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode == nvforms::vbAppTaskManager) return endFromOutside(Cancel);
    if (UnloadMode != nvforms::vbFormControlMenu) return;
    nvforms::WaitGuard guard(this);
    std::string question = closeQuestion();
    for (int asked = 0; !question.empty() && asked < kCloseQuestionTries; ++asked) {
        m_closeQuestionShown = question;
        const int answer = box(question, nvforms::vbQuestion + nvforms::vbYesNo + nvforms::vbDefaultButton2,
                               std::string(kProgramTitle));
        if (guard.formGone()) return;
        const std::string answered = std::exchange(m_closeQuestionShown, std::string());
        if (answer != nvforms::vbYes) {
            Cancel = 1;
            return;
        }
        const std::string now = closeQuestion();
        if (now == answered) return;
        question = now;
    }
    // Still changing under every answer: the window stays, nothing is lost.
    if (!question.empty()) Cancel = 1;
}

// The state the close question is about changed while its box is up: the box asks about the
// state now.
void frmMain::renewCloseQuestion() {
    if (m_closeQuestionShown.empty()) return;
    const std::string now = closeQuestion();
    if (now.empty() || now == m_closeQuestionShown) return;
    const QString shown = nvforms::MessageBoxText(m_closeQuestionShown);
    for (QMessageBox* question : findChildren<QMessageBox*>()) {
        if (!question->isVisible() || question->text() != shown) continue;
        question->setText(nvforms::MessageBoxText(now));
        question->adjustSize();
        m_closeQuestionShown = now;
        return;
    }
}

std::string frmMain::closeQuestion() const {
    return CloseQuestion(m_upload != nullptr, shownName(m_upload ? m_upload->camera : m_reportsCamera), unsavedRecords());
}

// A stop signal (a logout, Ctrl-C, a service stop) cannot be answered, so it must not cost what the
// close question protects: the records held here that the camera no longer has. An upload whose
// request went out runs to its end first, as it would without the signal (its records, its own
// failure, or the link's own bound on a silent camera end it; no clock of this window's does: a
// slow link is no stalled camera), and a second signal stops it, keeping what came whole; then every
// record not saved yet is saved where the window's saves go, and standard error says what was kept
// and where.
void frmMain::endFromOutside(int& Cancel) {
    if (m_upload && !m_upload->requested && !m_endAfterUpload) {
        // "CONTROL" still waits: the request does not go out, so the camera keeps its records;
        // the upload's finishing step follows that command's answer and ends the program.
        Cancel = 1;
        m_endAfterUpload = true;
        m_upload->stop = UploadStop::Ended;
        closeUploadDialog();
        return;
    }
    if (m_upload && m_upload->requested) {
        Cancel = 1;
        if (!m_endAfterUpload) {
            m_endAfterUpload = true;
            if (!uploadStopped()) tellOnEnd(EndAfterUploadText(shownName(m_upload->camera)));
            armSilenceBound();
        } else if (!uploadStopped()) {
            stopUpload(UploadStop::Ended);
        }
        return;
    }
    keepRecordsOnEnd();
}

// Every record not saved yet, saved as "Save All" saves it, except that no file already there is
// written over (a serial camera's names start again with its cycle count) and a folder that cannot
// take a record (full, gone, read-only) passes it to the window's other folder; what was kept,
// where, and under which changed names, on standard error.
void frmMain::keepRecordsOnEnd() {
    const std::vector<std::string> folders = keepFolders();
    std::vector<std::vector<std::string>> files(folders.size());
    std::vector<std::string> notes;
    std::int32_t lost = 0;
    const std::int32_t count = recordCount();
    for (std::int32_t i = 1; i <= count; ++i) {
        if (static_cast<size_t>(i) <= m_saved.size() && m_saved[static_cast<size_t>(i - 1)]) continue;
        std::string failed;  // why the folders before the one that took it did not
        size_t f = 0;
        for (; f < folders.size(); ++f) {
            try {
                bool renamed = false;
                const std::string name = keepRecordIn(i, folders[f], &renamed);
                files[f].push_back(name);
                if (renamed)
                    notes.push_back("a file of record " + std::to_string(i) + "'s name was already in " + folders[f] +
                                    " and was kept: the record was saved as " + name);
                break;
            } catch (const nvforms::RuntimeError& e) {
                failed += (failed.empty() ? "" : "; ") + folders[f] + ": " + e.description();
            }
        }
        if (f == folders.size()) {
            notes.push_back("record " + std::to_string(i) + " could not be saved (" + failed + ")");
            ++lost;
        }
        else if (f > 0)
            notes.push_back("record " + std::to_string(i) + " could not be saved in " + folders.front() + " (" + failed +
                            "), so it was saved in " + folders[f]);
    }
    for (size_t f = 0; f < folders.size(); ++f)
        if (!files[f].empty())
            tellOnEnd(KeptOnEndText(static_cast<std::int32_t>(files[f].size()), shownName(m_reportsCamera), folders[f],
                                    files[f]));
    for (const std::string& note : notes) tellOnEnd(note);
    if (lost > 0) tellOnEnd(LostOnEndText(lost, shownName(m_reportsCamera)));
}

// The save folder first, then the window's other folders (the pictures folder, the home folder).
std::vector<std::string> frmMain::keepFolders() const {
    std::vector<std::string> folders{m_saveFolder};
    for (const std::string& other : {picturesFolder(), QDir::homePath().toStdString()})
        if (!other.empty() && std::find(folders.begin(), folders.end(), other) == folders.end()) folders.push_back(other);
    return folders;
}

// Saves the record in the folder under its own name, or, when a file of that name is there, under
// the first free numbered one ("SIMCAM_000000001-2.tif"); the name taken. A failure is raised.
std::string frmMain::keepRecordIn(std::int32_t index, const std::string& folder, bool* renamed) {
    constexpr int kNumberedNames = 1000;
    LONG cycle = 0;
    nvforms::CheckHResult(record(index)->get_CountCycle(&cycle));
    const QString first = QString::fromStdString(cvqview::MakeImageFileName(folder, m_reportsCamera, cycle, m_saveAsTif));
    const QFileInfo info(first);
    QString path = first;
    for (int n = 2; QFileInfo::exists(path) && n <= kNumberedNames; ++n)
        path = info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') + QString::number(n) +
               QLatin1Char('.') + info.suffix();
    if (QFileInfo::exists(path)) nvforms::Raise(nvforms::kErrFileAlreadyExists);
    saveRecordAs(index, path.toStdString());
    *renamed = path != first;
    return QFileInfo(path).fileName().toStdString();
}

void frmMain::tellOnEnd(const std::string& text) {
    std::fprintf(stderr, "cv_qview: %s\n", text.c_str());
    std::fflush(stderr);
}

// The viewer's boxes belong to its window, whichever window is active: the window system keeps
// them above it, and the upload's progress window, which an upload's end unloads, never takes one
// along unanswered. While the program is being ended nobody may be there to answer: the text goes
// to standard error.
int frmMain::box(const std::string& text, int style, const std::string& title) {
    if (m_endAfterUpload || nvforms::PromptsEnding()) {
        tellOnEnd(text);
        return nvforms::dismissAnswer(style);
    }
    const nvforms::BoxOwner owner(this);
    return nvforms::MsgBox(text, style, title);
}

void frmMain::Form_Unload(int& Cancel) {
    (void)Cancel;
    storePlacement();
    if (nvforms::Form* verification = nvforms::Forms::find(QString::fromLatin1(kVerificationFormName)))
        verification->Unload();
    nvforms::clock().stopTimer(m_silenceTimer);
    m_silenceTimer = 0;
    abandonUpload();
    tmUploadDone->setEnabled(false);
    if (m_coord) m_coord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr(""));
    m_conn.reset();
    m_deviceEvents.unadvise();
    m_coordEvents.unadvise();
    m_coord.reset();
    m_settings.reset();  // writes the cached values
}

// ---- camera ----

void frmMain::camList_CameraSelected(const QString& selDevice) {
    if (selDevice.isEmpty())
        ClearDisplay();
    else
        RefreshQueueStatus();
}

void frmMain::m_coord_OnDeviceFocus(const nvforms::ComRef& objDevice) {
    nvcom::ComPtr<IDvDevice> device = objDevice.as<IDvDevice>();
    // An upload keeps to its camera: another camera chosen stops it, and closing the old camera's
    // links below ends its transfer (the records that came whole are still handed over).
    if (m_upload && !nvcom::sameObject(device.get(), m_upload->device.get())) stopUpload(UploadStop::CameraChanged);
    m_conn.reset();
    if (m_device) m_device->DisconnectAll();
    m_deviceEvents.unadvise();
    m_device = device;
    if (!m_device) return;
    // A network camera's device, listened to, follows the control its link takes and gives up,
    // and the camera's answer to its query ends a claim that went stale. A serial camera's device
    // is not listened to: it reads the serial line after "CONTROL" to learn the controller, which
    // takes that command's reply out of the queue the window judges it by, and its answer over
    // the line ends no claim.
    nvcom::Bstr name;
    if (SUCCEEDED(m_device->get_Name(name.put())) && !IsSerialCameraName(name.str()))
        m_deviceEvents.advise(m_device.get(), IID__IDvDeviceEvents);
    connectCamera();
}

// Opens the current camera's command link; a failure is told, and the window keeps the camera
// without a link.
void frmMain::connectCamera() {
    try {
        nvforms::CheckHResult(
            m_device->ConnectASCII(nvcom::Bstr(m_settings->LoginUser()), nvcom::Bstr(m_settings->LoginPassword())));
        nvcom::ComPtr<IDvASCIIConnection> conn;
        nvforms::CheckHResult(m_device->get_ASCIIConnection(conn.put()));
        if (!conn) nvforms::Raise(nvforms::kErrObjectNotSet);
        nvforms::CheckHResult(conn->put_AutoEnableOutput(VARIANT_FALSE));
        m_conn = conn;
    } catch (const nvforms::RuntimeError& e) {
        // A serial port another program holds (zelkova on the same camera) is told as zelkova
        // tells it, not as a failed connection.
        nvcom::Bstr name;
        if (SUCCEEDED(m_device->get_Name(name.put())) && IsSerialCameraName(name.str()) && !serialPortFree(name.str())) {
            box(shownName(name.str()) + " " + kPortInUseText, nvforms::vbExclamation, std::string("Error"));
            return;
        }
        ShowError("Cannot connect to device!", e);
    }
}

bool frmMain::serialPortFree(const std::string& name) {
    nvserial::SerialPort port;
    if (port.Open(name) != 0) return false;
    port.Close();
    return true;
}

std::string frmMain::shownName(const std::string& cameraName) {
    return QString::fromLatin1(cameraName.data(), static_cast<qsizetype>(cameraName.size())).toStdString();
}

bool frmMain::connected() const { return linkConnected(m_conn.get()); }

std::string frmMain::cameraName() const {
    if (!m_device) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvcom::Bstr name;
    nvforms::CheckHResult(m_device->get_Name(name.put()));
    return name.str();
}

void frmMain::tbRefresh_ButtonClick(nvforms::Button* Button) {
    if (Button && Button->Key() == QLatin1String("Refresh")) RefreshQueueStatus();
}

// ---- shared procedures ----

void frmMain::ClearDisplay() {
    m_queue = QueueStatus{};
    nvcom::ComPtr<IDvCycleReportCollection> fresh;
    if (SUCCEEDED(nvcom::createByClsid(CLSID_DvCycleReportCollection, &fresh))) m_reports = fresh;
    m_reportsCamera.clear();
    m_saved.clear();
    setCaption(QString::fromUtf8(kProgramTitle));
    rptSelected->ClearRecord();
    imgSelected->ClearRecords();
    imgStrip->ClearRecords();
    progQFill->setValue(0);
    progQFill->setToolTip(QStringLiteral("No data"));
    UpdateButtons();
}

void frmMain::UpdateButtons() {
    ButtonInput in;
    in.connected = connected();
    in.queue = m_queue;
    in.index = m_index;
    in.records = recordCount();
    const ButtonStates s = DecideButtons(in);
    tbRefresh->Buttons("Refresh")->setEnabled(s.refresh);
    tbScroll->Buttons("Upload")->setEnabled(s.upload);
    tbScroll->Buttons("Clear")->setEnabled(s.clear);
    tbScroll->Buttons("Back")->setEnabled(s.back);
    tbScroll->Buttons("Forward")->setEnabled(s.forward);
    tbScroll->Buttons("Save")->setEnabled(s.save);
    VerifyButton->setEnabled(s.verify);
    lblQueueEmpty->setVisible(QueueShownEmpty(in));
}

bool frmMain::SendCameraCommand(const std::string& cmd) { return sendCommand(m_conn.get(), cmd, false); }

// "RELEASE" goes on the window's link while it is still the one control was taken on, and only
// while the camera, asked now, still gives this program control: a claim another client ended
// since (by taking control, or by releasing it for everyone) is dropped by the answer, and the
// control that client holds now is not given up for it. The question runs events, in which the
// window may be closed or another camera chosen. A device that does not follow control (a serial
// camera's) cannot be asked: "RELEASE" goes.
void frmMain::releaseIfControlled(IDvASCIIConnection* controlledLink) {
    if (!controlledLink || controlledLink != m_conn.get() || !m_device) return;
    if (!m_deviceEvents.isAdvised()) return releaseCamera();
    nvforms::WaitGuard guard(this);
    const nvcom::ComPtr<IDvDevice> device = m_device;
    const auto held = [&device] {
        VARIANT_BOOL v = VARIANT_FALSE;
        return SUCCEEDED(device->get_HaveControl(&v)) && v != VARIANT_FALSE;
    };
    if (!held()) return;
    device->RefreshInfo();
    if (guard.formGone() || controlledLink != m_conn.get() || !held()) return;
    releaseCamera();
}

// "RELEASE" on the window's link; one that does not go through is told in words: why, and that the
// camera may stay controlled.
void frmMain::releaseCamera() {
    nvforms::WaitGuard guard(this);
    const nvcom::ComPtr<IDvASCIIConnection> conn = m_conn;
    const std::string camera = shownName(cameraName());
    ++m_commandsWaiting;
    const CommandResult r = SendCommand(conn.get(), "RELEASE");
    --m_commandsWaiting;
    if (guard.formGone() || r.ok) return;
    std::string refusal;
    for (const std::string& e : r.errors) refusal += (refusal.empty() ? "" : ", ") + e;
    box(ReleaseFailedText(camera, r.failure ? std::optional<std::int32_t>(r.failure->number()) : std::nullopt,
                          r.failure ? r.failure->description() : std::string(), refusal),
        nvforms::vbExclamation, std::string("Error"));
}

bool frmMain::linkConnected(IDvASCIIConnection* link) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return link && SUCCEEDED(link->get_Connected(&v)) && v != VARIANT_FALSE;
}

// uploads: a command of the upload under way, whose failure once the upload was stopped (its link
// closed on purpose) is no error to tell.
bool frmMain::sendCommand(IDvASCIIConnection* conn, const std::string& cmd, bool uploads) {
    nvforms::WaitGuard guard(this);
    const nvcom::ComPtr<IDvASCIIConnection> held(conn);
    ++m_commandsWaiting;
    CommandResult r = SendCommand(held.get(), cmd);
    --m_commandsWaiting;
    if (guard.formGone()) return false;  // closed while the command waited: no box for it
    if (uploads && uploadStopped()) return false;
    m_commandErrors = std::move(r.errors);
    if (r.failure) ShowError("Error sending command " + cmd + " to camera", *r.failure);
    return r.ok;
}

void frmMain::ShowError(const std::string& text, const nvforms::RuntimeError& error) {
    box(ErrorText(text, error.number(), error.description()), nvforms::vbExclamation + nvforms::vbOKOnly,
        std::string("Error"));
}

}  // namespace cvqview
