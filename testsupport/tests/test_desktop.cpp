// The desktops of window-system tests that run at once, each in a network of its own.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "testsupport/desktop.h"
#include "testsupport/privatenet.h"
#include "testsupport/process.h"
#include "testsupport/testsupport.h"

using testsupport::Desktop;

namespace {

constexpr const char* kNoteVar = "NORVALE_DESKTOP_NOTE";
constexpr const char* kUntilVar = "NORVALE_DESKTOP_UNTIL";
constexpr long kBudgetMs = 120000;

bool nonEmpty(const std::string& path) { return !testsupport::readFile(path).empty(); }

}  // namespace

// Run by the test below in a network of its own: starts a desktop, notes its display, and keeps
// it until told to end.
TEST(DesktopChild, DISABLED_HoldsADesktop) {
    const char* note = std::getenv(kNoteVar);
    const char* until = std::getenv(kUntilVar);
    ASSERT_TRUE(note && until);
    Desktop desktop;
    std::string why;
    ASSERT_TRUE(desktop.start(why)) << why;
    testsupport::writeFile(note, desktop.display());
    EXPECT_TRUE(Desktop::waitFor([&] { return nonEmpty(until); }, kBudgetMs));
}

// Each server compiles its keymap into a file named after its display, so two servers on one
// display number can load each other's half-written keymap: a keyboard that maps no key.
TEST(Desktop, DesktopsInNetworksOfTheirOwnHaveDisplaysOfTheirOwn) {
    if (const std::string missing = Desktop::missing(); !missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup.sh installs it)";
    testsupport::TempDir dir;
    const std::string until = dir.file("until");
    struct Child {
        pid_t pid = -1;
        int rc = -1;
        bool ended = false;
        std::string display;
    } children[2];
    // Whether the child has ended, reaping it then.
    const auto ended = [](Child& c) {
        int status = 0;
        if (!c.ended && ::waitpid(c.pid, &status, WNOHANG) == c.pid) {
            c.ended = true;
            c.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return c.ended;
    };
    for (int i = 0; i < 2; ++i) {
        Child& c = children[i];
        const std::string note = dir.file("display" + std::to_string(i));
        c.pid = testsupport::spawnInPrivateNetwork("DesktopChild.DISABLED_HoldsADesktop",
                                                   {{kNoteVar, note}, {kUntilVar, until}}, true);
        ASSERT_GT(c.pid, 0);
        // The first desktop is up while the second starts.
        Desktop::waitFor([&] { return nonEmpty(note) || ended(c); }, kBudgetMs);
        c.display = testsupport::readFile(note);
        if (c.display.empty()) break;
    }
    testsupport::writeFile(until, "end");
    for (Child& c : children) {
        if (c.pid <= 0) continue;
        if (!ended(c)) c.rc = testsupport::waitChild(c.pid, static_cast<int>(kBudgetMs));
        if (c.rc == testsupport::kNoNamespaceExit) GTEST_SKIP() << "user and network namespaces are not available here";
        EXPECT_EQ(c.rc, 0) << "a desktop failed in its network (its output is above)";
    }
    ASSERT_FALSE(children[0].display.empty());
    ASSERT_FALSE(children[1].display.empty());
    EXPECT_NE(children[0].display, children[1].display);
}
