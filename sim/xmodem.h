// XMODEM-CRC (128-byte blocks) over a file descriptor, both directions, with faults on demand.
#pragma once

#include "sim/fdio.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace camsim {

constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18, CRCREQ = 'C';

// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
uint16_t crc16Xmodem(const uint8_t* data, size_t n);

// One 133-byte packet: SOH, block number, its complement, 128 data bytes (zero-padded), CRC.
std::vector<uint8_t> xmodemPacket(uint8_t block, const uint8_t* data, size_t n);

struct XmodemFaults {
    int badCrcBlock = 0;      // this block goes out once with a wrong CRC (1-based; 0 = never)
    int repeatBlock = 0;      // after this block was acknowledged, it is sent once more
    int cancelAtBlock = 0;    // CAN CAN instead of this block
    int stallAtBlock = 0;     // stop before this block ...
    int stallMs = 0;          // ... for this long
    int stopAtBlock = 0;      // silence from this block on: the transfer just stops
};

struct XmodemResult {
    bool ok = false;
    std::string error;
    int blocks = 0;       // blocks sent or received
    int retries = 0;
};

// A camera's packet (or EOT) follows the receiver's answer after the answer's time on the line
// and the camera's own turn-around: never at once. A receiver may discard its input right after it
// answers (lrzsz's rx does, and then waits out its time-out for the packet it threw away), so
// each packet waits this long after the answer that asked for it.
constexpr int kXmodemTurnaroundMs = 5;

// Sends data; waits for the receiver's C (a NAK starts it too: the PC's C was lost). A NAK after
// a packet sends it again, as does a C after the first packet (the receiver never saw it); any
// other byte is no answer. Each packet and EOT goes out turnaroundMs after the answer before it.
// `stop` ends waits early (checked between polls).
XmodemResult xmodemSend(int fd, const std::vector<uint8_t>& data, const XmodemFaults& faults,
                        const std::atomic<bool>* stop, int startTimeoutMs = 60000,
                        int turnaroundMs = kXmodemTurnaroundMs);

// What a receiver does wrong on purpose (blocks are 1-based; 0 never).
struct XmodemReceiveFaults {
    int cancelAtBlock = 0;  // that block is answered with CAN CAN, and the receiver gives up
    int stallAtBlock = 0;   // before that block nothing is read for stallMs (as a paused camera)
    int stallMs = 0;
    int noiseCanAtBlock = 0;  // a stray CAN goes out before that block's ACK (noise on the line)
    int nakFromBlock = 0;     // that block and every one after it are answered with NAK, however good
};

// Receives into out (whole blocks). Sends C until the first block comes (up to startTimeoutMs).
// A CAN from the sender ends the receive as cancelled: error "cancelled by sender (CAN CAN)" when
// a second CAN follows it within a second, else "cancelled by sender (one CAN)".
XmodemResult xmodemReceive(int fd, std::vector<uint8_t>& out, const std::atomic<bool>* stop,
                           int startTimeoutMs = 30000, const XmodemReceiveFaults& faults = {});

}  // namespace camsim
