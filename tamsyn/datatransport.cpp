/*
 * Picks, opens and hands over a camera link's transport, and keeps the one serial maker behind a
 * mutex. CreateTransport copies that maker out under the lock, then makes and opens the transport
 * with the lock released. A transport that fails to open is closed and deleted here, so the caller
 * receives only opened ones.
 */
#include "tamsyn/datatransport.h"

#include <cstring>
#include <mutex>
#include <new>

#include "cyclereport/ccyclereport.h"
#include "local/debugmsg.h"
#include "tamsyn/comerror.h"
#include "tamsyn/tcptransport.h"

namespace tamsyn {

namespace {

std::mutex& makerLock() {
    static std::mutex m;
    return m;
}
// Built on first use, so a registration from another file's static initialiser finds it ready.
SerialTransportMaker& serialMaker() {
    static SerialTransportMaker m;
    return m;
}

}  // namespace

void FreePartQueue(PartQueueList* list) {
    if (!list) return;
    for (CCycleReport* holder : *list)
        if (holder) holder->Release();
    delete list;
}

CDataTransport::~CDataTransport() {
    // In a base destructor this call resolves to the base version, which reads only m_connected.
    if (IsConnected()) handleAssert("datatransport", __LINE__, "!IsConnected()");
}

bool RegisterSerialTransport(const SerialTransportMaker& maker) {
    std::lock_guard<std::mutex> lk(makerLock());
    serialMaker() = maker;
    return true;
}

SerialTransportMaker CurrentSerialTransport() {
    std::lock_guard<std::mutex> lk(makerLock());
    return serialMaker();
}

HRESULT CreateTransport(const char* name, unsigned short port, CDataTransport** out, const OpenCancelled& cancelled) {
    if (!out || !name || std::strlen(name) < 3) return E_INVALIDARG;
    *out = nullptr;
    if (IsSerialPortName(name)) {
        const SerialTransportMaker maker = CurrentSerialTransport();
        if (!maker.make) return DV_E_TRANSPORT_OPEN;
        CDataTransport* t = maker.make();
        if (!t) return E_OUTOFMEMORY;
        HRESULT hr = t->Open(name, 0);
        if (FAILED(hr)) {
            // Closed first, since the destructor asserts on a link still marked connected.
            t->Close();
            delete t;
            return hr;
        }
        *out = t;
        // Settings the system refuses leave the port open with its previous ones.
        SerialPortSettings settings(name);
        settings.Load();
        if (maker.setLineSettings) maker.setLineSettings(t, settings.BuildLineSettings());
        return hr;
    }
    CDataTransport* t = new (std::nothrow) CTcpTransport();
    if (!t) return E_OUTOFMEMORY;
    // Has to precede Open, which asks it while connecting.
    t->SetOpenCancelled(cancelled);
    HRESULT hr = t->Open(name, port);
    if (FAILED(hr)) {
        t->Close();
        delete t;
        return hr;
    }
    *out = t;
    return hr;
}

}  // namespace tamsyn
