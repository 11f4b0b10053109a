// The setup windows' settings as the camera answers them, asked from a raw TCP client: an
// output's tag and a rule's criteria come in double quotes, a cleared output as two double quotes,
// external light as "EXTERNAL", a parameter set of none as "CLEAR"; the RTE output's polarity is
// kept at every level, the retry line carries its acquisition flag, the beeper six counts, and the
// match list one setting per entry from level 7.
#include "sim_testing.h"

#include <gtest/gtest.h>

using namespace camsim;
using namespace simtest;

namespace {

constexpr const char* kSetupAddress = "127.0.0.2";

// The command word of a line, as the acknowledgement names it.
std::string wordOf(const std::string& line) { return line.substr(0, line.find(' ')); }

struct Client {
    explicit Client(const CameraConfig& cfg) : cam(cfg) {
        started = cam.start();
        fd = started ? connectTcp(kSetupAddress, cam.port(Link::Command)) : -1;
    }
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
    // The lines of one answer: the value line and the acknowledgement, or the acknowledgement alone.
    std::vector<std::string> ask(const std::string& line, int lines) {
        sendCommand(fd, line);
        std::vector<std::string> got;
        for (int i = 0; i < lines; ++i) got.push_back(readLine(fd, 3000));
        return got;
    }
    std::string value(const std::string& key) { return ask(key + " ?", 2).front(); }

    Camera cam;
    bool started = false;
    int fd = -1;
};

CameraConfig atLevel(int level) {
    CameraConfig cfg = quietConfig(kSetupAddress);
    cfg.level = level;
    return cfg;
}

// What a fresh camera answers, level by level (0: the default camera, which keeps every level's).
TEST(CamsimSetupValues, AFreshCameraAnswersInTheFormTheWindowsRead) {
    struct Case {
        const char* key;
        const char* answer;  // the value line
    };
    const Case fromLevel4[] = {
        {"IOASSIGN OPTO_OUT1", "IOASSIGN OPTO_OUT1 \"PASS\""},
        {"IOASSIGN OPTO_OUT3", "IOASSIGN OPTO_OUT3 \"DV\""},
        {"IOASSIGN GPIO_OUT1", "IOASSIGN GPIO_OUT1 \"\""},
        {"SET_CRITERIA PASS", "SET_CRITERIA PASS \"BOOL\" \"\" \"\""},
        {"SET_CRITERIA ANGLE_FAILURE", "SET_CRITERIA ANGLE_FAILURE \"NOMINAL_DEV\" \"0\" \"15\""},
        {"SET_CRITERIA LOCATE_FAILURE", "SET_CRITERIA LOCATE_FAILURE \"MASK\" \"0x7FFFFFFF\" \"\""},
        {"SET_CRITERIA READ_A", "SET_CRITERIA READ_A \"INPUT_POS\" \"0\" \"0\""},
        {"SIGOUT RTE", "SIGOUT RTE H"},
        {"ASSIGNEX 3", "ASSIGNEX 3 CLEAR"},
        {"RETRYEX", "RETRYEX NONE 100 1 0 0 0 0 OFF 0 N"},
        {"OUTPUT BEEP", "OUTPUT BEEP 1 0 0 0 0 0"},
    };
    for (int level : {4, 8, 0}) {
        SCOPED_TRACE("level " + std::to_string(level));
        Client c(atLevel(level));
        ASSERT_TRUE(c.started);
        for (const Case& k : fromLevel4)
            EXPECT_EQ(c.ask(std::string(k.key) + " ?", 2), (std::vector<std::string>{k.answer, "!" + wordOf(k.key) + " OK"}));
    }
    // the RTE output's polarity and the first GPIO line's assignment below level 4 too
    Client old(atLevel(3));
    ASSERT_TRUE(old.started);
    EXPECT_EQ(old.value("SIGOUT RTE"), "SIGOUT RTE H");
    EXPECT_EQ(old.value("IOASSIGN GPIO_OUT1"), "IOASSIGN GPIO_OUT1 \"\"");
}

// A written setting is answered as the camera keeps it; each line is written, then asked.
TEST(CamsimSetupValues, WritesAreAnsweredAsTheCameraKeepsThem) {
    struct Case {
        const char* write;
        const char* key;
        const char* answer;  // the value line of the key's query afterwards
    };
    const Case cases[] = {
        // the editor writes a tag bare and "CLEAR" for none; a line read back is taken as well
        {"IOASSIGN GPIO_OUT2 READ_B", "IOASSIGN GPIO_OUT2", "IOASSIGN GPIO_OUT2 \"READ_B\""},
        {"IOASSIGN OPTO_OUT1 CLEAR", "IOASSIGN OPTO_OUT1", "IOASSIGN OPTO_OUT1 \"\""},
        {"IOASSIGN GPIO_OUT1 LIGHT_CTL_BIT_1", "IOASSIGN GPIO_OUT1", "IOASSIGN GPIO_OUT1 \"LIGHT_CTL_BIT_1\""},
        {"IOASSIGN GPIO_OUT3 \"GOOD\"", "IOASSIGN GPIO_OUT3", "IOASSIGN GPIO_OUT3 \"GOOD\""},
        {"IOASSIGN GPIO_OUT3 \"\"", "IOASSIGN GPIO_OUT3", "IOASSIGN GPIO_OUT3 \"\""},
        // criteria: "BOOL" ends in two blanks, "MASK" in one; each value comes back quoted
        {"SET_CRITERIA PASS BOOL  ", "SET_CRITERIA PASS", "SET_CRITERIA PASS \"BOOL\" \"\" \"\""},
        {"SET_CRITERIA LOCATE_FAILURE MASK 0x1F ", "SET_CRITERIA LOCATE_FAILURE",
         "SET_CRITERIA LOCATE_FAILURE \"MASK\" \"0x1F\" \"\""},
        {"SET_CRITERIA ANGLE_FAILURE MAX_MIN 200 50", "SET_CRITERIA ANGLE_FAILURE",
         "SET_CRITERIA ANGLE_FAILURE \"MAX_MIN\" \"200\" \"50\""},
        {"SET_CRITERIA READ_A INPUT_NEG 10 20", "SET_CRITERIA READ_A", "SET_CRITERIA READ_A \"INPUT_NEG\" \"10\" \"20\""},
        {"SET_CRITERIA FAIL BOOL", "SET_CRITERIA FAIL", "SET_CRITERIA FAIL \"BOOL\" \"\" \"\""},
        {"SET_CRITERIA DV \"BOOL\" \"\" \"\"", "SET_CRITERIA DV", "SET_CRITERIA DV \"BOOL\" \"\" \"\""},
        // the lighting: the dialog writes EXTERN, the camera reports EXTERNAL
        {"ILLUM EXTERN", "ILLUM", "ILLUM EXTERNAL"},
        {"ILLUM ON_AND_EXT", "ILLUM", "ILLUM ON_AND_EXT"},
        // a parameter set of none
        {"ASSIGNEX 4 0", "ASSIGNEX 4", "ASSIGNEX 4 CLEAR"},
        {"ASSIGNEX 4 3", "ASSIGNEX 4", "ASSIGNEX 4 3"},
        // the retry line: the acquisition flag after the light and its parameter set, the light as
        // the camera names it in either layout
        {"RETRYEX LIST 100 1 0 2 3 0 OFF 0 A", "RETRYEX", "RETRYEX LIST 100 1 0 2 3 0 OFF 0 A"},
        {"RETRYEX LIGHT 100 1 0 0 0 0 EXTERN 2 N", "RETRYEX", "RETRYEX LIGHT 100 1 0 0 0 0 EXTERNAL 2 N"},
        {"RETRYEX LIGHT 100 1 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 EXTERN 0 N", "RETRYEX",
         "RETRYEX LIGHT 100 1 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 EXTERNAL 0 N"},
        {"RETRYEX NONE 500 3 250", "RETRYEX", "RETRYEX NONE 500 3 250"},
        // the beeper's six counts
        {"OUTPUT BEEP 1 3 0 0 2 3", "OUTPUT BEEP", "OUTPUT BEEP 1 3 0 0 2 3"},
        // the match list, one entry at a time
        {"MATCH_LIST 3 \"LOT 42\"", "MATCH_LIST 3", "MATCH_LIST 3 \"LOT 42\""},
        {"MATCH_LIST 15 \"A*?\"", "MATCH_LIST 15", "MATCH_LIST 15 \"A*?\""},
    };
    for (int level : {8, 0}) {
        SCOPED_TRACE("level " + std::to_string(level));
        Client c(atLevel(level));
        ASSERT_TRUE(c.started);
        ASSERT_EQ(c.ask("CONTROL", 1).front(), "!CONTROL OK");
        for (const Case& k : cases) {
            SCOPED_TRACE(k.write);
            EXPECT_EQ(c.ask(k.write, 1).front(), "!" + wordOf(k.write) + " OK");
            EXPECT_EQ(c.value(k.key), k.answer);
        }
        // the other entries of the list keep their own values
        EXPECT_EQ(c.value("MATCH_LIST 1"), "MATCH_LIST 1 \"\"");
        EXPECT_EQ(c.cam.settings().count("MATCH_LIST"), 0u) << "no setting made of the first word alone";
        EXPECT_EQ(drain(c.fd, 50), 0u) << "nothing but the answers";
    }
}

// The match list and its switch belong to level 7 on; there are fifteen entries.
TEST(CamsimSetupValues, TheMatchListHasFifteenEntriesFromLevel7) {
    for (int level : {6, 7, 10}) {
        SCOPED_TRACE("level " + std::to_string(level));
        Client c(atLevel(level));
        ASSERT_TRUE(c.started);
        for (const char* key : {"MATCH_LIST 1", "MATCH_LIST 15", "MATCH_LIST_ENABLE"}) {
            SCOPED_TRACE(key);
            if (level < 7) {
                EXPECT_EQ(c.ask(std::string(key) + " ?", 1), std::vector<std::string>{"!" + wordOf(key) + " ERROR"});
            } else {
                EXPECT_EQ(c.ask(std::string(key) + " ?", 2)[1], "!" + wordOf(key) + " OK");
            }
        }
        EXPECT_EQ(c.ask("MATCH_LIST 16 ?", 1), std::vector<std::string>{"!MATCH_LIST ERROR"});
    }
}

}  // namespace
