#include "sim/camera.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

namespace camsim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char* linkName(Link link) {
    switch (link) {
    case Link::Command: return "command";
    case Link::Report: return "report";
    case Link::Image: return "image";
    case Link::Serial: return "serial";
    case Link::Udp: return "udp";
    }
    return "?";
}

namespace {

int linkIndex(Link l) { return int(l); }

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> splitBlanks(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

std::vector<uint8_t> noise(size_t n) {
    static std::mt19937 rng(12345);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool failedBy(const CycleRecord& r, int32_t flags) {
    if (flags == -1) return r.Passed == 0 || r.Decoded == 0 || r.Located == 0 || r.MatchState == 0;
    return ((flags & 1) && r.Decoded == 0) || ((flags & 2) && r.Located == 0) || ((flags & 4) && r.MatchState == 0);
}

std::map<std::string, std::string> defaultProfile() {
    return {{"TRIG", "C"},
            {"NUMBC", "1"},
            {"NUMDM", "1"},
            {"VERIFY", "AIM"},
            {"CALIBRATED", "0"},
            {"CALIBRATED_STRING", "\"Not calibrated\""},
            {"PARTQ", "0 0 100"},
            {"PARTQFAIL", "0"},
            {"PARTQCAPACITY", "100 500"},
            {"PARTQFTP", "0 N N"},
            {"PARTQFTPEX", "0 N N 100"},
            {"IP", "127.0.0.2 255.0.0.0 0.0.0.0"},
            {"DHCP", "0"},
            {"DOMAIN", "\"local\""},
            {"MACADDR", "00:10:20:30:40:50"},
            {"EIPENABLE", "0"},
            {"TTY", "9600 8 N 1"},
            {"EXPOSURE", "10500"},
            {"GAIN", "250"},
            {"SETTINGS_HARDWARE", "\"SIM-1\" 1"},
            {"SETTINGS_CUSTOMER", "\"\""},
            {"SETTINGS_MANUFACTURING", "\"SIM\" 2024"}};
}

}  // namespace

struct Camera::Cycle {
    CycleRecord rec;
    WireOptions wire;
    EncodedReport withImage, withoutImage;
    bool live = false;
};

struct Camera::StreamConn {
    Link link;
    int id = 0;
    int fd = -1;
    int wakeFd = -1;
    std::mutex inboxMu;
    std::deque<std::shared_ptr<const Cycle>> inbox;
    StreamState state;  // guarded by the camera's mutex
    std::atomic<bool> done{false}, closeRequest{false};
    void wake() const {
        uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }
};

struct Camera::CommandConn {
    Link link;
    int id = 0;
    int fd = -1;
    bool ownsFd = true;
    std::string peer;
    std::mutex writeMu;
    std::atomic<bool> done{false}, closeRequest{false};
};

struct Camera::Listener {
    Link link;
    std::atomic<int> fd{-1};  // read by setRefuseConnections while the accept loop changes it
    int port = 0;
    std::atomic<bool> refuse{false};
    std::thread thread;
};

Camera::Camera(CameraConfig config) : cfg_(std::move(config)) {
    if (cfg_.settings.empty()) cfg_.settings = defaultProfile();
    std::map<std::string, std::string> upperSettings;
    for (auto& [k, v] : cfg_.settings) upperSettings[upper(k)] = v;
    cfg_.settings.swap(upperSettings);
    if (cfg_.registry.empty())
        cfg_.registry = {{"/PID/PID0/max2D", "100"}, {"/JOB/0/CAT6/okEventString", "OK"}, {"/SYS/name", cfg_.name}};
}

Camera::~Camera() { stop(); }

bool Camera::openListener(Listener& l) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(l.port));
    if (::inet_pton(AF_INET, cfg_.address.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    l.port = ntohs(a.sin_port);
    l.fd = fd;
    return true;
}

bool Camera::start(std::string* error) {
    if (running_) return true;
    stop_ = false;
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        stop();
        return false;
    };
    const Link links[3] = {Link::Command, Link::Report, Link::Image};
    const int ports[3] = {cfg_.commandPort, cfg_.reportPort, cfg_.imagePort};
    running_ = true;
    for (int i = 0; i < 3; ++i) {
        if (ports[i] < 0) continue;
        auto l = std::make_unique<Listener>();
        l->link = links[i];
        l->port = ports[i];
        if (!openListener(*l)) return fail(std::string("cannot listen on ") + cfg_.address + ":" + std::to_string(ports[i]));
        listeners_[i] = std::move(l);
    }
    if (cfg_.udp) {
        udpFd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(udpFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(udpFd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(cfg_.queryPort));
        ::inet_pton(AF_INET, cfg_.address.c_str(), &a.sin_addr);
        if (udpFd_ < 0 || ::bind(udpFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return fail("cannot bind UDP " + cfg_.address + ":" + std::to_string(cfg_.queryPort));
        socklen_t len = sizeof a;
        ::getsockname(udpFd_, reinterpret_cast<sockaddr*>(&a), &len);
        udpPort_ = ntohs(a.sin_port);
    }
    if (!cfg_.serialPath.empty()) {
        if (cfg_.serialCreatePty) {
            int master = -1, slave = -1;
            if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return fail("openpty");
            termios t{};
            ::tcgetattr(slave, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
            ::tcgetattr(master, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(master, TCSANOW, &t);
            ::fcntl(master, F_SETFD, FD_CLOEXEC);
            ::fcntl(slave, F_SETFD, FD_CLOEXEC);
            std::string slaveName = ::ptsname(master);
            ::unlink(cfg_.serialPath.c_str());
            if (::symlink(slaveName.c_str(), cfg_.serialPath.c_str()) != 0) {
                ::close(master);
                ::close(slave);
                return fail("cannot link " + cfg_.serialPath);
            }
            serialFd_ = master;
            serialSlaveFd_ = slave;  // kept open so the camera end never sees a hang-up
        } else {
            serialFd_ = ::open(cfg_.serialPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (serialFd_ < 0) return fail("cannot open " + cfg_.serialPath);
            termios t{};
            if (::tcgetattr(serialFd_, &t) == 0) {
                ::cfmakeraw(&t);
                ::tcsetattr(serialFd_, TCSANOW, &t);
            }
        }
        serialDevice_ = cfg_.serialPath;
        setNonBlocking(serialFd_);
    }
    for (auto& l : listeners_)
        if (l) l->thread = std::thread([this, p = l.get()] { acceptLoop(p); });
    if (udpFd_ >= 0) udpThread_ = std::thread([this] { udpLoop(); });
    cycleThread_ = std::thread([this] { cycleLoop(); });
    if (serialFd_ >= 0) {
        auto c = std::make_shared<CommandConn>();
        c->link = Link::Serial;
        c->id = ++nextConnId_[linkIndex(Link::Serial)];
        c->fd = serialFd_;
        c->ownsFd = false;
        c->peer = "COM2";
        std::lock_guard<std::mutex> lk(mu_);
        commands_.push_back(c);
        spawn([this, c] { commandLoop(c); });
    }
    return true;
}

void Camera::stop() {
    stop_ = true;
    for (auto& l : listeners_)
        if (l && l->thread.joinable()) l->thread.join();
    if (udpThread_.joinable()) udpThread_.join();
    if (cycleThread_.joinable()) cycleThread_.join();
    std::list<Worker> threads;
    {
        std::lock_guard<std::mutex> lk(mu_);
        threads.swap(threads_);
    }
    for (auto& w : threads)
        if (w.thread.joinable()) w.thread.join();
    for (auto& l : listeners_) {
        if (l && l->fd >= 0) ::close(l->fd);
        l.reset();
    }
    if (udpFd_ >= 0) ::close(udpFd_);
    udpFd_ = -1;
    if (serialFd_ >= 0) ::close(serialFd_);
    if (serialSlaveFd_ >= 0) ::close(serialSlaveFd_);
    if (cfg_.serialCreatePty && serialFd_ >= 0) ::unlink(cfg_.serialPath.c_str());
    serialFd_ = serialSlaveFd_ = -1;
    std::lock_guard<std::mutex> lk(mu_);
    streams_.clear();
    commands_.clear();
    running_ = false;
}

int Camera::port(Link link) const {
    switch (link) {
    case Link::Command: return listeners_[0] ? listeners_[0]->port : -1;
    case Link::Report: return listeners_[1] ? listeners_[1]->port : -1;
    case Link::Image: return listeners_[2] ? listeners_[2]->port : -1;
    case Link::Udp: return udpPort_;
    default: return -1;
    }
}

std::string Camera::serialDevice() const { return serialDevice_; }

// ---------------------------------------------------------------- state

std::string Camera::deviceInfoText() const {
    std::lock_guard<std::mutex> lk(mu_);
    int conns = 0;
    for (auto& s : streams_) conns += s->done ? 0 : 1;
    for (auto& c : commands_) conns += (c->done || c->link != Link::Command) ? 0 : 1;
    std::string version = cfg_.version;
    if (!cfg_.capability.empty()) version += "+" + cfg_.capability;
    char buf[512];
    std::snprintf(buf, sizeof buf, "DV_DEVICE %s %d %d %d %d %d %s %x %s", cfg_.name.c_str(), cfg_.onlineStatus,
                  cfg_.countCycle, cfg_.countPassed, cfg_.countAlarms, conns,
                  controller_.empty() ? "NONE" : controller_.c_str(),
                  cfg_.dirtyBits, version.c_str());
    return buf;
}

std::vector<uint8_t> Camera::deviceInfoDatagram() const {
    std::string text = deviceInfoText();
    int size;
    {
        std::lock_guard<std::mutex> lk(mu_);
        size = cfg_.datagramSize;
    }
    if (size <= 0) size = text.size() < 64 ? 64 : 128;
    std::vector<uint8_t> d(size_t(size), 0);
    std::memcpy(d.data(), text.data(), std::min(text.size(), d.size()));
    return d;
}

void Camera::setName(const std::string& name) { std::lock_guard<std::mutex> lk(mu_); cfg_.name = name; }
void Camera::setVersion(const std::string& version, const std::string& capability) {
    std::lock_guard<std::mutex> lk(mu_);
    cfg_.version = version;
    cfg_.capability = capability;
}
void Camera::setOnlineStatus(int digit) { std::lock_guard<std::mutex> lk(mu_); cfg_.onlineStatus = digit; }
int Camera::onlineStatus() const { std::lock_guard<std::mutex> lk(mu_); return cfg_.onlineStatus; }
void Camera::setController(const std::string& c) {
    std::lock_guard<std::mutex> lk(mu_);
    controller_ = (c == "NONE") ? "" : c;
}
std::string Camera::controller() const { std::lock_guard<std::mutex> lk(mu_); return controller_; }
void Camera::setDirtyBits(uint32_t bits) { std::lock_guard<std::mutex> lk(mu_); cfg_.dirtyBits = bits; }
void Camera::setCounters(int32_t cycles, int32_t passed, int32_t alarms) {
    std::lock_guard<std::mutex> lk(mu_);
    cfg_.countCycle = cycles;
    cfg_.countPassed = passed;
    cfg_.countAlarms = alarms;
}
void Camera::announceNow() { announceRequest_ = true; }

void Camera::setSetting(const std::string& word, const std::string& params) {
    std::lock_guard<std::mutex> lk(mu_);
    cfg_.settings[upper(word)] = params;
}
std::string Camera::setting(const std::string& word) const {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = cfg_.settings.find(upper(word));
    return it == cfg_.settings.end() ? std::string() : it->second;
}
void Camera::setRegistry(const std::string& path, const std::string& value) {
    std::lock_guard<std::mutex> lk(mu_);
    cfg_.registry[path] = value;
}
std::string Camera::registryValue(const std::string& path) const {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = cfg_.registry.find(path);
    return it == cfg_.registry.end() ? std::string() : it->second;
}

void Camera::setRecord(const CycleRecord& rec) { std::lock_guard<std::mutex> lk(mu_); cfg_.record = rec; }
CycleRecord Camera::record() const { std::lock_guard<std::mutex> lk(mu_); return cfg_.record; }
void Camera::setWire(const WireOptions& wire) { std::lock_guard<std::mutex> lk(mu_); cfg_.wire = wire; }
void Camera::setReportRate(double perSecond) { std::lock_guard<std::mutex> lk(mu_); cfg_.reportRate = perSecond; }
void Camera::setPartQueue(std::vector<CycleRecord> queue) {
    std::lock_guard<std::mutex> lk(mu_);
    partQueue_ = std::move(queue);
}
size_t Camera::partQueueSize() const { std::lock_guard<std::mutex> lk(mu_); return partQueue_.size(); }

void Camera::setFault(Link link, const Fault& fault) {
    std::lock_guard<std::mutex> lk(mu_);
    faults_[link] = fault;
    faultCountdown_[link] = fault.afterRecords;
}
void Camera::clearFault(Link link) {
    std::lock_guard<std::mutex> lk(mu_);
    faults_.erase(link);
    faultCountdown_.erase(link);
}
bool Camera::faultActive(Link link, FaultKind kind) const {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = faults_.find(link);
    return it != faults_.end() && it->second.kind == kind;
}
bool Camera::takeFault(Link link, std::initializer_list<FaultKind> kinds, Fault* out) {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = faults_.find(link);
    if (it == faults_.end()) return false;
    if (std::find(kinds.begin(), kinds.end(), it->second.kind) == kinds.end()) return false;
    int& countdown = faultCountdown_[link];
    if (countdown > 0) {
        --countdown;
        return false;
    }
    *out = it->second;
    bool keep = !it->second.once || (it->second.kind == FaultKind::StallMidRecord && it->second.stallMs < 0);
    if (!keep) {
        faults_.erase(it);
        faultCountdown_.erase(link);
    } else {
        countdown = it->second.afterRecords;  // a repeating fault strikes again after as many records
    }
    return true;
}

void Camera::setRefuseConnections(Link link, bool refuse) {
    for (auto& l : listeners_)
        if (l && l->link == link) l->refuse = refuse;
    // wait until the accept loop has closed or reopened its socket
    waitFor([&] {
        for (auto& l : listeners_)
            if (l && l->link == link && ((l->fd >= 0) == refuse)) return false;
        return true;
    }, 2000);
}

void Camera::dropConnections(Link link) {
    std::lock_guard<std::mutex> lk(mu_);
    for (auto& s : streams_)
        if (s->link == link && !s->done) { s->closeRequest = true; s->wake(); }
    for (auto& c : commands_)
        if (c->link == link && !c->done) {
            c->closeRequest = true;
            if (c->ownsFd) ::shutdown(c->fd, SHUT_RDWR);
        }
}

std::vector<ControlLogEntry> Camera::controlLog() const { std::lock_guard<std::mutex> lk(mu_); return controlLog_; }
std::vector<std::string> Camera::commandLog() const { std::lock_guard<std::mutex> lk(mu_); return commandLog_; }
std::vector<std::string> Camera::sentLines() const { std::lock_guard<std::mutex> lk(mu_); return sentLines_; }
std::map<std::string, std::vector<uint8_t>> Camera::receivedFiles() const {
    std::lock_guard<std::mutex> lk(mu_);
    return files_;
}
std::map<std::string, int64_t> Camera::drives() const { std::lock_guard<std::mutex> lk(mu_); return drives_; }
int Camera::connections(Link link) const {
    std::lock_guard<std::mutex> lk(mu_);
    int n = 0;
    for (auto& s : streams_) n += (s->link == link && !s->done) ? 1 : 0;
    for (auto& c : commands_) n += (c->link == link && !c->done) ? 1 : 0;
    return n;
}
StreamState Camera::streamState(Link link, int connection) const {
    std::lock_guard<std::mutex> lk(mu_);
    const StreamConn* found = nullptr;
    for (auto& s : streams_)
        if (s->link == link && (connection == 0 || s->id == connection)) found = s.get();
    return found ? found->state : StreamState{};
}
uint64_t Camera::recordsSent(Link link) const { std::lock_guard<std::mutex> lk(mu_); return sent_[linkIndex(link)]; }
uint64_t Camera::recordsDropped(Link link) const {
    std::lock_guard<std::mutex> lk(mu_);
    return dropped_[linkIndex(link)];
}
uint64_t Camera::datagramsSent() const { std::lock_guard<std::mutex> lk(mu_); return datagrams_; }

bool Camera::waitFor(const std::function<bool()>& pred, int timeoutMs) const {
    auto deadline = Clock::now() + milliseconds(timeoutMs);
    for (;;) {
        if (pred()) return true;
        if (Clock::now() >= deadline) return false;
        std::unique_lock<std::mutex> lk(mu_);
        changed_.wait_for(lk, milliseconds(20));
    }
}
void Camera::notifyChange() const { changed_.notify_all(); }

// ---------------------------------------------------------------- cycles

std::shared_ptr<const Camera::Cycle> Camera::makeCycle(const CycleRecord* exact, bool live) {
    auto c = std::make_shared<Cycle>();
    {
        std::lock_guard<std::mutex> lk(mu_);
        c->rec = exact ? *exact : cfg_.record;
        c->wire = cfg_.wire;
        if (!exact) {
            ++cfg_.countCycle;
            if (c->rec.Passed) ++cfg_.countPassed;
            if (cfg_.autoCounters) {
                c->rec.CountTrigger = ++triggerCount_;
                c->rec.CountCycle = cfg_.countCycle;
                c->rec.CountPassed = cfg_.countPassed;
                c->rec.CountAlarms = cfg_.countAlarms;
                c->rec.TimeStamp = int32_t(std::time(nullptr));
            }
            if (live) c->rec.LiveData = 1;
        }
    }
    c->live = live;
    c->withImage = encodeStream(c->rec, c->wire);
    WireOptions noImage = c->wire;
    noImage.withImage = false;
    c->withoutImage = encodeStream(c->rec, noImage);
    return c;
}

void Camera::distribute(const std::shared_ptr<const Cycle>& cycle) {
    std::lock_guard<std::mutex> lk(mu_);
    for (auto& s : streams_) {
        if (s->done) continue;
        {
            std::lock_guard<std::mutex> ilk(s->inboxMu);
            s->inbox.push_back(cycle);
        }
        s->wake();
    }
}

void Camera::trigger() { distribute(makeCycle(nullptr, false)); }
void Camera::pushRecord(const CycleRecord& rec) { distribute(makeCycle(&rec, false)); }

void Camera::cycleLoop() {
    auto next = Clock::now();
    while (!stop_) {
        double rate;
        {
            std::lock_guard<std::mutex> lk(mu_);
            rate = cfg_.reportRate;
        }
        if (rate <= 0) {
            std::this_thread::sleep_for(milliseconds(10));
            next = Clock::now();
            continue;
        }
        auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        auto now = Clock::now();
        if (now < next) {
            std::this_thread::sleep_for(std::min<Clock::duration>(next - now, milliseconds(10)));
            continue;
        }
        next += period;
        if (next < now) next = now + period;  // fell behind: do not burst
        trigger();
    }
}

// ---------------------------------------------------------------- TCP links

void Camera::spawn(std::function<void()> body) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back(Worker{std::thread([body = std::move(body), finished] {
                                  body();
                                  *finished = true;
                              }),
                              finished});
}

void Camera::reapWorkers() {
    std::list<Worker> done;
    {
        std::lock_guard<std::mutex> lk(mu_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            auto next = std::next(it);
            if (*it->finished) done.splice(done.end(), threads_, it);
            it = next;
        }
        // keep the last closed connections for the tests' questions, forget older ones
        auto prune = [](auto& conns) {
            size_t dead = 0;
            for (auto& c : conns) dead += c->done ? 1 : 0;
            for (auto it = conns.begin(); dead > 16 && it != conns.end();) {
                if ((*it)->done) {
                    it = conns.erase(it);
                    --dead;
                } else {
                    ++it;
                }
            }
        };
        prune(streams_);
        prune(commands_);
    }
    for (auto& w : done) w.thread.join();
}

void Camera::acceptLoop(Listener* l) {
    while (!stop_) {
        reapWorkers();
        if (l->refuse && l->fd >= 0) {
            ::close(l->fd);
            l->fd = -1;
            notifyChange();
        }
        if (!l->refuse && l->fd < 0) {
            if (!openListener(*l)) {
                std::this_thread::sleep_for(milliseconds(50));
                continue;
            }
            notifyChange();
        }
        if (l->fd < 0) {
            std::this_thread::sleep_for(milliseconds(20));
            continue;
        }
        pollfd p{l->fd.load(), POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(l->fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char peerText[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof peerText);
        std::lock_guard<std::mutex> lk(mu_);
        if (l->link == Link::Command) {
            auto c = std::make_shared<CommandConn>();
            c->link = Link::Command;
            c->id = ++nextConnId_[linkIndex(Link::Command)];
            c->fd = fd;
            c->peer = peerText;
            commands_.push_back(c);
            spawn([this, c] { commandLoop(c); });
        } else {
            auto s = std::make_shared<StreamConn>();
            s->link = l->link;
            s->id = ++nextConnId_[linkIndex(l->link)];
            s->fd = fd;
            s->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            streams_.push_back(s);
            spawn([this, s] { streamLoop(s); });
        }
        changed_.notify_all();
    }
}

namespace {
struct Pending {
    std::shared_ptr<const void> keep;      // the cycle the bytes belong to
    const std::vector<uint8_t>* head = nullptr;
    std::vector<uint8_t> ownHead;          // a changed head (fault) or garbage
    const uint8_t* image = nullptr;
    size_t imageLen = 0;
    size_t off = 0;
    size_t limit = SIZE_MAX;               // stop here (fault): close or stall
    bool closeAtLimit = false;
    int stallMs = 0;                       // < 0: until the fault is cleared
    bool prepared = false;
    size_t total() const { return (ownHead.empty() ? head->size() : ownHead.size()) + imageLen; }
    const std::vector<uint8_t>& h() const { return ownHead.empty() ? *head : ownHead; }
};
}  // namespace

void Camera::streamLoop(std::shared_ptr<StreamConn> c) {
    setNonBlocking(c->fd);
    const Link link = c->link;
    uint8_t ctl[24];
    size_t ctlHave = 0;
    std::deque<Pending> queue;
    Clock::time_point lastAdmit{}, liveNext = Clock::now(), stallUntil{};
    bool stalled = false, stallForever = false;

    auto dropOne = [&] {
        std::lock_guard<std::mutex> lk(mu_);
        ++dropped_[linkIndex(link)];
        ++c->state.dropped;
    };
    auto admit = [&](const std::shared_ptr<const Cycle>& cy) {
        if (faultActive(link, FaultKind::Silence)) return dropOne();
        StreamState st;
        {
            std::lock_guard<std::mutex> lk(mu_);
            st = c->state;
        }
        bool failed = failedBy(cy->rec, st.failFlags);
        if (!cy->live) {
            if (st.frozen) return dropOne();
            if ((st.freezeMode == 1 || st.freezeMode == 4) && !failed) return dropOne();
        }
        auto now = Clock::now();
        if (st.maxRate > 0 && lastAdmit != Clock::time_point{} && now - lastAdmit < milliseconds(1000 / st.maxRate))
            return dropOne();
        if (!queue.empty() && (st.dropWhenBusy || queue.size() >= 1000)) return dropOne();
        if (!cy->live && st.freezeMode == 3 && failed) {
            std::lock_guard<std::mutex> lk(mu_);
            c->state.frozen = true;
        }
        lastAdmit = now;
        bool image = link == Link::Image || cfg_.reportLinkImages;
        const EncodedReport& e = image ? cy->withImage : cy->withoutImage;
        Pending p;
        p.keep = cy;
        p.head = &e.head;
        p.image = e.imageLen ? e.image->data() : nullptr;
        p.imageLen = e.imageLen;
        queue.push_back(std::move(p));
    };

    while (!stop_ && !c->closeRequest) {
        std::deque<std::shared_ptr<const Cycle>> inbox;
        {
            std::lock_guard<std::mutex> lk(c->inboxMu);
            inbox.swap(c->inbox);
        }
        for (auto& cy : inbox) admit(cy);
        StreamState st;
        double rate;
        {
            std::lock_guard<std::mutex> lk(mu_);
            st = c->state;
            rate = cfg_.reportRate;
        }
        auto now = Clock::now();
        if (rate < 0 && queue.empty() && !st.frozen &&
            (st.maxRate <= 0 || now - lastAdmit >= milliseconds(1000 / st.maxRate)))
            admit(makeCycle(nullptr, false));
        int liveWait = 50;
        if (link == Link::Image && st.live) {
            auto period = milliseconds(st.maxRate > 0 ? 1000 / st.maxRate : 100);
            if (now >= liveNext) {
                admit(makeCycle(nullptr, true));
                liveNext = now + period;
            }
            liveWait = int(std::chrono::duration_cast<milliseconds>(liveNext - now).count());
        }
        if (stalled) {
            if (stallForever ? !faultActive(link, FaultKind::StallMidRecord) : now >= stallUntil) stalled = false;
        }
        bool wantOut = !queue.empty() && !stalled;
        pollfd p[2] = {{c->fd, short(POLLIN | (wantOut ? POLLOUT : 0)), 0}, {c->wakeFd, POLLIN, 0}};
        int r = ::poll(p, 2, std::max(0, std::min(wantOut ? 50 : 20, liveWait)));
        if (r < 0 && errno != EINTR) break;
        if (p[1].revents & POLLIN) {
            uint64_t v;
            (void)!::read(c->wakeFd, &v, sizeof v);
        }
        if (p[0].revents & POLLIN) {
            uint8_t buf[4096];
            ssize_t n = ::read(c->fd, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
            for (ssize_t i = 0; i < n; ++i) {
                ctl[ctlHave++] = buf[i];
                if (ctlHave < 24) continue;
                ctlHave = 0;
                ControlRecord rec = decodeControlRecord(ctl);
                std::lock_guard<std::mutex> lk(mu_);
                controlLog_.push_back({link, c->id, rec});
                if (rec.tag == kReportControlTag) {
                    StreamState& s = c->state;
                    switch (rec.code) {
                    case REPREQ_MAX_RATE: s.maxRate = rec.arg1; break;
                    case REPREQ_FREEZE_MODE:
                        s.freezeMode = rec.arg1;
                        s.failFlags = rec.arg2;
                        s.frozen = rec.arg1 == 2;
                        break;
                    case REPREQ_LIVE_START: if (link == Link::Image) s.live = true; break;
                    case REPREQ_LIVE_STOP: s.live = false; break;
                    case REPREQ_DROP_WHEN_BUSY: s.dropWhenBusy = rec.arg1 != 0; break;
                    default: break;
                    }
                }
                changed_.notify_all();
            }
        } else if (p[0].revents & (POLLHUP | POLLERR)) {
            break;
        }
        if (!wantOut || !(p[0].revents & POLLOUT)) continue;
        Pending& cur = queue.front();
        if (!cur.prepared) {
            cur.prepared = true;
            Fault f;
            if (takeFault(link, {FaultKind::WrongTag, FaultKind::WrongSize, FaultKind::Garbage, FaultKind::CloseLink,
                                 FaultKind::StallMidRecord},
                          &f)) {
                const bool big = static_cast<const Cycle*>(cur.keep.get())->wire.bigEndian;
                switch (f.kind) {
                case FaultKind::WrongTag:
                case FaultKind::WrongSize:
                    cur.ownHead = *cur.head;
                    if (big) putBE32(&cur.ownHead[f.kind == FaultKind::WrongTag ? 0 : 4], f.value);
                    else putLE32(&cur.ownHead[f.kind == FaultKind::WrongTag ? 0 : 4], f.value);
                    break;
                case FaultKind::Garbage:
                    cur.ownHead = noise(f.garbageBytes ? f.garbageBytes : 1);
                    cur.image = nullptr;
                    cur.imageLen = 0;
                    break;
                case FaultKind::CloseLink:
                    cur.limit = std::min(f.atByte, cur.total());
                    cur.closeAtLimit = true;
                    break;
                case FaultKind::StallMidRecord:
                    cur.limit = std::min(f.atByte, cur.total());
                    cur.stallMs = f.stallMs;
                    break;
                default: break;
                }
            }
        }
        if (cur.off == cur.limit) {
            if (cur.closeAtLimit) break;
            stalled = true;
            stallForever = cur.stallMs < 0;
            stallUntil = Clock::now() + milliseconds(std::max(0, cur.stallMs));
            cur.limit = SIZE_MAX;
            continue;
        }
        const std::vector<uint8_t>& head = cur.h();
        size_t end = std::min(cur.limit, cur.total());
        iovec iov[2];
        int n = 0;
        if (cur.off < head.size()) {
            iov[n++] = {const_cast<uint8_t*>(head.data() + cur.off), std::min(head.size(), end) - cur.off};
            if (end > head.size()) iov[n++] = {const_cast<uint8_t*>(cur.image), end - head.size()};
        } else {
            iov[n++] = {const_cast<uint8_t*>(cur.image + (cur.off - head.size())), end - cur.off};
        }
        ssize_t w = ::writev(c->fd, iov, n);
        if (w < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            break;
        }
        cur.off += size_t(w);
        if (cur.off >= cur.total()) {
            queue.pop_front();
            std::lock_guard<std::mutex> lk(mu_);
            ++sent_[linkIndex(link)];
            ++c->state.sent;
            changed_.notify_all();
        }
    }
    ::close(c->fd);
    ::close(c->wakeFd);
    c->done = true;
    notifyChange();
}

// ---------------------------------------------------------------- command link and serial line

void Camera::commandLoop(std::shared_ptr<CommandConn> c) {
    setNonBlocking(c->fd);
    std::string line;
    bool lastCR = false;
    while (!stop_ && !c->closeRequest) {
        int b = readByte(c->fd, 100, &stop_);
        if (b == -1) continue;
        if (b == -2) break;
        if (b == '\r' || b == '\n') {
            if (b == '\n' && lastCR) {
                lastCR = false;
                continue;
            }
            lastCR = b == '\r';
            std::string l;
            l.swap(line);
            handleLine(*c, l);
            continue;
        }
        lastCR = false;
        if (b == 0x0C) {  // command start: whatever came before is not part of the command
            line.clear();
            continue;
        }
        if (b < 0x20 && line.empty()) {
            if (b == 0x14) reply(*c, deviceInfoText());
            // 0x0F / 0x15 switch the outputs off and on, 0x18 cancels: nothing to do here
            continue;
        }
        line.push_back(char(b));
    }
    if (c->ownsFd) ::close(c->fd);
    c->done = true;
    notifyChange();
}

void Camera::reply(CommandConn& c, const std::string& text) {
    const Link link = c.link;
    if (faultActive(link, FaultKind::Silence)) return;
    std::string out = text;
    if (faultActive(link, FaultKind::NoBang)) {
        std::string stripped;
        bool atStart = true;
        for (char ch : out) {
            if (!(atStart && ch == '!')) stripped.push_back(ch);
            atStart = ch == '\n';
        }
        out.swap(stripped);
    }
    Fault f;
    if (takeFault(link, {FaultKind::CloseLink, FaultKind::Garbage}, &f)) {
        if (f.kind == FaultKind::CloseLink) {
            c.closeRequest = true;
            if (c.ownsFd) ::shutdown(c.fd, SHUT_RDWR);
            return;
        }
        if (f.kind == FaultKind::Garbage) {
            std::vector<uint8_t> g = noise(f.garbageBytes);
            std::replace(g.begin(), g.end(), uint8_t('\r'), uint8_t('.'));  // noise stays in one line
            std::lock_guard<std::mutex> lk(c.writeMu);
            writeAll(c.fd, g.data(), g.size(), &stop_);
        }
    }
    {
        std::lock_guard<std::mutex> lk(mu_);
        size_t i = 0;
        while (i <= out.size()) {
            size_t j = out.find("\r\n", i);
            if (j == std::string::npos) j = out.size();
            sentLines_.push_back(out.substr(i, j - i));
            i = j + 2;
        }
    }
    out += "\r\n";
    std::lock_guard<std::mutex> lk(c.writeMu);
    writeAll(c.fd, out.data(), out.size(), &stop_);
    notifyChange();
}

void Camera::handleLine(CommandConn& c, const std::string& line) {
    {
        std::lock_guard<std::mutex> lk(mu_);
        commandLog_.push_back(line);
    }
    notifyChange();
    if (line.empty()) {
        bool console;
        {
            std::lock_guard<std::mutex> lk(mu_);
            console = cfg_.consolePrompt;
        }
        if (console) reply(c, "-> ");
        return;
    }
    if (line[0] == '!') {
        if (line.rfind("!DATAREPORT ", 0) == 0) return receiveFile(c, line.substr(12));
        std::string body = line.substr(1);
        size_t eq = body.find('=');
        std::string answer;
        {
            std::lock_guard<std::mutex> lk(mu_);
            if (eq != std::string::npos) {
                auto it = cfg_.registry.find(body.substr(0, eq));
                if (it != cfg_.registry.end()) {
                    it->second = body.substr(eq + 1);
                    answer = "!OK";
                } else {
                    answer = "!ERR";
                }
            } else {
                auto it = cfg_.registry.find(body);
                // the value line comes before the acknowledgement: the reader takes the first queued line
                answer = it != cfg_.registry.end() ? "!" + it->second + "\r\n!OK" : "!ERR";
            }
        }
        return reply(c, answer);
    }
    size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    const std::string W = upper(word);
    const std::vector<std::string> args = splitBlanks(rest);
    auto ack = [&](bool ok) { reply(c, "!" + word + (ok ? " OK" : " ERROR")); };
    auto intArg = [&](size_t i, int dflt) { return i < args.size() ? std::atoi(args[i].c_str()) : dflt; };

    if (W == "CONTROL" && args.empty()) {
        setController(c.link == Link::Serial ? "COM2" : c.peer);
        return ack(true);
    }
    if (W == "RELEASE" && args.empty()) {
        setController("");
        return ack(true);
    }
    if ((W == "ON" || W == "ONLINE") && args.empty()) {
        setOnlineStatus(1);
        return ack(true);
    }
    if ((W == "OFF" || W == "OFFLINE") && args.empty()) {
        setOnlineStatus(0);
        return ack(true);
    }
    int defaultCode;
    {
        std::lock_guard<std::mutex> lk(mu_);
        defaultCode = cfg_.serialImageCode;
    }
    if (W == "IMGREQ") {
        ack(true);
        auto cy = makeCycle(nullptr, false);
        return sendDataReport(c, {cy->rec}, intArg(0, defaultCode), true, false);
    }
    if (W == "REPORTREQ") {
        ack(true);
        auto cy = makeCycle(nullptr, false);
        return sendDataReport(c, {cy->rec}, intArg(0, defaultCode), intArg(1, 0) != 0, false);
    }
    if (W == "PARTQREQ") {
        ack(true);
        std::vector<CycleRecord> q;
        {
            std::lock_guard<std::mutex> lk(mu_);
            q.swap(partQueue_);
        }
        return sendDataReport(c, q, intArg(0, defaultCode), true, true);
    }
    if (W == "IMGCANCEL" || W == "REPORTCANCEL") return ack(true);
    if (W == "DRIVECREATE") {
        if (args.size() != 2) return ack(false);
        {
            std::lock_guard<std::mutex> lk(mu_);
            drives_[args[0]] = std::atoll(args[1].c_str());
        }
        return ack(true);
    }
    if (rest == "?") {
        std::string params;
        bool known;
        {
            std::lock_guard<std::mutex> lk(mu_);
            auto it = cfg_.settings.find(W);
            known = it != cfg_.settings.end() || W == "PARTQCOUNT";
            if (W == "PARTQCOUNT") params = std::to_string(partQueue_.size());
            else if (known) params = it->second;
        }
        if (!known) return ack(false);
        // the value line comes first: the reader takes the oldest queued line after the acknowledgement
        return reply(c, word + (params.empty() ? "" : " " + params) + "\r\n!" + word + " OK");
    }
    if (args.empty()) return ack(true);  // an action word
    bool stored = false;
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (cfg_.acceptUnknownWords || cfg_.settings.count(W)) {
            cfg_.settings[W] = rest;
            stored = true;
        }
    }
    ack(stored);
}

void Camera::sendDataReport(CommandConn& c, const std::vector<CycleRecord>& records, int imageCode, bool withImage,
                            bool partQueue) {
    WireOptions opt;
    {
        std::lock_guard<std::mutex> lk(mu_);
        opt = cfg_.wire;
    }
    opt.withImage = withImage;
    const std::string announce = partQueue ? "!PARTQUEUE " + std::to_string(records.size()) : "!DATAREPORT";
    const Link link = c.link;
    if (faultActive(link, FaultKind::Silence)) return;
    if (link == Link::Serial) {
        // A serial record travels by XMODEM-CRC, announced with its image code and byte count.
        std::vector<uint8_t> payload;
        for (const auto& r : records) appendSerialRecord(payload, r, opt, imageCode);
        XmodemFaults xf;
        Fault f;
        if (takeFault(link,
                      {FaultKind::BadCrc, FaultKind::RepeatBlock, FaultKind::Cancel, FaultKind::StallMidRecord,
                       FaultKind::CloseLink, FaultKind::WrongTag, FaultKind::WrongSize},
                      &f)) {
            switch (f.kind) {
            case FaultKind::BadCrc: xf.badCrcBlock = f.block; break;
            case FaultKind::RepeatBlock: xf.repeatBlock = f.block; break;
            case FaultKind::Cancel: xf.cancelAtBlock = f.block; break;
            case FaultKind::StallMidRecord: xf.stallAtBlock = f.block; xf.stallMs = f.stallMs < 0 ? 60000 : f.stallMs; break;
            case FaultKind::CloseLink: xf.stopAtBlock = f.block; break;
            case FaultKind::WrongTag: if (payload.size() >= 4) putLE32(payload.data(), f.value); break;
            case FaultKind::WrongSize: if (payload.size() >= 8) putLE32(payload.data() + 4, f.value); break;
            default: break;
            }
        }
        std::string head = announce + "\r\nXMODEM: " + std::to_string(imageCode) + " " +
                           std::to_string(payload.size()) + "\r\n";
        std::lock_guard<std::mutex> lk(c.writeMu);
        {
            std::lock_guard<std::mutex> lk2(mu_);
            sentLines_.push_back(announce);
        }
        writeAll(c.fd, head.data(), head.size(), &stop_);
        XmodemResult res = xmodemSend(c.fd, payload, xf, &stop_, 15000);
        std::lock_guard<std::mutex> lk2(mu_);
        if (res.ok) sent_[linkIndex(link)] += records.size();
        else dropped_[linkIndex(link)] += records.size();
        changed_.notify_all();
        return;
    }
    std::vector<uint8_t> bytes(announce.begin(), announce.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
    for (const auto& r : records) {
        std::vector<uint8_t> one = encodeStream(r, opt).flat();
        Fault f;
        if (takeFault(link, {FaultKind::WrongTag, FaultKind::WrongSize, FaultKind::Garbage, FaultKind::StallMidRecord},
                      &f)) {
            if (f.kind == FaultKind::WrongTag && one.size() >= 4) {
                if (opt.bigEndian) putBE32(one.data(), f.value); else putLE32(one.data(), f.value);
            } else if (f.kind == FaultKind::WrongSize && one.size() >= 8) {
                if (opt.bigEndian) putBE32(one.data() + 4, f.value); else putLE32(one.data() + 4, f.value);
            } else if (f.kind == FaultKind::Garbage) {
                one = noise(f.garbageBytes);
            } else if (f.kind == FaultKind::CloseLink || f.kind == FaultKind::StallMidRecord) {
                size_t at = std::min(f.atByte, one.size());
                bytes.insert(bytes.end(), one.begin(), one.begin() + long(at));
                std::lock_guard<std::mutex> lk(c.writeMu);
                writeAll(c.fd, bytes.data(), bytes.size(), &stop_);
                bytes.clear();
                if (f.kind == FaultKind::CloseLink) {
                    c.closeRequest = true;
                    if (c.ownsFd) ::shutdown(c.fd, SHUT_RDWR);
                    return;
                }
                auto until = Clock::now() + milliseconds(f.stallMs < 0 ? 3600000 : f.stallMs);
                while (Clock::now() < until && !stop_ && !c.closeRequest &&
                       (f.stallMs >= 0 || faultActive(link, FaultKind::StallMidRecord)))
                    std::this_thread::sleep_for(milliseconds(10));
                one.erase(one.begin(), one.begin() + long(at));
            }
        }
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    {
        std::lock_guard<std::mutex> lk(mu_);
        sentLines_.push_back(announce);
        sent_[linkIndex(link)] += records.size();
    }
    std::lock_guard<std::mutex> lk(c.writeMu);
    writeAll(c.fd, bytes.data(), bytes.size(), &stop_);
    notifyChange();
}

void Camera::receiveFile(CommandConn& c, const std::string& path) {
    // "XMODEM: <bytes>" follows, then the blocks once the camera asks for them.
    std::string line;
    auto deadline = Clock::now() + milliseconds(5000);
    while (Clock::now() < deadline) {
        int b = readByte(c.fd, 100, &stop_);
        if (b == -2) return;
        if (b < 0) continue;
        if (b == '\r' || b == '\n') {
            if (line.rfind("XMODEM: ", 0) == 0) break;
            line.clear();
            continue;
        }
        line.push_back(char(b));
    }
    if (line.rfind("XMODEM: ", 0) != 0) return;
    long size = std::atol(line.c_str() + 8);
    std::vector<uint8_t> data;
    XmodemResult res = xmodemReceive(c.fd, data, &stop_, 10000);
    if (!res.ok) return;
    if (size >= 0 && size_t(size) < data.size()) data.resize(size_t(size));
    std::lock_guard<std::mutex> lk(mu_);
    files_[path] = std::move(data);
    changed_.notify_all();
}

// ---------------------------------------------------------------- UDP

void Camera::udpLoop() {
    auto next = Clock::now();
    while (!stop_) {
        pollfd p{udpFd_, POLLIN, 0};
        int r = ::poll(&p, 1, 20);
        if (r > 0 && (p.revents & POLLIN)) {
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(udpFd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n >= 10 && std::memcmp(buf, "QUERYQUERY", 10) == 0 && !faultActive(Link::Udp, FaultKind::Silence)) {
                std::vector<uint8_t> d = deviceInfoDatagram();
                ::sendto(udpFd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        }
        int interval;
        std::string target;
        int targetPort;
        {
            std::lock_guard<std::mutex> lk(mu_);
            interval = cfg_.announceIntervalMs;
            target = cfg_.announceAddress;
            targetPort = cfg_.announcePort;
        }
        auto now = Clock::now();
        bool due = interval > 0 && now >= next;
        if (announceRequest_.exchange(false)) due = true;
        if (!due) continue;
        next = now + milliseconds(interval > 0 ? interval : 1000);
        if (faultActive(Link::Udp, FaultKind::Silence)) continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(targetPort));
        if (::inet_pton(AF_INET, target.c_str(), &to.sin_addr) != 1) continue;
        std::vector<uint8_t> d = deviceInfoDatagram();
        if (::sendto(udpFd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) {
            std::lock_guard<std::mutex> lk(mu_);
            ++datagrams_;
            changed_.notify_all();
        }
    }
}

}  // namespace camsim
