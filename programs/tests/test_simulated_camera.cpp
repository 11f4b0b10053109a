// The simulated camera as scripts/run.sh starts it, with the other programs as a person runs them:
// a firmware file written by camsim updates it through the firmware update utility, run
// unattended. Every program is the build's own, started as a process, in a network of the test's
// own (the camera's standard ports, FTP's port 21 included).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "testsupport/privatenet.h"
#include "testsupport/process.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace {

constexpr int kStartBudgetMs = 30000;

// A program of the build running in the background, its standard output and error in a file.
class Background {
public:
    Background(const std::string& program, const std::vector<std::string>& args, std::string outFile)
        : m_outFile(std::move(outFile)) {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() { stop(); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    std::string output() const { return testsupport::readFile(m_outFile); }
    // Whether its output came to hold text within the budget.
    bool waitFor(const std::string& text, int budgetMs) const {
        const auto start = testsupport::Clock::now();
        while (testsupport::msSince(start) < budgetMs) {
            if (output().find(text) != std::string::npos) return true;
            ::poll(nullptr, 0, 50);
        }
        return output().find(text) != std::string::npos;
    }
    void stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        testsupport::waitChild(m_pid, 10000);
        m_pid = -1;
    }

private:
    std::string m_outFile;
    pid_t m_pid = -1;
};

// The camera's answer to a device query on its query port ("DV_DEVICE <name> ... <version>"); ""
// when none came.
std::string askCamera(const char* address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(49093);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    std::string answer;
    for (int attempt = 0; attempt < 10 && answer.empty(); ++attempt) {
        ::sendto(fd, "QUERYQUERY", 10, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        char buf[512] = {};
        if (::poll(&p, 1, 1000) == 1 && ::recv(fd, buf, sizeof buf - 1, 0) > 0) answer = buf;
    }
    ::close(fd);
    return answer;
}

TEST(SimulatedCamera, AFirmwareFileWrittenByCamsimUpdatesItThroughTheFlasher) {
    TEST_PRIVATE_NETWORK();
    const std::string bin = testsupport::binDir() + "/";
    const testsupport::TempDir dir;
    const std::string kernel = dir.file("kernel.bin");
    std::string said;
    ASSERT_EQ(testsupport::run("'" + bin + "camsim' --level 10 --write-firmware '" + kernel + "' </dev/null", &said), 0);
    EXPECT_EQ(said, "camsim: wrote " + kernel +
                        ", a kernel file: after the firmware update the camera runs version 3.0.0.2\n");
    // The machine as after an installation: the object model registered, the kernel file chosen
    // in the utility (its settings keep the files' paths).
    ASSERT_EQ(testsupport::run("'" + bin + "nvregsvr' -q '" + bin + "libtamsyn.so'"), 0);
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "SOFTWARE\\Norvale\\CorvaneFlasher", "KernelFile", kernel),
              ERROR_SUCCESS);

    Background camera(bin + "camsim", {"--photometric", "--level", "10"}, dir.file("camsim.txt"));
    ASSERT_TRUE(camera.waitFor("SIMCAM on 127.0.0.2: command 49095", kStartBudgetMs)) << camera.output();
    ASSERT_NE(camera.output().find(", ftp 21"), std::string::npos) << camera.output();
    EXPECT_NE(askCamera("127.0.0.2").find(" 3.0.0.1"), std::string::npos) << "the version before";

    const std::string errors = dir.file("flasher.txt");
    const int status = testsupport::run("timeout 300 '" + bin + "cv_flasher' -CAM SIMCAM -DOKERNEL -NOREG -NOBTL -QUIT" +
                                        " </dev/null >/dev/null 2>'" + errors + "'");
    EXPECT_EQ(status, 0) << testsupport::readFile(errors) << camera.output();
    const std::string info = askCamera("127.0.0.2");
    EXPECT_EQ(info.rfind("DV_DEVICE SIMCAM ", 0), 0u) << info;
    EXPECT_NE(info.find(" 3.0.0.2"), std::string::npos) << "the camera runs the flashed kernel: " << info;
    camera.stop();
}

}  // namespace
