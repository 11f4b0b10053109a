#include "settingsstore/reghelper.h"

#include <iterator>
#include <optional>
#include <vector>

#include "platform/com/errorinfo.h"
#include "platform/nocase.h"
#include "platform/registry/registry.h"
#include "settingsstore/collection.h"

namespace zkreg {

namespace {

constexpr const char* kProgId = "ZkTalRegHelper.CRegHelper";
constexpr const char* kUserRoot = "SOFTWARE\\Norvale\\";
constexpr const char* kMachineRoot = "SOFTWARE\\Norvale";
constexpr const char* kJobMruKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSaveMRU\\zkj";

// Most settings are short: the first query uses a buffer of this size, a longer value is read
// again into a buffer of its own size.
constexpr DWORD kFirstBuffer = 256;
// A value that keeps growing between the size query and the read (another writer) is given up
// after this many tries.
constexpr int kReadTries = 8;

std::string text(BSTR b) { return nvcom::toString(b); }

// The stored text of a value without its terminating zero; nothing when the key or the value is
// missing, cannot be read or holds zero bytes. A value of any length is read whole.
std::optional<std::string> readValue(HKEY root, const std::string& keyPath, const std::string& name) {
    nvreg::Key key;
    if (RegOpenKeyEx(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return std::nullopt;
    std::string data(kFirstBuffer, '\0');
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
        DWORD type = REG_NONE;
        DWORD size = static_cast<DWORD>(data.size());
        LONG rc = RegQueryValueEx(key.get(), name.c_str(), &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (rc == ERROR_MORE_DATA) {
            data.assign(size, '\0');
            continue;
        }
        if (rc != ERROR_SUCCESS || size == 0) return std::nullopt;
        data.resize(size);
        if (data.back() == '\0') data.pop_back();
        return data;
    }
    return std::nullopt;
}

HRESULT raise(HRESULT hr, const std::string& description) {
    nvcom::ComPtr<ICreateErrorInfo> cei;
    if (SUCCEEDED(CreateErrorInfo(cei.put())) && cei) {
        cei->SetGUID(IID__CRegHelper);
        cei->SetSource(kProgId);
        cei->SetDescription(description.c_str());
        nvcom::ComPtr<IErrorInfo> ei = cei.as<IErrorInfo>();
        SetErrorInfo(0, ei.get());
    }
    return hr;
}

}  // namespace

HRESULT makeRegHelper(nvcom::ComObject<CRegHelper>** out) { return nvcom::makeObject(out); }

void CRegHelper::FinalRelease() {
    // Nobody is left to hear about a failure here; the thread's error information must not
    // carry it over to an unrelated caller either.
    if (FAILED(FlushAllValues())) SetErrorInfo(0, nullptr);
}

HRESULT CRegHelper::InterfaceSupportsErrorInfo(REFIID iid) {
    return iid == _CRegHelper::IID_ ? S_OK : S_FALSE;
}

HRESULT CRegHelper::CheckCreated() {
    if (m_appName.empty())
        return raise(ZKREG_E_NOAPPNAME, "CRegHelper -- application name is missing, must call Create first");
    return S_OK;
}

std::string CRegHelper::KeyPath(BSTR strSubKey) const {
    std::string path = kUserRoot + m_appName;
    if (SysStringLen(strSubKey) > 0) path += "\\" + text(strSubKey);
    return path;
}

CRegHelper::CacheKey CRegHelper::CacheKeyOf(const std::string& keyPath, const std::string& valueName) {
    return {nvtext::toUpperAscii(keyPath), nvtext::toUpperAscii(valueName)};
}

REGRECORD* CRegHelper::LookupCachedValue(const CacheKey& key) {
    auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : &*it->second;
}

HRESULT CRegHelper::Create(BSTR strAppName) {
    m_appName = text(strAppName);
    return S_OK;
}

HRESULT CRegHelper::QueryAppSetting(BSTR strValueName, BSTR strDefault, BSTR strSubKey, BSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    HRESULT hr = CheckCreated();
    if (FAILED(hr)) return hr;
    std::string keyPath = KeyPath(strSubKey);
    std::string name = text(strValueName);
    CacheKey key = CacheKeyOf(keyPath, name);
    if (const REGRECORD* r = LookupCachedValue(key)) {
        *value = nvcom::allocBstr(r->strValue);
        return S_OK;
    }
    // A missing value is cached with this query's default: later queries get the same text
    // whatever default they pass, until the cache is emptied.
    std::string read = readValue(HKEY_CURRENT_USER, keyPath, name).value_or(text(strDefault));
    BSTR out = nvcom::allocBstr(read);
    if (!out) return E_OUTOFMEMORY;
    auto it = m_records.insert(m_records.end(), REGRECORD{keyPath, name, std::move(read), false});
    m_index[std::move(key)] = it;
    *value = out;
    return S_OK;
}

HRESULT CRegHelper::SetAppSetting(BSTR strValueName, BSTR strValue, BSTR strSubKey) {
    HRESULT hr = CheckCreated();
    if (FAILED(hr)) return hr;
    std::string keyPath = KeyPath(strSubKey);
    std::string name = text(strValueName);
    CacheKey key = CacheKeyOf(keyPath, name);
    if (auto found = m_index.find(key); found != m_index.end()) {
        m_records.erase(found->second);
        m_index.erase(found);
    }
    auto it = m_records.insert(m_records.end(), REGRECORD{std::move(keyPath), std::move(name), text(strValue), true});
    m_index[std::move(key)] = it;
    return S_OK;
}

HRESULT CRegHelper::FlushAllValues() {
    if (m_records.empty()) return S_OK;
    // Every changed record is tried: one the registry refuses must not hold back those after it.
    // Only the refused ones stay cached, still changed, so the next flush tries them again.
    Records refused;
    std::optional<std::string> firstFailure;
    for (auto it = m_records.begin(); it != m_records.end();) {
        auto next = std::next(it);
        if (it->bChanged) {
            if (std::optional<std::string> failure = WriteCachedValue(*it)) {
                if (!firstFailure) firstFailure = std::move(failure);
                refused.splice(refused.end(), m_records, it);
            }
        }
        it = next;
    }
    m_records = std::move(refused);
    IndexRecords();
    // Each registry write is on disk when it returns (written, synced and renamed in place), so
    // there is nothing left to flush to disk here.
    return firstFailure ? raise(ZKREG_E_WRITEKEY, *firstFailure) : S_OK;
}

void CRegHelper::IndexRecords() {
    m_index.clear();
    for (auto it = m_records.begin(); it != m_records.end(); ++it) m_index[CacheKeyOf(it->strKey, it->strValueName)] = it;
}

std::optional<std::string> CRegHelper::WriteCachedValue(const REGRECORD& record) {
    const std::string where = "HKCU\\ " + record.strKey + "\\" + record.strValueName;
    {
        // A failure here shows when the key is opened below.
        nvreg::Key created;
        RegCreateKeyEx(HKEY_CURRENT_USER, record.strKey.c_str(), KEY_ALL_ACCESS, created.put(), nullptr);
    }
    nvreg::Key key;
    LONG rc = RegOpenKeyEx(HKEY_CURRENT_USER, record.strKey.c_str(), 0, KEY_ALL_ACCESS, key.put());
    if (rc != ERROR_SUCCESS) return "Could not open key " + where + " for writing (error " + std::to_string(rc) + ")";
    // A value that could not be set or deleted fails as an unopenable key does, so the record
    // stays cached and changed instead of being dropped as if it had been written.
    if (record.strValue.empty()) {
        rc = RegDeleteValue(key.get(), record.strValueName.c_str());
        if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return std::nullopt;  // gone, or already gone
        return "Could not delete value " + where + " (error " + std::to_string(rc) + ")";
    }
    rc = RegSetValueEx(key.get(), record.strValueName.c_str(), REG_SZ,
                       reinterpret_cast<const BYTE*>(record.strValue.c_str()),
                       static_cast<DWORD>(record.strValue.size() + 1));
    if (rc == ERROR_SUCCESS) return std::nullopt;
    return "Could not write value " + where + " (error " + std::to_string(rc) + ")";
}

HRESULT CRegHelper::QueryOViewSetting(BSTR strValueName, BSTR strSubKey, BSTR* value) {
    if (!value) return E_POINTER;
    std::string keyPath = kMachineRoot;
    if (SysStringLen(strSubKey) > 0) keyPath += "\\" + text(strSubKey);
    *value = nvcom::allocBstr(readValue(HKEY_LOCAL_MACHINE, keyPath, text(strValueName)).value_or(std::string()));
    return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT CRegHelper::GetJobMostRecentlyUsedList(_Collection** list) {
    if (!list) return E_POINTER;
    *list = nullptr;
    nvcom::ComObject<Collection>* result = nullptr;
    HRESULT hr = makeCollection(&result);
    if (FAILED(hr)) return hr;
    // "MRUList" holds one letter per entry, most recent first; each letter names the value that
    // holds that entry's path.
    std::string order = readValue(HKEY_CURRENT_USER, kJobMruKey, "MRUList").value_or(std::string());
    for (char letter : order) {
        std::string path = readValue(HKEY_CURRENT_USER, kJobMruKey, std::string(1, letter)).value_or(std::string());
        if (!path.empty()) result->add(nvcom::Variant(path));
    }
    *list = result;
    return S_OK;
}

}  // namespace zkreg

namespace {

// The section of QueryOViewSetting, QueryAppSetting and SetAppSetting is optional (empty when
// left out); a late-bound caller may omit it or pass it as "parameter not found".
nvcom::DispatchInvoker withOptionalSection(nvcom::DispatchInvoker inner, UINT inCount) {
    return [inner = std::move(inner), inCount](void* self, DISPPARAMS* params, VARIANT* result, UINT* argErr) {
        const bool omitted = params->cArgs + 1 == inCount;
        const bool marked = params->cArgs == inCount && params->rgvarg[0].vt == VT_ERROR &&
                            params->rgvarg[0].scode == DISP_E_PARAMNOTFOUND;
        if (!omitted && !marked) return inner(self, params, result, argErr);
        // Arguments stand in reverse order: the section is the first of the array.
        std::vector<VARIANT> args(inCount);
        VariantInit(&args[0]);
        args[0].vt = VT_BSTR;
        args[0].bstrVal = nullptr;  // an empty text
        const UINT skip = marked ? 1 : 0;
        for (UINT i = 1; i < inCount; ++i) args[i] = params->rgvarg[i - 1 + skip];  // shallow: the caller owns them
        DISPPARAMS full = *params;
        full.rgvarg = args.data();
        full.cArgs = inCount;
        // A faulty argument is named by its place in the caller's own array, and only when the
        // member named one: the section put in front is no argument of the caller's.
        constexpr UINT kNone = ~0u;
        UINT place = kNone;
        HRESULT hr = inner(self, &full, result, &place);
        if (FAILED(hr) && argErr && place != kNone && place >= skip + (omitted ? 1u : 0u) && place < inCount)
            *argErr = omitted ? place - 1 : place;
        return hr;
    };
}

}  // namespace

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<_CRegHelper>() {
    static const DispatchTable t = [] {
        DispatchTable table =
            DispatchTableBuilder<_CRegHelper>()
                .methodRet("GetJobMostRecentlyUsedList", DISPID_CRegHelper_GetJobMostRecentlyUsedList,
                           &_CRegHelper::GetJobMostRecentlyUsedList)
                .method("Create", DISPID_CRegHelper_Create, &_CRegHelper::Create)
                .method("FlushAllValues", DISPID_CRegHelper_FlushAllValues, &_CRegHelper::FlushAllValues)
                .methodRet("QueryOViewSetting", DISPID_CRegHelper_QueryOViewSetting, &_CRegHelper::QueryOViewSetting)
                .methodRet("QueryAppSetting", DISPID_CRegHelper_QueryAppSetting, &_CRegHelper::QueryAppSetting)
                .method("SetAppSetting", DISPID_CRegHelper_SetAppSetting, &_CRegHelper::SetAppSetting)
                .build();
        // The parameters by name, as the type information shows them; the section, always last,
        // may be left out.
        const std::pair<DISPID, std::vector<std::string>> names[] = {
            {DISPID_CRegHelper_Create, {"strAppName"}},
            {DISPID_CRegHelper_QueryOViewSetting, {"strValueName", "strSubKey"}},
            {DISPID_CRegHelper_QueryAppSetting, {"strValueName", "strDefault", "strSubKey"}},
            {DISPID_CRegHelper_SetAppSetting, {"strValueName", "strValue", "strSubKey"}},
        };
        for (DispatchMember& m : table.members) {
            for (const auto& [id, params] : names)
                if (m.dispid == id) m.paramNames = params;
            if (m.paramNames.empty() || m.paramNames.back() != "strSubKey") continue;
            m.invoke = withOptionalSection(m.invoke, m.inCount);
            DispatchParam& section = m.params.back();
            section.flags |= PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
            section.defaultValue = nvcom::Variant("");
        }
        return table;
    }();
    return t;
}
