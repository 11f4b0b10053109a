#include "testsupport/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "testsupport/testsupport.h"

extern char** environ;

namespace testsupport {

namespace {

std::string ownProgram() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("/proc/self/exe");
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// A descriptor that turns readable when the child ends (-1 where the system has none), so the
// wait ends at once rather than at the next poll of a sleep loop.
int childEndFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    return -1;
#endif
}

}  // namespace

HelperCommand::HelperCommand(const std::string& test, const EnvVars& extra) : program(ownProgram()) {
    args = {program, "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"};
    // The helper is one test of its own: the shard of a whole run the parent may belong to would
    // leave it out of the child.
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.starts_with("GTEST_TOTAL_SHARDS=") || entry.starts_with("GTEST_SHARD_INDEX=") ||
            entry.starts_with("GTEST_SHARD_STATUS_FILE="))
            continue;
        env.emplace_back(*e);
    }
    env.emplace_back("NORVALE_TEST_INHERIT=1");
    for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
}

std::vector<char*> HelperCommand::argv() { return pointers(args); }
std::vector<char*> HelperCommand::envp() { return pointers(env); }

pid_t spawnHelperTest(const std::string& test, const EnvVars& env) {
    HelperCommand cmd(test, env);
    std::vector<char*> argv = cmd.argv(), envp = cmd.envp();
    pid_t pid = -1;
    if (::posix_spawn(&pid, cmd.program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

int waitChild(pid_t pid, int budgetMs) {
    if (pid <= 0) return -1;
    const auto start = Clock::now();
    const int endFd = childEndFd(pid);
    int status = 0;
    int result = -1;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (r < 0) break;
        const long left = budgetMs - msSince(start);
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        // A pidfd wakes the wait as the child ends; without one, short sleeps keep the end's time
        // close (the benchmarks time children).
        const int slice = static_cast<int>(std::min<long>(left, 100));
        if (endFd >= 0) {
            pollfd p{endFd, POLLIN, 0};
            ::poll(&p, 1, slice);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 2)));
        }
    }
    if (endFd >= 0) ::close(endFd);
    return result;
}

int runHelperTest(const std::string& test, const EnvVars& env, int budgetMs) {
    return waitChild(spawnHelperTest(test, env), budgetMs);
}

}  // namespace testsupport
