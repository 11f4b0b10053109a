// What the rooms of the camera share inside the library: the connection records, the encoded
// cycle, and the fault helpers. Not for users of the simulator (they include sim/camera.h).
#pragma once

#include "sim/camera.h"
#include "sim/fdio.h"

#include <deque>
#include <unistd.h>

namespace camsim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline int linkIndex(Link l) { return int(l); }

// One cycle as every stream sends it, encoded once.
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

// Fault helpers (camera_faults.cpp)
std::vector<uint8_t> noise(size_t n);
// A wrong tag (first word) or size (second word) written into an encoded record in its byte order;
// false when the fault is neither or the record is too short.
bool patchRecordWord(std::vector<uint8_t>& record, const Fault& f, bool bigEndian);
// The transfer faults of a serial fault.
XmodemFaults xmodemFaultsOf(const Fault& f);
// Every line of text without a leading "!".
std::string withoutLeadingBangs(const std::string& text);

}  // namespace camsim
