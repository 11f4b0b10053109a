// TIFF files: reading the image, or a region of it, into 8-bit grey pixels.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imgfile2/tifffile.h"
#include "imgfile2/tiffcodec.h"
#include "imgfile2/tiffformat.h"

using namespace imgfile2;

namespace {

// The grey value of each sample of a single-sample image, when it is not the sample itself:
// inverted for white-is-zero, the intensity of the colour map for palette images. Gives 1 when
// a map applies, 0 when not.
long BuildGreyMap(const TiffFile::Desc& d, BYTE map[256]) {
    // The map is indexed by the byte UnpackRow delivers, not by the raw sample, because ReadTiff
    // applies it after unpacking. That is why all 256 slots are filled even for a 1-bit image.
    const DWORD bpp = d.bitsPerPixel;
    if (d.samplesPerPixel != 1 || bpp > 8) return 0;
    if (d.photometric == 0) {
        for (int v = 0; v < 256; ++v) map[v] = static_cast<BYTE>(255 - v);
        return 1;
    }
    // A palette image without a colour map gets no map, so its unpacked indices go out as grey.
    if (d.photometric != 3 || d.colorMap.empty()) return 0;
    const size_t entries = size_t{1} << bpp;
    // The map holds all reds, then all greens, then all blues. A 4-bit image has 16 entries and
    // needs 48 values; a shorter map would be read past its end.
    if (d.colorMap.size() < 3 * entries) return TIFF_E_TAGTYPE;
    auto intensity = [&](size_t k) {
        // Entries are 16-bit, so the sum needs 32 bits. The mean's high byte is the grey: 65535,
        // 0, 0 averages to 21845 and gives 85.
        const uint32_t sum = static_cast<uint32_t>(d.colorMap[k]) + d.colorMap[entries + k] + d.colorMap[2 * entries + k];
        return static_cast<BYTE>((sum / 3) >> 8);
    };
    const int m = kUnpackMul[bpp];
    // Sample k arrives as k * m, so entry k fills the slots from there up to the next sample's
    // value. With m = 17, entry 2 fills 34 to 50. The last entry runs to 255, which leaves no slot
    // unset.
    for (size_t k = 0; k < entries; ++k) {
        const size_t from = k * static_cast<size_t>(m);
        const size_t to = k + 1 < entries ? (k + 1) * static_cast<size_t>(m) : 256;
        for (size_t v = from; v < to && v < 256; ++v) map[v] = intensity(k);
    }
    return 1;
}

// One packed row of the file as 8-bit grey: the first sample of 24-bit pixels, smaller samples
// spread over 0..255.
void UnpackRow(const BYTE* in, uint64_t width, DWORD bpp, BYTE* out) {
    if (bpp == 8) {
        std::memcpy(out, in, width);
    } else if (bpp == 24) {
        for (uint64_t x = 0; x < width; ++x) out[x] = in[3 * x];
    } else {
        const int m = kUnpackMul[bpp];
        for (uint64_t x = 0; x < width; ++x) out[x] = static_cast<BYTE>(GetSample(in, x, bpp) * m);
    }
}

}  // namespace

// Judges the claimed size against the file's length before memory is spent on it. ReadTiff repeats
// the check because read_tiff opens the file and reads its tags anew.
long TiffFile::CheckImageSize(const Desc& d) const {
    if (d.width == 0 || d.height == 0) return TIFF_E_STRIP;
    // One unpacked row must fit the strip buffer. ReadTiff divides the buffer size by the width
    // and relies on getting at least one row.
    if (d.width > kStripBufferMax) return TIFF_E_NOSTRIPBUFFER;
    // Rows are padded to whole bytes: 10 pixels of 1 bit take 2 bytes.
    const uint64_t rowBytes = (static_cast<uint64_t>(d.width) * d.bitsPerPixel + 7) / 8;
    const uint64_t data = rowBytes * d.height;
    bool fits = true;
    switch (d.compression) {
    case kCompressionNone: fits = data <= m_fileSize; break;
    case kCompressionCcitt: fits = d.height <= m_fileSize; break;  // every row starts on a new byte
    case kCompressionLzw: fits = data <= m_fileSize * kLzwRatio; break;
    case kCompressionPackBits: fits = data <= m_fileSize * kPackBitsRatio; break;
    default: return TIFF_E_COMPRESSION;
    }
    if (!fits) return IMG_E_READ;
    // At the full width of 32000, 8388 rows pass and 8389 are refused.
    return static_cast<uint64_t>(d.width) * d.height > kMaxPixels ? E_OUTOFMEMORY : 0;
}

long TiffFile::readImage(const char* fileName) {
    long r = getInfo(fileName);
    if (r < 0) return r;
    r = CheckImageSize(m_desc);
    if (r < 0) {
        // Cleared so that a failed read does not leave the object describing an image it has no
        // pixels for.
        std::memset(&m_info, 0, sizeof(m_info));
        return r;
    }
    const uint64_t size = static_cast<uint64_t>(m_info.width) * m_info.height;
    BYTE* pixels = static_cast<BYTE*>(std::malloc(size));
    if (!pixels) {
        std::memset(&m_info, 0, sizeof(m_info));
        return E_OUTOFMEMORY;
    }
    // read_tiff writes through m_info.pixels, so the buffer must be attached before the call.
    // After success it stays with the object and, coming from malloc, has to be released with
    // free.
    m_info.pixels = pixels;
    m_info.dataSize = static_cast<DWORD>(size);
    tiff_open_info req;
    req.srcRight = req.dstRight = static_cast<LONG>(m_info.width);
    req.srcBottom = req.dstBottom = static_cast<LONG>(m_info.height);
    r = read_tiff(fileName, &req);
    if (r < 0) {
        std::free(pixels);
        std::memset(&m_info, 0, sizeof(m_info));
    }
    return r;
}

long TiffFile::read_tiff(const char* fileName, const tiff_open_info* request) {
    if (!request) return TIFF_E_NOREADREQUEST;
    long r = TOpenFile(fileName, nullptr, 1);
    if (r < 0) return r;
    r = tiff_readtags(&m_desc, true);
    if (r >= 0) {
        // The decoder takes the open file and the compression and width just read, so it can be
        // made only after both steps above have succeeded.
        m_reader = new (std::nothrow)
            TiffRowDecoder(static_cast<CFileCache*>(m_file), m_desc.compression, m_desc.width, m_fileSize);
        if (!m_reader) r = E_OUTOFMEMORY;
    }
    if (r >= 0) r = ReadTiff(request);
    // Reached on success and on every failure after the opening, so the file does not stay open.
    TCloseFile();
    return r;
}

long TiffFile::ReadTiff(const tiff_open_info* req) {
    if (!req) return TIFF_E_NOREADREQUEST;
    if (!m_info.pixels) return TIFF_E_NOIMAGE;
    const Desc& d = m_desc;
    if (d.planar != 1) return TIFF_E_PLANAR;
    const DWORD bpp = d.bitsPerPixel;
    if (!((bpp >= 1 && bpp <= 8) || bpp == 24)) return TIFF_E_BITDEPTH;
    if (d.compression == kCompressionCcitt && bpp != 1) return TIFF_E_BITDEPTH;
    // The predictor matters only for LZW; with other compressions the tag's value is ignored.
    if (d.compression == kCompressionLzw && d.predictor != kPredictorNone && d.predictor != kPredictorHorizontal)
        return TIFF_E_PREDICTOR;
    long r = CheckImageSize(d);
    if (r < 0) return r;

    // Clip the source to the file's image and the destination to the object's image.
    const int64_t sl = std::max<int64_t>(req->srcLeft, 0), st = std::max<int64_t>(req->srcTop, 0);
    const int64_t sr = std::min<int64_t>(req->srcRight, d.width), sb = std::min<int64_t>(req->srcBottom, d.height);
    const int64_t dl = std::max<int64_t>(req->dstLeft, 0), dt = std::max<int64_t>(req->dstTop, 0);
    const int64_t dr = std::min<int64_t>(req->dstRight, m_info.width);
    const int64_t db = std::min<int64_t>(req->dstBottom, m_info.height);
    // Nothing is scaled: the smaller of the two clipped regions is copied, so a source 100 wide
    // and a destination 60 wide give 60 columns. Inverted regions, and those wholly outside, come
    // out as zero or negative and are refused below.
    const int64_t cw = std::min(sr - sl, dr - dl), ch = std::min(sb - st, db - dt);
    if (cw <= 0 || ch <= 0) return TIFF_E_REGION;

    BYTE map[256];
    const long useMap = BuildGreyMap(d, map);
    if (useMap < 0) return useMap;

    // Strip buffer: rows of the file's width, at most 32000 bytes, halved while it cannot be had.
    uint64_t rows = std::min<uint64_t>(static_cast<uint64_t>(ch), kStripBufferMax / d.width);
    BYTE* strip = nullptr;
    while (rows > 0) {
        strip = static_cast<BYTE*>(std::malloc(rows * d.width));
        if (strip) break;
        rows /= 2;
    }
    if (!strip) return TIFF_E_NOSTRIPBUFFER;
    r = 0;
    // With a file width of 1000 the buffer holds 32 rows, so 70 rows go in passes of 32, 32 and 6.
    // Passes ascend, which lets the decoder carry on within a strip instead of starting it again.
    for (int64_t done = 0; done < ch && r >= 0;) {
        const DWORD n = static_cast<DWORD>(std::min<int64_t>(static_cast<int64_t>(rows), ch - done));
        r = TReadImage(strip, static_cast<DWORD>(st + done), n);
        if (r < 0) break;
        for (DWORD i = 0; i < n; ++i) {
            // The buffer holds full file rows, so the left crop is applied here; the destination
            // steps by the image's own pitch.
            BYTE* src = strip + static_cast<uint64_t>(i) * d.width + sl;
            BYTE* dst = m_info.pixels + static_cast<uint64_t>(dt + done + i) * m_info.pitch + dl;
            if (useMap)
                for (int64_t x = 0; x < cw; ++x) dst[x] = map[src[x]];
            else
                std::memcpy(dst, src, static_cast<size_t>(cw));
        }
        done += n;
    }
    std::free(strip);
    return r < 0 ? r : 0;
}

long TiffFile::TReadImage(BYTE* buffer, DWORD firstRow, DWORD rows) {
    if (!buffer) return TIFF_E_NOBUFFER;
    if (!m_reader || !m_file) return E_UNEXPECTED;
    const Desc& d = m_desc;
    if (d.planar != 1) return TIFF_E_PLANAR;
    // The sum is formed in 64 bits so that it cannot wrap, and zero rows per strip would divide by
    // zero below.
    if (static_cast<uint64_t>(firstRow) + rows > d.height || d.rowsPerStrip == 0) return TIFF_E_STRIP;
    const DWORD bpp = d.bitsPerPixel;
    if (!((bpp >= 1 && bpp <= 8) || bpp == 24)) return TIFF_E_BITDEPTH;
    const size_t rowBytes = static_cast<size_t>((static_cast<uint64_t>(d.width) * bpp + 7) / 8);
    TiffRowDecoder& rd = *m_reader;
    BYTE* in = nullptr;
    long r = rd.RowBuffer(rowBytes, &in);
    if (r < 0) return r;
    const bool predictor = d.compression == kCompressionLzw && d.predictor == kPredictorHorizontal;
    // 8-bit rows need no unpacking: a wanted row is decoded straight into its place.
    const bool direct = bpp == 8;
    for (DWORD row = firstRow; row < firstRow + rows; ++row) {
        const DWORD strip = row / d.rowsPerStrip;
        if (strip >= d.stripOffsets.size()) return TIFF_E_STRIP;
        // Decoding only runs forward, so a strip is started again when the wanted row lies behind
        // the decoder, and otherwise continued.
        if (static_cast<long>(strip) != rd.strip() || row < rd.nextRow()) {
            if (TSeek(d.stripOffsets[strip]) < 0) return IMG_E_READ;
            const uint64_t byteCount = strip < d.stripByteCounts.size() ? d.stripByteCounts[strip] : 0;
            rd.StartStrip(static_cast<long>(strip), strip * d.rowsPerStrip, byteCount);
        }
        // Rows before the one asked for are decoded and dropped.
        while (rd.nextRow() <= row) {
            // With 8 rows per strip, row 19 is in strip 2, which starts at row 16: rows 16 to 18
            // go to the scratch row and only row 19 reaches the caller's buffer.
            const bool wanted = rd.nextRow() == row;
            BYTE* const out = buffer + static_cast<uint64_t>(row - firstRow) * d.width;
            BYTE* const decoded = wanted && direct ? out : in;
            r = rd.ReadRow(decoded, rowBytes);
            if (r < 0) return r;
            if (!wanted) continue;
            // Differences are taken within one row, so dropped rows need no summing. It must
            // happen before unpacking, because the differences are between the samples as stored.
            if (predictor) AccumulateRow(decoded, rowBytes, d.width, bpp);
            if (!direct) UnpackRow(decoded, d.width, bpp, out);
        }
    }
    return 0;
}
