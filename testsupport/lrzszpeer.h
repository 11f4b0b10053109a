// sx or rx of lrzsz as the far end of a test's serial line, paced as a camera's line is.
//
// Both throw their input away at moments of their own: rx right after each answer it writes, sx
// as it starts. A byte that lands in between is lost, and costs a time-out of seconds, or the
// whole transfer (rx removes its file when it gives up). So the peer reads a pseudo-terminal of
// this helper's own and writes to a pipe, and the helper relays between them and the test's end
// of the line: what the peer writes goes on at once, and is never lost to the flush of its
// terminal as it ends; what comes for the peer is handed to it only once it is blocked reading
// its line again, past any such discard, however late a loaded machine lets it get there. Every
// wait is bounded.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace serialtest {

class LrzszPeer {
public:
    // Runs args (sx or rx and its arguments) in folder (lrzsz refuses absolute paths), relayed
    // to and from line, the test's end of the line (not owned, and not to be read meanwhile).
    LrzszPeer(int line, const std::string& folder, const std::vector<std::string>& args) : m_line(line) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        std::string device;
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            if (const char* name = ::ptsname(m_master)) device = name;
        if (device.empty()) return;
        // Held open so the line stays up however the peer opens and closes it, and raw from the
        // start: no byte is taken for a line editor's.
        m_slave = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_slave < 0) return;
        termios t{};
        if (::tcgetattr(m_slave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(m_slave, TCSANOW, &t);
        }
        // What the peer writes goes through a pipe of its own, not the terminal: as it ends, the
        // peer flushes its terminal both ways, which would throw away its last answer (to the
        // EOT) if the relay had not yet read it; a pipe keeps every byte written.
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        m_output = out[0];
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, device.c_str(), O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (::posix_spawnp(&m_pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        m_watched = m_pid;
        if (m_pid > 0) m_relay = std::thread([this] { relay(); });
    }
    ~LrzszPeer() {
        m_ended = true;
        stopRelay();
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_master, m_slave, m_output})
            if (fd >= 0) ::close(fd);
    }
    LrzszPeer(const LrzszPeer&) = delete;
    LrzszPeer& operator=(const LrzszPeer&) = delete;

    // Its exit status; 124 (as timeout(1) says it) when it had not ended within limitSeconds (it
    // is ended then); -1 when it could not start. The relay stops: the line is the test's again.
    int wait(int limitSeconds) {
        if (m_pid <= 0) return -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        bool hung = false;
        for (;;) {
            // Seen ended but not reaped yet, so the relay never watches another process by its id.
            siginfo_t info{};
            if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == m_pid) break;
            if (std::chrono::steady_clock::now() > end) {
                hung = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_ended = true;
        stopRelay();
        if (hung) ::kill(m_pid, SIGKILL);
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        if (hung) return 124;
        return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // The longest a byte for the peer is held: a peer that stays busy this long after its
    // answer is not coming back to its line.
    static constexpr int kGateMs = 5000;

    // Blocked in a read of its line, or a wait for one: what comes now is read, not discarded.
    bool reading() const {
        std::ifstream f("/proc/" + std::to_string(m_watched) + "/syscall");
        long nr = -1;
        if (!(f >> nr)) return false;  // "running"
        return nr == SYS_read || nr == SYS_pselect6 || nr == SYS_ppoll
#ifdef SYS_select
               || nr == SYS_select
#endif
#ifdef SYS_poll
               || nr == SYS_poll
#endif
            ;
    }
    // Gone, or a zombie: it reads nothing more.
    bool gone() const {
        std::ifstream f("/proc/" + std::to_string(m_watched) + "/stat");
        std::string pid, comm, state;
        if (!(f >> pid >> comm >> state)) return true;
        return state == "Z" || state == "X";
    }
    void waitUntilReading() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGateMs);
        while (!m_stop && !m_ended && !reading() && !gone() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    static void writeAll(int fd, const uint8_t* p, size_t n) {
        for (int spins = 0; n > 0 && spins < 2000; ++spins) {  // bounded: about 2 s of a full line
            const ssize_t w = ::write(fd, p, n);
            if (w > 0) {
                p += w;
                n -= size_t(w);
                continue;
            }
            pollfd q{fd, POLLOUT, 0};
            ::poll(&q, 1, 1);
        }
    }
    void relay() {
        uint8_t buf[4096];
        while (!m_stop) {
            pollfd p[2] = {{m_output, POLLIN, 0}, {m_line, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0) continue;
            bool moved = false;
            if (p[0].revents & POLLIN) {
                const ssize_t r = ::read(m_output, buf, sizeof buf);
                if (r > 0) {
                    writeAll(m_line, buf, size_t(r));
                    moved = true;
                }
            }
            if (p[1].revents & POLLIN) {
                const ssize_t r = ::read(m_line, buf, sizeof buf);
                if (r > 0) {
                    waitUntilReading();
                    writeAll(m_master, buf, size_t(r));
                    moved = true;
                }
            }
            if (!moved && ((p[0].revents | p[1].revents) & (POLLHUP | POLLERR)))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // What the peer wrote before it ended still goes on: its last answer comes as it ends.
        for (int i = 0; i < 64; ++i) {
            pollfd q{m_output, POLLIN, 0};
            if (::poll(&q, 1, 0) <= 0 || !(q.revents & POLLIN)) break;
            const ssize_t r = ::read(m_output, buf, sizeof buf);
            if (r <= 0) break;
            writeAll(m_line, buf, size_t(r));
        }
    }
    void stopRelay() {
        m_stop = true;
        if (m_relay.joinable()) m_relay.join();
    }

    int m_line;
    int m_master = -1, m_slave = -1;
    int m_output = -1;  // the pipe the peer writes to
    pid_t m_pid = -1;
    pid_t m_watched = -1;  // the relay's copy, set before it starts
    std::atomic<bool> m_stop{false}, m_ended{false};
    std::thread m_relay;
};

}  // namespace serialtest
