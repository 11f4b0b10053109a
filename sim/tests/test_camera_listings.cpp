// Replies of several lines from a raw TCP client: "SHOW CONFIG" replayed line by line into a fresh
// camera gives the same settings; "DIR", "STORE n" and "LOAD n" round-trip parameter sets; the
// manufacturing listings come as lines before their acknowledgement.
#include "sim_testing.h"

#include <gtest/gtest.h>

using namespace camsim;
using namespace simtest;

namespace {

// Lines of a reply up to its acknowledgement, which is left off; "" marks a missing one.
std::vector<std::string> listing(int fd, const std::string& line) {
    sendCommand(fd, line);
    std::vector<std::string> lines;
    // The bound ends the loop if a reply never gets to its acknowledgement; the caller then gets
    // the same {""} as after a failed read.
    for (int i = 0; i < 1000; ++i) {
        bool ok = false;
        std::string l = readLine(fd, 3000, &ok);
        if (!ok) return {""};
        // The acknowledgement repeats only the command's first word, so "SHOW CONFIG" must end in
        // "!SHOW OK". A wrong status fails the test, but the lines read so far are still returned.
        if (l.rfind("!", 0) == 0) {
            EXPECT_EQ(l, "!" + line.substr(0, line.find(' ')) + " OK") << line;
            return lines;
        }
        lines.push_back(l);
    }
    return {""};
}

// Connects as it is created, so the camera must have started first. Declared after its camera, it
// closes the socket before that camera is destroyed.
struct Client {
    Camera& cam;
    int fd = connectTcp("127.0.0.2", cam.port(Link::Command));
    ~Client() { ::close(fd); }
    std::string ack(const std::string& line) {
        sendCommand(fd, line);
        return readLine(fd, 3000);
    }
};

TEST(CamsimListings, ShowConfigReplayedIntoAFreshCameraReproducesIt) {
    for (int level : {2, 4, 9, 0}) {
        SCOPED_TRACE("level " + std::to_string(level));
        CameraConfig cfg = quietConfig("127.0.0.2");
        cfg.level = level;
        // Kept outside the block, as the first camera is gone before the second one starts.
        std::map<std::string, std::string> shown;
        std::vector<std::string> lines;
        {
            Camera a(cfg);
            ASSERT_TRUE(a.start());
            Client c{a};
            ASSERT_EQ(c.ack("CONTROL"), "!CONTROL OK");
            // Only the "!" is checked, so a refusal passes here too. The two blanks inside the
            // quotes show whether a parameter survives unchanged.
            for (const char* w : {"TRIG U \"two  words\"", "TIMEOUT READ 750", "MATCHEX T \"AB C\" 0 1 1 4",
                                  "IOASSIGN GPIO_OUT1 PASS", "DHCP Y"})
                EXPECT_EQ(c.ack(w).substr(0, 1), "!") << w;
            lines = listing(c.fd, "SHOW CONFIG");
            shown = a.settings();
        }
        ASSERT_EQ(lines.size(), shown.size());
        Camera b(cfg);
        ASSERT_TRUE(b.start());
        Client c{b};
        ASSERT_EQ(c.ack("CONTROL"), "!CONTROL OK");
        for (const auto& l : lines) {
            const std::string word = l.substr(0, l.find(' '));
            EXPECT_EQ(c.ack(l), "!" + word + " OK") << l;
        }
        EXPECT_EQ(b.settings(), shown);
        // Equal maps would not notice both cameras losing a blank, so the text itself is checked.
        EXPECT_EQ(b.setting("TRIG U"), "\"two  words\"");
    }
}

TEST(CamsimListings, ParameterSetsRoundTrip) {
    Camera cam(quietConfig("127.0.0.2"));
    ASSERT_TRUE(cam.start());
    Client c{cam};
    EXPECT_EQ(listing(c.fd, "DIR").size(), 1u) << "the factory set";
    ASSERT_EQ(c.ack("CONTROL"), "!CONTROL OK");
    // Set 12 is stored before set 3, with different timeouts, so the listing below must follow the
    // numbers and not the order of storing.
    ASSERT_EQ(c.ack("TIMEOUT READ 3000"), "!TIMEOUT OK");
    EXPECT_EQ(c.ack("STORE 12"), "!STORE OK");
    ASSERT_EQ(c.ack("TIMEOUT READ 100"), "!TIMEOUT OK");
    EXPECT_EQ(c.ack("STORE 3"), "!STORE OK");
    const std::vector<std::string> dir = listing(c.fd, "DIR");
    ASSERT_EQ(dir.size(), 3u);
    // each line names its set as "PID", the number and a colon
    const char* const numbers[] = {"1", "3", "12"};
    // The colon keeps "PID1:" from matching the line of set 12.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(dir[i].rfind(std::string("PID") + numbers[i] + ":", 0), 0u) << dir[i];
    // The timeout is 100 at this point, so 3000 can only come from set 12.
    EXPECT_EQ(c.ack("LOAD 12"), "!LOAD OK");
    EXPECT_EQ(cam.setting("TIMEOUT READ"), "3000");
    EXPECT_EQ(c.ack("LOAD 1"), "!LOAD OK");
    EXPECT_EQ(cam.setting("TIMEOUT READ"), "1000");
    // Covers a set never stored, a missing or non-numeric number, numbers out of range and a
    // surplus parameter.
    const std::pair<const char*, const char*> refused[] = {
        {"LOAD 7", "!LOAD ERROR"}, {"LOAD", "!LOAD ERROR"}, {"LOAD x", "!LOAD ERROR"},
        {"STORE 0", "!STORE ERROR"}, {"STORE 16", "!STORE ERROR"}, {"STORE 1 2", "!STORE ERROR"}};
    for (const auto& [line, expected] : refused) EXPECT_EQ(c.ack(line), expected) << line;
    EXPECT_EQ(cam.setting("TIMEOUT READ"), "1000") << "a refused load changes nothing";
}

TEST(CamsimListings, ManufacturingListingsComeAsLinesBeforeTheirAcknowledgement) {
    Camera cam(quietConfig("127.0.0.2"));
    ASSERT_TRUE(cam.start());
    Client c{cam};
    for (const char* word : {"SETTINGS_HARDWARE", "SETTINGS_CUSTOMER", "SETTINGS_MANUFACTURING"}) {
        const auto lines = listing(c.fd, word);
        ASSERT_FALSE(lines.empty()) << word;
        // The empty check also catches the {""} of a failed listing, and comes first so that l[0]
        // is read only from a line with text.
        for (const auto& l : lines) EXPECT_FALSE(l.empty() || l[0] == '!') << word;
    }
    EXPECT_EQ(c.ack("SETTINGS_HARDWARE ?"), "!SETTINGS_HARDWARE ERROR") << "a listing, not a setting";
}

}  // namespace
