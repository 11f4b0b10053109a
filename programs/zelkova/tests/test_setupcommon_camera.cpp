// The setup dialogs' shared exchanges with a simulated network camera: the stored parameter set
// listing as the camera sends it, the required query that raises where the mirror's own query
// stays silent, a camera that does not answer at all, and a command that needs its acknowledgement.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "forms/eventloop.h"
#include "kit/tests/camerapause_testing.h"
#include "kit/application.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/comptr.h"
#include "platform/com/errorinfo.h"
#include "programs/zelkova/base/setupcommon.h"
#include "sim/camera.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/tamsyn_ids.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/privatenet.h"

namespace {

constexpr const char* kAddress = "127.0.0.2";

camsim::CameraConfig networkCamera() {
    camsim::CameraConfig cfg;
    cfg.address = kAddress;
    cfg.name = "CAM-A";
    cfg.announceIntervalMs = 0;
    return cfg;
}

class SetupExchanges : public ::testing::Test {
protected:
    void start() {
        tamsyntest::registerServer();
        camsim::CameraConfig cfg = networkCamera();
        cfg.activity = m_pause.hook();
        m_cam = std::make_unique<camsim::Camera>(cfg);
        ASSERT_TRUE(m_cam->start());
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &m_link), S_OK);
        ASSERT_EQ(m_link->Connect(nvcom::Bstr(kAddress)), S_OK);
    }
    void TearDown() override {
        m_pause.end();
        if (m_link) m_link->Disconnect();
        m_link.reset();
    }
    // The lines still waiting on the link, taken.
    std::vector<std::string> leftInQueue() {
        nvcom::ComPtr<IDvLineQueue> queue;
        EXPECT_EQ(m_link->get_LineQueue(queue.put()), S_OK);
        LONG n = 0;
        queue->Count(&n);
        std::vector<std::string> out;
        for (LONG i = 0; i < n; ++i) {
            nvcom::Bstr line;
            EXPECT_EQ(m_link->LineRead(600, line.put()), S_OK);
            out.push_back(line.str());
        }
        return out;
    }
    nvcom::ComPtr<_Application> mirror() {
        nvcom::ComPtr<_Application> app;
        EXPECT_EQ(nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, app.putVoid()), S_OK);
        return app;
    }
    kittest::CameraPause m_pause;
    std::unique_ptr<camsim::Camera> m_cam;
    nvcom::ComPtr<IDvASCIIConnection> m_link;
};

TEST_F(SetupExchanges, TheCameraListsItsStoredSets) {
    TEST_PRIVATE_NETWORK();
    start();
    // The camera's own listing: set 1 from the start, then what STORE adds.
    EXPECT_EQ(zelkova::ReadPidList(m_link.get()), (std::vector<int16_t>{1}));
    ASSERT_EQ(m_link->CommandSend(nvcom::Bstr("CONTROL"), 2000), S_OK);
    ASSERT_EQ(m_link->CommandSend(nvcom::Bstr("STORE 12"), 2000), S_OK);
    EXPECT_EQ(zelkova::ReadPidList(m_link.get()), (std::vector<int16_t>{1, 12}));
    EXPECT_EQ(m_cam->commandLog().back(), "DIR");
    EXPECT_TRUE(leftInQueue().empty());
}

TEST_F(SetupExchanges, ListingLinesAreReadUntilALineBeginningWithDir) {
    TEST_PRIVATE_NETWORK();
    start();
    struct Case {
        std::vector<std::string> lines;
        std::vector<int16_t> pids;
        std::vector<std::string> left;  // still queued afterwards
    };
    const Case cases[] = {
        {{"PID1: 12 settings", "PID12:", "PID:", "PID5", "PIDx:"}, {1, 12}, {}},
        {{"PID3: a", "DIR ends here", "PID7: b"}, {3}, {"PID7: b", "!DIR OK"}},
        {{"junk", "PID40000:", "PID2:"}, {2}, {}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.empty() ? "(no lines)" : c.lines.front());
        m_cam->setScriptedReply("DIR", camsim::ScriptedReply{c.lines, "OK", 0});
        EXPECT_EQ(zelkova::ReadPidList(m_link.get()), c.pids);
        EXPECT_EQ(leftInQueue(), c.left);
    }
}

TEST_F(SetupExchanges, ARefusedListingRaisesAndReadsNothing) {
    TEST_PRIVATE_NETWORK();
    start();
    m_cam->setScriptedReply("DIR", camsim::ScriptedReply{{"PID1: x"}, "ERROR busy", 0});
    EXPECT_THROW(zelkova::ReadPidList(m_link.get()), nvforms::RuntimeError);
    EXPECT_EQ(zelkova::ReadPidList(nullptr), std::vector<int16_t>{});
}

TEST_F(SetupExchanges, ARequiredQueryRaisesWhereTheMirrorsOwnStaysSilent) {
    TEST_PRIVATE_NETWORK();
    start();
    struct Case {
        const char* word;
        std::vector<std::string> lines;
        const char* status;
        const char* stored;  // nullptr: no reply stored, the required query raises
    };
    const Case cases[] = {
        {"MACADDR", {"MACADDR 00:11:22:33:44:55"}, "OK", "MACADDR 00:11:22:33:44:55"},
        {"MACADDR", {}, "OK", nullptr},
        {"MACADDR", {}, "ERROR unknown", nullptr},
        {"DOMAIN", {"DOMAINX a"}, "OK", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.status);
        m_cam->setScriptedReply(std::string(c.word) + " ?", camsim::ScriptedReply{c.lines, c.status, 0});
        auto app = mirror();
        try {
            zelkova::QueryRequired(app.get(), m_link.get(), c.word);
            EXPECT_TRUE(c.stored) << "no error raised";
        } catch (const nvforms::RuntimeError& e) {
            EXPECT_FALSE(c.stored) << e.description();
            EXPECT_EQ(e.number(), 1);
            EXPECT_EQ(e.source(), "Application.Query");
            EXPECT_EQ(e.description(), std::string("Query Failed ") + c.word);
        }
        VARIANT_BOOL queried = VARIANT_FALSE;
        EXPECT_EQ(app->HasBeenQueried(nvcom::Bstr(c.word), &queried), S_OK);
        EXPECT_EQ(queried != VARIANT_FALSE, c.stored != nullptr);
        if (c.stored) {
            nvcom::ComPtr<_AppSetting> s;
            ASSERT_EQ(app->setting(nvcom::Bstr(c.word), VARIANT_FALSE, s.put()), S_OK);
            nvcom::Bstr line;
            ASSERT_EQ(s->get_CommandString(line.put()), S_OK);
            EXPECT_EQ(line.str(), c.stored);
        }
        // The mirror's own query of the same asks again and reports nothing.
        const size_t sent = m_cam->commandLog().size();
        EXPECT_EQ(mirror()->Query(m_link.get(), nvcom::Bstr(c.word)), S_OK);
        EXPECT_EQ(m_cam->commandLog().size(), sent + 1);
        m_cam->clearScriptedReplies();
    }
    // Without a camera nothing is asked and nothing raised.
    EXPECT_NO_THROW(zelkova::QueryRequired(mirror().get(), nullptr, "IP"));
}

// A query the camera answers without its setting is the caller's to take (QuerySetting gives false;
// QueryRequired raises "Query Failed"); a camera that sends nothing back at all raises the
// no-answer error from both, so a window's reading stops at that query.
TEST_F(SetupExchanges, AQueryNothingComesBackToRaisesTheNoAnswerError) {
    TEST_PRIVATE_NETWORK();
    start();
    m_cam->setSetting("TRIG", "T");
    struct Case {
        const char* status;  // the camera's status for "TRIG ?"; "" sends nothing back at all
        bool stored;
        bool noAnswer;
    };
    const Case cases[] = {{"OK", true, false}, {"BUSY", false, false}, {"", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("status '") + c.status + "'");
        if (std::string(c.status) != "OK")
            m_cam->setScriptedReply("TRIG ?", camsim::ScriptedReply{{}, c.status, 0});
        auto app = mirror();
        try {
            EXPECT_EQ(zelkova::QuerySetting(app.get(), m_link.get(), "TRIG"), c.stored);
            EXPECT_FALSE(c.noAnswer) << "no error raised";
        } catch (const nvforms::RuntimeError& e) {
            EXPECT_TRUE(c.noAnswer) << e.description();
            EXPECT_TRUE(zelkova::IsNoAnswer(e));
            EXPECT_EQ(e.description(), "The camera did not answer TRIG ?");
        }
        m_cam->clearScriptedReplies();
    }
    m_cam->setScriptedReply("TRIG ?", camsim::ScriptedReply{{}, "", 0});
    try {
        zelkova::QueryRequired(mirror().get(), m_link.get(), "TRIG");
        ADD_FAILURE() << "no error raised";
    } catch (const nvforms::RuntimeError& e) {
        EXPECT_TRUE(zelkova::IsNoAnswer(e)) << e.description();
    }
    EXPECT_FALSE(zelkova::QuerySetting(mirror().get(), nullptr, "TRIG"));
}

// A required query made while another command holds the link (the camera paused on it, a handler
// running in that command's wait) is not sent: after its wait the link's own words say so, never
// "Query Failed" as if the camera had failed; the other command ends as usual.
TEST_F(SetupExchanges, AQueryTheBusyLinkDidNotSendIsToldInTheLinksWords) {
    TEST_PRIVATE_NETWORK();
    start();
    nvforms::InstallEventLoopBridge();
    ASSERT_EQ(m_link->CommandSend(nvcom::Bstr("CONTROL"), 2000), S_OK);
    std::string told;
    auto app = mirror();
    m_pause.at("BEEP Y", [&] {
        try {
            zelkova::QueryRequired(app.get(), m_link.get(), "TRIG");
            told = "nothing raised";
        } catch (const nvforms::RuntimeError& e) {
            told = e.description();
        }
    });
    EXPECT_EQ(m_link->CommandSend(nvcom::Bstr("BEEP Y"), 30000), S_OK);
    nvforms::RemoveEventLoopBridge();
    EXPECT_EQ(m_pause.stops(), 1);
    EXPECT_EQ(told, "The link to 127.0.0.2 is busy with BEEP Y, still unanswered; TRIG ? was not sent");
    const std::vector<std::string> log = m_cam->commandLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "TRIG ?"), 0);
    EXPECT_EQ(m_cam->setting("BEEP"), "Y");
}

// A command that needs the camera's acknowledgement fails without it: refused, or nothing within
// its wait (the link itself counts that as no failure).
TEST_F(SetupExchanges, ACommandWithoutItsAcknowledgementRaises) {
    TEST_PRIVATE_NETWORK();
    start();
    ASSERT_EQ(m_link->CommandSend(nvcom::Bstr("CONTROL"), 5000), S_OK);
    EXPECT_NO_THROW(zelkova::SendCameraCommand(m_link.get(), "STORE 3", 600));
    m_cam->setScriptedReply("STORE", camsim::ScriptedReply{{}, "ERROR", 0});
    EXPECT_THROW(zelkova::SendCameraCommand(m_link.get(), "STORE 3", 600), nvforms::RuntimeError);
    m_cam->setScriptedReply("STORE", camsim::ScriptedReply{{}, "", 0});
    try {
        zelkova::SendCameraCommand(m_link.get(), "STORE 3", 600);
        ADD_FAILURE() << "no error raised";
    } catch (const nvforms::RuntimeError& e) {
        EXPECT_TRUE(zelkova::IsNoAnswer(e)) << e.description();
        EXPECT_EQ(e.description(), "The camera did not answer STORE 3");
    }
    // An acknowledgement that comes late, after the wait, is no acknowledgement of this command.
    m_cam->setScriptedReply("STORE", camsim::ScriptedReply{{}, "OK", 1500});
    EXPECT_THROW(zelkova::SendCameraCommand(m_link.get(), "STORE 3", 600), nvforms::RuntimeError);
}

}  // namespace
