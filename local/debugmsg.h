// The debug message channel: every process of the user may send diagnostic texts to the one
// window that declared itself the debug window (the message scroll control). The window's handle
// lives in the shared record "DWMINFO_MMF", guarded by the named mutex "DWMINFO_ACCESS"; a text
// travels as WM_DEBUGWNDMSG with the flags in wParam and a global atom holding the text in lParam.
// The receiver reads the atom's name and deletes the atom.
//
// Also here: assertion reports, and the debugger output (stderr, only when NORVALE_DEBUG_OUTPUT
// is set to something other than "0").
#pragma once
#include <cstdarg>
#include <string>

#include "platform/win/messages.h"
#include "platform/wintypes.h"

enum tagEDBGFLAGS {
    DWM_INFO = 1,
    DWM_WARNING = 2,
    DWM_SERIOUS = 4,
    DWM_SHOWMSG = 0x10000,
};

constexpr UINT WM_DEBUGWNDMSG = 0x6400;

// A module's numbered string table as DebugWndMsgLS reads it: the text of an id, or null when the
// table has none.
using TalStringLoader = const char* (*)(UINT id);

// Formats printf-style (at most 511 characters) and sends. A text of 256 characters or more is
// cut to its first 250 and "..." (an atom holds at most 255). Empty texts, and every text while
// no debug window is registered, are dropped. Returns 1 when the text was posted (it then
// reaches the debug window unless that window goes away first), 0 when it was not sent: no
// window, or the post failed (the window is gone, or its queue is full). A registered window
// found gone is cleared from the record.
NV_EXPORT int DebugWndMsg(int flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
NV_EXPORT int DebugWndMsgV(int flags, const char* format, va_list args);
// The same with the format (at most 511 characters) taken from the module's string table; a
// missing table or id sends nothing.
NV_EXPORT int DebugWndMsgLS(int flags, TalStringLoader module, UINT id, ...);
// Makes hwnd the debug window of this user (0: none). Nonzero when stored.
NV_EXPORT int SetDebugMsgWnd(HWND hwnd);
// Clears the registration only while it still names hwnd (a window going away drops its own
// registration, never a later one). Nonzero when it was cleared.
NV_EXPORT int ClearDebugMsgWndIf(HWND hwnd);
// Puts replacement in place of hwnd only while the registration still names hwnd (a window going
// away hands the channel back to the one it took over from). Nonzero when replaced.
NV_EXPORT int ReplaceDebugMsgWndIf(HWND hwnd, HWND replacement);
// The window registered now (0: none).
NV_EXPORT HWND DebugMsgWnd();

// Assertion level bits: 1 report assertions, 4 report a repeat of the last location too,
// 8 stop in the debugger first (only when one is attached). Initially 1. Returns the previous.
NV_EXPORT int setAssertLevel(int level);
// Sends "Assert Exception, file %s, line %d : %s" with DWM_SERIOUS | DWM_SHOWMSG, unless the
// level says otherwise or (file, line) repeats the last one reported by this process.
NV_EXPORT int handleAssert(const char* file, int line, const char* text);
// The report handleAssert sends for these arguments (before the channel's own length rule).
NV_EXPORT std::string talAssertReportText(const char* file, int line, const char* text);

// Writes text to the debugger output: stderr when NORVALE_DEBUG_OUTPUT asks for it, else nowhere.
NV_EXPORT void OutputDebugString(const char* text);
