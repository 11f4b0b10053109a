// Control of the simulated camera from raw TCP clients: every command that changes the camera is
// refused, and changes nothing, from a link that does not hold control; the same command from the
// link that sent "CONTROL" is acknowledged and shows on another link. Queries, listings, requests
// and cancels need no control.
#include "sim_testing.h"

#include <gtest/gtest.h>

#include <functional>

using namespace camsim;
using namespace simtest;

namespace {

class CamsimControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        CameraConfig cfg = quietConfig("127.0.0.2");
        cfg.record = sampleRecord(kVerifyNone, 8, 4);
        cam = std::make_unique<Camera>(cfg);
        std::string err;
        ASSERT_TRUE(cam->start(&err)) << err;
        cam->setCounters(5, 4, 1);
        holder = connectTcp("127.0.0.2", cam->port(Link::Command));
        other = connectTcp("127.0.0.2", cam->port(Link::Command));
        ASSERT_GE(holder, 0);
        ASSERT_GE(other, 0);
        ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Command) == 2; }, 5000));
    }
    void TearDown() override {
        if (holder >= 0) ::close(holder);
        if (other >= 0) ::close(other);
    }
    // Every line of a reply up to and including its acknowledgement ("!WORD ...").
    static std::vector<std::string> exchange(int fd, const std::string& line) {
        sendCommand(fd, line);
        std::vector<std::string> got;
        for (int i = 0; i < 400; ++i) {
            bool ok = false;
            got.push_back(readLine(fd, 3000, &ok));
            if (!ok || got.back().rfind("!", 0) == 0) break;
        }
        return got;
    }
    static std::string ack(int fd, const std::string& line) { return exchange(fd, line).back(); }
    // What a client can see of the camera, and what the camera holds.
    std::string state() {
        std::string s = cam->deviceInfoText();
        for (const auto& [k, v] : cam->settings()) s += "\n" + k + "=" + v;
        for (const auto& l : exchange(other, "DIR")) s += "\n" + l;
        return s;
    }
    std::unique_ptr<Camera> cam;
    int holder = -1, other = -1;
};

struct ControlledWrite {
    const char* line;
    const char* observe;  // sent on the other link afterwards
    const char* seen;     // a line of its reply once the write went through
};

const ControlledWrite kWrites[] = {
    {"TRIG T", "TRIG ?", "TRIG T"},
    {"TRIG U \"GO\"", "TRIG U ?", "TRIG U \"GO\""},
    {"TIMEOUT READ 50", "TIMEOUT READ ?", "TIMEOUT READ 50"},
    {"VERENABLE CS N A B", "VERENABLE CS ?", "VERENABLE CS N A B"},
    {"PHOTOEX MANUAL 900 80 100 20000 0 1000", "PHOTOEX ?", "PHOTOEX MANUAL 900 80 100 20000 0 1000"},
    {"PHOTO AUTO", "PHOTOEX ?", "PHOTOEX AUTO 900 80 100 20000 0 1000"},
    {"STORE 4", "DIR", "PID4: "},
    {"OFFLINE", "SHOW CONFIG", ""},
    {"STATS RESET", "SHOW CONFIG", ""},
    {"LEARNEX BOTH NONE", "SHOW CONFIG", ""},
    {"SAVE", "SHOW CONFIG", ""},
    {"LOAD 1", "TRIG ?", "TRIG C"},  // the factory set
    {"ONLINE", "SHOW CONFIG", ""},
    {"NEWWORD 1 2", "NEWWORD ?", "NEWWORD 1 2"},
};

bool holds(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.rfind(part, 0) == 0) return true;
    return false;
}

// The writes run in order: each is first refused from a link without control (nothing changes),
// then acknowledged from the holder and seen from the other link.
TEST_F(CamsimControlTest, WritesNeedControlByTheirLink) {
    for (const auto& w : kWrites) {
        SCOPED_TRACE(w.line);
        const std::string word = std::string(w.line).substr(0, std::string(w.line).find(' '));
        const std::string released = state();
        EXPECT_EQ(ack(holder, w.line), "!" + word + " ERROR") << "nobody holds control";
        EXPECT_EQ(state(), released) << "a refused write changes nothing";
        ASSERT_EQ(ack(holder, "CONTROL"), "!CONTROL OK");
        const std::string held = state();
        EXPECT_EQ(ack(other, w.line), "!" + word + " ERROR") << "another link holds control";
        EXPECT_EQ(state(), held);
        EXPECT_EQ(ack(holder, w.line), "!" + word + " OK");
        if (*w.seen) {
            EXPECT_TRUE(holds(exchange(other, w.observe), w.seen));
        }
        ASSERT_EQ(ack(holder, "RELEASE"), "!RELEASE OK");
    }
}

TEST_F(CamsimControlTest, WritesChangeWhatTheyName) {
    ASSERT_EQ(ack(holder, "CONTROL"), "!CONTROL OK");
    EXPECT_EQ(ack(holder, "OFFLINE"), "!OFFLINE OK");
    EXPECT_EQ(cam->onlineStatus(), 0);
    EXPECT_EQ(ack(holder, "STATS RESET"), "!STATS OK");
    writeText(other, "\x14");
    const std::string info = readLine(other, 3000);
    EXPECT_EQ(info.rfind("DV_DEVICE SIMCAM 0 0 0 0 ", 0), 0u) << "offline, counts zeroed: " << info;
    EXPECT_EQ(ack(holder, "LOAD 9"), "!LOAD ERROR") << "no such parameter set";
    EXPECT_EQ(ack(holder, "STORE 16"), "!STORE ERROR") << "sets 1 to 15";
}

// "SAVE" and "SAVE BOOT" keep the settings of that moment: later writes change the camera, not the
// kept copy, until the next save; a refused save keeps nothing.
TEST_F(CamsimControlTest, SaveKeepsTheSettingsOfThatMoment) {
    EXPECT_FALSE(cam->savedSettings().has_value()) << "nothing saved yet";
    EXPECT_EQ(ack(holder, "SAVE BOOT"), "!SAVE ERROR");
    EXPECT_FALSE(cam->savedSettings().has_value()) << "a refused save keeps nothing";
    ASSERT_EQ(ack(holder, "CONTROL"), "!CONTROL OK");
    const struct {
        const char* write;
        const char* save;
        const char* trig;  // TRIG in the kept copy
        const char* timeout;
    } steps[] = {
        {"TRIG T", "SAVE", "T", "1000"},
        {"TIMEOUT READ 50", "SAVE BOOT", "T", "50"},
        {"TRIG C", "save boot", "C", "50"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.save);
        ASSERT_EQ(ack(holder, s.write).substr(0, 5), std::string("!") + std::string(s.write).substr(0, 4));
        EXPECT_EQ(ack(holder, s.save), "!" + std::string(s.save).substr(0, 4) + " OK");
        const auto kept = cam->savedSettings();
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->at("TRIG"), s.trig);
        EXPECT_EQ(kept->at("TIMEOUT READ"), s.timeout);
        EXPECT_EQ(*kept, cam->settings()) << "the copy is the whole of the settings";
    }
    ASSERT_EQ(ack(holder, "TRIG T"), "!TRIG OK");
    EXPECT_EQ(cam->savedSettings()->at("TRIG"), "C") << "a write after the save leaves the copy alone";
}

// Commands that change nothing, or only what the asking link waits for, go through without control.
TEST_F(CamsimControlTest, QueriesListingsRequestsAndCancelsNeedNoControl) {
    const std::pair<const char*, const char*> free[] = {
        {"TRIG ?", "!TRIG OK"},
        {"TRIG U ?", "!TRIG OK"},
        {"PARTQCOUNT ?", "!PARTQCOUNT OK"},
        {"DIR", "!DIR OK"},
        {"SHOW CONFIG", "!SHOW OK"},
        {"SETTINGS_HARDWARE", "!SETTINGS_HARDWARE OK"},
        {"SETTINGS_CUSTOMER", "!SETTINGS_CUSTOMER OK"},
        {"SETTINGS_MANUFACTURING", "!SETTINGS_MANUFACTURING OK"},
        {"REPORTCANCEL", "!REPORTCANCEL OK"},
        {"IMGCANCEL", "!IMGCANCEL OK"},
        {"LEARNCANCEL", "!LEARNCANCEL OK"},
        {"VT 2", "!VT OK"},
        {"CONTROL", "!CONTROL OK"},
        {"RELEASE", "!RELEASE OK"},
        {"TRIG", "!TRIG OK"},  // a bare word that is no action changes nothing
    };
    for (const auto& [line, expected] : free) EXPECT_EQ(ack(other, line), expected) << line;
}

// Control goes with the link that took it: however that link ends (the client closes it, the
// camera cuts it while replying, the camera drops its connections) the camera names no controller
// and nothing of the old link is left to hold; a link that never held control ends without
// changing who holds it.
TEST_F(CamsimControlTest, ControlEndsWithTheLinkThatHoldsIt) {
    const struct {
        const char* how;
        std::function<void()> end;
    } ends[] = {
        {"closed by the client",
         [&] {
             ::close(holder);
             holder = -1;
         }},
        {"cut while replying",
         [&] {
             Fault cut;
             cut.kind = FaultKind::CloseLink;
             cam->setFault(Link::Command, cut);
             sendCommand(holder, "TRIG ?");
         }},
        {"dropped by the camera", [&] { cam->dropConnections(Link::Command); }},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.how);
        ::close(other);
        other = connectTcp("127.0.0.2", cam->port(Link::Command));
        ASSERT_GE(other, 0);
        ASSERT_EQ(ack(holder, "CONTROL"), "!CONTROL OK");
        const std::string controller = cam->controller();
        ASSERT_FALSE(controller.empty());
        EXPECT_NE(cam->deviceInfoText().find(" " + controller + " "), std::string::npos) << cam->deviceInfoText();
        e.end();
        ASSERT_TRUE(cam->waitFor([&] { return cam->controller().empty(); }, 5000)) << cam->controller();
        cam->clearFault(Link::Command);
        EXPECT_NE(cam->deviceInfoText().find(" NONE "), std::string::npos) << cam->deviceInfoText();
        if (holder >= 0) ::close(holder);
        holder = connectTcp("127.0.0.2", cam->port(Link::Command));
        ASSERT_GE(holder, 0);
        if (std::string(e.how) == "dropped by the camera") {
            ::close(other);
            other = connectTcp("127.0.0.2", cam->port(Link::Command));
            ASSERT_GE(other, 0);
        }
        EXPECT_EQ(ack(holder, "TRIG T"), "!TRIG ERROR") << "the new link holds nothing";
    }
    // A link without control ends: the holder keeps it.
    ASSERT_EQ(ack(holder, "CONTROL"), "!CONTROL OK");
    ::close(other);
    other = -1;
    ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Command) == 1; }, 5000));
    EXPECT_FALSE(cam->controller().empty());
    EXPECT_EQ(ack(holder, "TRIG T"), "!TRIG OK");
}

// A client whose claim went stale (another link took control since) sends "RELEASE": the camera
// knows which link it gave control to, acknowledges and keeps it there; the holder's own RELEASE
// ends it. A camera nobody controls takes a RELEASE the same way.
TEST_F(CamsimControlTest, ReleaseFromALinkWithoutControlChangesNothing) {
    EXPECT_EQ(ack(other, "RELEASE"), "!RELEASE OK") << "nobody holds control";
    ASSERT_EQ(ack(other, "CONTROL"), "!CONTROL OK");
    ASSERT_EQ(ack(holder, "CONTROL"), "!CONTROL OK");  // the other link's claim is stale from here
    const std::string controller = cam->controller();
    ASSERT_FALSE(controller.empty());
    EXPECT_EQ(ack(other, "RELEASE"), "!RELEASE OK");
    EXPECT_EQ(cam->controller(), controller);
    EXPECT_NE(cam->deviceInfoText().find(" " + controller + " "), std::string::npos) << cam->deviceInfoText();
    EXPECT_EQ(ack(holder, "TRIG T"), "!TRIG OK") << "the holder keeps control";
    EXPECT_EQ(ack(other, "TRIG C"), "!TRIG ERROR");
    EXPECT_EQ(ack(holder, "RELEASE"), "!RELEASE OK");
    EXPECT_TRUE(cam->controller().empty());
    EXPECT_EQ(ack(holder, "TRIG C"), "!TRIG ERROR");
}

TEST(CamsimControlOff, WithoutTheCheckAnyLinkChangesTheCamera) {
    CameraConfig cfg = quietConfig("127.0.0.2");
    cfg.controlCheck = false;
    Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    int fd = connectTcp("127.0.0.2", cam.port(Link::Command));
    ASSERT_GE(fd, 0);
    sendCommand(fd, "TRIG T");
    EXPECT_EQ(readLine(fd, 3000), "!TRIG OK");
    EXPECT_EQ(cam.setting("TRIG"), "T");
    ::close(fd);
}

}  // namespace
