// TIFF files: writing an image, or a region of it, to a file or a byte buffer.
#include <sys/uio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imgfile2/tifffile.h"
#include "imgfile2/tiffcodec.h"
#include "imgfile2/tiffformat.h"

using namespace imgfile2;

namespace {

// Image data starts right behind the header, so this is also the offset of the first strip in
// WriteRawTiff.
constexpr uint64_t kHeaderBytes = 8;

}  // namespace

long TiffFile::saveImage(os_buffer* buffer, const tagBASEIMGINFO* info) {
    if (!buffer) return E_INVALIDARG;
    // Compression 1 and predictor 1 mean neither is used, so an 8-bit image takes the WriteRawTiff
    // path.
    return saveImage(nullptr, buffer, info, 1, 1);
}

long TiffFile::saveImage(const char* fileName, const tagBASEIMGINFO* info) {
    return saveImage(fileName, nullptr, info, 1, 1);
}

long TiffFile::saveImage(const char* fileName, os_buffer* buffer, const tagBASEIMGINFO* info, int compression,
                         int predictor) {
    if (!info || (!buffer && (!fileName || !*fileName))) return E_INVALIDARG;
    if (!info->pixels) return E_INVALIDARG;
    // Only the description is copied; the pixels remain the caller's and must stay valid until
    // save_tiff returns.
    m_info = *info;
    tiff_save_info req;
    req.left = 0;
    req.top = 0;
    req.right = static_cast<LONG>(std::min<DWORD>(info->width, 0x7FFFFFFF));
    req.bottom = static_cast<LONG>(std::min<DWORD>(info->height, 0x7FFFFFFF));
    // Limited before narrowing, since a plain cast would turn 65544 into a valid-looking 8.
    // WriteTiff refuses 0xFFFF.
    req.bitsPerSample = static_cast<WORD>(std::min<DWORD>(info->bitsPerPixel, 0xFFFF));
    req.photometric = 1;
    req.byteOrder = 1;
    // Out-of-range values become 0xFFFF, which is refused later, instead of wrapping to a
    // supported number: 65537 would otherwise become 1.
    req.compression = static_cast<WORD>(compression < 0 || compression > 0xFFFF ? 0xFFFF : compression);
    req.predictor = static_cast<WORD>(predictor < 0 || predictor > 0xFFFF ? 0xFFFF : predictor);
    // The buffer wins when both targets are given. save_tiff prefers the name, so the name is
    // withheld here.
    long r = save_tiff(buffer ? nullptr : fileName, buffer, &req);
    // Drops the borrowed pixel pointer, so the object does not hold on to the caller's memory.
    std::memset(&m_info, 0, sizeof(m_info));
    return r;
}

long TiffFile::save_tiff(const char* fileName, os_buffer* buffer, const tiff_save_info* request) {
    if (!request) return E_UNEXPECTED;
    TCloseFile();
    if (!m_info.pixels) return E_INVALIDARG;
    const int64_t W = m_info.width, H = m_info.height;
    tiff_save_info req = *request;
    // The region has to overlap the image before it is clipped: in an image 100 wide, -10 to 50
    // becomes 0 to 50, while a left edge of 100 is refused.
    if (!(req.left < W && req.right > 0 && req.top < H && req.bottom > 0)) return TIFF_E_REGION;
    req.left = static_cast<LONG>(std::max<int64_t>(req.left, 0));
    req.top = static_cast<LONG>(std::max<int64_t>(req.top, 0));
    req.right = static_cast<LONG>(std::min<int64_t>(req.right, W));
    req.bottom = static_cast<LONG>(std::min<int64_t>(req.bottom, H));
    // Catches inverted regions, such as left 60 and right 40, which pass the overlap test.
    // WriteTiff subtracts the edges as unsigned numbers and needs right and bottom to be the
    // larger.
    if (req.left >= req.right || req.top >= req.bottom) return TIFF_E_STRIP;

    const bool toFile = fileName && *fileName;
    long r = TOpenFile(toFile ? fileName : nullptr, toFile ? nullptr : buffer, 0);
    if (r < 0) return r;
    // Has to be set before WriteTiff, which produces the header and tags in this byte order.
    m_bigEndian = req.byteOrder == 0;
    r = WriteTiff(&req);
    // The new file takes the name only when every byte of it is written: a failed write never
    // leaves a part of a file there, and an older file of that name stays as it was.
    if (toFile) {
        if (r >= 0 && m_file->Commit() != 0) r = IMG_E_WRITE;
        else if (r < 0) m_file->Discard();
    }
    TCloseFile();
    return r;
}

long TiffFile::WriteTiff(const tiff_save_info* req) {
    if (!req) return TIFF_E_NOSAVEREQUEST;
    const uint32_t w = static_cast<uint32_t>(req->right - req->left);
    const uint32_t h = static_cast<uint32_t>(req->bottom - req->top);
    const unsigned bits = req->bitsPerSample;
    if (bits > 8) return TIFF_E_BITSPERSAMPLE;
    if (bits == 0) return TIFF_E_BITDEPTH;
    if (req->predictor != kPredictorNone && req->predictor != kPredictorHorizontal) return TIFF_E_PREDICTOR;
    const uint64_t rowBytes = (static_cast<uint64_t>(w) * bits + 7) / 8;
    uint64_t rowsPerStrip = rowBytes >= 10000 ? 1 : 10000 / rowBytes;
    // The buffer holds one byte per pixel whatever the depth, so it can be the tighter limit. At
    // width 300 and 1 bit, 10000 bytes would take 263 rows of 38 bytes, but only 106 unpacked rows
    // fit. A width above 32000 gives 0 rows and ends in TIFF_E_NOSTRIPBUFFER.
    uint64_t rows = std::min<uint64_t>(rowsPerStrip, kStripBufferMax / w);
    if (req->compression == kCompressionNone && bits == 8) {
        // No strip buffer is needed: the rows go out as they stand in the image.
        if (rows == 0) return TIFF_E_NOSTRIPBUFFER;
        return WriteRawTiff(req, rows);
    }
    BYTE* strip = nullptr;
    while (rows > 0) {
        strip = static_cast<BYTE*>(std::malloc(rows * w));
        if (strip) break;
        rows /= 2;
    }
    if (!strip) return TIFF_E_NOSTRIPBUFFER;
    // The strip height follows the buffer that was actually obtained; the RowsPerStrip tag and the
    // strip count below must both agree with it.
    rowsPerStrip = rows;

    const uint32_t rps32 = static_cast<uint32_t>(rowsPerStrip);
    // These tags must be in place before the first strip, because TWriteImageStrip takes the
    // image's layout from them.
    PutLayoutTags(w, h, rps32, req->compression, static_cast<uint16_t>(bits), req->predictor);

    long r = 0;
    // Leaves room for the header, which is written last, when the directory's position is known.
    uint32_t offset = 8;
    const uint32_t fullStrips = static_cast<uint32_t>(h / rowsPerStrip);
    const uint32_t lastRows = static_cast<uint32_t>(h % rowsPerStrip);
    // 70 rows at 33 per strip make two full strips and a last one of 4 rows.
    const uint32_t strips = fullStrips + (lastRows ? 1 : 0);
    for (uint32_t s = 0; s < strips && r >= 0; ++s) {
        const uint32_t n = s < fullStrips ? rps32 : lastRows;
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t y = static_cast<uint64_t>(req->top) + static_cast<uint64_t>(s) * rowsPerStrip + i;
            // Packs the region's rows closely, w bytes apart, which is the layout TWriteImageStrip
            // expects.
            std::memcpy(strip + static_cast<uint64_t>(i) * w, m_info.pixels + y * m_info.pitch + req->left, w);
        }
        r = TWriteImageStrip(&offset, strip, s, n);
    }
    std::free(strip);
    if (r < 0) return r;
    PutClosingTags(req->photometric != 0);
    // Each strip has moved offset past its own data, so the directory lands directly behind the
    // last strip and the header then points to it.
    r = TWriteTags(offset);
    if (r < 0) return r;
    return TWriteHeader(offset);
}

// PutTag receives untyped pointers, so each variable must be as wide as its field type: four bytes
// for LONG, two for SHORT.
void TiffFile::PutLayoutTags(uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint16_t compression,
                             uint16_t bitsPerSample, uint16_t predictor) {
    const uint16_t one = 1;
    PutTag(TAG_ROWSPERSTRIP, TIFF_LONG, 1, &rowsPerStrip);
    PutTag(TAG_IMAGEWIDTH, TIFF_LONG, 1, &width);
    PutTag(TAG_IMAGELENGTH, TIFF_LONG, 1, &height);
    PutTag(TAG_COMPRESSION, TIFF_SHORT, 1, &compression);
    PutTag(TAG_PLANARCONFIG, TIFF_SHORT, 1, &one);
    PutTag(TAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, &one);
    PutTag(TAG_BITSPERSAMPLE, TIFF_SHORT, 1, &bitsPerSample);
    PutTag(TAG_PREDICTOR, TIFF_SHORT, 1, &predictor);
}

void TiffFile::PutClosingTags(bool photometric) {
    const uint16_t interpretation = photometric ? 1 : 0;
    const uint32_t zero = 0;
    PutTag(TAG_PHOTOMETRIC, TIFF_SHORT, 1, &interpretation);
    PutTag(TAG_NEWSUBFILETYPE, TIFF_LONG, 1, &zero);
}

long TiffFile::WriteRawTiff(const tiff_save_info* req, uint64_t rowsPerStrip) {
    const uint32_t w = static_cast<uint32_t>(req->right - req->left);
    const uint32_t h = static_cast<uint32_t>(req->bottom - req->top);
    const uint64_t imageBytes = static_cast<uint64_t>(w) * h;
    // The directory starts at 8 plus the image bytes, and that sum too must fit 32 bits.
    if (imageBytes > 0xFFFFFFFFull - kHeaderBytes) return IMG_E_WRITE;  // offsets are 32-bit
    PutLayoutTags(w, h, static_cast<uint32_t>(rowsPerStrip), req->compression, 8, req->predictor);
    // Strip s holds rows s x rowsPerStrip on, right behind the one before it.
    const uint64_t strips = (h + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<uint32_t> offsets, counts;
    std::vector<BYTE> directory;
    std::vector<iovec> pieces;
    try {
        offsets.resize(strips);
        counts.resize(strips);
        // The list is sent whenever it is full, so with this reserve the later additions need no
        // new memory.
        pieces.reserve(kPiecesPerWrite);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // For 70 rows of 300 pixels at 33 rows per strip, the offsets are 8, 9908 and 19808, the last
    // strip counts 1200 bytes, and the directory starts at 21008.
    for (uint64_t s = 0; s < strips; ++s) {
        const uint64_t rows = std::min<uint64_t>(rowsPerStrip, h - s * rowsPerStrip);
        offsets[s] = static_cast<uint32_t>(kHeaderBytes + s * rowsPerStrip * w);
        counts[s] = static_cast<uint32_t>(rows * w);
    }
    PutTag(TAG_STRIPOFFSETS, TIFF_LONG, static_cast<DWORD>(strips), offsets.data());
    PutTag(TAG_STRIPBYTECOUNTS, TIFF_LONG, static_cast<DWORD>(strips), counts.data());
    PutClosingTags(req->photometric != 0);
    const uint32_t directoryAt = static_cast<uint32_t>(kHeaderBytes + imageBytes);
    // The strip and closing tags must already be in the list, as the directory is built from it
    // here and is not touched again.
    long r = BuildTags(directoryAt, &directory);
    if (r < 0) return r;
    BYTE header[kHeaderBytes];
    BuildHeader(directoryAt, header);

    // As many pieces a call as the system takes in one.
    auto send = [&] {
        uint64_t expected = 0;
        for (const iovec& p : pieces) expected += p.iov_len;
        // A short write counts as a failure: the total must match exactly, since the offsets
        // already computed assume that every byte is in place.
        const long written = m_file->WriteGather(pieces.data(), static_cast<int>(pieces.size()));
        pieces.clear();
        return written >= 0 && static_cast<uint64_t>(written) == expected;
    };
    // The pieces only point at the header, the image rows and the directory, so all of these must
    // stay unchanged until they are sent.
    pieces.push_back(iovec{header, kHeaderBytes});
    for (uint64_t y = static_cast<uint64_t>(req->top); y < static_cast<uint64_t>(req->bottom); ++y) {
        if (pieces.size() + 1 > kPiecesPerWrite && !send()) return IMG_E_WRITE;
        // Just w bytes of each row are listed, which leaves out the pitch padding and the columns
        // outside the region.
        pieces.push_back(iovec{m_info.pixels + y * m_info.pitch + req->left, w});
    }
    if (pieces.size() + 1 > kPiecesPerWrite && !send()) return IMG_E_WRITE;
    pieces.push_back(iovec{directory.data(), directory.size()});
    return send() ? 0 : IMG_E_WRITE;
}

// Takes the layout from the tag list, not from parameters, and on success advances *offset past
// the strip. The buffer must hold the given number of rows, one byte per pixel, w bytes apart.
long TiffFile::TWriteImageStrip(uint32_t* offset, const BYTE* stripBuffer, DWORD strip, DWORD rows) {
    if (!stripBuffer) return TIFF_E_NOBUFFER;
    uint32_t rps, w, h, compression, planar, spp, bits;
    long r;
    if ((r = TagValue(TAG_ROWSPERSTRIP, 0, &rps, false)) < 0 || (r = TagValue(TAG_IMAGEWIDTH, 0, &w, false)) < 0 ||
        (r = TagValue(TAG_IMAGELENGTH, 0, &h, false)) < 0 || (r = TagValue(TAG_COMPRESSION, 0, &compression)) < 0 ||
        (r = TagValue(TAG_PLANARCONFIG, 0, &planar)) < 0 || (r = TagValue(TAG_SAMPLESPERPIXEL, 0, &spp)) < 0 ||
        (r = TagValue(TAG_BITSPERSAMPLE, 0, &bits)) < 0)
        return r;
    // A strip height above the image height means one strip: 20 rows with a RowsPerStrip of 33 are
    // treated as 20 per strip.
    if (rps > h) rps = h;
    if (rps == 0 || strip >= (static_cast<uint64_t>(h) + rps - 1) / rps) return TIFF_E_STRIP;
    if (bits == 0 || bits > 8) return TIFF_E_BITDEPTH;
    if (compression != kCompressionNone && compression != kCompressionLzw) return TIFF_E_COMPRESSION;
    uint32_t predictor = kPredictorNone;
    // The result is not checked, because a missing Predictor tag is no error here.
    TagValue(TAG_PREDICTOR, 0, &predictor);
    if (TSeek(*offset) < 0) return IMG_E_WRITE;

    const size_t rowBytes = (static_cast<size_t>(w) * bits + 7) / 8;
    std::vector<BYTE> packed(rowBytes);
    std::unique_ptr<LzwEncoder> lzw;
    if (compression == kCompressionLzw) {
        lzw.reset(new (std::nothrow) LzwEncoder());
        if (!lzw) return E_OUTOFMEMORY;
        // Each strip gets a freshly started encoder, so it can be decoded without the strips
        // before it.
        lzw->Start();
    }
    uint64_t written = 0;
    for (DWORD i = 0; i < rows; ++i) {
        const BYTE* src = stripBuffer + static_cast<uint64_t>(i) * w;
        // This case needs no copy. Differencing changes the row in place, so it has to work on
        // packed and leave the caller's buffer alone.
        if (lzw && bits == 8 && predictor != kPredictorHorizontal) {
            lzw->Feed(src, rowBytes);  // the row as it stands
            continue;
        }
        if (bits == 8) {
            std::memcpy(packed.data(), src, rowBytes);
        } else {
            // Clears the unused bits at the row's end as well: 10 pixels of 1 bit leave 6 of them
            // in the second byte.
            std::memset(packed.data(), 0, rowBytes);
            // Keeps the high bits of the grey value without rounding: 200 becomes 12 at 4 bits.
            for (uint32_t x = 0; x < w; ++x) SetSample(packed.data(), x, bits, src[x] >> (8 - bits));
        }
        if (!lzw) {
            if (m_file->Write(packed.data(), static_cast<long>(rowBytes)) != static_cast<long>(rowBytes))
                return IMG_E_WRITE;
            written += rowBytes;
            continue;
        }
        // Differencing comes after packing, so it works on the samples at their stored depth, the
        // reverse of the reader's order.
        if (predictor == kPredictorHorizontal) DifferenceRow(packed.data(), rowBytes, w, bits);
        lzw->Feed(packed.data(), rowBytes);
    }
    if (lzw) {
        // Finish must come before size and data are used, so that the end of the compressed stream
        // is included.
        lzw->Finish();
        const long n = static_cast<long>(lzw->size());
        if (m_file->Write(lzw->data(), n) != n) return IMG_E_WRITE;
        written = lzw->size();
    }
    // Checked before the strip is recorded, so that a wrapped 32-bit offset never enters the tags.
    // The error makes save_tiff discard a file being written.
    if (written > 0xFFFFFFFFull - *offset) return IMG_E_WRITE;
    RecordStrip(strip, *offset, static_cast<uint32_t>(written));
    *offset += static_cast<uint32_t>(written);
    return 0;
}

void TiffFile::RecordStrip(DWORD strip, uint32_t offset, uint32_t byteCount) {
    for (WORD tag : {TAG_STRIPOFFSETS, TAG_STRIPBYTECOUNTS}) {
        const Tag* t = FindTag(tag);
        std::vector<uint32_t> values;
        if (t) {
            // The values are copied out first because PutTag below changes the list that t points
            // into.
            values.resize(t->values.size() / 4);
            if (!values.empty()) std::memcpy(values.data(), t->values.data(), values.size() * 4);
        }
        // The first strip finds no tag and starts a list of one. A strip beyond the end extends
        // the list, with zeros for any strips skipped.
        if (values.size() < strip + 1) values.resize(strip + 1, 0);
        values[strip] = tag == TAG_STRIPOFFSETS ? offset : byteCount;
        PutTag(tag, TIFF_LONG, static_cast<DWORD>(values.size()), values.data());
    }
}
