// The start before the main window: the settings store, the image folder, and the one-time take-over
// of the sections that older versions kept in the runtime's own settings area.
#include <gtest/gtest.h>

#include <QDir>

#include "forms/usersettings.h"
#include "programs/zelkova/tests/zelkova_testing.h"

namespace {

using namespace zelkovatest;
using Pairs = std::vector<std::pair<std::string, std::string>>;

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
        EXPECT_EQ(zelkova::g_ImageSaveDirectory, c.storedFolder ? c.storedFolder : QDir::currentPath().toStdString());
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
