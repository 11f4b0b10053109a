// The ZkTalRegHelper in-process server: one creatable class, CRegHelper.
#include "platform/com/object.h"
#include "platform/com/server.h"
#include "settingsstore/reghelper.h"

namespace {

IClassFactory* makeRegHelperFactory() {
    auto* f = new (std::nothrow) nvcom::ClassFactory<zkreg::CRegHelper>();
    if (f) f->AddRef();  // the server's cache holds this reference
    return f;
}

nvcom::ComServer& server() {
    static nvcom::ComServer s("ZkTalRegHelper", {&LIBID_ZkTalRegHelper, "1.0", "ZkTalRegHelper"},
                              {{&CLSID_CRegHelper, "CRegHelper", "Apartment", &makeRegHelperFactory}},
                              {{&IID__CRegHelper, "_CRegHelper", false}, {&IID__Collection, "_Collection", false}});
    return s;
}

}  // namespace

NV_DECLARE_SERVER_ENTRY_POINTS

extern "C" NV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    return server().getClassObject(clsid, iid, ppv);
}

extern "C" NV_EXPORT HRESULT DllCanUnloadNow() { return nvcom::ComServer::canUnloadNow(nvcom::moduleLock().count()); }

extern "C" NV_EXPORT HRESULT DllRegisterServer() {
    return server().registerServer(nvcom::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

extern "C" NV_EXPORT HRESULT DllUnregisterServer() {
    return server().unregisterServer(nvcom::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}
