#include "testsupport/privatenet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/net/udp.h"

namespace testsupport {

namespace {

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Brings the loopback interface up: an interface request to the kernel, which takes any socket
// of the family as its handle.
bool loopbackUp() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    ::close(s);
    return ok;
}

// In the forked child: a user namespace mapping only this user, a network namespace owned by it,
// and the loopback interface up. Only system calls here (the parent may have threads).
bool enterNamespaces(const std::string& uidMap, const std::string& gidMap) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    writeProcFile("/proc/self/setgroups", "deny");
    if (!writeProcFile("/proc/self/uid_map", uidMap) || !writeProcFile("/proc/self/gid_map", gidMap)) return false;
    return loopbackUp();
}

}  // namespace

bool inPrivateNetwork() { return std::getenv("NORVALE_PRIVATE_NETWORK") != nullptr; }

pid_t spawnInPrivateNetwork(const std::string& test, const EnvVars& env, bool newNamespace) {
    EnvVars all{{"NORVALE_PRIVATE_NETWORK", "1"}};
    all.insert(all.end(), env.begin(), env.end());
    HelperCommand cmd(test, all);
    std::vector<char*> argv = cmd.argv(), envp = cmd.envp();
    const std::string uidMap = std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1";
    const std::string gidMap = std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1";

    const pid_t pid = ::fork();
    if (pid == 0) {
        if (newNamespace && !enterNamespaces(uidMap, gidMap)) ::_exit(kNoNamespaceExit);
        ::execve(cmd.program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

Where startInPrivateNetwork() {
    if (inPrivateNetwork()) return Where::Child;
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const pid_t pid = spawnInPrivateNetwork(std::string(t->test_suite_name()) + "." + t->name(), {}, true);
    if (pid < 0) {
        ADD_FAILURE() << "cannot start the test in a network of its own";
        return Where::Parent;
    }
    // A bound for a test that hangs, not for a slow one: a window-system test on a loaded two-core
    // machine can take minutes, and the test's own time limit in ctest still applies.
    const int rc = waitChild(pid, 900000);
    if (rc == kNoNamespaceExit) return Where::NoNamespace;
    EXPECT_EQ(rc, 0) << "the test failed in its private network (its output is above)";
    return Where::Parent;
}

int useFreeDiscoveryPort() {
    // The port is free once this socket is gone; a test outside a private network takes the
    // small chance that another process takes it in between.
    int port = 0;
    {
        nvnet::UdpSocket probe;
        if (probe.open(htonl(INADDR_LOOPBACK), 0)) port = probe.localPort();
    }
    ::setenv("NORVALE_DISCOVERY_PORT", std::to_string(port).c_str(), 1);
    ::setenv("NORVALE_DISCOVERY_ADDRESS", "127.0.0.1", 1);
    return port;
}

uint64_t tcpBytesUnreadFrom(int port) {
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    uint64_t total = 0;
    // Each row: slot, local address:port, remote address:port, state, send queue:receive queue (hex).
    const auto portOf = [](const std::string& address) {
        const size_t colon = address.find(':');
        return colon == std::string::npos ? -1L : std::strtol(address.c_str() + colon + 1, nullptr, 16);
    };
    while (std::getline(table, line)) {
        std::istringstream row(line);
        std::string slot, local, remote, state, queues;
        if (!(row >> slot >> local >> remote >> state >> queues)) continue;
        if (state == "0A") continue;  // a listener: its queue counts connections, not bytes
        const size_t split = queues.find(':');
        if (split == std::string::npos) continue;
        if (portOf(local) == port) total += std::strtoull(queues.substr(0, split).c_str(), nullptr, 16);
        if (portOf(remote) == port) total += std::strtoull(queues.c_str() + split + 1, nullptr, 16);
    }
    return total;
}

}  // namespace testsupport
