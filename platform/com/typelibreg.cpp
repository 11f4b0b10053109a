// Registration of type libraries under the classes root: the library's version key with its
// module path, flags and help folder, and one Interface key per interface it describes.
#include <cstdio>

#include "platform/com/typelib.h"
#include "platform/registry/registry.h"

namespace {

// Writes, looks up and removes the registry keys by which a type library is found. The small
// helpers build key paths and version texts, and registering, unregistering and looking up share
// them, so the three agree on one layout. RegisterTypeLib writes the version key first, then one
// Interface key per interface; UnRegisterTypeLib finds those interfaces again by the library id
// and version stored under them. LoadRegTypeLib turns a registered path back into a loaded
// library. The registry is the only state shared between calls.
constexpr const char* kPlatformKey = "linux64";

// Registry calls report plain Win32 codes; for example, 5 (access denied) becomes 0x80070005,
// which FAILED recognises.
HRESULT fromWin32Error(LONG e) { return e == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<uint32_t>(e)); }

// Lower-case hex without prefix or padding: locale 1033 gives "409". Eight digits at most, so the
// buffer suffices.
std::string hexText(unsigned v) {
    char t[16];
    std::snprintf(t, sizeof t, "%x", v);
    return t;
}

// Both parts are hex, so version 1.10 is stored as "1.a".
std::string versionText(WORD major, WORD minor) { return hexText(major) + "." + hexText(minor); }

std::string libraryKey(REFGUID libid) { return "TypeLib\\" + nvcom::guidToString(libid); }

std::string versionKey(REFGUID libid, WORD major, WORD minor) {
    return libraryKey(libid) + "\\" + versionText(major, minor);
}

// Takes ownership of the string: it is freed here, and the caller must not use it afterwards.
std::string text(BSTR b) {
    std::string s = nvcom::toString(b);
    SysFreeString(b);
    return s;
}

// Writes one default value; the first failure is kept in *hr.
void put(const std::string& key, const std::string& name, const std::string& value, HRESULT* hr) {
    // Once a write has failed, later puts do nothing, so callers can chain them and test the
    // result once.
    if (FAILED(*hr)) return;
    *hr = fromWin32Error(nvreg::setString(HKEY_CLASSES_ROOT, key, name, value));
}

// Interface\{iid} of every interface of the library.
HRESULT registerInterfaces(ITypeLib* lib, const std::string& libid, const std::string& version) {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < lib->GetTypeInfoCount() && SUCCEEDED(hr); ++i) {
        nvcom::ComPtr<ITypeInfo> info;
        hr = lib->GetTypeInfo(i, info.put());
        if (FAILED(hr)) break;
        TYPEATTR* attr = nullptr;
        hr = info->GetTypeAttr(&attr);
        if (FAILED(hr)) break;
        const bool isInterface = attr->typekind == TKIND_DISPATCH || attr->typekind == TKIND_INTERFACE;
        // The key is built before the attributes are released, because the guid lives inside them.
        const std::string key = "Interface\\" + nvcom::guidToString(attr->guid);
        info->ReleaseTypeAttr(attr);
        // Enumerations, records and classes get no Interface key.
        if (!isInterface) continue;
        BSTR name = nullptr;
        hr = info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        if (FAILED(hr)) break;
        // The name is converted before put runs, so its BSTR is freed even if the write fails.
        put(key, "", text(name), &hr);
        put(key + "\\TypeLib", "", libid, &hr);
        put(key + "\\TypeLib", "Version", version, &hr);
    }
    return hr;
}

}  // namespace

HRESULT RegisterTypeLib(ITypeLib* lib, const char* fullPath, const char* helpDir) {
    if (!lib || !fullPath) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    // A copy is kept because the library's own block is given back on the next line, while its
    // fields are needed to the end.
    const TLIBATTR a = *attr;
    lib->ReleaseTLibAttr(attr);
    BSTR doc = nullptr;
    hr = lib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    const std::string base = versionKey(a.guid, a.wMajorVerNum, a.wMinorVerNum);
    put(base, "", text(doc), &hr);
    put(base + "\\" + hexText(a.lcid) + "\\" + kPlatformKey, "", fullPath, &hr);
    // Flags are written in decimal, unlike the hex version and locale.
    put(base + "\\FLAGS", "", std::to_string(a.wLibFlags), &hr);
    if (helpDir) put(base + "\\HELPDIR", "", helpDir, &hr);
    if (FAILED(hr)) return hr;
    return registerInterfaces(lib, nvcom::guidToString(a.guid), versionText(a.wMajorVerNum, a.wMinorVerNum));
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND) {
    const std::string base = versionKey(libid, major, minor);
    // Only the exact locale counts here; there is no fall back to locale 0 as in
    // QueryPathOfRegTypeLib.
    if (!nvreg::getString(HKEY_CLASSES_ROOT, base + "\\" + hexText(lcid) + "\\" + kPlatformKey, ""))
        return TYPE_E_LIBNOTREGISTERED;
    // The interfaces registered to this version of the library.
    const std::string id = nvcom::guidToString(libid), version = versionText(major, minor);
    for (const std::string& iid : nvreg::subKeys(HKEY_CLASSES_ROOT, "Interface")) {
        const std::string key = "Interface\\" + iid + "\\TypeLib";
        // Id and version must both match, so an interface since registered to another version
        // keeps its keys.
        if (nvreg::getString(HKEY_CLASSES_ROOT, key, "") == id &&
            nvreg::getString(HKEY_CLASSES_ROOT, key, "Version") == version)
            RegDeleteTree(HKEY_CLASSES_ROOT, ("Interface\\" + iid).c_str());
    }
    RegDeleteTree(HKEY_CLASSES_ROOT, base.c_str());
    // The library's key goes when no other version is left under it.
    const std::string lib = libraryKey(libid);
    if (nvreg::subKeys(HKEY_CLASSES_ROOT, lib).empty()) RegDeleteKey(HKEY_CLASSES_ROOT, lib.c_str());
    return S_OK;
}

HRESULT QueryPathOfRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, std::string* path) {
    if (!path) return E_POINTER;
    const std::string base = versionKey(libid, major, minor);
    // Locale 409 hex is tried as "409", then as "0". An empty path counts as missing, and *path is
    // left alone when neither is found.
    for (LCID l : {lcid, LCID{0}}) {
        auto p = nvreg::getString(HKEY_CLASSES_ROOT, base + "\\" + hexText(l) + "\\" + kPlatformKey, "");
        if (p && !p->empty()) {
            *path = *p;
            return S_OK;
        }
    }
    return TYPE_E_LIBNOTREGISTERED;
}

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::string path;
    HRESULT hr = QueryPathOfRegTypeLib(libid, major, minor, lcid, &path);
    if (FAILED(hr)) return hr;
    return LoadTypeLib(path.c_str(), out);
}
