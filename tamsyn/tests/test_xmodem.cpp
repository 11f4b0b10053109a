// XMODEM-CRC receive and send over a scripted line in memory (a sender or receiver that answers
// what our side writes, with a clock of its own, so the time-outs cost no real time), and the
// serial record form decoded from records the camera simulator writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>

#include "cyclereport/ccyclereport.h"
#include "sim/blockcode.h"
#include "sim/record.h"
#include "tamsyn/blockcode.h"
#include "tamsyn/comerror.h"
#include "tamsyn/xmodem.h"

using namespace tamsyn;

namespace {

// A line whose other side is a script: each byte our side writes is handed to the script, which
// may queue bytes for our side to read. A read that finds too few bytes moves the clock on by its
// time-out and fails with the time-out code.
class ScriptLine : public XmodemLine {
public:
    std::function<void(BYTE)> peer;   // called for every byte written
    std::deque<BYTE> input;
    std::vector<BYTE> written;
    bool abort = false;
    int purges = 0;
    uint64_t now = 0;
    int readsLeft = 100000;  // a runaway loop ends the test instead of hanging it

    void feed(const std::vector<BYTE>& b) { input.insert(input.end(), b.begin(), b.end()); }
    void feed(const std::string& s) { input.insert(input.end(), s.begin(), s.end()); }

    HRESULT Read(BYTE* buffer, size_t length, int timeoutMs, size_t* got) override {
        *got = 0;
        if (--readsLeft < 0) return DV_E_TRANSPORT_CLOSED;
        if (abort) return E_ABORT;
        while (*got < length && !input.empty()) {
            buffer[(*got)++] = input.front();
            input.pop_front();
        }
        if (*got == length) return S_OK;
        now += uint64_t(timeoutMs);
        return DV_E_TRANSPORT_TIMEOUT;
    }
    HRESULT Write(const BYTE* buffer, size_t length) override {
        for (size_t i = 0; i < length; ++i) {
            written.push_back(buffer[i]);
            if (peer) peer(buffer[i]);
        }
        return S_OK;
    }
    void PurgeInput() override {
        ++purges;
        input.clear();
    }
    void FlushOutput() override {}
    bool AbortRequested() override { return abort; }
    void SetAbort() override { abort = true; }
    void Sleep(int ms) override { now += uint64_t(ms); }
    uint64_t NowMs() override { return now; }
};

// Records the notifications with their progress words.
struct XmodemSink : ConnectionSink {
    struct Note {
        int code;
        uint32_t w[5];
    };
    std::vector<Note> notes;
    void Notify(int code, void* data) override {
        Note n{code, {0, 0, 0, 0, 0}};
        if (data && code >= 100 && code <= 102) std::copy_n(static_cast<TransferProgress*>(data)->word, 5, n.w);
        notes.push_back(n);
    }
    int count(int code) const {
        int c = 0;
        for (const Note& n : notes) c += n.code == code;
        return c;
    }
};

std::vector<BYTE> payload(size_t n) {
    std::vector<BYTE> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = BYTE(i * 13 + (i >> 7));
    return d;
}

std::vector<BYTE> packetOf(uint32_t block, const std::vector<BYTE>& data) {
    std::vector<BYTE> p(XMODEM_PACKET);
    const size_t off = size_t(block - 1) * 128;
    XmodemPacket(block, data.data() + off, std::min<size_t>(128, data.size() - off), p.data());
    return p;
}

// A sender as a camera is one: announcement, then one packet per C or ACK, EOT at the end.
// `shape` may change what goes out for a block (or return an empty packet for nothing).
struct ScriptedSender {
    ScriptLine& line;
    std::vector<BYTE> data;
    std::function<std::vector<BYTE>(uint32_t block, int attempt)> shape;
    uint32_t block = 0;
    int attempt = 0;
    int eotAcks = 0;
    bool sentEot = false;

    void send() {
        const uint32_t blocks = uint32_t((data.size() + 127) / 128);
        if (block > blocks) {
            line.feed(std::vector<BYTE>{XMODEM_EOT});
            sentEot = true;
            return;
        }
        std::vector<BYTE> p = packetOf(block, data);
        if (shape) p = shape(block, attempt);
        line.feed(p);
    }
    void attach() {
        line.peer = [this](BYTE b) {
            if (sentEot) {
                eotAcks += b == XMODEM_ACK;
                return;
            }
            if (b == XMODEM_CRC && block == 0) {
                block = 1;
                attempt = 0;
                send();
            } else if (b == XMODEM_ACK && block > 0) {
                ++block;
                attempt = 0;
                send();
            } else if (b == XMODEM_NAK || (b == XMODEM_CRC && block == 1)) {
                ++attempt;
                send();
            }
        };
    }
};

TEST(XmodemReceive, AnnouncedTransferWithLinesBefore) {
    // image code 26 and 70000 bytes: 547 blocks, the buffer keeps the padding of the last one
    ScriptLine line;
    XmodemSink sink;
    ScriptedSender s{line, payload(70000)};
    s.attach();
    line.feed("OK\r\nsome line that is not it\r\n\r\n" + std::string(200, 'x') + "\r\nXMODEM: 26 70000\r\n");
    std::vector<BYTE> out;
    int code = -1;
    EXPECT_EQ(XmodemReceive(line, out, &code, &sink), 0);
    EXPECT_EQ(code, 26);
    ASSERT_EQ(out.size(), 70016u);
    EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), out.begin()));
    for (size_t i = 70000; i < out.size(); ++i) EXPECT_EQ(out[i], 0);
    EXPECT_EQ(s.eotAcks, 1);
    ASSERT_FALSE(sink.notes.empty());
    EXPECT_EQ(sink.notes[0].code, ASCNOTIFY_XFER_START);
    EXPECT_EQ(std::vector<uint32_t>(sink.notes[0].w, sink.notes[0].w + 5), (std::vector<uint32_t>{26, 70000, 0, 0, 547}));
    EXPECT_EQ(sink.count(ASCNOTIFY_XFER_BLOCK), 547);
    EXPECT_EQ(sink.notes.back().w[0], 547u);
    EXPECT_EQ(sink.count(ASCNOTIFY_XFER_RETRY), 0);
    EXPECT_EQ(sink.count(ASCNOTIFY_XFER_ABORT), 0);
    // the receiver asked for the CRC variant once and never sent CAN
    EXPECT_EQ(std::count(line.written.begin(), line.written.end(), XMODEM_CRC), 1);
    EXPECT_EQ(std::count(line.written.begin(), line.written.end(), XMODEM_CAN), 0);
}

TEST(XmodemReceive, TheAnnouncementIsAwaitedForAsLongAsTheCameraTalks) {
    // A chatty camera: however many lines come before the announcement, the transfer goes on.
    std::string chatter;
    for (int i = 0; i < 1000; ++i) chatter += "STATUS " + std::to_string(i) + " RUNNING\r\n";
    {
        ScriptLine line;
        ScriptedSender s{line, payload(300)};
        s.attach();
        line.feed(chatter + "XMODEM: 0 300\r\n");
        std::vector<BYTE> out;
        EXPECT_EQ(XmodemReceive(line, out, nullptr, nullptr), 0);
        ASSERT_EQ(out.size(), 384u);
        EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), out.begin()));
    }
    // Only silence ends the wait: 3000 ms without a byte, however few lines came.
    for (const std::string& before : {std::string(), std::string("one line\r\n"), chatter}) {
        ScriptLine line;
        line.feed(before);
        std::vector<BYTE> out;
        EXPECT_EQ(XmodemReceive(line, out, nullptr, nullptr), XMODEM_FAILED);
        EXPECT_EQ(line.now, 3000u) << "one silent wait, no more";
        EXPECT_TRUE(line.written.empty()) << "no announcement, no CAN";
    }
}

TEST(XmodemReceive, BadPacketsAreRetriedAndTheSixthInARowEnds) {
    struct Case {
        int badInARow;
        long result;
    };
    for (const Case c : {Case{1, 0}, Case{5, 0}, Case{6, XMODEM_FAILED}}) {
        SCOPED_TRACE(c.badInARow);
        ScriptLine line;
        XmodemSink sink;
        ScriptedSender s{line, payload(500)};
        s.shape = [&](uint32_t block, int attempt) {
            std::vector<BYTE> p = packetOf(block, s.data);
            if (block == 2 && attempt < c.badInARow) p[131] ^= 0x5A;  // wrong CRC
            return p;
        };
        s.attach();
        line.feed("XMODEM: 0 500\r\n");
        std::vector<BYTE> out;
        EXPECT_EQ(XmodemReceive(line, out, nullptr, &sink), c.result);
        const int naks = int(std::count(line.written.begin(), line.written.end(), XMODEM_NAK));
        EXPECT_EQ(naks, std::min(c.badInARow, 5));
        EXPECT_EQ(sink.count(ASCNOTIFY_XFER_RETRY), std::min(c.badInARow, 5));
        for (const auto& n : sink.notes) {
            if (n.code == ASCNOTIFY_XFER_RETRY) {
                EXPECT_EQ(n.w[0], 2u);
            }
        }
        if (c.result == 0) {
            EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), out.begin()));
            EXPECT_EQ(sink.count(ASCNOTIFY_XFER_ABORT), 0);
        } else {
            ASSERT_EQ(out.size(), 128u) << "the block that came before the failure is kept";
            EXPECT_TRUE(std::equal(out.begin(), out.end(), s.data.begin()));
            EXPECT_EQ(sink.notes.back().code, ASCNOTIFY_XFER_ABORT);
            EXPECT_EQ(std::count(line.written.begin(), line.written.end(), XMODEM_CAN), 1);
        }
    }
}

TEST(XmodemReceive, ARepeatedBlockIsAcknowledgedAndDropped) {
    // The sender missed the ACK of block 2 and sends it again, several times: the data is taken
    // once and no retry is counted.
    ScriptLine line;
    XmodemSink sink;
    ScriptedSender s{line, payload(600)};
    int repeats = 0;
    s.shape = [&](uint32_t block, int) {
        if (block == 3 && repeats < 4) {
            ++repeats;
            --s.block;  // the ACK "got lost": block 2 again
            return packetOf(2, s.data);
        }
        return packetOf(block, s.data);
    };
    s.attach();
    line.feed("XMODEM: 1 600\r\n");
    std::vector<BYTE> out;
    EXPECT_EQ(XmodemReceive(line, out, nullptr, &sink), 0);
    ASSERT_EQ(out.size(), 640u);
    EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), out.begin()));
    EXPECT_EQ(repeats, 4);
    EXPECT_EQ(sink.count(ASCNOTIFY_XFER_RETRY), 0);
    EXPECT_EQ(sink.count(ASCNOTIFY_XFER_BLOCK), 5);
    EXPECT_EQ(std::count(line.written.begin(), line.written.end(), XMODEM_NAK), 0);
}

TEST(XmodemReceive, EndlessRepeatsAreBounded) {
    ScriptLine line;
    ScriptedSender s{line, payload(600)};
    s.shape = [&](uint32_t block, int) {
        if (block >= 3) {
            s.block = 2;
            return packetOf(2, s.data);
        }
        return packetOf(block, s.data);
    };
    s.attach();
    line.feed("XMODEM: 1 600\r\n");
    std::vector<BYTE> out;
    EXPECT_EQ(XmodemReceive(line, out, nullptr, nullptr), XMODEM_FAILED);
    EXPECT_EQ(std::count(line.written.begin(), line.written.end(), XMODEM_CAN), 1);
}

TEST(XmodemReceive, CancelAbortSilenceAndOversizedTransfers) {
    struct Case {
        const char* what;
        std::string announcement;
        bool cancelAtBlock2;
        bool abortAtBlock2;
        bool abortBefore;
        bool canSent;
    };
    const Case cases[] = {
        {"sender cancels", "XMODEM: 0 500\r\n", true, false, false, true},
        {"aborted during the transfer", "XMODEM: 0 500\r\n", false, true, false, true},
        // an abort while the announcement is awaited ends the wait, and the camera, which sent
        // "!DATAREPORT" and waits to send, is told to stop
        {"aborted before the announcement", "XMODEM: 0 500\r\n", false, false, true, true},
        {"no announcement", "line\r\nXMODEM without the blank\r\n", false, false, false, false},
        {"nothing at all", "", false, false, false, false},
        {"too big", "XMODEM: 0 2000000000\r\n", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptLine line;
        XmodemSink sink;
        ScriptedSender s{line, payload(500)};
        s.shape = [&](uint32_t block, int) {
            if (c.cancelAtBlock2 && block == 2) return std::vector<BYTE>{XMODEM_CAN, XMODEM_CAN};
            if (c.abortAtBlock2 && block == 2) line.abort = true;
            return packetOf(block, s.data);
        };
        s.attach();
        line.feed(c.announcement);
        line.abort = c.abortBefore;
        std::vector<BYTE> out;
        const uint64_t before = line.now;
        EXPECT_EQ(XmodemReceive(line, out, nullptr, &sink), XMODEM_FAILED);
        // What came whole before the failure is kept: block 1 when the transfer ends at block 2.
        EXPECT_EQ(out.size(), c.cancelAtBlock2 || c.abortAtBlock2 ? 128u : 0u);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), s.data.begin()));
        EXPECT_EQ(std::count(line.written.begin(), line.written.end(), XMODEM_CAN), c.canSent ? 1 : 0);
        EXPECT_EQ(sink.count(ASCNOTIFY_XFER_ABORT), c.canSent ? 1 : 0);
        if (c.cancelAtBlock2) {
            // the cancel ends the transfer at once, without retries
            EXPECT_EQ(sink.count(ASCNOTIFY_XFER_RETRY), 0);
            EXPECT_LT(line.now - before, 3000u);
        }
    }
}

// A first packet spoiled by a byte the line put just ahead of it (a CAN, a NAK, anything) is asked
// for again as every other one is, with NAK: its sender has begun and would take a second C for
// nothing. Only when nothing came at all (the sender missed the C) does the C go again, as a
// standard sender takes a NAK before its start for the checksum variant.
TEST(XmodemReceive, AFirstPacketSpoiledIsAskedForWithNakAndOneNeverSentWithC) {
    struct Case {
        const char* what;
        bool loseTheC;
        std::vector<BYTE> noise;  // ahead of the first packet
        BYTE askedAgainWith;
    };
    const Case cases[] = {
        {"the C lost", true, {}, XMODEM_CRC},
        {"a CAN ahead", false, {XMODEM_CAN}, XMODEM_NAK},
        {"a NAK ahead", false, {XMODEM_NAK}, XMODEM_NAK},
        {"a garbage byte ahead", false, {0x7E}, XMODEM_NAK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptLine line;
        XmodemSink sink;
        ScriptedSender s{line, payload(300)};
        s.shape = [&](uint32_t block, int attempt) {
            std::vector<BYTE> p = packetOf(block, s.data);
            if (block == 1 && attempt == 0) p.insert(p.begin(), c.noise.begin(), c.noise.end());
            return p;
        };
        s.attach();
        auto inner = line.peer;
        bool lost = false;
        line.peer = [&](BYTE b) {
            if (c.loseTheC && b == XMODEM_CRC && !lost) {
                lost = true;
                return;
            }
            inner(b);
        };
        line.feed("XMODEM: 0 300\r\n");
        std::vector<BYTE> out;
        EXPECT_EQ(XmodemReceive(line, out, nullptr, &sink), 0);
        EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), out.begin()));
        const bool nak = c.askedAgainWith == XMODEM_NAK;
        EXPECT_EQ(std::count(line.written.begin(), line.written.end(), XMODEM_CRC), nak ? 1 : 2);
        EXPECT_EQ(std::count(line.written.begin(), line.written.end(), XMODEM_NAK), nak ? 1 : 0);
        EXPECT_EQ(sink.count(ASCNOTIFY_XFER_RETRY), 1);
        EXPECT_EQ(sink.count(ASCNOTIFY_XFER_ABORT), 0);
        EXPECT_EQ(std::count(line.written.begin(), line.written.end(), XMODEM_CAN), 0);
    }
}

// A receiver as rx is one: C, then ACK for every good packet, ACK for EOT.
struct ScriptedReceiver {
    ScriptLine& line;
    std::vector<std::vector<BYTE>> packets;
    std::string announcement;
    std::function<std::vector<BYTE>(size_t packetIndex)> answer;  // default ACK
    bool sawEot = false;
    std::vector<BYTE> pending;
    bool started = false;

    void attach() {
        line.peer = [this](BYTE b) {
            if (!started) {
                announcement.push_back(char(b));
                if (announcement.size() >= 2 && announcement.substr(announcement.size() - 2) == "\r\n") {
                    started = true;
                    line.feed(std::vector<BYTE>{XMODEM_CRC});
                }
                return;
            }
            if (pending.empty() && b == XMODEM_EOT) {
                sawEot = true;
                line.feed(std::vector<BYTE>{XMODEM_ACK});
                return;
            }
            pending.push_back(b);
            if (pending.size() == XMODEM_PACKET) {
                packets.push_back(pending);
                pending.clear();
                line.feed(answer ? answer(packets.size() - 1) : std::vector<BYTE>{XMODEM_ACK});
            }
        };
    }
};

TEST(XmodemSend, ThreeHundredBytesInThreeBlocks) {
    ScriptLine line;
    XmodemSink sink;
    ScriptedReceiver r{line};
    r.attach();
    const std::vector<BYTE> data = payload(300);
    EXPECT_EQ(XmodemSend(line, data, &sink), S_OK);
    EXPECT_EQ(r.announcement, "XMODEM: 300\r\n");
    ASSERT_EQ(r.packets.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const auto& p = r.packets[i];
        EXPECT_EQ(p[0], XMODEM_SOH);
        EXPECT_EQ(p[1], i + 1);
        EXPECT_EQ(p[2], BYTE(~(i + 1)));
        EXPECT_EQ(XmodemCrc(&p[3], 128), uint16_t(p[131] << 8 | p[132]));
    }
    EXPECT_TRUE(std::equal(data.begin() + 256, data.end(), r.packets[2].begin() + 3));  // 44 bytes
    for (int i = 3 + 44; i < 131; ++i) EXPECT_EQ(r.packets[2][i], 0);                    // 84 zeros
    EXPECT_TRUE(r.sawEot);
    EXPECT_EQ(sink.notes.front().code, ASCNOTIFY_XFER_START);
    EXPECT_EQ(std::vector<uint32_t>(sink.notes[0].w, sink.notes[0].w + 5), (std::vector<uint32_t>{0, 300, 0, 0, 3}));
    EXPECT_EQ(sink.count(ASCNOTIFY_XFER_BLOCK), 3);
    EXPECT_EQ(sink.notes.back().code, ASCNOTIFY_XFER_DONE);
    EXPECT_EQ(sink.count(ASCNOTIFY_XFER_ABORT), 0);
}

// Every way a send ends before its last block: the result, the retries, whether the receiver is told
// to stop (CAN CAN last on the line) and why the send says it ended. Only CAN CAN is told as the
// receiver's refusal; a single CAN (noise on the line, whatever follows it) ends the send as this
// side's doing. The receiver is told to stop after every ending, its own seeming cancel included:
// two noise bytes look the same, and a receiver left waiting would take the next commands for
// blocks.
TEST(XmodemSend, RefusalsRetriesNoiseAndSilence) {
    using Bytes = std::vector<BYTE>;
    const Bytes can2 = {XMODEM_CAN, XMODEM_CAN};
    const auto at1 = [](Bytes b) {
        return [b](size_t i) { return i == 1 ? b : Bytes{XMODEM_ACK}; };
    };
    struct Case {
        const char* what;
        std::function<Bytes(size_t)> answer;
        Bytes firstAnswer;  // the receiver's answer to the announcement
        HRESULT result;
        int retries;
        bool toldToStop;  // the receiver gets CAN CAN last: this side gave the transfer up
        SendEnd end;
    };
    const Case cases[] = {
        {"checksum variant asked for", nullptr, {XMODEM_NAK}, E_ABORT, 0, true, SendEnd::ChecksumAsked},
        {"receiver cancels at once", nullptr, can2, E_ABORT, 0, true, SendEnd::ReceiverCancelled},
        {"receiver cancels later", at1(can2), {XMODEM_CRC}, E_ABORT, 0, true, SendEnd::ReceiverCancelled},
        {"a stray CAN before the ACK", at1({XMODEM_CAN, XMODEM_ACK}), {XMODEM_CRC}, E_ABORT, 0, true,
         SendEnd::StrayCancel},
        {"a stray CAN and nothing after it", at1({XMODEM_CAN}), {XMODEM_CRC}, E_ABORT, 0, true, SendEnd::StrayCancel},
        {"one NAK", at1({XMODEM_NAK}), {XMODEM_CRC}, S_OK, 1, false, SendEnd::Sent},
        {"endless NAKs", [](size_t i) { return i >= 1 ? Bytes{XMODEM_NAK} : Bytes{XMODEM_ACK}; }, {XMODEM_CRC}, E_ABORT,
         10, true, SendEnd::RetriesSpent},
        {"silent receiver", nullptr, {}, DV_E_TRANSPORT_TIMEOUT, 0, true, SendEnd::NoAnswer},
        {"garbage only", nullptr, Bytes(40, 'x'), DV_E_TRANSPORT_TIMEOUT, 0, true, SendEnd::NoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptLine line;
        XmodemSink sink;
        ScriptedReceiver r{line};
        r.answer = c.answer;
        r.attach();
        if (c.firstAnswer != Bytes{XMODEM_CRC}) {
            // replace the C by the case's answer (or nothing)
            auto inner = line.peer;
            line.peer = [&, inner](BYTE b) {
                if (!r.started) {
                    r.announcement.push_back(char(b));
                    if (r.announcement.size() >= 2 && r.announcement.substr(r.announcement.size() - 2) == "\r\n") {
                        r.started = true;
                        line.feed(c.firstAnswer);
                    }
                    return;
                }
                inner(b);
            };
        }
        SendEnd end = SendEnd::Stopped;
        EXPECT_EQ(XmodemSend(line, payload(400), &sink, &end), c.result);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(sink.count(ASCNOTIFY_XFER_RETRY), c.retries);
        EXPECT_EQ(sink.count(ASCNOTIFY_XFER_ABORT), c.result == S_OK ? 0 : 1);
        EXPECT_EQ(sink.count(ASCNOTIFY_XFER_DONE), c.result == S_OK ? 1 : 0);
        const std::vector<BYTE> cancel = {XMODEM_CAN, XMODEM_CAN};
        const bool endsWithCancel =
            line.written.size() >= 2 && std::equal(cancel.begin(), cancel.end(), line.written.end() - 2);
        EXPECT_EQ(endsWithCancel, c.toldToStop);
    }
}

// A receiver that never got block 1 (lost on the line, or thrown away as it answered) asks for
// it again with C, as it asked for the start: block 1 goes again, within the retry bound, and the
// receiver is never told it did not answer. A C once block 1 was acknowledged, and an ACK before
// the start, are no answer: the send waits on.
TEST(XmodemSend, AReceiverAskingAgainForTheFirstBlockGetsIt) {
    using Bytes = std::vector<BYTE>;
    const Bytes C = {XMODEM_CRC}, ACK = {XMODEM_ACK};
    struct Case {
        const char* what;
        Bytes firstAnswer;                     // to the announcement
        std::function<Bytes(size_t)> answer;   // to the packet of this index
        HRESULT result;
        int retries;
        SendEnd end;
        std::vector<int> blocksSent;           // block numbers of the packets, in order
    };
    const Case cases[] = {
        {"block 1 lost once", C, [=](size_t i) { return i == 0 ? C : ACK; }, S_OK, 1, SendEnd::Sent, {1, 1, 2, 3, 4}},
        {"block 1 lost three times", C, [=](size_t i) { return i < 3 ? C : ACK; }, S_OK, 3, SendEnd::Sent,
         {1, 1, 1, 1, 2, 3, 4}},
        {"block 1 never gets through", C, [=](size_t) { return C; }, E_ABORT, XMODEM_SEND_RETRIES,
         SendEnd::RetriesSpent, std::vector<int>(XMODEM_SEND_RETRIES + 1, 1)},
        {"a C after block 1 was taken", C, [=](size_t i) { return i == 1 ? Bytes{XMODEM_CRC, XMODEM_ACK} : ACK; },
         S_OK, 0, SendEnd::Sent, {1, 2, 3, 4}},
        {"an ACK before the start", {XMODEM_ACK, XMODEM_CRC}, nullptr, S_OK, 0, SendEnd::Sent, {1, 2, 3, 4}},
    };
    const std::vector<BYTE> data = payload(400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptLine line;
        XmodemSink sink;
        ScriptedReceiver r{line};
        r.answer = c.answer;
        r.attach();
        auto inner = line.peer;
        line.peer = [&, inner](BYTE b) {
            if (!r.started) {
                r.announcement.push_back(char(b));
                if (r.announcement.size() >= 2 && r.announcement.substr(r.announcement.size() - 2) == "\r\n") {
                    r.started = true;
                    line.feed(c.firstAnswer);
                }
                return;
            }
            inner(b);
        };
        SendEnd end = SendEnd::Stopped;
        EXPECT_EQ(XmodemSend(line, data, &sink, &end), c.result);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(sink.count(ASCNOTIFY_XFER_RETRY), c.retries);
        std::vector<int> sent;
        for (const auto& p : r.packets) sent.push_back(p[1]);
        EXPECT_EQ(sent, c.blocksSent);
        // Every packet of a block is that block, whole.
        for (const auto& p : r.packets) EXPECT_EQ(p, packetOf(p[1], data)) << int(p[1]);
        EXPECT_EQ(r.sawEot, c.result == S_OK);
        EXPECT_EQ(sink.count(ASCNOTIFY_XFER_DONE), c.result == S_OK ? 1 : 0);
    }
}

TEST(XmodemSend, AnUnansweredEotIsAskedAgainThenTimesOut) {
    ScriptLine line;
    ScriptedReceiver r{line};
    r.attach();
    auto inner = line.peer;
    int eots = 0;
    line.peer = [&](BYTE b) {
        if (r.started && r.pending.empty() && b == XMODEM_EOT) {
            ++eots;  // answered never
            return;
        }
        inner(b);
    };
    EXPECT_EQ(XmodemSend(line, payload(10), nullptr), DV_E_TRANSPORT_TIMEOUT);
    EXPECT_EQ(eots, 3);
    EXPECT_EQ(r.packets.size(), 1u);
}

// The EOT's answer may be a byte the line made up, with the camera's ACK on its way behind it:
// what comes just after the answer is read and dropped, so none of it is left for the command
// reader (where an ACK would run into the next answer line).
TEST(XmodemSend, WhatComesJustAfterTheEotsAnswerIsDropped) {
    ScriptLine line;
    ScriptedReceiver r{line};
    r.attach();
    auto inner = line.peer;
    line.peer = [&](BYTE b) {
        if (r.started && r.pending.empty() && b == XMODEM_EOT && r.packets.size() == 1) {
            line.feed(std::vector<BYTE>{'x', XMODEM_ACK});  // noise first, then the camera's ACK
            r.sawEot = true;
            return;
        }
        inner(b);
    };
    EXPECT_EQ(XmodemSend(line, payload(10), nullptr), S_OK);
    EXPECT_TRUE(r.sawEot);
    EXPECT_TRUE(line.input.empty()) << "left for the command reader: " << line.input.size() << " bytes";
}

TEST(XmodemSend, AnEmptyFileSendsOnlyEot) {
    ScriptLine line;
    ScriptedReceiver r{line};
    r.attach();
    EXPECT_EQ(XmodemSend(line, {}, nullptr), S_OK);
    EXPECT_EQ(r.announcement, "XMODEM: 0\r\n");
    EXPECT_TRUE(r.packets.empty());
    EXPECT_TRUE(r.sawEot);
}

TEST(XmodemSend, AbortBeforeTheStart) {
    ScriptLine line;
    XmodemSink sink;
    line.abort = true;
    EXPECT_EQ(XmodemSend(line, payload(10), &sink), E_ABORT);
    EXPECT_EQ(sink.count(ASCNOTIFY_XFER_ABORT), 1);
    // The announcement went out: the receiver is told to stop waiting for blocks.
    ASSERT_GE(line.written.size(), 2u);
    EXPECT_EQ(line.written.back(), XMODEM_CAN);
    EXPECT_EQ(line.written[line.written.size() - 2], XMODEM_CAN);
}

TEST(XmodemCrcValue, CheckValue) {
    const BYTE text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(XmodemCrc(text, 9), 0x31C3);
}

// ---- the serial record form ----

struct SerialRecordCase {
    int width, height, imageCode;
    bool withImage;
    int expectWidth, expectHeight;
};

class SerialRecordTest : public ::testing::TestWithParam<SerialRecordCase> {};

TEST_P(SerialRecordTest, DecodedAsTheCameraWroteIt) {
    const SerialRecordCase c = GetParam();
    camsim::CycleRecord rec = camsim::sampleRecord(camsim::kVerifyISO, c.width, c.height);
    rec.setDecodeData("DATA-123");
    camsim::WireOptions w;
    w.withImage = c.withImage;
    std::vector<BYTE> buf;
    camsim::appendSerialRecord(buf, rec, w, c.imageCode);
    // as XMODEM delivers it: padded to whole blocks
    buf.resize((buf.size() + 127) / 128 * 128, 0);

    CCycleReport* holder = new CCycleReport(false);
    size_t pos = 0;
    ASSERT_EQ(DecodeSerialRecord(buf.data(), buf.size(), pos, c.imageCode, holder), 0);
    const CYCLEREPORT* r = holder->Record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->DecodeData()), "DATA-123");
    EXPECT_EQ(r->ImgReport.Width, c.expectWidth);
    EXPECT_EQ(r->ImgReport.Height, c.expectHeight);
    if (!c.withImage || c.width * c.height == 0) {
        EXPECT_EQ(r->Image(), nullptr);
    } else {
        ASSERT_NE(r->Image(), nullptr);
        // the pixels the camera meant: raw as they are, block-coded as the code gives them back
        std::vector<BYTE> full = *rec.image;
        full.resize(size_t(c.width) * c.height);
        if (c.imageCode != 0 && c.imageCode != 255) {
            const std::vector<uint8_t> coded = camsim::blockImageEncode(c.imageCode, full.data(), c.width, c.height);
            full = camsim::blockImageDecode(coded.data(), coded.size(), c.width, c.height);
        }
        for (int y = 0; y < c.expectHeight; ++y)
            ASSERT_TRUE(std::equal(full.begin() + long(y) * c.width, full.begin() + long(y) * c.width + c.expectWidth,
                                   r->Image() + long(y) * c.expectWidth))
                << "row " << y;
    }
    holder->Release();
}

INSTANTIATE_TEST_SUITE_P(Forms, SerialRecordTest,
                         ::testing::Values(SerialRecordCase{40, 17, 0, true, 40, 17},
                                           SerialRecordCase{40, 17, 255, true, 40, 17},
                                           SerialRecordCase{64, 48, 26 % 25, true, 64, 48},
                                           SerialRecordCase{64, 48, 7, false, 0, 0},
                                           SerialRecordCase{672, 512, 0, true, 660, 494},
                                           SerialRecordCase{672, 512, 12, true, 660, 494},
                                           SerialRecordCase{336, 256, 255, true, 332, 247},
                                           SerialRecordCase{640, 480, 3, true, 640, 480}));

TEST(SerialRecord, CodedSizeZeroKeepsTheGeometryAsSent) {
    camsim::CycleRecord rec = camsim::sampleRecord(camsim::kVerifyNone, 672, 512);
    std::vector<BYTE> buf;
    camsim::appendBufferForm(buf, rec, camsim::WireOptions{});
    buf.insert(buf.end(), 4, 0);  // coded image size 0
    CCycleReport* h = new CCycleReport(false);
    size_t pos = 0;
    ASSERT_EQ(DecodeSerialRecord(buf.data(), buf.size(), pos, 0, h), 0);
    EXPECT_EQ(h->Record()->ImgReport.Width, 672);  // no image, so nothing is cut either
    EXPECT_EQ(h->Record()->ImgReport.Height, 512);
    EXPECT_EQ(h->Record()->Image(), nullptr);
    h->Release();
}

TEST(SerialRecord, PartQueueBackToBackAndTruncatedBuffers) {
    camsim::CycleRecord a = camsim::sampleRecord(camsim::kVerifyNone, 9, 9), b = camsim::sampleRecord(camsim::kVerifyDPM, 16, 8);
    std::vector<BYTE> buf;
    camsim::appendSerialRecord(buf, a, camsim::WireOptions{}, 5);
    const size_t firstEnd = buf.size();
    camsim::appendSerialRecord(buf, b, camsim::WireOptions{}, 5);
    CCycleReport* h = new CCycleReport(false);
    size_t pos = 0;
    ASSERT_EQ(DecodeSerialRecord(buf.data(), buf.size(), pos, 5, h), 0);
    EXPECT_EQ(pos, firstEnd);
    ASSERT_EQ(DecodeSerialRecord(buf.data(), buf.size(), pos, 5, h), 0);
    EXPECT_EQ(h->Record()->ImgReport.Width, 16);
    EXPECT_EQ(pos, buf.size());
    // cut inside the record, inside the size word, inside the image: refusals or partial pixels,
    // never a read past the end
    for (size_t keep : {size_t(10), size_t(700)}) {
        std::vector<BYTE> part(buf.begin(), buf.begin() + long(keep));
        size_t p = 0;
        EXPECT_NE(DecodeSerialRecord(part.data(), part.size(), p, 5, h), 0) << keep;
    }
    {
        // a block-coded image cut short decodes as far as its bytes go
        std::vector<BYTE> part(buf.begin(), buf.begin() + long(firstEnd - 10));
        size_t p = 0;
        EXPECT_EQ(DecodeSerialRecord(part.data(), part.size(), p, 5, h), 0);
        EXPECT_EQ(p, part.size());
        EXPECT_EQ(h->Record()->ImgReport.Width, 9);
    }
    std::vector<BYTE> raw;
    camsim::appendSerialRecord(raw, b, camsim::WireOptions{}, 0);
    std::vector<BYTE> part(raw.begin(), raw.end() - 20);
    size_t p = 0;
    ASSERT_EQ(DecodeSerialRecord(part.data(), part.size(), p, 0, h), 0);
    EXPECT_EQ(p, part.size());
    EXPECT_EQ(h->Record()->Image()[16 * 8 - 1], 0);  // not delivered: 0
    h->Release();
}

}  // namespace
