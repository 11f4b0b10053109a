/*
 * Allocates, measures and frees counted strings whose pointer leads past a hidden length prefix;
 * freeing and measuring step back four bytes from the text to find the block's start and its
 * length.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {
// Layout: [uint32 byte length][bytes][0]; the BSTR points at the bytes.
BSTR allocRaw(const char* text, UINT length) {
    // The prefix and the terminator add five bytes, so the largest block is 0x7FFFFFF5 bytes,
    // which still fits a signed 32-bit number.
    if (length > 0x7FFFFFF0u) return nullptr;
    char* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + length + 1));
    if (!block) return nullptr;
    std::memcpy(block, &length, sizeof(uint32_t));
    char* data = block + sizeof(uint32_t);
    if (text) std::memcpy(data, text, length);
    else std::memset(data, 0, length);
    data[length] = '\0';
    return data;
}
}  // namespace

BSTR SysAllocString(const char* text) {
    if (!text) return nullptr;
    return allocRaw(text, static_cast<UINT>(std::strlen(text)));
}

BSTR SysAllocStringLen(const char* text, UINT length) { return allocRaw(text, length); }

BSTR SysAllocStringByteLen(const char* text, UINT length) { return allocRaw(text, length); }

BOOL SysReAllocString(BSTR* target, const char* text) {
    if (!target) return FALSE;
    // The new string is made before the old one is freed, so text may point into *target, and a
    // failed allocation leaves *target as it was.
    BSTR n = SysAllocString(text);
    if (text && !n) return FALSE;
    SysFreeString(*target);
    *target = n;
    return TRUE;
}

void SysFreeString(BSTR text) {
    if (text) std::free(text - sizeof(uint32_t));
}

UINT SysStringLen(BSTR text) {
    if (!text) return 0;
    uint32_t n;
    std::memcpy(&n, text - sizeof(uint32_t), sizeof n);
    return n;
}

UINT SysStringByteLen(BSTR text) { return SysStringLen(text); }
