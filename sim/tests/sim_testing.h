// Small socket and pseudo-terminal helpers for the simulator's tests.
#pragma once

#include "sim/camsim.h"
#include "testsupport/ptypair.h"
#include "testsupport/testsupport.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace simtest {

inline int connectTcp(const std::string& addr, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// "QUERYQUERY" to the camera's query port: the text of the answer, "" when none came in waitMs.
inline std::string queryCamera(const std::string& addr, int port, int waitMs) {
    int q = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, addr.c_str(), &to.sin_addr);
    ::sendto(q, "QUERYQUERY", 10, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    char buf[512] = {};
    pollfd p{q, POLLIN, 0};
    const bool answered = ::poll(&p, 1, waitMs) == 1 && ::recv(q, buf, sizeof buf - 1, 0) > 0;
    ::close(q);
    return answered ? std::string(buf) : std::string();
}

// Reads exactly n bytes within timeoutMs; returns how many came.
inline size_t readExact(int fd, uint8_t* buf, size_t n, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t got = 0;
    while (got < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) continue;
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r <= 0) break;
        got += size_t(r);
    }
    return got;
}
inline std::vector<uint8_t> readBytes(int fd, size_t n, int timeoutMs) {
    std::vector<uint8_t> b(n);
    b.resize(readExact(fd, b.data(), n, timeoutMs));
    return b;
}

// One line ended by CR LF (or CR); "" with ok=false after the time-out.
inline std::string readLine(int fd, int timeoutMs, bool* ok = nullptr) {
    std::string line;
    for (;;) {
        uint8_t b;
        if (readExact(fd, &b, 1, timeoutMs) != 1) {
            if (ok) *ok = false;
            return line;
        }
        if (b == '\r') {
            uint8_t lf;
            readExact(fd, &lf, 1, timeoutMs);  // the LF after it
            if (ok) *ok = true;
            return line;
        }
        if (b != '\n') line.push_back(char(b));
    }
}

inline void writeText(int fd, const std::string& s) { (void)!::write(fd, s.data(), s.size()); }
// A command as the PC frames it: the start byte, the text, CR.
inline void sendCommand(int fd, const std::string& cmd) { writeText(fd, "\x0c" + cmd + "\r"); }

// Bytes that arrive within ms (until quiet).
inline size_t drain(int fd, int ms) {
    size_t total = 0;
    uint8_t buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return total;
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0) return total;
        total += size_t(r);
    }
}

// Another client of the camera: a command link of its own sends each command and waits for its
// acknowledgement ("!WORD OK"); false when a link, a send or an acknowledgement fails.
inline bool commandsAcknowledged(const std::string& addr, int port, const std::vector<std::string>& commands) {
    const int fd = connectTcp(addr, port);
    bool ok = fd >= 0;
    for (const std::string& cmd : commands) {
        if (!ok) break;
        sendCommand(fd, cmd);
        const std::string ack = "!" + cmd.substr(0, cmd.find(' ')) + " OK";
        bool read = true;
        std::string line;
        for (int i = 0; i < 100 && read && line != ack; ++i) line = readLine(fd, 3000, &read);
        ok = line == ack;
    }
    if (fd >= 0) ::close(fd);
    return ok;
}

// A camera on its own loopback address with free ports and no announcements.
inline camsim::CameraConfig quietConfig(const std::string& address) {
    camsim::CameraConfig cfg;
    cfg.address = address;
    cfg.queryPort = cfg.commandPort = cfg.reportPort = cfg.imagePort = 0;
    cfg.announceIntervalMs = 0;
    cfg.autoCounters = false;
    return cfg;
}

// Python's ftplib: an FTP client written by others, to talk to the camera's receiver.
inline const char* kPython = "/usr/bin/python3";
inline bool havePythonFtp() { return testsupport::run(std::string(kPython) + " -c 'import ftplib' 2>/dev/null") == 0; }

// ftplib with the extended commands (EPRT, EPSV) on IPv4 as well, when `extended` is set.
inline const char* kPythonFtpClient = R"PY(
import ftplib, socket

class Ftp(ftplib.FTP):
    extended = False
    def makeport(self):
        if not self.extended:
            return super().makeport()
        sock = socket.create_server((self.sock.getsockname()[0], 0), family=socket.AF_INET, backlog=1)
        self.sendeprt(*sock.getsockname()[:2])
        sock.settimeout(self.timeout)
        return sock
    def makepasv(self):
        if not self.extended:
            return super().makepasv()
        return ftplib.parse229(self.sendcmd('EPSV'), self.sock.getpeername())

def session(host, port, mode):
    ftp = Ftp()
    ftp.extended = mode.startswith('extended')
    ftp.connect(host, port, timeout=20)
    ftp.set_pasv(mode.endswith('passive'))
    return ftp
)PY";

// Runs kPythonFtpClient followed by body with args; its exit status, standard output in *out.
inline int runPythonFtp(const std::string& body, const std::vector<std::string>& args, std::string* out) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("ftp.py"), std::string(kPythonFtpClient) + body);
    std::string command = std::string(kPython) + " '" + dir.file("ftp.py") + "'";
    for (const auto& a : args) command += " '" + a + "'";
    return testsupport::run(command, out);
}

// Uploads files (remote path -> bytes) to the camera's FTP receiver with the standard login, in
// passive mode; true when every one was stored.
inline bool ftpUpload(const std::string& host, int port, const std::map<std::string, std::string>& files) {
    testsupport::TempDir dir;
    std::vector<std::string> args = {host, std::to_string(port)};
    int i = 0;
    for (const auto& [remote, bytes] : files) {
        const std::string local = dir.file(std::to_string(i++));
        testsupport::writeFile(local, bytes);
        args.push_back(remote);
        args.push_back(local);
    }
    const char* body = R"PY(
import sys
ftp = session(sys.argv[1], int(sys.argv[2]), 'passive')
ftp.login('target', 'plumwick')
for remote, local in zip(sys.argv[3::2], sys.argv[4::2]):
    with open(local, 'rb') as f:
        ftp.storbinary('STOR ' + remote, f)
ftp.quit()
)PY";
    std::string out;
    return runPythonFtp(body, args, &out) == 0;
}

// A bare XMODEM receiver that hands back each packet as it came, to see the faults themselves.
struct RawReceiver {
    int fd;
    // Reads one packet (or one control byte); answers with reply.
    std::vector<uint8_t> next(uint8_t reply) {
        std::vector<uint8_t> first = readBytes(fd, 1, 5000);
        if (first.empty()) return {};
        if (first[0] != camsim::SOH) return first;
        std::vector<uint8_t> rest = readBytes(fd, 132, 5000);
        first.insert(first.end(), rest.begin(), rest.end());
        writeText(fd, std::string(1, char(reply)));
        return first;
    }
    static bool good(const std::vector<uint8_t>& p) {
        return p.size() == 133 && camsim::crc16Xmodem(&p[3], 128) == ((p[131] << 8) | p[132]);
    }
};

// A pseudo-terminal pair made by socat: two linked devices a and b in a temporary folder.
using SocatPair = serialtest::PtyPair;

// The camsim program in a child process, its standard output on a pipe (standard error is the
// test's own).
struct CamsimProcess {
    pid_t pid = -1;
    int out = -1;  // its standard output
    explicit CamsimProcess(const std::vector<std::string>& args) {
        std::string exe = testsupport::binDir() + "/camsim";
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        out = fds[0];
    }
    CamsimProcess(const CamsimProcess&) = delete;
    CamsimProcess& operator=(const CamsimProcess&) = delete;
    // Stops it with the signal; returns its exit status (or -1 when it did not end within 10 s).
    int stop(int sig) {
        if (pid <= 0) return -1;
        ::kill(pid, sig);
        for (int i = 0; i < 500; ++i) {
            int st;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        int st;
        ::waitpid(pid, &st, 0);
        pid = -1;
        return -1;
    }
    // The next line it prints (without its LF); what came within 5 s when no LF did.
    std::string line() {
        std::string text;
        uint8_t b;
        while (readExact(out, &b, 1, 5000) == 1 && b != '\n') text.push_back(char(b));
        return text;
    }
    // The first line it prints: what runs where.
    std::string banner() { return line(); }
    // Reads lines until one holds part; at most `lines` lines. Empty when none did.
    std::string lineWith(const std::string& part, int lines) {
        for (int i = 0; i < lines; ++i) {
            std::string l = line();
            if (l.find(part) != std::string::npos) return l;
            if (l.empty()) return {};
        }
        return {};
    }
    ~CamsimProcess() {
        if (pid > 0) stop(SIGKILL);
        if (out >= 0) ::close(out);
    }
};

}  // namespace simtest
