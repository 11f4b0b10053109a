#include "tamsyn/xmodem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cyclereport/ccyclereport.h"
#include "cyclereport/xfer_report.h"
#include "tamsyn/blockcode.h"
#include "tamsyn/comerror.h"

namespace tamsyn {

namespace {

// Waits of a receive.
constexpr int kAnnounceByteMs = 3000;   // silence before the announcement ends the receive
constexpr int kDrainByteMs = 5;         // what follows the announcement line is dropped
constexpr int kDrainTotalMs = 1000;     // ... for at most this long
constexpr int kPacketMs = 3000;         // one packet
constexpr int kCancelConfirmMs = 1000;  // the second CAN of a cancel
constexpr int kRetryPauseMs = 100;      // line settles before a NAK
constexpr int kEotByteMs = 1000;        // after the data phase, per byte ...
constexpr int kEotWaitMs = 10000;       // ... and in all
constexpr int kFailDrainMs = 100;       // bytes dropped after a CAN
constexpr size_t kAnnounceLineMax = 79; // bytes of a line kept before the announcement

// Waits of a send.
constexpr int kSendSettleMs = 50;
constexpr int kAnswerByteMs = 1000;
constexpr int kAnswerWaitMs = 15000;
constexpr int kEotAnswerMs = 2000;
constexpr int kEotTries = 3;
constexpr int kRepeatAnswerMs = 1000;  // the answer to a copy of block 1 that left before it

void NotifyProgress(ConnectionSink* sink, int code, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
    if (!sink) return;
    TransferProgress p{{w0, w1, w2, w3, w4}};
    sink->Notify(code, &p);
}

void Notify(ConnectionSink* sink, int code) {
    if (sink) sink->Notify(code, nullptr);
}

HRESULT ReadByte(XmodemLine& line, int timeoutMs, BYTE* b) {
    size_t got = 0;
    return line.Read(b, 1, timeoutMs, &got);
}

void SendByte(XmodemLine& line, BYTE b) { line.Write(&b, 1); }

bool IsTimeout(HRESULT hr) { return hr == DV_E_TRANSPORT_TIMEOUT; }

enum class Packet { Good, Duplicate, Bad, Missing, Cancelled, Failed };

// Reads one packet of block `expected` into p. A packet that repeats the block before it (when
// one was received) is Duplicate; nothing at all within the packet's time is Missing. CAN twice is
// the sender's cancel. A line that fails (shut down, closed, aborted) fails the receive at once:
// it would fail every retry the same way.
Packet ReadPacket(XmodemLine& line, BYTE expected, bool haveBlock, BYTE p[XMODEM_PACKET]) {
    const uint64_t start = line.NowMs();
    size_t got = 0;
    HRESULT hr = line.Read(p, 1, kPacketMs, &got);
    if (IsTimeout(hr)) return Packet::Missing;
    if (FAILED(hr)) return Packet::Failed;
    if (p[0] == XMODEM_CAN) {
        BYTE second = 0;
        hr = ReadByte(line, kCancelConfirmMs, &second);
        if (SUCCEEDED(hr) && second == XMODEM_CAN) return Packet::Cancelled;
        if (FAILED(hr) && !IsTimeout(hr)) return Packet::Failed;
        return Packet::Bad;
    }
    // The rest of the 133 bytes within what is left of the packet's time.
    const uint64_t spent = line.NowMs() - start;
    const int left = spent >= kPacketMs ? 1 : int(kPacketMs - spent);
    hr = line.Read(p + 1, XMODEM_PACKET - 1, left, &got);
    if (IsTimeout(hr)) return Packet::Bad;
    if (FAILED(hr)) return Packet::Failed;
    if (p[0] != XMODEM_SOH || BYTE(p[1] ^ p[2]) != 0xFF) return Packet::Bad;
    const uint16_t crc = XmodemCrc(p + 3, XMODEM_BLOCK);
    if (crc != uint16_t((p[131] << 8) | p[132])) return Packet::Bad;
    if (p[1] == expected) return Packet::Good;
    if (haveBlock && p[1] == BYTE(expected - 1)) return Packet::Duplicate;
    return Packet::Bad;
}

// After the data phase: everything up to the sender's EOT is dropped, but a repeat of the last
// block (our ACK got lost) is acknowledged again so the sender goes on to its EOT.
void AwaitEot(XmodemLine& line, BYTE lastBlock) {
    const uint64_t start = line.NowMs();
    for (;;) {
        BYTE b = 0;
        const HRESULT hr = ReadByte(line, kEotByteMs, &b);
        if (SUCCEEDED(hr) && b == XMODEM_EOT) {
            SendByte(line, XMODEM_ACK);
            line.PurgeInput();
            return;
        }
        if (FAILED(hr) && !IsTimeout(hr)) return;
        if (SUCCEEDED(hr) && b == XMODEM_SOH) {
            BYTE rest[XMODEM_PACKET];
            rest[0] = b;
            size_t got = 0;
            if (SUCCEEDED(line.Read(rest + 1, XMODEM_PACKET - 1, kEotByteMs, &got)) && rest[1] == lastBlock &&
                BYTE(rest[1] ^ rest[2]) == 0xFF)
                SendByte(line, XMODEM_ACK);
        }
        if (line.NowMs() - start > uint64_t(kEotWaitMs)) return;
    }
}

// After a cancel: what the other side still had on its way (a packet's rest, an answer) is read
// and dropped for a moment, so it never reaches the command lines that follow.
void DrainAfterCancel(XmodemLine& line) {
    line.FlushOutput();
    line.PurgeInput();
    line.DropInput(kFailDrainMs);
}

void FailReceive(XmodemLine& line, ConnectionSink* sink) {
    SendByte(line, XMODEM_CAN);
    DrainAfterCancel(line);
    Notify(sink, ASCNOTIFY_XFER_ABORT);
}

}  // namespace

void XmodemLine::DropInput(int ms) {
    const uint64_t start = NowMs();
    while (NowMs() - start < uint64_t(ms)) {
        BYTE b;
        const HRESULT hr = ReadByte(*this, kDrainByteMs, &b);
        if (FAILED(hr) && !IsTimeout(hr)) break;
    }
}

uint16_t XmodemCrc(const BYTE* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint16_t(data[i]) << 8;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

void XmodemPacket(uint32_t block, const BYTE* data, size_t length, BYTE packet[XMODEM_PACKET]) {
    length = std::min(length, XMODEM_BLOCK);
    packet[0] = XMODEM_SOH;
    packet[1] = BYTE(block);
    packet[2] = BYTE(~block);
    if (length) std::memcpy(packet + 3, data, length);
    std::memset(packet + 3 + length, 0, XMODEM_BLOCK - length);
    const uint16_t crc = XmodemCrc(packet + 3, XMODEM_BLOCK);
    packet[131] = BYTE(crc >> 8);
    packet[132] = BYTE(crc);
}

namespace {

// Lines until one begins with "XMODEM: " (text gets it). However many lines a camera sends
// before it, only 3000 ms without a byte (or a failed line) end the wait.
bool AwaitAnnouncement(XmodemLine& line, std::string* text) {
    for (;;) {
        BYTE b = 0;
        if (FAILED(ReadByte(line, kAnnounceByteMs, &b))) return false;
        if (b == '\r') continue;
        if (b == '\n') {
            if (text->rfind("XMODEM: ", 0) == 0) return true;
            text->clear();
            continue;
        }
        if (text->size() < kAnnounceLineMax) text->push_back(char(b));
    }
}

// What follows the announcement on the same burst is not part of the transfer.
void DrainAfterAnnouncement(XmodemLine& line) {
    const uint64_t start = line.NowMs();
    BYTE b;
    while (SUCCEEDED(ReadByte(line, kDrainByteMs, &b)) && line.NowMs() - start < uint64_t(kDrainTotalMs)) {
    }
}

// The data phase: asks for the CRC variant and takes blocks until bytes arrived. True when they
// did; *lastBlock gets the number of the last block taken.
bool ReceiveBlocks(XmodemLine& line, std::vector<BYTE>& out, int64_t bytes, ConnectionSink* sink, uint32_t* lastBlock) {
    line.PurgeInput();
    SendByte(line, XMODEM_CRC);
    uint32_t block = 1;  // counted on; the packet carries it mod 256
    int retries = 0, repeats = 0;
    int64_t total = 0;
    BYTE p[XMODEM_PACKET];
    for (;;) {
        *lastBlock = block;
        if (line.AbortRequested()) return false;
        const Packet k = ReadPacket(line, BYTE(block), block > 1, p);
        if (k == Packet::Good) {
            try {
                out.insert(out.end(), p + 3, p + 3 + XMODEM_BLOCK);
            } catch (const std::bad_alloc&) {
                line.SetAbort();
                return false;
            }
            total += XMODEM_BLOCK;
            SendByte(line, XMODEM_ACK);
            NotifyProgress(sink, ASCNOTIFY_XFER_BLOCK, block, 0, 0, 0, 0);
            if (total >= bytes) return true;
            ++block;
            retries = repeats = 0;
            continue;
        }
        if (k == Packet::Duplicate) {
            // The sender missed our ACK: it gets it again; the block is not taken twice.
            if (++repeats > XMODEM_RECEIVE_RETRIES) {
                line.SetAbort();
                return false;
            }
            SendByte(line, XMODEM_ACK);
            continue;
        }
        if (k == Packet::Cancelled || k == Packet::Failed) return false;
        if (++retries >= XMODEM_RECEIVE_RETRIES) {
            line.SetAbort();
            return false;
        }
        line.PurgeInput();
        line.Sleep(kRetryPauseMs);
        // A bad packet is asked for again with NAK, the first one too: its sender has begun, and a
        // C would mean nothing to it. Only when nothing at all came for the first block is the C
        // sent again: the sender may have missed it and still wait for its start, and a standard
        // sender takes a NAK then for the checksum variant.
        SendByte(line, block == 1 && k == Packet::Missing ? XMODEM_CRC : XMODEM_NAK);
        NotifyProgress(sink, ASCNOTIFY_XFER_RETRY, block, uint32_t(retries), 0, 0, 0);
    }
}

// A CAN came as an answer: the receiver's cancel when a second CAN follows it at once, else a
// byte the line made up.
SendEnd CancelOrNoise(XmodemLine& line) {
    BYTE second = 0;
    const HRESULT r = ReadByte(line, kCancelConfirmMs, &second);
    return SUCCEEDED(r) && second == XMODEM_CAN ? SendEnd::ReceiverCancelled : SendEnd::StrayCancel;
}

// Waits for the receiver's answer to what went out last (block 0: the announcement). *next: go
// on with the next block; otherwise, on success, the same packet goes again, and *onC tells it
// goes on a C, which the receiver may have sent before block 1 reached it. On a failure *end
// tells why the send ends.
HRESULT AwaitAnswer(XmodemLine& line, uint32_t block, int* retries, ConnectionSink* sink, bool* next, bool* onC,
                    SendEnd* end) {
    *next = false;
    *onC = false;
    *end = SendEnd::Stopped;
    line.PumpOne();
    if (line.AbortRequested()) return E_ABORT;
    const uint64_t start = line.NowMs();
    for (;;) {
        line.PumpOne();
        if (line.AbortRequested()) return E_ABORT;
        BYTE b = 0;
        const HRESULT r = ReadByte(line, kAnswerByteMs, &b);
        if (r == E_ABORT) return r;
        if (FAILED(r) && !IsTimeout(r)) {
            *end = SendEnd::LineFailed;
            return r;
        }
        if (SUCCEEDED(r)) {
            if (b == XMODEM_CRC && block == 0) {
                *next = true;
                return S_OK;
            }
            if (b == XMODEM_ACK && block > 0) {
                NotifyProgress(sink, ASCNOTIFY_XFER_BLOCK, block, 0, 0, 0, 0);
                *next = true;
                return S_OK;
            }
            // A receiver that asks for the CRC variant again before it took block 1 never got
            // that block (lost on the line, or thrown away as it answered): it wants it again,
            // as it would with NAK. Once block 1 was taken a C means nothing.
            if (b == XMODEM_NAK || (b == XMODEM_CRC && block == 1)) {
                // The checksum variant, or a block that never gets through.
                if (block == 0 || ++*retries > XMODEM_SEND_RETRIES) {
                    *end = block == 0 ? SendEnd::ChecksumAsked : SendEnd::RetriesSpent;
                    return E_ABORT;
                }
                NotifyProgress(sink, ASCNOTIFY_XFER_RETRY, block, uint32_t(*retries), 0, 0, 0);
                *onC = b == XMODEM_CRC;
                return S_OK;
            }
            if (b == XMODEM_CAN) {
                *end = CancelOrNoise(line);
                return E_ABORT;
            }
        }
        // Silence, or bytes that mean nothing here, for too long.
        if (line.NowMs() - start > uint64_t(kAnswerWaitMs)) {
            *end = SendEnd::NoAnswer;
            return DV_E_TRANSPORT_TIMEOUT;
        }
    }
}

// Block 1 went again on a C that may have crossed it on the line (the receiver's own repeat of its
// start, or a byte the line made up): a receiver that took the first copy answers each further
// one too, as a repeat (an ACK, or a NAK from one that counts repeats as bad). Those answers come
// before any answer to block 2, which goes out only after them: taken for its answers, they would
// put the send one block ahead of the receiver. Once the copies have left, each copy's answer is
// awaited for a moment; a copy the receiver never got (it asked with its C) is answered by
// nothing, and the send goes on after the moment's silence.
HRESULT AwaitRepeatAnswers(XmodemLine& line, int copies, SendEnd* end) {
    line.FlushOutput();
    for (int i = 0; i < copies; ++i) {
        const uint64_t start = line.NowMs();
        for (;;) {
            line.PumpOne();
            if (line.AbortRequested()) {
                *end = SendEnd::Stopped;
                return E_ABORT;
            }
            const uint64_t spent = line.NowMs() - start;
            if (spent >= uint64_t(kRepeatAnswerMs)) return S_OK;
            BYTE b = 0;
            const HRESULT r = ReadByte(line, int(uint64_t(kRepeatAnswerMs) - spent), &b);
            if (IsTimeout(r)) return S_OK;
            if (r == E_ABORT) {
                *end = SendEnd::Stopped;
                return r;
            }
            if (FAILED(r)) {
                *end = SendEnd::LineFailed;
                return r;
            }
            if (b == XMODEM_ACK || b == XMODEM_NAK) break;
            if (b == XMODEM_CAN) {
                *end = CancelOrNoise(line);
                return E_ABORT;
            }
        }
    }
    return S_OK;
}

// A send that ends before its EOT was answered: the receiver, which may still wait for blocks
// (and would take the next command lines for broken packets), is told to stop with CAN CAN, also
// when it seemed to have cancelled itself. Its answer to the last packet may come after that, and
// is dropped with whatever else it still sends.
void CancelSend(XmodemLine& line) {
    const BYTE cancel[2] = {XMODEM_CAN, XMODEM_CAN};
    line.Write(cancel, sizeof cancel);
    DrainAfterCancel(line);
}

// EOT, and any byte as its answer; a lost answer is asked for again. The answer taken may be a
// byte the line made up, with the camera's own ACK still on its way: what comes just after it is
// dropped as after a cancel.
HRESULT SendEot(XmodemLine& line) {
    for (int i = 0; i < kEotTries; ++i) {
        const BYTE eot = XMODEM_EOT;
        const HRESULT w = line.Write(&eot, 1);
        if (FAILED(w)) return w;
        BYTE b = 0;
        const HRESULT r = ReadByte(line, kEotAnswerMs, &b);
        if (SUCCEEDED(r)) {
            line.DropInput(kFailDrainMs);
            return S_OK;
        }
        if (!IsTimeout(r)) return r;
    }
    return DV_E_TRANSPORT_TIMEOUT;
}

}  // namespace

long XmodemReceive(XmodemLine& line, std::vector<BYTE>& out, int* imageCode, ConnectionSink* sink) {
    out.clear();
    if (imageCode) *imageCode = 0;
    std::string text;
    if (!AwaitAnnouncement(line, &text)) {
        // Stopped for a command after the camera's "!DATAREPORT": the camera has announced, or is
        // about to, and waits to send; left so, it would take the command for its receiver's
        // bytes. It is told to stop as after any failure once it announced.
        if (line.AbortRequested()) FailReceive(line, sink);
        return XMODEM_FAILED;
    }
    int code = 0, count = 0;
    std::sscanf(text.c_str(), "XMODEM: %d %d", &code, &count);
    if (imageCode) *imageCode = code;
    const int64_t bytes = count < 0 ? 0 : count;
    const uint32_t blocks = uint32_t((bytes + 127) / 128);
    NotifyProgress(sink, ASCNOTIFY_XFER_START, uint32_t(code), uint32_t(count), 0, 0, blocks);
    DrainAfterAnnouncement(line);

    bool ok = false;
    if (bytes > XMODEM_MAX_BYTES || line.AbortRequested()) {
        line.SetAbort();
    } else {
        try {
            out.reserve(size_t(std::min<int64_t>(int64_t(blocks) * 128, int64_t{16} << 20)));
        } catch (const std::bad_alloc&) {
        }
        uint32_t lastBlock = 0;
        ok = ReceiveBlocks(line, out, bytes, sink, &lastBlock);
        if (ok) AwaitEot(line, BYTE(lastBlock));
        // An abort that came while the last block went through still ends the transfer as failed.
        if (ok && line.AbortRequested()) ok = false;
    }
    // What came before a failure stays in out: its whole records are worth keeping.
    if (!ok) FailReceive(line, sink);
    return ok ? 0 : XMODEM_FAILED;
}

HRESULT XmodemSend(XmodemLine& line, const std::vector<BYTE>& data, ConnectionSink* sink, SendEnd* ended) {
    line.PurgeInput();
    line.Sleep(kSendSettleMs);

    const uint64_t bytes = data.size();
    const uint32_t blocks = uint32_t((bytes + 127) / 128);
    char announce[40];
    const int n = std::snprintf(announce, sizeof announce, "XMODEM: %llu\r\n", static_cast<unsigned long long>(bytes));
    NotifyProgress(sink, ASCNOTIFY_XFER_START, 0, uint32_t(bytes), 0, 0, blocks);
    HRESULT hr = line.Write(reinterpret_cast<const BYTE*>(announce), size_t(n));

    const bool announced = SUCCEEDED(hr);
    uint32_t block = 0;
    int retries = 0;
    int copiesOnC = 0;  // copies of block 1 that went again on a C
    SendEnd end = announced ? SendEnd::Sent : SendEnd::LineFailed;
    BYTE packet[XMODEM_PACKET];
    while (SUCCEEDED(hr)) {
        bool next = false, onC = false;
        hr = AwaitAnswer(line, block, &retries, sink, &next, &onC, &end);
        if (FAILED(hr)) break;
        copiesOnC += onC;
        if (next) {
            if (copiesOnC > 0) {
                hr = AwaitRepeatAnswers(line, copiesOnC, &end);
                copiesOnC = 0;
                if (FAILED(hr)) break;
            }
            ++block;
            retries = 0;
            if (block > blocks) break;
            const uint64_t off = uint64_t(block - 1) * XMODEM_BLOCK;
            XmodemPacket(block, data.data() + off, size_t(std::min<uint64_t>(XMODEM_BLOCK, bytes - off)), packet);
        }
        hr = line.Write(packet, XMODEM_PACKET);
        if (FAILED(hr)) end = SendEnd::LineFailed;
    }
    if (SUCCEEDED(hr)) {
        hr = SendEot(line);
        end = SUCCEEDED(hr) ? SendEnd::Sent : IsTimeout(hr) ? SendEnd::NoAnswer : SendEnd::LineFailed;
    }
    if (FAILED(hr) && announced) CancelSend(line);
    if (ended) *ended = end;
    Notify(sink, SUCCEEDED(hr) ? ASCNOTIFY_XFER_DONE : ASCNOTIFY_XFER_ABORT);
    line.PumpOne();
    return hr;
}

long DecodeSerialRecord(const BYTE* data, size_t size, size_t& pos, int imageCode, CCycleReport* holder,
                        bool wholeOnly) {
    if (!holder) return -2;
    holder->FreeRecord();
    if (!holder->AllocRecord()) return -2;
    CYCLEREPORT* rec = holder->Record();
    const long r = BufferToReport(data, size, pos, rec);
    if (r != 0) return r;
    if (pos > size || size - pos < 4) return -1;
    const uint32_t coded = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 |
                           uint32_t(data[pos + 3]) << 24;
    pos += 4;
    if (coded == 0) return 0;
    const int64_t w = rec->ImgReport.Width, h = rec->ImgReport.Height;
    const int64_t n = rec->ImageSize();
    if (n <= 0) return 0;
    if (w > kMaxImageSide || h > kMaxImageSide || n > kMaxImageBytes) return -4;  // the reader refuses these too
    if (!rec->ImageBuf.allocate(size_t(n), true)) return -2;
    BYTE* img = rec->ImageBuf.data();
    const size_t avail = size - pos;
    const bool raw = imageCode == 0 || imageCode == 255;
    if (wholeOnly && avail < (raw ? size_t(n) : size_t(coded))) return -1;
    if (raw) {
        const size_t take = size_t(std::min<int64_t>(n, int64_t(avail)));
        std::memcpy(img, data + pos, take);
        pos += take;
    } else {
        const size_t take = std::min<size_t>(coded, avail);
        BlockImageDecode(data + pos, take, int(w), int(h), img);
        pos += take;
    }
    // Two sensor formats travel padded to whole blocks; the picture is the top left part.
    int64_t cw = w, ch = h;
    if (w == 672 && h == 512) cw = 660, ch = 494;
    else if (w == 336 && h == 256) cw = 332, ch = 247;
    if (cw != w) {
        RecordBuffer cropped;
        if (!cropped.allocate(size_t(cw * ch), false)) return -2;
        for (int64_t y = 0; y < ch; ++y) std::memcpy(cropped.data() + y * cw, img + y * w, size_t(cw));
        rec->ImageBuf = std::move(cropped);
        rec->ImgReport.Width = LONG(cw);
        rec->ImgReport.Height = LONG(ch);
    }
    return 0;
}

}  // namespace tamsyn
