// DvASCIIConnection: the COM object of a camera's command link. It embeds the ASCII core and a
// line queue, opens and reopens the link by name, sends commands and waits for their
// acknowledgement, reads reply lines, and turns the worker's notifications into
// _IDvConnectionEvents on the apartment thread through the event window (codes 1000-1099).
//
// A command goes out framed by 0x0C and CR; its acknowledgement is a line "!WORD STATUS" (status
// empty or beginning with "OK": S_OK, anything else: S_FALSE with error information), a registry
// command ("!" + path) ends on "!OK" or "!ERR". No acknowledgement within the time-out is not an
// error: S_OK, with a warning on the debug channel. A link that drops while a command waits ends
// the wait at once: the command fails with the drop's code and text, whether or not the link is
// reopened afterwards (the reply can never come on the new link). On a serial camera the outputs are switched
// off before commands and on again 500 ms after the last one.
//
// Every line the camera sends belongs to the oldest command on the link still owed its answer
// (ReplyPairing, which also says when a command may go out): its data lines, then its status
// line, which ends it, whether its caller still waits or its wait ran out. A command that may not
// go out yet (one made in another command's wait, or one of the word of a command still owed)
// waits (running events) and is refused with DV_E_LINK_BUSY, before anything is written, when its
// turn does not come within its own time-out; the refusal names the command that holds the link.
// A command (or a line read) made from an event handled while another command waits finds that
// command's lines set aside; they come back to it when its wait goes on, so neither sees the
// other's lines. A caller that reads a reply on after its command's wait takes it apart from the
// queue (IDvReplyReader); the late lines of a command nobody reads that way never reach the queue
// once a later command went out, so no caller reads another command's lines.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/IDvReplyReader.h"
#include "tamsyn/asc_conn.h"
#include "tamsyn/connection.h"
#include "tamsyn/notifyrecord.h"
#include "platform/win/runtime.h"
#include "tamsyn/replypairing.h"

namespace tamsyn {

class DvLineQueue;

class DvASCIIConnection : public nvcom::ComObjectRoot,
                          public nvcom::DispatchImpl<IDvASCIIConnection>,
                          public ISupportErrorInfo,
                          public nvcom::SingleConnectionPointContainer,
                          public IDvReplyReader,
                          public ConnectionSink {
public:
    NV_COM_MAP_BEGIN(DvASCIIConnection)
    NV_COM_ENTRY(IDvASCIIConnection)
    NV_COM_ENTRY_VIA(IDispatch, IDvASCIIConnection)
    NV_COM_ENTRY_VIA(IDvConnection, IDvASCIIConnection)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_ENTRY(IConnectionPointContainer)
    NV_COM_ENTRY(IDvReplyReader)
    NV_COM_MAP_END()

    // Bytes written besides the commands.
    static constexpr char kCommandStartByte[] = "\x0c";
    static constexpr char kOutputDisableLine[] = "\x0f\r\n";
    static constexpr char kOutputEnableLine[] = "\x15\r\n";
    static constexpr char kCancelByte[] = "\x18";
    // The end of a serial open: a camera still in the receive of a file the line lost takes a
    // single CAN as the possible start of its cancel and swallows the byte after it (the next
    // request); two leave it at once, as every failed send leaves it. A camera at its command
    // lines takes both for nothing.
    static constexpr char kCancelPair[] = "\x18\x18";
    static constexpr char kConsoleProbe[] = "\r\n";
    // How long a command whose write failed waits for the notice that its link dropped.
    static constexpr DWORD kDropNoticeWaitMs = 3000;
    static constexpr LONG kDefaultTimeoutMs = 10000;
    static constexpr UINT kOutputEnableDelayMs = 500;

    DvASCIIConnection();
    ~DvASCIIConnection();
    HRESULT FinalConstruct();
    void FinalRelease();

    // IDvConnection
    HRESULT Disconnect() override;
    HRESULT Connect(BSTR bszName) override;
    HRESULT get_Connected(VARIANT_BOOL* pConnected) override;
    HRESULT Reconnect() override;
    HRESULT get__Connection(LONG_PTR* pConnection) override;
    // IDvASCIIConnection
    HRESULT CommandSend(BSTR bszCmd, LONG lTimeout) override;
    HRESULT get_Name(BSTR* pName) override;
    HRESULT ImageUploadStart(LONG nCompression, VARIANT_BOOL useTriggers, VARIANT_BOOL doDecode,
                             VARIANT_BOOL useAutoPhoto, LONG lGain, LONG lExposure) override;
    HRESULT ImageUploadAbort() override;
    HRESULT LineRead(LONG nTimeout, BSTR* pLine) override;
    HRESULT get_LineQueue(IDvLineQueue** ppQueue) override;
    HRESULT get_CommandProcessing(VARIANT_BOOL* pProcessing) override;
    HRESULT get_AutoEnableOutput(VARIANT_BOOL* pEnable) override;
    HRESULT put_AutoEnableOutput(VARIANT_BOOL enable) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

    // IDvReplyReader
    HRESULT ReplyReadBegin(LONG* reader) override;
    HRESULT ReplyLineRead(LONG reader, LONG nTimeout, BSTR* pLine) override;
    HRESULT ReplyReadEnd(LONG reader) override;

    // ConnectionSink: on the worker's (or a transfer's) thread; only copies and posts.
    void Notify(int code, void* data) override;

    // The class's own operations.
    static const CLSID& ClassId() { return CLSID_DvASCIIConnection; }
    AscConnection& Core() { return m_core; }
    // Names the opening of the link: it changes with every open and close the object makes and
    // with every drop, so what was true of one opening (a camera's control given to it) is known
    // not to hold for the link that is open later, reopened after a drop or not.
    uint64_t LinkOpening() const { return (static_cast<uint64_t>(m_anchor->Generation()) << 32) | m_drops; }
    // The camera has closed the link and its drop is still to be handled: whatever the opening
    // held ends with it.
    bool LinkEndedByCamera() const { return m_core.PeerClosed(); }
    // The clock of the link's waits and of its forgetting of dropped commands, in ms (a tick count);
    // nvrt::GetTickCount unless set (tests step a clock of their own).
    void SetTickSource(DWORD (*ticks)()) { m_ticks = ticks; }

    // The handler of the routing codes 1000-1099, on the apartment thread.
    static LRESULT OnEventWindow(UINT code, LPARAM param);
    // Whether a worker that ended with code is worth reopening: a link the camera closed, or a
    // socket failure of a network camera.
    static bool ShouldReconnect(HRESULT code, const std::string& name);

private:
    void HandleNotification(UINT code, NotifyRecord* rec);
    void HandleDropped(HRESULT code, int32_t extra);
    // The text of a drop the reconnects did not mend.
    std::string DropText(HRESULT code, int32_t extra) const;
    // Closes the link and opens it again by the stored name (Reconnect without its check of the
    // name); generation gets the generation this reopen began.
    HRESULT Reopen(uint32_t* generation);
    // Serial links: whether a camera console answers the probe; hr, or 0x80040EC0 when it does.
    HRESULT ProbeConsole(HRESULT hr);
    bool Post(UINT code, NotifyRecord* rec);
    void Fire(DISPID id, std::vector<nvcom::Variant> args = {}) { connectionPoint().fire(id, args); }
    // A command on the wire, waiting for its answer.
    struct Exchange {
        ReplyPairing::Id id = 0;
        DWORD start = 0;
        DWORD timeoutMs = 0;
        uint32_t drops = 0;
        uint32_t generation = 0;
        // Its lines while another exchange has the link; empty while they are in the queue.
        std::optional<std::deque<std::string>> aside;
    };
    // Waits for the answer of the command of ex: S_OK (also when none came in time), S_FALSE for a
    // refusal, or the failure of a link that dropped or was closed meanwhile (*extra gets the
    // drop's extra word).
    HRESULT WaitForAcknowledgement(Exchange& ex, const std::string& cmd, int32_t* extra);
    // The command start byte (for a command that is no control character) and the line.
    HRESULT WriteCommand(const std::string& cmd, bool control);
    // After a failed write: waits (running events) for the drop of the link to be handled, up to
    // kDropNoticeWaitMs; true when a drop came after the count drops and the link is open again.
    bool LinkReopenedAfterDrop(uint32_t drops);
    // Error information for a command whose wait ended with failure hr.
    HRESULT ReportWaitFailure(HRESULT hr, int32_t extra);
    // Before a command (forCommand) or a line read: waits (running events) until the link is
    // free for it, then sets aside the lines of the command waiting further up the stack. A command
    // waits until no command is owed its answer; a line read made in another command's wait waits
    // for that command's answer (a read outside any wait reads whatever comes). S_OK, or
    // DV_E_LINK_BUSY when ownTimeoutMs (0 or less: no limit of its own) ran out first.
    HRESULT TakeLink(LONG ownTimeoutMs, bool forCommand, const std::string& word = {}, bool registry = false);
    // Whether the link is free for a command of word (forCommand) or a line read now.
    bool LinkFree(bool forCommand, const std::string& word, bool registry);
    // How long a line read may wait from now: its own time-out (0 or less: none), and never past
    // the wait of the command it was made in. 0: no limit at all.
    LONG ReadLimit(LONG nTimeout) const;
    // Lines the worker read that have not been taken in here yet.
    uint32_t LinesInFlight() const;
    // Whether the line just paired, owned by command (0: nobody), goes to a reader or nowhere
    // rather than to the queue; a reader's line is kept for it. paired: a line of the link open
    // now (one of a link closed since was numbered by no pairing).
    bool KeepOffQueue(const ReplyPairing::Owner& owner, const std::string& line, DvLineQueue* queue, bool paired);
    // Forgets the commands the clock takes as dropped, once every line received was taken in: the
    // lines held for them go on to their owner now, and the readers of replies no longer owed end.
    void ForgetByClock();
    // A line that turned out to be command's (0: nobody's, the camera's own): to its reader, to the
    // queue when it is the last one sent or nobody's, else held for it (when ended, it was its
    // late reply, which nobody reads).
    void HandOver(ReplyPairing::Id command, HeldLines::Line held, bool ended);
    // Held lines whose commands are no longer owed, oldest first, each to its heir: endedBy is the
    // status line that showed them dropped, null when the clock forgot them.
    void PassOn(std::vector<HeldLines::Line> lines, const ReplyPairing::Owner* endedBy);
    // The reader of command's reply that still takes lines, or null.
    struct Reader;
    Reader* LiveReaderOf(ReplyPairing::Id command);
    // Readers whose command is no longer owed end: nothing more comes for them.
    void EndOrphanedReaders();
    DWORD Ticks() const { return m_ticks ? m_ticks() : nvrt::GetTickCount(); }
    // The link ended: nothing more comes for the command owed.
    void LinkEnded();

    void ArmOutputEnableTimer();
    void KillOutputEnableTimer();
    void OnOutputEnableTimer();
    static void OutputEnableTimerProc(HWND, UINT, UINT_PTR id, DWORD);

    std::string m_name;
    AscConnection m_core;
    nvcom::ComPtr<IDvLineQueue> m_queue;
    // Names this object in its notifications, and counts its links: every close the object makes
    // itself begins a new generation, so work queued for a closed link is known as stale.
    std::shared_ptr<NotifyAnchor> m_anchor;
    bool m_serial = false;
    bool m_console = false;
    VARIANT_BOOL m_autoEnableOutput = VARIANT_TRUE;
    UINT_PTR m_timerId = 0;
    uint32_t m_transfer[5] = {0, 0, 0, 0, 0};
    int m_lastPercent = 0;
    int m_pending = 0;
    // The commands waiting for their answer, the outermost first (each lives in the frame of its
    // CommandSend; one made from an event handled in another's wait comes after it).
    std::vector<Exchange*> m_exchanges;
    // Which command each line of the link belongs to.
    ReplyPairing m_pairing;
    // The command that went out last, and the one whose CommandSend returned last.
    ReplyPairing::Id m_lastSent = 0;
    ReplyPairing::Id m_lastReturned = 0;
    // Replies read on apart from the queue (IDvReplyReader).
    struct Reader {
        LONG handle = 0;
        ReplyPairing::Id command = 0;
        std::deque<std::string> lines;
        bool ended = false;  // its status line came, or its link ended
        bool done = false;   // its caller let go of it: its lines go nowhere
    };
    std::vector<Reader> m_readers;
    // Lines taken for a command owed before the last one sent, which nobody reads on (the rule of
    // ReplyPairing says whose they turn out to be).
    HeldLines m_held;
    DWORD (*m_ticks)() = nullptr;
    LONG m_nextReader = 1;
    // The command that kept the last command asked about from going out ("" when none did).
    std::string m_busyWith;
    Reader* FindReader(LONG handle);
    // Lines of the link open now taken in here, and lines its worker could not hand over.
    uint32_t m_linesTaken = 0;
    std::atomic<uint32_t> m_linesLost{0};
    // Drops of the link handled so far, and the last one's code and extra word: a command that
    // waits sees its link go by the count.
    uint32_t m_drops = 0;
    HRESULT m_dropCode = S_OK;
    int32_t m_dropExtra = 0;
};

}  // namespace tamsyn
