/*
 * Turns a class identifier into an object: the registry gives the module's path, the module is
 * loaded or found in a process-wide table, and its DllGetClassObject hands out the class factory
 * that makes the object. The table is shared by loading and unloading, and one mutex guards it. A
 * module enters it once its factory entry point was found and leaves it when it reports that it
 * can be unloaded. The rest translates between ProgIDs and class identifiers, runs a module's
 * entry point by name outside that table, and words creation failures for a person.
 */
#include "platform/com/cocreate.h"

#include <dlfcn.h>

#include <cstdio>

#include <map>
#include <mutex>

#include "platform/registry/registry.h"
#include "platform/win/runtime.h"

namespace {

// The table's entry owns the dlopen handle; the copies that loadModule gives out must not close
// it.
struct LoadedModule {
    void* handle = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

// Like the table below, built at first use, so a call made during another file's static
// initialisation still finds it constructed.
std::mutex& modulesMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, LoadedModule>& modules() {
    static std::map<std::string, LoadedModule> m;
    return m;
}

HRESULT loadModule(const std::string& path, LoadedModule* out) {
    // Held across lookup, dlopen and insertion, so two threads asking for one path cannot both
    // load it. The mutex is not recursive: static initialisers of the module run under it and must
    // not create objects through this function.
    std::lock_guard<std::mutex> lock(modulesMutex());
    auto it = modules().find(path);
    if (it != modules().end()) {
        *out = it->second;
        return S_OK;
    }
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return CO_E_DLLNOTFOUND;
    LoadedModule m;
    m.handle = h;
    m.getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
    m.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
    // canUnloadNow may be null, and such a module then stays loaded; without a class factory the
    // module is of no use. It is closed without being entered, so a later request tries the load
    // again.
    if (!m.getClassObject) {
        dlclose(h);
        return CO_E_ERRORINDLL;
    }
    modules()[path] = m;
    *out = m;
    return S_OK;
}

}  // namespace

HRESULT CoInitialize(void*) { return S_OK; }
void CoUninitialize() {}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The context is a bit mask: CLSCTX_ALL (0x17) contains the in-process bit 0x1 and passes,
    // while CLSCTX_LOCAL_SERVER (0x4) alone is refused as if the class were not registered.
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    auto path = nvreg::getString(HKEY_CLASSES_ROOT, "CLSID\\" + nvcom::guidToString(clsid) + "\\InprocServer32", "");
    if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
    LoadedModule m;
    HRESULT hr = loadModule(*path, &m);
    if (FAILED(hr)) return hr;
    return m.getClassObject(clsid, iid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Needed for this one call; its reference is dropped on return, whether or not CreateInstance
    // succeeded.
    nvcom::ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IClassFactory::IID_, factory.putVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, iid, ppv);
}

void CoFreeUnusedLibraries() {
    std::lock_guard<std::mutex> lock(modulesMutex());
    for (auto it = modules().begin(); it != modules().end();) {
        // Asked under the lock, so a module's answer must not lead back into loading or unloading
        // here.
        if (it->second.canUnloadNow && it->second.canUnloadNow() == S_OK) {
            dlclose(it->second.handle);
            it = modules().erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT OleRun(IUnknown* unknown) { return unknown ? S_OK : E_INVALIDARG; }

HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progId) {
    if (!progId) return E_INVALIDARG;
    auto v = nvreg::getString(HKEY_CLASSES_ROOT, "CLSID\\" + nvcom::guidToString(clsid) + "\\ProgID", "");
    // On failure *progId keeps what the caller had in it.
    if (!v) return REGDB_E_CLASSNOTREG;
    *progId = *v;
    return S_OK;
}

HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    auto v = nvreg::getString(HKEY_CLASSES_ROOT, std::string(progId) + "\\CLSID", "");
    if (!v) return CO_E_CLASSSTRING;
    auto g = nvcom::guidFromString(*v);
    if (!g) return CO_E_CLASSSTRING;
    *clsid = *g;
    return S_OK;
}

namespace nvcom {

HRESULT callModuleEntry(const std::string& modulePath, const char* entry) {
    // The module stays loaded after its entry ran: a module built on Qt cannot be unloaded
    // cleanly (the statics of the libraries it brought keep heap blocks that an unload orphans),
    // and an entry such as a registration runs once in a process anyway.
    void* h = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!h) return CO_E_DLLNOTFOUND;
    auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(h, entry));
    HRESULT hr = fn ? fn() : CO_E_ERRORINDLL;
    // Because of RTLD_NODELETE this gives back the handle but leaves the module mapped.
    dlclose(h);
    return hr;
}

std::string creationFailureText(REFCLSID clsid, HRESULT hr, const std::string& module, const std::string& registrar) {
    char code[16];
    // The cast prints a negative HRESULT as eight hex digits, such as 0x80004005; with "0x" and
    // the terminator that takes 11 of the 16 characters.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    const std::string cls = "class " + guidToString(clsid);
    const std::string howTo = "register the module that serves it with \"" + registrar + " " +
                              (module.empty() ? std::string("<module>.so") : module) + "\" (the registry is in " +
                              nvrt::RegistryDir() + ")";
    if (hr == REGDB_E_CLASSNOTREG) return cls + " is not registered (" + code + "): " + howTo;
    if (hr == CO_E_DLLNOTFOUND || hr == CO_E_ERRORINDLL) {
        // Read afresh, since hr carries no path; if the entry has gone in the meantime the text
        // says "a module".
        auto path = nvreg::getString(HKEY_CLASSES_ROOT, "CLSID\\" + guidToString(clsid) + "\\InprocServer32", "");
        return cls + " is registered to " + (path ? *path : std::string("a module")) + ", which cannot be loaded (" +
               code + "): " + howTo + " from where it is installed now";
    }
    return "creating an object of " + cls + " failed (" + code + ")";
}

}  // namespace nvcom
