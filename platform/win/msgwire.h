// The datagram that carries one post to a window of another process. Both ends are processes of
// the same user on the same machine, so fields are in the machine's own byte order. The receiver
// checks every field and drops what does not fit.
//
//   0  u32 magic "NVWM"      4  u16 version (1)     6  u16 kind (1 numbers, 2 atom text)
//   8  u32 window number    12  u32 message        16  u64 wParam       24  i64 lParam
//  32  u16 text length      34  u16 zero           36  u32 zero         40  text (no terminator)
//
// kind 1 carries no text; kind 2 carries 1..255 bytes without a zero byte, and lParam is unused
// (the receiver puts the atom it makes there).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
namespace nvrt::detail {

constexpr uint32_t kMagic = 0x4D57564E;  // "NVWM" in memory order on little-endian machines
constexpr uint16_t kVersion = 1;
constexpr uint16_t kNumbers = 1;
constexpr uint16_t kAtomText = 2;
constexpr size_t kHeaderSize = 40;
constexpr size_t kMaxText = 255;
constexpr size_t kMaxDatagram = kHeaderSize + kMaxText;

struct Datagram {
    uint16_t kind = kNumbers;
    uint32_t window = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    std::string text;
};

template <class T>
void putField(std::string& out, size_t at, T v) { std::memcpy(out.data() + at, &v, sizeof v); }
template <class T>
T getField(const unsigned char* in, size_t at) {
    T v;
    std::memcpy(&v, in + at, sizeof v);
    return v;
}

inline std::string EncodeDatagram(const Datagram& d) {
    std::string out(kHeaderSize + d.text.size(), '\0');
    putField<uint32_t>(out, 0, kMagic);
    putField<uint16_t>(out, 4, kVersion);
    putField<uint16_t>(out, 6, d.kind);
    putField<uint32_t>(out, 8, d.window);
    putField<uint32_t>(out, 12, d.message);
    putField<uint64_t>(out, 16, d.wParam);
    putField<int64_t>(out, 24, d.lParam);
    putField<uint16_t>(out, 32, static_cast<uint16_t>(d.text.size()));
    if (!d.text.empty()) std::memcpy(out.data() + kHeaderSize, d.text.data(), d.text.size());
    return out;
}

// size is what the socket reported (with MSG_TRUNC, the datagram's real length).
inline bool DecodeDatagram(const void* data, size_t size, Datagram* d) {
    const auto* in = static_cast<const unsigned char*>(data);
    if (size < kHeaderSize || size > kMaxDatagram) return false;
    if (getField<uint32_t>(in, 0) != kMagic || getField<uint16_t>(in, 4) != kVersion) return false;
    if (getField<uint16_t>(in, 34) != 0 || getField<uint32_t>(in, 36) != 0) return false;
    const uint16_t kind = getField<uint16_t>(in, 6);
    const size_t textLen = getField<uint16_t>(in, 32);
    if (size != kHeaderSize + textLen) return false;
    if (kind == kNumbers) {
        if (textLen != 0) return false;
    } else if (kind == kAtomText) {
        if (textLen == 0 || textLen > kMaxText) return false;
        if (std::memchr(in + kHeaderSize, 0, textLen)) return false;
    } else {
        return false;
    }
    const uint32_t window = getField<uint32_t>(in, 8);
    if (window == 0) return false;
    d->kind = kind;
    d->window = window;
    d->message = getField<uint32_t>(in, 12);
    d->wParam = getField<uint64_t>(in, 16);
    d->lParam = getField<int64_t>(in, 24);
    d->text.assign(reinterpret_cast<const char*>(in + kHeaderSize), textLen);
    return true;
}

}  // namespace nvrt::detail
