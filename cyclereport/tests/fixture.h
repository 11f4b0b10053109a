// Hand-made report streams for the tests. The builder knows the wire form only from the byte
// offsets of the record table, never from the library's structs, so a wrong offset or a wrong
// byte-order rule in the library shows up as a mismatch.
#pragma once
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cyclereport/crdebug.h"

namespace fixture {

// Record offsets of the fields the tests steer.
constexpr size_t kVersion = 12;
constexpr size_t kDecodeDataLen = 304;
constexpr size_t kDecodeDataSize = 308;
constexpr size_t kDecodeDataPtr = 312;
constexpr size_t kFormattedLen = 320;
constexpr size_t kFormattedSize = 324;
constexpr size_t kFormattedPtr = 328;
constexpr size_t kWidth = 608;
constexpr size_t kHeight = 612;
constexpr size_t kImagePtr = 616;
constexpr size_t kVerifyFlag = 684;
constexpr size_t kVerifyType = 688;
constexpr size_t kVerifyBlockPtr = 692;

// How a receiver treats each 4-byte word of the record in a big-endian report.
enum class WordRule { Swapped, AsReceived, Set };
WordRule RuleAt(size_t offset);

uint32_t Bswap(uint32_t v);
uint32_t Le32(const uint8_t* p);

// A distinct value for the word at a record offset; its four bytes differ, so a byte swap shows.
uint32_t PatternWord(size_t offset);

struct Stream {
    uint32_t version = 104600000;    // revision; the tag is version (+2 big-endian), or the legacy tag
    bool bigEndian = false;
    bool legacy = false;
    uint32_t recordSize = 720;       // the size the form really has (what goes on the wire)
    int64_t announcedSize = -1;      // the size word sent; -1: recordSize
    std::vector<uint8_t> record;     // 720 bytes in wire layout, in the sender's byte order
    std::vector<uint8_t> block;      // the block bytes exactly as sent
    std::string text, formatted;
    std::vector<uint8_t> image;
    uint8_t padValue = 0xEE;

    Stream();
    // Fills every word of the record with PatternWord (in the sender's order) and clears the
    // steered fields.
    void FillPattern();
    // Writes a word at a record offset in the sender's order.
    void Set32(size_t offset, uint32_t value);
    void SetText(const std::string& t);
    void SetFormatted(const std::string& t);
    void SetImage(int32_t width, int32_t height, uint8_t seed = 1);
    // A block of n pattern bytes, flagged with the given type.
    void SetBlock(size_t n, int32_t type, uint8_t seed = 7);
    // The whole report: tag, size, record, block, texts, pad, image (withImage).
    std::vector<uint8_t> Bytes(bool withImage = true) const;
};

// The value a receiver must hold at a record offset after reading s.
uint32_t ExpectedWord(const Stream& s, size_t offset, uint32_t stampedVersion);

// Collects the debug texts of the library while it lives.
class Messages {
public:
    Messages();
    ~Messages();
    bool Contains(const std::string& part) const;
    std::vector<std::string> All() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_texts;
};

}  // namespace fixture
