// The main window's menus: their tree with captions and shortcuts, the toolbar and list texts,
// the entries that follow the camera, the File menu's entries as it opens, and the windows that
// the menu entries and the view toolbar open.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QToolButton>

#include <cstdlib>
#include <string>
#include <vector>

#include "forms/buttons.h"
#include "forms/lists.h"
#include "forms/menus.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "imageview/DvImageView.h"
#include "programs/zelkova/mainwindow/frmoptions.h"
#include "programs/zelkova/tests/zelkova_testing.h"
#include "programs/zelkova/setup/dlgcommsetup.h"

namespace {

using namespace zelkovatest;

// Finds a menu of the running main window by its name. An entry that belongs to an array is asked
// for with its index in the name, as in "TargetLaser(0)". The reference points into the main
// window, so it must not be kept once that window has closed.
nvforms::Menu& menuOf(const char* name) {
    nvforms::Menu* m = zelkova::g_MainForm->menu(name);
    EXPECT_NE(m, nullptr) << name;
    return *m;
}

// Finds a widget anywhere below the main window, not just among its direct children. Name and type
// must both match: a widget of the right name that is not a T counts as not found.
template <class T>
T& child(const char* name) {
    T* found = zelkova::g_MainForm->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

// Compares whole names, case included, against the list of windows loaded at this moment, so a
// window that is loaded but hidden or covered counts as well as long as the list names it.
bool isLoaded(const char* name) {
    for (const std::string& n : loadedNames())
        if (n == name) return true;
    return false;
}

// A started program with no splash and nothing stored, one per test.
class MainMenus : public ::testing::Test {
protected:
    // The registry value has to be written before the program starts, since the start is what
    // reads it. A failed ASSERT here makes the test framework skip the test body, so the tests can
    // use g_MainForm without checking it again.
    void SetUp() override {
        ASSERT_TRUE(registerServers());
        setMachineValue("ZkSplashEnabled", "0");
        program.start();
        ASSERT_TRUE(zelkova::g_MainForm);
    }
    // The firmware level is a global that outlives the fixture, and some tests here raise it.
    // Setting it back to 0 keeps one test's level from deciding which entries the next test finds
    // enabled. This runs before the members below are destroyed.
    void TearDown() override { zelkova::g_FirmwareLevel = 0; }

    // The order of these two members matters. The registry is constructed first and destroyed
    // last, so the program starts with a clean registry and is gone before the registry is cleaned
    // up.
    CleanRegistry registry;
    Program program;
};

// Each row is looked up by name, so the order of the table proves nothing about the order on
// screen. The order is checked separately, for the File menu, further down.
TEST_F(MainMenus, TreeHasItsCaptionsShortcutsAndParents) {
    struct Row {
        const char* name;
        const char* parent;  // "": the menu bar
        const char* caption;
        const char* shortcut;
    };
    // An empty shortcut means that the entry must have none. Captions are compared exactly as
    // stored, so an ampersand, as in "&Beep Control...", is part of the expected text.
    const Row rows[] = {
        {"File", "", "File", ""},
        {"Burn", "File", "Save Parameters on Camera", "Ctrl+S"},
        {"Restore", "File", "Restore Defaults", ""},
        {"RestoreDecoder", "Restore", "Decoder", ""},
        {"RestoreAppMode", "Restore", "Application Mode", ""},
        {"RestoreBoth", "Restore", "Both", "Ctrl+Z"},
        {"SaveToFile", "File", "Save Camera Configuration To File...", "F7"},
        {"LoadFromFile", "File", "Load Configuration File TO Camera...", "F8"},
        {"ToPID", "File", "Copy Current to PID...", ""},
        {"FromPID", "File", "Copy PID to Current...", ""},
        {"SaveCurrentImage", "File", "Save Current Image", "F9"},
        {"ImageFiles", "File", "Load Image Files to Camera", "Ctrl+I"},
        {"UseCamera", "File", "Use Camera for Acquisition", "Ctrl+Q"},
        {"Preferences", "File", "Preferences...", ""},
        {"ExitMenu", "File", "Exit", ""},
        {"Settings", "", "Settings", ""},
        {"CamSettings", "Settings", "Application Mode...", "Ctrl+M"},
        {"IOSettings", "Settings", "IO Settings...", "Ctrl+F6"},
        {"menuMatchMode", "Settings", "&Match Mode Settings...", "Ctrl+O"},
        {"SymbologyMenu", "Settings", "Symbology and Verification...", "Ctrl+V"},
        {"Output", "Settings", "Output Settings...", "Ctrl+G"},
        {"menuBeepControl", "Settings", "&Beep Control...", "Ctrl+B"},
        {"Photometry", "Settings", "Photometry...", "Ctrl+P"},
        {"ConfigPartQueue", "Settings", "Configure Part Queue", "Ctrl+U"},
        {"TargetLaserMenu", "Settings", "Targeting Laser", ""},
        {"TargetLaser(0)", "TargetLaserMenu", "Off", ""},
        {"TargetLaser(1)", "TargetLaserMenu", "On", ""},
        {"TargetLaser(2)", "TargetLaserMenu", "2 Second Strobe", ""},
        {"Beeper", "Settings", "Beeper", "Shift+F5"},
        {"ResetStats", "Settings", "Reset Statistics", ""},
        {"SerialTCPSetup", "Settings", "Serial/TCP Settings...", "Ctrl+J"},
        {"Windows", "", "Windows", ""},
        {"Terminal", "Windows", "Terminal Window", "Ctrl+T"},
        {"Report", "Windows", "Report Window", "Ctrl+R"},
        {"Tune", "Windows", "Advanced Tuning", "Ctrl+A"},
        {"Chart", "Windows", "Charting Window", "Ctrl+H"},
        {"Filmstrip", "Windows", "Filmstrip Recorder", "Ctrl+F"},
        {"Network", "Windows", "Network Overview", "F12"},
        {"VerifyReport", "Windows", "&Verification Report", "F2"},
        {"Help", "", "Help", ""},
        {"About", "Help", "About Zelkova\u2122...", ""},
        {"Popup", "", "Popup", ""},
        {"RemoveCamButton(0)", "Popup", "Remove Camera Button", ""},
        {"TestMenu", "", "(Test)", ""},
        {"ShowHistogramWindow", "TestMenu", "Show Histogram Window", ""},
        {"ShowCrosshairs", "TestMenu", "Show Crosshair Overlay", ""},
        {"FPS", "TestMenu", "Show Frames / Sec", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        nvforms::Menu& m = menuOf(r.name);
        EXPECT_EQ(m.Caption().toStdString(), r.caption);
        EXPECT_EQ(m.Shortcut().toStdString(), r.shortcut);
        // A menu of the bar has no parent menu, and the null pointer is turned into an empty
        // string to match the table. "File" therefore compares "" with "", while "RestoreBoth"
        // compares "Restore" with "Restore", its direct parent and not the top menu.
        const nvforms::Menu* parent = m.parentMenu();
        EXPECT_EQ(parent ? parent->Name().toStdString() : std::string(), r.parent);
    }
    // The entries of a menu stand in design order, separators between the groups.
    std::vector<std::string> file;
    // Separators have no row in the table above, so each is written as "-" to make its place part
    // of the comparison.
    for (QAction* a : menuOf("File").subMenu()->actions()) file.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    // A submenu counts as one action here: "Restore Defaults" appears once and its three entries
    // do not. The texts carry no shortcut, so a shortcut written into an action's text would make
    // this fail.
    EXPECT_EQ(file, (std::vector<std::string>{"Save Parameters on Camera", "Restore Defaults", "-",
                                              "Save Camera Configuration To File...",
                                              "Load Configuration File TO Camera...", "-", "Copy Current to PID...",
                                              "Copy PID to Current...", "-", "Save Current Image",
                                              "Load Image Files to Camera", "Use Camera for Acquisition", "-",
                                              "Preferences...", "-", "Exit"}));
    // The pop-up and the test menu stay out of the bar.
    for (const auto& [name, visible] : {std::pair{"File", true}, {"Settings", true}, {"Windows", true},
                                        {"Help", true}, {"Popup", false}, {"TestMenu", false}})
        EXPECT_EQ(menuOf(name).Visible(), visible) << name;

    // For a look at the drop-downs as a user sees them.
    if (const char* shots = std::getenv("NORVALE_TEST_SHOTS"))
        for (const char* name : {"File", "Settings", "Windows", "Help"})
            menuOf(name).subMenu()->grab().save(QString::fromLocal8Bit(shots) +
                                                QStringLiteral("/zelkova_menu_%1.png").arg(QLatin1String(name)));
}

TEST_F(MainMenus, ToolbarCaptionsTipsAndListTextsComeFromTheStringTable) {
    struct Row {
        const char* toolbar;
        const char* key;
        const char* caption;
        const char* tip;
    };
    // Leading and trailing spaces count: the view toolbar's captions are padded, and "    Charts
    // " without its padding would not match. An empty tip means that the button must have none.
    const Row rows[] = {
        {"ViewToolbar", "terminal", "   Terminal   ", "Command Terminal Window"},
        {"ViewToolbar", "reports", "    Reports    ", "Camera Report Window"},
        {"ViewToolbar", "tune", "   Advanced   ", "Advanced Camera Tuning"},
        {"ViewToolbar", "chart", "    Charts    ", "Runtime Charts and Trends"},
        {"ViewToolbar", "filmstrip", "  Filmstrip   ", "Image Filmstrip and Recorder Window"},
        {"ViewToolbar", "network", "    Network    ", "Network Overview"},
        {"CamToolbar", "addcamera", "Add Camera", "Create a Camera Button"},
        {"CamToolbar", "control", "Take Control", "Take Programming Control of Camera"},
        {"ControlToolbar", "reports", "Hook Reports", "Request reports over serial connection"},
        // The load ends with the images button in its single-upload mode.
        {"ControlToolbar", "images", "Upload Image", "Upload single image over serial connection"},
        {"ControlToolbar", "live", "Turbo Live", ""},
        {"ControlToolbar", "photometry", "Photometry", ""},
        {"ControlToolbar", "learn", "Learn", "Learn Photometry and Decoder Settings"},
        {"ControlToolbar", "roi", "ROI", "Define Region of Interest"},
    };
    // The ASSERT inside ends the whole test at the first missing button, because the lines after
    // it read through the pointer. A wrong caption or tip is merely recorded, and the remaining
    // rows are still checked.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.toolbar) + " " + r.key);
        nvforms::Button* b = child<nvforms::Toolbar>(r.toolbar).Buttons(r.key);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Caption().toStdString(), r.caption);
        EXPECT_EQ(b->ToolTipText().toStdString(), r.tip);
    }
    // The drop-down entries are looked up by key. The text of "oneimage" equals the button's own
    // caption checked above, which shows the mode the button is in, while "hookimages" keeps its
    // own text.
    nvforms::ButtonMenus& images = child<nvforms::Toolbar>("ControlToolbar").Buttons("images")->ButtonMenus();
    EXPECT_EQ(images.Item(QStringLiteral("oneimage"))->Text().toStdString(), "Upload Image");
    EXPECT_EQ(images.Item(QStringLiteral("hookimages"))->Text().toStdString(), "Hook Images");

    // Copies a list's entries in list order, from index 0 to ListCount() - 1. Comparing the result
    // with a vector therefore checks the number of entries and their order as well as the texts.
    auto items = [](nvforms::ComboBox& list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.ListCount(); ++i) out.push_back(list.List(i).toStdString());
        return out;
    };
    auto& compression = child<nvforms::ComboBox>("Compression");
    auto& filter = child<nvforms::ComboBox>("ReportFilter");
    EXPECT_EQ(items(compression), (std::vector<std::string>{"No Compression", "4:1 Compression", "8:1 Compression",
                                                            "16:1 Compression", "32:1 Compression"}));
    // Text() is the current choice. After the start it is the last of the five entries for the
    // compression, and the first of the two for the filter.
    EXPECT_EQ(compression.Text().toStdString(), "32:1 Compression");
    EXPECT_EQ(compression.toolTip().toStdString(), "Compression Ratio for images uploaded over serial connection");
    EXPECT_EQ(items(filter), (std::vector<std::string>{"All", "Failures"}));
    EXPECT_EQ(filter.Text().toStdString(), "All");
    EXPECT_EQ(filter.toolTip().toStdString(), "Filter Reports and Images for serial connection");
}

// The entries that EnableCameraMenus switches together. menuBeepControl is left out because it
// depends on the firmware level too, so it needs its own expected value in each case.
const char* const kCameraEntries[] = {"CamSettings",    "Photometry",     "Output",         "SymbologyMenu",
                                      "ResetStats",     "ConfigPartQueue", "ImageFiles",    "UseCamera",
                                      "IOSettings",     "TargetLaserMenu", "TargetLaser(0)", "TargetLaser(1)",
                                      "TargetLaser(2)", "Beeper",         "menuMatchMode"};

// The first half reads the state that the load left behind, so it has to come before the first
// call of EnableCameraMenus.
TEST_F(MainMenus, CameraEntriesFollowTheFocusAndBeepControlTheSoftwareLevel) {
    // As loaded, no camera has the focus; the two camera-writing File entries stay off too.
    for (const char* name : kCameraEntries) EXPECT_FALSE(menuOf(name).Enabled()) << name;
    EXPECT_FALSE(menuOf("menuBeepControl").Enabled());
    EXPECT_FALSE(menuOf("Burn").Enabled());
    EXPECT_FALSE(menuOf("Restore").Enabled());
    // Entries that open windows of no camera stay enabled.
    for (const char* name : {"Preferences", "SerialTCPSetup", "Terminal", "About", "ExitMenu"})
        EXPECT_TRUE(menuOf(name).Enabled()) << name;

    struct Case {
        int level;
        bool enable;
        bool beepControl;
    };
    // In these cases menuBeepControl is on when the menus are enabled and the level is 3 or more.
    // Each case starts from the state the one before it left: {3, false} must switch off what {4,
    // true} switched on, and {0, true} must bring the camera entries back while menuBeepControl
    // stays off.
    const Case cases[] = {{2, true, false}, {3, true, true}, {4, true, true}, {3, false, false}, {0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + (c.enable ? " enabled" : " disabled"));
        // The level must be in place before the call. The entries are set during the call, and
        // changing the global afterwards is not expected to move them.
        zelkova::g_FirmwareLevel = static_cast<int16_t>(c.level);
        program.main().EnableCameraMenus(c.enable);
        for (const char* name : kCameraEntries) EXPECT_EQ(menuOf(name).Enabled(), c.enable) << name;
        EXPECT_EQ(menuOf("menuBeepControl").Enabled(), c.beepControl);
    }
}

// The entries are switched on first, so that finding them disabled afterwards can be put down to
// the menu's opening and not to the state left by the load.
TEST_F(MainMenus, OpeningTheFileMenuWithoutCameraOrReportDisablesItsThreeEntries) {
    for (const char* name : {"LoadFromFile", "SaveToFile", "SaveCurrentImage"}) menuOf(name).setEnabled(true);
    // Emitting the signal by hand runs the handlers connected to it without popping up a menu,
    // which would need to be closed again.
    emit menuOf("File").subMenu()->aboutToShow();
    for (const char* name : {"LoadFromFile", "SaveToFile", "SaveCurrentImage"})
        EXPECT_FALSE(menuOf(name).Enabled()) << name;
}

// The windows are not closed between the cases, so each entry is also tried with the windows of
// the earlier cases still open.
TEST_F(MainMenus, WindowEntriesOpenTheirMonitorWindowOwnedByTheMainWindow) {
    const std::pair<const char*, const char*> cases[] = {
        {"Terminal", "BasicTerminal"},   {"Report", "BasicReport"},          {"Tune", "BasicTune"},
        {"Chart", "BasicChart"},         {"Filmstrip", "FilmstripRecorder"}, {"Network", "NetworkOverview"},
        {"VerifyReport", "VerificationReport"},
    };
    for (const auto& [entry, window] : cases) {
        SCOPED_TRACE(entry);
        menuOf(entry).action()->trigger();
        // The window is looked up right after the trigger, without running the event loop, so the
        // entry's handler has to have loaded and shown it by the time it returns.
        nvforms::Form* opened = nvforms::Forms::find(QString::fromLatin1(window));
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->isVisible());
        EXPECT_FALSE(opened->IsModal());
        // Ownership by the main window matters for the lifetime: Qt destroys a child window
        // together with its parent.
        EXPECT_EQ(opened->parentWidget(), &program.main());
        // Chosen again while open, the same window stays open.
        menuOf(entry).action()->trigger();
        // Comparing pointers catches a second instance of the same name, which a check by name
        // alone would let through.
        EXPECT_EQ(nvforms::Forms::find(QString::fromLatin1(window)), opened);
        EXPECT_TRUE(opened->isVisible());
    }
}

TEST_F(MainMenus, EntriesThatChangeTheCameraOpenNothingWithoutControl) {
    // No camera has the focus: asking for control tells there is no connection, so no settings
    // window opens; the part queue dialog needs a camera and opens nothing, without asking.
    const std::vector<std::string> before = loadedNames();
    // With the menus enabled, menuBeepControl still needs level 3, as the cases of the earlier
    // test show. At level 0 it would stay disabled and its handler could not be tried.
    zelkova::g_FirmwareLevel = 3;
    program.main().EnableCameraMenus(true);
    // The File menu's copy entries follow the connection (the reset at load disabled them);
    // enabled here so that their handlers run.
    for (const char* entry : {"ToPID", "FromPID"}) program.main().menu(entry)->setEnabled(true);
    // asksForControl tells whether choosing the entry must bring up the message about the missing
    // connection. Either way no window may be left loaded.
    struct Case {
        const char* entry;
        bool asksForControl;
    };
    const Case cases[] = {
        {"CamSettings", true},   {"IOSettings", true},    {"SymbologyMenu", true}, {"Output", true},
        {"menuBeepControl", true}, {"menuMatchMode", true}, {"Photometry", true},  {"ConfigPartQueue", false},
        {"ToPID", true},         {"FromPID", true},
    };
    // The expected message is announced before the trigger, because the prompt comes up and is
    // answered while the trigger is still running. checkAllAsked then verifies that the announced
    // message really appeared. The list of loaded windows is compared in every case, so a window
    // opened by one entry is reported under that entry's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        if (c.asksForControl) program.prompts().expectMessage(nvforms::vbOK).text("No Connection To Camera");
        menuOf(c.entry).action()->trigger();
        program.prompts().checkAllAsked();
        EXPECT_EQ(loadedNames(), before);
    }
}

TEST_F(MainMenus, CommSetupOpensModallyWithPollingHeldOffUntilItCloses) {
    bool suspended = false, modal = false, noCamera = false;
    QWidget* owner = nullptr;
    // The handler must be registered before the entry is triggered, because the trigger does not
    // return until the modal dialog has closed. The handler runs while the dialog is open, notes
    // what can be seen just then in the local variables, and unloads the dialog so that the
    // trigger can return. The checks follow afterwards. If the dialog is still open when the time
    // budget runs out, the last function records a failure with its name.
    nvforms::onModal(
        QStringLiteral("dlgCommSetup"),
        [&](nvforms::Form& dialog) {
            // Has to be read here, inside the dialog's run: by the time the trigger returns, the
            // suspension is over again.
            suspended = program.main().SerialHookSuspended();
            modal = dialog.IsModal();
            owner = dialog.parentWidget();
            noCamera = static_cast<zelkova::dlgCommSetup&>(dialog).Device() == nullptr;
            dialog.Unload();
        },
        kBudgetMs, [](const QString& name) { ADD_FAILURE() << name.toStdString() << " stayed open"; });
    menuOf("SerialTCPSetup").action()->trigger();
    // Zero pending handlers proves that the dialog did open and its handler was used. Without this
    // check, a dialog that never opened would show up merely as flags still at their starting
    // values.
    EXPECT_EQ(nvforms::pendingModalHandlers(), 0);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(suspended);
    EXPECT_TRUE(noCamera);
    EXPECT_EQ(owner, &program.main());
    // The other half of the rule: the hold on polling must end with the dialog, or the main window
    // would be left with it suspended.
    EXPECT_FALSE(program.main().SerialHookSuspended());
}

TEST_F(MainMenus, AboutOpensANewModalBox) {
    bool modal = false;
    QWidget* owner = nullptr;
    // Same pattern as for dlgCommSetup: the handler is registered first, runs while the box is
    // open and unloads it, which lets the trigger below return.
    nvforms::onModal(
        QStringLiteral("frmAbout"),
        [&](nvforms::Form& about) {
            modal = about.IsModal();
            owner = about.parentWidget();
            about.Unload();
        },
        kBudgetMs, [](const QString& name) { ADD_FAILURE() << name.toStdString() << " stayed open"; });
    menuOf("About").action()->trigger();
    EXPECT_EQ(nvforms::pendingModalHandlers(), 0);
    EXPECT_TRUE(modal);
    EXPECT_EQ(owner, &program.main());
    // The box must be gone from the loaded windows after it closes, and not just hidden, so that
    // the next choice of the entry has to load it anew.
    EXPECT_FALSE(isLoaded("frmAbout"));
}

TEST_F(MainMenus, PreferencesConfirmedWithChangesReachTheImageView) {
    auto& view = child<tamsynui::DvImageView>("ImageCtl");
    struct Case {
        const char* button;
        bool toggle;
        bool applied;
    };
    // A change marks the preferences changed even when Cancel then keeps the stored ones: they are
    // applied again. Without a change nothing is applied.
    const Case cases[] = {{"cmdCancel", true, true}, {"cmdOK", true, true}, {"cmdOK", false, false},
                          {"cmdCancel", false, false}};
    // Each case relies on the view matching the stored preference when it begins. The load
    // provides that for the first case, and the last line of the loop restores it for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.toggle ? " after a change" : " unchanged"));
        const bool before = view.TopTextMode();
        view.setTopTextMode(!before);  // drifted from the preference: only an apply puts it back
        bool modal = false;
        // Registered anew in each pass, since a handler serves one opening of the dialog; the
        // check for zero pending handlers below confirms that it was used up.
        nvforms::onModal(
            QStringLiteral("frmOptions"),
            [&](nvforms::Form& options) {
                modal = options.IsModal();
                auto* check = options.findChild<nvforms::CheckBox*>(QStringLiteral("TopTextCheck"));
                // The check box holds a number, not a bool: any nonzero value becomes 0, and 0
                // becomes 1. In the unchanged cases the box is not touched at all, because even
                // setting it could count as a change.
                if (c.toggle) check->setValue(check->Value() ? 0 : 1);
                options.findChild<nvforms::CommandButton*>(QString::fromLatin1(c.button))->press();
            },
            kBudgetMs, [](const QString& name) { ADD_FAILURE() << name.toStdString() << " stayed open"; });
        menuOf("Preferences").action()->trigger();
        EXPECT_EQ(nvforms::pendingModalHandlers(), 0);
        EXPECT_TRUE(modal);
        auto* options = program.main().options();
        ASSERT_NE(options, nullptr);
        const bool preference = static_cast<zelkova::frmOptions*>(options)->TopTextMode();
        // Only OK after a change stores the new value. With before = false, the first case (Cancel
        // after a change) leaves the preference false, and the second (OK after a change) makes it
        // true. The two unchanged cases then start from true and keep it.
        EXPECT_EQ(preference, c.toggle && std::string(c.button) == "cmdOK" ? !before : before);
        // Where nothing is applied, the view must still show the drifted value. In the third case
        // before is true, the view was set to false, and false is what must be found.
        EXPECT_EQ(view.TopTextMode(), c.applied ? preference : !before);
        // Puts the view back in line with the preference. After an unchanged case it still shows
        // the drift, and the next pass would otherwise take that drifted value for the stored
        // preference in before.
        view.setTopTextMode(preference);
    }
}

// The toolbar differs from the menu entries here: choosing an entry again keeps the window open,
// while a second click on its button closes it.
TEST_F(MainMenus, ViewToolbarTogglesItsWindow) {
    const std::pair<const char*, const char*> cases[] = {
        {"terminal", "BasicTerminal"}, {"reports", "BasicReport"},         {"tune", "BasicTune"},
        {"chart", "BasicChart"},       {"filmstrip", "FilmstripRecorder"}, {"network", "NetworkOverview"},
    };
    auto& bar = child<nvforms::Toolbar>("ViewToolbar");
    for (const auto& [key, window] : cases) {
        SCOPED_TRACE(key);
        // Clicks the real button widget, so the path from the widget through the toolbar to the
        // main window's handler is tried as well.
        bar.Buttons(key)->widget()->click();
        nvforms::Form* opened = nvforms::Forms::find(QString::fromLatin1(window));
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(opened->isVisible());
        // Open but behind the main window: a second click closes it rather than bringing it forward.
        program.main().raise();
        bar.Buttons(key)->widget()->click();
        // Checks that the window was unloaded and not just hidden. The pointer in opened is not
        // used past the second click, as the window may no longer exist.
        EXPECT_FALSE(isLoaded(window));
    }
}

// The window need not be gone when the trigger returns, so the event loop is run until g_MainForm
// has become null or the time budget is used up. The fixture's TearDown touches nothing but a
// global, so it works without a main window.
TEST_F(MainMenus, ExitClosesTheMainWindow) {
    menuOf("ExitMenu").action()->trigger();
    EXPECT_TRUE(windowtest::qtPumpUntil([] { return zelkova::g_MainForm.isNull(); }, kBudgetMs));
}

// Does not use the fixture, because its SetUp would start the program before the test could write
// the machine value.
TEST(MainMenusTestMenu, ShownOnlyWhenTheMachineValueAllowsIt) {
    ASSERT_TRUE(registerServers());
    // A null value means that the machine value is not written at all. Any text other than "0"
    // that is tried here with content shows the menu, so "yes" works as well as "1".
    const std::pair<const char*, bool> cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const auto& [value, shown] : cases) {
        SCOPED_TRACE(value ? value : "(absent)");
        // Registry and program live for one pass of the loop. Each case thus begins without the
        // value of the case before, and the program ends before its registry does.
        CleanRegistry registry;
        setMachineValue("ZkSplashEnabled", "0");
        // Must come before the start, because the menu's visibility is checked straight after it
        // with no further step that could apply the value.
        if (value) setMachineValue("ZelkovaTestMenu", value);
        Program program;
        program.start();
        ASSERT_TRUE(zelkova::g_MainForm);
        EXPECT_EQ(program.main().menu("TestMenu")->Visible(), shown);
    }
}

}  // namespace
