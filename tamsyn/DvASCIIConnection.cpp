#include "tamsyn/DvASCIIConnection.h"

#include "tamsyn/DvLineQueue.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cyclereport/ccyclereport.h"
#include "local/debugmsg.h"
#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "platform/com/propout.h"
#include "platform/nocase.h"
#include "platform/win/runtime.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/comerror.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/factories.h"
#include "tamsyn/strings.h"

namespace tamsyn {

namespace {

// Routing codes of this class.
constexpr UINT EVW_ASCII_LINE = EVW_ASCII_BASE + 1;          // 1001
constexpr UINT EVW_ASCII_DATAREPORT = EVW_ASCII_BASE + 2;    // 1002
constexpr UINT EVW_ASCII_XFER_START = EVW_ASCII_BASE + 3;    // 1003
constexpr UINT EVW_ASCII_XFER_BLOCK = EVW_ASCII_BASE + 4;    // 1004
constexpr UINT EVW_ASCII_XFER_RETRY = EVW_ASCII_BASE + 5;    // 1005
constexpr UINT EVW_ASCII_XFER_ABORT = EVW_ASCII_BASE + 6;    // 1006
constexpr UINT EVW_ASCII_PARTQUEUE = EVW_ASCII_BASE + 7;     // 1007
constexpr UINT EVW_ASCII_THREAD_END = EVW_ASCII_BASE + 8;    // 1008
constexpr UINT EVW_ASCII_XFER_DONE = EVW_ASCII_BASE + 9;     // 1009

[[maybe_unused]] const bool g_asciiHandlerInstalled =
    (EventWindow::SetHandler(EventWindow::RangeAscii, &DvASCIIConnection::OnEventWindow), true);

HRESULT fail(HRESULT hr, unsigned stringId) {
    return ReportComError(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, hr, stringId);
}

void releaseHolder(void* p) { static_cast<CCycleReport*>(p)->Release(); }
void freeList(void* p) { FreePartQueue(static_cast<PartQueueList*>(p)); }

// Output-enable timers of the process (apartment thread only): timer identifier -> connection.
std::vector<std::pair<UINT_PTR, DvASCIIConnection*>>& timerList() {
    static std::vector<std::pair<UINT_PTR, DvASCIIConnection*>> list;
    return list;
}

void debugOutput(const std::string& prefix, std::string_view text) {
    std::string s = prefix;
    s.append(text.data(), text.size());
    s.push_back('\n');
    OutputDebugString(s.c_str());
}

}  // namespace

DvASCIIConnection::DvASCIIConnection() : SingleConnectionPointContainer(IID__IDvConnectionEvents) {}

DvASCIIConnection::~DvASCIIConnection() = default;

HRESULT DvASCIIConnection::FinalConstruct() {
    m_anchor = std::make_shared<NotifyAnchor>(this);
    nvcom::createInner<IDvLineQueue>(CLSID_DvLineQueue, &m_queue);  // without a queue its users fail with E_POINTER
    m_pending = 0;
    return S_OK;
}

void DvASCIIConnection::FinalRelease() {
    Disconnect();
    KillOutputEnableTimer();
    // Notifications still queued for the window find no owner from now on.
    m_anchor->Cut();
    m_queue.reset();
    connectionPoint().clear();
}

HRESULT DvASCIIConnection::InterfaceSupportsErrorInfo(REFIID iid) {
    return (iid == IID_IDvConnection || iid == IID_IDvASCIIConnection) ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------------------------------------
// Connecting

HRESULT DvASCIIConnection::Connect(BSTR bszName) {
    if (m_core.IsOpen()) return S_OK;
    m_name = nvcom::toString(bszName);
    if (m_name.empty()) return fail(E_INVALIDARG, IDS_INVALID_CONNECTION_NAME);
    return Reconnect();
}

HRESULT DvASCIIConnection::Reconnect() {
    if (m_name.empty()) return fail(E_UNEXPECTED, IDS_RECONNECT_WITHOUT_NAME);
    // The connect runs events, and a client may release the object from one of them.
    nvcom::ComPtr<IUnknown> keep(identityUnknown());
    uint32_t generation = 0;
    return Reopen(&generation);
}

HRESULT DvASCIIConnection::Reopen(uint32_t* generation) {
    // The notifications of the worker need the process's event window; a connection made
    // without a coordinator makes it here.
    EventWindow::Create();
    // From here on, work still queued for the old link (its drop above all) is stale.
    *generation = m_anchor->BeginClose();
    LinkEnded();
    m_core.Close();
    const std::string name = m_name;
    // A Disconnect or Reconnect that ran inside the stop (from an event it pumped) has the last
    // word: this one opens nothing.
    if (m_anchor->Generation() != *generation)
        return ReportComError(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, E_ABORT, IDS_CONNECT_FAILED,
                              name.c_str());
    m_anchor->LinkOpening();
    // Lines are counted per link: the worker of the new one starts from none.
    m_linesTaken = 0;
    m_linesLost = 0;
    HRESULT hr = m_core.Open(name.c_str(), this);
    if (FAILED(hr))
        return ReportComError(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, hr, IDS_CONNECT_FAILED, name.c_str());
    m_serial = IsSerialPortName(name.c_str());
    m_console = false;
    Fire(DISPID_OnConnected);
    // The connection's own queue listens without holding it (it holds the queue).
    if (auto* own = dynamic_cast<DvLineQueue*>(m_queue.get())) own->ConnectOwner(this);
    else if (m_queue) m_queue->Connect(this);
    if (m_serial && m_queue) hr = ProbeConsole(hr);
    return hr;
}

HRESULT DvASCIIConnection::ProbeConsole(HRESULT hr) {
    // A camera whose console answers instead of its command interpreter prompts "-> ".
    m_queue->Clear();
    nvcom::Bstr probe(kConsoleProbe);
    CommandSend(probe, 500);
    CommandSend(probe, 500);
    if (SUCCEEDED(m_queue->WaitForLines(2, 250))) {
        LONG n = 0;
        while (SUCCEEDED(m_queue->Count(&n)) && n > 0) {
            nvcom::Bstr line;
            if (FAILED(m_queue->Read(line.put()))) break;
            if (!m_console && line.sv() == "-> ") {
                m_console = true;
                hr = ReportComError(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, DV_E_CONSOLE_PROMPT,
                                    IDS_CONSOLE_DETECTED, m_name.c_str());
            }
        }
    }
    if (!m_console) CommandSend(nvcom::Bstr(kCancelPair), 0);
    return hr;
}

HRESULT DvASCIIConnection::Disconnect() {
    if (m_queue) m_queue->Disconnect();
    if (IsSerialPortName(m_name.c_str()) && m_core.IsOpen()) {
        if (!m_console) CommandSend(nvcom::Bstr(kCancelByte), 0);
        if (m_timerId != 0 || m_autoEnableOutput == VARIANT_FALSE) {
            KillOutputEnableTimer();
            OnOutputEnableTimer();
        }
    }
    m_core.GiveLineCredit();
    // A drop of this link still queued is stale from here on: it neither reopens the link
    // inside the stop below nor fires after it.
    m_anchor->BeginClose();
    LinkEnded();
    m_core.Close();
    Fire(DISPID_OnDisconnected);
    m_serial = false;
    m_console = false;
    return S_OK;
}

HRESULT DvASCIIConnection::get_Connected(VARIANT_BOOL* pConnected) {
    return nvcom::outBool(m_core.IsOpen(), pConnected);
}

HRESULT DvASCIIConnection::get__Connection(LONG_PTR* pConnection) {
    return nvcom::outValue(reinterpret_cast<LONG_PTR>(&m_core), pConnection);
}

HRESULT DvASCIIConnection::get_Name(BSTR* pName) {
    // A null string while closed; the name of an open link is never empty.
    return nvcom::outTextOrNull(m_core.IsOpen() ? std::string_view(m_name) : std::string_view(), pName);
}

// ---------------------------------------------------------------------------------------------
// Commands

HRESULT DvASCIIConnection::CommandSend(BSTR bszCmd, LONG lTimeout) {
    const std::string cmd = nvcom::toString(bszCmd);
    if (cmd.empty()) return fail(E_INVALIDARG, IDS_INVALID_COMMAND);
    if (!m_core.IsOpen()) return fail(DV_E_NOTCONNECTED, IDS_NOT_CONNECTED);
    if (!m_queue) return E_POINTER;
    // A file going over the line (its waits run timers and events) keeps it until its last block.
    if (m_core.IsSendingFile())
        return ReportComErrorText(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, DV_E_LINK_BUSY,
                                  "The link to %s is busy sending a file; %s was not sent", m_name.c_str(), cmd.c_str());

    const bool registry = cmd[0] == '!';
    const bool control = static_cast<unsigned char>(cmd[0]) < 0x20;
    const std::string word = cmd.substr(0, cmd.find(' '));
    const LONG timeoutMs = lTimeout < 1 ? kDefaultTimeoutMs : lTimeout;
    const auto refuseBusy = [&] {
        const std::string holder = m_busyWith.empty() ? std::string("another command") : m_busyWith;
        return ReportComErrorText(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, DV_E_LINK_BUSY,
                                  "The link to %s is busy with %s, still unanswered; %s was not sent", m_name.c_str(),
                                  holder.c_str(), cmd.c_str());
    };

    // A control byte asks for no reply; anything else waits its turn on the link.
    if (!control) {
        if (FAILED(TakeLink(timeoutMs, true, word, registry))) return refuseBusy();
        // The interrupted command's lines are set aside: what is left came after them, unasked.
        if (!m_exchanges.empty()) m_queue->Clear();
    }
    if (m_pending == 0) m_queue->Clear();
    ++m_pending;

    const bool vt = cmd.size() >= 4 && nvtext::startsWithNoCase(cmd, "VT ");
    bool prefixSent = false;
    if (m_serial && !control && !vt && cmd.size() > 1) {
        const bool timerWasPending = m_timerId != 0;
        KillOutputEnableTimer();
        m_core.SendLine(kOutputDisableLine);
        if (timerWasPending) nvrt::Sleep(100);
        prefixSent = true;
    }

    HRESULT hr = S_OK;
    HRESULT writeFailure = S_OK;
    int32_t dropExtra = 0;
    if (!control) {
        Fire(DISPID_OnSendingLine, {nvcom::Variant(cmd)});
        // A command sent by a handler of that event may have left its answer owed.
        if (!LinkFree(true, word, registry) && FAILED(TakeLink(timeoutMs, true, word, registry))) {
            if (m_pending > 0) --m_pending;
            if (prefixSent && m_pending == 0) ArmOutputEnableTimer();
            return refuseBusy();
        }
    }
    const uint32_t drops = m_drops;
    // The lines that arrived before the command went out are never its own.
    uint32_t arrivedBefore = LinesInFlight();
    HRESULT written = WriteCommand(cmd, control);
    // A control byte (the cancel a stop sends on its way out) is not worth a reopen.
    const bool linkGone = written == DV_E_TRANSPORT_CLOSED || written == DV_E_TRANSPORT_WRITE;
    if (linkGone && !control && LinkReopenedAfterDrop(drops)) {
        arrivedBefore = LinesInFlight();
        written = WriteCommand(cmd, control);
    }
    if (FAILED(written)) {
        writeFailure = written;
        hr = written;
    } else if (!control) {
        // Owed from the moment it is written: every line from here on is its own until its status line.
        Exchange ex;
        ex.start = Ticks();
        ex.id = m_pairing.Sent(word, registry, ex.start, static_cast<uint32_t>(timeoutMs), cmd, arrivedBefore);
        m_lastSent = ex.id;
        ex.timeoutMs = static_cast<DWORD>(timeoutMs);
        ex.drops = m_drops;
        ex.generation = m_anchor->Generation();
        m_exchanges.push_back(&ex);
        struct Leave {
            DvASCIIConnection& self;
            ReplyPairing::Id id;
            ~Leave() {
                self.m_exchanges.pop_back();
                self.m_pairing.Leave(id);
            }
        } leave{*this, ex.id};
        Fire(DISPID_OnSentLine, {nvcom::Variant(cmd)});
        debugOutput("COMMAND: START ", cmd);
        hr = WaitForAcknowledgement(ex, cmd, &dropExtra);
        debugOutput("COMMAND: DONE ", cmd);
    }
    m_lastReturned = FAILED(written) || control ? 0 : m_lastSent;

    if (m_pending > 0) --m_pending;
    Fire(DISPID_OnSentCommand, {nvcom::Variant(cmd)});
    if (prefixSent && m_pending == 0) ArmOutputEnableTimer();

    // The error information is set last, so the events above cannot replace it.
    if (FAILED(writeFailure)) {
        return ReportComError(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, writeFailure, IDS_SEND_LINE_FAILED,
                              cmd.c_str(), m_name.c_str());
    }
    if (FAILED(hr)) return ReportWaitFailure(hr, dropExtra);
    if (hr == S_FALSE) {
        if (registry) return fail(S_FALSE, IDS_REGISTRY_COMMAND_ERROR);
        return ReportComError(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, S_FALSE, IDS_COMMAND_ERROR,
                              word.c_str());
    }
    if (hr == S_OK) SetErrorInfo(0, nullptr);  // what the waits inside left behind means nothing
    return hr;
}

HRESULT DvASCIIConnection::WriteCommand(const std::string& cmd, bool control) {
    if (!control && cmd.size() > 1) m_core.SendLine(kCommandStartByte);
    return m_core.SendLine(cmd);
}

bool DvASCIIConnection::LinkReopenedAfterDrop(uint32_t drops) {
    // A write fails on a link the camera has just closed while the notice of its drop is still on
    // its way; handling the drop reopens the link (when the drop is worth it), and the command
    // goes out on the new one, as it would had the notice come a moment sooner.
    const DWORD start = nvrt::GetTickCount();
    while (m_drops == drops && nvrt::GetTickCount() - start < kDropNoticeWaitMs) EventWindow::WaitStep(10);
    return m_drops != drops && m_core.IsOpen();
}

HRESULT DvASCIIConnection::ReportWaitFailure(HRESULT hr, int32_t extra) {
    if (hr == DV_E_NOTCONNECTED) return fail(hr, IDS_NOT_CONNECTED);
    const std::string text = ConnectionErrorText(hr, extra);
    return ReportComErrorText(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, hr, "%s", text.c_str());
}

uint32_t DvASCIIConnection::LinesInFlight() const {
    return m_core.LinesRead() - m_linesTaken - m_linesLost.load();
}

void DvASCIIConnection::LinkEnded() {
    m_pairing.LinkEnded();
    // What a reader has is still its own to read; nothing more comes for it.
    std::erase_if(m_readers, [](const Reader& r) { return r.done; });
    m_held.Clear();
    for (Reader& r : m_readers) r.ended = true;
}

bool DvASCIIConnection::LinkFree(bool forCommand, const std::string& word, bool registry) {
    ForgetByClock();
    if (forCommand) {
        const bool free = m_pairing.Free(word, registry);
        m_busyWith = free ? std::string() : m_pairing.HeldBy(word, registry);
        return free;
    }
    // A read outside any wait reads whatever comes: the late reply of a command whose wait ran
    // out is its caller's to read on.
    if (m_exchanges.empty()) return true;
    const Exchange& waiting = *m_exchanges.back();
    if (waiting.aside) return true;  // another call had the link after that command already
    return !m_pairing.IsOwed(waiting.id) || m_drops != waiting.drops ||
           m_anchor->Generation() != waiting.generation || !m_core.IsOpen();
}

void DvASCIIConnection::ForgetByClock() {
    // The clock forgets a command only once every line already received was paired: an answer
    // that reached the computer in time is never taken for a later command's.
    if (LinesInFlight() != 0) return;
    m_pairing.Forget(Ticks());
    // What was held for a forgotten command is the oldest one's still owed when that one went out
    // before it came, else the camera's own: never a later command's, never thrown away.
    PassOn(m_held.TakeOrphans(m_pairing), nullptr);
    EndOrphanedReaders();
}

HRESULT DvASCIIConnection::TakeLink(LONG ownTimeoutMs, bool forCommand, const std::string& word, bool registry) {
    const nvcom::ComPtr<IDvLineQueue> held = m_queue;  // a handler run in the wait may let go of it
    auto* queue = dynamic_cast<DvLineQueue*>(held.get());
    const DWORD start = Ticks();
    for (;;) {
        if (LinkFree(forCommand, word, registry)) {
            // The exchanges below this call cannot end while it runs; one made meanwhile from an
            // event of this wait has ended by the time the wait goes on.
            Exchange* waiting = m_exchanges.empty() ? nullptr : m_exchanges.back();
            if (waiting && !waiting->aside && queue) waiting->aside = queue->TakeLines();
            return S_OK;
        }
        if (ownTimeoutMs > 0 && Ticks() - start > static_cast<DWORD>(ownTimeoutMs)) {
            DebugWndMsg(DWM_WARNING, "The link to %s stayed busy with %s for %ld ms", m_name.c_str(),
                        m_busyWith.c_str(), static_cast<long>(ownTimeoutMs));
            return DV_E_LINK_BUSY;
        }
        LONG count = 0;
        if (held) held->Count(&count);
        EventWindow::WaitStep(0);
        const HRESULT waited = held ? held->WaitForLines(count + 1, 50) : E_POINTER;
        if (FAILED(waited) && waited != DV_E_LINEWAIT_TIMEOUT) nvrt::Sleep(10);  // a detached queue: do not spin
    }
}

HRESULT DvASCIIConnection::WaitForAcknowledgement(Exchange& ex, const std::string& cmd, int32_t* extra) {
    // The link this command went out on: its drop, or a close made from an event handled in the
    // wait, ends the wait (the answer cannot come any more).
    LONG examined = 0;
    if (m_queue) m_queue->Count(&examined);
    for (;;) {
        EventWindow::WaitStep(0);
        const HRESULT waited = m_queue ? m_queue->WaitForLines(examined + 1, 50) : E_POINTER;
        // An exchange made from an event of this wait set this command's lines aside: they come
        // back, and what that exchange left in the queue is not this command's.
        if (ex.aside) {
            if (auto* queue = dynamic_cast<DvLineQueue*>(m_queue.get())) queue->PutLines(std::move(*ex.aside));
            ex.aside.reset();
        }
        LONG count = 0;
        if (m_queue) m_queue->Count(&count);
        for (LONG i = examined + 1; i <= count; ++i) {
            nvcom::Bstr item;
            if (FAILED(m_queue->get_Item(i, item.put()))) break;
            debugOutput("", item.sv());
        }
        if (count == examined && FAILED(waited) && waited != DV_E_LINEWAIT_TIMEOUT) nvrt::Sleep(10);  // detached
        examined = count;
        // A dropped command forgotten meanwhile hands this one the lines held for it.
        ForgetByClock();
        // An answer that came before the link closed means the command was done.
        if (const std::optional<ReplyPairing::Status> answer = m_pairing.Answer(ex.id))
            return *answer == ReplyPairing::Status::Accepted ? S_OK : S_FALSE;
        if (m_drops != ex.drops) {
            *extra = m_dropExtra;
            return FAILED(m_dropCode) ? m_dropCode : DV_E_SOCKET_CLOSED;
        }
        if (m_anchor->Generation() != ex.generation || !m_core.IsOpen()) return DV_E_NOTCONNECTED;
        if (Ticks() - ex.start > ex.timeoutMs) {
            // Still owed: its late lines are its own, and no later command goes out before them.
            DebugWndMsg(DWM_WARNING, "No acknowledgement of %s from %s within %ld ms", cmd.c_str(), m_name.c_str(),
                        static_cast<long>(ex.timeoutMs));
            return S_OK;
        }
    }
}

HRESULT DvASCIIConnection::LineRead(LONG nTimeout, BSTR* pLine) {
    if (FAILED(nvcom::outValue<BSTR>(nullptr, pLine))) return E_POINTER;
    if (!m_core.IsOpen()) return fail(DV_E_NOTCONNECTED, IDS_NOT_CONNECTED);
    if (!m_queue) return E_POINTER;
    // A read made while another command waits for its reply must not take that command's lines:
    // it waits its turn as a command does, and finds no line when the turn does not come in time.
    // Made inside a command's wait, it ends with that wait at the latest.
    const DWORD start = Ticks();
    const LONG limit = ReadLimit(nTimeout);
    if (FAILED(TakeLink(limit, false))) {
        SetErrorInfo(0, nullptr);
        return S_OK;
    }
    LONG n = 0;
    m_queue->Count(&n);
    const DWORD spent = Ticks() - start;
    if (n == 0 && (limit <= 0 || spent < static_cast<DWORD>(limit)))
        m_queue->WaitForLines(1, limit <= 0 ? 0 : std::max<LONG>(1, limit - static_cast<LONG>(spent)));
    m_queue->Count(&n);
    if (n > 0) m_queue->Read(pLine);
    SetErrorInfo(0, nullptr);  // a wait that ran out is no failure here
    return S_OK;
}

LONG DvASCIIConnection::ReadLimit(LONG nTimeout) const {
    LONG limit = nTimeout > 0 ? nTimeout : 0;
    const DWORD now = Ticks();
    for (const Exchange* ex : m_exchanges) {
        const DWORD spent = now - ex->start;
        const LONG left = spent >= ex->timeoutMs ? 1 : static_cast<LONG>(ex->timeoutMs - spent);
        if (limit <= 0 || left < limit) limit = left;
    }
    return limit;
}

HRESULT DvASCIIConnection::ImageUploadStart(LONG nCompression, VARIANT_BOOL useTriggers, VARIANT_BOOL doDecode,
                                            VARIANT_BOOL useAutoPhoto, LONG lGain, LONG lExposure) {
    if (!m_core.IsOpen()) return fail(DV_E_NOTCONNECTED, IDS_NOT_CONNECTED);
    char buf[128];
    std::snprintf(buf, sizeof buf, "IMGREQ %d %s%s", static_cast<int>(nCompression), useTriggers ? "1 " : "0 ",
                  doDecode ? "1 " : "0 ");
    std::string cmd = buf;
    if (useAutoPhoto) {
        cmd += "AUTO";
    } else {
        std::snprintf(buf, sizeof buf, "MANUAL %d %d", static_cast<int>(lGain), static_cast<int>(lExposure));
        cmd += buf;
    }
    return CommandSend(nvcom::Bstr(cmd), -1);
}

HRESULT DvASCIIConnection::ImageUploadAbort() {
    if (!m_core.IsOpen()) return fail(DV_E_NOTCONNECTED, IDS_NOT_CONNECTED);
    return CommandSend(nvcom::Bstr("IMGCANCEL"), -1);
}

HRESULT DvASCIIConnection::get_LineQueue(IDvLineQueue** ppQueue) {
    const HRESULT hr = nvcom::outObject(m_queue, ppQueue);
    return SUCCEEDED(hr) && !m_queue ? E_POINTER : hr;  // without a queue there is none to give
}

HRESULT DvASCIIConnection::get_CommandProcessing(VARIANT_BOOL* pProcessing) {
    return nvcom::outBool(m_pending >= 1, pProcessing);
}

HRESULT DvASCIIConnection::get_AutoEnableOutput(VARIANT_BOOL* pEnable) {
    return nvcom::outValue(m_autoEnableOutput, pEnable);
}

HRESULT DvASCIIConnection::put_AutoEnableOutput(VARIANT_BOOL enable) {
    m_autoEnableOutput = enable ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Output-enable timer (serial cameras)

void DvASCIIConnection::ArmOutputEnableTimer() {
    KillOutputEnableTimer();
    // The output lines are a serial camera's: a network camera never had them switched off.
    if (!m_serial || m_autoEnableOutput == VARIANT_FALSE) return;
    m_timerId = SetTimer(0, 0, kOutputEnableDelayMs, &DvASCIIConnection::OutputEnableTimerProc);
    if (m_timerId != 0) timerList().emplace_back(m_timerId, this);
}

void DvASCIIConnection::KillOutputEnableTimer() {
    if (m_timerId == 0) return;
    KillTimer(0, m_timerId);
    auto& list = timerList();
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& e) { return e.second == this; }),
               list.end());
    m_timerId = 0;
}

void DvASCIIConnection::OnOutputEnableTimer() {
    if (!m_core.IsTransferBusy()) m_core.SendLine(kOutputEnableLine);
    KillOutputEnableTimer();
}

void DvASCIIConnection::OutputEnableTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    for (const auto& e : timerList()) {
        if (e.first == id) {
            e.second->OnOutputEnableTimer();
            return;
        }
    }
    KillTimer(0, id);
}

// ---------------------------------------------------------------------------------------------
// Notifications: worker thread side

bool DvASCIIConnection::Post(UINT code, NotifyRecord* rec) {
    if (!rec) return false;
    if (EventWindow::Post(code, rec->Param())) return true;
    rec->Release();
    return false;
}

void DvASCIIConnection::Notify(int code, void* data) {
    NotifyRecord* rec = nullptr;
    switch (code) {
        case ASCNOTIFY_LINE:
            rec = NotifyRecord::Create(EVW_ASCII_BASE, m_anchor);
            if (rec) {
                try {
                    if (data) rec->text = *static_cast<const std::string*>(data);
                } catch (const std::bad_alloc&) {
                    rec->Release();
                    rec = nullptr;
                }
            }
            // A line that cannot be delivered gives its credit back, so the worker never stalls.
            if (!Post(EVW_ASCII_LINE, rec)) {
                ++m_linesLost;
                m_core.GiveLineCredit();
            }
            break;
        case ASCNOTIFY_DATAREPORT: {
            auto* holder = static_cast<CCycleReport*>(data);
            if (!holder) break;
            rec = NotifyRecord::Create(EVW_ASCII_BASE, m_anchor);
            if (!rec) break;
            holder->AddRef();
            rec->data = holder;
            rec->dispose = &releaseHolder;
            Post(EVW_ASCII_DATAREPORT, rec);
            break;
        }
        case ASCNOTIFY_PARTQUEUE: {
            auto* list = static_cast<PartQueueList*>(data);
            rec = NotifyRecord::Create(EVW_ASCII_BASE, m_anchor);
            if (!rec) {
                FreePartQueue(list);  // the list was handed over
                break;
            }
            rec->data = list;
            rec->dispose = &freeList;
            Post(EVW_ASCII_PARTQUEUE, rec);
            break;
        }
        case ASCNOTIFY_XFER_START:
        case ASCNOTIFY_XFER_BLOCK:
        case ASCNOTIFY_XFER_RETRY: {
            rec = NotifyRecord::Create(EVW_ASCII_BASE, m_anchor);
            if (!rec) break;
            if (data) {
                const auto* p = static_cast<const TransferProgress*>(data);
                for (int i = 0; i < 5; ++i) rec->words[i] = static_cast<int32_t>(p->word[i]);
            }
            Post(code == ASCNOTIFY_XFER_START   ? EVW_ASCII_XFER_START
                 : code == ASCNOTIFY_XFER_BLOCK ? EVW_ASCII_XFER_BLOCK
                                                : EVW_ASCII_XFER_RETRY,
                 rec);
            break;
        }
        case ASCNOTIFY_XFER_ABORT:
            Post(EVW_ASCII_XFER_ABORT, NotifyRecord::Create(EVW_ASCII_BASE, m_anchor));
            break;
        case ASCNOTIFY_XFER_DONE:
            Post(EVW_ASCII_XFER_DONE, NotifyRecord::Create(EVW_ASCII_BASE, m_anchor));
            break;
        case ASCNOTIFY_THREAD_END:
            // Posted also when the end is a close of our own: the record carries its link's
            // generation, and the handler discards the drop of a link closed since.
            rec = NotifyRecord::Create(EVW_ASCII_BASE, m_anchor);
            if (!rec) break;
            rec->words[0] = m_core.LastError();
            rec->words[1] = m_core.LastErrorExtra();
            Post(EVW_ASCII_THREAD_END, rec);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Notifications: apartment thread side

LRESULT DvASCIIConnection::OnEventWindow(UINT code, LPARAM param) {
    NotifyRecord* rec = NotifyRecord::FromParam(param, EVW_ASCII_BASE);
    if (!rec) return 0;
    auto* self = static_cast<DvASCIIConnection*>(rec->Owner());
    if (!self) {
        rec->Release();  // its connection is gone
        return 0;
    }
    // Keeps the object alive while its events run: a client may release it from a handler.
    nvcom::ComPtr<IUnknown> keep(self->identityUnknown());
    try {
        self->HandleNotification(code, rec);  // a line's credit goes back in any case
    } catch (...) {
        if (code == EVW_ASCII_LINE || code == EVW_ASCII_DATAREPORT) handleAssert(__FILE__, __LINE__, "0");
    }
    rec->Release();
    return 0;
}

void DvASCIIConnection::HandleNotification(UINT code, NotifyRecord* rec) {
    switch (code) {
        case EVW_ASCII_LINE: {
            // The credit goes back even when a sink throws, to the link the line came from: a
            // line of a link closed since owes the link open now nothing.
            struct Credit {
                DvASCIIConnection& self;
                uint32_t generation;
                ~Credit() {
                    if (generation == self.m_anchor->LinkGeneration()) self.m_core.GiveLineCredit();
                }
            } credit{*this, rec->Generation()};
            // Paired before any handler runs: a command sent from a handler must not meet it. A
            // line of a link closed since belongs to none of this link's commands. Every line of
            // the link open now is counted and numbered alike (the camera's answer to the
            // information request byte too, which the pairing gives to no command): the lines in
            // flight at a send are counted the same way.
            const bool current = rec->Generation() == m_anchor->LinkGeneration();
            if (current) ++m_linesTaken;
            const ReplyPairing::Owner owner = current ? m_pairing.Take(rec->text, Ticks()) : ReplyPairing::Owner{};
            const nvcom::ComPtr<IDvLineQueue> heldQueue = m_queue;  // a handler may let go of it
            auto* queue = dynamic_cast<DvLineQueue*>(heldQueue.get());
            const bool keepOff = KeepOffQueue(owner, rec->text, queue, current);
            const bool before = queue ? queue->SetKeepOff(keepOff) : false;
            Fire(DISPID_OnNewLine, {nvcom::Variant(rec->text)});
            if (queue) queue->SetKeepOff(before);
            // A line of a command whose wait ran out: its caller may read on.
            if (owner.command != 0 && std::none_of(m_exchanges.begin(), m_exchanges.end(),
                                                   [&](const Exchange* ex) { return ex->id == owner.command; }))
                debugOutput("LATE: ", rec->text);
            break;
        }
        case EVW_ASCII_DATAREPORT: {
            nvcom::ComPtr<IDvCycleReport> report;
            if (SUCCEEDED(nvcom::createInner<IDvCycleReport>(CLSID_DvCycleReport, &report)) &&
                SUCCEEDED(report->_SetFromData(reinterpret_cast<LONG_PTR>(rec->data))))
                Fire(DISPID_OnNewRecord, {nvcom::Variant(static_cast<IDispatch*>(report.get()))});
            ArmOutputEnableTimer();
            break;  // the record releases the holder's reference
        }
        case EVW_ASCII_XFER_START:
            KillOutputEnableTimer();
            for (int i = 0; i < 5; ++i) m_transfer[i] = static_cast<uint32_t>(rec->words[i]);
            m_lastPercent = 0;
            Fire(DISPID_OnDataTransferStarted);
            break;
        case EVW_ASCII_XFER_BLOCK: {
            if (m_transfer[4] == 0) break;
            const double pct = static_cast<double>(static_cast<uint32_t>(rec->words[0])) / m_transfer[4] * 100.0;
            const int percent = static_cast<int>(std::min(pct, 32767.0));
            if (percent > m_lastPercent) {
                m_lastPercent = percent;
                Fire(DISPID_OnDataTransferPercentComplete, {nvcom::Variant(static_cast<SHORT>(percent))});
            }
            break;
        }
        case EVW_ASCII_XFER_RETRY: Fire(DISPID_OnDataTransferRetry); break;
        case EVW_ASCII_XFER_ABORT:
            Fire(DISPID_OnDataTransferAborted);
            ArmOutputEnableTimer();
            break;
        case EVW_ASCII_XFER_DONE: Fire(DISPID_OnDataTransferComplete); break;
        case EVW_ASCII_PARTQUEUE: {
            nvcom::ComPtr<IDvCycleReportCollection> coll;
            if (SUCCEEDED(nvcom::createInner<IDvCycleReportCollection>(CLSID_DvCycleReportCollection, &coll)) &&
                SUCCEEDED(coll->_SetFromData(reinterpret_cast<LONG_PTR>(rec->data))))
                Fire(DISPID_OnPartQueueReceived, {nvcom::Variant(static_cast<IDispatch*>(coll.get()))});
            ArmOutputEnableTimer();
            break;  // the record frees the list and its holders
        }
        case EVW_ASCII_THREAD_END:
            // A drop of a link that has been closed (or begun to close) since is no lost link:
            // handling it would reopen a link that its stop, further up the stack, waits for.
            if (rec->IsStale()) break;
            // Counted before the reconnect attempts, which pump: a command waiting further up
            // the stack learns of the drop whatever they bring.
            ++m_drops;
            LinkEnded();
            m_dropCode = rec->words[0];
            m_dropExtra = rec->words[1];
            HandleDropped(rec->words[0], rec->words[1]);
            break;
        default: break;
    }
}

bool DvASCIIConnection::ShouldReconnect(HRESULT code, const std::string& name) {
    // A time-out ends only a network link (a record it announced did not come).
    if (code == DV_E_SOCKET_ERROR || code == DV_E_SOCKET_TIMEOUT) return !IsSerialPortName(name.c_str());
    return code == DV_E_SOCKET_CLOSED;
}

void DvASCIIConnection::HandleDropped(HRESULT code, int32_t extra) {
    HRESULT result = code;
    uint32_t generation = m_anchor->Generation();
    if (ShouldReconnect(code, m_name)) {
        DebugWndMsgLS(DWM_WARNING, &LoadTamsynString, IDS_ASCII_DROPPED_RECONNECTING);
        for (int attempt = 0; attempt < 2; ++attempt) {
            result = Reopen(&generation);
            if (SUCCEEDED(result)) break;
            EventWindow::WaitStep(0);
            // A Disconnect or Reconnect made meanwhile (from an event) decides about the link now.
            if (m_anchor->Generation() != generation) return;
        }
    }
    if (result >= 0 || m_anchor->Generation() != generation) return;
    DebugWndMsgLS(DWM_WARNING, &LoadTamsynString, IDS_ASCII_RECONNECT_FAILED,
                  static_cast<unsigned long>(static_cast<uint32_t>(result)));
    Fire(DISPID_OnConnectionDropped, {nvcom::Variant(static_cast<LONG>(code)), nvcom::Variant(DropText(code, extra))});
}

// A serial line has no socket: its end is told as what it is, a line that went (the camera
// restarted, its cable or its port went away).
std::string DvASCIIConnection::DropText(HRESULT code, int32_t extra) const {
    if (!IsSerialPortName(m_name.c_str()) || (code != DV_E_SOCKET_CLOSED && code != DV_E_SOCKET_ERROR))
        return ConnectionErrorText(code, extra);
    std::string text = "The serial line " + m_name + " was lost (the camera restarted, or its cable or port went away)";
    if (code == DV_E_SOCKET_ERROR) text += "; error " + std::to_string(extra);
    return text;
}

TAMSYN_CLASS_FACTORY(CLSID_DvASCIIConnection, tamsyn::makeStandardFactory<DvASCIIConnection>);

}  // namespace tamsyn

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvASCIIConnection>() {
    static const DispatchTable t = DispatchTableBuilder<IDvASCIIConnection>()
                                       .inherit<IDvConnection>()
                                       .method("CommandSend", 2, &IDvASCIIConnection::CommandSend)
                                       .defaults({nvcom::Variant(10000)})
                                       .get("Name", 7, &IDvASCIIConnection::get_Name)
                                       .method("ImageUploadStart", 8, &IDvASCIIConnection::ImageUploadStart)
                                       .defaults({nvcom::Variant(0), nvcom::Variant(false), nvcom::Variant(true),
                                                  nvcom::Variant(true), nvcom::Variant(250), nvcom::Variant(10500)})
                                       .method("ImageUploadAbort", 9, &IDvASCIIConnection::ImageUploadAbort)
                                       .methodRet("LineRead", 18, &IDvASCIIConnection::LineRead)
                                       .defaults({nvcom::Variant(1000)})
                                       .get("LineQueue", 19, &IDvASCIIConnection::get_LineQueue)
                                       .get("CommandProcessing", 20, &IDvASCIIConnection::get_CommandProcessing)
                                       .get("AutoEnableOutput", 21, &IDvASCIIConnection::get_AutoEnableOutput)
                                       .put("AutoEnableOutput", 21, &IDvASCIIConnection::put_AutoEnableOutput)
                                       .build();
    return t;
}
