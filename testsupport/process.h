// Child processes of a test: the test program started again for one (usually DISABLED_) helper
// test that plays the other process, sharing this test's runtime and registry folders, and a
// bounded wait for any child's end.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Extra environment of a child: name and value.
using EnvVars = std::vector<std::pair<std::string, std::string>>;

// How long a child may take when the caller names no budget; one that overstays is killed.
constexpr int kChildBudgetMs = 60000;

// What starting this test program again for one test takes: the program, its arguments and its
// whole environment (this process's, NORVALE_TEST_INHERIT so the child keeps this test's
// folders, and env). Made before any fork, so a forked child needs only system calls.
struct HelperCommand {
    std::string program;
    std::vector<std::string> args;  // args[0] is the program
    std::vector<std::string> env;   // NAME=value

    HelperCommand(const std::string& test, const EnvVars& env);
    std::vector<char*> argv();  // null-ended, pointing into args
    std::vector<char*> envp();  // null-ended, pointing into env
};

// Starts this test program running only the given test; the child's pid, or -1.
pid_t spawnHelperTest(const std::string& test, const EnvVars& env = {});

// Waits at most budgetMs for a child and reaps it. Its exit status, or -1 when it did not end
// normally or overstayed (then it is killed: it is ours).
int waitChild(pid_t pid, int budgetMs = kChildBudgetMs);

// Runs one helper test in a child and waits for it (see spawnHelperTest); its exit status.
int runHelperTest(const std::string& test, const EnvVars& env = {}, int budgetMs = kChildBudgetMs);

}  // namespace testsupport
