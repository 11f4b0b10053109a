// The settings the simulated camera keeps at each firmware level, asked from a raw TCP client:
// every query the setup windows send at a level gets a well-formed value line and then its
// acknowledgement, a setting outside the level gets "!WORD ERROR", multi-word keys and quoted
// parameters round-trip exactly, versions map to their levels, and a contrast calibration line
// gives up the verification calibration.
#include "sim_testing.h"

#include <gtest/gtest.h>

#include <regex>

using namespace camsim;
using namespace simtest;

namespace {

// The queries of the setup windows, each with the levels at which a window sends it (typed from
// the windows' descriptions; 10 is the newest level).
struct Query {
    const char* key;
    int from, to;
};
const Query kQueries[] = {
    // main window
    {"BEEP", 2, 10}, {"TARGET", 2, 10}, {"TRIG", 2, 10}, {"TRIG U", 2, 10}, {"VERIFY", 2, 10},
    {"CALIBRATED", 9, 10}, {"CALIBRATED_STRING", 9, 10},
    {"ROI", 2, 10},
    // communications
    {"IP", 2, 10}, {"DHCP", 2, 10}, {"DOMAIN", 2, 10}, {"MACADDR", 2, 10}, {"TTY", 2, 10}, {"EIPENABLE", 3, 10},
    // part queue
    {"PARTQ", 2, 10}, {"PARTQFAIL", 2, 10}, {"PARTQFTP", 2, 6}, {"PARTQFTPEX", 7, 10}, {"PARTQCAPACITY", 4, 10},
    // I/O settings and assignment
    {"TE", 2, 10}, {"IO_MODE", 2, 10}, {"SIGOUT PASS", 2, 3}, {"SIGOUT RTE", 2, 10}, {"SIGOUT GPIO_OUT4", 4, 10},
    {"SIGOUT OPTO_OUT1", 4, 10}, {"IOASSIGN OPTO_OUT2", 4, 10}, {"IOASSIGN GPIO_OUT1", 2, 10},
    {"ASSIGNEX 2", 4, 10}, {"ASSIGNEX 6", 4, 10}, {"TD", 4, 10}, {"TBL", 4, 10},
    {"SET_CRITERIA MATCH_SET", 4, 10}, {"SET_CRITERIA CALIBRATE", 6, 10}, {"SET_CRITERIA MATCH_BIT_4", 7, 10},
    {"SET_CRITERIA LIGHT_CTL_BIT_1", 8, 10},
    // application mode, retries, photometry
    {"PHOTOEX", 2, 10}, {"ILLUM", 2, 10}, {"TIMEOUT READ", 2, 10}, {"DWELLTIME", 2, 10}, {"RETRYEX", 2, 10},
    {"XLIGHTCHANNELS", 8, 10}, {"MORPH", 2, 10}, {"NEGATIVE", 5, 10}, {"CONTRASTCAL", 9, 10},
    // output, beeper, match
    {"OKDEC", 2, 2}, {"RTE", 2, 2}, {"OUTPUT STANDARD OKDEC", 3, 10},
    {"OUTPUT TCP4 H_T", 3, 10}, {"OUTPUT TCP2 FIXED", 9, 10}, {"HEADER", 2, 2}, {"OUTPUT FORMAT", 2, 2}, {"OUTPUT BEEP", 2, 10},
    {"MATCHEX", 2, 10}, {"MATCH_LIST 1", 7, 10}, {"MATCH_LIST 15", 7, 10}, {"MATCH_LIST_ENABLE", 7, 10},
    // decoder table
    {"NUMDM", 2, 10}, {"CELL SAMPLE", 2, 10}, {"PROBE DIRECTION", 2, 10}, {"BARHGT MIN", 2, 10},
    {"BARCODE ENABLE", 2, 10}, {"BARQZ", 4, 10}, {"CONTRAST_REPORT", 4, 8}, {"XDIMENSION", 9, 10},
    {"NO_TOP_TIMING_BORDER", 4, 4}, {"DM_IGNORE_SINGLE_EDGES", 5, 10}, {"BCCHKSUM", 4, 4},
    {"BCCHKSUMEX BAR412", 5, 10}, {"BCCHKSUMEX BAR25", 5, 10}, {"BC_UPC_AS_EAN", 7, 10},
    // symbology, verification, lights
    {"NUMBC", 2, 10}, {"VERSTATUS", 4, 10}, {"VERENABLE CS", 4, 10}, {"VERENABLE AD", 4, 10},
    {"LIGHT_CTL", 8, 10}, {"WAVELENGTH", 8, 10}, {"XLIGHTCHANNEL_1_ALIASNAME", 8, 10},
    {"TARGET_CALIB_CONTRAST", 9, 10}, {"CALIBRATED 90", 9, 10}, {"CALIBRATED_STRING 30S_W", 9, 10},
    {"XLIGHTCONTRASTCAL 45Q", 9, 10},
};

// The form of a value where the windows read more than one word or a fixed set of words.
const std::pair<const char*, const char*> kForms[] = {
    {"IP", R"(SIMCAM 127\.0\.0\.\d+ 255\.0\.0\.0 0\.0\.0\.0)"},
    {"DHCP", "[YN]"},
    {"TTY", R"(\d+ [NEO] [78] [12] [NY])"},
    {"PARTQ", R"([NYR] \S+ \d+)"},
    {"PARTQFTP", R"("[^"]*" "[^"]*" [YN] [YN])"},
    {"PARTQFTPEX", R"("[^"]*" "[^"]*" [YN] [YN] \d+)"},
    {"TRIG", "[TC]"},
    {"TRIG U", R"("[^"]*")"},
    {"TARGET", "OFF|ON|T"},
    {"BEEP", "[YN]"},
    {"ROI", R"(\d+ \d+ \d+ \d+)"},
    {"CALIBRATED", "TRUE|FALSE"},
    {"CALIBRATED 90", "TRUE|FALSE"},
    {"XLIGHTCONTRASTCAL 45Q", R"(\d+ \d+ \d+)"},
    {"PHOTOEX", R"((AUTO|MANUAL)( \d+){6})"},
    {"VERENABLE CS", "[YN] [A-D] [A-D]"},
    {"VERSTATUS", "[A-D] [A-D]"},
    {"MORPH", R"((NONE|ERODE|DILATE|OPEN|CLOSE) [1-5])"},
    {"IO_MODE", R"(\S+ \d+)"},
    {"IOASSIGN OPTO_OUT2", R"("[A-Z_0-9]*")"},
    {"IOASSIGN GPIO_OUT1", R"("[A-Z_0-9]*")"},
    {"SET_CRITERIA MATCH_SET", R"("[A-Z_]+" "[^"]*" "[^"]*")"},
    {"SET_CRITERIA CALIBRATE", R"("[A-Z_]+" "[^"]*" "[^"]*")"},
    {"SET_CRITERIA MATCH_BIT_4", R"("[A-Z_]+" "[^"]*" "[^"]*")"},
    {"SET_CRITERIA LIGHT_CTL_BIT_1", R"("[A-Z_]+" "[^"]*" "[^"]*")"},
    {"RETRYEX", R"([A-Z]+( \S+){6} [A-Z_]+ \d+ [AN])"},
    {"OUTPUT BEEP", R"([0-3]( [0-3]){5})"},
    {"MATCH_LIST 1", R"("[^"]*")"},
    {"OKDEC", R"([YN] "[^"]*" [YN] [YN] [0-3])"},
    {"OUTPUT STANDARD OKDEC", R"("[^"]*" [YN] (NONE|H|T|H_T))"},
    {"OUTPUT TCP4 H_T", R"("[^"]*" "[^"]*")"},
    {"OUTPUT TCP2 FIXED", R"(\d+)"},
};

std::string formOf(const std::string& key) {
    for (const auto& [k, form] : kForms)
        if (key == k) return form;
    return R"(\S.*)";
}

// One query's answer: the value line and the acknowledgement, or the refusal alone.
std::vector<std::string> ask(int fd, const std::string& line, int lines) {
    sendCommand(fd, line);
    std::vector<std::string> got;
    for (int i = 0; i < lines; ++i) got.push_back(readLine(fd, 3000));
    return got;
}

std::string firstWord(const std::string& key) { return key.substr(0, key.find(' ')); }

TEST(CamsimProfiles, EveryLevelAnswersExactlyTheQueriesOfItsWindows) {
    for (int level = 2; level <= kNewestLevel; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        CameraConfig cfg = quietConfig("127.0.0.2");
        cfg.level = level;
        Camera cam(cfg);
        ASSERT_TRUE(cam.start());
        int fd = connectTcp("127.0.0.2", cam.port(Link::Command));
        ASSERT_GE(fd, 0);
        for (const auto& q : kQueries) {
            SCOPED_TRACE(q.key);
            const std::string word = firstWord(q.key);
            if (level < q.from || level > q.to) {
                EXPECT_EQ(ask(fd, std::string(q.key) + " ?", 1), std::vector<std::string>{"!" + word + " ERROR"});
                continue;
            }
            const auto got = ask(fd, std::string(q.key) + " ?", 2);
            const std::string head = std::string(q.key) + " ";
            ASSERT_EQ(got[0].rfind(head, 0), 0u) << got[0];
            EXPECT_TRUE(std::regex_match(got[0].substr(head.size()), std::regex(formOf(q.key)))) << got[0];
            EXPECT_EQ(got[1], "!" + word + " OK");
        }
        EXPECT_EQ(drain(fd, 50), 0u) << "nothing but the answers";
        ::close(fd);
    }
}

// Levels outside the table's own (the default camera's version gives 0) keep every setting.
TEST(CamsimProfiles, TheDefaultCameraKeepsTheSettingsOfEveryLevel) {
    Camera cam(quietConfig("127.0.0.2"));
    EXPECT_EQ(firmwareLevelOf(kDefaultVersion), 0);
    const auto settings = cam.settings();
    for (const auto& q : kQueries) EXPECT_EQ(settings.count(q.key), 1u) << q.key;
}

TEST(CamsimProfiles, VersionsMapToTheirLevels) {
    const std::pair<const char*, int> cases[] = {
        {"0.9.3.1", 99}, {"1.0.1.13", 2}, {"1.0.0.7", 0}, {"1.1.0.32", 3}, {"1.3.2.0", 3}, {"1.4.0.0", 0},
        {"2.0.1.5", 5}, {"2.0.0.9", 4}, {"2.0.2.0", 4}, {"2.1.0.0", 6}, {"2.3.0.0", 8}, {"2.4.5.1", 9},
        {"2.5.0.0", 4}, {"3.2.0.0", 10}, {"4.0.0.0", 0}, {kDefaultVersion, 0}};
    for (const auto& [version, level] : cases) EXPECT_EQ(firmwareLevelOf(version), level) << version;
    for (int level = 2; level <= kNewestLevel; ++level) {
        EXPECT_EQ(firmwareLevelOf(versionOfLevel(level)), level);
        CameraConfig cfg = quietConfig("127.0.0.2");
        cfg.level = level;
        Camera cam(cfg);
        EXPECT_NE(cam.deviceInfoText().find(" " + versionOfLevel(level)), std::string::npos) << "announced";
    }
}

// Keys of more than one word are told apart from their first word, a write is stored under the
// longest key it begins with, and what was sent comes back exactly, quotes and blanks included.
TEST(CamsimProfiles, MultiWordKeysAndQuotedParametersRoundTrip) {
    CameraConfig cfg = quietConfig("127.0.0.2");
    cfg.level = 9;
    Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    int fd = connectTcp("127.0.0.2", cam.port(Link::Command));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ask(fd, "CONTROL", 1)[0], "!CONTROL OK");
    struct Write {
        const char* line;
        const char* query;    // its query
        const char* answer;   // the value line
    };
    const Write writes[] = {
        {"TRIG U \"Go  now\"", "TRIG U ?", "TRIG U \"Go  now\""},
        {"TRIG T", "TRIG ?", "TRIG T"},
        {"TIMEOUT READ 2500", "TIMEOUT READ ?", "TIMEOUT READ 2500"},
        {"SIGOUT GPIO_OUT2 L", "SIGOUT GPIO_OUT2 ?", "SIGOUT GPIO_OUT2 L"},
        {"IOASSIGN GPIO_OUT1 \"\"", "IOASSIGN GPIO_OUT1 ?", "IOASSIGN GPIO_OUT1 \"\""},
        {"VERENABLE CS N A C", "VERENABLE CS ?", "VERENABLE CS N A C"},
        {"BCCHKSUMEX BAR412 ON OFF", "BCCHKSUMEX BAR412 ?", "BCCHKSUMEX BAR412 ON OFF"},
        {"SET_CRITERIA LOCATE_FAILURE \"MASK\" \"0xFF\" \"\"", "SET_CRITERIA LOCATE_FAILURE ?",
         "SET_CRITERIA LOCATE_FAILURE \"MASK\" \"0xFF\" \"\""},
        {"DOMAIN plant-3.local", "DOMAIN ?", "DOMAIN plant-3.local"},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.line);
        const std::string word = firstWord(w.line);
        EXPECT_EQ(ask(fd, w.line, 1)[0], "!" + word + " OK");
        EXPECT_EQ(ask(fd, w.query, 2), (std::vector<std::string>{w.answer, "!" + word + " OK"}));
    }
    // the first words keep their own values
    EXPECT_EQ(ask(fd, "TIMEOUT READ ?", 2)[0], "TIMEOUT READ 2500");
    EXPECT_EQ(cam.setting("TRIG U"), "\"Go  now\"");
    EXPECT_EQ(cam.setting("SIGOUT GPIO_OUT1"), "H");
    EXPECT_EQ(cam.settings().count("TIMEOUT"), 0u) << "no key made of a first word alone";
    ::close(fd);
}

// A contrast calibration line written to a camera that verifies gives up its verification
// calibration; asking for the line changes nothing.
TEST(CamsimProfiles, AContrastCalibrationLineGivesUpTheCalibration) {
    CameraConfig cfg = quietConfig("127.0.0.2");
    cfg.level = 9;
    Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    int fd = connectTcp("127.0.0.2", cam.port(Link::Command));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ask(fd, "CONTROL", 1)[0], "!CONTROL OK");
    const struct {
        const char* line;
        const char* calibrated;  // what the camera tells afterwards
    } steps[] = {{"CONTRASTCAL ?", "CALIBRATED TRUE"}, {"CONTRASTCAL 80 9000 200", "CALIBRATED FALSE"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        cam.setSetting("CALIBRATED", "TRUE");
        ASSERT_EQ(ask(fd, step.line, 1 + (std::string(step.line).back() == '?')).back(), "!CONTRASTCAL OK");
        EXPECT_EQ(ask(fd, "CALIBRATED ?", 2), (std::vector<std::string>{step.calibrated, "!CALIBRATED OK"}));
    }
    EXPECT_EQ(ask(fd, "CONTRASTCAL ?", 2)[0], "CONTRASTCAL 80 9000 200");
    ::close(fd);
}

}  // namespace
