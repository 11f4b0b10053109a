// Damaged and hostile TIFF files: every one gives its failure code, quickly, without a crash or
// an allocation out of proportion to the file.
#include <cstring>
#include <functional>

#include "imgtest.h"

using imgtest::ReadResult;
using testsupport::TempDir;

namespace {

// A little-endian TIFF made from a list of entries; pixel data goes behind the directory.
struct Builder {
    // One directory entry as it will be written. The count is whatever the case claims and is
    // never checked against the size of values, so an entry can promise far more data than the
    // file has.
    struct E {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint8_t> values;  // file order
    };
    std::vector<E> entries;
    std::string data;  // strip bytes, placed right behind the header
    std::string tail;  // when set: the only strip, at the very end of the file
    // Written twice as the byte-order mark. The numbers stay little-endian whatever it is, so
    // changing it damages the mark alone.
    char order = 'I';
    uint16_t magic = 42;

    // Packs 16-bit values low byte first, so 8, 8 becomes 08 00 08 00. Higher bits are dropped;
    // 32773 still fits and becomes 05 80.
    static std::vector<uint8_t> Shorts(std::initializer_list<uint32_t> v) {
        std::vector<uint8_t> b;
        for (uint32_t x : v) {
            b.push_back(static_cast<uint8_t>(x));
            b.push_back(static_cast<uint8_t>(x >> 8));
        }
        return b;
    }
    static std::vector<uint8_t> Longs(std::initializer_list<uint32_t> v) {
        std::vector<uint8_t> b;
        for (uint32_t x : v)
            for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(x >> (8 * k)));
        return b;
    }
    // Replaces the entry with this tag or appends a new one, so tags stay unique. A case that adds
    // a new tag can therefore reach it through entries.back().
    Builder& set(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> values) {
        for (E& e : entries)
            if (e.tag == tag) {
                e = E{tag, type, count, std::move(values)};
                return *this;
            }
        entries.push_back(E{tag, type, count, std::move(values)});
        return *this;
    }
    // Dropping a tag that is not there changes nothing.
    Builder& drop(uint16_t tag) {
        std::erase_if(entries, [&](const E& e) { return e.tag == tag; });
        return *this;
    }
    Builder& shortTag(uint16_t tag, uint32_t v) { return set(tag, 3, 1, Shorts({v})); }
    Builder& longTag(uint16_t tag, uint32_t v) { return set(tag, 4, 1, Longs({v})); }

    // An 8 x 4 grey image, uncompressed, one strip at offset 8.
    static Builder Grey() {
        Builder b;
        b.longTag(256, 8).longTag(257, 4).shortTag(258, 8).shortTag(259, 1).shortTag(262, 1).longTag(273, 8)
            .longTag(278, 4).longTag(279, 32);
        for (int i = 0; i < 32; ++i) b.data.push_back(static_cast<char>(i * 8));
        return b;
    }

    // Lays the file out twice when there is a tail: the first pass measures where the tail will
    // start, the second has that offset in tag 273. Both passes have the same length because the
    // offset is a single long stored inside its entry. With the grey image's 32 data bytes and 8
    // entries the tail starts at 142.
    std::string bytes() const {
        if (tail.empty()) return layout();
        Builder b = *this;
        b.tail.clear();
        b.longTag(273, static_cast<uint32_t>(b.layout().size()));
        return b.layout() + tail;
    }

    // Writes header, strip data, directory and then the values too long for their entries. The
    // offsets are computed ahead from the sizes, so the order of the writes must match them.
    std::string layout() const {
        std::string f;
        f.push_back(order);
        f.push_back(order);
        auto put16 = [&](uint16_t v) { f.push_back(static_cast<char>(v)); f.push_back(static_cast<char>(v >> 8)); };
        auto put32 = [&](uint32_t v) { put16(static_cast<uint16_t>(v)); put16(static_cast<uint16_t>(v >> 16)); };
        put16(magic);
        const uint32_t dir = 8 + static_cast<uint32_t>(data.size());
        put32(dir);
        f += data;
        put16(static_cast<uint16_t>(entries.size()));
        std::string extra;
        // Out-of-line values start behind the entry count, the 12-byte entries and the 4-byte link
        // to the next directory: for the plain grey image 40 + 2 + 96 + 4 = 142.
        const uint32_t extraAt = dir + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
        // TIFF wants entries in ascending tag order, while the edits append in any order. A copy
        // is sorted since the method is const.
        auto sorted = entries;
        std::sort(sorted.begin(), sorted.end(), [](const E& a, const E& b) { return a.tag < b.tag; });
        for (const E& e : sorted) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            // The size of values decides, not the claimed count. Tag 300 can thus claim 1000 longs
            // yet store only four bytes in place, which a reader takes as offset 8 of a 4000-byte
            // block.
            if (e.values.size() <= 4) {
                std::string v(e.values.begin(), e.values.end());
                // Short values are padded with zeros to keep every entry at 12 bytes; an empty
                // list gives four zero bytes.
                v.resize(4, '\0');
                f += v;
            } else {
                put32(extraAt + static_cast<uint32_t>(extra.size()));
                extra.append(e.values.begin(), e.values.end());
            }
        }
        // A zero link marks this as the last directory.
        put32(0);
        return f + extra;
    }
};

}  // namespace

TEST(TiffDamaged, HandMadeFileReadsAsBuilt) {
    TempDir dir;
    const std::string path = dir.file("good.tif");
    testsupport::writeFile(path, Builder::Grey().bytes());
    ReadResult r;
    ASSERT_EQ(ImageFileRead(path.c_str(), &r.info), 0);
    EXPECT_EQ(r.info.width, 8u);
    EXPECT_EQ(r.info.height, 4u);
    // The largest value is 31 * 8 = 248, so no pixel wraps. Running straight through the rows also
    // requires a pitch of exactly 8.
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(r.info.pixels[i], i * 8);
    // Without a photometric interpretation a bilevel image reads white as 255 (white is zero).
    Builder bilevel = Builder::Grey();
    bilevel.shortTag(258, 1).drop(262).longTag(279, 4);
    // One byte per row, highest bit leftmost. 0F gives four white pixels and then four black ones,
    // F0 the reverse, 00 a white row and FF a black one. The explicit length keeps the zero byte
    // inside the string.
    bilevel.data = std::string("\x0F\xF0\x00\xFF", 4);
    testsupport::writeFile(path, bilevel.bytes());
    ReadResult b;
    ASSERT_EQ(ImageFileRead(path.c_str(), &b.info), 0);
    EXPECT_EQ(b.at(0, 0), 255);
    EXPECT_EQ(b.at(4, 0), 0);
    EXPECT_EQ(b.at(0, 1), 0);
    EXPECT_EQ(b.at(0, 2), 255);
    EXPECT_EQ(b.at(7, 3), 0);
}

TEST(TiffDamaged, EveryFaultGivesItsCode) {
    using Edit = std::function<void(Builder&)>;
    struct Case {
        const char* what;
        Edit edit;
        // The sign picks the checks below: a negative code must leave no pixels and no width, and
        // 0 must give an image.
        long expect;
    };
    // The LZW strings are 9-bit codes, highest bit first. 80 7F F0 holds 256 (clear) and 511,
    // which no table has right after a clear; 80 10 60 20 holds 256, 65 and 257 (end), one pixel
    // for a row of eight. In PackBits, 80 is skipped and 05 announces six literal bytes where two
    // remain. The CCITT byte D8 starts with 11011, a white run of 64 in a row of 8 pixels.
    const Case cases[] = {
        {"II and 43", [](Builder& b) { b.magic = 43; }, TIFF_E_NOTTIFFHEADER},
        {"neither II nor MM", [](Builder& b) { b.order = 'X'; }, IMG_E_NOTTIFF},
        {"no width", [](Builder& b) { b.drop(256); }, TIFF_E_TAGMISSING},
        {"width as a rational", [](Builder& b) { b.set(256, 5, 1, Builder::Longs({8, 1})); }, TIFF_E_TAGTYPE},
        {"width as a byte", [](Builder& b) { b.set(256, 1, 1, {8}); }, TIFF_E_TAGTYPE},
        {"no strip offsets", [](Builder& b) { b.drop(273); }, TIFF_E_TAGMISSING},
        {"strip offsets as text", [](Builder& b) { b.set(273, 2, 4, {'8', 0, 0, 0}); }, TIFF_E_TAGTYPE},
        {"no strip offset values", [](Builder& b) { b.set(273, 4, 0, {}); }, TIFF_E_NOSTRIPOFFSETS},
        {"strip past the end", [](Builder& b) { b.longTag(273, 0x7FFFFFF0); }, IMG_E_READ},
        {"fewer strips than rows need", [](Builder& b) { b.longTag(278, 1); }, TIFF_E_STRIP},
        {"JPEG", [](Builder& b) { b.shortTag(259, 7); }, TIFF_E_COMPRESSION},
        {"CCITT group 4", [](Builder& b) { b.shortTag(259, 4); }, TIFF_E_COMPRESSION},
        {"separate planes", [](Builder& b) { b.shortTag(284, 2); }, TIFF_E_PLANAR},
        {"16 bits", [](Builder& b) { b.shortTag(258, 16); }, TIFF_E_BITDEPTH},
        {"two 8-bit samples", [](Builder& b) { b.shortTag(277, 2).set(258, 3, 2, Builder::Shorts({8, 8})); }, TIFF_E_BITDEPTH},
        {"no samples", [](Builder& b) { b.shortTag(277, 0); }, TIFF_E_BITDEPTH},
        {"CCITT at 8 bits", [](Builder& b) { b.shortTag(259, 2); }, TIFF_E_BITDEPTH},
        {"LZW with predictor 3", [](Builder& b) { b.shortTag(259, 5).shortTag(317, 3); }, TIFF_E_PREDICTOR},
        {"LZW code beyond the table", [](Builder& b) { b.shortTag(259, 5); b.data = std::string("\x80\x7F\xF0\x00", 4) + std::string(28, '\0'); }, TIFF_E_CODE},
        {"LZW ends before the row", [](Builder& b) { b.shortTag(259, 5); b.data = std::string("\x80\x10\x60\x20", 4); }, IMG_E_READ},
        {"LZW garbage", [](Builder& b) { b.shortTag(259, 5); b.data = std::string(32, '\xFF'); }, TIFF_E_CODE},
        {"PackBits runs out", [](Builder& b) { b.shortTag(259, 32773); b.tail = std::string("\x80\x05\x01\x02", 4); }, IMG_E_READ},
        {"PackBits run past the row is cut", [](Builder& b) { b.shortTag(259, 32773); b.tail = std::string("\xE1\x07\x80\x00\x09", 5); b.longTag(257, 1); }, 0},
        {"CCITT code that is none", [](Builder& b) { b.shortTag(258, 1).shortTag(259, 2); b.data = std::string(8, '\0'); }, TIFF_E_CODE},
        {"CCITT run longer than the row", [](Builder& b) { b.shortTag(258, 1).shortTag(259, 2); b.data = std::string("\xD8\x00\x00\x00", 4); }, TIFF_E_CODE},
        {"palette without enough colours", [](Builder& b) { b.shortTag(262, 3).set(320, 3, 6, Builder::Shorts({1, 2, 3, 4, 5, 6})); }, TIFF_E_TAGTYPE},
        {"palette as longs", [](Builder& b) { b.shortTag(262, 3).set(320, 4, 2, Builder::Longs({1, 2})); }, TIFF_E_TAGTYPE},
        {"directory past the end", [](Builder& b) { b.set(999, 4, 0x10000000, Builder::Longs({0xFFFFFF00})); }, TIFF_E_DIRECTORY},
        {"value block past the end", [](Builder& b) { b.set(300, 4, 1000, Builder::Longs({8})); b.entries.back().values.resize(4); }, TIFF_E_DIRECTORY},
        {"huge uncompressed image in a small file", [](Builder& b) { b.longTag(256, 30000).longTag(257, 60000); }, IMG_E_READ},
        {"huge LZW image in a small file", [](Builder& b) { b.shortTag(259, 5).longTag(256, 20000).longTag(257, 60000); }, IMG_E_READ},
        {"more pixels than allowed", [](Builder& b) { b.shortTag(259, 5).longTag(256, 30000).longTag(257, 10000); b.data.resize(100000); }, E_OUTOFMEMORY},
        {"rows wider than a strip buffer", [](Builder& b) { b.longTag(256, 40000).longTag(257, 1); b.data.resize(40000); }, TIFF_E_NOSTRIPBUFFER},
        {"no rows", [](Builder& b) { b.longTag(257, 0); }, TIFF_E_STRIP},
        {"byte counts of no known type claiming 4 G entries", [](Builder& b) { b.set(279, 7, 0xFFFFFFFF, {1, 2, 3, 4}); }, 0},
        {"strip offsets claiming more entries than kept", [](Builder& b) { b.set(273, 4, 0xFFFFFFFF, Builder::Longs({8})); }, TIFF_E_DIRECTORY},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits a fresh good file, so its fault is the only one and nothing carries over
        // from the case before.
        Builder b = Builder::Grey();
        c.edit(b);
        const std::string path = dir.file("bad.tif");
        testsupport::writeFile(path, b.bytes());
        ReadResult r;
        EXPECT_EQ(ImageFileRead(path.c_str(), &r.info), c.expect);
        if (c.expect < 0) {
            EXPECT_EQ(r.info.pixels, nullptr);
            EXPECT_EQ(r.info.width, 0u);
        } else {
            // Asserted rather than expected, because the next line reads through the pointer.
            ASSERT_NE(r.info.pixels, nullptr);
            // Only the overlong PackBits run succeeds with a tail. Its E1 means 257 - 225 = 32
            // copies of 07, of which the single row takes eight.
            if (b.tail.size()) { EXPECT_EQ(std::string(reinterpret_cast<char*>(r.info.pixels), 8), std::string(8, '\x07')); }
        }
    }
}

TEST(TiffDamaged, DirectoryEntriesPointingAtOneBlockCannotMultiplyIt) {
    // Many tags each claiming the same large block of the file: the values kept stay bounded by
    // the file's size, so the directory is refused rather than held many times over.
    Builder b = Builder::Grey();
    // Makes room for the shared block: offsets 8 to 50008 lie inside the file, so each entry taken
    // alone is valid.
    b.data.resize(100000, '\x01');
    const uint32_t blockAt = 8;
    std::string f = b.bytes();
    // Append a second directory of 2000 entries, each a 50000-byte block at offset 8, and point
    // the header at it.
    const uint32_t dir2 = static_cast<uint32_t>(f.size());
    auto put16 = [&](uint16_t v) { f.push_back(static_cast<char>(v)); f.push_back(static_cast<char>(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(static_cast<uint16_t>(v)); put16(static_cast<uint16_t>(v >> 16)); };
    put16(2000);
    // Type 1 is a byte, so the 2000 entries together claim 100,000,000 bytes from a file of about
    // 124,000. The tags run upwards from 1000, in the order TIFF wants.
    for (uint16_t i = 0; i < 2000; ++i) {
        put16(static_cast<uint16_t>(1000 + i));
        put16(1);
        put32(50000);
        put32(blockAt);
    }
    put32(0);
    // Overwrites the directory offset in the header, which follows the mark and the magic number.
    // The copy uses the host's byte order, so it matches the file on a little-endian machine. The
    // first directory stays behind as unused bytes.
    std::memcpy(&f[4], &dir2, 4);
    TempDir dir;
    const std::string path = dir.file("many.tif");
    testsupport::writeFile(path, f);
    ReadResult r;
    // The exact code counts: this directory has no width either, so a test for just some failure
    // could also pass on a missing tag.
    EXPECT_EQ(ImageFileRead(path.c_str(), &r.info), TIFF_E_DIRECTORY);
}

TEST(TiffDamaged, CutAnywhereNeverReadsWrong) {
    // Every prefix of good files, LZW and uncompressed: refused with a code, or (for prefixes that
    // still hold everything) read with the right pixels.
    imgtest::Image img = imgtest::Pattern(50, 40, 0, 1);
    tagBASEIMGINFO info = img.info();
    TempDir dir;
    // Uncompressed and LZW, the latter with predictor 2 so that its undoing meets cut data as
    // well.
    for (int compression : {1, 5}) {
        const std::string good = dir.file("good.tif");
        ASSERT_EQ(TiffFileWrite(good.c_str(), &info, compression, compression == 5 ? 2 : 1), 0);
        const std::string whole = testsupport::readFile(good);
        const std::string path = dir.file("cut.tif");
        // Starts with an empty file and tries every length up to 64, which covers the header byte
        // by byte, then every 37th. The whole file is never among them, so each length tried has
        // to be refused.
        for (size_t n = 0; n < whole.size(); n += (n < 64 ? 1 : 37)) {
            testsupport::writeFile(path, whole.substr(0, n));
            ReadResult r;
            const long hr = ImageFileRead(path.c_str(), &r.info);
            ASSERT_LT(hr, 0) << "prefix of " << n << " bytes";
            ASSERT_EQ(r.info.pixels, nullptr);
        }
    }
}
