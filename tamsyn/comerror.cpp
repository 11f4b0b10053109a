/*
 * Turns a failure into COM error information for the calling thread and hands back the HRESULT, so
 * a caller can report and return in one statement. The reporting functions all end in
 * SetComErrorInfo; they differ in whether the text comes from the string table or from the caller,
 * and whether it is formatted. Formatted texts pass through FormatMessageText, which first
 * rewrites the format for this platform.
 */
#include "tamsyn/comerror.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "tamsyn/strings.h"

namespace tamsyn {

namespace {

// The texts were written for a platform where "%S" is a wide text and "long" is 32 bits. Here
// every text is 8-bit and LONG/HRESULT are 32-bit ints, so "%S" becomes "%s" and the "l" size
// is dropped from integer conversions.
std::string adaptFormat(const char* format) {
    // For example "%08lX %S" becomes "%08X %s"; flags, width and precision are copied unchanged.
    std::string out;
    for (const char* p = format; *p; ++p) {
        out.push_back(*p);
        if (*p != '%') continue;
        ++p;
        if (*p == '%') {
            // Both percent signs are kept, since vsnprintf still has to read them as an escape.
            out.push_back('%');
            continue;
        }
        while (*p && std::strchr("-+ #0123456789.*", *p)) out.push_back(*p++);
        // Only a single "l" is dropped: in "%lld" the next character is another "l", so the 64-bit
        // size survives. The test of p[1] is needed because strchr also finds the terminating
        // zero.
        if (*p == 'l' && p[1] && std::strchr("dioxXu", p[1])) ++p;
        if (*p == 'S') {
            out.push_back('s');
            continue;
        }
        // A format that ends inside a conversion must stop here, or the loop's increment would
        // step past the terminator.
        if (!*p) break;
        out.push_back(*p);
    }
    return out;
}

}  // namespace

std::string FormatMessageText(const char* format, va_list args, size_t maxChars) {
    if (!format) return {};
    std::string fmt = adaptFormat(format);
    std::string buf(maxChars + 1, '\0');
    va_list copy;
    // Formatting consumes a copy, so the caller's argument list stays usable.
    va_copy(copy, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(buf.data(), buf.size(), fmt.c_str(), copy);
#pragma GCC diagnostic pop
    va_end(copy);
    if (n < 0) return {};
    // vsnprintf returns the untruncated length: a 600-character text with a limit of 511 is cut to
    // 511.
    buf.resize(std::min(static_cast<size_t>(n), maxChars));
    return buf;
}

HRESULT SetComErrorInfo(REFCLSID clsid, const char* description, DWORD helpContext, const char* helpFile,
                        REFIID iid, HRESULT hr) {
    nvcom::ComPtr<ICreateErrorInfo> cei;
    if (SUCCEEDED(CreateErrorInfo(cei.put())) && cei) {
        cei->SetGUID(iid);
        std::string progId;
        if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId))) cei->SetSource(progId.c_str());
        if (helpContext && helpFile) {
            cei->SetHelpFile(helpFile);
            cei->SetHelpContext(helpContext);
        }
        cei->SetDescription(description ? description : "");
        nvcom::ComPtr<IErrorInfo> ei = cei.as<IErrorInfo>();
        SetErrorInfo(0, ei.get());
    }
    return hr == 0 ? DISP_E_EXCEPTION : hr;
}

HRESULT SetComErrorInfoId(REFCLSID clsid, unsigned stringId, DWORD helpContext, const char* helpFile, REFIID iid,
                          HRESULT hr) {
    const char* text = LoadTamsynString(stringId);
    // Id 177 gives 0x800400B1. Setting it here keeps the DISP_E_EXCEPTION fallback of
    // SetComErrorInfo from applying.
    if (hr == 0) hr = static_cast<HRESULT>(0x80040000u + stringId);
    return SetComErrorInfo(clsid, text ? text : "Unknown Error", helpContext, helpFile, iid, hr);
}

HRESULT ReportComErrorV(REFCLSID clsid, REFIID iid, HRESULT hr, unsigned stringId, va_list args) {
    const char* format = LoadTamsynString(stringId);
    const std::string text = format ? FormatMessageText(format, args) : std::string("Unknown Error");
    return SetComErrorInfo(clsid, text.c_str(), 0, nullptr, iid, hr);
}

HRESULT ReportComError(REFCLSID clsid, REFIID iid, HRESULT hr, unsigned stringId, ...) {
    va_list args;
    va_start(args, stringId);
    hr = ReportComErrorV(clsid, iid, hr, stringId, args);
    va_end(args);
    return hr;
}

HRESULT ReportComErrorText(REFCLSID clsid, REFIID iid, HRESULT hr, const char* format, ...) {
    std::string text;
    if (!format) {
        text = LoadTamsynString(IDS_UNKNOWN_ERROR_TEXT);
    } else {
        va_list args;
        va_start(args, format);
        text = FormatMessageText(format, args);
        va_end(args);
    }
    return SetComErrorInfo(clsid, text.c_str(), 0, nullptr, iid, hr);
}

}  // namespace tamsyn
