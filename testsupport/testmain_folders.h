// The folders of one test process (and its discovery port, below): fresh runtime and registry
// folders (and an empty folder of serial devices), removed when it ends, so test cases run in
// parallel without meeting. A child process started by a test inherits the folders of its parent on
// purpose (NORVALE_TEST_INHERIT), so two processes of one test share one machine.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TestFolders {
public:
    TestFolders() {
        if (std::getenv("NORVALE_TEST_INHERIT")) return;
        m_runtime = makeDir("norvale-rt");
        m_registry = makeDir("norvale-reg");
        setenv("NORVALE_RUNTIME_DIR", m_runtime.c_str(), 1);
        setenv("NORVALE_REGISTRY_DIR", m_registry.c_str(), 1);
        // No serial device of the machine becomes a port of a test; a test puts its own here.
        const std::string devices = m_registry + "/dev";
        if (::mkdir(devices.c_str(), 0700) == 0) setenv("NORVALE_SERIAL_DEVICE_DIR", devices.c_str(), 1);
    }
    ~TestFolders() {
        std::error_code ec;
        if (!m_runtime.empty()) std::filesystem::remove_all(m_runtime, ec);
        if (!m_registry.empty()) std::filesystem::remove_all(m_registry, ec);
    }
    TestFolders(const TestFolders&) = delete;
    TestFolders& operator=(const TestFolders&) = delete;

private:
    static std::string makeDir(const char* stem) {
        std::string templ = std::string("/tmp/") + stem + "-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return {};
        return buf.data();
    }
    std::string m_runtime;
    std::string m_registry;
};

// The test process's default, set by its entry point unless the environment already names one: a free port of its own for camera announcements. The object
// model's listener and every simulated camera (their default announcement port) take it, so no
// test announces to, or listens on, the discovery port of the programs a user runs on the same
// machine. A test that needs the standard port runs in a private network and unsets it.
inline void useOwnDiscoveryPortByDefault() {
    // A helper process of a test shares its parent's machine, the parent's choice of port included
    // (a test in a private network may have gone back to the standard one).
    if (std::getenv("NORVALE_DISCOVERY_PORT") || std::getenv("NORVALE_TEST_INHERIT")) return;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        setenv("NORVALE_DISCOVERY_PORT", std::to_string(ntohs(a.sin_port)).c_str(), 1);
    ::close(fd);
}

}  // namespace testsupport
