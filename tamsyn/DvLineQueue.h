// DvLineQueue: collects the lines an ASCII connection receives, as a subscriber to the
// connection's OnNewLine event, so that code on the apartment thread can wait for replies, look
// through them and take them out. Lines are kept in arrival order, 1 the oldest.
#pragma once
#include <deque>
#include <memory>
#include <string>

#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"

namespace tamsyn {

class DvLineQueue : public nvcom::ComObjectRoot,
                    public nvcom::DispatchImpl<IDvLineQueue>,
                    public ISupportErrorInfo {
public:
    NV_COM_MAP_BEGIN(DvLineQueue)
    NV_COM_ENTRY(IDvLineQueue)
    NV_COM_ENTRY_VIA(IDispatch, IDvLineQueue)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_MAP_END()

    DvLineQueue();
    void FinalRelease();

    // IDvLineQueue
    HRESULT get__NewEnum(IUnknown** ppEnum) override;
    HRESULT Connect(IDvASCIIConnection* toObj) override;
    // numLines below 0 is refused (E_INVALIDARG): such a count could never be met.
    HRESULT WaitForLines(LONG numLines, LONG msecTimeout) override;
    HRESULT Read(BSTR* pLine) override;
    HRESULT Count(LONG* pCount) override;
    HRESULT get_Item(LONG nIndex, BSTR* pLine) override;
    HRESULT Disconnect() override;
    HRESULT Clear() override;

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

    // For the connection that owns the queue: subscribes as Connect does, but without holding the
    // connection. The connection holds its queue; a hold both ways would keep both alive, and the
    // link open, once the connection's client let go of it without a Disconnect.
    HRESULT ConnectOwner(IDvASCIIConnection* owner);
    // For the owning connection, which sets aside the lines of a command interrupted by another
    // exchange and puts them back when that command's wait goes on: every line, taken out; and
    // lines that replace what the queue holds.
    std::deque<std::string> TakeLines();
    void PutLines(std::deque<std::string> lines);
    void AppendLines(std::deque<std::string> lines);
    void PrependLines(std::deque<std::string> lines);
    // For the owning connection: while set, the lines its events bring are not queued (they are
    // another reader's, or nobody's). Returns the setting before.
    bool SetKeepOff(bool keepOff);

    static constexpr DWORD kNoCookie = 0xFEFEFEFE;

private:
    // Shared with the event sink, which may still be called from a snapshot of the connection
    // point's sinks after the queue has unsubscribed.
    struct Lines {
        std::deque<std::string> lines;
        bool keepOff = false;
    };
    std::shared_ptr<Lines> m_lines;
    HRESULT subscribe(IDvASCIIConnection* toObj, nvcom::ComPtr<IDvASCIIConnection>* conn);
    // The connection the queue listens to: one it holds, or its owner, which it does not.
    IDvASCIIConnection* source() const { return m_conn ? m_conn.get() : m_owner; }

    nvcom::ComPtr<IDvASCIIConnection> m_conn;
    IDvASCIIConnection* m_owner = nullptr;
    nvcom::ComPtr<IDispatch> m_sink;
    DWORD m_cookie = kNoCookie;
};

}  // namespace tamsyn
