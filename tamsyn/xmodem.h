// XMODEM-CRC as a serial camera speaks it, and the serial record form it carries.
//
// A record or part queue comes from the camera as one transfer announced by a line
// "XMODEM: <image code> <byte count>"; a file goes to the camera announced by "XMODEM: <bytes>".
// Packets have 133 bytes: SOH, block number (mod 256, the first is 1), its one's complement, 128
// data bytes (the last block zero-padded), CRC-16/XMODEM high and low byte. The receiver asks for
// the CRC variant with the letter C.
//
// The transfer functions run over an XmodemLine, so the serial transport drives them over its
// port and tests and fuzzers over bytes in memory. Every wait is bounded, and every read ends at
// once when the line is shut down or the transfer is aborted.
//
// Receive: result 0 after a complete data phase, -4 for every failure (no announcement within
// 3000 ms of silence, six bad packets in a row, a cancel from the sender, an abort, a failed line).
// The receiver asks for the CRC variant with C; every bad packet, the first one included, and
// every missing one after the first is asked for again with NAK. When nothing at all comes for
// the first block the C goes again (the sender may have missed it; a standard sender takes a NAK
// before its start for the checksum variant). The camera gets CAN on every failure after the
// announcement, and on an abort while the announcement is awaited (the camera that sent
// "!DATAREPORT" is about to send, and would take the next command lines for its receiver's bytes). A packet that repeats the block just received (the sender missed its ACK) is
// acknowledged again and dropped; it is not a bad packet. Progress goes to the sink: 100 start,
// 101 block, 102 retry, 103 abort.
//
// Send: S_OK; E_ABORT when aborted, when the receiver sends CAN, answers the announcement with
// NAK (it wants the checksum variant) or asked for one block more than 10 times; 0x80040D46 when
// the receiver stays silent (15000 ms) or never answers the EOT; a failing write or read's own
// code. A C before block 1 was acknowledged asks for block 1 again, as a NAK does (the
// receiver never got it); a C after it, and an ACK before the start, are no answer. Such a C may
// also have crossed block 1 on the line (the receiver's repeat of its start, or noise): the
// receiver then answers the copy as a repeat after its answer to block 1, and that answer is
// awaited (a moment, once the copy has left) before block 2 goes, so it never counts for block 2.
// Progress: 100, 101, 102, 105 done, 103 on every failure. A CAN is the receiver's cancel
// only when a second one follows it within 1000 ms; a single one is noise on the line, which
// ends the send too, but as this side's doing. Every send that fails after its announcement ends
// with CAN CAN to the receiver, also after what looked like the receiver's own CAN CAN (two noise
// bytes look the same), so a camera that still waits for blocks goes back to its command lines;
// one that had already left takes the two control bytes for nothing. After a cancel, and after
// the answer to the EOT, what still comes for a moment (a late ACK, a byte the line made up) is
// read and dropped, so it never runs into the next command's answer. *ended (when given) tells
// why the send ended.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/hresult.h"
#include "tamsyn/connection.h"
#include "tamsyn/datatransport.h"

class CCycleReport;

namespace tamsyn {

constexpr BYTE XMODEM_SOH = 0x01;
constexpr BYTE XMODEM_EOT = 0x04;
constexpr BYTE XMODEM_ACK = 0x06;
constexpr BYTE XMODEM_NAK = 0x15;
constexpr BYTE XMODEM_CAN = 0x18;
constexpr BYTE XMODEM_CRC = 'C';
constexpr size_t XMODEM_BLOCK = 128;
constexpr size_t XMODEM_PACKET = 133;

// Receive failure code.
constexpr long XMODEM_FAILED = -4;
// Bad packets in a row that end a receive; requests for the same block that end a send.
constexpr int XMODEM_RECEIVE_RETRIES = 6;
constexpr int XMODEM_SEND_RETRIES = 10;
// The largest transfer a receive accepts (a part queue of big images stays far below it).
constexpr int64_t XMODEM_MAX_BYTES = int64_t{256} << 20;

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
uint16_t XmodemCrc(const BYTE* data, size_t length);
// One packet of block (mod 256) with up to 128 bytes of data, zero-padded.
void XmodemPacket(uint32_t block, const BYTE* data, size_t length, BYTE packet[XMODEM_PACKET]);

// What a transfer needs of its line.
class XmodemLine {
public:
    virtual ~XmodemLine() = default;
    // Reads exactly length bytes within timeoutMs: S_OK; 0x80040D46 when they did not all come
    // in time (*got tells how many did); E_ABORT once the transfer is to be aborted; another
    // failure code when the line failed or was shut down.
    virtual HRESULT Read(BYTE* buffer, size_t length, int timeoutMs, size_t* got) = 0;
    virtual HRESULT Write(const BYTE* buffer, size_t length) = 0;
    // Discards received bytes not yet read.
    virtual void PurgeInput() = 0;
    // Waits (bounded) until written bytes have left.
    virtual void FlushOutput() = 0;
    virtual bool AbortRequested() = 0;
    virtual void SetAbort() = 0;
    virtual void Sleep(int ms) = 0;
    virtual uint64_t NowMs() = 0;
    // Lets the events waiting for the sending thread run (file sends only).
    virtual void PumpOne() {}
    // Reads and drops what comes for ms, also once the transfer is aborted (what the other side
    // still had on its way after a cancel). By default through Read, which an abort may end early.
    virtual void DropInput(int ms);
};

// One receive: waits for the announcement, then takes the blocks into out (which is replaced;
// the byte count rounded up to whole blocks, the padding included). imageCode gets the
// announced image code. 0 or -4; after a failure out holds the blocks that came before it.
long XmodemReceive(XmodemLine& line, std::vector<BYTE>& out, int* imageCode, ConnectionSink* sink);

// One send of data after the line "XMODEM: <bytes>".
HRESULT XmodemSend(XmodemLine& line, const std::vector<BYTE>& data, ConnectionSink* sink, SendEnd* ended = nullptr);

// One serial cycle record from data[pos...] into the holder, which gets a fresh record: the
// record in its buffer form, a 32-bit little-endian coded image size (0: no image) and, when it
// is not 0, the image: Width x Height bytes raw for the image codes 0 and 255, else that many
// bytes of the 8x8 block code. pos moves past the record. Images of 672 x 512 are cut to
// 660 x 494, of 336 x 256 to 332 x 247. Bytes missing at the end of the buffer leave the rest of
// the image 0 (raw) or flat (block code), unless wholeOnly, for which the record did not come whole.
// 0, -2 out of memory, or the buffer reader's code (-1 when the buffer ends inside the record or
// its size word, or with wholeOnly inside its image).
long DecodeSerialRecord(const BYTE* data, size_t size, size_t& pos, int imageCode, CCycleReport* holder,
                        bool wholeOnly = false);

}  // namespace tamsyn
