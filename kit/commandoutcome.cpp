#include "kit/commandoutcome.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/errorinfo.h"
#include "platform/printable.h"
#include "platform/win/messages.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/IDvReplyReader.h"
#include "tamsyn/IDvStatusLine.h"

namespace zelkit {
namespace {

// The link's code for a command it did not send because another command held the link.
constexpr HRESULT kLinkBusy = HR(0x80040121);

// A follow reads in steps this long, so a stop is heard; a step that ends early without a line is
// a reply that ended. The link's bound for the answer and this margin bound the follow either way.
constexpr long kFollowStepMs = 200;
constexpr long kFollowMarginMs = 2000;

std::string wordOf(const std::string& command) { return command.substr(0, command.find(' ')); }

// The reply of the command whose CommandSend returned last, read apart from the line queue when
// the link offers that; else from the queue.
class Reply {
public:
    explicit Reply(IDvASCIIConnection* conn) : m_conn(conn) {
        conn->QueryInterface(IID_IDvReplyReader, m_reader.putVoid());
        if (m_reader && (FAILED(m_reader->ReplyReadBegin(&m_id)) || m_id == 0)) m_reader.reset();
    }
    ~Reply() {
        if (m_reader) m_reader->ReplyReadEnd(m_id);
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    bool apart() const { return static_cast<bool>(m_reader); }
    // The next line ("" when none came within timeoutMs, or the reply ended); false when the link
    // cannot be read.
    bool line(long timeoutMs, std::string* text) {
        nvcom::Bstr b;
        const HRESULT hr = m_reader ? m_reader->ReplyLineRead(m_id, static_cast<LONG>(timeoutMs), b.put())
                                    : m_conn->LineRead(static_cast<LONG>(timeoutMs), b.put());
        if (FAILED(hr)) {
            nvcom::ErrorDetails ignored;
            nvcom::takeErrorInfo(&ignored);
            return false;
        }
        *text = b.str();
        return true;
    }

private:
    IDvASCIIConnection* m_conn;
    nvcom::ComPtr<IDvReplyReader> m_reader;
    LONG m_id = 0;
};

// What a read of the reply found: the status line of the command's word, or the reply's other
// lines (gathered into words).
struct Reading {
    std::optional<std::string> status;  // the status line, as it came
    std::string words;
    void take(const std::string& line, const std::string& word) {
        if (tamsyn::IsStatusLineOf(line, word)) status = line;
        else words += nvtext::printable(line) + "\r\n";
    }
    bool accepted(const std::string& word) const {
        const std::optional<std::string_view> s = tamsyn::StatusOfWord(*status, word);
        return s && tamsyn::StatusAccepts(*s);
    }
};

// Whether the line queue holds the status line of word (a link without a reply reader leaves it there).
std::optional<std::string> queuedStatus(IDvASCIIConnection* conn, const std::string& word) {
    nvcom::ComPtr<IDvLineQueue> queue;
    LONG n = 0;
    if (FAILED(conn->get_LineQueue(queue.put())) || !queue || FAILED(queue->Count(&n))) return std::nullopt;
    for (LONG i = 1; i <= n; ++i) {
        nvcom::Bstr line;
        if (FAILED(queue->get_Item(i, line.put()))) break;
        if (tamsyn::IsStatusLineOf(line.str(), word)) return line.str();
    }
    return std::nullopt;
}

// The lines of the reply that came already: up to its status line, or until none is there.
void readCome(Reply& reply, const std::string& word, Reading* r) {
    for (int i = 0; i < 10000 && !r->status; ++i) {
        std::string line;
        if (!reply.line(1, &line) || line.empty()) return;
        r->take(line, word);
    }
}

// Reads the reply on until its status line comes, the reply ends (the link gave the answer up as
// dropped, or the link ended), the bound passes, or stop() asks the follow to end.
void follow(Reply& reply, const std::string& word, const std::function<bool()>& stop, Reading* r) {
    using std::chrono::steady_clock;
    const auto deadline = steady_clock::now() + std::chrono::milliseconds(kOwedAnswerBoundMs + kFollowMarginMs);
    while (!r->status && steady_clock::now() < deadline && !(stop && stop()) && !WaitStopRequested()) {
        const auto stepStart = steady_clock::now();
        std::string line;
        if (!reply.line(kFollowStepMs, &line)) return;
        if (!line.empty()) {
            r->take(line, word);
            continue;
        }
        if (reply.apart() && steady_clock::now() - stepStart < std::chrono::milliseconds(kFollowStepMs / 2)) return;
    }
}

CommandOutcome judged(const Reading& r, const std::string& word, bool late, long long sentAtMs, long waitMs) {
    CommandOutcome out;
    out.late = late;
    out.elapsedMs = static_cast<long>(SteadyNowMs() - sentAtMs);
    if (!r.status) {
        // Boxes other windows held up meanwhile do not make the camera's silence longer than the
        // command's wait and the link's bound for its answer.
        out.elapsedMs = std::min(out.elapsedMs, waitMs + kOwedAnswerBoundMs);
        out.result = CommandResult::Unanswered;
        out.words = r.words;
        return out;
    }
    out.result = r.accepted(word) ? CommandResult::Taken : CommandResult::Refused;
    if (out.result == CommandResult::Refused) out.words = r.words + nvtext::printable(*r.status) + "\r\n";
    return out;
}

}  // namespace

long long SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CommandOutcome OutcomeOfSent(IDvASCIIConnection* conn, const std::string& command, HRESULT hr, long timeoutMs,
                             long long sentAtMs, const OutcomeOptions& options) {
    CommandOutcome out;
    nvcom::ErrorDetails why;
    const bool described = nvcom::takeErrorInfo(&why);
    const auto elapsed = [&] { return static_cast<long>(SteadyNowMs() - sentAtMs); };
    if (!conn || FAILED(hr)) {
        out.result = CommandResult::NotSent;
        out.hr = conn ? hr : E_POINTER;
        if (described) out.words = why.description;
        out.elapsedMs = elapsed();
        return out;
    }
    const std::string word = wordOf(command);
    const long waitMs = timeoutMs < 1 ? kLinkDefaultWaitMs : timeoutMs;
    // Back before its wait ran out and not refused: the link had the camera's acceptance. A caller
    // that reads the reply itself finds it in the queue.
    if (hr == S_OK && options.keepReply && elapsed() < waitMs) {
        out.result = CommandResult::Taken;
        out.elapsedMs = elapsed();
        return out;
    }
    // Its status line came at the end of the wait: it stays queued with the rest of the reply.
    if (hr == S_OK && options.keepReply) {
        Reading queued;
        queued.status = queuedStatus(conn, word);
        // Not followed here, the reply is left to the link: a reading of it that ended would leave
        // its late lines to nobody, and a caller that follows it later would never see them.
        if (queued.status || !options.follow) return judged(queued, word, false, sentAtMs, waitMs);
    }
    Reading r;
    Reply reply(conn);
    if (reply.apart()) {
        readCome(reply, word, &r);
    } else {
        // A link without a reader leaves the reply in its queue: its status line tells.
        r.status = queuedStatus(conn, word);
        if (!r.status && hr == S_OK && elapsed() < waitMs) {
            out.result = CommandResult::Taken;
            out.elapsedMs = elapsed();
            return out;
        }
    }
    // The link told a refusal whose status line did not reach the reply.
    if (!r.status && hr == S_FALSE) {
        out.result = CommandResult::Refused;
        out.words = r.words + (described ? why.description + "\r\n" : std::string());
        out.elapsedMs = elapsed();
        return out;
    }
    if (r.status || !options.follow) return judged(r, word, false, sentAtMs, waitMs);
    follow(reply, word, options.stop, &r);
    return judged(r, word, static_cast<bool>(r.status), sentAtMs, waitMs);
}

CommandOutcome SendCommandOutcome(IDvASCIIConnection* conn, const std::string& command, long timeoutMs,
                                  const std::function<bool()>& stop) {
    const long long sentAt = SteadyNowMs();
    if (!conn) return OutcomeOfSent(nullptr, command, E_POINTER, timeoutMs, sentAt, {});
    const HRESULT hr = conn->CommandSend(nvcom::Bstr(command), static_cast<LONG>(timeoutMs));
    return OutcomeOfSent(conn, command, hr, timeoutMs, sentAt, {.follow = true, .keepReply = false, .stop = stop});
}

std::string UnansweredCommandText(const std::string& command, long waitMs) {
    return "The camera did not answer " + command + " within " + std::to_string(waitMs) +
           " ms. It may still have taken it.";
}

std::string OutcomeText(const std::string& command, const CommandOutcome& outcome) {
    switch (outcome.result) {
    case CommandResult::Taken: return {};
    case CommandResult::Refused: {
        std::string words = outcome.words;
        while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
        if (words.empty()) return "The camera refused " + command + ".";
        // The status line alone follows on the same line; a reply of several lines starts below.
        const bool oneLine = words.find('\n') == std::string::npos;
        return "The camera refused " + command + (oneLine ? ": " : ":\r\n") + words;
    }
    case CommandResult::Unanswered: return UnansweredCommandText(command, outcome.elapsedMs);
    case CommandResult::NotSent:
        if (!outcome.words.empty()) return outcome.words;
        return outcome.hr == kLinkBusy ? command + " was not sent: the link is busy." : command + " was not sent.";
    }
    return {};
}

}  // namespace zelkit
