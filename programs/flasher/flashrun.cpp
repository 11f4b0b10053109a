#include "programs/flasher/flashrun.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/core/clock.h"
#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "tamsyn/IDvStatusLine.h"

namespace cvflasher {
namespace {

using nvforms::RuntimeError;

// Ends a run early: its message has been shown, the clean-up follows.
struct Abort {};

constexpr const char* kPartNames[kFirmwarePartCount] = {"Registry", "Kernel", "Bootloader"};
// How the object model tells a camera without an FTP receiver.
constexpr const char* kNoFtpReceiver = "(no FTP receiver)";
constexpr const char* kPartWords[kFirmwarePartCount] = {"registry", "kernel", "bootloader"};

// "the kernel", "the registry and the kernel", ...
std::string PartsText(const std::vector<int>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += std::string("the ") + kPartWords[parts[i]];
    }
    return text;
}

// "was" or "were" for a list of parts.
const char* wasOrWere(const std::vector<int>& parts) { return parts.size() > 1 ? " were" : " was"; }

// What a run that stopped after the camera went off line left it with: what it wrote to its flash
// (not running until the camera restarts), what it may or may not have written (the flash update
// was under way when the run lost sight of it), what it never wrote, and that it stays off line
// until it is reset, as the run leaves it.
std::string Outcome(const std::vector<int>& written, const std::vector<int>& unknown, const std::vector<int>& notWritten) {
    const std::string stays = "The camera stays off line until it is reset (or set on line by other means).";
    if (written.empty() && unknown.empty()) return "Nothing was written to the flash. " + stays;
    std::vector<std::string> clauses;
    if (!written.empty())
        clauses.push_back(PartsText(written) + wasOrWere(written) + " written to the flash but " +
                          (written.size() > 1 ? "are" : "is") + " not running yet");
    if (!unknown.empty())
        clauses.push_back("whether " + PartsText(unknown) + wasOrWere(unknown) +
                          " written is not known: the camera did not tell how its flash update ended");
    if (!notWritten.empty()) clauses.push_back(PartsText(notWritten) + wasOrWere(notWritten) + " not written");
    std::string text;
    for (const std::string& clause : clauses) text += (text.empty() ? "" : "; ") + clause;
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    text += ". " + stays;
    if (written.empty()) return text;
    std::vector<int> again = unknown;
    again.insert(again.end(), notWritten.begin(), notWritten.end());
    std::sort(again.begin(), again.end());
    text += " Reset the camera to start what was written";
    if (!again.empty()) text += ", then update it with " + PartsText(again) + " again";
    return text + ".";
}

// The part a writing state puts into the flash; nullopt for every other state.
std::optional<int> PartBeingWritten(FlashState state) {
    switch (state) {
    case FlashState::RegWriting: return 0;
    case FlashState::VxwWriting: return 1;
    case FlashState::BtlWriting: return 2;
    default: return std::nullopt;
    }
}

class Run {
public:
    Run(FlashCamera& camera, RunHost& host, const RunRequest& request)
        : m_camera(camera), m_host(host), m_request(request), m_clock(nvforms::clock()) {}

    bool go() {
        m_host.setBusy(true);
        m_host.clearLog();
        const EntryAddress target = AddressOfEntry(m_request.entry);
        status("Update camera " + target.address);
        try {
            const std::vector<std::string> files = checkedFiles();
            if (!m_request.confirmed && !m_host.confirm(target.address, files)) fail("Update cancelled.");
            m_parts = partsOf(files);
            takeOver(target.address);
            status("Send files to the camera...");
            if (target.serial)
                sendSerial(files);
            else
                sendNetwork(files);
            resetAndReconnect();
        } catch (const Abort&) {
            tellOutcome();
        }
        cleanUp();
        return m_done;
    }

private:
    void status(const std::string& text) { m_host.print(text, kStatusColour); }
    [[noreturn]] void fail(const std::string& text) {
        endLine(text, kErrColour);
        throw Abort{};
    }
    // A line that ends the run: told beyond the window too when the program was asked to end and
    // goes with the window after the run.
    void endLine(const std::string& text, std::uint32_t colour) {
        if (m_host.endAsked()) return lastWord(text, colour);
        m_host.print(text, colour);
    }

    // Runs a phase; an error the object model raises inside ends the run with the phase's text,
    // the error number in hexadecimal and its description.
    void phase(const std::string& text, const std::function<void()>& body) {
        try {
            body();
        } catch (const RuntimeError& e) {
            const std::string message = text + " - " + nvforms::Hex(e.number()) + " : " + e.description();
            if (!m_noFtpReceiver) fail(message);
            m_host.print(message, kErrColour);
            fail(NoFtpReceiverRemedy(CamsimBeside(RunningProgramPath())));
        }
    }

    // The part of each file of the run, in the run's order.
    std::vector<int> partsOf(const std::vector<std::string>& files) const {
        std::vector<int> parts;
        for (int i = 0; i < kFirmwarePartCount && parts.size() < files.size(); ++i)
            if (m_request.load[i]) parts.push_back(i);
        return parts;
    }

    // Every file whose box is on, in order, checked before anything is asked of the camera.
    std::vector<std::string> checkedFiles() {
        std::vector<std::string> files;
        for (int i = 0; i < kFirmwarePartCount; ++i) {
            if (!m_request.load[i]) continue;
            switch (CheckFirmwareFile(m_request.paths[i])) {
            case FileCheck::Missing:
                fail(std::string(kPartNames[i]) + " file does not exist! aborting...");
            case FileCheck::Unusable:
                fail(std::string(kPartNames[i]) + " file is not a usable firmware file! aborting...");
            case FileCheck::Usable:
                files.push_back(m_request.paths[i]);
                break;
            }
        }
        return files;
    }

    void takeOver(const std::string& address) {
        status("Connect to camera, take control, and take offline...");
        phase("Error setting focus to " + address, [&] {
            if (!m_camera.focus(address)) fail("No device at " + address);
        });
        // A camera given by its address alone that never answered cannot be connected: say so,
        // rather than what connecting to a nameless device reports.
        if (!m_camera.answered()) fail("No camera answered at " + address);
        phase("Error communicating to camera ", [&] {
            m_camera.connect(m_request.user, m_request.password);
            if (!IssueCommand(m_camera, m_host, "CONTROL")) fail("Cannot take control of the camera, update aborted!");
            if (!IssueCommand(m_camera, m_host, "OFFLINE")) fail("Cannot take camera offline, update aborted!");
            m_tookOffline = true;
            const std::int64_t start = m_clock.now();
            while (m_camera.onlineStatus() != kOffline) {
                if (m_clock.now() - start >= kOfflineLimitMs) fail("Camera did not go offline, update aborted!");
                m_camera.refreshInfo();
                m_clock.wait(kOfflinePassMs);
            }
            m_offline = true;
        });
    }

    void sendNetwork(const std::vector<std::string>& files) {
        phase("Error sending files to camera ", [&] {
            const Sending sending(m_host);
            try {
                m_camera.filesSend(files);
            } catch (const RuntimeError& e) {
                m_noFtpReceiver = e.description().find(kNoFtpReceiver) != std::string::npos;
                throw;
            }
        });
        flashStep(m_parts);
    }

    void sendSerial(const std::vector<std::string>& files) {
        phase("Error sending files to camera ", [&] {
            m_host.showProgress();
            m_progressShown = true;
            m_camera.prepareSerialTransfer();
            m_host.watchTransfers();
        });
        for (size_t k = 0; k < files.size(); ++k) {
            m_host.setProgressFile(files[k]);
            try {
                const Sending sending(m_host);
                m_camera.filesSend({files[k]});
            } catch (const RuntimeError& e) {
                // A file the camera did not get all of is never flashed. Why the transfer broke off
                // and what the camera holds now are told, unless the program is being ended and
                // its own last word says it.
                if (m_host.endingProgram()) fail("Transfer cancelled");
                endLine("Transfer cancelled", kErrColour);
                endLine(e.description(), kErrColour);
                throw Abort{};
            }
            flashStep({m_parts[k]});
        }
        m_host.closeProgress();
        m_progressShown = false;
    }

    // Tells the camera to flash what its drive holds (the parts given) and follows it to "EFU_OK";
    // every other end aborts the run. A part counts as written once the camera has left its
    // writing state for anything but "EFU_ERROR", or the step ended with "EFU_OK".
    void flashStep(const std::vector<int>& parts) {
        m_stepParts = parts;
        phase("Error watching flash update ", [&] {
            // A program that is being ended stopped the transfer: nothing of it is flashed.
            if (m_host.endingProgram()) fail("Transfer cancelled");
            status("Send command to update the flash...");
            m_clock.wait(kFlashCommandDelayMs);
            m_flashing = true;
            if (!IssueCommand(m_camera, m_host, "FLASHUPDATE"))
                fail("Failed to issue command to update the flash, aborted!");
            m_stepOpen = true;
            status("Flash update can take several minutes, please be patient...");
            status("Initialize update task...");
            FlashStateFilter states;
            std::optional<int> writing;
            const std::int64_t start = m_clock.now();
            for (;;) {
                m_host.pump();
                m_clock.wait(kPollPassMs);
                if (!IssueCommand(m_camera, m_host, "FLASHUPDATE ?")) fail("Failed to read update status, aborting!");
                // The state line comes ahead of the query's own reply.
                const std::vector<std::string> lines = m_camera.lines();
                const auto state = lines.empty() ? std::nullopt : states.feed(lines.front());
                if (state && *state != FlashState::Error) {
                    if (writing) markWritten(*writing);
                    writing = PartBeingWritten(*state);
                }
                if (state == FlashState::Ok) {
                    for (const int part : parts) markWritten(part);
                    m_stepOpen = false;
                    status(FlashStateMessage(*state));
                    return;
                }
                if (state == FlashState::Error) {
                    m_stepOpen = false;
                    fail(FlashStateMessage(*state));
                }
                if (state && *state != FlashState::Other) status(FlashStateMessage(*state));
                if (m_clock.now() - start >= kPollLimitMs) fail("No flash update result after 10 minutes, aborting!");
            }
        });
    }

    template <class F>
    static void ignoringErrors(F&& f) {
        try {
            f();
        } catch (const RuntimeError&) {
        }
    }

    // The camera restarts at once, so nothing here waits for it to answer; errors are ignored.
    void resetAndReconnect() {
        m_resetSent = true;
        status("Resetting the camera, please wait...");
        ignoringErrors([&] { m_camera.commandSend("RESET HARD", kResetTimeoutMs); });
        const std::int64_t resetStamp = m_clock.now();
        ignoringErrors([&] { m_camera.disconnectAll(); });
        ReconnectSteps steps;
        steps.pump = [&] { m_host.pump(); };
        steps.announce = [&] { status("Attempting to reconnect to camera..."); };
        steps.tryOnce = [&] {
            try {
                m_camera.refreshInfo();
                return true;
            } catch (const RuntimeError&) {
                return false;
            }
        };
        if (!RunReconnectSchedule(m_clock, resetStamp, steps))
            fail("The camera did not answer again after the reset: the update is not confirmed.");
        std::string version, capability;
        int online = kOffline;
        ignoringErrors([&] { m_camera.refreshInfo(); });
        ignoringErrors([&] { version = m_camera.softwareVersion(); });
        ignoringErrors([&] { capability = m_camera.softwareCapability(); });
        ignoringErrors([&] { online = m_camera.onlineStatus(); });
        status("Camera is running version " + version + capability);
        // A camera that restarts comes back on line; one still off line, as the run left it, did
        // not restart and still runs the firmware it ran before.
        if (online == kOffline) {
            // It took the reset and never restarted: what its flash holds is told as after any
            // run that left it off line.
            m_notRestarted = true;
            fail("The camera did not restart: the new firmware is not running, update failed!");
        }
        endLine("Done.", kStatusColour);
        m_done = true;
    }

    void markWritten(int part) {
        if (std::find(m_written.begin(), m_written.end(), part) == m_written.end()) m_written.push_back(part);
        std::sort(m_written.begin(), m_written.end());
    }

    // After a run that ended early with the camera off line and not reset: what its flash holds.
    // A program being ended before anything was flashed sets the camera on line instead, and says so.
    void tellOutcome() {
        if (!m_offline || (m_resetSent && !m_notRestarted)) return;
        if (!m_flashing && m_host.endingProgram()) return;
        std::vector<int> unknown, notWritten;
        for (const int part : m_parts) {
            if (std::find(m_written.begin(), m_written.end(), part) != m_written.end()) continue;
            const bool inStep = std::find(m_stepParts.begin(), m_stepParts.end(), part) != m_stepParts.end();
            (m_stepOpen && inStep ? unknown : notWritten).push_back(part);
        }
        const std::string text = Outcome(m_written, unknown, notWritten);
        if (m_host.endingProgram()) lastWord(text, kErrColour);
        else endLine(text, kErrColour);
    }

    void cleanUp() {
        // The transfer is over: its window goes before anything else is waited for.
        if (m_progressShown) m_host.closeProgress();
        m_progressShown = false;
        if (m_tookOffline && !m_flashing && m_host.endingProgram()) backOnLine();
        if (m_camera.holdsDevice()) ignoringErrors([&] { m_camera.disconnectAll(); });
        ignoringErrors([&] { m_camera.release(); });
        m_host.setBusy(false);
    }

    // The program ends with the run stopped before anything was flashed: nobody is left to set
    // the camera on line again, so the run does, and gives up its control. Its last word says what
    // came of ONLINE and no more: a camera that did not answer may still take it later. The window
    // may go with the program, so the word is also told beyond it.
    void backOnLine() {
        const std::string stopped = "The update was stopped as the program ends: ";
        const std::string stays = "stays off line until it is reset or set on line by other means.";
        switch (m_camera.holdsDevice() ? answerTo("ONLINE") : Answer::NotSent) {
        case Answer::Ok:
            answerTo("RELEASE");
            return lastWord(stopped + "the camera is on line again, with its firmware unchanged.", kStatusColour);
        case Answer::Refused:
            return lastWord(stopped + "the camera refused ONLINE and " + stays, kErrColour);
        case Answer::None:
            return lastWord(stopped + "the camera did not answer ONLINE. Unless it still takes it, the camera " + stays,
                            kErrColour);
        case Answer::NotSent:
            return lastWord(stopped + "ONLINE could not be sent; the camera " + stays, kErrColour);
        }
    }

    void lastWord(const std::string& text, std::uint32_t colour) {
        m_host.print(text, colour);
        m_host.tellBeyondWindow(text);
    }

    // How the camera answered a command: its own status line decides (the newest line of the
    // queue that is the status line of the command's word, a stray byte in front of its "!" and
    // all), whether or not the send raised an error.
    enum class Answer { Ok, Refused, None, NotSent };
    Answer answerTo(const std::string& command) {
        try {
            m_camera.commandSend(command, kCommandTimeoutMs);
        } catch (const RuntimeError&) {
        }
        std::vector<std::string> lines;
        ignoringErrors([&] { lines = m_camera.lines(); });
        const std::string word = command.substr(0, command.find(' '));
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            const std::optional<std::string_view> status = tamsyn::StatusOfWord(*it, word);
            if (!status) continue;
            return tamsyn::StatusAccepts(*status) ? Answer::Ok : Answer::Refused;
        }
        return Answer::None;
    }

    // The host knows while the files go to the camera.
    class Sending {
    public:
        explicit Sending(RunHost& host) : m_host(host) { m_host.sending(true); }
        ~Sending() { m_host.sending(false); }
        Sending(const Sending&) = delete;
        Sending& operator=(const Sending&) = delete;

    private:
        RunHost& m_host;
    };

    static constexpr int kOffline = 2;  // ONSTATUS_OFFLINE

    FlashCamera& m_camera;
    RunHost& m_host;
    const RunRequest& m_request;
    nvforms::Clock& m_clock;
    bool m_progressShown = false;
    bool m_done = false;
    bool m_tookOffline = false;  // the camera accepted OFFLINE
    bool m_flashing = false;     // FLASHUPDATE went out: from here only the camera ends it
    bool m_noFtpReceiver = false;  // the files found no FTP receiver on the camera
    bool m_offline = false;      // the camera went off line for the run
    bool m_resetSent = false;    // the run got as far as resetting the camera
    bool m_notRestarted = false;  // ... which took the reset and came back off line, not restarted
    bool m_stepOpen = false;     // a flash step is under way and has not told how it ended
    std::vector<int> m_parts;      // the part of each file of the run
    std::vector<int> m_written;    // the parts the camera wrote to its flash, in order
    std::vector<int> m_stepParts;  // the parts of the flash step last begun
};

int& exitStatus() {
    static int status = kExitDone;
    return status;
}

}  // namespace

bool IssueCommand(FlashCamera& camera, RunHost& host, const std::string& command) {
    try {
        camera.commandSend(command, kCommandTimeoutMs);
        const std::vector<std::string> lines = camera.lines();
        if (lines.empty()) return true;
        const std::string& newest = lines.back();
        const size_t blank = newest.rfind(' ');
        if ((blank == std::string::npos ? newest : newest.substr(blank + 1)) == "OK") return true;
        for (const std::string& line : lines) host.print(line, kWarnColour);
        return false;
    } catch (const RuntimeError&) {
        host.print("Error sending command " + command + " to camera", kErrColour);
        return false;
    }
}

bool RunUpdate(FlashCamera& camera, RunHost& host, const RunRequest& request) { return Run(camera, host, request).go(); }

int ProgramExitStatus() { return exitStatus(); }

void SetProgramExitStatus(int status) { exitStatus() = status; }

}  // namespace cvflasher
