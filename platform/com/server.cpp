#include "platform/com/server.h"

#include <dlfcn.h>

#include "platform/com/dispatch.h"

#include "platform/registry/registry.h"

namespace nvcom {

namespace {

LONG setDefault(const std::string& key, const std::string& value) {
    return nvreg::setString(HKEY_CLASSES_ROOT, key, "", value);
}

HRESULT fromWin32(LONG e) { return e == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(e)); }

std::string folderOf(const std::string& path) {
    auto pos = path.rfind('/');
    return pos == std::string::npos ? std::string(".") : path.substr(0, pos);
}

}  // namespace

std::string modulePathOf(const void* addressInModule) {
    Dl_info info{};
    if (dladdr(addressInModule, &info) && info.dli_fname) {
        char resolved[4096];
        if (realpath(info.dli_fname, resolved)) return resolved;
        return info.dli_fname;
    }
    return {};
}

namespace {

// The servers of the process (one per loaded module), for the dispatch sides' type information.
std::mutex& serversMutex() {
    static std::mutex m;
    return m;
}
std::vector<ComServer*>& servers() {
    static std::vector<ComServer*> list;
    return list;
}

}  // namespace

ComServer::ComServer(const char* libraryName, TypeLibInfo typeLib, std::vector<CoClassEntry> classes,
                     std::vector<InterfaceInfo> interfaces)
    : m_libraryName(libraryName),
      m_desc{std::move(typeLib), std::move(classes), std::move(interfaces)},
      m_classes(m_desc.classes),
      m_factories(m_classes.size(), nullptr) {
    std::lock_guard<std::mutex> lock(serversMutex());
    servers().push_back(this);
}

ComServer::~ComServer() {
    {
        std::lock_guard<std::mutex> lock(serversMutex());
        std::erase(servers(), this);
    }
    m_typeLib.reset();  // the type information loaded for the dispatch sides goes with the server
    for (IClassFactory*& f : m_factories) {
        if (f) f->Release();
        f = nullptr;
    }
}

bool ComServer::describes(REFIID iid) const {
    if (!m_desc.described()) return false;
    for (const InterfaceInfo& i : m_desc.interfaces)
        if (*i.iid == iid) return true;
    return false;
}

HRESULT ComServer::typeInfoOf(REFIID iid, ITypeInfo** ppTInfo) {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (!describes(iid)) return TYPE_E_ELEMENTNOTFOUND;
    ComPtr<ITypeLib> lib;
    {
        std::lock_guard<std::mutex> lock(m_typeLibLock);
        if (!m_typeLib) {
            // The registered library of this server is the one its module serves: it is
            // built here from the same description rather than by loading the module again.
            WORD major = 0, minor = 0;
            if (!parseTypeLibVersion(m_desc.lib.versionText, &major, &minor)) return TYPE_E_CANTLOADLIBRARY;
            std::string path;
            HRESULT hr = QueryPathOfRegTypeLib(*m_desc.lib.libid, major, minor, m_desc.lib.lcid, &path);
            if (FAILED(hr)) return hr;
            hr = createTypeLib(m_desc, m_typeLib.put());
            if (FAILED(hr)) return hr;
        }
        lib = m_typeLib;
    }
    return lib->GetTypeInfoOfGuid(iid, ppTInfo);
}

HRESULT typeInfoOfInterface(REFIID iid, ITypeInfo** ppTInfo) {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    ComServer* owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(serversMutex());
        for (ComServer* s : servers())
            if (s->describes(iid)) owner = s;  // the latest loaded copy of a library
    }
    return owner ? owner->typeInfoOf(iid, ppTInfo) : TYPE_E_ELEMENTNOTFOUND;
}

bool interfaceIsDescribed(REFIID iid) {
    std::lock_guard<std::mutex> lock(serversMutex());
    for (ComServer* s : servers())
        if (s->describes(iid)) return true;
    return false;
}

std::string ComServer::progId(const CoClassEntry& c, bool versioned) const {
    std::string id = m_libraryName + "." + c.name;
    return versioned ? id + ".1" : id;
}

HRESULT ComServer::getClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (size_t i = 0; i < m_classes.size(); ++i) {
        if (*m_classes[i].clsid != clsid) continue;
        if (!m_classes[i].makeFactory || m_classes[i].kind == ClassKind::Control) return CLASS_E_CLASSNOTAVAILABLE;
        IClassFactory* f;
        {
            std::lock_guard<std::mutex> lock(m_factoryLock);
            if (!m_factories[i]) {
                m_factories[i] = m_classes[i].makeFactory();
                if (!m_factories[i]) return E_OUTOFMEMORY;
            }
            f = m_factories[i];
        }
        return f->QueryInterface(iid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComServer::registerClass(const CoClassEntry& c, const std::string& modulePath) {
    const std::string clsid = guidToString(*c.clsid);
    const std::string desc = std::string(c.name) + " Class";
    const std::string ver = progId(c, true), indep = progId(c, false);
    LONG e;
    if ((e = setDefault(ver, desc)) != ERROR_SUCCESS) return fromWin32(e);
    if ((e = setDefault(ver + "\\CLSID", clsid)) != ERROR_SUCCESS) return fromWin32(e);
    if ((e = setDefault(indep, desc)) != ERROR_SUCCESS) return fromWin32(e);
    if ((e = setDefault(indep + "\\CLSID", clsid)) != ERROR_SUCCESS) return fromWin32(e);
    if ((e = setDefault(indep + "\\CurVer", ver)) != ERROR_SUCCESS) return fromWin32(e);
    const std::string key = "CLSID\\" + clsid;
    RegDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
    if ((e = setDefault(key, desc)) != ERROR_SUCCESS) return fromWin32(e);
    if ((e = setDefault(key + "\\ProgID", ver)) != ERROR_SUCCESS) return fromWin32(e);
    if ((e = setDefault(key + "\\VersionIndependentProgID", indep)) != ERROR_SUCCESS) return fromWin32(e);
    {
        nvreg::Key k;
        if ((e = RegCreateKeyEx(HKEY_CLASSES_ROOT, (key + "\\Programmable").c_str(), KEY_WRITE, k.put(), nullptr)) !=
            ERROR_SUCCESS)
            return fromWin32(e);
    }
    if ((e = setDefault(key + "\\InprocServer32", modulePath)) != ERROR_SUCCESS) return fromWin32(e);
    if ((e = nvreg::setString(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel", c.threadingModel)) !=
        ERROR_SUCCESS)
        return fromWin32(e);
    if ((e = setDefault(key + "\\TypeLib", guidToString(*m_desc.lib.libid))) != ERROR_SUCCESS) return fromWin32(e);
    return S_OK;
}

void ComServer::unregisterClass(const CoClassEntry& c) {
    const std::string key = "CLSID\\" + guidToString(*c.clsid);
    RegDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
    RegDeleteTree(HKEY_CLASSES_ROOT, progId(c, true).c_str());
    RegDeleteTree(HKEY_CLASSES_ROOT, progId(c, false).c_str());
}

HRESULT ComServer::loadOwnTypeLib(const std::string& modulePath, ComPtr<ITypeLib>* lib) {
    // A described library is loaded from the module, as any client would load it; the keys of
    // one that is not described yet come from the server's own tables.
    if (m_desc.described()) return LoadTypeLib(modulePath.c_str(), lib->put());
    return createTypeLib(m_desc, lib->put());
}

HRESULT ComServer::registerTypeLib(const std::string& modulePath) {
    ComPtr<ITypeLib> lib;
    HRESULT hr = loadOwnTypeLib(modulePath, &lib);
    if (FAILED(hr)) return hr;
    return RegisterTypeLib(lib.get(), modulePath.c_str(), folderOf(modulePath).c_str());
}

void ComServer::unregisterTypeLib(const std::string& modulePath) {
    // What cannot be loaded cannot be named: its registration stays.
    ComPtr<ITypeLib> lib;
    if (FAILED(loadOwnTypeLib(modulePath, &lib))) return;
    TLIBATTR* attr = nullptr;
    if (FAILED(lib->GetLibAttr(&attr))) return;
    UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
    lib->ReleaseTLibAttr(attr);
}

// Every key of one call goes to the hive in one write: many small writes of the whole file (each
// with its fsyncs) would make registering the slowest step of every install and test run.
HRESULT ComServer::registerServer(const std::string& modulePath) {
    nvreg::HiveBatch batch(HKEY_CLASSES_ROOT);
    HRESULT hr = S_OK;
    for (const CoClassEntry& c : m_classes) {
        if (c.kind == ClassKind::Control) continue;  // described only: widgets have no factory
        hr = registerClass(c, modulePath);
        if (FAILED(hr)) break;
    }
    if (SUCCEEDED(hr)) hr = registerTypeLib(modulePath);
    // What was set before a failure is kept, as it would be key by key.
    const LONG e = batch.commit();
    return FAILED(hr) ? hr : fromWin32(e);
}

HRESULT ComServer::unregisterServer(const std::string& modulePath) {
    nvreg::HiveBatch batch(HKEY_CLASSES_ROOT);
    for (const CoClassEntry& c : m_classes)
        if (c.kind != ClassKind::Control) unregisterClass(c);
    unregisterTypeLib(modulePath);
    batch.commit();
    return S_OK;
}

}  // namespace nvcom
