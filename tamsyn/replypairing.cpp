#include "tamsyn/replypairing.h"

#include <algorithm>

#include "platform/nocase.h"

namespace tamsyn {

bool ReplyPairing::Free(std::uint32_t now) {
    if (!m_owed) return true;
    // Unsigned differences: a wrap of the tick count is harmless.
    if (now - m_owed->sent <= m_owed->waitMs + m_droppedAfterMs) return false;
    m_owed.reset();
    return true;
}

ReplyPairing::Id ReplyPairing::Sent(std::string_view word, bool registry, std::uint32_t now, std::uint32_t waitMs) {
    Owing owing;
    owing.id = m_next++;
    owing.word = std::string(word);
    owing.registry = registry;
    owing.sent = now;
    owing.waitMs = waitMs;
    m_owed = std::move(owing);
    return m_owed->id;
}

ReplyPairing::Owner ReplyPairing::Take(std::string_view line) {
    if (!m_owed) return {};
    Owner owner{m_owed->id, false};
    const std::optional<Status> status = StatusOf(line, m_owed->word, m_owed->registry);
    if (!status) return owner;
    owner.ends = true;
    if (m_owed->waited) m_answers.emplace_back(m_owed->id, *status);
    m_owed.reset();
    return owner;
}

std::optional<ReplyPairing::Status> ReplyPairing::Answer(Id id) const {
    for (const auto& [answered, status] : m_answers)
        if (answered == id) return status;
    return std::nullopt;
}

void ReplyPairing::Leave(Id id) {
    m_answers.erase(std::remove_if(m_answers.begin(), m_answers.end(), [id](const auto& a) { return a.first == id; }),
                    m_answers.end());
    if (m_owed && m_owed->id == id) m_owed->waited = false;
}

std::optional<ReplyPairing::Status> ReplyPairing::StatusOf(std::string_view line, std::string_view word,
                                                           bool registry) {
    if (line.empty() || line[0] != '!') return std::nullopt;
    const std::string_view rest = line.substr(1);
    if (registry) {
        if (rest == "OK") return Status::Accepted;
        if (rest == "ERR") return Status::Refused;
        return std::nullopt;
    }
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    if (!nvtext::equalsNoCase(rest.substr(0, blank), word)) return std::nullopt;
    const std::string_view status = rest.substr(blank + 1);
    return (status.empty() || status.substr(0, 2) == "OK") ? Status::Accepted : Status::Refused;
}

}  // namespace tamsyn
