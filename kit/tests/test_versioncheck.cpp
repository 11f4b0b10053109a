// The camera software version check: which cameras pass silently, which need the user's yes, and
// which are refused, with the boxes' texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/versioncheck.h"
#include "platform/version/fileversion.h"
#include "forms/testing/scriptedprompter.h"

namespace {

// Runs the version check over pairs of own and camera versions while a scripted prompter plays the
// user, so each row fixes the box shown, the button pressed and the verdict. The second test
// covers where the library's own version comes from: its file, or a value set for testing. The
// first test passes its own version explicitly and so does not depend on that setting.
enum class Box { None, Minor, Major };

struct Case {
    const char* own;
    const char* camera;
    Box box;
    // Read only when a box is expected; rows with Box::None hold 0 as a filler.
    int answer;  // the button the user presses on the box
    bool allowed;
};

}  // namespace

TEST(AccessVersionCheck, CamerasPassPromptOrAreRefusedByTheRule) {
    const Case cases[] = {
        {"1.0.0.0", "0.5.0.1", Box::None, 0, true},
        {"0.0.0.0", "0.5.0.1", Box::None, 0, true},
        {"1.1.0.40", "1.1.0.40", Box::None, 0, true},
        {"0.9.0.1", "0.9.0.1", Box::None, 0, true},
        {"1.2.0.7", "1.1.0.0", Box::None, 0, true},
        {"1.2.0.7", "0.0.0.0", Box::None, 0, true},
        {"1.1.0.40", "1.1.0.31", Box::Minor, nvforms::vbYes, true},
        {"1.1.0.40", "1.1.0.31", Box::Minor, nvforms::vbNo, false},
        {"1.1.0.40", "1.1.0.32", Box::None, 0, true},
        {"1.0.1.20", "1.0.1.13", Box::None, 0, true},
        {"1.0.1.20", "1.0.1.12", Box::Minor, nvforms::vbYes, true},
        {"1.0.1.20", "1.0.0.12", Box::Major, nvforms::vbOK, false},
        {"1.2.0.7", "2.0.0.0", Box::None, 0, true},
        {"1.2.0.7", "1.2.0.3", Box::None, 0, true},
        {"1.2.0.7", "0.9.3.1", Box::Major, nvforms::vbOK, false},
        {"1.2.0.7", "1.1", Box::Major, nvforms::vbOK, false},
        {"1.2.0.7", "1.x.0.1", Box::Major, nvforms::vbOK, false},
        {"1.0.1.20", "1.0.1.x", Box::Major, nvforms::vbOK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("own ") + c.own + ", camera " + c.camera);
        // Made anew for each row and before the check runs, so no expectation carries over from
        // one row to the next.
        nvforms::ScriptedPrompter prompts;
        if (c.box == Box::Minor)
            prompts.expectMessage(c.answer)
                .title("Minor Version Mismatch")
                .style(nvforms::vbYesNo | nvforms::vbExclamation)
                .text(std::string("The camera software is at a different build revision than Zelkova\r\n"
                                  "Camera Version = ") + c.camera + "\r\nZelkova Version = " + c.own +
                      "\r\nIt is recommended that you upgrade the camera software\r\n"
                      "Do you wish to connect anyway?");
        // This box offers only OK, so its answer cannot change the verdict: every such row expects
        // false.
        if (c.box == Box::Major)
            prompts.expectMessage(c.answer)
                .title("Major Version Mismatch!")
                .style(nvforms::vbOKOnly | nvforms::vbCritical)
                .text(std::string("You cannot connect to this camera as there is a software version mismatch\r\n"
                                  "Camera Version = ") + c.camera + "\r\nZelkova Version = " + c.own +
                      "\r\nYou must upgrade the camera software to connect with this version of Zelkova\r\n");
        EXPECT_EQ(zelkit::CheckCameraVersion(c.camera, c.own), c.allowed);
        // Catches a scripted box that never appeared; the verdict alone would not show it, as a
        // silent refusal also returns false.
        prompts.checkAllAsked();
    }
}

// The library checks cameras against its own file's version, which the build embeds.
TEST(AccessVersionCheck, OwnVersionComesFromTheBuildUnlessSet) {
    std::string built, withBuild, type, subtype;
    // The function's own address selects the module to read, so the expected version comes from
    // the file that holds the code.
    nvversion::GetFileVersionString(
        nvversion::ModulePathOf(reinterpret_cast<const void*>(&zelkit::OwnFileVersion)), built, withBuild, type, subtype);
    EXPECT_NE(built, "0.0.0.0");
    EXPECT_EQ(std::count(built.begin(), built.end(), '.'), 3) << built;
    EXPECT_EQ(zelkit::OwnFileVersion(), built);
    zelkit::SetOwnFileVersionForTesting("1.1.0.40");
    EXPECT_EQ(zelkit::OwnFileVersion(), "1.1.0.40");
    // The set value outlasts the call that made it, so it is undone here, and the last check
    // confirms that the file's version is back.
    zelkit::SetOwnFileVersionForTesting("");
    EXPECT_EQ(zelkit::OwnFileVersion(), built);
}
