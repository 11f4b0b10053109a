// TIFF files. The writer makes single-image, single-sample TIFF 6.0 files of 1 to 8 bits per
// pixel, uncompressed or LZW (optionally with horizontal differencing), in strips of about 10000
// bytes. The reader takes the first image of a grey, bilevel, palette or RGB file in either byte
// order, uncompressed, CCITT modified Huffman, LZW (with or without the predictor) or PackBits,
// and always delivers 8-bit grey pixels, one byte per pixel, pitch = width.
#pragma once
#include <cstdint>
#include <vector>

#include "imgfile2/imagefile.h"

namespace imgfile2 {
class TiffRowDecoder;
}

// Save request: region (right and bottom exclusive), bits per sample, photometric flag (nonzero:
// PhotometricInterpretation 1), byte-order flag (nonzero: II, zero: MM), compression, predictor.
struct tiff_save_info {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    WORD bitsPerSample = 8;
    WORD photometric = 1;
    WORD byteOrder = 1;
    WORD compression = 1;
    WORD predictor = 1;
};

// Read request: the source region in the file's image, the destination region in the object's
// image (right and bottom exclusive).
struct tiff_open_info {
    LONG srcLeft = 0, srcTop = 0, srcRight = 0, srcBottom = 0;
    LONG dstLeft = 0, dstTop = 0, dstRight = 0, dstBottom = 0;
};

struct tiff_stats_info {
    DWORD width = 0;
    DWORD height = 0;
    WORD bitsPerPixel = 0;  // sum of the bits per sample
    WORD photometric = 0;
    BYTE reserved[14] = {};
};

class NV_EXPORT TiffFile : public ImageFile {
public:
    TiffFile();
    ~TiffFile() override;

    long getInfo(const char* fileName) override;
    long readImage(const char* fileName) override;
    long saveImage(os_buffer* buffer, const tagBASEIMGINFO* info) override;
    long saveImage(const char* fileName, const tagBASEIMGINFO* info) override;

    virtual long saveImage(const char* fileName, os_buffer* buffer, const tagBASEIMGINFO* info, int compression,
                           int predictor);
    virtual long tiff_info(const char* fileName, tiff_stats_info* stats);
    // Reads a region of the file into the object's image (m_info must describe a buffer).
    virtual long read_tiff(const char* fileName, const tiff_open_info* request);
    virtual long save_tiff(const char* fileName, os_buffer* buffer, const tiff_save_info* request);

    // One entry of the tag list; values as they are in memory (host order).
    struct Tag {
        WORD tag = 0;
        WORD type = 0;
        DWORD count = 0;
        std::vector<BYTE> values;
    };

    // The description of the file's image, from its tags.
    struct Desc {
        DWORD width = 0, height = 0, rowsPerStrip = 0;
        DWORD samplesPerPixel = 1;
        DWORD bitsPerPixel = 0;  // sum of the bits per sample
        DWORD firstBitsPerSample = 1;
        DWORD planar = 1, compression = 1, predictor = 1, photometric = 1;
        std::vector<uint16_t> colorMap;
        std::vector<uint32_t> stripOffsets;
        std::vector<uint32_t> stripByteCounts;
    };

protected:
    // Files and the tag list.
    long TOpenFile(const char* fileName, os_buffer* buffer, int readMode);
    void TCloseFile();
    long TSeek(uint64_t offset);
    long TReadHeader();
    long TReadTags(uint64_t directoryOffset);
    long TWriteHeader(uint32_t directoryOffset);
    long TWriteTags(uint32_t offset);
    // The 8-byte header, and the directory of the tag list (with its value blocks) as they stand
    // in the file when the directory starts at offset (IMG_E_WRITE when a value lies beyond 4 GiB).
    void BuildHeader(uint32_t directoryOffset, BYTE* header) const;
    long BuildTags(uint32_t offset, std::vector<BYTE>* directory) const;
    void PutTag(WORD tag, WORD type, DWORD count, const void* values);
    // The tags of an 8-bit grey image's layout, and those every written image ends with.
    void PutLayoutTags(uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint16_t compression,
                       uint16_t bitsPerSample, uint16_t predictor);
    void PutClosingTags(bool photometric);
    const Tag* FindTag(WORD tag) const;
    // A numeric value of a tag (BYTE, SHORT or LONG): 0, TIFF_E_TAGMISSING, TIFF_E_TAGTYPE.
    long TagValue(WORD tag, DWORD index, uint32_t* value, bool allowByte = true) const;
    // The first value of a tag that may be absent; *value is left as it is when the tag is absent.
    long OptionalTagValue(WORD tag, DWORD* value) const;
    long tiff_readtags(Desc* desc, bool needStrips);

    // Writing.
    long WriteTiff(const tiff_save_info* request);
    // Uncompressed 8-bit rows: the file is laid out in advance and goes out in one gathered write
    // of the header, the rows straight from the image and the directory.
    long WriteRawTiff(const tiff_save_info* request, uint64_t rowsPerStrip);
    long TWriteImageStrip(uint32_t* offset, const BYTE* stripBuffer, DWORD strip, DWORD rows);
    // Enters a written strip in StripOffsets and StripByteCounts.
    void RecordStrip(DWORD strip, uint32_t offset, uint32_t byteCount);

    // Reading.
    long ReadTiff(const tiff_open_info* request);
    long TReadImage(BYTE* buffer, DWORD firstRow, DWORD rows);
    long CheckImageSize(const Desc& desc) const;

private:
    long ReadSampleTags(Desc* desc);
    long ReadStripTags(Desc* desc);

    bool m_bigEndian = false;
    uint64_t m_baseOffset = 0;  // where the TIFF data starts in a buffer being written
    uint64_t m_fileSize = 0;    // of the file being read
    std::vector<Tag> m_tags;
    Desc m_desc;
    imgfile2::TiffRowDecoder* m_reader = nullptr;  // decoder of one read
};
