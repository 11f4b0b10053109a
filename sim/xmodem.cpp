#include "sim/xmodem.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace camsim {

uint16_t crc16Xmodem(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = uint16_t(crc ^ (uint16_t(data[i]) << 8));
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

std::vector<uint8_t> xmodemPacket(uint8_t block, const uint8_t* data, size_t n) {
    std::vector<uint8_t> p(133, 0);
    p[0] = SOH;
    p[1] = block;
    p[2] = uint8_t(~block);
    if (n > 128) n = 128;
    if (n) std::memcpy(&p[3], data, n);
    uint16_t crc = crc16Xmodem(&p[3], 128);
    p[131] = uint8_t(crc >> 8);
    p[132] = uint8_t(crc);
    return p;
}

XmodemResult xmodemSend(int fd, const std::vector<uint8_t>& data, const XmodemFaults& f,
                        const std::atomic<bool>* stop, int startTimeoutMs, int turnaroundMs) {
    XmodemResult res;
    const auto turnaround = [&] {
        if (turnaroundMs > 0 && !stopped(stop)) std::this_thread::sleep_for(std::chrono::milliseconds(turnaroundMs));
    };
    // Wait for the receiver to ask for the CRC variant. The PC asks with one C and then with NAK
    // for a first packet that does not come: a NAK here means its C was lost on the line, and
    // this camera, which only sends the CRC variant, starts.
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int b = readByte(fd, 1000, stop);
        if (b == CRCREQ || b == NAK) break;
        if (b == CAN) { res.error = "cancelled by receiver"; return res; }
        if (b == -2) { res.error = "link closed"; return res; }
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(startTimeoutMs)) {
            res.error = "no receiver";
            return res;
        }
    }
    const int total = int((data.size() + 127) / 128);
    bool crcSpoiled = false, repeated = false;
    int block = 1;
    while (block <= total) {
        if (f.cancelAtBlock == block) {
            const uint8_t cc[2] = {CAN, CAN};
            writeAll(fd, cc, 2, stop);
            res.error = "cancelled";
            return res;
        }
        if (f.stopAtBlock == block) { res.error = "stopped"; return res; }
        if (f.stallAtBlock == block && f.stallMs > 0) {
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(f.stallMs);
            while (std::chrono::steady_clock::now() < until && !stopped(stop))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        size_t off = size_t(block - 1) * 128;
        std::vector<uint8_t> pkt = xmodemPacket(uint8_t(block), data.data() + off, std::min<size_t>(128, data.size() - off));
        int tries = 0;
        for (;;) {
            std::vector<uint8_t> out = pkt;
            if (f.badCrcBlock == block && !crcSpoiled) { out[132] ^= 0xFF; crcSpoiled = true; }
            turnaround();
            if (!writeAll(fd, out.data(), out.size(), stop)) { res.error = "write failed"; return res; }
            int b;
            // The first packet asked for again with C: the receiver never saw it (it asks as it
            // asked for the start); it goes again as after a NAK.
            do {
                b = readByte(fd, 10000, stop);
            } while (b >= 0 && b != ACK && b != NAK && b != CAN && !(b == CRCREQ && block == 1));
            if (b == ACK) break;
            if (b == CAN) { res.error = "cancelled by receiver"; return res; }
            if (b == -2) { res.error = "link closed"; return res; }
            if (++tries > 10) { res.error = "too many retries"; return res; }
            ++res.retries;
        }
        ++res.blocks;
        if (f.repeatBlock == block && !repeated) {
            repeated = true;
            // The receiver takes a repeated block as bad or as a duplicate; either way it answers.
            turnaround();
            writeAll(fd, pkt.data(), pkt.size(), stop);
            int b;
            do { b = readByte(fd, 10000, stop); } while (b >= 0 && b != ACK && b != NAK && b != CAN);
            if (b == CAN || b == -2) { res.error = "cancelled by receiver"; return res; }
        }
        ++block;
    }
    // Some receivers take a second before they answer EOT; a receiver that flushes its line as it
    // ends may lose that answer, so the wait is short and bounded.
    // Stopped while it waits, it had no answer.
    for (int tries = 0; tries < 3 && !stopped(stop); ++tries) {
        const uint8_t eot = EOT;
        turnaround();
        if (!writeAll(fd, &eot, 1, stop)) {
            if (stopped(stop)) break;
            res.error = "write failed";
            return res;
        }
        int b;
        do { b = readByte(fd, 2500, stop); } while (b >= 0 && b != ACK && b != NAK && b != CAN);
        if (b == ACK) { res.ok = true; return res; }
        if (b == -2 && stopped(stop)) break;
        if (b == CAN || b == -2) { res.error = "cancelled by receiver"; return res; }
    }
    res.error = "no answer to EOT";
    return res;
}

XmodemResult xmodemReceive(int fd, std::vector<uint8_t>& out, const std::atomic<bool>* stop, int startTimeoutMs,
                           const XmodemReceiveFaults& faults) {
    const int cancelAtBlock = faults.cancelAtBlock;
    bool stalled = false;
    XmodemResult res;
    auto start = std::chrono::steady_clock::now();
    uint8_t expected = 1;
    bool started = false;
    int bad = 0;
    const uint8_t c = CRCREQ, ack = ACK, nak = NAK;
    if (!writeAll(fd, &c, 1, stop)) { res.error = "write failed"; return res; }
    for (;;) {
        if (!stalled && faults.stallAtBlock > 0 && faults.stallAtBlock == res.blocks + 1) {
            // Paused: what the sender writes meanwhile waits in the line.
            stalled = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(faults.stallMs);
            while (std::chrono::steady_clock::now() < until && !(stop && stop->load()))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int b = readByte(fd, started ? 10000 : 3000, stop);
        if (b == -2) { res.error = "link closed"; return res; }
        if (b == -1) {
            if (!started) {
                if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(startTimeoutMs)) {
                    res.error = "no sender";
                    return res;
                }
                writeAll(fd, &c, 1, stop);
                continue;
            }
            if (++bad > 10) { res.error = "sender silent"; return res; }
            writeAll(fd, &nak, 1, stop);
            continue;
        }
        if (b == EOT) {
            writeAll(fd, &ack, 1, stop);
            res.ok = true;
            return res;
        }
        if (b == CAN) {
            res.error = readByte(fd, 1000, stop) == CAN ? "cancelled by sender (CAN CAN)" : "cancelled by sender (one CAN)";
            return res;
        }
        if (b != SOH && b != STX) continue;  // noise between packets
        const size_t len = (b == STX) ? 1024 : 128;
        std::vector<uint8_t> pkt(len + 4);
        bool complete = true;
        for (size_t i = 0; i < pkt.size(); ++i) {
            int x = readByte(fd, 1000, stop);
            if (x < 0) { complete = false; break; }
            pkt[i] = uint8_t(x);
        }
        started = true;
        uint16_t crc = complete ? crc16Xmodem(&pkt[2], len) : 0;
        bool good = complete && uint8_t(pkt[0] ^ pkt[1]) == 0xFF &&
                    crc == uint16_t((pkt[len + 2] << 8) | pkt[len + 3]);
        if (good && pkt[0] == expected && cancelAtBlock == res.blocks + 1) {
            const uint8_t cc[2] = {CAN, CAN};
            writeAll(fd, cc, 2, stop);
            res.error = "cancelled by receiver";
            return res;
        }
        if (faults.nakFromBlock > 0 && res.blocks + 1 >= faults.nakFromBlock) {
            ++res.retries;
            writeAll(fd, &nak, 1, stop);
            continue;
        }
        if (good && pkt[0] == expected) {
            if (faults.noiseCanAtBlock == res.blocks + 1) {
                const uint8_t noise = CAN;
                writeAll(fd, &noise, 1, stop);
            }
            out.insert(out.end(), pkt.begin() + 2, pkt.begin() + 2 + long(len));
            ++expected;
            ++res.blocks;
            bad = 0;
            writeAll(fd, &ack, 1, stop);
        } else if (good && uint8_t(pkt[0] + 1) == expected) {
            writeAll(fd, &ack, 1, stop);  // a repeat of the last block: already stored
        } else {
            ++res.retries;
            if (++bad > 10) {
                const uint8_t cc[2] = {CAN, CAN};
                writeAll(fd, cc, 2, stop);
                res.error = "too many bad packets";
                return res;
            }
            // let the rest of a broken packet pass before asking again
            while (readByte(fd, 100, stop) >= 0) {}
            writeAll(fd, &nak, 1, stop);
        }
    }
}

}  // namespace camsim
