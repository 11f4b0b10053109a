// The preferences window as the main window uses it: one instance whose getters hold the stored
// preferences from its creation, shown modally again and again, each showing starting from what is
// stored; every use of a control marks a change, OK writes every value once something changed and
// nothing otherwise, Cancel writes nothing, and Ctrl+Tab turns the tabs. The settings store is the
// program's, made through its registered server, over this test's own registry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <cstdio>

#include "forms/controls.h"
#include "forms/core/twips.h"
#include "forms/fontmap.h"
#include "forms/tabstrip.h"
#include "forms/testing/scriptedprompter.h"
#include "forms/tests/forms_testing.h"
#include "forms/tests/registry_snapshot.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/mainwindow/frmoptions.h"
#include "programs/zelkova/tests/zelkova_windows_testing.h"
#include "settingsstore/zktalreghelper.h"
#include "testsupport/testsupport.h"

namespace {

using zelkova::frmOptions;

const std::string kProgramKey = "SOFTWARE\\Norvale\\Zelkova";
constexpr int kModalLimitMs = 30000;

// The ten values OK writes, as "section/key".
const char* const kWrittenValues[] = {
    "Connectivity/ImageRate",     "Connectivity/ReportRate",  "Connectivity/UseMaxInControl",
    "General/ImageSaveFormat",    "General/ImageSaveDirectory", "Image Display/PassColor",
    "Image Display/FailColor",    "Image Display/FontColor",  "Image Display/TopTextMode",
    "Image Display/ResultFont",
};

std::string sectionOf(const std::string& path) { return path.substr(0, path.find('/')); }
std::string keyOf(const std::string& path) { return path.substr(path.find('/') + 1); }

// A value of the program's per-user settings as the registry holds it.
std::optional<std::string> stored(const std::string& path) {
    return nvreg::getString(HKEY_CURRENT_USER, kProgramKey + "\\" + sectionOf(path), keyOf(path));
}
void store(const std::string& path, const std::string& value) {
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kProgramKey + "\\" + sectionOf(path), keyOf(path), value), 0);
}

// The user's hive file as it stands: any write replaces it.
struct HiveFile {
    bool exists = false;
    ino_t ino = 0;
    struct timespec mtime {};
    std::vector<std::string> tree;
    bool operator==(const HiveFile& o) const {
        return exists == o.exists && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && tree == o.tree;
    }
};
HiveFile userHive() {
    HiveFile h;
    struct stat st;
    if (::stat(nvreg::hiveFile(HKEY_CURRENT_USER).c_str(), &st) != 0) return h;
    h.exists = true;
    h.ino = st.st_ino;
    h.mtime = st.st_mtim;
    h.tree = nvreg::dumpTree(HKEY_CURRENT_USER);
    return h;
}

template <class T>
T& control(QWidget* form, const char* name) {
    T* found = form->findChild<T*>(QString::fromLatin1(name));
    if (!found) throw std::runtime_error(std::string("no control ") + name);
    return *found;
}

nvforms::FontChoice fontOf(IFontDisp* font) {
    nvcom::FontInfo info;
    EXPECT_TRUE(nvcom::GetFontInfo(font, &info));
    return {.name = info.name, .size = info.sizePoints, .bold = info.weight > 550, .italic = info.italic,
            .strikethrough = info.strikethrough, .underline = info.underline};
}

const nvforms::FontChoice kDefaultFont{.name = "Arial", .size = 19};

// What the window's controls show, one text per control.
std::vector<std::string> shownValues(QWidget* w) {
    std::vector<std::string> out;
    for (const char* list : {"cmbImageRate", "cmbReportRate", "cmbImgSave"})
        out.push_back(list + std::string("=") + std::to_string(control<nvforms::ComboBox>(w, list).ListIndex()));
    for (const char* box : {"optMaxInControl", "TopTextCheck"})
        out.push_back(box + std::string("=") + std::to_string(control<nvforms::CheckBox>(w, box).Value()));
    out.push_back("txtImgDirectory=" + control<nvforms::TextBox>(w, "txtImgDirectory").Text().toStdString());
    out.push_back("txtPassColor=" + std::to_string(control<nvforms::Label>(w, "txtPassColor").BackColor()));
    out.push_back("txtFailColor=" + std::to_string(control<nvforms::Label>(w, "txtFailColor").BackColor()));
    const auto& result = control<nvforms::Label>(w, "txtResultText");
    const nvforms::FontChoice f = result.fontChoice();
    out.push_back("txtResultText=" + std::to_string(result.ForeColor()) + " " + f.name + " " + std::to_string(f.size) +
                  " " + std::to_string(f.bold) + std::to_string(f.italic) + std::to_string(f.strikethrough) +
                  std::to_string(f.underline));
    return out;
}

class Preferences : public zelkovatest::WindowsTest {
protected:
    void SetUp() override {
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libzktalreghelper.so", "DllRegisterServer"), S_OK);
        newStore();
    }

    // A store with nothing cached, as the program makes it at start; the one before is released.
    static void newStore() {
        zelkova::g_RegHelper.reset();
        ASSERT_EQ(CoCreateInstance(CLSID_CRegHelper, nullptr, CLSCTX_INPROC_SERVER, _CRegHelper::IID_,
                                   zelkova::g_RegHelper.putVoid()),
                  S_OK);
        ASSERT_EQ(zelkova::g_RegHelper->Create(nvcom::Bstr("Zelkova")), S_OK);
    }

    frmOptions* load() {
        frmOptions* w = zelkova::LoadOptionsWindow();
        EXPECT_NE(w, nullptr);
        return w;
    }

    // Shows w modally and runs act inside, as the user would; a window still open afterwards
    // fails the case.
    static void showWith(frmOptions* w, const std::function<void(frmOptions&)>& act) {
        nvforms::onModal(
            QStringLiteral("frmOptions"), [&](nvforms::Form& f) { act(static_cast<frmOptions&>(f)); }, kModalLimitMs,
            [](const QString& name) { ADD_FAILURE() << name.toStdString() << " stayed open"; });
        w->Show(nvforms::vbModal);
        EXPECT_EQ(nvforms::pendingModalHandlers(), 0);
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(w->IsLoaded());
    }
    static void press(QWidget* w, const char* button) { control<nvforms::CommandButton>(w, button).press(); }

    // The folder picker, when it opens, is closed with this button.
    static void pickerAnswers(const char* button) {
        nvforms::onModal(
            QStringLiteral("dlgSelectFolder"), [button](nvforms::Form& f) { press(&f, button); }, kModalLimitMs,
            [](const QString& name) { ADD_FAILURE() << name.toStdString() << " stayed open"; });
    }

    formstest::RegistrySnapshot m_registry{HKEY_CURRENT_USER, ""};
    nvforms::ScriptedPrompter m_prompts;
};

TEST_F(Preferences, AnEmptyStoreGivesTheDefaultsFromCreationOn) {
    // Made as the window registry makes it: not loaded, nothing shown.
    const std::unique_ptr<frmOptions> made(new frmOptions());
    frmOptions* loaded = load();
    for (const frmOptions* w : {made.get(), loaded}) {
        EXPECT_FALSE(w->Changed());
        EXPECT_EQ(w->ImageRate(), 2);
        EXPECT_EQ(w->ReportRate(), 0);
        EXPECT_FALSE(w->MaxInControl());
        EXPECT_FALSE(w->TopTextMode());
        EXPECT_EQ(w->PassColor(), 65280u);
        EXPECT_EQ(w->FailColor(), 255u);
        EXPECT_EQ(w->FontColor(), 1811194u);
        EXPECT_EQ(fontOf(w->ResultFont().get()), kDefaultFont);
    }
    // A new font object on every call.
    EXPECT_NE(loaded->ResultFont().get(), loaded->ResultFont().get());
    EXPECT_FALSE(loaded->isVisible());
    // Nothing was written: the program's key holds no value.
    for (const std::string& line : nvreg::dumpTree(HKEY_CURRENT_USER, kProgramKey))
        EXPECT_EQ(line.back(), '|') << line;
}

TEST_F(Preferences, EachShowingShowsWhatIsStoredAndBadValuesAsTheirDefaults) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> values;
        int imageRateEntry, reportRateEntry, formatEntry;
        bool maxInControl, topText;
        unsigned pass, fail, text;
        nvforms::FontChoice font;
    };
    const Case cases[] = {
        {"nothing stored", {}, 2, 0, 0, false, false, 65280, 255, 1811194, kDefaultFont},
        {"every value stored",
         {{"Connectivity/ImageRate", "-1"}, {"Connectivity/ReportRate", "4"}, {"Connectivity/UseMaxInControl", "1"},
          {"General/ImageSaveFormat", "bmp"}, {"Image Display/PassColor", "16711680"},
          {"Image Display/FailColor", "65535"}, {"Image Display/FontColor", "0"}, {"Image Display/TopTextMode", "1"},
          {"Image Display/ResultFont", "Courier New,8.25,1,1,1,1"}},
         3, 4, 1, true, true, 0xFF0000, 0x00FFFF, 0,
         {.name = "Courier New", .size = 8.25, .bold = true, .italic = true, .strikethrough = true, .underline = true}},
        {"values that make no sense",
         {{"Connectivity/ImageRate", "4"}, {"Connectivity/ReportRate", "-1"}, {"General/ImageSaveFormat", "png"},
          {"Image Display/PassColor", "green"}, {"Image Display/FailColor", "-5"},
          {"Image Display/ResultFont", "Verdana,huge"}},
         2, 0, 0, false, false, 65280, 255, 1811194, {.name = "Verdana", .size = 19}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        formstest::RegistrySnapshot restore(HKEY_CURRENT_USER, "");
        newStore();  // the store caches what it read: each case reads its own registry
        for (const auto& [path, value] : c.values) store(path, value);
        zelkova::g_ImageSaveDirectory = "/srv/images/";
        frmOptions* w = load();
        showWith(w, [&](frmOptions& f) {
            EXPECT_EQ(control<nvforms::ComboBox>(&f, "cmbImageRate").ListIndex(), c.imageRateEntry);
            EXPECT_EQ(control<nvforms::ComboBox>(&f, "cmbReportRate").ListIndex(), c.reportRateEntry);
            EXPECT_EQ(control<nvforms::ComboBox>(&f, "cmbImgSave").ListIndex(), c.formatEntry);
            EXPECT_EQ(control<nvforms::CheckBox>(&f, "optMaxInControl").Value(), c.maxInControl ? 1 : 0);
            EXPECT_EQ(control<nvforms::CheckBox>(&f, "TopTextCheck").Value(), c.topText ? 1 : 0);
            EXPECT_EQ(control<nvforms::TextBox>(&f, "txtImgDirectory").Text(), "/srv/images/");
            EXPECT_EQ(control<nvforms::Label>(&f, "txtPassColor").BackColor(), c.pass);
            EXPECT_EQ(control<nvforms::Label>(&f, "txtFailColor").BackColor(), c.fail);
            EXPECT_EQ(control<nvforms::Label>(&f, "txtResultText").ForeColor(), c.text);
            EXPECT_EQ(control<nvforms::Label>(&f, "txtResultText").fontChoice(), c.font);
            EXPECT_FALSE(f.Changed());
            press(&f, "cmdCancel");
        });
        EXPECT_EQ(w->PassColor(), c.pass);
        EXPECT_EQ(fontOf(w->ResultFont().get()), c.font);
        EXPECT_TRUE(w->Unload());
    }
}

// Each control the user changes marks a change, and OK writes it with every other value and
// flushes the store; the getters give the new values and the next showing starts from them.
TEST_F(Preferences, OkWritesTheChangedValueWithEveryOtherOne) {
    struct Case {
        const char* name;
        std::function<void(frmOptions&, nvforms::ScriptedPrompter&)> change;
        const char* path;
        const char* written;
        std::function<void(const frmOptions&)> getter;
    };
    const Case cases[] = {
        {"\"None\" as the image rate",
         [](frmOptions& f, auto&) { control<nvforms::ComboBox>(&f, "cmbImageRate").setListIndex(3); },
         "Connectivity/ImageRate", "-1", [](const frmOptions& f) { EXPECT_EQ(f.ImageRate(), -1); }},
        {"8 reports a second",
         [](frmOptions& f, auto&) { control<nvforms::ComboBox>(&f, "cmbReportRate").setListIndex(4); },
         "Connectivity/ReportRate", "4", [](const frmOptions& f) { EXPECT_EQ(f.ReportRate(), 8); }},
        {"maximum rates in control",
         [](frmOptions& f, auto&) { control<nvforms::CheckBox>(&f, "optMaxInControl").setValue(1); },
         "Connectivity/UseMaxInControl", "1", [](const frmOptions& f) { EXPECT_TRUE(f.MaxInControl()); }},
        {"bitmaps", [](frmOptions& f, auto&) { control<nvforms::ComboBox>(&f, "cmbImgSave").setListIndex(1); },
         "General/ImageSaveFormat", "BMP", [](const frmOptions&) {}},
        {"a typed folder, kept as typed",
         [](frmOptions& f, auto&) { control<nvforms::TextBox>(&f, "txtImgDirectory").setText("images/today"); },
         "General/ImageSaveDirectory", "images/today",
         [](const frmOptions&) { EXPECT_EQ(zelkova::g_ImageSaveDirectory, "images/today"); }},
        {"the text on top",
         [](frmOptions& f, auto&) { control<nvforms::CheckBox>(&f, "TopTextCheck").setValue(1); },
         "Image Display/TopTextMode", "1", [](const frmOptions& f) { EXPECT_TRUE(f.TopTextMode()); }},
        {"a pass colour",
         [](frmOptions& f, nvforms::ScriptedPrompter& p) {
             p.expectColor(0x123456);
             press(&f, "btnPassColor");
         },
         "Image Display/PassColor", "1193046", [](const frmOptions& f) { EXPECT_EQ(f.PassColor(), 0x123456u); }},
        {"a text colour",
         [](frmOptions& f, nvforms::ScriptedPrompter& p) {
             p.expectColor(0xFFFFFF);
             press(&f, "btnFontColor");
         },
         "Image Display/FontColor", "16777215", [](const frmOptions& f) { EXPECT_EQ(f.FontColor(), 0xFFFFFFu); }},
        {"a font",
         [](frmOptions& f, nvforms::ScriptedPrompter& p) {
             p.expectFont({.name = "Times New Roman", .size = 10.5, .italic = true});
             press(&f, "btnFont");
         },
         "Image Display/ResultFont", "Times New Roman,10.5,0,1,0,0",
         [](const frmOptions& f) {
             EXPECT_EQ(fontOf(f.ResultFont().get()),
                       (nvforms::FontChoice{.name = "Times New Roman", .size = 10.5, .italic = true}));
         }},
    };
    const std::map<std::string, std::string> unchanged = {
        {"Connectivity/ImageRate", "2"},        {"Connectivity/ReportRate", "0"},
        {"Connectivity/UseMaxInControl", "0"},  {"General/ImageSaveFormat", "TIF"},
        {"General/ImageSaveDirectory", "/srv/images/"}, {"Image Display/PassColor", "65280"},
        {"Image Display/FailColor", "255"},     {"Image Display/FontColor", "1811194"},
        {"Image Display/TopTextMode", "0"},     {"Image Display/ResultFont", "Arial,19,0,0,0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        formstest::RegistrySnapshot restore(HKEY_CURRENT_USER, "");
        newStore();  // the store caches what it read: each case reads its own registry
        zelkova::g_ImageSaveDirectory = "/srv/images/";
        frmOptions* w = load();
        std::vector<std::string> chosen;
        showWith(w, [&](frmOptions& f) {
            c.change(f, m_prompts);
            EXPECT_TRUE(f.Changed());
            chosen = shownValues(&f);
            press(&f, "cmdOK");
        });
        EXPECT_TRUE(w->Changed());
        c.getter(*w);
        for (const auto& [path, value] : unchanged)
            EXPECT_EQ(stored(path), path == c.path ? c.written : value) << path;
        // The next showing starts from what was written, with nothing changed yet.
        const HiveFile written = userHive();
        showWith(w, [&](frmOptions& f) {
            EXPECT_FALSE(f.Changed());
            EXPECT_EQ(shownValues(&f), chosen);
            press(&f, "cmdOK");
        });
        c.getter(*w);
        EXPECT_EQ(userHive(), written);
        EXPECT_TRUE(w->Unload());
    }
}

// OK without a change neither writes nor flushes: a value another window left in the store's
// cache stays unwritten, and the hive file is not touched.
TEST_F(Preferences, OkWithoutAChangeWritesNothing) {
    store("Image Display/PassColor", "255");
    ASSERT_EQ(zelkova::g_RegHelper->SetAppSetting(nvcom::Bstr("Pending"), nvcom::Bstr("1"), nvcom::Bstr("Window Metrics")),
              S_OK);
    const HiveFile before = userHive();
    frmOptions* w = load();
    showWith(w, [](frmOptions& f) { press(&f, "cmdOK"); });
    EXPECT_FALSE(w->Changed());
    EXPECT_EQ(w->PassColor(), 255u);
    EXPECT_EQ(userHive(), before);
    EXPECT_EQ(stored("Window Metrics/Pending"), std::nullopt);
}

// Browse marks a change whatever the picker answers: a cancelled picker leaves the folder box as
// it was (so OK writes every value again, unchanged); a chosen folder gets a closing "/".
TEST_F(Preferences, BrowseMarksAChangeAndAChosenFolderEndsWithASlash) {
    testsupport::TempDir folder;
    struct Case {
        const char* pickerButton;
        std::string typed;
        std::string shown;
    };
    const Case cases[] = {
        {"btnCancel", folder.path(), folder.path()},
        {"btnOK", folder.path(), folder.path() + "/"},
        {"btnOK", folder.path() + "/", folder.path() + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pickerButton) + " from " + c.typed);
        formstest::RegistrySnapshot restore(HKEY_CURRENT_USER, "");
        newStore();  // the store caches what it read: each case reads its own registry
        zelkova::g_ImageSaveDirectory = c.typed;
        frmOptions* w = load();
        showWith(w, [&](frmOptions& f) {
            pickerAnswers(c.pickerButton);
            press(&f, "btnBrowse");
            EXPECT_TRUE(f.Changed());
            EXPECT_EQ(control<nvforms::TextBox>(&f, "txtImgDirectory").Text().toStdString(), c.shown);
            press(&f, "cmdOK");
        });
        for (const char* path : kWrittenValues) EXPECT_TRUE(stored(path).has_value()) << path;
        EXPECT_EQ(stored("General/ImageSaveDirectory"), c.shown);
        EXPECT_EQ(stored("Connectivity/ImageRate"), "2");
        EXPECT_EQ(zelkova::g_ImageSaveDirectory, c.shown);
        EXPECT_TRUE(w->Unload());
    }
}

// A chooser starts from the sample's colour or the result font; what it gives goes into the sample,
// a cancelled one leaves the sample; every use marks a change. Cancel then writes nothing.
TEST_F(Preferences, ChoosersStartFromTheSampleAndEveryUseMarksAChange) {
    struct Case {
        const char* button;
        const char* sample;
        bool textColor;
        std::optional<unsigned> answer;  // nothing: the chooser is cancelled
    };
    const Case cases[] = {
        {"btnPassColor", "txtPassColor", false, 0x00C0C0}, {"btnPassColor", "txtPassColor", false, std::nullopt},
        {"btnFailColor", "txtFailColor", false, 0x808080}, {"btnFailColor", "txtFailColor", false, std::nullopt},
        {"btnFontColor", "txtResultText", true, 0x000000},   {"btnFontColor", "txtResultText", true, std::nullopt},
    };
    store("Image Display/PassColor", "16711680");
    const HiveFile before = userHive();
    frmOptions* w = load();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.answer ? " answered" : " cancelled"));
        showWith(w, [&](frmOptions& f) {
            auto& sample = control<nvforms::Label>(&f, c.sample);
            const unsigned start = c.textColor ? sample.ForeColor() : sample.BackColor();
            if (c.answer) m_prompts.expectColor(*c.answer);
            else m_prompts.expectCancel(nvforms::PromptKind::Color);
            press(&f, c.button);
            ASSERT_FALSE(m_prompts.asked().empty());
            EXPECT_EQ(m_prompts.asked().back().color.color, start);
            EXPECT_EQ(c.textColor ? sample.ForeColor() : sample.BackColor(), c.answer.value_or(start));
            EXPECT_TRUE(f.Changed());
            press(&f, "cmdCancel");
        });
        EXPECT_TRUE(w->Changed());
        EXPECT_EQ(w->PassColor(), 0xFF0000u);
        EXPECT_EQ(w->FailColor(), 255u);
        EXPECT_EQ(w->FontColor(), 1811194u);
    }
    EXPECT_EQ(userHive(), before);
}

// A chosen font is the preference at once, also when the window is then cancelled; only OK would
// store it, and the next showing goes back to the stored one.
TEST_F(Preferences, AFontChosenThenCancelledStaysUntilTheNextShowing) {
    store("Image Display/ResultFont", "Courier New,12,1,0,0,0");
    const nvforms::FontChoice storedFont{.name = "Courier New", .size = 12, .bold = true};
    const nvforms::FontChoice chosen{.name = "Liberation Serif", .size = 8.25, .underline = true};
    const HiveFile before = userHive();
    frmOptions* w = load();
    showWith(w, [&](frmOptions& f) {
        m_prompts.expectFont(chosen);
        press(&f, "btnFont");
        EXPECT_EQ(m_prompts.asked().back().font.font, storedFont);
        EXPECT_EQ(control<nvforms::Label>(&f, "txtResultText").fontChoice(), chosen);
        // A cancelled chooser leaves the chosen font.
        m_prompts.expectCancel(nvforms::PromptKind::Font);
        press(&f, "btnFont");
        EXPECT_EQ(m_prompts.asked().back().font.font, chosen);
        press(&f, "cmdCancel");
    });
    EXPECT_TRUE(w->Changed());
    EXPECT_EQ(fontOf(w->ResultFont().get()), chosen);
    EXPECT_EQ(userHive(), before);
    showWith(w, [&](frmOptions& f) {
        EXPECT_EQ(control<nvforms::Label>(&f, "txtResultText").fontChoice(), storedFont);
        EXPECT_FALSE(f.Changed());
        press(&f, "cmdCancel");
    });
    EXPECT_EQ(fontOf(w->ResultFont().get()), storedFont);
}

// Under a locale that writes decimals with a comma, a stored "8.25" is read as 8.25 points and a
// chosen size is written with a point.
TEST_F(Preferences, FontSizesKeepTheirPointUnderACommaLocale) {
    formstest::SeparatorScope locale(',');
    store("Image Display/ResultFont", "Arial,8.25,0,0,0,0");
    frmOptions* w = load();
    EXPECT_DOUBLE_EQ(fontOf(w->ResultFont().get()).size, 8.25);
    showWith(w, [&](frmOptions& f) {
        EXPECT_DOUBLE_EQ(control<nvforms::Label>(&f, "txtResultText").fontChoice().size, 8.25);
        m_prompts.expectFont({.name = "Arial", .size = 10.5});
        press(&f, "btnFont");
        press(&f, "cmdOK");
    });
    EXPECT_EQ(stored("Image Display/ResultFont"), "Arial,10.5,0,0,0,0");
}

// Puts text in place of the user's hive file, as a writer would (a new file renamed in place).
void replaceUserHive(const std::string& text) {
    const std::string path = nvreg::hiveFile(HKEY_CURRENT_USER);
    testsupport::writeFile(path + ".new", text);
    ASSERT_EQ(::chmod((path + ".new").c_str(), 0600), 0);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

// A store that cannot write says why, and the window stays open with what the user chose, so
// nothing is taken for stored that is not; once the store can write again, OK stores it.
TEST_F(Preferences, AStoreThatCannotWriteKeepsTheWindowOpen) {
    store("Connectivity/ReportRate", "1");
    const std::string good = testsupport::readFile(nvreg::hiveFile(HKEY_CURRENT_USER));
    frmOptions* w = load();
    showWith(w, [&](frmOptions& f) {
        control<nvforms::ComboBox>(&f, "cmbReportRate").setListIndex(3);
        replaceUserHive("this is no hive\n[broken");
        m_prompts.expectMessage(nvforms::vbOK).style(nvforms::vbOKOnly);
        press(&f, "cmdOK");
        ASSERT_FALSE(m_prompts.asked().empty());
        EXPECT_EQ(m_prompts.asked().back().text,
                  "Could not open key HKCU\\ SOFTWARE\\Norvale\\Zelkova\\Connectivity\\ImageRate for writing "
                  "(error 1009)");
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.ReportRate(), 1);
        replaceUserHive(good);
        press(&f, "cmdOK");
    });
    EXPECT_EQ(w->ReportRate(), 4);
    EXPECT_EQ(stored("Connectivity/ReportRate"), "3");
    EXPECT_EQ(stored("Image Display/ResultFont"), "Arial,19,0,0,0,0");
}

// The close box cancels: nothing is written and the instance stays for the main window.
TEST_F(Preferences, TheCloseBoxCancels) {
    const HiveFile before = userHive();
    frmOptions* w = load();
    showWith(w, [](frmOptions& f) {
        control<nvforms::CheckBox>(&f, "optMaxInControl").setValue(1);
        f.close();
    });
    EXPECT_TRUE(w->Changed());
    EXPECT_FALSE(w->MaxInControl());
    EXPECT_EQ(userHive(), before);
}

// Sends Ctrl+Tab to the focus widget, as the keyboard does.
void ctrlTab() {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier, "\t");
    QApplication::sendEvent(focus, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Tab, Qt::ControlModifier, "\t");
    QApplication::sendEvent(focus, &up);
}

// Ctrl+Tab selects the next tab from whichever control has the focus, the last back to the first;
// the selected tab's panel stands at its place, the others are away and hidden.
TEST_F(Preferences, CtrlTabTurnsToTheNextTabAndItsPanel) {
    frmOptions* w = load();
    ASSERT_TRUE(windowtest::showActive(w));
    auto& tabs = control<nvforms::TabStrip>(w, "tbsOptions");
    const char* const focusIn[] = {"cmbReportRate", "txtImgDirectory", "btnFont", "cmdOK"};
    const int expectedTab[] = {2, 3, 1, 2};
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(focusIn[step]);
        auto& focus = control<nvforms::Control>(w, focusIn[step]);
        focus.SetFocus();
        ASSERT_TRUE(windowtest::qtPumpUntil([&] { return focus.isAncestorOf(QApplication::focusWidget()) ||
                                                         QApplication::focusWidget() == &focus; },
                                            5000));
        ctrlTab();
        EXPECT_EQ(tabs.SelectedItem()->Index(), expectedTab[step]);
        for (int panel = 0; panel < 3; ++panel) {
            const auto& p = control<nvforms::PictureBox>(w, QString("picOptions(%1)").arg(panel).toLatin1().constData());
            const bool selected = panel == expectedTab[step] - 1;
            const int place = selected ? frmOptions::kPanelLeft : frmOptions::kPanelAway;
            EXPECT_EQ(p.x(), nvforms::TwipsToPixelsX(place)) << panel;
            EXPECT_EQ(p.Visible(), selected) << panel;
        }
        // Selecting a tab changes nothing of the preferences.
        EXPECT_FALSE(w->Changed());
    }
}

// The window as the user sees it, tab by tab: as wide as the tab strip with its margin on both
// sides, the samples in their colours, every control of a panel inside the strip.
TEST_F(Preferences, EachTabShowsItsControlsInsideTheStrip) {
    store("Image Display/ResultFont", "Times New Roman,16,1,1,1,1");
    frmOptions* w = load();
    ASSERT_TRUE(windowtest::showActive(w));
    auto& tabs = control<nvforms::TabStrip>(w, "tbsOptions");
    EXPECT_EQ(w->clientArea()->width(), tabs.width() + 2 * tabs.x());
    EXPECT_EQ(w->Caption(), "Preferences");
    const char* const shots[] = {"zelkova_frmOptions_connectivity.png", "zelkova_frmOptions_general.png",
                                 "zelkova_frmOptions_display.png"};
    const std::vector<std::vector<const char*>> panelControls = {
        {"lblReportRate", "cmbReportRate", "lblImageRate", "cmbImageRate", "optMaxInControl"},
        {"lblImageSaveFormat", "cmbImgSave", "lblImageSaveDir", "txtImgDirectory", "btnBrowse"},
        {"txtPassColor", "btnPassColor", "txtFailColor", "btnFailColor", "txtResultText", "btnFont", "btnFontColor",
         "TopTextCheck"},
    };
    for (int tab = 1; tab <= 3; ++tab) {
        SCOPED_TRACE(tab);
        tabs.setSelectedItem(tabs.Tabs(tab));
        QApplication::processEvents();
        const QImage shown = formstest::shot(w, shots[tab - 1]);
        const QRect strip = tabs.geometry();
        for (const char* name : panelControls[tab - 1]) {
            const auto& c = control<QWidget>(w, name);
            EXPECT_TRUE(c.isVisible()) << name;
            const QRect inForm(c.mapTo(w->clientArea(), QPoint(0, 0)), c.size());
            EXPECT_TRUE(strip.contains(inForm)) << name;
        }
        if (tab == 3) {
            const QFont sampleFont = control<nvforms::Label>(w, "txtResultText").inner()->font();
            EXPECT_TRUE(sampleFont.bold() && sampleFont.italic() && sampleFont.underline() && sampleFont.strikeOut());
            for (const auto& [sample, colour] : {std::pair{"txtPassColor", QColor(0, 255, 0)},
                                                 std::pair{"txtFailColor", QColor(255, 0, 0)}}) {
                const auto& s = control<QWidget>(w, sample);
                const QPoint corner = s.mapTo(w, QPoint(4, 4));
                EXPECT_TRUE(formstest::near(shown.pixelColor(corner), colour)) << sample;
            }
        }
    }
}

}  // namespace
