// A desktop of a test's own: an X server (Xvfb) on a free display, managed by openbox as a user's
// desktop is, with the X tools a test needs to find, measure and drive windows the way a person
// does: real pointer and key events through xdotool, so the window manager and the toolkit see
// exactly what they see of a user.
#pragma once
#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace testsupport {

// A child of the test: argv run with the test's environment plus extra ("NAME=value" replaces the
// test's own NAME), its output appended to log; keepFd stays open across the exec.
pid_t spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extra, const std::string& log,
                   int keepFd = -1);

// Ends a child started by spawnProgram (SIGTERM, then SIGKILL after 10 s) and reaps it; pid is -1 after.
void stopProgram(pid_t& pid);

// A rectangle on the screen, in pixels.
struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ScreenRect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ScreenRect& r);

class Desktop {
public:
    // Every wait below is bounded far beyond what a loaded machine needs.
    static constexpr long kStartBudgetMs = 60000;
    static constexpr int kPollMs = 50;

    // The first tool the desktop needs that is not installed; empty when everything is there.
    static std::string missing();

    Desktop() = default;
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // How long a key is held down before the server repeats it: longer than a loaded machine may
    // keep xdotool between a typed key's press and its release.
    static constexpr int kRepeatDelayMs = 2500;
    // The longest the server takes: for tests that hold no key down on purpose, whose typing a
    // starved xdotool may leave down for seconds.
    static constexpr int kNoRepeatMs = 65535;

    // Starts the server on a free display with a screen of that size and the window manager on
    // it; false with the reason. A test that holds no key down on purpose may put off the repeat
    // further (the server takes up to 65535 ms).
    bool start(std::string& why, const std::string& screen = "1280x1024", int repeatDelayMs = kRepeatDelayMs);

    const std::string& display() const { return m_display; }

    // An X tool's standard output on this display.
    std::string x(const std::string& command) const;

    // The managed windows of the process whose title matches, in the window manager's list order.
    std::vector<std::string> windowsOf(pid_t pid, const std::regex& title) const;
    // The first of them, or "".
    std::string windowOf(pid_t pid, const std::regex& title) const;
    // The window's title as the window manager has it.
    std::string titleOf(const std::string& id) const;

    // The window's frame on the screen, once it is shown and the window manager has framed it.
    std::optional<ScreenRect> frameOf(const std::string& id) const;
    // The window's inside (its client area) on the screen, once it is shown.
    std::optional<ScreenRect> clientOf(const std::string& id) const;

    // The window that has the keyboard focus (xdotool's decimal id turned to hex), or "".
    std::string activeWindow() const;

    // Makes the window active through the window manager, as a click on its title bar does.
    void activate(const std::string& id) const;
    // A press and release of the left button at (x, y) inside the window's client area.
    void clickAt(const std::string& id, int x, int y, int button = 1) const;
    // A click on the window's title bar, a little right of its left end.
    void clickTitle(const std::string& id) const;
    // Text typed into the window that has the focus, a key every delayMs.
    void type(const std::string& text, int delayMs = 30) const;
    // One key or chord in xdotool's names ("Return", "ctrl+t").
    void key(const std::string& keys) const;
    // Lines typed into the window that has the focus at a user's pace, beside the test: a key
    // every delayMs, then Return, with a pause of delayMs after each. One xdotool keeps the pace,
    // running the lines as a script (a program started for each key would take its own start-up
    // time between keys on a loaded machine). Its pid; stopProgram ends it.
    pid_t startTyping(const std::vector<std::string>& lines, int delayMs);
    // The window manager's close, as the title bar's close box does.
    void close(const std::string& id) const;

    // Waits until ready() holds, polling; false when the bound ran out.
    static bool waitFor(const std::function<bool()>& ready, long budgetMs = kStartBudgetMs);

private:
    // Starts Xvfb alone on display :display; false, with why, when it named no display.
    bool startServer(std::string& why, const std::string& screen, int repeatDelayMs, int display);
    static constexpr int kFirstDisplay = 100;
    static constexpr int kDisplaySpread = 20000;
    static constexpr int kServerAttempts = 5;

    TempDir m_dir;
    pid_t m_server = -1;
    pid_t m_wm = -1;
    std::string m_display;
    int m_scripts = 0;
};

// The same id written as wmctrl writes it (0x0040000a) and as xprop and xdotool's hex give it
// (0x40000a): compared by value.
bool sameWindow(const std::string& a, const std::string& b);

}  // namespace testsupport
