// Image files of the utility library: 8-bit grey camera images as BMP or TIFF files, or as BMP or
// TIFF data in a growable byte buffer (os_buffer).
//
// Callers describe an image with tagBASEIMGINFO and call one of the entry points below, which
// pick the format by the file name's extension (".TIF" or ".BMP", any case; nothing else) or by
// an IMGDef value, and hand the work to a format class derived from ImageFile: BmpFile or
// TiffFile. Every result is an HRESULT-style long: 0 (or another non-negative value) on success,
// a failure code otherwise. Nothing here throws, and a damaged or hostile file gives a failure
// code, never a crash, an endless loop or an allocation out of proportion to the file.
//
// Pixel buffers handed out by the reading functions are allocated with malloc; the caller frees
// them with free.
#pragma once
#include <cstdint>

#include "local/talfile.h"
#include "platform/wintypes.h"

// Failure codes of the image files (interface facility).
constexpr HRESULT IMG_E_FILENOTFOUND = static_cast<HRESULT>(0x80040CA0u);  // the file to read is not there
constexpr HRESULT IMG_E_READ = static_cast<HRESULT>(0x80040CA1u);          // fewer bytes than needed
constexpr HRESULT IMG_E_WRITE = static_cast<HRESULT>(0x80040CA2u);         // a write was short
constexpr HRESULT IMG_E_NOTTIFF = static_cast<HRESULT>(0x80040CA3u);       // .TIF without II or MM
constexpr HRESULT IMG_E_NOTBMP = static_cast<HRESULT>(0x80040CA6u);        // .BMP without B and M
constexpr HRESULT TIFF_E_NOSTRIPBUFFER = static_cast<HRESULT>(0x80040CB3u);
constexpr HRESULT TIFF_E_NOSTATS = static_cast<HRESULT>(0x80040CC5u);
constexpr HRESULT TIFF_E_BITSPERSAMPLE = static_cast<HRESULT>(0x80040CC6u);
constexpr HRESULT TIFF_E_NOROW = static_cast<HRESULT>(0x80040CCAu);
constexpr HRESULT TIFF_E_NOBUFFER = static_cast<HRESULT>(0x80040CCBu);
constexpr HRESULT TIFF_E_REGION = static_cast<HRESULT>(0x80040CCCu);
constexpr HRESULT TIFF_E_NOIMAGE = static_cast<HRESULT>(0x80040CCDu);
constexpr HRESULT TIFF_E_NOREADREQUEST = static_cast<HRESULT>(0x80040CCEu);
constexpr HRESULT TIFF_E_NOSAVEREQUEST = static_cast<HRESULT>(0x80040CCFu);
constexpr HRESULT TIFF_E_HEADERWRITE = static_cast<HRESULT>(0x80040CD6u);
constexpr HRESULT TIFF_E_DIRECTORY = static_cast<HRESULT>(0x80040CD7u);
constexpr HRESULT TIFF_E_TAGMISSING = static_cast<HRESULT>(0x80040CD8u);
constexpr HRESULT TIFF_E_TAGTYPE = static_cast<HRESULT>(0x80040CD9u);
constexpr HRESULT TIFF_E_PLANAR = static_cast<HRESULT>(0x80040CDCu);
constexpr HRESULT TIFF_E_COMPRESSION = static_cast<HRESULT>(0x80040CDEu);
constexpr HRESULT TIFF_E_PREDICTOR = static_cast<HRESULT>(0x80040CE2u);
constexpr HRESULT TIFF_E_STRIP = static_cast<HRESULT>(0x80040CE3u);
constexpr HRESULT TIFF_E_BITDEPTH = static_cast<HRESULT>(0x80040CE4u);
constexpr HRESULT TIFF_E_CODE = static_cast<HRESULT>(0x80040CE5u);  // a code beyond the table (LZW; also CCITT)
constexpr HRESULT TIFF_E_NOSTRIPOFFSETS = static_cast<HRESULT>(0x80040CE6u);
constexpr HRESULT TIFF_E_NOSTRIPCOUNTS = static_cast<HRESULT>(0x80040CE7u);
constexpr HRESULT TIFF_E_NOTTIFFHEADER = static_cast<HRESULT>(0x80040CE8u);
constexpr HRESULT IMG_E_BMPFORMAT = static_cast<HRESULT>(0x80040CE9u);  // not an 8-bit, one-plane, bottom-up, uncompressed BMP

// The palette of an image, standing in for the GDI palette handle of the Windows design: up to
// 256 RGB entries, each with a flags byte (PC_NOCOLLAPSE in the default grey palette). The BMP
// writer turns it into the file's colour table; the descriptor only points at it and never owns
// it.
constexpr BYTE PC_NOCOLLAPSE = 4;
struct ImgPaletteEntry {
    BYTE red = 0;
    BYTE green = 0;
    BYTE blue = 0;
    BYTE flags = 0;
};
struct ImgPalette {
    WORD entryCount = 0;  // 1 to 256
    ImgPaletteEntry entries[256];
};

// The image descriptor: nine words. The pixel address and the palette word are pointer-sized;
// the others are 32-bit. Rows are top row first; row y starts at pixels + y * pitch.
struct tagBASEIMGINFO {
    DWORD height;
    DWORD width;
    DWORD pitch;         // bytes from the start of one row to the start of the next
    DWORD bitsPerPixel;  // 8 for grey images (the TIFF writer takes 1 to 8)
    DWORD dataSize;      // bytes of pixel data
    BYTE* pixels;        // never owned by the descriptor on the way in
    DWORD reserved1;     // 0
    DWORD reserved2;     // 0
    ImgPalette* palette; // BMP colour table; null = the 256-level grey palette
};
using BASEIMGINFO = tagBASEIMGINFO;

// Format of buffer writes.
enum IMGDef { IMGDEF_TIFF = 0, IMGDEF_BMP = 1 };

// Reads a TIFF or BMP file into a new pixel buffer (malloc; the caller frees it) and fills the
// descriptor.
NV_EXPORT long ImageFileRead(const char* pszFile, tagBASEIMGINFO* pImgData);
// Reads the file and delivers it as an image of width x height with rows of the padded row
// length ((8 * width + 31) / 32 * 4): cut or padded with zeros when the file's size differs; into
// dst when given (it must hold that row length times height bytes), else into a new buffer.
NV_EXPORT long ImageFileReadIntoSize(const char* pszFile, tagBASEIMGINFO* pImgData, BYTE* dst, long width,
                                     long height);
// Writes an uncompressed TIFF (".TIF") or BMP (".BMP") file.
NV_EXPORT long ImageFileWrite(const char* pszFile, const tagBASEIMGINFO* pImgData);
// Writes TIFF (IMGDEF_TIFF) or BMP (IMGDEF_BMP) data into the caller's buffer at its position;
// after a successful write the buffer stands at its end.
NV_EXPORT long ImageFileWrite(os_buffer* buffer, int kind, const tagBASEIMGINFO* pImgData);
// Writes a TIFF file with compression 1 (none) or 5 (LZW) and predictor 1 (none) or 2
// (horizontal differencing).
NV_EXPORT long TiffFileWrite(const char* pszFile, const tagBASEIMGINFO* pImgData, int compression, int predictor);

// The abstract format class: one read or write per object, each opening its file (or buffer)
// for the operation and closing it before returning.
class NV_EXPORT ImageFile {
public:
    ImageFile();
    virtual ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    virtual long getInfo(const char* fileName) = 0;
    virtual long readImage(const char* fileName) = 0;
    virtual long saveImage(os_buffer* buffer, const tagBASEIMGINFO* info) = 0;
    virtual long saveImage(const char* fileName, const tagBASEIMGINFO* info) = 0;

    // The descriptor of the image read (after getInfo or readImage).
    const tagBASEIMGINFO& info() const { return m_info; }

protected:
    CFileBasic* m_file = nullptr;
    tagBASEIMGINFO m_info{};
};

#include "imgfile2/bmpfile.h"
#include "imgfile2/tifffile.h"
