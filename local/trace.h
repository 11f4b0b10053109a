// Tracing: switches shared by every process of the user (trace on, debug level, log file name),
// read once from the registry (HKEY_LOCAL_MACHINE "SOFTWARE\Norvale": "TraceOn", "DebugLevel",
// "LogFile") unless set first, trace functions that send each text on the debug channel with
// DWM_INFO and append it to the trace log, and the log's rotation by size.
//
// The log rotates through ten files of just over 10 MiB: the named file, then the name with the
// digits 1 to 9 inserted before its last ".", then the named file again, each emptied when its turn
// comes. Every process appends to the file whose turn it is; a process never empties a file that
// others are writing.
#pragma once
#include <string>

#include "platform/wintypes.h"

constexpr long TAL_TRACE_ROTATE_SIZE = 10485760;  // a log file larger than this starts the next

// The trace switch; the registry's "TraceOn" ("1" on, anything else off) is read at the first call
// while the switch is still 0.
NV_EXPORT int IsTraceOnInRegistry();
// The debug level; the registry's "DebugLevel" (its first character as a digit) is read at the
// first call while the level is still 0.
NV_EXPORT int GetTraceDebugLevel();
// The log file name; the first call (in any process) replaces it with the registry's "LogFile"
// (empty when there is none).
NV_EXPORT std::string GetTraceLogFileName();

// Traces the text (at most 255 characters) when tracing is on and level is at most the debug level.
NV_EXPORT void talHandleTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Traces the text when tracing is on, whatever the level.
NV_EXPORT void handleTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sends text on the debug channel (DWM_INFO) and appends it, unchanged, to the trace log when a
// log file is named.
NV_EXPORT void talOutputMessage(const char* text);

// Set the shared switch or level; return the value set.
NV_EXPORT int TAL_SetTraceOn(int on);
NV_EXPORT int TAL_SetDebugLevel(int level);
// Sets the shared log file name (at most 255 characters are kept; null clears it); returns its
// length plus one. It applies from the next log file opened.
NV_EXPORT unsigned int TAL_SetTraceLogFile(const char* path);

// The name of log file number counter (0..9) for the log file name: counter 0 the name itself,
// otherwise the name with the counter's digit before its last ".", or appended when it has none.
NV_EXPORT std::string talTraceLogFileName(const std::string& name, int counter);
