// BasicInterface: its menus with their captions and shortcuts, the toolbar and list texts, which
// entries follow the camera, and the windows the menus and the view toolbar open.
#include <exception>
#include <span>

#include "forms/menus.h"
#include "forms/toolbar.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/basicinterface_handlers.h"
#include "programs/zelkova/mainwindow/frmabout.h"
#include "programs/zelkova/mainwindow/frmoptions.h"
#include "programs/zelkova/mainwindow/menurules.h"
#include "programs/zelkova/setup/basicapplication.h"
#include "programs/zelkova/setup/basicoutput.h"
#include "programs/zelkova/setup/basicphotometry.h"
#include "programs/zelkova/setup/dlgcommsetup.h"
#include "programs/zelkova/setup/dlgpartqueuesetup.h"
#include "programs/zelkova/setup/frmbeep.h"
#include "programs/zelkova/setup/frmiosettings.h"
#include "programs/zelkova/setup/frmmatch.h"
#include "programs/zelkova/setup/frmoutput.h"
#include "programs/zelkova/setup/frmpidcopy.h"
#include "programs/zelkova/verification/symbology.h"
#include "programs/zelkova/verification/verificationreport.h"
#include "tamsyn/IDvDevice.h"

namespace zelkova {
namespace {

// One menu of the tree: its parent (empty: the menu bar), its text by string id or, without an
// id, as designed, and its shortcut. A caption "-" is a separator.
struct MenuRow {
    // The key by which addMenus, LoadCaptions and the handlers find the entry again; an element of
    // a group carries its index in the name, as in "TargetLaser(1)".
    const char* name;
    // The parent's row has to stand earlier in the table, because addMenus looks it up while it is
    // still adding rows.
    const char* parent;
    // 0 means that LoadCaptions leaves the entry alone and the designed text stays.
    int captionId;
    // The text the entry is created with; rows with a string id leave it empty and have no caption
    // until LoadCaptions has run.
    const char* design;
    const char* shortcut;
};

// In menu order, each top-level menu followed by its entries.
constexpr MenuRow kMenus[] = {
    {"File", "", IDS_MENU_FILE, "", ""},
    {"Burn", "File", IDS_MENU_BURN, "", "Ctrl+S"},
    {"Restore", "File", IDS_MENU_RESTORE, "", ""},
    {"RestoreDecoder", "Restore", IDS_MENU_RESTORE_DECODER, "", ""},
    {"RestoreAppMode", "Restore", IDS_MENU_RESTORE_APPMODE, "", ""},
    {"RestoreBoth", "Restore", IDS_MENU_RESTORE_BOTH, "", "Ctrl+Z"},
    {"FileSep1", "File", 0, "-", ""},
    {"SaveToFile", "File", IDS_MENU_SAVE_TO_FILE, "", "F7"},
    {"LoadFromFile", "File", IDS_MENU_LOAD_FROM_FILE, "", "F8"},
    {"FileSep2", "File", 0, "-", ""},
    {"ToPID", "File", IDS_MENU_TO_PID, "", ""},
    {"FromPID", "File", IDS_MENU_FROM_PID, "", ""},
    {"FileSep3", "File", 0, "-", ""},
    {"SaveCurrentImage", "File", IDS_MENU_SAVE_CURRENT_IMAGE, "", "F9"},
    {"ImageFiles", "File", IDS_MENU_IMAGE_FILES, "", "Ctrl+I"},
    {"UseCamera", "File", IDS_MENU_USE_CAMERA, "", "Ctrl+Q"},
    {"FileSep4", "File", 0, "-", ""},
    {"Preferences", "File", IDS_MENU_PREFERENCES, "", ""},
    {"FileSep5", "File", 0, "-", ""},
    {"ExitMenu", "File", IDS_MENU_EXIT, "", ""},
    {"Settings", "", IDS_MENU_SETTINGS, "", ""},
    {"CamSettings", "Settings", IDS_MENU_CAM_SETTINGS, "", "Ctrl+M"},
    {"IOSettings", "Settings", IDS_MENU_IO_SETTINGS, "", "Ctrl+F6"},
    {"menuMatchMode", "Settings", 0, "&Match Mode Settings...", "Ctrl+O"},
    {"SymbologyMenu", "Settings", IDS_MENU_SYMBOLOGY, "", "Ctrl+V"},
    {"Output", "Settings", IDS_MENU_OUTPUT, "", "Ctrl+G"},
    {"menuBeepControl", "Settings", 0, "&Beep Control...", "Ctrl+B"},
    {"Photometry", "Settings", IDS_MENU_PHOTOMETRY, "", "Ctrl+P"},
    {"ConfigPartQueue", "Settings", IDS_MENU_PART_QUEUE, "", "Ctrl+U"},
    {"SettingsSep1", "Settings", 0, "-", ""},
    {"TargetLaserMenu", "Settings", 0, "Targeting Laser", ""},
    {"TargetLaser(0)", "TargetLaserMenu", 0, "Off", ""},
    {"TargetLaser(1)", "TargetLaserMenu", 0, "On", ""},
    {"TargetLaser(2)", "TargetLaserMenu", 0, "2 Second Strobe", ""},
    {"Beeper", "Settings", IDS_MENU_BEEPER, "", "Shift+F5"},
    {"SettingsSep2", "Settings", 0, "-", ""},
    {"ResetStats", "Settings", IDS_MENU_RESET_STATS, "", ""},
    {"SettingsSep3", "Settings", 0, "-", ""},
    {"SerialTCPSetup", "Settings", IDS_MENU_COMM_SETUP, "", "Ctrl+J"},
    {"Windows", "", IDS_MENU_WINDOWS, "", ""},
    {"Terminal", "Windows", IDS_MENU_TERMINAL, "", "Ctrl+T"},
    {"Report", "Windows", IDS_MENU_REPORT, "", "Ctrl+R"},
    {"Tune", "Windows", IDS_MENU_TUNE, "", "Ctrl+A"},
    {"Chart", "Windows", IDS_MENU_CHART, "", "Ctrl+H"},
    {"Filmstrip", "Windows", IDS_MENU_FILMSTRIP, "", "Ctrl+F"},
    {"Network", "Windows", IDS_MENU_NETWORK, "", "F12"},
    {"VerifyReport", "Windows", 0, "&Verification Report", "F2"},
    {"Help", "", IDS_MENU_HELP, "", ""},
    {"About", "Help", IDS_MENU_ABOUT, "", ""},
    {"Popup", "", 0, "Popup", ""},
    {"RemoveCamButton(0)", "Popup", IDS_MENU_REMOVE_CAM_BUTTON, "", ""},
    {"TestMenu", "", IDS_MENU_TEST, "", ""},
    {"ShowHistogramWindow", "TestMenu", IDS_MENU_SHOW_HISTOGRAM, "", ""},
    {"ShowCrosshairs", "TestMenu", IDS_MENU_SHOW_CROSSHAIRS, "", ""},
    {"FPS", "TestMenu", IDS_MENU_FPS, "", ""},
};

// The entries that change camera settings: enabled only while a camera has the focus.
constexpr const char* kCameraEntries[] = {
    "CamSettings", "Photometry", "Output", "SymbologyMenu", "ResetStats", "ConfigPartQueue", "ImageFiles",
    "UseCamera", "IOSettings", "TargetLaserMenu", "TargetLaser(0)", "TargetLaser(1)", "TargetLaser(2)",
    "Beeper", "menuMatchMode"};
// The beep control window needs a camera of this software level or later.
constexpr int kBeepControlLevel = 3;
// The view toolbar's captions are centred to this many characters.
constexpr int kViewCaptionWidth = 14;

// The texts of one toolbar button. A key is unique only within its toolbar: "reports" and
// "photometry" style keys are looked up on the bar named beside them, and "reports" is in fact on
// both the view and the control toolbar.
struct ButtonText {
    // The object name of the toolbar, which must already be a child of the window when
    // LoadCaptions runs.
    const char* toolbar;
    const char* key;
    StringId caption;
    int toolTip;  // 0: none
};
// The rows may stand in any order, since each one names its own bar and key. A button added to a
// toolbar needs a row here to get its text from the string table.
constexpr ButtonText kButtonTexts[] = {
    {"ViewToolbar", "terminal", IDS_TB_TERMINAL, IDS_TIP_TERMINAL},
    {"ViewToolbar", "reports", IDS_TB_REPORTS, IDS_TIP_REPORTS},
    {"ViewToolbar", "tune", IDS_TB_TUNE, IDS_TIP_TUNE},
    {"ViewToolbar", "chart", IDS_TB_CHART, IDS_TIP_CHART},
    {"ViewToolbar", "filmstrip", IDS_TB_FILMSTRIP, IDS_TIP_FILMSTRIP},
    {"ViewToolbar", "network", IDS_TB_NETWORK, IDS_TIP_NETWORK},
    {"CamToolbar", "addcamera", IDS_TB_ADD_CAMERA, IDS_TIP_ADD_CAMERA},
    {"CamToolbar", "control", IDS_TB_TAKE_CONTROL, IDS_TIP_TAKE_CONTROL},
    {"ControlToolbar", "reports", IDS_TB_HOOK_REPORTS, IDS_TIP_HOOK_REPORTS},
    {"ControlToolbar", "images", IDS_TB_HOOK_IMAGES, IDS_TIP_HOOK_IMAGES},
    {"ControlToolbar", "live", IDS_TB_LIVE, 0},
    {"ControlToolbar", "photometry", IDS_TB_PHOTOMETRY, 0},
    {"ControlToolbar", "learn", IDS_TB_LEARN, IDS_TIP_LEARN},
    {"ControlToolbar", "roi", IDS_TB_ROI, IDS_TIP_ROI},
};

// The view toolbar's keys and the monitor window each toggles.
struct ViewWindow {
    // Compared with the key of the clicked button, so it must be the same text as in kButtonTexts.
    const char* key;
    // The form's name, used both to find a window that exists already and to have one loaded.
    const char* window;
};
// The click handler stops at the first row whose key matches, so a key may appear only once. The
// verification report has no row: it opens from the Windows menu alone.
constexpr ViewWindow kViewWindows[] = {
    {"terminal", "BasicTerminal"}, {"reports", "BasicReport"}, {"filmstrip", "FilmstripRecorder"},
    {"tune", "BasicTune"},         {"chart", "BasicChart"},    {"network", "NetworkOverview"},
};

// For names and keys, which are plain ASCII; designed captions go through fromUtf8 instead.
QString latin(const char* s) { return QString::fromLatin1(s); }

}  // namespace

// Builds the menu tree in one pass over kMenus, hides two of the top-level menus and binds the
// click handlers by name. It has to run before anything that calls menu(), such as LoadCaptions.
void BasicInterface::addMenus() {
    for (const MenuRow& row : kMenus) {
        // An empty parent name gives null, which puts the menu on the bar. "RestoreDecoder" finds
        // "Restore", which was itself added under "File" a few rows before.
        nvforms::Menu* parent = *row.parent ? nvforms::FindMenu(this, latin(row.parent)) : nullptr;
        nvforms::AddMenu(this, parent, latin(row.name), QString::fromUtf8(row.design), latin(row.shortcut));
    }
    // TestMenu comes back in showTestMenu when the machine's setting is neither empty nor "0";
    // Popup holds the camera button's entry and does not belong on the bar.
    for (const char* hidden : {"Popup", "TestMenu"}) menu(hidden)->setVisible(false);
    // The menus are no rows of the window's table: their handlers are bound here, by name as well.
    using F = BasicInterface;
    // Each name must be that of a row in kMenus, and each handler takes no arguments; an entry
    // that needs an index, like the camera button's, is bound separately with a lambda.
    const std::pair<const char*, void (F::*)()> handlers[] = {
        {"File", &F::File_Click},
        {"SaveToFile", &F::SaveToFile_Click},
        {"LoadFromFile", &F::LoadFromFile_Click},
        {"SaveCurrentImage", &F::SaveCurrentImage_Click},
        {"ImageFiles", &F::ImageFiles_Click},
        {"UseCamera", &F::UseCamera_Click},
        {"Terminal", &F::Terminal_Click},
        {"Report", &F::Report_Click},
        {"Tune", &F::Tune_Click},
        {"Chart", &F::Chart_Click},
        {"Filmstrip", &F::Filmstrip_Click},
        {"Network", &F::Network_Click},
        {"VerifyReport", &F::VerifyReport_Click},
        {"CamSettings", &F::CamSettings_Click},
        {"IOSettings", &F::IOSettings_Click},
        {"SymbologyMenu", &F::SymbologyMenu_Click},
        {"Output", &F::Output_Click},
        {"menuBeepControl", &F::menuBeepControl_Click},
        {"menuMatchMode", &F::menuMatchMode_Click},
        {"Photometry", &F::Photometry_Click},
        {"ConfigPartQueue", &F::ConfigPartQueue_Click},
        {"SerialTCPSetup", &F::SerialTCPSetup_Click},
        {"ToPID", &F::ToPID_Click},
        {"FromPID", &F::FromPID_Click},
        {"Preferences", &F::Preferences_Click},
        {"About", &F::About_Click},
        {"ExitMenu", &F::ExitMenu_Click},
    };
    for (const auto& [name, handler] : handlers)
        nvforms::ConnectGuarded(menu(name), &nvforms::Menu::Click, this, handler);
    // The camera button's pop-up has one entry, an element of a group.
    nvforms::ConnectGuarded(menu("RemoveCamButton(0)"), &nvforms::Menu::Click, this,
                            [this] { RemoveCamButton_Click(0); });
}

// Looks the entry up by name on each call, so no menu pointers are kept in the window. A group
// element is asked for with its index, as "RemoveCamButton(0)".
nvforms::Menu* BasicInterface::menu(const char* name) const { return nvforms::FindMenu(this, latin(name)); }

// Puts the string table's texts on menus, buttons and lists. Form_Load calls it first: the menus
// and toolbars must exist by then, and fillLists later takes the two text lists prepared here.
void BasicInterface::LoadCaptions() {
    // Separators and the entries designed with a fixed text have id 0 and are passed over.
    for (const MenuRow& row : kMenus)
        if (row.captionId) menu(row.name)->setCaption(text(static_cast<StringId>(row.captionId)));
    for (const ButtonText& t : kButtonTexts) {
        auto* bar = findChild<nvforms::Toolbar*>(latin(t.toolbar));
        nvforms::Button* b = bar->Buttons(t.key);
        const QString caption = text(t.caption);
        // Only the view toolbar's captions are centred; the other two bars take the text as it is.
        // The test compares pointers, so it relies on the ViewToolbar member being the child found
        // by that name.
        b->setCaption(bar == ViewToolbar
                          ? QString::fromStdString(CenterText(caption.toStdString(), kViewCaptionWidth))
                          : caption);
        // Without a tip id the button keeps whatever tip it has; it is not cleared.
        if (t.toolTip) b->setToolTipText(text(static_cast<StringId>(t.toolTip)));
    }
    // The drop-down entries of the "images" button are not buttons themselves, so kButtonTexts
    // cannot reach them and they are set here by their own keys.
    nvforms::ButtonMenus& images = ControlToolbar->Buttons("images")->ButtonMenus();
    images.Item(QStringLiteral("oneimage"))->setText(text(IDS_TB_UPLOAD_IMAGE));
    images.Item(QStringLiteral("hookimages"))->setText(text(IDS_TB_HOOK_IMAGES));
    ReportFilter->setToolTip(text(IDS_TIP_REPORT_FILTER));
    Compression->setToolTip(text(IDS_TIP_COMPRESSION));
    // Assigned as a whole, so loading the captions again replaces the texts instead of adding to
    // them. fillLists starts with index 0, the entry for all reports.
    m_reportFilterTexts = {LoadString(IDS_LIST_FILTER_ALL), LoadString(IDS_LIST_FILTER_FAILURES)};
    // The order matters: fillLists preselects the last entry as the strongest compression. With
    // these five texts that is index 5 - 1 = 4, the one for 32.
    m_compressionTexts = {LoadString(IDS_LIST_COMPRESSION_NONE), LoadString(IDS_LIST_COMPRESSION_4),
                          LoadString(IDS_LIST_COMPRESSION_8), LoadString(IDS_LIST_COMPRESSION_16),
                          LoadString(IDS_LIST_COMPRESSION_32)};
}

// Switches the entries that need a camera all at once. Form_Load starts with them off. The
// software level is read at the moment of the call, so a change of g_FirmwareLevel shows only
// after another call.
void BasicInterface::EnableCameraMenus(bool bEnable) {
    for (const char* name : kCameraEntries) menu(name)->setEnabled(bEnable);
    // Both conditions must hold: with a camera of level 2 the entry stays grey even when bEnable
    // is true, and with level 3 it follows bEnable.
    menu("menuBeepControl")->setEnabled(bEnable && g_FirmwareLevel >= kBeepControlLevel);
}

// Bound to the File menu itself, so these three entries are brought up to date when that menu is
// clicked rather than at each change of connection or report.
void BasicInterface::File_Click() {
    VARIANT_BOOL connected = VARIANT_FALSE;
    // No connection object and a failed query both count as not connected. The value is set again
    // because a failed call may have left something in it.
    if (!m_iconn || FAILED(m_iconn->get_IsConnected(&connected))) connected = VARIANT_FALSE;
    // A true VARIANT_BOOL is -1, not 1, hence the comparison with VARIANT_FALSE.
    menu("LoadFromFile")->setEnabled(connected != VARIANT_FALSE);
    menu("SaveToFile")->setEnabled(connected != VARIANT_FALSE);
    // A report is enough to enable the entry, even one without a picture; SaveCurrentImage_Click
    // checks for the image itself and tells the user when there is none.
    menu("SaveCurrentImage")->setEnabled(static_cast<bool>(m_lastReport));
}

// Shows the window of that name, which GetWindowByName loads if need be; when it gives none,
// nothing happens. Unlike a click on the view toolbar, this never closes a window that is already
// open.
void BasicInterface::showMonitor(const char* name) {
    if (nvforms::Form* window = GetWindowByName(latin(name))) ShowChildWindow(window, true);
}

void BasicInterface::Terminal_Click() { showMonitor("BasicTerminal"); }
void BasicInterface::Report_Click() { showMonitor("BasicReport"); }
void BasicInterface::Tune_Click() { showMonitor("BasicTune"); }
void BasicInterface::Chart_Click() { showMonitor("BasicChart"); }
void BasicInterface::Filmstrip_Click() { showMonitor("FilmstripRecorder"); }
void BasicInterface::Network_Click() { showMonitor("NetworkOverview"); }
void BasicInterface::VerifyReport_Click() { showMonitor("VerificationReport"); }

// Control of the camera is asked for first, and without it the settings window is not opened. The
// handlers from here to Photometry_Click follow the same pattern and differ only in the window
// they show.
void BasicInterface::CamSettings_Click() {
    if (TakeControl()) ShowChildWindow(shared<BasicApplication>(), true);
}
void BasicInterface::IOSettings_Click() {
    if (TakeControl()) ShowChildWindow(shared<frmIOSettings>(), true);
}
void BasicInterface::SymbologyMenu_Click() {
    // Live video stops first once the control toolbar's live mode exists.
    if (TakeControl()) ShowChildWindow(shared<Symbology>(), true);
}
// The software level is not tested here; EnableCameraMenus keeps the entry disabled below the
// level the window needs.
void BasicInterface::menuBeepControl_Click() {
    if (TakeControl()) ShowChildWindow(shared<frmBeep>(), true);
}
void BasicInterface::menuMatchMode_Click() {
    if (TakeControl()) ShowChildWindow(shared<frmMatch>(), true);
}
void BasicInterface::Photometry_Click() {
    if (TakeControl()) ShowChildWindow(shared<BasicPhotometry>(), true);
}

// The result is null when there is no coordinator, when the call fails or when no camera has the
// focus, so callers must test it. The pointer returned holds its own reference, which keeps the
// device alive while the caller works with it.
nvcom::ComPtr<IDvDevice> BasicInterface::focusDevice() const {
    nvcom::ComPtr<IDvDevice> device;
    if (m_coord && FAILED(m_coord->DeviceFocusGet(device.put()))) device.reset();
    return device;
}

// Which of the two output windows opens depends on the camera's software version. A refused
// control request, no focused camera or an unreadable version each end the click without a window.
void BasicInterface::Output_Click() {
    if (!TakeControl()) return;
    const nvcom::ComPtr<IDvDevice> device = focusDevice();
    if (!device) return;
    nvcom::Bstr version;
    if (FAILED(device->get_SoftwareVersion(version.put()))) return;
    // The rule for the version text is kept in OutputWindowFor; None is a valid answer and opens
    // nothing.
    switch (OutputWindowFor(version.str())) {
    case OutputWindow::Basic: ShowChildWindow(shared<BasicOutput>(), true); break;
    case OutputWindow::Current: ShowChildWindow(shared<frmOutput>(), true); break;
    case OutputWindow::None: break;
    }
}

void BasicInterface::ConfigPartQueue_Click() {
    // The dialog works on a camera: without a focused one there is nothing to configure.
    const nvcom::ComPtr<IDvDevice> device = focusDevice();
    // Tested before control is requested, so that a click without a camera asks for nothing.
    if (!device) return;
    TakeControl();
    auto* dialog = nvforms::Forms::LoadNew<dlgPartQueueSetup>(QStringLiteral("dlgPartQueueSetup"));
    // The device must be set before Show, because a modal Show returns only when the dialog is
    // closed. The local pointer above keeps the device alive for that whole time, even if the
    // focus moves.
    dialog->DeviceSet(device.get());
    dialog->Show(nvforms::vbModal, this);
}

// Serial polling is suspended while the dialog is open and resumed afterwards. A failure to load
// or show the dialog is swallowed so that control still reaches the resume; a return added inside
// the try block would skip it.
void BasicInterface::SerialTCPSetup_Click() {
    SuspendSerialHook();
    const nvcom::ComPtr<IDvDevice> device = focusDevice();
    // A focused camera is optional here: without one no control is requested, and the dialog is
    // opened with a null device.
    if (device) TakeControl();
    try {
        auto* dialog = nvforms::Forms::LoadNew<dlgCommSetup>(QStringLiteral("dlgCommSetup"));
        dialog->DeviceSet(device.get());
        dialog->Show(nvforms::vbModal, this);
    } catch (const std::exception&) {
        // Polling resumes whatever became of the dialog.
    }
    ResumeSerialHook();
}

// Shared by the two copy entries of the File menu, which differ only in the direction passed.
void BasicInterface::copySettings(bool toPID) {
    if (!TakeControl()) return;
    frmPIDCopy* copy = shared<frmPIDCopy>();
    // Set on each use and before the modal Show, so the direction of an earlier copy does not
    // carry over.
    copy->SetDirection(toPID);
    copy->Show(nvforms::vbModal, this);
}
void BasicInterface::ToPID_Click() { copySettings(true); }
void BasicInterface::FromPID_Click() { copySettings(false); }

// Works on the one options window made by createOptions during the load; before that the cast
// gives null and the click does nothing.
void BasicInterface::Preferences_Click() {
    auto* options = qobject_cast<frmOptions*>(m_options.data());
    if (!options) return;
    options->Show(nvforms::vbModal, this);
    // Asked only after the modal dialog has closed. Without a change, the camera's rates and the
    // views are left untouched.
    if (!options->Changed()) return;
    // This returns early when no camera has the focus, which does not keep the display preferences
    // below from being applied.
    ApplyConnectionPreferences();
    ApplyDisplayPreferences();
}

void BasicInterface::About_Click() {
    // With no about box to show, the click does nothing.
    if (nvforms::Form* about = LoadAboutBox()) about->Show(nvforms::vbModal, this);
}

void BasicInterface::ExitMenu_Click() { Unload(); }

// Each button toggles its monitor window: "tune" closes BasicTune if it is open, and otherwise
// loads and shows it. Clicks that arrive while m_bUpdatingToolbar is set are ignored.
void BasicInterface::ViewToolbar_ButtonClick(nvforms::Button* Button) {
    if (m_bUpdatingToolbar || !Button) return;
    for (const ViewWindow& v : kViewWindows) {
        if (Button->Key() != latin(v.key)) continue;
        // Asked by name, the window would be loaded to answer: whether it is open comes first.
        nvforms::Form* open = nvforms::Forms::find(latin(v.window));
        // Being found is not enough: a form that exists but does not count as loaded goes to the
        // other branch and is shown.
        if (open && IsWindowLoaded(open)) {
            ShowChildWindow(open, false);
        } else if (nvforms::Form* window = GetWindowByName(latin(v.window))) {
            ShowChildWindow(window, true);
        }
        // A filmstrip that was just loaded has not yet been given the preferred colours and font.
        // ApplyDisplayPreferences finds the window by name, so after a close it simply passes over
        // a filmstrip that is gone.
        if (QLatin1String(v.window) == QLatin1String("FilmstripRecorder")) ApplyDisplayPreferences();
        break;
    }
    // Runs after a key that matched no row as well, so the toolbar is refreshed in either case.
    UpdateToolbar();
}

}  // namespace zelkova
