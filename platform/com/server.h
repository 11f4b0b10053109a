// The frame of an in-process server: its class table, cached class factories, the lock count,
// its type library, and registration under the classes root.
//
// Registration of a class writes, under HKEY_CLASSES_ROOT:
//   <Lib>.<Class>.1         = "<Class> Class", with CLSID = {clsid}
//   <Lib>.<Class>           = "<Class> Class", with CLSID = {clsid}, CurVer = <Lib>.<Class>.1
//   CLSID\{clsid}           = "<Class> Class" (deleted with its subkeys first), with ProgID,
//                             VersionIndependentProgID, Programmable, InprocServer32 (= module
//                             path, ThreadingModel) and TypeLib (= {libid})
// Registration of the type library (see typelib.h) writes TypeLib\{libid}\<ver> and
// Interface\{iid} for each of its interfaces. A server whose library is described (it names the
// library and gives the member tables) serves it from its module and registers what it loads
// from there; one whose library is not described yet registers the same keys from its tables.
// Unregistration removes them; the CLSID key itself stays.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/typelib.h"

namespace nvcom {

class NV_EXPORT ComServer {
public:
    ComServer(const char* libraryName, TypeLibInfo typeLib, std::vector<CoClassEntry> classes,
              std::vector<InterfaceInfo> interfaces);
    ~ComServer();
    ComServer(const ComServer&) = delete;
    ComServer& operator=(const ComServer&) = delete;

    // DllGetClassObject: E_POINTER, CLASS_E_CLASSNOTAVAILABLE, or the factory's QueryInterface.
    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** ppv);
    // DllCanUnloadNow of the library whose lock count is given.
    static HRESULT canUnloadNow(long lockCount) { return lockCount == 0 ? S_OK : S_FALSE; }
    // modulePath: the full path of the server's module (see modulePathOf).
    HRESULT registerServer(const std::string& modulePath);
    HRESULT unregisterServer(const std::string& modulePath);

    const std::vector<CoClassEntry>& classes() const { return m_classes; }
    // The library as the module serves it (see DllGetTypeLibrary); null when not described.
    const TypeLibDescription* typeLibDescription() const { return m_desc.described() ? &m_desc : nullptr; }
    // The type information of iid from the registered library (TYPE_E_LIBNOTREGISTERED while it
    // is not registered), built on the first request and kept while the server lives.
    HRESULT typeInfoOf(REFIID iid, ITypeInfo** ppTInfo);
    // Whether the described library has iid.
    bool describes(REFIID iid) const;
    std::string progId(const CoClassEntry& c, bool versioned) const;
    const char* libraryName() const { return m_libraryName.c_str(); }

private:
    HRESULT registerClass(const CoClassEntry& c, const std::string& modulePath);
    void unregisterClass(const CoClassEntry& c);
    HRESULT registerTypeLib(const std::string& modulePath);
    void unregisterTypeLib(const std::string& modulePath);
    HRESULT loadOwnTypeLib(const std::string& modulePath, ComPtr<ITypeLib>* lib);

    std::string m_libraryName;
    TypeLibDescription m_desc;
    const std::vector<CoClassEntry>& m_classes;  // m_desc's
    std::mutex m_factoryLock;
    std::vector<IClassFactory*> m_factories;  // one per class, created on first request
    std::mutex m_typeLibLock;
    ComPtr<ITypeLib> m_typeLib;  // the registered library, once asked for
};

// The full path of the shared object that contains the given address.
NV_EXPORT std::string modulePathOf(const void* addressInModule);

}  // namespace nvcom

// The entry points every in-process server exports: the four of the usual contract and the
// one that serves its type library.
#define NV_DECLARE_SERVER_ENTRY_POINTS                                                       \
    extern "C" NV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv); \
    extern "C" NV_EXPORT HRESULT DllCanUnloadNow();                                          \
    extern "C" NV_EXPORT HRESULT DllRegisterServer();                                        \
    extern "C" NV_EXPORT HRESULT DllUnregisterServer();                                      \
    extern "C" NV_EXPORT HRESULT DllGetTypeLibrary(UINT resource, const ::nvcom::TypeLibDescription** out);

// Defines the entry points of a server module around its ComServer (an expression giving a
// nvcom::ComServer&). The module's path is found from an address of its own that no other module
// can stand in for: an exported entry point's address may be bound to the same entry point of
// another server module the process loaded earlier.
#define NV_IMPLEMENT_SERVER_ENTRY_POINTS(serverExpr)                                                   \
    NV_DECLARE_SERVER_ENTRY_POINTS                                                                     \
    namespace {                                                                                        \
    const char nvServerModuleAnchor = 0;                                                               \
    }                                                                                                  \
    extern "C" NV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {          \
        return (serverExpr).getClassObject(clsid, iid, ppv);                                           \
    }                                                                                                  \
    extern "C" NV_EXPORT HRESULT DllCanUnloadNow() {                                                   \
        return ::nvcom::ComServer::canUnloadNow(::nvcom::moduleLock().count());                        \
    }                                                                                                  \
    extern "C" NV_EXPORT HRESULT DllRegisterServer() {                                                 \
        return (serverExpr).registerServer(::nvcom::modulePathOf(&nvServerModuleAnchor)); \
    }                                                                                                  \
    extern "C" NV_EXPORT HRESULT DllUnregisterServer() {                                               \
        return (serverExpr).unregisterServer(::nvcom::modulePathOf(&nvServerModuleAnchor)); \
    }                                                                                                  \
    extern "C" NV_EXPORT HRESULT DllGetTypeLibrary(UINT resource, const ::nvcom::TypeLibDescription** out) { \
        return ::nvcom::moduleTypeLibrary((serverExpr).typeLibDescription(), resource, out);          \
    }
