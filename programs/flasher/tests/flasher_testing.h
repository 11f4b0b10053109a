// What the utility's tests share: a camera that plays its part of a run from a small script and
// writes down what it was asked, a window side that records the log, and the stepped clock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "forms/core/clock.h"
#include "forms/core/manualclock.h"
#include "forms/core/runtimeerror.h"
#include "programs/flasher/flashrun.h"

namespace flashertest {

// Installs a stepped clock for the life of the object.
class ManualClockScope {
public:
    ManualClockScope() { nvforms::setClock(&m_clock); }
    ~ManualClockScope() { nvforms::setClock(nullptr); }
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;
    nvforms::ManualClock& clock() { return m_clock; }

private:
    nvforms::ManualClock m_clock;
};

inline constexpr std::int32_t kTimeoutError = static_cast<std::int32_t>(0x80040C71u);
inline constexpr std::int32_t kCommandError = static_cast<std::int32_t>(0x80040C73u);

// A camera that answers as its script says. Every command is written down; "FLASHUPDATE ?"
// answers the next of its state lines (the last one again once they run out), ahead of the reply.
class ScriptedCamera : public cvflasher::FlashCamera {
public:
    // Script.
    bool present = true;                      // focus finds a device
    bool answers = true;                      // the device found is a camera that answered
    std::set<std::string> refused;            // commands answered with an error status (raise)
    std::map<std::string, std::string> status;  // commands answered with another status ("OKAY")
    std::set<std::string> unanswered;         // commands whose wait runs out with no answer at all
    std::map<std::string, std::string> noise;  // bytes the line put in front of a command's status line
    std::vector<std::string> states = {"EFU_VXWTOMEM", "EFU_VXWWRITING", "EFU_OK"};
    bool ignoresOffline = false;              // accepts OFFLINE and stays online
    int failingSend = -1;                     // the filesSend call (0-based) that fails
    std::string sendError = "Link closed";    // ... with this description
    std::int64_t rebootMs = 20000;            // after RESET HARD no answer for this long; <0: never again
    bool resetIgnored = false;                // answers again without a restart: off line, old firmware
    std::string version = "1.1.0.7";
    std::string capability = "+FW";

    // What happened.
    std::vector<std::string> commands;
    std::vector<std::vector<std::string>> sends;
    std::vector<std::int64_t> reconnectTries;  // clock times of RefreshInfo after the reset
    bool serialPrepared = false;
    bool released = false;
    std::string connectedAs;

    bool answered() override { return answers; }
    bool focus(const std::string& address) override {
        m_address = address;
        m_held = present;
        return present;
    }
    void connect(const std::string& user, const std::string& password) override {
        connectedAs = user + "/" + password;
        m_connected = true;
    }
    void commandSend(const std::string& command, int timeoutMs) override {
        (void)timeoutMs;
        if (!m_connected) throw nvforms::RuntimeError(nvforms::kErrObjectNotSet);
        commands.push_back(command);
        const std::string word = command.substr(0, command.find(' '));
        m_queue.clear();
        if (command == "FLASHUPDATE ?") {
            m_queue.push_back(states.empty() ? "" : states[std::min(m_polls++, states.size() - 1)]);
        }
        if (unanswered.count(command)) return;
        if (refused.count(command)) {
            m_queue.push_back("!" + word + " ERROR");
            throw nvforms::RuntimeError(kCommandError, command + " command error");
        }
        const auto other = status.find(command);
        const auto stray = noise.find(command);
        m_queue.push_back((stray == noise.end() ? "" : stray->second) + "!" + word + " " +
                          (other == status.end() ? "OK" : other->second));
        if (command == "OFFLINE" && !ignoresOffline) m_offline = true;
        if (command == "FLASHUPDATE") m_polls = 0;
        if (command == "RESET HARD") {
            m_resetAt = nvforms::clock().now();
            m_connected = false;
            throw nvforms::RuntimeError(kTimeoutError, "Timed out waiting for response from device");
        }
    }
    std::vector<std::string> lines() override { return m_queue; }
    int onlineStatus() override { return m_offline ? 2 : 1; }
    void refreshInfo() override {
        if (m_resetAt < 0) return;
        const std::int64_t now = nvforms::clock().now();
        reconnectTries.push_back(now);
        if (rebootMs < 0 || now - m_resetAt < rebootMs)
            throw nvforms::RuntimeError(kTimeoutError, "Timed out waiting for response from device");
        if (!resetIgnored) m_offline = false;  // restarted: back on line
    }
    void filesSend(const std::vector<std::string>& paths) override {
        if (static_cast<int>(sends.size()) == failingSend) {
            sends.push_back(paths);
            throw nvforms::RuntimeError(static_cast<std::int32_t>(0x80040D44u), sendError);
        }
        sends.push_back(paths);
    }
    void prepareSerialTransfer() override { serialPrepared = true; }
    void disconnectAll() override { m_connected = false; }
    std::string softwareVersion() override { return version; }
    std::string softwareCapability() override { return capability; }
    void release() override {
        m_held = false;
        released = true;
    }
    bool holdsDevice() const override { return m_held; }

    std::int64_t resetAt() const { return m_resetAt; }

private:
    std::string m_address;
    std::vector<std::string> m_queue;
    size_t m_polls = 0;
    bool m_held = false;
    bool m_connected = false;
    bool m_offline = false;
    std::int64_t m_resetAt = -1;
};

struct Line {
    std::string text;
    std::uint32_t colour;
    bool operator==(const Line&) const = default;
};
inline void PrintTo(const Line& l, std::ostream* os) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "%06X", static_cast<unsigned>(l.colour));
    *os << '"' << l.text << "\" " << colour;
}

// The window side of a run, written down.
class RecordingHost final : public cvflasher::RunHost {
public:
    bool answer = true;  // the confirmation
    bool ending = false;  // the program is being ended and stopped the run's transfer
    std::vector<Line> log;
    std::vector<std::string> events;  // busy, progress and confirmation, in order
    std::vector<std::string> confirmed;

    void clearLog() override { log.clear(); }
    void print(const std::string& text, std::uint32_t colour) override { log.push_back({text, colour}); }
    void setBusy(bool busy) override { events.push_back(busy ? "busy" : "idle"); }
    void pump() override {}
    bool confirm(const std::string& address, const std::vector<std::string>& paths) override {
        events.push_back("confirm " + address);
        confirmed = paths;
        return answer;
    }
    void showProgress() override { events.push_back("progress shown"); }
    void setProgressFile(const std::string& path) override { events.push_back("progress " + path); }
    void closeProgress() override { events.push_back("progress closed"); }
    void watchTransfers() override { events.push_back("watch"); }
    bool endingProgram() override { return ending; }
    void tellBeyondWindow(const std::string& text) override { events.push_back("told " + text); }
};

// The last line of a text such as a program's standard error (the toolkit may write there too).
inline std::string lastLineOf(const std::string& text) {
    const size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
    const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

inline Line green(std::string text) { return {std::move(text), cvflasher::kStatusColour}; }
inline Line yellow(std::string text) { return {std::move(text), cvflasher::kWarnColour}; }
inline Line red(std::string text) { return {std::move(text), cvflasher::kErrColour}; }

}  // namespace flashertest
