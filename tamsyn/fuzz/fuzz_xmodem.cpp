// Fuzz target: the XMODEM-CRC receiver and the serial records it hands on. The input is what the
// camera sends. First byte, bit 0 clear: the rest is the raw byte stream (announcement, packets,
// control bytes) as it arrives on the line. Bit 0 set: the rest is a transfer payload; the fuzz
// line wraps it in a correct announcement and correct packets (the image code is the second
// byte), so the serial record decoder behind the protocol is reached with every kind of payload.
// The line's clock is its own: time-outs cost nothing.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "cyclereport/ccyclereport.h"
#include "tamsyn/comerror.h"
#include "tamsyn/xmodem.h"

namespace {

class FuzzLine : public tamsyn::XmodemLine {
public:
    std::deque<BYTE> input;
    uint64_t now = 0;
    int reads = 0;
    bool abort = false;
    HRESULT Read(BYTE* buffer, size_t length, int timeoutMs, size_t* got) override {
        *got = 0;
        if (++reads > 200000) return tamsyn::XMODEM_FAILED;  // a receive that never ends is a finding too
        while (*got < length && !input.empty()) {
            buffer[(*got)++] = input.front();
            input.pop_front();
        }
        if (*got == length) return S_OK;
        now += uint64_t(timeoutMs > 0 ? timeoutMs : 1);
        return DV_E_TRANSPORT_TIMEOUT;
    }
    HRESULT Write(const BYTE*, size_t) override { return S_OK; }
    void PurgeInput() override {}
    void FlushOutput() override {}
    bool AbortRequested() override { return abort; }
    void SetAbort() override { abort = true; }
    void Sleep(int ms) override { now += uint64_t(ms); }
    uint64_t NowMs() override { return now; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    FuzzLine line;
    int code = data[1];
    if (data[0] & 1) {
        const uint8_t* payload = data + 2;
        const size_t n = size - 2;
        const std::string head = "XMODEM: " + std::to_string(code) + " " + std::to_string(n) + "\r\n";
        line.input.insert(line.input.end(), head.begin(), head.end());
        BYTE p[tamsyn::XMODEM_PACKET];
        for (size_t off = 0, block = 1; off < n || block == 1; off += 128, ++block) {
            tamsyn::XmodemPacket(uint32_t(block), payload + off, off < n ? n - off : 0, p);
            line.input.insert(line.input.end(), p, p + sizeof p);
            if (off + 128 >= n) break;
        }
        line.input.push_back(tamsyn::XMODEM_EOT);
    } else {
        line.input.insert(line.input.end(), data + 1, data + size);
    }
    std::vector<BYTE> buffer;
    int announced = 0;
    if (tamsyn::XmodemReceive(line, buffer, &announced, nullptr) != 0) return 0;
    size_t pos = 0;
    for (int i = 0; i < 8 && pos < buffer.size(); ++i) {
        CCycleReport* holder = new CCycleReport(false);
        const size_t before = pos;
        const long r = tamsyn::DecodeSerialRecord(buffer.data(), buffer.size(), pos, announced, holder);
        if (r == 0) {
            // what the record claims must be there
            const CYCLEREPORT* rec = holder->Record();
            if (rec && rec->Image()) {
                volatile BYTE sink = rec->Image()[rec->ImageSize() - 1];
                (void)sink;
            }
        }
        holder->Release();
        if (r != 0 || pos == before) break;
    }
    return 0;
}
