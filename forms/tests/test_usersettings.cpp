/*
 * Saves, reads and deletes program settings through the nvforms functions and compares the results
 * with the current user's registry itself. The tests check return values first, then dump the
 * whole tree below kArea, so a stray key or value shows up as well as a missing one. They write to
 * the real registry, and the fixture's snapshot gives each test its own restore of that area.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "forms/usersettings.h"
#include "platform/registry/registry.h"
#include "forms/tests/registry_snapshot.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// Root of the settings area; an application is a key below it, a section a key below that, and a
// setting a string value in the section.
const char* const kArea = "SOFTWARE\\Norvale\\Program Settings";

// A key appears in the dump as its path followed by "|", and a value as the path of its key, "|"
// and name=text.
Lines areaDump() { return nvreg::dumpTree(HKEY_CURRENT_USER, kArea); }

// The settings area goes back to what it was when each test ends.
class UserSettings : public ::testing::Test {
private:
    // Taken when the fixture is built, before the test body, and destroyed after it. GoogleTest
    // makes a new fixture for each test, so this also holds when an ASSERT ends the body early.
    formstest::RegistrySnapshot m_area{HKEY_CURRENT_USER, kArea};
};

// The dump is sorted; the expected lines are written in the order of the tree.
Lines sorted(Lines lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(UserSettings, SavedValuesComeBackUnderTheirSection) {
    // Nothing has been saved yet, so the default comes back.
    EXPECT_EQ(nvforms::GetSetting("Zelkova", "Window Metrics", "Left", "100"), "100");
    ASSERT_EQ(nvforms::SaveSetting("Zelkova", "Window Metrics", "Left", "1200"), ERROR_SUCCESS);
    ASSERT_EQ(nvforms::SaveSetting("Zelkova", "Window Metrics", "Top", "300"), ERROR_SUCCESS);
    ASSERT_EQ(nvforms::SaveSetting("Zelkova", "Learn Options", "Mode", "2"), ERROR_SUCCESS);
    // Saving the same name again replaces the text; the dump below has one Left, with 1500.
    ASSERT_EQ(nvforms::SaveSetting("Zelkova", "Window Metrics", "Left", "1500"), ERROR_SUCCESS);
    ASSERT_EQ(nvforms::SaveSetting("CorvaneNormalization", "Settings", "LightSelected", ""), ERROR_SUCCESS);

    EXPECT_EQ(nvforms::GetSetting("Zelkova", "Window Metrics", "Left", "100"), "1500");
    // Names compare without regard to case, as the registry's do.
    EXPECT_EQ(nvforms::GetSetting("ZELKOVA", "window metrics", "top"), "300");
    // A stored empty text is a value, not a missing one.
    EXPECT_EQ(nvforms::GetSetting("CorvaneNormalization", "Settings", "LightSelected", "5"), "");
    EXPECT_EQ(nvforms::GetAllSettings("Zelkova", "Window Metrics"), (Pairs{{"Left", "1500"}, {"Top", "300"}}));
    // A section that was not saved gives an empty list, not an error.
    EXPECT_EQ(nvforms::GetAllSettings("Zelkova", "Terminal Buttons"), Pairs{});
    EXPECT_EQ(areaDump(), sorted({
                              "SOFTWARE\\Norvale\\Program Settings|",
                              "SOFTWARE\\Norvale\\Program Settings\\CorvaneNormalization|",
                              "SOFTWARE\\Norvale\\Program Settings\\CorvaneNormalization\\Settings|",
                              "SOFTWARE\\Norvale\\Program Settings\\CorvaneNormalization\\Settings|LightSelected=",
                              "SOFTWARE\\Norvale\\Program Settings\\Zelkova|",
                              "SOFTWARE\\Norvale\\Program Settings\\Zelkova\\Learn Options|",
                              "SOFTWARE\\Norvale\\Program Settings\\Zelkova\\Learn Options|Mode=2",
                              "SOFTWARE\\Norvale\\Program Settings\\Zelkova\\Window Metrics|",
                              "SOFTWARE\\Norvale\\Program Settings\\Zelkova\\Window Metrics|Left=1500",
                              "SOFTWARE\\Norvale\\Program Settings\\Zelkova\\Window Metrics|Top=300",
                          }));
}

TEST_F(UserSettings, DeleteTakesAKeyOrAWholeSectionAndNothingElse) {
    ASSERT_EQ(nvforms::SaveSetting("Zelkova", "Window Metrics", "Left", "1"), ERROR_SUCCESS);
    ASSERT_EQ(nvforms::SaveSetting("Zelkova", "Window Metrics", "Top", "2"), ERROR_SUCCESS);
    ASSERT_EQ(nvforms::SaveSetting("Zelkova", "Learn Options", "Mode", "3"), ERROR_SUCCESS);
    ASSERT_EQ(nvforms::SaveSetting("Zelkova", "Terminal Buttons", "Button 1", "TRIG"), ERROR_SUCCESS);

    // With a key, DeleteSetting removes that one value; without the third argument it removes the
    // section and what is in it.
    EXPECT_EQ(nvforms::DeleteSetting("Zelkova", "Window Metrics", std::string("Top")), ERROR_SUCCESS);
    EXPECT_EQ(nvforms::GetSetting("Zelkova", "Window Metrics", "Top", "none"), "none");
    // Deleting what is already gone is reported, so a caller can tell it from a deletion that took
    // place.
    EXPECT_EQ(nvforms::DeleteSetting("Zelkova", "Window Metrics", std::string("Top")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(nvforms::DeleteSetting("Zelkova", "Learn Options"), ERROR_SUCCESS);
    EXPECT_EQ(nvforms::DeleteSetting("Zelkova", "Learn Options"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(nvforms::DeleteSetting("Zelkova", "Nothing Here", std::string("Key")), ERROR_FILE_NOT_FOUND);

    // "Left" survives the deletion of "Top" in the same section, and the untouched section keeps
    // its value, while "Learn Options" has lost its key too.
    EXPECT_EQ(areaDump(), sorted({
                              "SOFTWARE\\Norvale\\Program Settings|",
                              "SOFTWARE\\Norvale\\Program Settings\\Zelkova|",
                              "SOFTWARE\\Norvale\\Program Settings\\Zelkova\\Terminal Buttons|",
                              "SOFTWARE\\Norvale\\Program Settings\\Zelkova\\Terminal Buttons|Button 1=TRIG",
                              "SOFTWARE\\Norvale\\Program Settings\\Zelkova\\Window Metrics|",
                              "SOFTWARE\\Norvale\\Program Settings\\Zelkova\\Window Metrics|Left=1",
                          }));
}

// One set of names with at least one that has to be refused; what labels it in a failure message.
struct BadNames {
    const char* what;
    std::string app;
    std::string section;
    std::string key;
};

// Names that would reach outside their own section (or name nothing) touch nothing.
TEST_F(UserSettings, NamesOutsideTheAreaAreRefused) {
    ASSERT_EQ(nvforms::SaveSetting("Zelkova", "General", "Keep", "yes"), ERROR_SUCCESS);
    // This value lies beside the settings area, not in it, so that there is something outside to
    // be damaged.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "SOFTWARE\\Norvale\\Zelkova\\General", "Store", "kept"),
              ERROR_SUCCESS);
    // The dump covers the whole SOFTWARE tree rather than kArea, because a name with a path in it
    // could land outside the area.
    const Lines before = nvreg::dumpTree(HKEY_CURRENT_USER, "SOFTWARE");
    const BadNames cases[] = {
        {"empty app", "", "General", "Keep"},
        {"empty section", "Zelkova", "", "Keep"},
        {"empty key", "Zelkova", "General", ""},
        {"app with a path", "..\\..\\Zelkova", "General", "Keep"},
        {"section with a path", "Zelkova", "General\\Sub", "Keep"},
        {"section climbing out", "Zelkova", "..\\..\\Zelkova", "Store"},
    };
    for (const BadNames& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nvforms::SaveSetting(c.app, c.section, c.key, "x"), ERROR_INVALID_PARAMETER);
        // Reading has no error code, so a refused name looks like a missing setting and gives the
        // default.
        EXPECT_EQ(nvforms::GetSetting(c.app, c.section, c.key, "default"), "default");
        EXPECT_EQ(nvforms::DeleteSetting(c.app, c.section, c.key), ERROR_INVALID_PARAMETER);
        // The calls without a key must skip the "empty key" row: there the application and section
        // are valid, so DeleteSetting would really remove "General" and the comparison at the end
        // would fail.
        if (!c.key.empty()) {
            EXPECT_EQ(nvforms::DeleteSetting(c.app, c.section), ERROR_INVALID_PARAMETER);
            EXPECT_EQ(nvforms::GetAllSettings(c.app, c.section), Pairs{});
        }
    }
    // Covers the whole loop at once: after the refused saves and deletes the tree must equal the
    // one dumped before them.
    EXPECT_EQ(nvreg::dumpTree(HKEY_CURRENT_USER, "SOFTWARE"), before);
}

}  // namespace
