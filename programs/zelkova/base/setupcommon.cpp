#include "programs/zelkova/base/setupcommon.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "kit/appsetting_interfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"
#include "platform/nocase.h"
#include "platform/win/messages.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/IDvStatusLine.h"

namespace zelkova {

namespace {

constexpr char kQuote = '"';
constexpr const char* kPidPrefix = "PID";
constexpr const char* kDirCommand = "DIR";
constexpr int kLargestPid = 32767;

bool beginsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// A listing read on past its wait reads in steps this long, so a stop is heard; the link's bound for
// its answer and this margin bound the reading either way.
constexpr long kListingStepMs = 200;
constexpr long kListingMarginMs = 2000;

// A drain reads in steps this long while no line comes.
constexpr long kDrainStepMs = 128;

LONG queuedLines(IDvASCIIConnection* conn) {
    nvcom::ComPtr<IDvLineQueue> queue;
    LONG n = 0;
    if (SUCCEEDED(conn->get_LineQueue(queue.put())) && queue) queue->Count(&n);
    return n;
}

// Whether a line still queued on conn is the status line of word.
bool statusLineQueued(IDvASCIIConnection* conn, const std::string& word) {
    nvcom::ComPtr<IDvLineQueue> queue;
    LONG n = 0;
    if (FAILED(conn->get_LineQueue(queue.put())) || !queue || FAILED(queue->Count(&n))) return false;
    for (LONG i = 1; i <= n; ++i) {
        nvcom::Bstr item;
        if (SUCCEEDED(queue->get_Item(i, item.put())) && IsStatusLineOf(item.str(), word)) return true;
    }
    return false;
}

// The replies given up on: the link (by identity only; it is never called through here) and the
// command word. The program has one user-interface thread.
struct LateReply {
    const IDvASCIIConnection* conn;
    std::string word;
};
std::vector<LateReply>& lateReplies() {
    static std::vector<LateReply> notes;
    return notes;
}

// Takes the note of word on conn; false when there was none.
bool takeNote(const IDvASCIIConnection* conn, const std::string& word) {
    std::vector<LateReply>& notes = lateReplies();
    for (auto it = notes.begin(); it != notes.end(); ++it) {
        if (it->conn != conn || it->word != word) continue;
        notes.erase(it);
        return true;
    }
    return false;
}

}  // namespace

bool IsStatusLineOf(const std::string& line, const std::string& word) { return tamsyn::IsStatusLineOf(line, word); }

void NoteLateReply(IDvASCIIConnection* conn, const std::string& word) {
    if (!conn) return;
    takeNote(conn, word);  // one note a word: the camera answers in order, the oldest first
    lateReplies().push_back({conn, word});
}

void DrainLateReply(IDvASCIIConnection* conn, const std::string& word, long quietMs) {
    if (!conn || !takeNote(conn, word)) return;
    for (long quiet = 0; quiet < quietMs;) {
        nvcom::Bstr line;
        if (FAILED(conn->LineRead(kDrainStepMs, line.put()))) return;  // the link is gone, and the reply with it
        if (line.length() == 0) {
            quiet += kDrainStepMs;
            continue;
        }
        quiet = 0;
        if (IsStatusLineOf(line.str(), word)) return;
    }
}

ReplyReading::ReplyReading(IDvASCIIConnection* conn) : m_conn(conn) {
    if (!conn) return;
    conn->QueryInterface(IID_IDvReplyReader, m_reader.putVoid());
    if (m_reader && FAILED(m_reader->ReplyReadBegin(&m_id))) m_reader.reset();
}

ReplyReading::~ReplyReading() {
    if (m_reader) m_reader->ReplyReadEnd(m_id);
}

HRESULT ReplyReading::Line(long timeoutMs, nvcom::Bstr* line) {
    if (m_reader) return m_reader->ReplyLineRead(m_id, static_cast<LONG>(timeoutMs), line->put());
    if (!m_conn) return E_POINTER;
    return m_conn->LineRead(static_cast<LONG>(timeoutMs), line->put());
}

std::string Quote(const std::string& text) { return kQuote + text + kQuote; }

std::string Unquote(const std::string& param) {
    if (param.size() >= 2 && param.front() == kQuote && param.back() == kQuote)
        return param.substr(1, param.size() - 2);
    std::string out;
    for (char c : param)
        if (c != kQuote) out += c;
    return out;
}

std::string StripQuotes(const std::string& text) {
    if (text.size() < 2) return {};
    return text.substr(1, text.size() - 2);
}

bool CameraTextOk(const std::string& text) {
    for (char c : text)
        if (c == kQuote || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

std::optional<std::string> CameraCharacters(std::string_view typed) {
    std::string out;
    out.reserve(typed.size());
    for (size_t i = 0; i < typed.size(); ++i) {
        const auto lead = static_cast<unsigned char>(typed[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            continue;
        }
        // Latin-1 above 0x7F is the two-byte form C2 80 .. C3 BF; anything longer lies beyond it.
        if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= typed.size()) return std::nullopt;
        const auto trail = static_cast<unsigned char>(typed[++i]);
        if ((trail & 0xC0) != 0x80) return std::nullopt;
        out += static_cast<char>(((lead & 0x03) << 6) | (trail & 0x3F));
    }
    return out;
}

std::optional<std::string> CameraTextOf(std::string_view typed) {
    std::optional<std::string> text = CameraCharacters(typed);
    if (!text || !CameraTextOk(*text)) return std::nullopt;
    return text;
}

std::string CameraTextAsUtf8(std::string_view cameraText) {
    std::string out;
    out.reserve(cameraText.size());
    for (char c : cameraText) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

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
        if (value > kLargestPid) return false;
    }
    *pid = static_cast<int16_t>(value);
    return true;
}

bool EndsPidListing(const std::string& line) { return beginsWith(line, kDirCommand); }

std::vector<int16_t> ReadPidList(IDvASCIIConnection* conn, bool* complete) {
    std::vector<int16_t> pids;
    if (complete) *complete = true;
    if (!conn) return pids;
    DrainLateReply(conn, kDirCommand);
    // A listing that has not ended in time is told as possibly incomplete by the caller.
    SendCameraCommandReadingReply(conn, kDirCommand, kDirTimeoutMs);
    bool acknowledged = false, apart = false;
    {
        // The listing's lines kept apart from what other windows send, read on past the wait as a
        // late answer is followed: a slow camera's listing comes whole, up to its acknowledgement,
        // until the link gives it up or the program is being ended. What it leaves unread (past a
        // "DIR" line) goes back to the queue when it ends.
        ReplyReading reading(conn);
        apart = reading.Apart();
        const LONG n = reading.Apart() ? std::numeric_limits<LONG>::max() : queuedLines(conn);
        const long lineMs = reading.Apart() ? kListingStepMs : kDirLineTimeoutMs;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kOwedAnswerBoundMs + kListingMarginMs);
        for (LONG i = 0; i < n && !acknowledged; ++i) {
            nvcom::Bstr line;
            const auto stepStart = std::chrono::steady_clock::now();
            nvforms::CheckHResult(reading.Line(lineMs, &line));
            const std::string text = line.str();
            if (reading.Apart() && text.empty()) {
                // A read that ended early without a line: the reply ended (nothing more comes).
                const bool ended =
                    std::chrono::steady_clock::now() - stepStart < std::chrono::milliseconds(lineMs / 2);
                if (ended || std::chrono::steady_clock::now() >= deadline || WaitStopRequested()) break;
                continue;
            }
            if (EndsPidListing(text)) break;
            acknowledged = acknowledged || IsStatusLineOf(text, kDirCommand);
            int16_t pid = 0;
            if (PidOfListingLine(text, &pid)) pids.push_back(pid);
        }
    }
    // A listing cut short at a "DIR" line may have its acknowledgement still queued: it is over.
    acknowledged = acknowledged || statusLineQueued(conn, kDirCommand);
    // A late rest of a listing kept apart never reaches the queue: nothing is left to take off.
    if (!acknowledged && !apart) NoteLateReply(conn, kDirCommand);
    if (complete) *complete = acknowledged;
    return pids;
}

namespace {

zelkit::QueryOutcome askCamera(_Application* app, IDvASCIIConnection* conn, const std::string& command) {
    auto* asker = dynamic_cast<zelkit::ReplyQuery*>(app);
    if (!asker) nvforms::Raise(nvforms::kErrNoSuchInterface);
    const zelkit::QueryOutcome outcome = asker->QueryAnswer(conn, command);
    if (outcome == zelkit::QueryOutcome::NoAnswer) RaiseNoAnswer(command + " ?");
    // Nothing was asked: the link's own words, never a failure of the camera.
    if (outcome == zelkit::QueryOutcome::NotSent)
        nvforms::Raise(nvforms::kErrAppDefined, kLinkBusySource, asker->NotSentText());
    return outcome;
}

}  // namespace

void QueryRequired(_Application* app, IDvASCIIConnection* conn, const std::string& command) {
    if (!conn) return;
    if (askCamera(app, conn, command) != zelkit::QueryOutcome::Stored)
        nvforms::Raise(nvforms::kErrAppDefined, kQueryFailedSource, kQueryFailedText + command);
}

bool QuerySetting(_Application* app, IDvASCIIConnection* conn, const std::string& command) {
    if (!conn) return false;
    return askCamera(app, conn, command) == zelkit::QueryOutcome::Stored;
}

bool IsLinkBusy(const nvforms::RuntimeError& e) { return e.source() == kLinkBusySource; }

void RaiseNoAnswer(const std::string& line) { nvforms::Raise(nvforms::kErrAppDefined, kNoAnswerSource, kNoAnswerText + line); }

bool IsNoAnswer(const nvforms::RuntimeError& e) {
    return e.source() == kNoAnswerSource && e.description().rfind(kNoAnswerText, 0) == 0;
}

HRESULT SendRestore(const std::function<HRESULT()>& send) {
    constexpr HRESULT kLinkBusy = HR(0x80040121);
    // The link's own clock decides when an owed answer is given up, so this bound runs on it too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOwedAnswerBoundMs);
    HRESULT hr = send();
    // Each try waits for the link within its own time-out before it is refused.
    while (hr == kLinkBusy && std::chrono::steady_clock::now() < deadline) hr = send();
    return hr;
}

LateAnswer FollowLateAnswer(IDvASCIIConnection* conn, const std::string& command, const std::function<bool()>& stop) {
    // The wait just ran out: the reply is followed on from here, as every write's is.
    const zelkit::CommandOutcome outcome = zelkit::OutcomeOfSent(
        conn, command, S_OK, 1, zelkit::SteadyNowMs() - 1, {.follow = true, .keepReply = false, .stop = stop});
    switch (outcome.result) {
    case zelkit::CommandResult::Taken: return LateAnswer::Accepted;
    case zelkit::CommandResult::Refused: return LateAnswer::Refused;
    case zelkit::CommandResult::Unanswered:
    case zelkit::CommandResult::NotSent: break;
    }
    return LateAnswer::NotCome;
}

void RaiseCommandOutcome(const std::string& command, const zelkit::CommandOutcome& outcome) {
    const std::string text = zelkit::OutcomeText(command, outcome);
    switch (outcome.result) {
    case zelkit::CommandResult::Unanswered: nvforms::Raise(nvforms::kErrAppDefined, kNoAnswerSource, text);
    case zelkit::CommandResult::NotSent:
        throw nvforms::RuntimeError(nvforms::ErrNumberFromHResult(FAILED(outcome.hr) ? outcome.hr : E_FAIL), text,
                                    kNoAnswerSource);
    case zelkit::CommandResult::Taken:
    case zelkit::CommandResult::Refused: break;
    }
    throw nvforms::RuntimeError(nvforms::ErrNumberFromHResult(E_FAIL), text, kNoAnswerSource);
}

void WriteCameraCommand(IDvASCIIConnection* conn, const std::string& command, long timeoutMs) {
    if (!conn) return;
    const zelkit::CommandOutcome outcome = SendCommandFollowed(conn, command, timeoutMs);
    if (!outcome.taken()) RaiseCommandOutcome(command, outcome);
}

zelkit::CommandOutcome SendCommandFollowed(IDvASCIIConnection* conn, const std::string& command, long timeoutMs) {
    return zelkit::SendCommandOutcome(conn, command, timeoutMs, [] { return WaitStopRequested(); });
}

std::vector<std::string> MirrorParams(_Application* app, const std::string& command) {
    std::vector<std::string> out;
    VARIANT_BOOL held = VARIANT_FALSE;
    if (!app || FAILED(app->HasBeenQueried(nvcom::Bstr(command), &held)) || held == VARIANT_FALSE) return out;
    nvcom::ComPtr<_AppSetting> setting;
    nvforms::CheckHResult(app->setting(nvcom::Bstr(command), VARIANT_FALSE, setting.put()));
    nvcom::Variant params;
    nvforms::CheckHResult(setting->get_Params(&params));
    if (!(params.vt & VT_ARRAY) || !params.parray) return out;
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(params.parray, 1, &lo);
    SafeArrayGetUBound(params.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
        BSTR b = nullptr;
        SafeArrayGetElement(params.parray, &i, &b);
        out.push_back(nvcom::toString(b));
        SysFreeString(b);
    }
    return out;
}

std::string SettingParam(_Application* app, const std::string& command, int i) {
    if (!app) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvcom::ComPtr<_AppSetting> setting;
    nvforms::CheckHResult(app->setting(nvcom::Bstr(command), VARIANT_FALSE, setting.put()));
    if (!setting) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvcom::Variant params;
    nvforms::CheckHResult(setting->get_Params(&params));
    if (!(params.vt & VT_ARRAY) || !params.parray) nvforms::Raise(nvforms::kErrSubscriptOutOfRange);
    LONG first = 0, last = -1;
    SafeArrayGetLBound(params.parray, 1, &first);
    SafeArrayGetUBound(params.parray, 1, &last);
    LONG at = first + i;
    if (i < 0 || at > last) nvforms::Raise(nvforms::kErrSubscriptOutOfRange);
    BSTR item = nullptr;
    if (FAILED(SafeArrayGetElement(params.parray, &at, &item))) nvforms::Raise(nvforms::kErrSubscriptOutOfRange);
    std::string value = nvcom::toString(item);
    SysFreeString(item);
    return value;
}

std::string ParamOr(const std::vector<std::string>& params, size_t i) {
    return i < params.size() ? params[i] : std::string();
}

void SetMirrorParam(_Application* app, const std::string& command, int index, const std::string& value) {
    if (!app) nvforms::Raise(nvforms::kErrObjectNotSet);
    nvcom::ComPtr<_AppSetting> setting;
    nvforms::CheckHResult(app->setting(nvcom::Bstr(command), VARIANT_FALSE, setting.put()));
    nvforms::CheckHResult(setting->SetParam(static_cast<SHORT>(index), nvcom::Bstr(value)));
}

bool CameraExchangePending(IDvASCIIConnection* conn) {
    VARIANT_BOOL processing = VARIANT_FALSE;
    return conn && SUCCEEDED(conn->get_CommandProcessing(&processing)) && processing != VARIANT_FALSE;
}

void SendCameraCommandReadingReply(IDvASCIIConnection* conn, const std::string& command, long timeoutMs) {
    if (!conn) nvforms::Raise(nvforms::kErrObjectNotSet);
    const HRESULT hr = conn->CommandSend(nvcom::Bstr(command), timeoutMs);
    if (hr == S_FALSE) throw nvforms::RuntimeErrorFromHResult(E_FAIL);
    nvforms::CheckHResult(hr);
}

void SendCameraCommand(IDvASCIIConnection* conn, const std::string& command, long timeoutMs) {
    const long long sentAt = zelkit::SteadyNowMs();
    SendCameraCommandReadingReply(conn, command, timeoutMs);
    // The link's wait ends without a word when no acknowledgement comes in time; the reply stays
    // queued for a caller that reads it.
    const zelkit::CommandOutcome outcome =
        zelkit::OutcomeOfSent(conn, command, S_OK, timeoutMs, sentAt, {.follow = false, .keepReply = true});
    if (outcome.result == zelkit::CommandResult::Unanswered) RaiseNoAnswer(command);
}

std::string FailureBoxText(const FailureBox& box, const nvforms::RuntimeError& e) {
    switch (box.number) {
    case ErrorNumberForm::None: return box.lead;
    case ErrorNumberForm::Decimal: return box.lead + std::to_string(e.number()) + e.description();
    case ErrorNumberForm::Hex: {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(e.number()));
        return box.lead + digits + e.description();
    }
    }
    return box.lead;
}

}  // namespace zelkova
