#include "platform/com/server.h"

#include <dlfcn.h>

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

ComServer::ComServer(const char* libraryName, TypeLibInfo typeLib, std::vector<CoClassEntry> classes,
                     std::vector<InterfaceInfo> interfaces)
    : m_libraryName(libraryName),
      m_typeLib(typeLib),
      m_classes(std::move(classes)),
      m_interfaces(std::move(interfaces)),
      m_factories(m_classes.size(), nullptr) {}

ComServer::~ComServer() {
    for (IClassFactory*& f : m_factories) {
        if (f) f->Release();
        f = nullptr;
    }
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
        if (!m_classes[i].makeFactory) return CLASS_E_CLASSNOTAVAILABLE;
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
    if ((e = setDefault(key + "\\TypeLib", guidToString(*m_typeLib.libid))) != ERROR_SUCCESS) return fromWin32(e);
    return S_OK;
}

void ComServer::unregisterClass(const CoClassEntry& c) {
    const std::string key = "CLSID\\" + guidToString(*c.clsid);
    RegDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
    RegDeleteTree(HKEY_CLASSES_ROOT, progId(c, true).c_str());
    RegDeleteTree(HKEY_CLASSES_ROOT, progId(c, false).c_str());
}

HRESULT ComServer::registerTypeLib(const std::string& modulePath) {
    const std::string libid = guidToString(*m_typeLib.libid);
    const std::string base = "TypeLib\\" + libid + "\\" + m_typeLib.versionText;
    LONG e;
    if ((e = setDefault(base, m_typeLib.helpString)) != ERROR_SUCCESS) return fromWin32(e);
    if ((e = setDefault(base + "\\0\\linux64", modulePath)) != ERROR_SUCCESS) return fromWin32(e);
    if ((e = setDefault(base + "\\FLAGS", "0")) != ERROR_SUCCESS) return fromWin32(e);
    if ((e = setDefault(base + "\\HELPDIR", folderOf(modulePath))) != ERROR_SUCCESS) return fromWin32(e);
    for (const InterfaceInfo& i : m_interfaces) {
        const std::string key = "Interface\\" + guidToString(*i.iid);
        if ((e = setDefault(key, i.name)) != ERROR_SUCCESS) return fromWin32(e);
        if ((e = setDefault(key + "\\TypeLib", libid)) != ERROR_SUCCESS) return fromWin32(e);
        if ((e = nvreg::setString(HKEY_CLASSES_ROOT, key + "\\TypeLib", "Version", m_typeLib.versionText)) !=
            ERROR_SUCCESS)
            return fromWin32(e);
    }
    return S_OK;
}

void ComServer::unregisterTypeLib() {
    for (const InterfaceInfo& i : m_interfaces)
        RegDeleteTree(HKEY_CLASSES_ROOT, ("Interface\\" + guidToString(*i.iid)).c_str());
    const std::string lib = "TypeLib\\" + guidToString(*m_typeLib.libid);
    RegDeleteTree(HKEY_CLASSES_ROOT, (lib + "\\" + m_typeLib.versionText).c_str());
    // The library's key goes when no other version is left under it.
    if (nvreg::subKeys(HKEY_CLASSES_ROOT, lib).empty()) RegDeleteKey(HKEY_CLASSES_ROOT, lib.c_str());
}

// Every key of one call goes to the hive in one write: many small writes of the whole file (each
// with its fsyncs) would make registering the slowest step of every install and test run.
HRESULT ComServer::registerServer(const std::string& modulePath) {
    nvreg::HiveBatch batch(HKEY_CLASSES_ROOT);
    HRESULT hr = S_OK;
    for (const CoClassEntry& c : m_classes) {
        hr = registerClass(c, modulePath);
        if (FAILED(hr)) break;
    }
    if (SUCCEEDED(hr)) hr = registerTypeLib(modulePath);
    // What was set before a failure is kept, as it would be key by key.
    const LONG e = batch.commit();
    return FAILED(hr) ? hr : fromWin32(e);
}

HRESULT ComServer::unregisterServer(const std::string&) {
    nvreg::HiveBatch batch(HKEY_CLASSES_ROOT);
    for (const CoClassEntry& c : m_classes) unregisterClass(c);
    unregisterTypeLib();
    batch.commit();
    return S_OK;
}

}  // namespace nvcom
