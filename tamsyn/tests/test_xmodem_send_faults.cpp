// XMODEM-CRC send over a line with time: every byte takes a millisecond to cross, both ways, so
// bytes cross each other on the line as they do on a real one, and the receiver is a camera's
// (the simulator's rules: C until the first packet comes and again after 3 s of silence, ACK for a
// good block and for a repeat of the last one, NAK for a bad one once the line is quiet, NAK after
// 10 s without a packet). The line loses or spoils a packet, or makes up a byte, where a case
// says. Everything runs on the line's clock: no real time passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tamsyn/comerror.h"
#include "tamsyn/xmodem.h"

using namespace tamsyn;

namespace {

constexpr uint64_t kByteMs = 1;

// What the line does wrong. Blocks count from 1; 0 is none.
struct LineFaults {
    uint32_t loseBlock = 0;   // the first packet of this block never arrives
    uint32_t spoilBlock = 0;  // the first packet of this block arrives with a byte changed
    // A byte the line makes up reaches the sender this long after the first packet of noiseBlock
    // began to reach the receiver (block 0: after the announcement reached it).
    uint32_t noiseBlock = 0;
    uint64_t noiseAfterMs = 0;
    BYTE noise = XMODEM_CRC;
    bool withNoise = false;
    uint64_t firstPumpMs = 0;  // the sender's thread is busy this long at its first pass
};

// The camera's receiver, run by the line's clock up to the time the sender has reached.
class CameraReceiver {
public:
    std::vector<BYTE> data;  // the blocks taken
    bool ok = false, failed = false;
    std::string failure;

    explicit CameraReceiver(std::multimap<uint64_t, BYTE>& toSender) : m_toSender(toSender) {}

    void arrive(uint64_t t, BYTE b) { m_inbox.emplace_back(t, b); }

    void runUntil(uint64_t t) {
        for (;;) {
            const bool byteDue = !m_inbox.empty() && m_inbox.front().first <= t &&
                                 (m_state == State::Announce || m_state == State::Done ||
                                  m_inbox.front().first <= m_deadline);
            if (byteDue) {
                const auto [at, b] = m_inbox.front();
                m_inbox.pop_front();
                onByte(at, b);
                continue;
            }
            if (m_state != State::Announce && m_state != State::Done && m_deadline <= t) {
                onTimer(m_deadline);
                continue;
            }
            return;
        }
    }

    uint64_t nextEvent() const {
        uint64_t next = UINT64_MAX;
        if (!m_inbox.empty()) next = m_inbox.front().first;
        if (m_state != State::Announce && m_state != State::Done) next = std::min(next, m_deadline);
        return next;
    }

private:
    enum class State { Announce, Idle, Packet, Drain, Done };

    void send(uint64_t t, BYTE b) {
        m_txFree = std::max(t, m_txFree) + kByteMs;
        m_toSender.emplace(m_txFree, b);
    }
    void fail(const char* why) {
        m_state = State::Done;
        failed = true;
        failure = why;
    }
    void idle(uint64_t t) {
        m_state = State::Idle;
        m_deadline = t + (m_started ? 10000 : 3000);
    }

    void onByte(uint64_t t, BYTE b) {
        switch (m_state) {
        case State::Announce:
            m_text.push_back(char(b));
            if (m_text.size() >= 2 && m_text.compare(m_text.size() - 2, 2, "\r\n") == 0) {
                if (m_text.rfind("XMODEM: ", 0) == 0) {
                    send(t, XMODEM_CRC);
                    idle(t);
                }
                m_text.clear();
            }
            return;
        case State::Idle:
            if (b == XMODEM_EOT) {
                send(t, XMODEM_ACK);
                m_state = State::Done;
                ok = true;
            } else if (b == XMODEM_CAN) {
                fail("cancelled by the sender");
            } else if (b == XMODEM_SOH) {
                m_started = true;
                m_packet.clear();
                m_state = State::Packet;
                m_deadline = t + 1000;
            } else {
                idle(t);
            }
            return;
        case State::Packet:
            m_packet.push_back(b);
            m_deadline = t + 1000;
            if (m_packet.size() == XMODEM_PACKET - 1) judge(t);
            return;
        case State::Drain:
            m_deadline = t + 100;
            return;
        case State::Done:
            return;
        }
    }

    void onTimer(uint64_t t) {
        switch (m_state) {
        case State::Idle:
            if (!m_started) {
                send(t, XMODEM_CRC);
                idle(t);
            } else if (++m_bad > 10) {
                fail("sender silent");
            } else {
                send(t, XMODEM_NAK);
                idle(t);
            }
            return;
        case State::Packet:
            bad(t);  // the packet's rest never came
            return;
        case State::Drain:
            send(t, XMODEM_NAK);
            idle(t);
            return;
        default:
            return;
        }
    }

    void judge(uint64_t t) {
        const std::vector<BYTE>& p = m_packet;
        const bool good = BYTE(p[0] ^ p[1]) == 0xFF && XmodemCrc(&p[2], XMODEM_BLOCK) == uint16_t(p[130] << 8 | p[131]);
        if (good && p[0] == m_expected) {
            data.insert(data.end(), p.begin() + 2, p.begin() + 2 + XMODEM_BLOCK);
            ++m_expected;
            m_bad = 0;
            send(t, XMODEM_ACK);
            idle(t);
        } else if (good && BYTE(p[0] + 1) == m_expected) {
            send(t, XMODEM_ACK);  // a repeat of the block it has: stored already
            idle(t);
        } else {
            bad(t);
        }
    }

    void bad(uint64_t t) {
        if (++m_bad > 10) {
            send(t, XMODEM_CAN);
            send(t, XMODEM_CAN);
            fail("too many bad packets");
            return;
        }
        m_state = State::Drain;
        m_deadline = t + 100;
    }

    std::multimap<uint64_t, BYTE>& m_toSender;
    std::deque<std::pair<uint64_t, BYTE>> m_inbox;
    State m_state = State::Announce;
    std::string m_text;
    std::vector<BYTE> m_packet;
    bool m_started = false;
    BYTE m_expected = 1;
    int m_bad = 0;
    uint64_t m_deadline = 0, m_txFree = 0;
};

class TimedLine : public XmodemLine {
public:
    std::multimap<uint64_t, BYTE> toSender;
    CameraReceiver rx{toSender};
    LineFaults faults;
    uint64_t now = 0;
    std::vector<uint32_t> blocksWritten;
    int readsLeft = 200000;  // a runaway loop ends the case instead of hanging it

    HRESULT Read(BYTE* buffer, size_t length, int timeoutMs, size_t* got) override {
        *got = 0;
        const uint64_t deadline = now + uint64_t(std::max(timeoutMs, 0));
        while (*got < length) {
            if (--readsLeft < 0) return DV_E_TRANSPORT_CLOSED;
            rx.runUntil(now);
            if (!toSender.empty() && toSender.begin()->first <= now) {
                buffer[(*got)++] = toSender.begin()->second;
                toSender.erase(toSender.begin());
                continue;
            }
            uint64_t next = rx.nextEvent();
            if (!toSender.empty()) next = std::min(next, toSender.begin()->first);
            if (next > deadline) {
                now = deadline;
                rx.runUntil(now);
                return DV_E_TRANSPORT_TIMEOUT;
            }
            now = std::max(now, next);
        }
        return S_OK;
    }
    HRESULT Write(const BYTE* buffer, size_t length) override {
        std::vector<BYTE> bytes(buffer, buffer + length);
        bool lose = false;
        uint64_t start = std::max(now, m_txFree) + kByteMs;  // the first byte reaches the receiver
        if (length == XMODEM_PACKET && buffer[0] == XMODEM_SOH) {
            const uint32_t block = buffer[1];
            const bool first = std::count(blocksWritten.begin(), blocksWritten.end(), block) == 0;
            blocksWritten.push_back(block);
            lose = first && block == faults.loseBlock;
            if (first && block == faults.spoilBlock) bytes[60] ^= 0x5A;
            if (first && faults.withNoise && block == faults.noiseBlock) noiseAt(start);
        } else if (faults.withNoise && faults.noiseBlock == 0 && length > 2 && buffer[length - 1] == '\n') {
            noiseAt(start + (length - 1) * kByteMs);
        }
        for (BYTE b : bytes) {
            m_txFree = std::max(now, m_txFree) + kByteMs;
            if (!lose) rx.arrive(m_txFree, b);
        }
        return S_OK;
    }
    void PurgeInput() override {
        rx.runUntil(now);
        toSender.erase(toSender.begin(), toSender.upper_bound(now));
    }
    void FlushOutput() override { now = std::max(now, m_txFree); }
    bool AbortRequested() override { return m_abort; }
    void SetAbort() override { m_abort = true; }
    void Sleep(int ms) override { now += uint64_t(ms); }
    uint64_t NowMs() override { return now; }
    void PumpOne() override {
        now += m_pumped ? 0 : faults.firstPumpMs;
        m_pumped = true;
    }

private:
    void noiseAt(uint64_t t) { toSender.emplace(t + faults.noiseAfterMs, faults.noise); }

    uint64_t m_txFree = 0;
    bool m_abort = false;
    bool m_pumped = false;
};

std::vector<BYTE> fileOf(size_t n) {
    std::vector<BYTE> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = BYTE(i * 29 + (i >> 7) + 3);
    return d;
}

std::string describe(const LineFaults& f) {
    std::ostringstream o;
    o << "lose " << f.loseBlock << ", spoil " << f.spoilBlock;
    if (f.withNoise) o << ", noise 0x" << std::hex << int(f.noise) << std::dec << " at block " << f.noiseBlock << " +"
                       << f.noiseAfterMs << " ms";
    if (f.firstPumpMs) o << ", first pass " << f.firstPumpMs << " ms";
    return o.str();
}

// Sends the file over a line with these faults; the receiver must store it whole.
::testing::AssertionResult storedWhole(const LineFaults& faults, const std::vector<BYTE>& file) {
    TimedLine line;
    line.faults = faults;
    SendEnd end = SendEnd::Stopped;
    const HRESULT hr = XmodemSend(line, file, nullptr, &end);
    line.rx.runUntil(line.now + 20000);
    std::vector<BYTE> padded = file;
    padded.resize((file.size() + 127) / 128 * 128, 0);
    std::ostringstream blocks;
    for (uint32_t b : line.blocksWritten) blocks << ' ' << b;
    if (hr != S_OK || end != SendEnd::Sent || !line.rx.ok || line.rx.data != padded)
        return ::testing::AssertionFailure()
               << describe(faults) << ": send 0x" << std::hex << hr << std::dec << ", ended " << int(end)
               << ", receiver " << (line.rx.ok ? "done" : line.rx.failure) << " with " << line.rx.data.size() / 128
               << " blocks" << (line.rx.data == padded ? "" : " (not the file)") << "; packets sent:" << blocks.str();
    return ::testing::AssertionSuccess();
}

// The receiver's own repeat of its C crosses block 1: the sender's thread was busy a little longer
// than the receiver's 3 s, so block 1 is on its way when the repeat goes. Block 1 goes again on that C, and
// the receiver's ACK of the copy comes after its ACK of block 1; later the packet of block 5 is
// lost. A sender that took the copy's ACK for block 2's ran one block ahead from there, and the
// lost packet then made the receiver refuse every packet after it.
TEST(XmodemSendFaults, ACrossingCThenALostBlockFiveIsStoredWhole) {
    const std::vector<BYTE> file = fileOf(1000);  // 8 blocks
    for (uint64_t busy : {3020u, 3100u, 4000u}) {
        LineFaults f;
        f.firstPumpMs = busy;
        f.loseBlock = 5;
        EXPECT_TRUE(storedWhole(f, file));
    }
    // Each fault alone is stored too.
    LineFaults crossing;
    crossing.firstPumpMs = 3100;
    EXPECT_TRUE(storedWhole(crossing, file));
    LineFaults lost;
    lost.loseBlock = 5;
    EXPECT_TRUE(storedWhole(lost, file));
}

// A receiver that takes the upload through these faults has it stored whole: a C (or another
// byte the line made up) before or after the answer to any block, the start included, alone or
// with the first packet of any block lost or spoilt.
TEST(XmodemSendFaults, AnUploadTheReceiverWouldTakeIsStoredWholeWhateverCrossesIt) {
    const std::vector<BYTE> file = fileOf(7 * 128 - 40);
    const uint32_t blocks = 7;
    // The first byte of a packet reaches the receiver at +0; its ACK reaches the sender at +133.
    const uint64_t offsets[] = {0, 60, 131, 132, 133, 134, 140, 300, 1500, 2999};
    std::vector<LineFaults> lineFaults{LineFaults{}};
    for (uint32_t b = 1; b <= blocks; ++b) {
        LineFaults lose, spoil;
        lose.loseBlock = b;
        spoil.spoilBlock = b;
        lineFaults.push_back(lose);
        lineFaults.push_back(spoil);
    }
    for (BYTE noise : {XMODEM_CRC, BYTE(0x7E)}) {
        for (uint32_t at = 0; at <= blocks; ++at) {
            for (uint64_t after : offsets) {
                for (LineFaults f : lineFaults) {
                    f.withNoise = true;
                    f.noise = noise;
                    f.noiseBlock = at;
                    f.noiseAfterMs = after;
                    EXPECT_TRUE(storedWhole(f, file));
                }
            }
        }
    }
}

}  // namespace
