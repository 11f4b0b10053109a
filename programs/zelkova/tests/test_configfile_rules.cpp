// The camera configuration file's lines, refusals and captions without a window.
#include <gtest/gtest.h>

#include "programs/zelkova/mainwindow/configfile_rules.h"

namespace {

using namespace zelkova;
using Lines = std::vector<std::string>;

struct SplitCase {
    const char* name;
    std::string text;
    Lines lines;
};

TEST(ConfigFileRules, LinesEndAtCrLfLfOrCr) {
    const SplitCase table[] = {
        {"empty", "", {}},
        {"crlf", "A\r\nB\r\n", {"A", "B"}},
        {"mixed ends", "A\nB\rC\r\nD", {"A", "B", "C", "D"}},
        {"empty lines kept", "A\r\n\r\n\nB\r\r", {"A", "", "", "B", ""}},
        {"cr lf split apart is one end", "A\r\n", {"A"}},
        {"blanks and case unchanged", "  gain 5 \r\n", {"  gain 5 "}},
    };
    for (const SplitCase& c : table) EXPECT_EQ(SplitConfigLines(c.text), c.lines) << c.name;
}

TEST(ConfigFileRules, WhichLinesAreSent) {
    const std::pair<std::string, ConfigLine> table[] = {
        {"", ConfigLine::Skip},           {"!SHOW OK", ConfigLine::Skip},   {"BEEP Y", ConfigLine::Send},
        {"; remark", ConfigLine::Send},   {" !x", ConfigLine::Send},        {"GAIN\t5", ConfigLine::Invalid},
        {std::string("A\0B", 3), ConfigLine::Invalid},                      {"A\x1b", ConfigLine::Invalid},
    };
    for (const auto& [line, kind] : table) EXPECT_EQ(ClassifyConfigLine(line), kind) << line;
}

TEST(ConfigFileRules, RefusalLines) {
    // A stray byte the line picked up in front of its "!" (NUL, a control byte, noise) hides nothing.
    const std::string yes[] = {"!GAIN ERROR", "!XERROR", "!GAIN ERROR bad", std::string("\0!GAIN ERROR", 12),
                               "\x06!EXPOSURE ERROR 3", "\xff!GAIN ERROR"};
    for (const std::string& line : yes) EXPECT_TRUE(IsRefusalLine(line)) << line;
    for (const char* no : {"GAIN ERROR", "!GAIN OK", "!GAIN error", "!", "", "ERROR", "x!GAIN ERROR", " !GAIN ERROR"})
        EXPECT_FALSE(IsRefusalLine(no)) << no;
}

TEST(ConfigFileRules, Captions) {
    EXPECT_EQ(LoadProgressCaption(10, 0), "10 Lines loaded,  0 errors reported");
    EXPECT_EQ(LoadProgressCaption(12, 1), "12 Lines loaded,  1 error reported");
    EXPECT_EQ(LoadProgressCaption(3, 2), "3 Lines loaded,  2 errors reported");
    EXPECT_FALSE(LoadFinalCaption(0).has_value());
    EXPECT_EQ(LoadFinalCaption(1), "1 error was reported:");
    EXPECT_EQ(LoadFinalCaption(7), "7 errors were reported:");
}

// A name typed without an extension gets ".ccf", so the load dialog's "*.ccf" lists the file; a
// name with any extension, a dot file's extension-less name and a trailing dot are the user's.
TEST(ConfigFileRules, SavePathsGetTheExtensionWhenTheNameHasNone) {
    const std::pair<std::string, std::string> table[] = {
        {"/home/u/simcam", "/home/u/simcam.ccf"},
        {"/home/u/simcam.ccf", "/home/u/simcam.ccf"},
        {"/home/u/simcam.txt", "/home/u/simcam.txt"},
        {"/home/u/.hidden", "/home/u/.hidden.ccf"},
        {"/home/u.d/simcam", "/home/u.d/simcam.ccf"},
        {"simcam", "simcam.ccf"},
    };
    for (const auto& [chosen, written] : table) EXPECT_EQ(ConfigSavePath(chosen), written) << chosen;
}

TEST(ConfigFileRules, DialogsStartInTheFolderUsedLastElseHome) {
    EXPECT_EQ(ConfigDialogFolder("", "/home/u"), "/home/u");
    EXPECT_EQ(ConfigDialogFolder("/srv/cams/a.ccf", "/home/u"), "/srv/cams");
    EXPECT_EQ(ConfigDialogFolder("a.ccf", "/home/u"), "/home/u");
}

// A stopped load says why, when the camera or its link ended it, and how many of the lines sent the
// camera refused.
TEST(ConfigFileRules, AStoppedLoadSaysWhyAndHowFarItCame) {
    using Lines = std::vector<std::string>;
    const struct {
        LoadStop why;
        int32_t sent, total, refused;
        Lines lines;
    } table[] = {
        {LoadStop::LogClosed, 10, 30, 0, {"Load stopped: 10 of 30 lines were sent to the camera."}},
        {LoadStop::CameraChanged, 0, 1, 0, {"Load stopped: 0 of 1 line was sent to the camera."}},
        {LoadStop::LinkLost, 10, 30, 1,
         {"Load stopped: the link to the camera is lost.", "10 of 30 lines were sent to the camera.",
          "The camera refused 1 of them."}},
        {LoadStop::LinkDropped, 4, 30, 0,
         {"Load stopped: the link dropped, and control went with it.", "4 of 30 lines were sent to the camera."}},
        {LoadStop::ControlLost, 12, 51000, 3,
         {"Load stopped: another client took or released control.", "12 of 51000 lines were sent to the camera.",
          "The camera refused 3 of them."}},
    };
    for (const auto& c : table) EXPECT_EQ(LoadStoppedLines(c.why, c.sent, c.total, c.refused), c.lines) << c.lines[0];
}

}  // namespace
