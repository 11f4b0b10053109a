// What the rooms of the camera share inside the library: the connection records, the encoded
// cycle, and the fault helpers. Not for users of the simulator (they include sim/camera.h).
#pragma once

#include "sim/camera.h"
#include "sim/fdio.h"

#include <cstdlib>
#include <deque>
#include <unistd.h>

namespace camsim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline int linkIndex(Link l) { return int(l); }

// Adds an entry to one of the logs of what the PC did (under the camera's mutex). A log keeps its
// newest entries only: at kLogLimit the older half goes, so a camera that runs for days stays
// small and a test still finds every entry of its own last few thousand exchanges.
template <class T>
void appendToLog(std::vector<T>& log, T entry) {
    if (log.size() >= Camera::kLogLimit)
        log.erase(log.begin(), log.begin() + std::ptrdiff_t(Camera::kLogLimit / 2));
    log.push_back(std::move(entry));
}

// One cycle as every stream sends it, encoded once.
struct Camera::Cycle {
    CycleRecord rec;
    WireOptions wire;
    EncodedReport withImage, withoutImage;
    bool live = false;
    bool learn = false;  // the cycle ends a learn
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

// A report request that waits for its cycle.
struct PendingReport {
    bool active = false;
    int imageCode = 0;
    bool withImage = false;
    bool nextFail = false;  // only a failed cycle answers it
};

struct Camera::CommandConn {
    // guarded by the camera's mutex: the request waiting for its cycle, and the cycle that answers
    // it, sent by the connection's own thread (on the serial line its reader takes the transfer's
    // acknowledgements)
    PendingReport pending, dueRequest;
    std::shared_ptr<const Cycle> dueCycle;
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
    // Held while the socket is opened, closed or a connection taken from it, so a record sent by
    // another thread can first take the connections already waiting (see acceptWaiting).
    std::mutex acceptMu;
    std::thread thread;
};

// Command lines (camera_settings.cpp): a query ("KEY ?", the last word a lone "?"), and whether a
// command of the upper-case word needs control by its link.
bool isQueryLine(const std::string& line);
bool needsControl(const std::string& upperWord, const std::vector<std::string>& args);
// How the camera keeps the parameters written to the setting of that upper-case key.
std::string storedForm(const std::string& key, const std::string& params);

// Fault helpers (camera_faults.cpp)
std::vector<uint8_t> noise(size_t n);
// A wrong tag (first word) or size (second word) written into an encoded record in its byte order;
// false when the fault is neither or the record is too short.
bool patchRecordWord(std::vector<uint8_t>& record, const Fault& f, bool bigEndian);
// The transfer faults of a serial fault.
XmodemFaults xmodemFaultsOf(const Fault& f);
// Every line of text without a leading "!".
std::string withoutLeadingBangs(const std::string& text);

// Argument i of a command as a number; dflt when the command has fewer arguments.
inline int intArg(const std::vector<std::string>& args, size_t i, int dflt) {
    return i < args.size() ? std::atoi(args[i].c_str()) : dflt;
}

}  // namespace camsim
