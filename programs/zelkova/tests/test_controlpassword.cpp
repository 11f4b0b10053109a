// The control password: a stored hash or an older plain value, checked in constant time, set by
// zkpasswd without the password ever reaching the stored value.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "forms/tests/registry_snapshot.h"
#include "platform/registry/registry.h"
#include "programs/zelkova/base/controlpassword.h"
#include "programs/zelkova/base/regdword.h"
#include "testsupport/testsupport.h"

using namespace zelkova;

TEST(ControlPassword, HashAndPlainValuesAgainstTypedTexts) {
    const std::optional<std::string> hash = HashControlPassword("Line-7 s3cret");
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->rfind("$y$", 0), 0u) << *hash;
    EXPECT_EQ(hash->find("s3cret"), std::string::npos);
    struct Case {
        std::string stored, typed;
        bool matches;
    } cases[] = {
        {*hash, "Line-7 s3cret", true},  {*hash, "line-7 s3cret", false}, {*hash, "Line-7 s3cret ", false},
        {*hash, "", false},              {"plain", "plain", true},        {"plain", "Plain", false},
        {"plain", "plai", false},        {"plain", "plainx", false},      {"", "", false},
        {"$y$broken", "x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ControlPasswordMatches(c.stored, c.typed), c.matches) << c.typed;
    EXPECT_TRUE(ControlPasswordIsEmpty(""));
    EXPECT_FALSE(ControlPasswordIsEmpty(*hash));
    // A fresh salt each time.
    EXPECT_NE(HashControlPassword("Line-7 s3cret"), hash);
}

TEST(ControlPassword, ConstantTimeCompareFoldsInTheLength) {
    EXPECT_TRUE(EqualInConstantTime("", ""));
    EXPECT_TRUE(EqualInConstantTime("abc", "abc"));
    EXPECT_FALSE(EqualInConstantTime("abc", "abd"));
    EXPECT_FALSE(EqualInConstantTime("abc", "ab"));
    EXPECT_FALSE(EqualInConstantTime(std::string("a\0", 2), "a"));
}

namespace {

int runZkpasswd(const std::string& args, const std::string& input) {
    const std::string cmd = "printf '%b' '" + input + "' | '" + testsupport::binDir() + "/zkpasswd' " + args +
                            " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string storedValue() {
    return nvreg::getString(HKEY_LOCAL_MACHINE, kMachineKey, "ZelkovaPassword").value_or("<none>");
}

}  // namespace

TEST(ControlPassword, ZkpasswdStoresASaltedHashAndClearsIt) {
    formstest::RegistrySnapshot machine(HKEY_LOCAL_MACHINE, kMachineKey);
    ASSERT_EQ(runZkpasswd("--stdin", "Line-7 s3cret\\n"), 0);
    const std::string first = storedValue();
    EXPECT_TRUE(ControlPasswordMatches(first, "Line-7 s3cret")) << first;
    EXPECT_EQ(first.find("s3cret"), std::string::npos);
    ASSERT_EQ(runZkpasswd("--stdin", "Line-7 s3cret\\n"), 0);
    EXPECT_NE(storedValue(), first);
    EXPECT_TRUE(ControlPasswordMatches(storedValue(), "Line-7 s3cret"));
    // Nothing of the password in the hive file.
    std::FILE* f = std::fopen(nvreg::hiveFile(HKEY_LOCAL_MACHINE).c_str(), "rb");
    ASSERT_TRUE(f);
    std::string hive(1 << 16, '\0');
    hive.resize(std::fread(hive.data(), 1, hive.size(), f));
    std::fclose(f);
    EXPECT_EQ(hive.find("s3cret"), std::string::npos);

    EXPECT_EQ(runZkpasswd("--stdin", "\\n"), 1);  // an empty password is refused
    EXPECT_TRUE(ControlPasswordMatches(storedValue(), "Line-7 s3cret"));
    EXPECT_EQ(runZkpasswd("--clear", ""), 0);
    EXPECT_EQ(storedValue(), "<none>");
    EXPECT_EQ(runZkpasswd("--bogus", ""), 2);
    EXPECT_EQ(runZkpasswd("--help", ""), 0);
}

// --help tells what each form of the command does and the file the password's hash goes to (the
// registry folder of this run), before anything is asked or written.
TEST(ControlPassword, ZkpasswdHelpSaysWhatEachOptionDoesAndWhereThePasswordIsKept) {
    std::string out;
    EXPECT_EQ(testsupport::run("'" + testsupport::binDir() + "/zkpasswd' --help </dev/null 2>&1", &out), 0);
    EXPECT_EQ(out.rfind("usage: zkpasswd [--stdin | --clear]\n", 0), 0u) << out;
    for (const char* said :
         {"asks for the new password twice", "--stdin      reads the new password from the first line",
          "--clear      removes the password", "\"ZelkovaPassword\" of HKEY_LOCAL_MACHINE\\SOFTWARE\\Norvale"})
        EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
    EXPECT_NE(out.find(nvreg::hiveFile(HKEY_LOCAL_MACHINE)), std::string::npos) << out;
    EXPECT_EQ(storedValue(), "<none>");
}

// --clear that cannot write the machine-wide settings says so and fails; the password stays in
// force. (The hive cannot be changed while a folder stands where its lock file goes; reads work.)
TEST(ControlPassword, ZkpasswdClearThatCannotWriteFails) {
    ASSERT_EQ(runZkpasswd("--stdin", "Line-7 s3cret\\n"), 0);
    const std::string lock = nvreg::hiveFile(HKEY_LOCAL_MACHINE) + ".lock";
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    std::string out;
    const int code = testsupport::run("'" + testsupport::binDir() + "/zkpasswd' --clear 2>&1", &out);
    std::filesystem::remove(lock);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("zkpasswd: could not remove HKLM\\SOFTWARE\\Norvale\\ZelkovaPassword"), std::string::npos) << out;
    EXPECT_EQ(out.find("removed"), std::string::npos) << out;
    EXPECT_TRUE(ControlPasswordMatches(storedValue(), "Line-7 s3cret"));
    // Once the settings can be written the value goes, and without one there is nothing to fail.
    EXPECT_EQ(runZkpasswd("--clear", ""), 0);
    EXPECT_EQ(storedValue(), "<none>");
    EXPECT_EQ(runZkpasswd("--clear", ""), 0);
}

namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kTerminalBudget = std::chrono::seconds(20);

bool echoOn(int tty) {
    termios t{};
    return ::tcgetattr(tty, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// Waits (bounded) for a condition on the terminal, reading what the program writes meanwhile.
bool waitOnTerminal(int master, std::string& seen, const std::function<bool()>& done) {
    const auto end = Steady::now() + kTerminalBudget;
    while (!done()) {
        if (Steady::now() >= end) return false;
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) seen.append(buf, static_cast<size_t>(n));
        }
    }
    return true;
}

}  // namespace

// Ctrl-C at the hidden prompt, typed on a terminal of the test's own: the program ends by the
// signal, and the terminal has its echo back.
TEST(ControlPassword, ZkpasswdPutsTheEchoBackWhenInterrupted) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slaveName = ::ptsname(master);
    // Held open by the test too, so the terminal's settings outlive the program.
    const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    ASSERT_TRUE(echoOn(slave));
    const std::string program = testsupport::binDir() + "/zkpasswd";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The terminal is the program's controlling one, as in a login session.
        ::signal(SIGINT, SIG_DFL);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    EXPECT_TRUE(waitOnTerminal(master, seen, [&] { return seen.find("New control password: ") != std::string::npos; }))
        << seen;
    EXPECT_TRUE(waitOnTerminal(master, seen, [&] { return !echoOn(slave); })) << "the prompt hides what is typed";
    ASSERT_EQ(::write(master, "\x03", 1), 1);  // Ctrl-C
    int status = 0;
    pid_t done = 0;
    EXPECT_TRUE(waitOnTerminal(master, seen, [&] { return (done = ::waitpid(pid, &status, WNOHANG)) != 0; }));
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_TRUE(echoOn(slave)) << "the terminal is left without echo";
    ::close(slave);
    ::close(master);
}
