// The camera's core: its life (start, stop, connections and their threads), the state it
// announces and answers, and the cycles it makes for the report and image links.
#include "sim/camera_internal.h"

#include "sim/camera_profiles.h"
#include "sim/photometric.h"

#include "platform/net/udp.h"

#include "platform/nocase.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>

namespace camsim {

// The environment's port counts only when the whole text is a number from 1 to 65535; "5000x",
// "0", "70000" and an empty text all give the standard port. The end != text test catches the
// empty text, where strtol reads nothing and *end is already the terminator.
int DefaultAnnouncePort() {
    constexpr int kStandardAnnouncePort = 49094;
    const char* text = std::getenv("NORVALE_DISCOVERY_PORT");
    if (!text) return kStandardAnnouncePort;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && v > 0 && v < 65536 ? int(v) : kStandardAnnouncePort;
}

const char* linkName(Link link) {
    switch (link) {
    case Link::Command: return "command";
    case Link::Report: return "report";
    case Link::Image: return "image";
    case Link::Serial: return "serial";
    case Link::Udp: return "udp";
    case Link::Ftp: return "ftp";
    }
    return "?";
}

// Fills in what the configuration leaves open, in an order that matters: the level may set the
// version, the version may choose the settings profile, the photometric words go on top, and the
// keys are folded to upper case before the result is kept as a parameter set.
Camera::Camera(CameraConfig config) : m_cfg(std::move(config)) {
    // The level replaces the version only while that is still the default, so a version chosen by
    // the caller stays.
    if (m_cfg.level >= 2 && m_cfg.level <= kNewestLevel && m_cfg.version == kDefaultVersion)
        m_cfg.version = versionOfLevel(m_cfg.level);
    if (m_cfg.settings.empty()) {
        m_cfg.settings = profileSettings(m_cfg.level >= 0 ? m_cfg.level : firmwareLevelOf(m_cfg.version));
        m_cfg.settings["IP"] = m_cfg.name + " " + m_cfg.address + " 255.0.0.0 0.0.0.0";
    }
    if (m_cfg.photometric) {
        m_cfg.settings["XLIGHTCHANNELS"] = std::to_string(m_cfg.lights);
        m_cfg.settings["ILLUM"] = m_cfg.lights == 0 ? "ON" : "OFF";
        m_cfg.settings["LIGHT_CTL"] = "OFF";
        // The coarse offset register, as "ADC 4 ?" answers it and "SAVE" keeps it.
        if (!m_cfg.settings.count("ADC 4")) m_cfg.settings["ADC 4"] = "000";
        m_adcOffset = adcOffsetOfParams("4 " + m_cfg.settings["ADC 4"]).value_or(0);
    }
    // setSetting() and setting() fold the word they are given, so a key left here as "illum" could
    // not be found.
    std::map<std::string, std::string> upperSettings;
    for (auto& [k, v] : m_cfg.settings) upperSettings[nvtext::toUpperAscii(k)] = v;
    m_cfg.settings.swap(upperSettings);
    m_parameterSets[1] = m_cfg.settings;  // the factory settings, stored as set 1
    if (m_cfg.registry.empty())
        m_cfg.registry = {{"/PID/PID0/max2D", "100"}, {"/JOB/0/CAT6/okEventString", "OK"}, {"/SYS/name", m_cfg.name}};
}

Camera::~Camera() { stop(); }

// Stores the descriptor only after every step has worked, so a failure leaves l.fd as it was.
// Serves the first opening and also acceptLoop(), when a link that refused connections comes back.
bool Camera::openListener(Listener& l) {
    // Non-blocking: the accept loop and a record's sender both take connections from it, so the
    // one that finds it empty must not wait there.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(l.port));
    if (::inet_pton(AF_INET, m_cfg.address.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    // Port 0 lets the system choose, so the real number is read back: port() reports it, and a
    // later reopening binds the same number again.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    l.port = ntohs(a.sin_port);
    l.fd = fd;
    return true;
}

bool Camera::openListeners(std::string* error) {
    const Link links[4] = {Link::Command, Link::Report, Link::Image, Link::Ftp};
    // The places in these arrays are the places in m_listeners that port() reads, so the two must
    // agree. A negative port leaves its place empty.
    const int ports[4] = {m_cfg.commandPort, m_cfg.reportPort, m_cfg.imagePort, m_cfg.ftpPort};
    for (int i = 0; i < 4; ++i) {
        if (ports[i] < 0) continue;
        auto l = std::make_unique<Listener>();
        l->link = links[i];
        l->port = ports[i];
        if (!openListener(*l)) {
            if (error)
                *error = "cannot listen on " + m_cfg.address + ":" + std::to_string(ports[i]) + ": " +
                         std::strerror(errno);
            return false;
        }
        m_listeners[i] = std::move(l);
    }
    return true;
}

namespace {

void makeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return;
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

// Gives the camera its end of the line: a new pseudo-terminal whose slave is linked at serialPath
// for the other program, or the existing device at that path. Raw mode keeps the terminal layer
// from echoing, translating line ends or holding input back until a line is complete.
bool Camera::openSerial(std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
    if (m_cfg.serialCreatePty) {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return fail("openpty");
        makeRaw(slave);
        makeRaw(master);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        std::string slaveName = ::ptsname(master);
        ::unlink(m_cfg.serialPath.c_str());
        // symlink() fails when the name exists, hence the unlink just before it: a link left there
        // by an earlier run would otherwise prevent the start.
        if (::symlink(slaveName.c_str(), m_cfg.serialPath.c_str()) != 0) {
            ::close(master);
            ::close(slave);
            return fail("cannot link " + m_cfg.serialPath);
        }
        m_serialFd = master;
        m_serialSlaveFd = slave;  // kept open so the camera end never sees a hang-up
    } else {
        m_serialFd = ::open(m_cfg.serialPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_serialFd < 0) return fail("cannot open " + m_cfg.serialPath);
        makeRaw(m_serialFd);
    }
    m_serialDevice = m_cfg.serialPath;
    setNonBlocking(m_serialFd);
    return true;
}

// A serial line has nothing to accept, so its one connection is made by hand and served by the
// same commandLoop() as the TCP command link. ownsFd is false because stop() closes m_serialFd;
// the descriptor must have one owner.
void Camera::startSerialLine() {
    auto c = std::make_shared<CommandConn>();
    c->link = Link::Serial;
    c->id = ++m_nextConnId[linkIndex(Link::Serial)];
    c->fd = m_serialFd;
    c->ownsFd = false;
    c->peer = "COM2";
    std::lock_guard<std::mutex> lk(m_mu);
    m_commands.push_back(c);
    spawn([this, c] { commandLoop(c); });
}

// Opens every configured link before the first thread starts, so stop() alone can undo a failure;
// it copes with parts that were never opened. Calling it on a running camera returns true and
// changes nothing.
bool Camera::start(std::string* error) {
    if (m_running) return true;
    // Must be cleared before the threads exist, because their loops end as soon as they see it
    // set.
    m_stop = false;
    m_running = true;
    if (!openListeners(error) || (m_cfg.udp && !openUdp(error)) ||
        (!m_cfg.serialPath.empty() && !openSerial(error))) {
        stop();
        return false;
    }
    for (auto& l : m_listeners)
        if (l) l->thread = std::thread([this, p = l.get()] { acceptLoop(p); });
    if (m_udp) m_udpThread = std::thread([this] { udpLoop(); });
    m_cycleThread = std::thread([this] { cycleLoop(); });
    if (m_serialFd >= 0) startSerialLine();
    return true;
}

// Ends the listener, UDP and cycle threads first, then the workers, and only afterwards closes the
// listening and serial descriptors they use. Since it joins the camera's threads, it must not be
// called on one of them, for instance from a callback running there.
void Camera::stop() {
    m_stop = true;
    for (auto& l : m_listeners)
        if (l && l->thread.joinable()) l->thread.join();
    if (m_udpThread.joinable()) m_udpThread.join();
    if (m_cycleThread.joinable()) m_cycleThread.join();
    std::list<Worker> workers;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        // Taken out under the lock and joined outside it: a worker waiting for m_mu could not
        // finish if the lock were held during the join.
        workers.swap(m_workers);
    }
    for (auto& w : workers)
        if (w.thread.joinable()) w.thread.join();
    for (auto& l : m_listeners) {
        if (l && l->fd >= 0) ::close(l->fd);
        l.reset();
    }
    m_udp.reset();
    if (m_serialFd >= 0) ::close(m_serialFd);
    if (m_serialSlaveFd >= 0) ::close(m_serialSlaveFd);
    // Looks at m_serialFd once more to know whether the link was made, so it has to stay before
    // the reset to -1.
    if (m_cfg.serialCreatePty && m_serialFd >= 0) ::unlink(m_cfg.serialPath.c_str());
    m_serialFd = m_serialSlaveFd = -1;
    std::lock_guard<std::mutex> lk(m_mu);
    m_streams.clear();
    m_commands.clear();
    m_running = false;
}

// For a TCP link this is the port really bound, even when 0 was configured, and -1 when the link
// is not open. The serial line has no port and gives -1 too.
int Camera::port(Link link) const {
    switch (link) {
    case Link::Command: return m_listeners[0] ? m_listeners[0]->port : -1;
    case Link::Report: return m_listeners[1] ? m_listeners[1]->port : -1;
    case Link::Image: return m_listeners[2] ? m_listeners[2]->port : -1;
    case Link::Udp: return m_udpPort;
    case Link::Ftp: return m_listeners[3] ? m_listeners[3]->port : -1;
    default: return -1;
    }
}

std::string Camera::serialDevice() const { return m_serialDevice; }

// ---------------------------------------------------------------- state

std::string Camera::deviceInfoText() const {
    std::lock_guard<std::mutex> lk(m_mu);
    // Counts open report, image and command connections. The serial line and FTP sessions stand in
    // m_commands as well but are left out.
    int conns = 0;
    for (auto& s : m_streams) conns += s->done ? 0 : 1;
    for (auto& c : m_commands) conns += (c->done || c->link != Link::Command) ? 0 : 1;
    std::string version = m_cfg.version;
    if (!m_cfg.capability.empty()) version += "+" + m_cfg.capability;
    char buf[512];
    std::snprintf(buf, sizeof buf, "DV_DEVICE %s %d %d %d %d %d %s %x %s", m_cfg.name.c_str(), m_cfg.onlineStatus,
                  m_cfg.countCycle, m_cfg.countPassed, m_cfg.countAlarms, conns,
                  m_controller.empty() ? "NONE" : m_controller.c_str(),
                  m_cfg.dirtyBits, version.c_str());
    return buf;
}

std::vector<uint8_t> Camera::deviceInfoDatagram() const {
    // deviceInfoText() locks m_mu itself, so it has to be called before the lock below; one thread
    // cannot take a std::mutex twice.
    std::string text = deviceInfoText();
    int size;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        size = m_cfg.datagramSize;
    }
    // Without a configured size, a text of up to 63 characters goes into 64 bytes and a longer one
    // into 128, filled up with zeros. Text beyond the chosen size is cut off.
    if (size <= 0) size = text.size() < 64 ? 64 : 128;
    std::vector<uint8_t> d(size_t(size), 0);
    std::memcpy(d.data(), text.data(), std::min(text.size(), d.size()));
    return d;
}

void Camera::setName(const std::string& name) { std::lock_guard<std::mutex> lk(m_mu); m_cfg.name = name; }
void Camera::setVersion(const std::string& version, const std::string& capability) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_cfg.version = version;
    m_cfg.capability = capability;
}
void Camera::setOnlineStatus(int digit) { std::lock_guard<std::mutex> lk(m_mu); m_cfg.onlineStatus = digit; }
int Camera::onlineStatus() const { std::lock_guard<std::mutex> lk(m_mu); return m_cfg.onlineStatus; }
void Camera::setController(const std::string& c) {
    std::lock_guard<std::mutex> lk(m_mu);
    // No controller is kept as an empty text, which deviceInfoText() turns back into "NONE".
    m_controller = (c == "NONE") ? "" : c;
    m_controlHolder = {-1, 0};  // announced only: no link of the camera holds it
}
std::string Camera::controller() const { std::lock_guard<std::mutex> lk(m_mu); return m_controller; }
void Camera::setDirtyBits(uint32_t bits) { std::lock_guard<std::mutex> lk(m_mu); m_cfg.dirtyBits = bits; }
void Camera::setCounters(int32_t cycles, int32_t passed, int32_t alarms) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_cfg.countCycle = cycles;
    m_cfg.countPassed = passed;
    m_cfg.countAlarms = alarms;
}
void Camera::announceNow() { m_announceRequest = true; }

void Camera::setSetting(const std::string& word, const std::string& params) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_cfg.settings[nvtext::toUpperAscii(word)] = params;
}
// A missing word and a word with an empty value both give an empty text.
std::string Camera::setting(const std::string& word) const {
    std::lock_guard<std::mutex> lk(m_mu);
    auto it = m_cfg.settings.find(nvtext::toUpperAscii(word));
    return it == m_cfg.settings.end() ? std::string() : it->second;
}

std::optional<std::map<std::string, std::string>> Camera::savedSettings() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_savedSettings;
}
void Camera::setRegistry(const std::string& path, const std::string& value) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_cfg.registry[path] = value;
}
std::string Camera::registryValue(const std::string& path) const {
    std::lock_guard<std::mutex> lk(m_mu);
    auto it = m_cfg.registry.find(path);
    return it == m_cfg.registry.end() ? std::string() : it->second;
}

void Camera::setRecord(const CycleRecord& rec) { std::lock_guard<std::mutex> lk(m_mu); m_cfg.record = rec; }
CycleRecord Camera::record() const { std::lock_guard<std::mutex> lk(m_mu); return m_cfg.record; }
void Camera::setWire(const WireOptions& wire) { std::lock_guard<std::mutex> lk(m_mu); m_cfg.wire = wire; }
void Camera::setReportRate(double perSecond) { std::lock_guard<std::mutex> lk(m_mu); m_cfg.reportRate = perSecond; }

std::vector<ControlLogEntry> Camera::controlLog() const { std::lock_guard<std::mutex> lk(m_mu); return m_controlLog; }
std::vector<std::string> Camera::commandLog() const { std::lock_guard<std::mutex> lk(m_mu); return m_commandLog; }
std::vector<std::string> Camera::sentLines() const { std::lock_guard<std::mutex> lk(m_mu); return m_sentLines; }
std::map<std::string, std::vector<uint8_t>> Camera::receivedFiles() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_files;
}
std::vector<std::string> Camera::receiveOutcomes() const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_receiveOutcomes;
}
std::map<std::string, int64_t> Camera::drives() const { std::lock_guard<std::mutex> lk(m_mu); return m_drives; }
int Camera::connections(Link link) const {
    std::lock_guard<std::mutex> lk(m_mu);
    int n = 0;
    for (auto& s : m_streams) n += (s->link == link && !s->done) ? 1 : 0;
    for (auto& c : m_commands) n += (c->link == link && !c->done) ? 1 : 0;
    return n;
}
// Connection 0 asks for the newest one: the loop keeps overwriting found, and later connections
// stand later in the list. Closed ones count too until reapWorkers() drops them. Without a match
// the result is a default StreamState.
StreamState Camera::streamState(Link link, int connection) const {
    std::lock_guard<std::mutex> lk(m_mu);
    const StreamConn* found = nullptr;
    for (auto& s : m_streams)
        if (s->link == link && (connection == 0 || s->id == connection)) found = s.get();
    return found ? found->state : StreamState{};
}
uint64_t Camera::recordsSent(Link link) const { std::lock_guard<std::mutex> lk(m_mu); return m_sent[linkIndex(link)]; }
uint64_t Camera::recordsDropped(Link link) const {
    std::lock_guard<std::mutex> lk(m_mu);
    return m_dropped[linkIndex(link)];
}
uint64_t Camera::datagramsSent() const { std::lock_guard<std::mutex> lk(m_mu); return m_datagrams; }

// Calls pred without m_mu, so it may use the getters here, which lock it. A change signalled
// between the test and the wait is missed, and the 20 ms limit bounds that delay. pred is tested
// at least once, even with a timeout of 0.
bool Camera::waitFor(const std::function<bool()>& pred, int timeoutMs) const {
    auto deadline = Clock::now() + milliseconds(timeoutMs);
    for (;;) {
        if (pred()) return true;
        if (Clock::now() >= deadline) return false;
        std::unique_lock<std::mutex> lk(m_mu);
        m_changed.wait_for(lk, milliseconds(20));
    }
}
void Camera::notifyChange() const { m_changed.notify_all(); }

// ---------------------------------------------------------------- cycles

std::shared_ptr<const Camera::Cycle> Camera::makeCycle(const CycleRecord* exact, bool live) {
    // Builds one immutable cycle that its receivers share. An exact record, from pushRecord(), is
    // sent as given; otherwise the configured record is copied and the counters, rendering,
    // learning and calibration are applied. Those helpers run with m_mu held.
    auto c = std::make_shared<Cycle>();
    {
        std::lock_guard<std::mutex> lk(m_mu);
        c->rec = exact ? *exact : m_cfg.record;
        c->wire = m_cfg.wire;
        if (!exact) {
            // The camera's own counters move even when autoCounters is off; that switch only
            // decides whether they are copied into the record. With countCycle at 7 the next
            // record carries 8.
            ++m_cfg.countCycle;
            if (c->rec.Passed) ++m_cfg.countPassed;
            if (m_cfg.autoCounters) {
                c->rec.CountTrigger = ++m_triggerCount;
                c->rec.CountCycle = m_cfg.countCycle;
                c->rec.CountPassed = m_cfg.countPassed;
                c->rec.CountAlarms = m_cfg.countAlarms;
                c->rec.TimeStamp = int32_t(std::time(nullptr));
                if (m_cfg.movingRecords) MoveWithCycle(c->rec, m_cfg.countCycle, m_cfg.countPassed);
            }
            if (live) c->rec.LiveData = 1;
            nameCapturedImage(c->rec);
            if (m_cfg.photometric) renderCycle(c->rec);
            c->learn = takeLearn(c->rec);
            if (!live) finishCalibration(c->rec);
        }
    }
    c->live = live;
    // Encoding works on the cycle's own copies, so it is done after m_mu is released and does not
    // hold up other callers. Both forms are made once here, whatever the number of receivers.
    c->withImage = encodeStream(c->rec, c->wire);
    WireOptions noImage = c->wire;
    noImage.withImage = false;
    c->withoutImage = encodeStream(c->rec, noImage);
    return c;
}

// Queues the shared cycle for each open stream and wakes it; no record is copied. The lock order
// is m_mu, then inboxMu, so code holding an inbox lock must not ask for m_mu. The pending requests
// are answered after m_mu is released.
void Camera::distribute(const std::shared_ptr<const Cycle>& cycle) {
    {
        std::lock_guard<std::mutex> lk(m_mu);
        for (auto& s : m_streams) {
            if (s->done) continue;
            {
                std::lock_guard<std::mutex> ilk(s->inboxMu);
                s->inbox.push_back(cycle);
            }
            s->wake();
        }
    }
    answerPendingRequests(cycle);
    if (cycle->learn) sendLearnRecord(cycle);
}

void Camera::trigger() {
    // Must come before distribute(), which reaches only the streams already in the list.
    acceptWaiting();
    distribute(makeCycle(nullptr, false));
}
void Camera::pushRecord(const CycleRecord& rec) {
    acceptWaiting();
    distribute(makeCycle(&rec, false));
}

// Makes cycles at the current rate. It sleeps at most 10 ms at a time, so a stop or a changed rate
// is noticed soon even when the next cycle is far off.
void Camera::cycleLoop() {
    auto next = Clock::now();
    while (!m_stop) {
        double rate;
        {
            std::lock_guard<std::mutex> lk(m_mu);
            // Any nonzero reportRate outranks continuous mode. A negative one therefore leaves
            // this loop idle, even when continuous mode is on.
            rate = m_cfg.reportRate != 0 ? m_cfg.reportRate : (m_continuous ? m_cfg.continuousRate : 0);
        }
        if (rate <= 0) {
            std::this_thread::sleep_for(milliseconds(10));
            // Moving the due time along while idle makes the first cycle come at once when a rate
            // is set.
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
        // With a due time of 100 ms, a period of 50 and the clock at 400, the sum 150 is past, so
        // the next cycle is due at 450 and the missed ones are dropped.
        if (next < now) next = now + period;  // fell behind: do not burst
        trigger();
    }
}

// ---------------------------------------------------------------- TCP links

void Camera::spawn(std::function<void()> body) {
    // The caller must hold m_mu, as m_workers is changed here. The flag is shared by the thread
    // and its list entry, and is set as the last step of the thread, so a join after seeing it is
    // short.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back(Worker{std::thread([body = std::move(body), finished] {
                                  body();
                                  *finished = true;
                              }),
                              finished});
}

void Camera::reapWorkers() {
    std::list<Worker> done;
    {
        std::lock_guard<std::mutex> lk(m_mu);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            // Fetched before the splice, which moves the node into done; stepping on from it
            // afterwards would walk through the wrong list.
            auto next = std::next(it);
            if (*it->finished) done.splice(done.end(), m_workers, it);
            it = next;
        }
        // keep the last closed connections for the tests' questions, forget older ones
        auto prune = [](auto& conns) {
            // Keeps the 16 newest closed connections: with 20 closed, the four oldest go, while
            // open ones are passed over.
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
        prune(m_streams);
        prune(m_commands);
    }
    // Joined after the lock is released, so other callers of the camera do not wait for a thread
    // to end.
    for (auto& w : done) w.thread.join();
}

// Each pass clears finished workers, opens or closes the listener as the refuse flags ask, then
// takes the waiting connections. The short waits let it notice m_stop and the flags.
void Camera::acceptLoop(Listener* l) {
    while (!m_stop) {
        reapWorkers();
        // a rebooting camera refuses every connection
        const bool refuse = l->refuse || m_listenersDown;
        bool changed = false, failed = false;
        {
            std::lock_guard<std::mutex> lk(l->acceptMu);
            // With the listening socket closed, the system itself turns clients away. Reopening
            // uses l->port, so clients find the link where it was.
            if (refuse && l->fd >= 0) {
                ::close(l->fd);
                l->fd = -1;
                changed = true;
            }
            if (!refuse && l->fd < 0) {
                failed = !openListener(*l);
                changed = !failed;
            }
        }
        if (changed) notifyChange();
        if (failed) {
            std::this_thread::sleep_for(milliseconds(50));
            continue;
        }
        if (l->fd < 0) {
            std::this_thread::sleep_for(milliseconds(20));
            continue;
        }
        pollfd p{l->fd.load(), POLLIN, 0};
        // The poll runs without acceptMu, so a record's sender may have emptied the queue by the
        // time the lock is taken; acceptOne() then just returns false.
        if (::poll(&p, 1, 50) <= 0) continue;
        std::lock_guard<std::mutex> lk(l->acceptMu);
        while (acceptOne(l)) {
        }
    }
}

// The caller holds acceptMu. False means that no connection was taken, be it for a closed
// listener, an empty queue or an error, and ends the callers' loops.
bool Camera::acceptOne(Listener* l) {
    if (l->fd < 0) return false;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(l->fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char peerText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof peerText);
    acceptConnection(l, fd, peerText);
    return true;
}

void Camera::acceptWaiting() {
    // A PC counts a link as open once the connection is made, which can be before the accept loop
    // has taken it; a record sent in between would reach the camera's streams without it.
    for (auto& l : m_listeners) {
        // Only report and image connections receive records, so the other links can wait for their
        // accept loop. acceptConnection() takes m_mu while acceptMu is held, so this must not be
        // called with m_mu locked.
        if (!l || (l->link != Link::Report && l->link != Link::Image)) continue;
        std::lock_guard<std::mutex> lk(l->acceptMu);
        while (acceptOne(l.get())) {
        }
    }
}

void Camera::tell(const std::string& line) const {
    // Runs on the thread that reports, so the callback must allow calls from several threads at
    // once.
    if (m_cfg.activity) m_cfg.activity(line);
}

void Camera::acceptConnection(Listener* l, int fd, const std::string& peer) {
    // Reported before m_mu is taken, so the callback may use the getters. The caller still holds
    // this listener's acceptMu, so for a report or image link the callback must not call trigger()
    // or pushRecord(), which would lock it again.
    tell(std::string(linkName(l->link)) + " link: connection from " + peer);
    std::lock_guard<std::mutex> lk(m_mu);
    if (l->link == Link::Command || l->link == Link::Ftp) {
        auto c = std::make_shared<CommandConn>();
        c->link = l->link;
        c->id = ++m_nextConnId[linkIndex(l->link)];
        c->fd = fd;
        c->peer = peer;
        m_commands.push_back(c);
        if (l->link == Link::Ftp) spawn([this, c] { ftpSession(c); });
        else spawn([this, c] { commandLoop(c); });
    } else {
        auto s = std::make_shared<StreamConn>();
        s->link = l->link;
        s->id = ++m_nextConnId[linkIndex(l->link)];
        s->fd = fd;
        s->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // Listed under m_mu before its thread starts, so a cycle distributed from now on reaches
        // it.
        m_streams.push_back(s);
        spawn([this, s] { streamLoop(s); });
    }
    m_changed.notify_all();
}

}  // namespace camsim
