/*
 * Sends each image request to the TIFF or BMP class, chosen by the file name's ending or by a kind
 * value, and turns exceptions into result codes. A format object lives on the stack for one call,
 * does the file or buffer work and keeps what it read in its descriptor. A successful read copies
 * that descriptor out, and the pixel buffer passes to the caller with it. Reading into a given
 * size builds on the plain read and then copies row by row into a second buffer.
 */
#include "imgfile2/imagefile.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "imgfile2/filelimits.h"
#include "local/debugmsg.h"
#include "platform/nocase.h"

using imgfile2::PaddedRow;

ImageFile::ImageFile() { std::memset(&m_info, 0, sizeof(m_info)); }

ImageFile::~ImageFile() {
    // A derived class must have closed the file and cleared m_file by now. If not, the assertion
    // reports it and the delete still releases the file object.
    if (m_file) {
        handleAssert(__FILE__, __LINE__, "m_file == NULL");
        delete m_file;
        m_file = nullptr;
    }
}

namespace {

enum class Kind { None, Tiff, Bmp };

// The extension is the part of the name behind its last folder separator, from the last full
// stop on. Only ".TIF" and ".BMP" count, in any case.
Kind KindOfName(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    // Searching from base keeps a dot in a folder name out: "folder.tif/name" leaves "name", which
    // has no dot and so no kind.
    const char* dot = std::strrchr(base, '.');
    if (!dot) return Kind::None;
    if (nvtext::equalsNoCase(dot, ".tif")) return Kind::Tiff;
    if (nvtext::equalsNoCase(dot, ".bmp")) return Kind::Bmp;
    return Kind::None;
}

}  // namespace

long ImageFileRead(const char* pszFile, tagBASEIMGINFO* pImgData) {
    if (!pszFile || !pImgData) {
        handleAssert(__FILE__, __LINE__, "pszFile != NULL && pImgData != NULL");
        return E_INVALIDARG;
    }
    // Cleared before the work starts, so a later failure leaves pixels null and the caller can
    // free it without checking.
    std::memset(pImgData, 0, sizeof(*pImgData));
    try {
        switch (KindOfName(pszFile)) {
        case Kind::Tiff: {
            TiffFile tiff;
            long r = tiff.readImage(pszFile);
            // Copies the pixel pointer too. The base destructor does not free it, so the buffer
            // outlives the format object.
            if (r >= 0) *pImgData = tiff.info();
            return r;
        }
        case Kind::Bmp: {
            BmpFile bmp;
            long r = bmp.readImage(pszFile);
            if (r >= 0) *pImgData = bmp.info();
            return r;
        }
        default:
            return E_UNEXPECTED;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

long ImageFileReadIntoSize(const char* pszFile, tagBASEIMGINFO* pImgData, BYTE* dst, long width, long height) {
    if (!pszFile || !pImgData || width < 1 || height < 1) {
        handleAssert(__FILE__, __LINE__, "pszFile != NULL && pImgData != NULL && width > 0 && height > 0");
        // A size below one row or column has no target to deliver into.
        return E_INVALIDARG;
    }
    if (width > 0x7FFFFFFF / 8) return E_INVALIDARG;
    long r = ImageFileRead(pszFile, pImgData);
    if (r < 0) return r;

    // Width 5 gives (40 + 31) / 32 * 4 = 8 bytes per row.
    const uint64_t n = PaddedRow(8, static_cast<uint64_t>(width));
    const uint64_t target = n * static_cast<uint64_t>(height);
    // dataSize has 32 bits and could not describe a larger image. The pixels just read are freed
    // here, since the zeroed descriptor no longer leads to them.
    if (target > 0xFFFFFFFFull) {
        std::free(pImgData->pixels);
        std::memset(pImgData, 0, sizeof(*pImgData));
        return E_OUTOFMEMORY;
    }
    BYTE* src = pImgData->pixels;
    // Rows of the file's image lie pitch bytes apart (the padded length for BMP, the width for
    // TIFF); never read past a row or past the data.
    const uint64_t srcPitch = pImgData->pitch;
    const uint64_t copy = srcPitch < n ? srcPitch : n;
    const bool sameSize = pImgData->width == static_cast<uint64_t>(width) && pImgData->height == static_cast<uint64_t>(height);
    if (sameSize && !dst) return r;  // the file's buffer stays

    BYTE* out = dst;
    if (!out) {
        out = static_cast<BYTE*>(std::malloc(target ? target : 1));
        if (!out) {
            std::free(src);
            std::memset(pImgData, 0, sizeof(*pImgData));
            return E_OUTOFMEMORY;
        }
    }
    // Zeroing first means the loop only copies what exists: a 4x4 image read into 8x2 fills four
    // bytes in each of two rows and leaves the rest zero.
    std::memset(out, 0, target);
    const uint64_t rows = pImgData->height < static_cast<uint64_t>(height) ? pImgData->height : static_cast<uint64_t>(height);
    for (uint64_t i = 0; i < rows; ++i) {
        uint64_t from = i * srcPitch;
        // Must come before the subtraction below, which is unsigned and would wrap if from lay
        // beyond dataSize.
        if (from >= pImgData->dataSize) break;
        uint64_t len = copy;
        if (len > pImgData->dataSize - from) len = pImgData->dataSize - from;
        std::memcpy(out + i * n, src + from, len);
    }
    std::free(src);
    // When dst was given, pixels now points at the caller's own memory and not at a new malloc
    // buffer.
    pImgData->pixels = out;
    pImgData->dataSize = static_cast<DWORD>(target);
    pImgData->width = static_cast<DWORD>(width);
    pImgData->height = static_cast<DWORD>(height);
    pImgData->pitch = static_cast<DWORD>(n);
    return r;
}

long ImageFileWrite(const char* pszFile, const tagBASEIMGINFO* pImgData) {
    if (!pszFile || !pImgData) {
        handleAssert(__FILE__, __LINE__, "pszFile != NULL && pImgData != NULL");
        return E_INVALIDARG;
    }
    try {
        switch (KindOfName(pszFile)) {
        case Kind::Tiff: {
            TiffFile tiff;
            return tiff.saveImage(pszFile, pImgData);
        }
        case Kind::Bmp: {
            BmpFile bmp;
            return bmp.saveImage(pszFile, pImgData);
        }
        default:
            return E_UNEXPECTED;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

long ImageFileWrite(os_buffer* buffer, int kind, const tagBASEIMGINFO* pImgData) {
    if (!pImgData) {
        handleAssert(__FILE__, __LINE__, "pImgData != NULL");
        return E_INVALIDARG;
    }
    if (!buffer) return E_INVALIDARG;
    try {
        long r;
        if (kind == IMGDEF_TIFF) {
            TiffFile tiff;
            r = tiff.saveImage(buffer, pImgData);
        } else if (kind == IMGDEF_BMP) {
            BmpFile bmp;
            r = bmp.saveImage(buffer, pImgData);
        } else {
            return E_UNEXPECTED;
        }
        // Moves to the end only after success; a failed write leaves the position as the writer
        // left it.
        if (r >= 0) buffer->seek(0, 2);
        return r;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

long TiffFileWrite(const char* pszFile, const tagBASEIMGINFO* pImgData, int compression, int predictor) {
    if (!pszFile || !pImgData) {
        handleAssert(__FILE__, __LINE__, "pszFile != NULL && pImgData != NULL");
        return E_INVALIDARG;
    }
    // The class is used directly here, so the name is checked by hand; otherwise TIFF data could
    // land in a ".bmp" file.
    if (KindOfName(pszFile) != Kind::Tiff) return E_UNEXPECTED;
    try {
        TiffFile tiff;
        // The null buffer selects output to the named file.
        return tiff.saveImage(pszFile, nullptr, pImgData, compression, predictor);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
