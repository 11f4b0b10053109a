// Posts from other processes to a receiver that has stopped taking messages: once its queue is
// full, posts fail where they are made, and every post reported as made arrives, in order.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/win/messages.h"
#include "platform/win/runtime.h"
#include "testsupport/process.h"
#include "win_testing.h"

using wintest::RecordingWindow;

namespace {

constexpr int kBudgetMs = 60000;
constexpr UINT kSenderNumber = WM_USER + 1;
constexpr UINT kSenderText = WM_USER + 2;
constexpr int kSenders = 4;
// Together well beyond a queue (10000) and the socket's own room.
constexpr int kEach = 3500;

std::string resultFile(int sender) { return nvrt::RuntimeDir() + "/sender-" + std::to_string(sender); }

std::string textOf(int sender, int i) { return "sender " + std::to_string(sender) + " message " + std::to_string(i); }

}  // namespace

// Run in another process: posts kEach messages to the peer, numbers and texts by turns, and writes
// the numbers of those reported as posted.
TEST(BackpressureHelper, DISABLED_PostMany) {
    const HWND peer = wintest::EnvHandle("NORVALE_TEST_PEER");
    const int sender = std::stoi(std::getenv("NORVALE_TEST_SENDER"));
    ASSERT_NE(peer, 0u);
    std::vector<int> posted;
    for (int i = 0; i < kEach; ++i) {
        const bool ok = i % 2 ? PostAtomMessage(peer, kSenderText, static_cast<WPARAM>(sender) << 16 | i, textOf(sender, i))
                              : PostMessage(peer, kSenderNumber, static_cast<WPARAM>(sender) << 16 | i, i);
        if (ok) posted.push_back(i);
    }
    std::ofstream out(resultFile(sender) + ".tmp");
    for (int i : posted) out << i << '\n';
    out.close();
    ASSERT_EQ(std::rename((resultFile(sender) + ".tmp").c_str(), resultFile(sender).c_str()), 0);
}

TEST(Backpressure, StalledReceiverLosesNothingThatWasReportedPosted) {
    RecordingWindow w;
    std::vector<pid_t> children;
    for (int s = 0; s < kSenders; ++s) {
        children.push_back(testsupport::spawnHelperTest("BackpressureHelper.DISABLED_PostMany",
                                                        {{"NORVALE_TEST_PEER", std::to_string(w.hwnd)},
                                                         {"NORVALE_TEST_SENDER", std::to_string(s)}}));
        ASSERT_GT(children.back(), 0);
    }
    // The receiving thread takes nothing until every sender is done.
    for (pid_t c : children) ASSERT_EQ(testsupport::waitChild(c, kBudgetMs), 0);

    std::vector<std::vector<int>> posted(kSenders);
    size_t total = 0;
    for (int s = 0; s < kSenders; ++s) {
        std::ifstream in(resultFile(s));
        for (int i; in >> i;) posted[s].push_back(i);
        total += posted[s].size();
    }
    EXPECT_LT(total, static_cast<size_t>(kSenders * kEach)) << "the stall made some posts fail";
    EXPECT_GE(total, 10000u) << "a full queue's worth got through";

    std::vector<std::vector<int>> got(kSenders);
    ASSERT_TRUE(wintest::TakeUntil(kBudgetMs, [&] { return w.got.size() >= total; }, [&](const MSG& m) {
        const int sender = static_cast<int>(m.wParam >> 16);
        const int i = static_cast<int>(m.wParam & 0xFFFF);
        ASSERT_LT(sender, kSenders);
        if (m.message == kSenderText) {
            EXPECT_EQ(wintest::AtomText(static_cast<ATOM>(m.lParam)), textOf(sender, i));
            GlobalDeleteAtom(static_cast<ATOM>(m.lParam));
        } else {
            EXPECT_EQ(m.lParam, i);
        }
        got[sender].push_back(i);
    })) << w.got.size() << " of " << total;
    for (int s = 0; s < kSenders; ++s) EXPECT_EQ(got[s], posted[s]) << "sender " << s;
}
