// BasicInterface: its table, its design beyond the table, and how the program makes it.
#include "programs/zelkova/mainwindow/basicinterface.h"

#include "programs/zelkova/controls/zkstatusbar.h"

#include <span>

#include "forms/formbuilder.h"
#include "forms/imagelist.h"
#include "forms/labels.h"
#include "forms/lists.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "imageview/DvImageView.h"
#include "imageview/imageviewkinds.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/basicinterface_pictures.h"
#include "programs/zelkova/mainwindow/frmabout.h"
#include "programs/zelkova/mainwindow/frmhisto.h"
#include "programs/zelkova/mainwindow/monitorwindows.h"
#include "programs/zelkova/mainwindow/startup.h"

namespace zelkova {
namespace {

// The design's client area and the heights it gives; the rest follows them.
constexpr int kClientWidth = 15240;
// Sizes are in units of 15 to a screen pixel, as the gap below shows (30 for two pixels), so this
// height is 572 pixels.
constexpr int kClientHeight = 8580;
constexpr int kCamToolbarHeight = 630;
// This height is not taken off the image height, which is 8580 - 630 - 915 = 7035. The control
// toolbar starts hidden, and its design place, from 630 to 975, lies over the top of the image
// area.
constexpr int kControlToolbarHeight = 345;
constexpr int kStatusBarHeight = 915;
constexpr int kImageGap = 30;  // two screen pixels between the image and the view toolbar
constexpr int kImageHeight = kClientHeight - kCamToolbarHeight - kStatusBarHeight;

// IsMonitorWindowName knows a monitor window only by this list, so a name left out here is
// answered with false.
constexpr const char* kMonitorNames[] = {"BasicTerminal", "BasicReport", "BasicChart", "FilmstripRecorder",
                                         "NetworkOverview", "VerificationReport"};

// One toolbar button as plain data, read by addButtons. The pointers refer to string literals, so
// nothing here owns or frees them.
struct ButtonDesign {
    // Unique within its own toolbar only: "reports" is a key in both the view toolbar and the
    // control toolbar.
    const char* key;
    const char* caption;
    int style;
    const char* image;  // nullptr: none at design
    const char* tag;
};

// The camera toolbar's two buttons; the camera buttons join them at load.
constexpr ButtonDesign kCamButtons[] = {
    {"addcamera", "Add Camera", nvforms::tbrDefault, nullptr, ""},
    {"control", "Take Control", nvforms::tbrCheck, nullptr, ""},
};
// The view toolbar: each button toggles its monitor window; only "network" has its picture at design.
constexpr ButtonDesign kViewButtons[] = {
    {"terminal", "Terminal", nvforms::tbrCheck, nullptr, ""},
    {"reports", "Reports", nvforms::tbrCheck, nullptr, ""},
    {"tune", "Advanced", nvforms::tbrCheck, nullptr, ""},
    {"chart", "Charts", nvforms::tbrCheck, nullptr, ""},
    {"filmstrip", "Filmstrip", nvforms::tbrCheck, nullptr, ""},
    {"network", "Network", nvforms::tbrCheck, "network", ""},
};
// The control toolbar; the tag says for which cameras a button is shown.
constexpr ButtonDesign kControlButtons[] = {
    {"reports", "Hook Reports", nvforms::tbrCheck, "report", "serial"},
    {"reportfilter", "", nvforms::tbrPlaceholder, nullptr, "serial"},
    {"images", "Hook Images", nvforms::tbrDropdown, "live", "serial"},
    {"compression", "", nvforms::tbrPlaceholder, nullptr, "serial"},
    {"live", "Turbo Live", nvforms::tbrCheck, "live", "network"},
    {"photometry", "Photometry", nvforms::tbrCheck, "exposure", "both"},
    {"learn", "Learn", nvforms::tbrCheck, "quicklearn", "both"},
    {"roi", "ROI", nvforms::tbrCheck, "roi", "both"},
    {"imagefile", "Use Image Files", nvforms::tbrDefault, "tif", "none"},
    {"usecam", "Use Camera", nvforms::tbrDefault, "cam", "none"},
};

// Each key in these three tables both picks the picture from MainWindowPicture and names it in the
// image list, so toolbar buttons refer to pictures by key and the order here need not follow the
// buttons.
constexpr const char* kLargeKeys[] = {"addcamera", "control"};
constexpr const char* kViewKeys[] = {"reports", "terminal", "tune", "filmstrip", "chart", "network"};
// The image names in kControlButtons must appear here. They can differ from the button's own key:
// "photometry" shows "exposure", and both "images" and "live" show "live".
constexpr const char* kControlKeys[] = {"live", "grab", "report", "quicklearn", "roi", "exposure", "tif", "cam"};

// Adds the buttons in table order. The pictures are named by key, so the toolbar's image list has
// to be filled before its buttons refer to it.
void addButtons(nvforms::Toolbar& bar, std::span<const ButtonDesign> buttons) {
    // A null image becomes a default KeyOrIndex, which names no picture, instead of a key made
    // from a null pointer.
    for (const ButtonDesign& d : buttons) {
        const nvforms::KeyOrIndex image = d.image ? nvforms::KeyOrIndex(QString::fromLatin1(d.image))
                                                  : nvforms::KeyOrIndex();
        nvforms::Button* b = bar.Buttons().Add(0, QString::fromLatin1(d.key), QString::fromLatin1(d.caption),
                                               d.style, image);
        // The tag is not an argument of Add, so it is set afterwards, and only when Add gave a
        // button.
        if (b) b->setTag(QString::fromLatin1(d.tag));
    }
}

// N comes from the array itself, so a key added to a table is picked up without a count to keep in
// step. The disabled flag changes the picture asked for but not its key.
template <std::size_t N>
void fillList(nvforms::ImageList& list, const char* const (&keys)[N], int pixels, bool disabled = false) {
    list.setUseMaskColor(false);
    for (const char* key : keys) {
        const QString k = QString::fromLatin1(key);
        list.ListImages().Add(0, k, MainWindowPicture(k, pixels, disabled));
    }
}

}  // namespace

// The comparison is exact, including case: "BasicChart" is a monitor window and "basicchart" is
// not.
bool IsMonitorWindowName(const QString& name) {
    for (const char* monitor : kMonitorNames)
        if (name == QLatin1String(monitor)) return true;
    return false;
}

// Registers the image view and status bar kinds before the main window's table, which names both
// as control kinds. The factory given here only constructs the window; it does not set g_MainForm
// or the main services, which Create does.
void RegisterMainWindowForms() {
    tamsynui::RegisterImageViewKinds();
    RegisterStatusBarKind();
    nvforms::RegisterFormSpec("zelkova", BasicInterface::kSpec, [] { return new BasicInterface(); });
    RegisterMonitorForms();
    RegisterHistogramForm();
}

// In the order the window makes them: the image lists before the toolbars that show them.
const nvforms::FormSpec BasicInterface::kSpec{
    .name = "BasicInterface",
    .caption = "- Zelkova\u2122",
    .clientWidth = kClientWidth,
    .clientHeight = kClientHeight,
    .font = {.name = "Microsoft Sans Serif", .size = 8.25},
    .rows = {
        {.name = "LargeButtonImages", .kind = "ImageList", .hasRect = false},
        {.name = "LargeButtonImagesDisabled", .kind = "ImageList", .hasRect = false},
        {.name = "ImageList1", .kind = "ImageList", .hasRect = false},
        {.name = "ControlImages", .kind = "ImageList", .hasRect = false},
        {.name = "CamToolbar", .kind = "Toolbar", .rect = {0, 0, kClientWidth, kCamToolbarHeight},
         .placed = nvforms::Placed::Spec},
        {.name = "ControlToolbar", .kind = "Toolbar",
         .rect = {0, kCamToolbarHeight, kClientWidth, kControlToolbarHeight}, .placed = nvforms::Placed::Spec,
         .visible = false},
        {.name = "ReportFilter", .kind = "ComboBox", .rect = {3000, 15, 1215, 315}, .container = "ControlToolbar",
         .style = nvforms::vbComboDropdownList},
        // As wide as its longest entry, "32:1 Compression", needs in the Liberation face.
        {.name = "Compression", .kind = "ComboBox", .rect = {5400, 15, 1935, 315}, .container = "ControlToolbar",
         .style = nvforms::vbComboDropdownList},
        {.name = "ViewToolbar", .kind = "Toolbar",
         .rect = {kClientWidth - kViewToolbarWidth, kCamToolbarHeight, kViewToolbarWidth, kImageHeight}},
        {.name = "ImageCtl", .kind = "DvImageView",
         .rect = {0, kCamToolbarHeight, kClientWidth - kViewToolbarWidth - kImageGap, kImageHeight}},
        {.name = "ZkStatusBar1", .kind = "ZkStatusBar",
         .rect = {0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight},
         .placed = nvforms::Placed::Spec},
        {.name = "UpdateTimer", .kind = "Timer", .hasRect = false, .interval = 0},
        {.name = "SerialHook", .kind = "Timer", .hasRect = false, .interval = 0},
        {.name = "DisconnectTimer", .kind = "Timer", .hasRect = false, .interval = 2000},
        {.name = "FPSTimer", .kind = "Timer", .hasRect = false, .interval = 2000},
        {.name = "SplashTimer", .kind = "Timer", .hasRect = false, .enabled = false, .interval = 0},
        {.name = "ClearInfoTimer", .kind = "Timer", .hasRect = false, .interval = 0},
        {.name = "TriggerTimer", .kind = "Timer", .hasRect = false, .enabled = false, .interval = 0},
        {.name = "tmrExternalUpdateScheduled", .kind = "Timer", .hasRect = false, .enabled = false,
         .interval = 100},
    }};

// Registers a factory under the main window's name and then asks for that name, which makes the
// window. Code that needs the running program's main window has to come through here, not through
// the factory in RegisterMainWindowForms.
BasicInterface* BasicInterface::Create() {
    const QString name = QString::fromLatin1(kMainWindowName);
    // The program-wide pointer is set as the window is made, before its load runs.
    nvforms::Forms::Register(name, [] {
        // The constructor has finished before the two assignments that follow, so code it runs
        // cannot reach this window through g_MainForm or the main services.
        auto* form = new BasicInterface();
        g_MainForm = form;
        SetMainServices(form);
        return form;
    });
    // The cast gives null if the name does not lead to a BasicInterface, so the result can be
    // null.
    return dynamic_cast<BasicInterface*>(nvforms::Forms::get(name));
}

// Builds the controls from kSpec, applies the rest of the design, then connects the events. The
// splash window is loaded last, unless the machine value ZkSplashEnabled is exactly "0".
BasicInterface::BasicInterface() {
    // The kinds are registered here as well, because a window made through Create need not have
    // passed through RegisterMainWindowForms, and kSpec has rows of both kinds.
    tamsynui::RegisterImageViewKinds();
    RegisterStatusBarKind();
    using F = BasicInterface;
    // The last argument is the design step. It uses the image list and toolbar members straight
    // away, so it depends on the member rows having been filled in.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"SplashTimer", "Timer", &F::SplashTimer_Timer},
                           {"CamToolbar", "MouseDown", &F::CamToolbar_MouseDown},
                           {"CamToolbar", "ButtonClick", &F::CamToolbar_ButtonClick},
                           {"DisconnectTimer", "Timer", &F::DisconnectTimer_Timer},
                           {"UpdateTimer", "Timer", &F::UpdateTimer_Timer},
                           {"ViewToolbar", "ButtonClick", &F::ViewToolbar_ButtonClick},
                           {"LargeButtonImages", &F::LargeButtonImages},
                           {"LargeButtonImagesDisabled", &F::LargeButtonImagesDisabled},
                           {"ImageList1", &F::ImageList1},
                           {"ControlImages", &F::ControlImages},
                           {"CamToolbar", &F::CamToolbar},
                           {"ControlToolbar", &F::ControlToolbar},
                           {"ReportFilter", &F::ReportFilter},
                           {"Compression", &F::Compression},
                           {"ViewToolbar", &F::ViewToolbar},
                           {"ImageCtl", &F::ImageCtl},
                           {"ZkStatusBar1", &F::ZkStatusBar1},
                           {"UpdateTimer", &F::UpdateTimer},
                           {"SerialHook", &F::SerialHook},
                           {"DisconnectTimer", &F::DisconnectTimer},
                           {"FPSTimer", &F::FPSTimer},
                           {"SplashTimer", &F::SplashTimer},
                           {"ClearInfoTimer", &F::ClearInfoTimer},
                           {"TriggerTimer", &F::TriggerTimer},
                           {"tmrExternalUpdateScheduled", &F::tmrExternalUpdateScheduled},
                       },
                       [this] { setDesignProperties(); });
    // The event adaptors are members of the window, so their signals can be connected once here,
    // before there is a coordinator or a connection to listen to.
    nvforms::ConnectGuarded(&m_coordEvents, &zelkit::EventAdaptor::OnDeviceDiscovered, this,
                            &BasicInterface::m_coord_OnDeviceDiscovered);
    nvforms::ConnectGuarded(&m_coordEvents, &zelkit::EventAdaptor::OnDeviceFocus, this,
                            &BasicInterface::m_coord_OnDeviceFocus);
    nvforms::ConnectGuarded(&m_iconnEvents, &zelkit::EventAdaptor::OnControlStatusChanged, this,
                            &BasicInterface::m_iconn_OnControlStatusChanged);
    wireRecordDisplay();
    wireOverlays();
    wireCameraState();
    wireControlToolbar();
    wireCommands();
    // The table above stores SerialHook in its member but has no event row for it, so the handler
    // is connected by hand. This must follow BuildForm, which fills the pointer.
    connect(SerialHook, &nvforms::TimerControl::Timer, this, &BasicInterface::SerialHook_Timer);
    // Initialize: the splash is made now and shown by the load.
    if (machineValue("ZkSplashEnabled") != "0") m_splash = LoadAboutBox();
}

BasicInterface::~BasicInterface() {
    // More than one window can exist, since the registry's factory makes one that never becomes
    // the main services. Without this test, destroying such a window would cut the running main
    // window off from its services.
    if (MainServices() == this) SetMainServices(nullptr);
    // A window made and dropped without its load and close (a listing of tables) takes its splash along.
    if (m_splash) m_splash->Unload();
}

// Pictures go first because the buttons added next name them by key.
void BasicInterface::setDesignProperties() {
    addPictures();
    addToolbarButtons();
    addMenus();
}

void BasicInterface::addPictures() {
    fillList(*LargeButtonImages, kLargeKeys, kLargePicturePixels);
    // Holds the same keys as the normal list, so one key finds a button's picture in either state.
    fillList(*LargeButtonImagesDisabled, kLargeKeys, kLargePicturePixels, true);
    addCameraPictures();
    fillList(*ImageList1, kViewKeys, kViewPicturePixels);
    fillList(*ControlImages, kControlKeys, kControlPicturePixels);
}

void BasicInterface::addToolbarButtons() {
    addButtons(*CamToolbar, kCamButtons);
    // The view toolbar is a column at the right edge, as tall as the image area, so its buttons
    // run downwards.
    ViewToolbar->setOrientation(nvforms::cc3OrientationVertical);
    addButtons(*ViewToolbar, kViewButtons);
    // Set before the control buttons are added, since each picture key they carry refers to this
    // list.
    ControlToolbar->setImageList(ControlImages);
    // The toolbar is one picture high: its captions go beside the pictures to be seen at all.
    ControlToolbar->setTextAlignment(nvforms::tbrTextAlignRight);
    // The "reportfilter" and "compression" placeholders have no caption; they belong to the two
    // combo boxes that kSpec puts inside this toolbar. Moving or removing buttons ahead of them
    // calls for a look at the left edges there, 3000 and 5400.
    addButtons(*ControlToolbar, kControlButtons);
    // Looks the button up by key, so it works wherever the button stands in the table, but only
    // after addButtons has run. "images" is the one control button with the dropdown style, and
    // these two entries are its menu.
    nvforms::ButtonMenus& images = ControlToolbar->Buttons("images")->ButtonMenus();
    images.Add(0, QStringLiteral("oneimage"), QStringLiteral("Upload Image"));
    images.Add(0, QStringLiteral("hookimages"), QStringLiteral("Hook Images"));
}

}  // namespace zelkova
