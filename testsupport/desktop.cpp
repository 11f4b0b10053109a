/*
 * Drives X programs through command-line tools: queries and clicks build a shell command, run it
 * through x() with DISPLAY set, and parse the text it prints. start() has to succeed first, as it
 * fills m_display, which x() and startTyping() hand to the tools. Window ids travel as strings
 * from windowsOf() or activeWindow() into the other methods. The server and the window manager are
 * child processes in m_server and m_wm, ended by the destructor, window manager first.
 */
#include "testsupport/desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "testsupport/process.h"

namespace testsupport {

// The argument and environment arrays are built before fork(), so the child allocates nothing; in
// a threaded process, allocating there could hang on a lock another thread held. A failed fork
// returns -1, which stopProgram ignores, and a failed exec shows as exit status 127.
pid_t spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extra, const std::string& log,
                   int keepFd) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& e : extra) {
        // The name keeps its '=', so "HOME=/tmp" removes an inherited "HOME=..." but not
        // "HOMEPAGE=...".
        const std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&name](const std::string& have) { return have.rfind(name, 0) == 0; });
        env.push_back(e);
    }
    // These pointers reach into the strings of argv and env, so neither vector may change before
    // the exec. Both arrays end in a null pointer, as exec requires.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int in = ::open("/dev/null", O_RDONLY);
    // Appending keeps earlier output: when startServer is tried several times, xvfb.log holds the
    // messages of each try.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in >= 0) ::dup2(in, 0);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    // Clears close-on-exec in the child only; the parent's descriptor keeps the flag, so programs
    // started later do not inherit it.
    if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

// The guard matters because kill() takes 0 and negative numbers as process groups, or as every
// process for -1. Setting pid to -1 makes a second call harmless.
void stopProgram(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (waitChild(pid, 10000) == -1) {
        ::kill(pid, SIGKILL);
        waitChild(pid, 10000);
    }
    pid = -1;
}

std::ostream& operator<<(std::ostream& os, const ScreenRect& r) {
    return os << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
}

// Base 0 lets stoul read the 0x prefix, so "0x0040000a" and "0x40000a" both become 4194314. An
// empty id means no window and equals nothing, not even another empty one.
bool sameWindow(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    return std::stoul(a, nullptr, 0) == std::stoul(b, nullptr, 0);
}

std::string Desktop::missing() {
    for (const char* tool : {"Xvfb", "openbox", "xprop", "xwininfo", "wmctrl", "xdotool"})
        if (!haveProgram(tool)) return tool;
    return {};
}

Desktop::~Desktop() {
    stopProgram(m_wm);
    stopProgram(m_server);
}

// Xvfb writes its display number and a newline to the pipe once it is ready. The parent closes its
// own write end, so a server that dies gives end of file and ends the wait at once instead of
// after the full budget. On failure m_server may still hold a child, which start() stops.
bool Desktop::startServer(std::string& why, const std::string& screen, int repeatDelayMs, int display) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return why = "no pipe", false;
    // A key repeats only when held down on purpose: on a loaded machine xdotool's release of a typed
    // key can come later than the usual 660 ms, and the server would type the key twice.
    m_server = spawnProgram({"Xvfb", ":" + std::to_string(display), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                             screen + "x24", "-dpi", "96", "-nolisten", "tcp", "-noreset", "-ardelay",
                             std::to_string(repeatDelayMs)},
                            {}, m_dir.file("xvfb.log"), fds[1]);
    ::close(fds[1]);
    std::string number;
    const Clock::time_point t0 = Clock::now();
    // The number may arrive in pieces, so only the newline marks it complete. A poll that times
    // out goes round again to check the budget.
    while (number.find('\n') == std::string::npos && msSince(t0) < kStartBudgetMs) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        char c[16];
        const ssize_t n = ::read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos)
        return why = "Xvfb named no display: " + readFile(m_dir.file("xvfb.log")), false;
    m_display = ":" + number.substr(0, number.find('\n'));
    return true;
}

bool Desktop::start(std::string& why, const std::string& screen, int repeatDelayMs) {
    // Each desktop's server is given a display number of its own, and takes that number's lock file,
    // which every server on the machine honours. A server left to choose (-displayfd alone) takes the
    // first number whose sockets are free, and in a network namespace of its own every number's are:
    // all the tests' servers then took :0 and compiled their keymaps into one file named after it,
    // and one could load a keymap another was still writing. It then failed to make its keyboard,
    // or came up with one whose keys the toolkit could not map ("failed to compile a keymap").
    // The numbers start at one of this process's own, above any a user's display takes; a number
    // in use ends its server at once, and the next is tried.
    const int first = kFirstDisplay + static_cast<int>(::getpid() % kDisplaySpread);
    // With pid 20123 the first number is 100 + 123 = 223, and five attempts cover 223 to 227. The
    // failed server is stopped before the next try because startServer overwrites m_server.
    for (int attempt = 0; !startServer(why, screen, repeatDelayMs, first + attempt); ++attempt) {
        stopProgram(m_server);
        if (attempt == kServerAttempts - 1) return false;
    }
    // HOME and XDG_CONFIG_HOME point into the temporary folder, so the user's own openbox settings
    // do not change how windows behave in a test.
    m_wm = spawnProgram({"openbox", "--sm-disable"},
                        {"DISPLAY=" + m_display, "HOME=" + m_dir.path(), "XDG_CONFIG_HOME=" + m_dir.file("config")},
                        m_dir.file("openbox.log"));
    // A window manager sets this root property once it has taken over; sending window requests
    // earlier could find nobody to handle them.
    if (!waitFor([this] { return x("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }))
        return why = "openbox did not take the display: " + readFile(m_dir.file("openbox.log")), false;
    return true;
}

// The exit status is dropped and error text discarded, so callers see a failed tool only as output
// that is empty or lacks what they look for.
std::string Desktop::x(const std::string& command) const {
    std::string out;
    run("DISPLAY=" + m_display + " " + command + " 2>/dev/null", &out);
    return out;
}

// Each line reads id, desktop, pid, host, title, as in "0x0040000a 0 4321 host My window". The
// title is the rest of the line, so its spaces survive, and the pattern may match anywhere in it.
std::vector<std::string> Desktop::windowsOf(pid_t pid, const std::regex& title) const {
    std::vector<std::string> out;
    std::istringstream lines(x("wmctrl -lp"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, desktop, owner, host;
        fields >> id >> desktop >> owner >> host;
        std::string rest;
        std::getline(fields >> std::ws, rest);
        if (owner == std::to_string(pid) && std::regex_search(rest, title)) out.push_back(id);
    }
    return out;
}

std::string Desktop::windowOf(pid_t pid, const std::regex& title) const {
    const std::vector<std::string> all = windowsOf(pid, title);
    return all.empty() ? std::string() : all.front();
}

std::string Desktop::titleOf(const std::string& id) const {
    std::string t = x("xdotool getwindowname " + id);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
}

namespace {

// Reads "Width: 640" as 640 and gives 0 when the field is absent. The sign is allowed because a
// window may lie partly off the left or top edge. The name goes into the pattern unescaped.
int fieldOf(const std::string& info, const char* name) {
    std::smatch f;
    const std::regex re(std::string(name) + R"(:\s+(-?\d+))");
    return std::regex_search(info, f, re) ? std::stoi(f[1]) : 0;
}

}  // namespace

std::optional<ScreenRect> Desktop::clientOf(const std::string& id) const {
    const std::string info = x("xwininfo -id " + id);
    if (info.find("IsViewable") == std::string::npos) return std::nullopt;
    return ScreenRect{fieldOf(info, "Absolute upper-left X"), fieldOf(info, "Absolute upper-left Y"),
                      fieldOf(info, "Width"), fieldOf(info, "Height")};
}

// The property lists left, right, top, bottom. A 640x480 client at (100, 120) with extents 1, 1,
// 20, 5 gives a 642x505 frame at (99, 100).
std::optional<ScreenRect> Desktop::frameOf(const std::string& id) const {
    const std::optional<ScreenRect> client = clientOf(id);
    if (!client) return std::nullopt;
    std::smatch m;
    const std::string extents = x("xprop -id " + id + " _NET_FRAME_EXTENTS");
    if (!std::regex_search(extents, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))"))) return std::nullopt;
    const int left = std::stoi(m[1]), right = std::stoi(m[2]), top = std::stoi(m[3]), bottom = std::stoi(m[4]);
    return ScreenRect{client->x - left, client->y - top, client->w + left + right, client->h + top + bottom};
}

std::string Desktop::activeWindow() const {
    const std::string out = x("xdotool getactivewindow");
    // Checking for a digit first keeps stoul from throwing when the tool printed no id.
    if (out.empty() || !std::isdigit(static_cast<unsigned char>(out[0]))) return {};
    std::ostringstream hex;
    hex << "0x" << std::hex << std::stoul(out);
    return hex.str();
}

void Desktop::activate(const std::string& id) const { x("wmctrl -i -a " + id); }

void Desktop::clickAt(const std::string& id, int px, int py, int button) const {
    x("xdotool mousemove --window " + id + " " + std::to_string(px) + " " + std::to_string(py) + " click " +
      std::to_string(button));
}

// Aims halfway between the frame's top and the client's top: with those at 100 and 120, it clicks
// at 110. Nothing is clicked while the window is hidden or unframed.
void Desktop::clickTitle(const std::string& id) const {
    const std::optional<ScreenRect> frame = frameOf(id);
    const std::optional<ScreenRect> client = clientOf(id);
    if (!frame || !client) return;
    const int titleY = frame->y + std::max(1, (client->y - frame->y) / 2);
    x("xdotool mousemove " + std::to_string(frame->x + 40) + " " + std::to_string(titleY) + " click 1");
}

// Inside single quotes the shell changes nothing, so only the quote itself needs care: don't
// becomes 'don'\''t'. The "--" keeps text that starts with a dash from being read as an option.
void Desktop::type(const std::string& text, int delayMs) const {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    x("xdotool type --delay " + std::to_string(delayMs) + " -- " + quoted);
}

void Desktop::key(const std::string& keys) const { x("xdotool key --clearmodifiers " + keys); }

// For the line "ab" and 150 ms the script types ab, sleeps 0.150000, presses Return and sleeps
// again.
pid_t Desktop::startTyping(const std::vector<std::string>& lines, int delayMs) {
    const std::string pause = "sleep " + std::to_string(delayMs / 1000.0) + "\n";
    std::string script;
    for (const std::string& line : lines)
        script += "type --delay " + std::to_string(delayMs) + " '" + line + "'\n" + pause + "key Return\n" + pause;
    // The counter gives each call a new file, so a script still running is not overwritten.
    const std::string file = m_dir.file("typing" + std::to_string(++m_scripts) + ".xdo");
    writeFile(file, script);
    return spawnProgram({"xdotool", file}, {"DISPLAY=" + m_display}, "/dev/null");
}

void Desktop::close(const std::string& id) const { x("wmctrl -i -c " + id); }

// The condition is tested before the budget, so it runs at least once, and a slow ready() can
// outlast the bound.
bool Desktop::waitFor(const std::function<bool()>& ready, long budgetMs) {
    const Clock::time_point t0 = Clock::now();
    while (!ready()) {
        if (msSince(t0) > budgetMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return true;
}

}  // namespace testsupport
