/*
 * Builds report streams byte by byte and works out what a receiver should hold after reading them.
 * A test fills a Stream, calling FillPattern first because it rewrites the words the other setters
 * steer, and takes the wire bytes from Bytes. ExpectedWord then applies RuleAt to the same Stream
 * to predict one word of the received record. Messages stands apart: while it lives, it gathers
 * the library's debug texts under a lock.
 */
#include "fixture.h"

#include <algorithm>

namespace fixture {

WordRule RuleAt(size_t off) {
    // Taken as received: CountTrigger, CountRetries, the reserved words at 36, VerificationType
    // and the character fields.
    if (off == 0 || off == 32 || off == 36 || off == 40 || off == 44 || off == 256) return WordRule::AsReceived;
    if ((off >= 336 && off < 592) || (off >= 620 && off < 684) || (off >= 704 && off < 716)) return WordRule::AsReceived;
    // Written by the receiver: Version, the text size words and the four buffer slots.
    if (off == kVersion || off == kDecodeDataSize || off == kDecodeDataPtr || off == kFormattedSize ||
        off == kFormattedPtr || off == kImagePtr || off == kVerifyBlockPtr)
        return WordRule::Set;
    return WordRule::Swapped;
}

uint32_t Bswap(uint32_t v) { return __builtin_bswap32(v); }
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

uint32_t PatternWord(size_t off) {
    // The low and the high byte together carry the offset: 304 is 0x130, which gives 0x11C35A30.
    return static_cast<uint32_t>(off & 0xFF) | (0x5Au << 8) | (0xC3u << 16) | ((0x10u + (off >> 8)) << 24);
}

Stream::Stream() : record(720, 0) {}

void Stream::Set32(size_t off, uint32_t v) {
    // The copy below is in host order, so the result matches the sender's order only on a
    // little-endian host.
    if (bigEndian) v = Bswap(v);
    std::memcpy(&record[off], &v, 4);
}

void Stream::FillPattern() {
    for (size_t off = 0; off < 720; off += 4) Set32(off, PatternWord(off));
    // Left as pattern, these words would announce data that is not there: the one at 304 would
    // claim a text of about 298 million bytes.
    for (size_t off : {kDecodeDataLen, kFormattedLen, kWidth, kHeight, kVerifyFlag, kVerifyType}) Set32(off, 0);
}

void Stream::SetText(const std::string& t) {
    text = t;
    Set32(kDecodeDataLen, static_cast<uint32_t>(t.size()));
}

void Stream::SetFormatted(const std::string& t) {
    formatted = t;
    Set32(kFormattedLen, static_cast<uint32_t>(t.size()));
}

void Stream::SetImage(int32_t width, int32_t height, uint8_t seed) {
    Set32(kWidth, static_cast<uint32_t>(width));
    Set32(kHeight, static_cast<uint32_t>(height));
    // Multiplied in 64 bits so that large dimensions cannot overflow; a zero or negative product
    // gives an empty image while the record keeps the dimensions as set.
    int64_t n = int64_t{width} * height;
    image.assign(n > 0 ? static_cast<size_t>(n) : 0, 0);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
}

void Stream::SetBlock(size_t n, int32_t type, uint8_t seed) {
    block.resize(n);
    for (size_t i = 0; i < n; ++i) block[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
    Set32(kVerifyFlag, 1);
    Set32(kVerifyType, static_cast<uint32_t>(type));
}

std::vector<uint8_t> Stream::Bytes(bool withImage) const {
    std::vector<uint8_t> out;
    auto put = [&](uint32_t v) {  // in the sender's order
        if (bigEndian) v = Bswap(v);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), b, b + 4);
    };
    if (legacy) {
        out.insert(out.end(), {0x00, 0x00, 0x79, 0x79});
    } else {
        // The 2 is added before put swaps the word, so 104600000 leaves as 104600002, high byte
        // first.
        put(bigEndian ? version + 2 : version);
    }
    put(static_cast<uint32_t>(announcedSize >= 0 ? announcedSize : recordSize));
    // The short form leaves out the words at 308 and 324: 308 + 12 + 356 = 676 bytes. The other
    // sizes are plain prefixes of the record.
    if (recordSize == 676) {
        out.insert(out.end(), record.begin(), record.begin() + 308);
        out.insert(out.end(), record.begin() + 312, record.begin() + 324);
        out.insert(out.end(), record.begin() + 328, record.begin() + 684);
    } else {
        out.insert(out.end(), record.begin(), record.begin() + recordSize);
    }
    uint32_t flag = Le32(&record[kVerifyFlag]);
    // Testing for non-zero works in either byte order, so the flag needs no swap.
    if (flag != 0 && !legacy && recordSize > kVerifyFlag) out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), formatted.begin(), formatted.end());
    if (out.size() % 2) out.push_back(padValue);
    if (withImage) out.insert(out.end(), image.begin(), image.end());
    return out;
}

uint32_t ExpectedWord(const Stream& s, size_t off, uint32_t stamp) {
    // The short legacy form fills record bytes up to 683; it lacks only the two size words.
    const size_t extent = s.recordSize == 676 ? 684 : s.recordSize;
    if (off >= extent) return 0;
    if (s.legacy && (off == kVerifyFlag || off == kVerifyType)) return 0;
    switch (RuleAt(off)) {
    case WordRule::Set:
        if (off == kVersion) return stamp;
        if (off == kDecodeDataSize) return s.text.empty() ? 0 : static_cast<uint32_t>(s.text.size() + 1);
        if (off == kFormattedSize) return s.formatted.empty() ? 0 : static_cast<uint32_t>(s.formatted.size() + 1);
        return 0;
    case WordRule::AsReceived:
        return Le32(&s.record[off]);
    case WordRule::Swapped:
        break;
    }
    uint32_t raw = Le32(&s.record[off]);
    return s.bigEndian ? Bswap(raw) : raw;
}

Messages::Messages() {
    // The callback holds this object's address, so the destructor has to take the observer out
    // again before the members go.
    cyclereport::SetMessageObserver([this](int, const std::string& text) {
        std::lock_guard<std::mutex> lk(m_lock);
        m_texts.push_back(text);
    });
}

Messages::~Messages() { cyclereport::SetMessageObserver(nullptr); }

bool Messages::Contains(const std::string& part) const {
    std::lock_guard<std::mutex> lk(m_lock);
    return std::any_of(m_texts.begin(), m_texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

std::vector<std::string> Messages::All() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_texts;
}

}  // namespace fixture
