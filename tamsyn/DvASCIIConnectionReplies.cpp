// The replies a caller reads on apart from the line queue (a listing read after a short wait, a
// load's read-on to each line's status), and the lines that belong to no one else: lines of a
// command whose caller reads them, and lines of an earlier command than the last one sent.
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/propout.h"
#include "platform/win/runtime.h"
#include "tamsyn/DvASCIIConnection.h"
#include "tamsyn/DvLineQueue.h"
#include "tamsyn/eventwindow.h"

namespace tamsyn {

DvASCIIConnection::Reader* DvASCIIConnection::FindReader(LONG handle) {
    for (Reader& r : m_readers)
        if (r.handle == handle) return &r;
    return nullptr;
}

HRESULT DvASCIIConnection::ReplyReadBegin(LONG* reader) {
    if (!reader) return E_POINTER;
    *reader = 0;
    Reader r;
    r.handle = m_nextReader++;
    if (m_nextReader <= 0) m_nextReader = 1;
    r.command = m_lastReturned;
    // What the queue holds came since that command was sent (its send cleared the queue, and
    // commands made in its wait took theirs along): its lines, and the camera's own among them,
    // but the answer to the information request byte, which stays for its asker.
    if (auto* queue = dynamic_cast<DvLineQueue*>(m_queue.get())) {
        std::deque<std::string> others;
        for (std::string& line : queue->TakeLines())
            (ReplyPairing::AnswersControlByte(line) ? others : r.lines).push_back(std::move(line));
        if (!others.empty()) queue->PrependLines(std::move(others));
    }
    r.ended = r.command == 0 || !m_pairing.IsOwed(r.command) || !m_core.IsOpen();
    *reader = r.handle;
    m_readers.push_back(std::move(r));
    return S_OK;
}

HRESULT DvASCIIConnection::ReplyLineRead(LONG reader, LONG nTimeout, BSTR* pLine) {
    if (FAILED(nvcom::outValue<BSTR>(nullptr, pLine))) return E_POINTER;
    if (!FindReader(reader)) return E_INVALIDARG;
    const nvcom::ComPtr<IUnknown> keep(identityUnknown());  // events run in the wait
    DWORD start = Ticks();
    const LONG limit = ReadLimit(nTimeout);
    std::uint64_t heard = 0;
    for (bool first = true;; first = false) {
        Reader* r = FindReader(reader);  // the list may change in the wait
        if (!r) return S_OK;
        // A line that may still turn out to be this reply's (held for an earlier command owed) is
        // no silence: the read's own limit counts from it, as the link's forgetting does.
        if (const std::uint64_t now = m_pairing.Heard(r->command); first || now != heard) {
            if (!first && m_exchanges.empty()) start = Ticks();
            heard = now;
        }
        if (!r->lines.empty()) {
            const std::string line = std::move(r->lines.front());
            r->lines.pop_front();
            return nvcom::outText(line, pLine);
        }
        // A dropped command forgotten meanwhile hands this reply the lines held for it, and a
        // reply the link forgot ends the read.
        ForgetByClock();
        r = FindReader(reader);
        if (!r) return S_OK;
        if (!r->lines.empty()) continue;
        if (r->ended) return S_OK;
        if (limit > 0 && Ticks() - start > static_cast<DWORD>(limit)) return S_OK;
        EventWindow::WaitForEvent(10);
    }
}

HRESULT DvASCIIConnection::ReplyReadEnd(LONG reader) {
    Reader* r = FindReader(reader);
    if (!r) return S_OK;
    // What the reader left unread stays on the link for whoever reads the queue, as it would have.
    if (auto* queue = dynamic_cast<DvLineQueue*>(m_queue.get()); queue && !r->lines.empty())
        queue->PrependLines(std::move(r->lines));
    r->lines.clear();
    if (r->ended) {
        m_readers.erase(m_readers.begin() + (r - m_readers.data()));
    } else {
        // Its late lines still come, and still are nobody else's.
        r->done = true;
    }
    return S_OK;
}

DvASCIIConnection::Reader* DvASCIIConnection::LiveReaderOf(ReplyPairing::Id command) {
    if (command == 0) return nullptr;
    for (Reader& r : m_readers)
        if (r.command == command && !r.ended) return &r;
    return nullptr;
}

void DvASCIIConnection::EndOrphanedReaders() {
    for (Reader& r : m_readers)
        if (!r.ended && !m_pairing.IsOwed(r.command)) r.ended = true;
    std::erase_if(m_readers, [](const Reader& r) { return r.ended && r.done; });
}

void DvASCIIConnection::HandOver(ReplyPairing::Id command, HeldLines::Line held, bool ended) {
    // The camera's own line, known as such only after a later command went out: that send cleared
    // the queue it would have waited in, and that command's caller reads the queue.
    if (command == 0 && m_pairing.SentSince(held.no)) return;
    Reader* reader = LiveReaderOf(command);
    switch (WhereLinesGo(command, reader && !reader->done, reader && reader->done, m_lastSent, ended)) {
        case LinesGo::ToReader: reader->lines.push_back(std::move(held.text)); return;
        case LinesGo::ToQueue:
            // While an exchange made in that command's wait has the link, it waits with its lines.
            for (auto it = m_exchanges.rbegin(); it != m_exchanges.rend(); ++it) {
                if ((*it)->id != command || !(*it)->aside) continue;
                (*it)->aside->push_back(std::move(held.text));
                return;
            }
            if (auto* queue = dynamic_cast<DvLineQueue*>(m_queue.get())) {
                std::deque<std::string> one;
                one.push_back(std::move(held.text));
                queue->AppendLines(std::move(one));
            }
            return;
        case LinesGo::Held: m_held.Hold(command, held.no, std::move(held.text)); return;
        case LinesGo::Nowhere: return;
    }
}

void DvASCIIConnection::PassOn(std::vector<HeldLines::Line> lines, const ReplyPairing::Owner* endedBy) {
    for (HeldLines::Line& held : lines) {
        const ReplyPairing::Id heir = m_pairing.HeirOf(held.no, endedBy);
        HandOver(heir, std::move(held), endedBy && heir == endedBy->command);
    }
}

bool DvASCIIConnection::KeepOffQueue(const ReplyPairing::Owner& owner, const std::string& line, DvLineQueue*,
                                      bool paired) {
    // The camera's own line that arrived before the last command went out, taken in only after:
    // that send cleared the queue it would have waited in, and the command's caller, who reads
    // the queue, must not take it for its answer. The answer to the information request byte
    // still goes to the queue, where its asker reads it.
    if (owner.command == 0)
        return paired && m_pairing.SentSince(owner.line) && !ReplyPairing::AnswersControlByte(line);
    if (owner.ends && owner.droppedEarlier) {
        // The lines held for the commands the camera dropped: those that came after this one went
        // out are its own, the others were the dropped ones' and are no one's now.
        PassOn(m_held.TakeAll(), &owner);
    } else if (owner.ends) {
        m_held.Ended(owner.command);
    }
    // The status line goes to its own command's reader, whatever it showed about earlier commands.
    Reader* reader = LiveReaderOf(owner.command);
    const bool reading = reader && !reader->done;
    const bool letGo = reader && reader->done;
    bool keepOff = true;
    switch (WhereLinesGo(owner.command, reading, letGo, m_lastSent, owner.ends)) {
        case LinesGo::ToReader: reader->lines.push_back(line); break;
        case LinesGo::ToQueue: keepOff = false; break;  // the line event puts it there
        case LinesGo::Held: m_held.Hold(owner.command, owner.line, line); break;
        case LinesGo::Nowhere: break;
    }
    if (owner.ends) {
        // The reply's status line ends its reader (one that let the reply go is removed), and a
        // reader of a command it showed dropped gets nothing more.
        if (reader) reader->ended = true;
        EndOrphanedReaders();
    }
    return keepOff;
}

}  // namespace tamsyn
