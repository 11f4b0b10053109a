// What the camera made of a command written to it, against a simulated camera whose answers the
// test writes: taken only on the camera's acceptance, in the command's wait or after it (the
// answer followed while the link still owes it); refused with the camera's own lines and status;
// not answered told as a command the camera may still have taken; a command the link did not send
// never taken. The callers' long waits are shortened by a link of the test's own, so an answer
// after a 30 s wait costs about a second.
#include <algorithm>
#include <string>
#include <vector>

#include "kit/commandoutcome.h"
#include "kit/tests/access_testing.h"
#include "kit/tests/shortwait_testing.h"
#include "platform/printable.h"
#include "testsupport/privatenet.h"

using namespace accesstest;

namespace {

// The link's wait as the test shortens it, and when a late answer comes (after the wait).
constexpr LONG kShortWaitMs = 1000;
constexpr int kLateMs = 1800;

using kittest::ScriptedAnswer;

class CommandOutcomes : public AccessTest {
protected:
    void start() {
        camsim::CameraConfig cfg = cameraAt("127.0.0.2", "CAM-A");
        cfg.controlCheck = false;
        m_cam = std::make_unique<camsim::Camera>(cfg);
        ASSERT_TRUE(m_cam->start());
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &m_link), S_OK);
        ASSERT_EQ(m_link->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
    }
    void TearDown() override {
        if (m_link) m_link->Disconnect();
        m_link.reset();
    }
    void script(const ScriptedAnswer& a) {
        m_cam->setScriptedReply("GAIN", camsim::ScriptedReply{a.lines, a.status, a.late ? kLateMs : 0});
    }

    std::unique_ptr<camsim::Camera> m_cam;
    nvcom::ComPtr<IDvASCIIConnection> m_link;
};

}  // namespace

// Taken exactly when the camera accepted, whenever its answer came within the link's bound; a
// refusal carries every line of the reply and the status line, printable, and is never taken; an
// answer after the wait is told as late.
TEST_F(CommandOutcomes, TheOutcomeIsWhatTheCameraAnsweredInItsWaitOrAfterIt) {
    TEST_PRIVATE_NETWORK();
    start();
    kittest::ShortWaitLink link(m_link.get(), kShortWaitMs);
    for (const ScriptedAnswer& a : kittest::scriptedAnswers()) {
        SCOPED_TRACE(kittest::describe(a));
        script(a);
        const zelkit::CommandOutcome outcome = zelkit::SendCommandOutcome(&link, "GAIN 12", 30000);
        EXPECT_EQ(outcome.taken(), a.accepts());
        EXPECT_EQ(outcome.result, a.accepts() ? zelkit::CommandResult::Taken : zelkit::CommandResult::Refused);
        if (a.late) {
            EXPECT_TRUE(outcome.late);
        }
        if (!a.accepts()) {
            std::string words;
            for (const std::string& l : a.lines) words += nvtext::printable(l) + "\r\n";
            EXPECT_EQ(outcome.words, words + "!GAIN " + a.status + "\r\n");
            EXPECT_EQ(zelkit::OutcomeText("GAIN 12", outcome),
                      "The camera refused GAIN 12:" + std::string(words.empty() ? " " : "\r\n") + words + "!GAIN " +
                          a.status);
        }
    }
    EXPECT_EQ(link.asked(), std::vector<LONG>(kittest::scriptedAnswers().size(), 30000));
}

// A command nothing answers is followed until the link gives it up, then told as not answered
// (it went out, so the camera may still have taken it); a stop asked for ends the follow early,
// with the same outcome. A command of its word sent while it is still owed is not sent, in the
// link's words, and is never taken.
TEST_F(CommandOutcomes, ACommandNeverAnsweredIsNotTakenAndNorIsOneNotSent) {
    TEST_PRIVATE_NETWORK();
    start();
    m_cam->setScriptedReply("GAIN", camsim::ScriptedReply{{}, "", 0});
    m_cam->setScriptedReply("TEXT", camsim::ScriptedReply{{}, "", 0});
    const zelkit::CommandOutcome silent = zelkit::SendCommandOutcome(m_link.get(), "GAIN 12", 300);
    EXPECT_EQ(silent.result, zelkit::CommandResult::Unanswered);
    EXPECT_FALSE(silent.late);
    EXPECT_EQ(silent.elapsedMs, 300 + zelkit::kOwedAnswerBoundMs) << "the wait and the link's bound for the answer";
    EXPECT_EQ(zelkit::OutcomeText("GAIN 12", silent),
              "The camera did not answer GAIN 12 within 10300 ms. It may still have taken it.");

    int asked = 0;
    const zelkit::CommandOutcome stopped =
        zelkit::SendCommandOutcome(m_link.get(), "TEXT 7", 300, [&] { return ++asked > 0; });
    EXPECT_EQ(stopped.result, zelkit::CommandResult::Unanswered);
    EXPECT_GT(asked, 0);
    EXPECT_LT(stopped.elapsedMs, zelkit::kOwedAnswerBoundMs) << "the stop ended the follow";

    const zelkit::CommandOutcome busy = zelkit::SendCommandOutcome(m_link.get(), "TEXT 8", 300);
    EXPECT_EQ(busy.result, zelkit::CommandResult::NotSent);
    EXPECT_FALSE(busy.taken());
    EXPECT_NE(busy.words.find("TEXT 8 was not sent"), std::string::npos) << busy.words;
    EXPECT_EQ(zelkit::OutcomeText("TEXT 8", busy), busy.words);
    const std::vector<std::string> log = m_cam->commandLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "TEXT 8"), 0);

    const zelkit::CommandOutcome none = zelkit::SendCommandOutcome(nullptr, "GAIN 1", 300);
    EXPECT_EQ(none.result, zelkit::CommandResult::NotSent);
}
