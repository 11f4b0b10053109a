/*
 * Runs a terminal line in raw, non-blocking mode and does its waiting in poll, so that another
 * thread can wake a blocked call. Open resolves the name, claims the device and creates two
 * eventfds, which the waits poll beside the line: one for shutdown, one for interrupts. Transfers
 * and Configure register through Enter and Leave and then use the descriptor without holding
 * m_lock; short queries hold the lock instead. Read alternates ReadSome with WaitReadable, while
 * Write and Drain keep their own loops. Close raises the shutdown and waits for the count of calls
 * inside to reach zero before the descriptors go away.
 */
#include "platform/serial/serialport.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/serial/portnames.h"

namespace nvserial {

uint64_t MonotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds are widened before the multiplication, and the nanoseconds are cut, not rounded:
    // 5 s and 250999999 ns give 5250.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

namespace {

struct SpeedEntry {
    uint32_t baud;
    speed_t code;
};
// Searched in both directions, by speedCode and speedBaud. The termios constants are codes and not
// the speeds themselves, so a speed must have a row here to be usable.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// A speed without a row, such as 250000, gives false and leaves *code unset, so the caller must
// check the result first.
bool speedCode(uint32_t baud, speed_t* code) {
    for (const SpeedEntry& e : kSpeeds)
        if (e.baud == baud) {
            *code = e.code;
            return true;
        }
    return false;
}

// 0 stands for a code that has no row.
uint32_t speedBaud(speed_t code) {
    for (const SpeedEntry& e : kSpeeds)
        if (e.code == code) return e.baud;
    return 0;
}

// Binary mode: no line editing, echo, signals or character translation; reads never block in
// the driver (the waits are done with poll).
void makeBinary(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    // CREAD turns the receiver on; CLOCAL ignores the modem status lines, so a missing carrier
    // neither blocks nor hangs up the line.
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

// A signal arriving during the wait is hidden from the callers, so a negative result is a real
// failure with errno still set.
int pollOne(pollfd* fds, nfds_t n, int timeoutMs) {
    for (;;) {
        const int r = ::poll(fds, n, timeoutMs);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// The part of a time-out left at now; -1 without limit.
int remainingMs(int timeoutMs, uint64_t start) {
    if (timeoutMs < 0) return -1;
    const uint64_t spent = MonotonicMs() - start;
    // Compared before subtracting, since the unsigned difference would wrap once the time is over.
    // With a limit of 1000 and 300 ms spent 700 is left; with 1200 spent, 0.
    return spent >= static_cast<uint64_t>(timeoutMs) ? 0 : static_cast<int>(timeoutMs - spent);
}

}  // namespace

SerialPort::SerialPort() = default;

// Waits, through Close, for calls still running in other threads.
SerialPort::~SerialPort() { Close(); }

// Stays true after Shutdown; only Close resets the descriptor.
bool SerialPort::IsOpen() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_fd >= 0;
}

int SerialPort::Descriptor() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_fd;
}

int SerialPort::Open(const std::string& nameOrPath) {
    {
        std::lock_guard<std::mutex> lk(m_lock);
        // A port that was shut down but not closed still counts as open here.
        if (m_fd >= 0) return EALREADY;
    }
    std::string path;
    int number = 0;
    if (ParsePortName(nameOrPath, &number)) {
        path = DeviceForPortName(nameOrPath);
        if (path.empty()) return ENOENT;
    } else {
        path = nameOrPath;
    }
    // O_NOCTTY keeps the line from becoming the controlling terminal of the process. O_NONBLOCK
    // keeps the open from waiting for a carrier and makes later reads and writes return at once,
    // on which the poll loops rely.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        // The error number is saved before close, which may overwrite it.
        const int e = errno == EINVAL ? ENOTTY : errno;
        ::close(fd);
        return e;
    }
    // Not shared: the lock keeps out every other SerialPort, the exclusive mode other programs
    // (of other accounts; the super-user passes it).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return e;
    }
    ::ioctl(fd, TIOCEXCL);
    // Done only after the lock is held, so an attempt on a busy port leaves the settings of its
    // holder alone.
    makeBinary(t);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    const int sfd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int ifd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (sfd < 0 || ifd < 0) {
        const int e = errno;
        if (sfd >= 0) ::close(sfd);
        if (ifd >= 0) ::close(ifd);
        ::close(fd);
        return e;
    }
    // The three descriptors are set together under the lock, so m_fd >= 0 implies that both
    // eventfds exist.
    std::lock_guard<std::mutex> lk(m_lock);
    m_fd = fd;
    m_shutdownFd = sfd;
    m_interruptFd = ifd;
    m_path = path;
    // Close leaves the flag set; without this reset Enter would refuse every call on a reopened
    // port.
    m_shutdown.store(false);
    return 0;
}

// The test and the count share one locked section: once Shutdown has set the flag nobody new gets
// in, and a call already counted keeps m_fd valid until its Leave. Each success needs exactly one
// Leave.
bool SerialPort::Enter() {
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_fd < 0 || m_shutdown.load()) return false;
    ++m_inside;
    return true;
}

void SerialPort::Leave() {
    std::lock_guard<std::mutex> lk(m_lock);
    // Only the last call out can satisfy the wait in Close.
    if (--m_inside == 0) m_idle.notify_all();
}

int SerialPort::Configure(const LineSettings& s) {
    if (!Enter()) return EBADF;
    // Leaves on every return path below, including the early ones for refused settings.
    struct Guard {
        SerialPort* p;
        ~Guard() { p->Leave(); }
    } guard{this};

    speed_t speed;
    // This and the following checks come before the line is touched.
    if (!speedCode(s.baudRate, &speed)) return EINVAL;
    if (s.dataBits < 5 || s.dataBits > 8) return EINVAL;
    // The enums may have been cast from raw numbers, so values outside their enumerators are
    // possible.
    if (static_cast<uint8_t>(s.parity) > 4 || static_cast<uint8_t>(s.stopBits) > 2) return EINVAL;
    // One and a half stop bits exist only with five data bits, where a UART makes them of CSTOPB.
    if (s.stopBits == StopBits::OneHalf && s.dataBits != 5) return EINVAL;

    termios t{};
    if (::tcgetattr(m_fd, &t) != 0) return errno;
    makeBinary(t);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    // Cleared first because the flags below are only ORed in; a leftover CS8 or PARODD would
    // otherwise mix with the new choice.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
    // The range check above keeps the index within 0 to 3: 7 data bits give index 2, CS7.
    t.c_cflag |= kSize[s.dataBits - 5];
    switch (s.parity) {
    case Parity::None: break;
    case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: t.c_cflag |= PARENB; break;
    // CMSPAR makes the parity bit constant, and PARODD then selects its value: set for mark, clear
    // for space.
    case Parity::Mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK | IGNPAR | IXON | IXOFF | IXANY);
    // With IGNPAR and PARMRK both clear, a byte that fails the check is read as a zero byte rather
    // than dropped or marked.
    if (s.parity != Parity::None && s.parityCheck) t.c_iflag |= INPCK;
    if (s.stopBits != StopBits::One) t.c_cflag |= CSTOPB;
    // Termios has one flag for both directions, so asking for either CTS flow or RTS handshake
    // turns on both.
    if (s.ctsFlow || s.rts == LineControl::Handshake) t.c_cflag |= CRTSCTS;
    if (s.xonXoffOut) t.c_iflag |= IXON;
    if (s.xonXoffIn) t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(s.xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(s.xoffChar);
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0) return errno;

    // The modem lines; a line without them (a pseudo-terminal) ignores this.
    int set = 0, clear = 0;
    (s.dtr == LineControl::Off ? clear : set) |= TIOCM_DTR;
    // With Handshake RTS goes into neither mask, since the driver moves that line itself.
    if (s.rts == LineControl::On) set |= TIOCM_RTS;
    if (s.rts == LineControl::Off) clear |= TIOCM_RTS;
    if (set) ::ioctl(m_fd, TIOCMBIS, &set);
    if (clear) ::ioctl(m_fd, TIOCMBIC, &clear);
    return 0;
}

int SerialPort::GetSettings(LineSettings* out) const {
    std::lock_guard<std::mutex> lk(m_lock);
    // A null out is reported with the same EBADF as a closed port.
    if (m_fd < 0 || !out) return EBADF;
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0) return errno;
    // Filled locally and copied out at the end, so a failure leaves the caller's settings as they
    // were.
    LineSettings s;
    s.baudRate = speedBaud(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
    }
    if (t.c_cflag & PARENB) {
        const bool odd = (t.c_cflag & PARODD) != 0;
        if (t.c_cflag & CMSPAR) s.parity = odd ? Parity::Mark : Parity::Space;
        else s.parity = odd ? Parity::Odd : Parity::Even;
    }
    s.parityCheck = (t.c_iflag & INPCK) != 0;
    // The flag alone does not tell the two lengths apart, so the data bits decide: 5 with CSTOPB
    // reads back as one and a half, even if Configure was given Two.
    if (t.c_cflag & CSTOPB) s.stopBits = s.dataBits == 5 ? StopBits::OneHalf : StopBits::Two;
    const bool hw = (t.c_cflag & CRTSCTS) != 0;
    s.ctsFlow = hw;
    s.xonXoffOut = (t.c_iflag & IXON) != 0;
    s.xonXoffIn = (t.c_iflag & IXOFF) != 0;
    s.xonChar = static_cast<char>(t.c_cc[VSTART]);
    s.xoffChar = static_cast<char>(t.c_cc[VSTOP]);
    int lines = 0;
    if (::ioctl(m_fd, TIOCMGET, &lines) == 0) {
        s.dtr = (lines & TIOCM_DTR) ? LineControl::On : LineControl::Off;
        // With hardware flow control the momentary level of RTS says nothing about the setting, so
        // the flag wins.
        s.rts = hw ? LineControl::Handshake : ((lines & TIOCM_RTS) ? LineControl::On : LineControl::Off);
    } else {
        s.rts = hw ? LineControl::Handshake : LineControl::Off;
    }
    *out = s;
    return 0;
}

IoStatus SerialPort::WaitReadable(int timeoutMs, bool interruptible, int* err) {
    if (!Enter()) return IoStatus::Shutdown;
    struct Guard {
        SerialPort* p;
        ~Guard() { p->Leave(); }
    } guard{this};
    pollfd fds[3] = {{m_fd, POLLIN, 0}, {m_shutdownFd, POLLIN, 0}, {m_interruptFd, POLLIN, 0}};
    // The interrupt eventfd is last in the array so that a wait that is not interruptible can
    // leave it out by passing 2.
    const int r = pollOne(fds, interruptible ? 3 : 2, timeoutMs < 0 ? -1 : timeoutMs);
    if (r < 0) {
        if (err) *err = errno;
        return IoStatus::Error;
    }
    // The order matters when several are ready: shutdown beats interrupt, and interrupt beats
    // data. Data comes before a hang-up, so bytes received before the line went away can still be
    // read.
    if (fds[1].revents) return IoStatus::Shutdown;
    if (interruptible && fds[2].revents) return IoStatus::Interrupted;
    if (fds[0].revents & POLLIN) return IoStatus::Ok;
    if (fds[0].revents & (POLLHUP | POLLERR)) return IoStatus::Closed;
    if (fds[0].revents & POLLNVAL) {
        if (err) *err = EBADF;
        return IoStatus::Error;
    }
    return IoStatus::Timeout;
}

IoStatus SerialPort::ReadSome(void* buffer, size_t length, size_t* count, int* err) {
    *count = 0;
    if (!Enter()) return IoStatus::Shutdown;
    struct Guard {
        SerialPort* p;
        ~Guard() { p->Leave(); }
    } guard{this};
    if (length == 0) return IoStatus::Ok;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, length);
        if (n > 0) {
            *count = static_cast<size_t>(n);
            return IoStatus::Ok;
        }
        if (n == 0) {
            // With O_NONBLOCK an empty line gives EAGAIN; 0 bytes is the end of a hung-up line.
            pollfd p{m_fd, POLLIN, 0};
            if (pollOne(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) return IoStatus::Closed;
            return IoStatus::Ok;
        }
        if (errno == EINTR) continue;
        // An empty line is no error: the caller sees Ok with *count 0, which Read takes as the
        // sign to wait.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::Ok;
        if (err) *err = errno;
        return errno == EIO || errno == ENXIO || errno == ENODEV ? IoStatus::Closed : IoStatus::Error;
    }
}

// Reads before it waits, so bytes already there are delivered even with timeoutMs 0 or an
// interrupt set. It is not counted in itself; the two calls it makes each enter and leave, and
// report Shutdown if the port closes between them.
IoStatus SerialPort::Read(void* buffer, size_t length, size_t* count, int timeoutMs, bool interruptible, int* err) {
    *count = 0;
    const uint64_t start = MonotonicMs();
    for (;;) {
        IoStatus st = ReadSome(buffer, length, count, err);
        if (st != IoStatus::Ok || *count > 0 || length == 0) return st;
        const int left = remainingMs(timeoutMs, start);
        if (left == 0) return IoStatus::Timeout;
        st = WaitReadable(left, interruptible, err);
        // A Timeout goes round once more, for a last read of bytes that came just at the end;
        // remainingMs then ends the loop.
        if (st != IoStatus::Ok && st != IoStatus::Timeout) return st;
    }
}

IoStatus SerialPort::Write(const void* buffer, size_t length, size_t* written, int timeoutMs, int* err) {
    *written = 0;
    if (!Enter()) return IoStatus::Shutdown;
    struct Guard {
        SerialPort* p;
        ~Guard() { p->Leave(); }
    } guard{this};
    // One limit for the whole buffer, not for each piece: partial writes do not restart it. On any
    // early return *written still holds what the driver accepted.
    const uint64_t start = MonotonicMs();
    const BYTE* p = static_cast<const BYTE*>(buffer);
    while (*written < length) {
        const ssize_t n = ::write(m_fd, p + *written, length - *written);
        if (n > 0) {
            *written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (err) *err = errno;
            return errno == EIO || errno == ENXIO || errno == ENODEV ? IoStatus::Closed : IoStatus::Error;
        }
        const int left = remainingMs(timeoutMs, start);
        if (left == 0) return IoStatus::Timeout;
        pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_shutdownFd, POLLIN, 0}};
        if (pollOne(fds, 2, left) < 0) {
            if (err) *err = errno;
            return IoStatus::Error;
        }
        if (fds[1].revents) return IoStatus::Shutdown;
        // A hang-up counts only when the line is not also writable; otherwise the next write
        // reports the error itself.
        if ((fds[0].revents & (POLLHUP | POLLERR)) && !(fds[0].revents & POLLOUT)) return IoStatus::Closed;
    }
    return IoStatus::Ok;
}

int SerialPort::Purge(bool input, bool output) {
    if (!input && !output) return 0;
    if (!Enter()) return EBADF;
    const int r = ::tcflush(m_fd, input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH));
    // errno is taken before Leave, whose locking could change it.
    const int e = r == 0 ? 0 : errno;
    Leave();
    return e;
}

IoStatus SerialPort::Drain(int timeoutMs) {
    if (!Enter()) return IoStatus::Shutdown;
    struct Guard {
        SerialPort* p;
        ~Guard() { p->Leave(); }
    } guard{this};
    // tcdrain cannot be bounded nor woken, so the output queue is watched instead; the steps are
    // short, and a drain is only asked for when a transfer ends.
    const uint64_t start = MonotonicMs();
    for (;;) {
        int queued = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0) return IoStatus::Error;
        if (queued <= 0) return IoStatus::Ok;
        const int left = remainingMs(timeoutMs, start);
        if (left == 0) return IoStatus::Timeout;
        pollfd p{m_shutdownFd, POLLIN, 0};
        // The pause is also the wait for a shutdown. It lasts 2 ms at most: 50 ms left or no limit
        // give 2, 1 ms left gives 1.
        if (pollOne(&p, 1, std::min(left < 0 ? 2 : left, 2)) > 0) return IoStatus::Shutdown;
    }
}

// Holds the lock instead of entering, as the query does not wait; it therefore still answers after
// Shutdown, until Close.
size_t SerialPort::InputWaiting() const {
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_fd < 0) return 0;
    int n = 0;
    return ::ioctl(m_fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
}

void SerialPort::Interrupt() {
    std::lock_guard<std::mutex> lk(m_lock);
    // Nothing is remembered for a closed port, and Open starts with a fresh eventfd, so an
    // interrupt must come after Open to count.
    if (m_interruptFd < 0) return;
    const uint64_t one = 1;
    (void)!::write(m_interruptFd, &one, sizeof one);
}

void SerialPort::ClearInterrupt() {
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_interruptFd < 0) return;
    // One read resets the counter to zero, however many interrupts were added. With none set the
    // non-blocking read fails at once and nothing changes.
    uint64_t v;
    (void)!::read(m_interruptFd, &v, sizeof v);
}

void SerialPort::Shutdown() {
    std::lock_guard<std::mutex> lk(m_lock);
    // Set even when the port is not open, so IsShutdown then stays true until the next Open.
    m_shutdown.store(true);
    if (m_shutdownFd < 0) return;
    const uint64_t one = 1;
    (void)!::write(m_shutdownFd, &one, sizeof one);
}

void SerialPort::Close() {
    // Called before the lock is taken here, because Shutdown locks the same non-recursive mutex.
    // The wait below gives the mutex up while it sleeps, which lets the calls inside reach Leave.
    Shutdown();
    std::unique_lock<std::mutex> lk(m_lock);
    if (m_fd < 0) return;
    // Every call inside was woken by the shutdown and is on its way out.
    m_idle.wait(lk, [this] { return m_inside == 0; });
    ::ioctl(m_fd, TIOCNXCL);
    ::tcflush(m_fd, TCIFLUSH);
    ::close(m_fd);
    ::close(m_shutdownFd);
    ::close(m_interruptFd);
    // Back to -1, so that a repeated Close returns early and Open can be used again.
    m_fd = m_shutdownFd = m_interruptFd = -1;
    m_path.clear();
}

}  // namespace nvserial
