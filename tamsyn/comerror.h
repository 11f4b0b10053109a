// How every object of the model reports a failure: an HRESULT with error information whose
// description comes from the string table (formatted printf-style) and whose source is the
// failing class's ProgID.
#pragma once
#include <cstdarg>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

// The object model's own failure codes (interface facility).
constexpr HRESULT DV_E_NOTCONNECTED = HR(0x80040120);      // string 104
// A command made while another command's exchange had the link, refused when the link did not
// come free within the command's own time-out.
constexpr HRESULT DV_E_LINK_BUSY = HR(0x80040121);
constexpr HRESULT DV_E_LINEWAIT_TIMEOUT = HR(0x80040190);  // string 159
constexpr HRESULT DV_E_SOCKET_CLOSED = HR(0x80040C70);     // string 177
constexpr HRESULT DV_E_SOCKET_TIMEOUT = HR(0x80040C71);    // string 178
constexpr HRESULT DV_E_REPORT_OUTOFSYNC = HR(0x80040C72);  // string 179
constexpr HRESULT DV_E_SOCKET_ERROR = HR(0x80040C73);      // string 180
constexpr HRESULT DV_E_TRANSPORT_OPEN = HR(0x80040D40);
constexpr HRESULT DV_E_TRANSPORT_NOTCONNECTED = HR(0x80040D41);
constexpr HRESULT DV_E_TRANSPORT_READ = HR(0x80040D43);
constexpr HRESULT DV_E_TRANSPORT_WRITE = HR(0x80040D44);
constexpr HRESULT DV_E_TRANSPORT_CLOSED = HR(0x80040D45);
constexpr HRESULT DV_E_TRANSPORT_TIMEOUT = HR(0x80040D46);
constexpr HRESULT DV_E_DATAFILE_OPEN = HR(0x80040D47);
constexpr HRESULT DV_E_DATAFILE_MISSING = HR(0x80040D48);
constexpr HRESULT DV_E_DATAFILE_READ = HR(0x80040D49);
constexpr HRESULT DV_E_CONSOLE_PROMPT = HR(0x80040EC0);    // string 108

namespace tamsyn {

// Loads string id, formats it with the arguments (printf rules; "%S" takes a text, "%08lX" an
// HRESULT) into at most 511 characters and sets it as the error information. Returns hr.
HRESULT ReportComError(REFCLSID clsid, REFIID iid, HRESULT hr, unsigned stringId, ...);
// The same for callers that take the arguments themselves (a class's own Fail(hr, id, ...)).
HRESULT ReportComErrorV(REFCLSID clsid, REFIID iid, HRESULT hr, unsigned stringId, va_list args);
// The same with a format given directly; a null format gives the text of string 172 as it is.
HRESULT ReportComErrorText(REFCLSID clsid, REFIID iid, HRESULT hr, const char* format, ...);
// Builds and sets the error information with a description text. Returns hr, or
// DISP_E_EXCEPTION when hr is 0.
HRESULT SetComErrorInfo(REFCLSID clsid, const char* description, DWORD helpContext, const char* helpFile,
                        REFIID iid, HRESULT hr);
// The same with a string id of the component's table ("Unknown Error" when it lacks it); an hr of
// 0 becomes 0x80040000 plus the id.
HRESULT SetComErrorInfoId(REFCLSID clsid, unsigned stringId, DWORD helpContext, const char* helpFile, REFIID iid,
                          HRESULT hr);

// printf formatting with the component's conventions ("%S" is a text; "l" sizes are 32-bit),
// bounded to maxChars characters.
std::string FormatMessageText(const char* format, va_list args, size_t maxChars = 511);

}  // namespace tamsyn
