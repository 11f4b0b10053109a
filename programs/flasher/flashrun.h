// The update run: the selected camera is taken over, sent the chosen firmware files, told to flash
// them, watched until it reports a final state, reset and reconnected. The run talks to the camera
// through FlashCamera (the object model in the program, a stand-in in tests) and shows its log
// through RunHost (the main window); its sleeps and limits go through the process's Clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "programs/flasher/flashlogic.h"

namespace cvflasher {

// The camera side of a run. Failures are thrown as nvforms::RuntimeError (number and description,
// as the object model reports them).
class FlashCamera {
public:
    virtual ~FlashCamera() = default;
    // Makes the camera of that address the focus device and holds it; false when there is none.
    virtual bool focus(const std::string& address) = 0;
    // Whether the held device is a camera that answered (one given only by an address may not).
    virtual bool answered() { return true; }
    virtual void connect(const std::string& user, const std::string& password) = 0;
    // CommandSend on the camera's command link.
    virtual void commandSend(const std::string& command, int timeoutMs) = 0;
    // The link's line queue, oldest first.
    virtual std::vector<std::string> lines() = 0;
    virtual int onlineStatus() = 0;
    virtual void refreshInfo() = 0;
    // FilesSend to the camera's firmware drive: one file, or several in one transfer.
    virtual void filesSend(const std::vector<std::string>& paths) = 0;
    // Serial transfers: the link sends no output-enable line of its own meanwhile.
    virtual void prepareSerialTransfer() = 0;
    virtual void disconnectAll() = 0;
    virtual std::string softwareVersion() = 0;
    virtual std::string softwareCapability() = 0;
    // Lets go of the held device (when there is one) and clears the focus device.
    virtual void release() = 0;
    virtual bool holdsDevice() const = 0;
};

// The window side of a run.
class RunHost {
public:
    virtual ~RunHost() = default;
    virtual void clearLog() = 0;
    // One line of the log in a colour (0x00BBGGRR), shown at once.
    virtual void print(const std::string& text, std::uint32_t colour) = 0;
    // Busy: the frames disabled and the hourglass; not busy: the default pointer, the frames enabled.
    virtual void setBusy(bool busy) = 0;
    // Lets pending window messages run and repaints.
    virtual void pump() = 0;
    // Whether the user wants the camera updated with these files (Yes).
    virtual bool confirm(const std::string& address, const std::vector<std::string>& paths) = 0;
    // The serial path's progress dialog.
    virtual void showProgress() = 0;
    virtual void setProgressFile(const std::string& path) = 0;
    virtual void closeProgress() = 0;
    // The serial path: transfer events of the camera's command link reach the window from now on.
    virtual void watchTransfers() = 0;
    // While the files go to the camera (true), and once they are there or failed (false).
    virtual void sending(bool on) { (void)on; }
    // Whether the program is being ended and has stopped the run's transfer for it: the camera is
    // then not left off line for nobody: the run tries to set it on line again and release it.
    virtual bool endingProgram() { return false; }
    // Whether the program was asked to end during the run (the requests were refused, the run went
    // on): the window goes with the program once the run is over, so the run's last lines are also
    // told beyond it.
    virtual bool endAsked() { return false; }
    // A line that must outlive the window, which may go with the program: it is told where it
    // stays (the program's standard error) as well as in the log.
    virtual void tellBeyondWindow(const std::string& text) { (void)text; }
};

struct RunRequest {
    std::string entry;  // the selected camera list entry
    bool load[kFirmwarePartCount] = {false, false, false};
    std::string paths[kFirmwarePartCount];
    std::string user;
    std::string password;
    bool confirmed = false;  // a command-line run asks nobody
};

// Limits of the waits that have none of their own.
inline constexpr int kOfflineLimitMs = 30000;
inline constexpr int kPollLimitMs = 10 * 60 * 1000;
inline constexpr int kOfflinePassMs = 250;
inline constexpr int kPollPassMs = 500;
inline constexpr int kFlashCommandDelayMs = 250;
inline constexpr int kCommandTimeoutMs = 10000;
inline constexpr int kResetTimeoutMs = 20;

// The whole run, clean-up included; the log tells how it went. True when the camera was updated
// and is back with its new version ("Done.").
bool RunUpdate(FlashCamera& camera, RunHost& host, const RunRequest& request);

// The program's exit status as its runs leave it: kExitDone until one fails or cannot start.
int ProgramExitStatus();
void SetProgramExitStatus(int status);

// IssueCommand: sends one command and tells whether the camera accepted it; a refusal lists the
// queued lines in yellow, a failed send says so in red.
bool IssueCommand(FlashCamera& camera, RunHost& host, const std::string& command);

}  // namespace cvflasher
