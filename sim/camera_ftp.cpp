// The FTP receiver of the camera's RAM drives: one login, uploads (active or passive) into a
// drive prepared by "drivecreate", within its room, and deletes. Files land in receivedFiles()
// under "/<drive>d0/<name>".
#include "sim/camera_internal.h"

#include "platform/nocase.h"

#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <thread>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace camsim {

namespace {

constexpr int kDataTimeoutMs = 10000;   // to open the data connection, and between two reads
constexpr size_t kMaxCommandLine = 1024;
constexpr int kSilenceLimitMs = 120000;  // a silent camera outwaits any client, but not for ever

// A data connection being set up: a listening socket (passive) or the client's end (active).
struct DataChannel {
    int listenFd = -1;
    sockaddr_in active{};
    bool haveActive = false;
    void reset() {
        if (listenFd >= 0) ::close(listenFd);
        listenFd = -1;
        haveActive = false;
    }
    bool ready() const { return listenFd >= 0 || haveActive; }
};

bool parseIpv4(const std::string& text, in_addr* out) { return ::inet_pton(AF_INET, text.c_str(), out) == 1; }

// "h1,h2,h3,h4,p1,p2" of PORT.
bool parsePortArgument(const std::string& arg, sockaddr_in* out) {
    unsigned v[6];
    char tail;
    if (std::sscanf(arg.c_str(), "%u,%u,%u,%u,%u,%u%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
        return false;
    for (unsigned x : v)
        if (x > 255) return false;
    const std::string ip = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                           std::to_string(v[3]);
    out->sin_family = AF_INET;
    out->sin_port = htons(uint16_t(v[4] * 256 + v[5]));
    return parseIpv4(ip, &out->sin_addr) && out->sin_port != 0;
}

// "<d>1<d>address<d>port<d>" of EPRT; *otherFamily when it names a protocol other than IPv4.
bool parseEprtArgument(const std::string& arg, sockaddr_in* out, bool* otherFamily) {
    *otherFamily = false;
    if (arg.size() < 7) return false;
    const char d = arg[0];
    std::vector<std::string> parts;
    size_t i = 1;
    while (i < arg.size()) {
        size_t j = arg.find(d, i);
        if (j == std::string::npos) return false;
        parts.push_back(arg.substr(i, j - i));
        i = j + 1;
    }
    if (parts.size() != 3) return false;
    if (parts[0] != "1") {
        *otherFamily = true;
        return false;
    }
    char* end = nullptr;
    const long port = std::strtol(parts[2].c_str(), &end, 10);
    if (parts[2].empty() || *end || port < 1 || port > 65535) return false;
    out->sin_family = AF_INET;
    out->sin_port = htons(uint16_t(port));
    return parseIpv4(parts[1], &out->sin_addr);
}

// Listens on address with a free port; -1 on failure.
int listenOnFreePort(const std::string& address, int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    if (!parseIpv4(address, &a.sin_addr) || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// The data connection of a transfer: accepted (passive) or made from the camera's address
// (active). -1 when none came within the time-out.
int openData(DataChannel& d, const std::string& address, const std::atomic<bool>* stop) {
    if (d.listenFd >= 0) {
        for (int waited = 0; waited < kDataTimeoutMs && !*stop; waited += 100) {
            pollfd p{d.listenFd, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1) return ::accept4(d.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        }
        return -1;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    parseIpv4(address, &from.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&d.active), sizeof d.active) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (::poll(&p, 1, kDataTimeoutMs) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the data connection to its end; false on a stall or an error. More than room bytes set
// *overflow: the rest is read and dropped, so the client hears the refusal rather than a reset.
// Once pauseAt bytes are in, pause() runs (a busy camera that reads on later).
bool readUpload(int fd, std::vector<uint8_t>& data, int64_t room, bool* overflow, const std::atomic<bool>* stop,
                size_t pauseAt, const std::function<void()>& pause) {
    *overflow = false;
    uint8_t buf[65536];
    size_t got = 0;
    bool paused = !pause;
    while (!*stop) {
        if (!paused && got >= pauseAt) {
            paused = true;
            pause();
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kDataTimeoutMs) != 1) return false;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return !*overflow;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        got += size_t(n);
        if (*overflow) continue;
        data.insert(data.end(), buf, buf + n);
        if (int64_t(data.size()) > room) {
            *overflow = true;
            data.clear();
        }
    }
    return false;
}

// Waits until the client closes its end of the control connection (at most kSilenceLimitMs).
void waitForClientClose(int fd, const std::atomic<bool>* stop) {
    for (int waited = 0; waited < kSilenceLimitMs && !*stop; waited += 100) {
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 100) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
    }
}

// "/bind0/name" of a path as the client gives it (relative ones start at the root); "" when it
// is not a file directly in a drive's folder.
std::string drivePath(const std::string& arg, std::string* drive) {
    const std::string path = (!arg.empty() && arg[0] == '/') ? arg : "/" + arg;
    const size_t slash = path.find('/', 1);
    if (slash == std::string::npos || slash + 1 >= path.size() || path.find('/', slash + 1) != std::string::npos)
        return {};
    const std::string folder = path.substr(1, slash - 1);
    const std::string name = path.substr(slash + 1);
    if (folder.size() < 3 || folder.compare(folder.size() - 2, 2, "d0") != 0 || name == "." || name == "..")
        return {};
    *drive = folder.substr(0, folder.size() - 2);
    return path;
}

// PORT or EPRT: data to the client itself, never to a third host.
std::string activeData(DataChannel& d, const std::string& verb, const std::string& arg, const std::string& peer) {
    d.reset();
    bool otherFamily = false;
    const bool ok = verb == "PORT" ? parsePortArgument(arg, &d.active) : parseEprtArgument(arg, &d.active, &otherFamily);
    if (otherFamily) return "522 Network protocol not supported, use (1)";
    if (!ok) return "501 Syntax error in the address";
    char to[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &d.active.sin_addr, to, sizeof to);
    d.haveActive = peer == to;
    return d.haveActive ? "200 " + verb + " command successful" : "504 Data only to the client";
}

// PASV or EPSV: a listening socket on the camera's address.
std::string passiveData(DataChannel& d, const std::string& verb, const std::string& address) {
    d.reset();
    int port = 0;
    d.listenFd = listenOnFreePort(address, &port);
    if (d.listenFd < 0) return "425 Cannot open a passive port";
    in_addr a{};
    parseIpv4(address, &a);
    const uint32_t h = ntohl(a.s_addr);
    char text[128];
    if (verb == "PASV")
        std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%d,%d)", h >> 24, (h >> 16) & 255,
                      (h >> 8) & 255, h & 255, port >> 8, port & 255);
    else
        std::snprintf(text, sizeof text, "229 Entering Extended Passive Mode (|||%d|)", port);
    return text;
}

}  // namespace

// Under m_mu.
void Camera::emptyDrive(const std::string& drive) {
    const std::string folder = "/" + drive + "d0/";
    for (auto it = m_files.begin(); it != m_files.end();)
        it = it->first.rfind(folder, 0) == 0 ? m_files.erase(it) : std::next(it);
}

// One client's session: its login, the data connection being set up.
struct Camera::FtpState {
    CommandConn* conn = nullptr;
    std::string user;
    bool loggedIn = false;
    DataChannel data;
    void send(const std::string& text, const std::atomic<bool>* stop) const {
        const std::string out = text + "\r\n";
        writeAll(conn->fd, out.data(), out.size(), stop);
    }
};

void Camera::ftpSession(const std::shared_ptr<CommandConn>& c) {
    setNonBlocking(c->fd);
    FtpState st;
    st.conn = c.get();
    std::string line, name;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        name = m_cfg.name;
    }
    st.send("220 " + name + " RAM drive ready", &m_stop);
    bool quit = false;
    while (!quit && !m_stop && !c->closeRequest) {
        const int b = readByte(c->fd, 100, &m_stop);
        if (b == -1) continue;
        if (b == -2) break;
        if (b != '\n') {
            if (b != '\r' && line.size() < kMaxCommandLine) line.push_back(char(b));
            continue;
        }
        std::string cmd;
        cmd.swap(line);
        const size_t blank = cmd.find(' ');
        const std::string verb = nvtext::toUpperAscii(cmd.substr(0, blank));
        const std::string arg = blank == std::string::npos ? std::string() : cmd.substr(blank + 1);
        tell("ftp link: received \"" + (verb == "PASS" ? verb : cmd) + "\"");  // never the password
        quit = verb == "QUIT";
        st.send(ftpReply(st, verb, arg), &m_stop);
    }
    st.data.reset();
    ::close(c->fd);
    c->done = true;
    notifyChange();
}

// The reply to one command (after the preliminary one of a transfer).
std::string Camera::ftpReply(FtpState& st, const std::string& verb, const std::string& arg) {
    if (verb == "QUIT") return "221 Goodbye";
    if (verb == "USER") {
        st.user = arg;
        st.loggedIn = false;
        return "331 Password required for " + arg;
    }
    if (verb == "PASS") {
        if (st.user.empty()) return "503 Login with USER first";
        std::lock_guard<std::mutex> lk(m_mu);
        st.loggedIn = st.user == m_cfg.ftpUser && arg == m_cfg.ftpPassword;
        return st.loggedIn ? "230 Logged in" : "530 Login incorrect";
    }
    if (!st.loggedIn) return "530 Please login with USER and PASS";
    if (verb == "PWD") return "257 \"/\" is the current directory";
    if (verb == "TYPE") {
        const std::string t = nvtext::toUpperAscii(arg);
        if (t == "I" || t == "L 8") return "200 Type set to I";
        if (t == "A" || t == "A N") return "200 Type set to A";
        return "504 Type not supported";
    }
    if (verb == "PORT" || verb == "EPRT") return activeData(st.data, verb, arg, st.conn->peer);
    if (verb == "PASV" || verb == "EPSV") return passiveData(st.data, verb, m_cfg.address);
    if (verb == "STOR") {
        const std::string r = ftpStore(st, arg);
        st.data.reset();
        return r;
    }
    if (verb == "DELE") {
        std::string drive;
        const std::string path = drivePath(arg, &drive);
        std::lock_guard<std::mutex> lk(m_mu);
        const bool erased = !path.empty() && m_files.erase(path) != 0;
        return erased ? "250 Deleted " + arg : "550 " + arg + ": no such file";
    }
    return "502 Command not implemented";
}

// An upload into a drive made by "drivecreate", within the room the drive's other files leave.
std::string Camera::ftpStore(FtpState& st, const std::string& arg) {
    std::string drive;
    const std::string path = drivePath(arg, &drive);
    int64_t room = -1;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        auto it = path.empty() ? m_drives.end() : m_drives.find(drive);
        if (it != m_drives.end()) {
            room = it->second;
            for (const auto& [name, bytes] : m_files)
                if (name != path && name.rfind("/" + drive + "d0/", 0) == 0) room -= int64_t(bytes.size());
        }
    }
    if (room < 0) return "550 " + arg + ": no such drive";
    if (!st.data.ready()) return "425 Use PORT or PASV first";
    st.send("150 Opening BINARY mode data connection for " + arg, &m_stop);
    const int fd = openData(st.data, m_cfg.address, &m_stop);
    if (fd < 0) return "425 Cannot open data connection";
    std::vector<uint8_t> bytes;
    bool overflow = false;
    Fault slow;
    const bool pauses = takeFault(Link::Ftp, {FaultKind::StallMidRecord}, &slow);
    const auto pause = [&] {
        tell("ftp link: reading of " + path + " pauses after " + std::to_string(slow.atByte) + " bytes");
        const auto until = Clock::now() + milliseconds(slow.stallMs < 0 ? kSilenceLimitMs : slow.stallMs);
        while (Clock::now() < until && !m_stop && (slow.stallMs >= 0 || faultActive(Link::Ftp, FaultKind::StallMidRecord)))
            std::this_thread::sleep_for(milliseconds(5));
    };
    const bool ok = readUpload(fd, bytes, room, &overflow, &m_stop, slow.atByte,
                               pauses ? std::function<void()>(pause) : std::function<void()>());
    ::close(fd);
    if (overflow) return "552 Exceeded storage allocation";
    if (!ok) {
        tell("ftp link: " + path + " not stored: the transfer broke off");
        return "426 Connection closed; transfer aborted";
    }
    {
        std::lock_guard<std::mutex> lk(m_mu);
        m_files[path] = std::move(bytes);
    }
    tell("ftp link: stored " + path);
    notifyChange();
    Fault f;
    if (takeFault(Link::Ftp, {FaultKind::Silence}, &f)) {
        // The file is kept, but the client never hears so: nothing more is said on this
        // connection until the client gives up and closes it.
        tell("ftp link: silent after " + path);
        waitForClientClose(st.conn->fd, &m_stop);
    }
    return "226 Transfer complete";
}

}  // namespace camsim
