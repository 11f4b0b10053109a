// The four entry points of the Tamsyn in-process server.
#include "platform/com/object.h"
#include "platform/com/server.h"
#include "tamsyn/classtable.h"

NV_DECLARE_SERVER_ENTRY_POINTS

extern "C" NV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    return tamsyn::Server().getClassObject(clsid, iid, ppv);
}

extern "C" NV_EXPORT HRESULT DllCanUnloadNow() {
    return nvcom::ComServer::canUnloadNow(nvcom::moduleLock().count());
}

extern "C" NV_EXPORT HRESULT DllRegisterServer() {
    return tamsyn::Server().registerServer(nvcom::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

extern "C" NV_EXPORT HRESULT DllUnregisterServer() {
    return tamsyn::Server().unregisterServer(nvcom::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}
