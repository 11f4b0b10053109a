// LateReply: whether a command may go out again after its reader gave up on a reply of its word
// whose lines may still come. A camera's replies carry nothing that tells one request's from
// another's: a listing given up on whose tail still comes would be taken, whole or in part, for the
// next listing asked for. So the next command of its word goes out only once that reply is over:
// its status line came, or the camera has sent no line at all for kQuietMs (the time after which
// the link takes an unanswered command as dropped). While lines keep coming it waits, up to
// kWaitOutMs in all; then the caller refuses (and tells when to try again) rather than read
// another request's lines as its own.
//
// Fed with every line the link takes in (its line event) from the moment the reader gave up, with
// a clock in ms of the caller's choice. The camera's answer to the information request byte
// ("DV_DEVICE ...") is no line of any reply and does not count. Plain state, no object model: any
// caller may use it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "tamsyn/IDvStatusLine.h"

namespace tamsyn {

class LateReply {
public:
    // The silence after which the reply is taken as dropped, as the link takes it.
    static constexpr std::uint64_t kQuietMs = 10000;
    // How long a command waits, in all, for the end of a reply that keeps coming.
    static constexpr std::uint64_t kWaitOutMs = 60000;
    enum class Verdict { Go, Wait, Refuse };

    // The reader of a reply of word gave up on it at gaveUpAt, after the camera had sent nothing
    // that could be its answer for kQuietMs: that silence already counts.
    LateReply(std::string word, std::uint64_t gaveUpAt)
        : m_word(std::move(word)), m_lastLine(gaveUpAt >= kQuietMs ? gaveUpAt - kQuietMs : 0) {}

    // A line the link took in at now.
    void Line(std::string_view line, std::uint64_t now) {
        if (line.find("DV_DEVICE ") != std::string_view::npos) return;
        m_lastLine = now;
        if (IsStatusLineOf(line, m_word)) m_over = true;
    }
    // Whether the reply is over: its status line came (the camera answers in order, so what comes
    // after it is another request's).
    bool Over() const { return m_over; }
    // At now, for a command of the word that began to wait at waitStart: it goes (the reply is over,
    // or the camera has been silent for kQuietMs), it waits, or it is refused (it waited kWaitOutMs).
    Verdict Decide(std::uint64_t now, std::uint64_t waitStart) const {
        if (m_over || now - m_lastLine >= kQuietMs) return Verdict::Go;
        return now - waitStart >= kWaitOutMs ? Verdict::Refuse : Verdict::Wait;
    }

private:
    std::string m_word;
    std::uint64_t m_lastLine;
    bool m_over = false;
};

}  // namespace tamsyn
