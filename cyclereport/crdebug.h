// Diagnostics of the record code: texts on the debug message channel and assertion reports.
// Internal to cyclereport.
#pragma once
#include <functional>
#include <string>

namespace cyclereport {

constexpr int kMsgSerious = 0x10004;  // serious and shown
constexpr int kMsgWarning = 2;
constexpr int kMsgInfo = 1;

// Formats printf-style and sends the text on the debug channel.
void DebugMsg(int flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reports a failed assertion (file is the source file's base name).
void AssertReport(const char* file, int line, const char* text);

// Tests watch the messages through this observer; it sees every text before it is sent.
using MessageObserver = std::function<void(int flags, const std::string& text)>;
void SetMessageObserver(MessageObserver observer);

}  // namespace cyclereport
