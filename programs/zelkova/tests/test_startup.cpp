// The start before the main window: the settings store, the image folder, and the one-time take-over
// of the sections that older versions kept in the runtime's own settings area.
#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "forms/usersettings.h"
#include "programs/zelkova/tests/zelkova_testing.h"

namespace {

using namespace zelkovatest;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A user whose home folder is a folder of the test's own (without a pictures folder, so images go to
// the home folder until a case makes one); the environment is put back afterwards.
class OwnHome {
public:
    OwnHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* v = std::getenv(name)) m_before.emplace_back(name, v);
        ::setenv("HOME", m_home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", m_home.file(".config").c_str(), 1);
    }
    ~OwnHome() {
        ::unsetenv("HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        for (const auto& [name, value] : m_before) ::setenv(name.c_str(), value.c_str(), 1);
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;
    std::string path() const { return m_home.path(); }
    std::string file(const std::string& name) const { return m_home.file(name); }

private:
    testsupport::TempDir m_home;
    std::vector<std::pair<std::string, std::string>> m_before;
};

TEST(ProgramStart, TakesOverTheOlderSectionsOnceAndWritesNothingWithoutThem) {
    ASSERT_TRUE(registerServers());
    struct Case {
        const char* name;
        Pairs oldMetrics;  // in the runtime's area, section "Window Metrics"
        Pairs oldLearn;    // section "Learn Options"
        const char* storedFolder;  // "ImageSaveDirectory" already in the store; nullptr: none
    };
    const Case cases[] = {
        {"first start", {}, {}, nullptr},
        {"metrics only", {{"BasicReport Left", "1200"}, {"UpWindows", "BasicInterface;BasicReport"}}, {}, nullptr},
        {"learn only", {}, {{"Depth", "3"}}, nullptr},
        {"both, with a folder", {{"BasicChart Top", "45"}}, {{"Depth", "2"}, {"Mode", "fast"}}, "/srv/images"},
    };
    const OwnHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanRegistry registry;
        for (const auto& [k, v] : c.oldMetrics) ASSERT_EQ(nvforms::SaveSetting("Zelkova", "Window Metrics", k, v), 0);
        for (const auto& [k, v] : c.oldLearn) ASSERT_EQ(nvforms::SaveSetting("Zelkova", "Learn Options", k, v), 0);
        if (c.storedFolder) storeValues("General", {{"ImageSaveDirectory", c.storedFolder}});
        const std::vector<std::string> before = nvreg::dumpTree(HKEY_CURRENT_USER, "SOFTWARE\\Norvale");
        zelkova::g_UsingImageFiles = true;

        zelkova::PrepareProgramState();

        EXPECT_FALSE(zelkova::g_UsingImageFiles);
        EXPECT_EQ(zelkova::g_ImageSaveDirectory, c.storedFolder ? c.storedFolder : home.path());
        const bool any = !c.oldMetrics.empty() || !c.oldLearn.empty();
        if (!any) {
            // Nothing to take over: the store was neither written nor flushed, the old area untouched.
            zelkova::ReleaseProgramState();
            EXPECT_EQ(nvreg::dumpTree(HKEY_CURRENT_USER, "SOFTWARE\\Norvale"), before);
            continue;
        }
        // Flushed at once: another reader of the store sees every pair before the program ends.
        for (const auto& [k, v] : c.oldMetrics) EXPECT_EQ(storedValue("Window Metrics", k), v) << k;
        for (const auto& [k, v] : c.oldLearn) EXPECT_EQ(storedValue("Learn Options", k), v) << k;
        // Both old sections are gone, also the one that held nothing.
        EXPECT_TRUE(nvforms::GetAllSettings("Zelkova", "Window Metrics").empty());
        EXPECT_TRUE(nvforms::GetAllSettings("Zelkova", "Learn Options").empty());
        zelkova::ReleaseProgramState();

        // The next start finds nothing more to take over and changes nothing.
        const std::vector<std::string> settled = nvreg::dumpTree(HKEY_CURRENT_USER, "SOFTWARE\\Norvale");
        zelkova::PrepareProgramState();
        zelkova::ReleaseProgramState();
        EXPECT_EQ(nvreg::dumpTree(HKEY_CURRENT_USER, "SOFTWARE\\Norvale"), settled);
    }
}

// Before the user chose a folder, images go to the desktop's pictures folder (the one the user's
// folder list names, else "Pictures" in the home folder) when it is there, else to the home folder;
// never to the folder the program was started in.
TEST(ProgramStart, TheImageFolderIsThePicturesFolderElseTheHomeFolder) {
    ASSERT_TRUE(registerServers());
    struct Case {
        const char* name;
        const char* userDirs;  // the user's folder list; nullptr: none
        const char* made;      // a folder made in the home folder; nullptr: none
        const char* expected;  // in the home folder; "": the home folder itself
    };
    const Case cases[] = {
        {"no pictures folder", nullptr, nullptr, ""},
        {"Pictures in the home folder", nullptr, "Pictures", "Pictures"},
        {"named in the folder list", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder", "Bilder"},
        {"named but not there", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Pictures", ""},
    };
    const testsupport::TempDir startedIn;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(startedIn.path())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnHome home;
        CleanRegistry registry;
        if (c.userDirs) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.file(".config"))));
            testsupport::writeFile(home.file(".config/user-dirs.dirs"), c.userDirs);
        }
        if (c.made) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.file(c.made))));
        }
        zelkova::PrepareProgramState();
        EXPECT_EQ(zelkova::g_ImageSaveDirectory, *c.expected ? home.file(c.expected) : home.path());
        zelkova::ReleaseProgramState();
    }
    QDir::setCurrent(before);
}

TEST(ProgramStart, FileExistsIsTrueOnlyForAFileThatIsThere) {
    const testsupport::TempDir dir;
    const std::string file = dir.file("image.tif");
    testsupport::writeFile(file, "II*");
    const std::pair<std::string, bool> cases[] = {
        {file, true}, {dir.file("missing.tif"), false}, {dir.path(), false}, {"", false},
        {std::string("bad\0name", 8), false},
    };
    for (const auto& [path, exists] : cases) EXPECT_EQ(zelkova::FileExists(path), exists) << path;
}

TEST(ProgramStart, ImageFormatFollowsThePreferenceInAnyCase) {
    ASSERT_TRUE(registerServers());
    const std::pair<const char*, bool> cases[] = {{nullptr, true}, {"TIF", true}, {"tif", true}, {"Tif", true},
                                                  {"BMP", false}, {"TIFF", false}};
    for (const auto& [stored, tif] : cases) {
        SCOPED_TRACE(stored ? stored : "(absent)");
        CleanRegistry registry;
        if (stored) storeValues("General", {{"ImageSaveFormat", stored}});
        zelkova::PrepareProgramState();
        EXPECT_EQ(zelkova::IsTifImageFormat(), tif);
        zelkova::ReleaseProgramState();
    }
}

}  // namespace
