/*
 * Shared helpers of the setup windows: quoting of camera text, the program listing, queries that
 * must succeed, and failure messages. ReadPidList sends the listing command, then takes the queued
 * reply lines one at a time through EndsPidListing and PidOfListingLine. Failures of the
 * connection or of a query leave as runtime errors, which FailureBoxText can turn into the text of
 * a message box.
 */
#include "programs/zelkova/setup/setupcommon.h"

#include <cstdio>

#include "kit/appsetting_interfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"

namespace zelkova {

namespace {

constexpr char kQuote = '"';
constexpr const char* kPidPrefix = "PID";
constexpr const char* kDirCommand = "DIR";
constexpr int kLargestPid = 32767;

bool beginsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// A connection that hands out no queue counts as 0 lines, so ReadPidList then returns an empty
// list and raises nothing.
LONG queuedLines(IDvASCIIConnection* conn) {
    nvcom::ComPtr<IDvLineQueue> queue;
    LONG n = 0;
    if (SUCCEEDED(conn->get_LineQueue(queue.put())) && queue) queue->Count(&n);
    return n;
}

}  // namespace

std::string Quote(const std::string& text) { return kQuote + text + kQuote; }

// A full outer pair is taken off once and quotes inside stay; without such a pair every quote is
// dropped, so a lone leading quote disappears as well.
std::string Unquote(const std::string& param) {
    if (param.size() >= 2 && param.front() == kQuote && param.back() == kQuote)
        return param.substr(1, param.size() - 2);
    std::string out;
    for (char c : param)
        if (c != kQuote) out += c;
    return out;
}

// Removes the first and last character whatever they are, so the caller must know that the text is
// quoted.
std::string StripQuotes(const std::string& text) {
    if (text.size() < 2) return {};
    return text.substr(1, text.size() - 2);
}

bool CameraTextOk(const std::string& text) {
    for (char c : text)
        if (c == kQuote || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// "PID12:" followed by anything gives 12. On false *pid is left untouched.
bool PidOfListingLine(const std::string& line, int16_t* pid) {
    if (!beginsWith(line, kPidPrefix)) return false;
    const size_t colon = line.find(':');
    const size_t first = 3;  // the character after "PID"
    if (colon == std::string::npos || colon <= first) return false;
    int value = 0;
    for (size_t i = first; i < colon; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value never grows past 327679 and cannot overflow, however
        // many digits follow.
        if (value > kLargestPid) return false;
    }
    *pid = static_cast<int16_t>(value);
    return true;
}

bool EndsPidListing(const std::string& line) { return beginsWith(line, kDirCommand); }

std::vector<int16_t> ReadPidList(IDvASCIIConnection* conn) {
    std::vector<int16_t> pids;
    if (!conn) return pids;
    const HRESULT hr = conn->CommandSend(nvcom::Bstr(kDirCommand), kDirTimeoutMs);
    // A refusal is a success code with error information: it fails here all the same.
    if (hr == S_FALSE) throw nvforms::RuntimeErrorFromHResult(E_FAIL);
    nvforms::CheckHResult(hr);
    // The count is taken once, after the command has returned, and bounds the loop even when no
    // closing line arrives. Lines that name no program are skipped.
    const LONG n = queuedLines(conn);
    for (LONG i = 0; i < n; ++i) {
        nvcom::Bstr line;
        nvforms::CheckHResult(conn->LineRead(kDirLineTimeoutMs, line.put()));
        const std::string text = line.str();
        if (EndsPidListing(text)) break;
        int16_t pid = 0;
        if (PidOfListingLine(text, &pid)) pids.push_back(pid);
    }
    return pids;
}

void QueryRequired(_Application* app, IDvASCIIConnection* conn, const std::string& command) {
    if (!conn) return;
    // A null app also ends up here as a null asker and raises the same error.
    auto* asker = dynamic_cast<zelkit::ReplyQuery*>(app);
    if (!asker) nvforms::Raise(nvforms::kErrNoSuchInterface);
    if (!asker->QueryReply(conn, command))
        nvforms::Raise(nvforms::kErrAppDefined, kQueryFailedSource, kQueryFailedText + command);
}

std::string FailureBoxText(const FailureBox& box, const nvforms::RuntimeError& e) {
    switch (box.number) {
    case ErrorNumberForm::None: return box.lead;
    // The description follows the number directly, so any separator must already be part of it.
    case ErrorNumberForm::Decimal: return box.lead + std::to_string(e.number()) + e.description();
    case ErrorNumberForm::Hex: {
        char digits[16];
        // The cast shows a negative error number as its unsigned bit pattern, such as 80004005,
        // which fits the buffer.
        std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(e.number()));
        return box.lead + digits + e.description();
    }
    }
    return box.lead;
}

}  // namespace zelkova
