// How the parts of a cycle record travel from the cycle report to the objects embedded in it.
//
// A record's fixed fields keep their wire layout, but its buffer slots are 4 bytes wide and cannot
// carry an address in a 64-bit process. So each part is handed over as a small structure: the
// part's fixed bytes as they lie in the record, followed by the buffers that belong to the part
// (allocated with malloc, freed with free) and their sizes. The pixels may come from the link's
// pool of record buffers; they then go back to it (FreePixels) rather than to free. The `_SetFromData` members of the
// embedded objects take the address of such a structure, copy it, take over its buffers and zero
// it: after the call the giver owns nothing of it. A giver frees whatever is still there after the
// call (nothing, when the receiver took it), so every buffer has exactly one owner at any time.
#pragma once
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cyclereport/ccyclereport.h"

// The image part (record bytes 592 to 683) with its pixel buffer.
struct DvImagePart {
    IMGREPORT fields{};
    BYTE* pixels = nullptr;  // pixelWidth x pixelHeight bytes, rows unpadded, top row first
    LONG pixelWidth = 0;     // the size the pixels were made with (the fields may be changed later)
    LONG pixelHeight = 0;
    std::shared_ptr<RecordBufferPool> pool;  // where the pixels go back to; null: free
};

// The decode part (record bytes 192 to 591) with its two texts.
struct DvDecodePart {
    DECODEREPORT fields{};
    char* decodeData = nullptr;   // decodeDataSize bytes, the last one NUL
    size_t decodeDataSize = 0;
    char* formatted = nullptr;    // formattedSize bytes, the last one NUL
    size_t formattedSize = 0;
};

// The verification header (record bytes 684 to 695) with the verification block.
struct DvVerifyHeaderPart {
    VERIFYREPORTHEADER fields{};
    BYTE* block = nullptr;  // blockSize bytes (kVerifyReportSize when it comes from a record)
    size_t blockSize = 0;
};

// A property put of a record field.
inline HRESULT PropertySet(LONG& field, LONG value) {
    field = value;
    return S_OK;
}

// Ends the part's pixels: back to their pool when they came from one, else freed.
inline void FreePixels(DvImagePart& p) {
    if (p.pool && p.pixelWidth > 0 && p.pixelHeight > 0)
        p.pool->give(p.pixels, static_cast<size_t>(p.pixelWidth) * static_cast<size_t>(p.pixelHeight));
    else
        std::free(p.pixels);
    p.pixels = nullptr;
    p.pool.reset();
}

inline void FreePart(DvImagePart& p) {
    FreePixels(p);
    p = DvImagePart{};
}
inline void FreePart(DvDecodePart& p) {
    std::free(p.decodeData);
    std::free(p.formatted);
    p = DvDecodePart{};
}
inline void FreePart(DvVerifyHeaderPart& p) {
    std::free(p.block);
    p = DvVerifyHeaderPart{};
}
