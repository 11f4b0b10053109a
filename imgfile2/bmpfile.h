// BMP files: 8-bit, one plane, uncompressed, rows stored bottom row first, each row padded with
// zero bytes to a multiple of 4, with a colour table from the descriptor's palette (the
// 256-level grey palette when it has none). Reading delivers the palette indices, top row first,
// rows of the padded length.
#pragma once
#include <vector>

#include "imgfile2/imagefile.h"

struct BmpFileHeader {
    WORD type = 0;  // 'B' 'M' = 0x4D42
    DWORD size = 0;
    WORD reserved1 = 0;
    WORD reserved2 = 0;
    DWORD offBits = 0;  // where the pixels start
};

struct BmpInfoHeader {
    DWORD size = 0;  // 40
    LONG width = 0;
    LONG height = 0;  // positive: bottom row first
    WORD planes = 0;
    WORD bitCount = 0;
    DWORD compression = 0;
    DWORD sizeImage = 0;
    LONG xPelsPerMeter = 0;
    LONG yPelsPerMeter = 0;
    DWORD clrUsed = 0;
    DWORD clrImportant = 0;
};

class NV_EXPORT BmpFile : public ImageFile {
public:
    BmpFile() = default;
    ~BmpFile() override;

    long getInfo(const char* fileName) override;
    long readImage(const char* fileName) override;
    long saveImage(os_buffer* buffer, const tagBASEIMGINFO* info) override;
    long saveImage(const char* fileName, const tagBASEIMGINFO* info) override;

protected:
    long OpenFile(const char* fileName, os_buffer* buffer, int readMode);
    void CloseFile();
    // The headers at the start of the open file fd; fills m_info's size fields (ReadInfo).
    static long ReadHeaders(int fd, BmpFileHeader* fileHeader, BmpInfoHeader* infoHeader);
    long ReadInfo(int fd, BmpFileHeader* fileHeader, BmpInfoHeader* infoHeader);
    // The information header and colour table as written (40 + 4 x entries bytes).
    long CreateDIBHeader(std::vector<BYTE>* header);
    long CreateDefaultPalette();
    long saveImageInDIBFormat(const char* fileName, os_buffer* buffer);

private:
    long save(const char* fileName, os_buffer* buffer, const tagBASEIMGINFO* info);
    ImgPalette* m_defaultPalette = nullptr;
};
