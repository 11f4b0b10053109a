/*
 * Keeps the commands owed an answer in a queue in send order and pairs numbered lines with them.
 * Sent stamps an entry with the first line number it may own; Take numbers each line, compares it
 * with those stamps and erases entries from the front through the one whose status line came. A
 * status whose caller still waits is parked in m_answers, where Answer reads it until Leave
 * removes it. HeldLines stores lines by command id, and its TakeOrphans asks the pairing which ids
 * are still owed. Nothing here locks, so calls on one object must not overlap.
 */
#include "tamsyn/replypairing.h"

#include <algorithm>

#include "platform/nocase.h"
#include "tamsyn/IDvStatusLine.h"

namespace tamsyn {

namespace {

bool sameWord(std::string_view a, bool aRegistry, std::string_view b, bool bRegistry) {
    // Every registry command ends on the same "!OK" / "!ERR".
    if (aRegistry || bRegistry) return aRegistry && bRegistry;
    return nvtext::equalsNoCase(a, b);
}

}  // namespace

// Both limits must be exceeded, not just reached: with sent 1000, waitMs 2000 and droppedAfterMs
// 10000, the command stays at 13000 and may go at 13001, but a line heard at 5000 keeps it until
// 15001.
bool ReplyPairing::MayBeForgotten(std::uint32_t now, std::uint32_t sent, std::uint32_t waitMs,
                                  std::optional<std::uint32_t> heard, std::uint32_t droppedAfterMs) {
    // Unsigned differences: a wrap of the tick count is harmless.
    if (now - sent <= waitMs + droppedAfterMs) return false;
    return !heard || now - *heard > droppedAfterMs;
}

void ReplyPairing::Forget(std::uint32_t now) {
    std::erase_if(m_owed,
                  [&](const Owing& o) { return MayBeForgotten(now, o.sent, o.waitMs, o.heard, m_droppedAfterMs); });
}

// The result points into m_owed, so it is good only until that queue changes.
const ReplyPairing::Owing* ReplyPairing::Blocking(std::string_view word, bool registry) const {
    for (const Owing& o : m_owed)
        if (o.waited || sameWord(o.word, o.registry, word, registry)) return &o;
    return nullptr;
}

bool ReplyPairing::Free(std::string_view word, bool registry) const { return Blocking(word, registry) == nullptr; }

std::string ReplyPairing::HeldBy(std::string_view word, bool registry) const {
    const Owing* o = Blocking(word, registry);
    if (!o) return {};
    return o->text.empty() ? o->word : o->text;
}

bool ReplyPairing::IsOwed(Id id) const {
    return std::any_of(m_owed.begin(), m_owed.end(), [id](const Owing& o) { return o.id == id; });
}

ReplyPairing::Id ReplyPairing::Sent(std::string_view word, bool registry, std::uint32_t now, std::uint32_t waitMs,
                                    std::string_view text, std::uint32_t arrivedBefore) {
    Owing owing;
    // Ids start at 1, which leaves 0 free to mean nobody.
    owing.id = m_next++;
    owing.word = std::string(word);
    owing.text = std::string(text);
    owing.registry = registry;
    owing.sent = now;
    owing.waitMs = waitMs;
    // With 5 lines taken in and 2 more already arrived, those two will be numbered 5 and 6, so the
    // first line this command may own is 7.
    owing.firstAfter = m_lines + arrivedBefore;
    // Kept apart from the entry because SentSince still needs it after the command was answered
    // and erased.
    m_lastFirstAfter = owing.firstAfter;
    m_owed.push_back(std::move(owing));
    return m_owed.back().id;
}

ReplyPairing::Owner ReplyPairing::Take(std::string_view line, std::uint32_t now) {
    const LineNo no = m_lines++;
    if (AnswersControlByte(line)) return {0, false, false, no, 0};
    // Only the commands that went out before the line arrived may own it: they are the oldest
    // ones owed (they went out in order).
    auto end = m_owed.begin();
    while (end != m_owed.end() && LineMayBeOf(no, end->firstAfter)) {
        // Every candidate is marked, not just the oldest, since the line's owner is not known yet.
        end->heard = now;  // it may be its answer: the camera is not silent towards it
        ++end->heardLines;
        ++end;
    }
    if (end == m_owed.begin()) return {0, false, false, no, 0};
    for (auto it = m_owed.begin(); it != end; ++it) {
        const std::optional<Status> status = StatusOf(line, it->word, it->registry);
        // Copied out before the erase below destroys the entry. If A, B and C are owed and B's
        // status line comes, A and B go, C stays, and droppedEarlier is true.
        if (!status) continue;
        // The camera answers in order: the commands before this one were dropped.
        const Owner owner{it->id, true, it != m_owed.begin(), no, it->firstAfter};
        // Stored only for a waiting caller; Leave has already run for the others, so nothing would
        // remove the entry.
        if (it->waited) m_answers.emplace_back(it->id, *status);
        m_owed.erase(m_owed.begin(), it + 1);
        return owner;
    }
    return {m_owed.front().id, false, false, no, m_owed.front().firstAfter};
}

std::uint64_t ReplyPairing::Heard(Id id) const {
    for (const Owing& o : m_owed)
        if (o.id == id) return o.heardLines;
    return 0;
}

ReplyPairing::Id ReplyPairing::HeirOf(LineNo line, const Owner* endedBy) const {
    if (endedBy && LineMayBeOf(line, endedBy->firstAfter)) return endedBy->command;
    // The commands still owed went out after the ones the line was held for: the oldest of them
    // may own it only when it went out before the line arrived.
    if (!m_owed.empty() && LineMayBeOf(line, m_owed.front().firstAfter)) return m_owed.front().id;
    return 0;
}

std::optional<ReplyPairing::Status> ReplyPairing::Answer(Id id) const {
    for (const auto& [answered, status] : m_answers)
        if (answered == id) return status;
    return std::nullopt;
}

// The command stays in m_owed, so it still blocks its own word, but no longer blocks other words.
void ReplyPairing::Leave(Id id) {
    std::erase_if(m_answers, [id](const auto& a) { return a.first == id; });
    for (Owing& o : m_owed)
        if (o.id == id) o.waited = false;
}

std::optional<ReplyPairing::Status> ReplyPairing::StatusOf(std::string_view line, std::string_view word,
                                                           bool registry) {
    if (registry) {
        const std::optional<std::string_view> text = StatusLineText(line);
        if (!text) return std::nullopt;
        if (*text == "!OK") return Status::Accepted;
        if (*text == "!ERR") return Status::Refused;
        return std::nullopt;
    }
    const std::optional<std::string_view> status = StatusOfWord(line, word);
    if (!status) return std::nullopt;
    return StatusAccepts(*status) ? Status::Accepted : Status::Refused;
}

std::deque<std::string> HeldLines::Ended(Id command) {
    std::deque<std::string> out;
    // The text is moved out inside the predicate, so an emptied element must be erased by
    // returning true.
    std::erase_if(m_lines, [&](Line& held) {
        if (held.command != command) return false;
        out.push_back(std::move(held.text));
        return true;
    });
    return out;
}

LinesGo WhereLinesGo(ReplyPairing::Id command, bool liveReader, bool doneReader, ReplyPairing::Id lastSent,
                     bool ended) {
    if (command != 0 && liveReader) return LinesGo::ToReader;
    if (command == 0) return LinesGo::ToQueue;
    // The order of the tests matters: ended counts only for a command before the last one sent.
    // Without a live reader, command 3 with lastSent 5 is Held, or Nowhere once ended.
    if (command == lastSent) return doneReader ? LinesGo::Nowhere : LinesGo::ToQueue;
    return ended ? LinesGo::Nowhere : LinesGo::Held;
}

std::vector<HeldLines::Line> HeldLines::TakeAll() {
    std::vector<Line> out;
    for (Line& held : m_lines) out.push_back(std::move(held));
    m_lines.clear();
    return out;
}

// Run this after pairing has forgotten commands; lines whose command is still owed stay held.
std::vector<HeldLines::Line> HeldLines::TakeOrphans(const ReplyPairing& pairing) {
    std::vector<Line> out;
    std::erase_if(m_lines, [&](Line& held) {
        if (pairing.IsOwed(held.command)) return false;
        out.push_back(std::move(held));
        return true;
    });
    return out;
}

bool ReplyPairing::AnswersControlByte(std::string_view line) { return line.find("DV_DEVICE ") != std::string_view::npos; }

}  // namespace tamsyn
