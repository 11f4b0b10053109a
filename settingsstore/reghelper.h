// CRegHelper: the settings store. A program names itself once (Create) and then reads and writes
// string settings by section and value name under the current user's
// "SOFTWARE\Norvale\<program>\<section>". Reads go through a cache that keeps every value once
// read or set; sets only change the cache and reach the registry when the program flushes or
// releases the object. Machine-wide values are read from "SOFTWARE\Norvale" of the local machine,
// uncached; they are never written.
//
// A flush writes every changed record in cache order. A record the registry refuses (a key that
// cannot be opened, a value that cannot be set or deleted) holds back none of the others: it
// alone stays cached and marked changed for the next flush, and the caller gets ZKREG_E_WRITEKEY
// with a text that names the first such value. Release writes what it can the same way.
#pragma once
#include <list>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/com/object.h"
#include "settingsstore/zktalreghelper.h"

namespace zkreg {

// One cached value.
struct REGRECORD {
    std::string strKey;        // full key path under the current user's root ("SOFTWARE\Norvale\...")
    std::string strValueName;
    std::string strValue;      // an empty text deletes the value when the record is written
    bool bChanged = false;     // only changed records are written
};

class CRegHelper : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<_CRegHelper>, public ISupportErrorInfo {
public:
    NV_COM_MAP_BEGIN(CRegHelper)
    NV_COM_ENTRY(_CRegHelper)
    NV_COM_ENTRY_VIA(IDispatch, _CRegHelper)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_MAP_END()

    // The last reference flushes, so values set and never flushed still reach the registry.
    void FinalRelease();

    HRESULT GetJobMostRecentlyUsedList(_Collection** list) override;
    HRESULT Create(BSTR strAppName) override;
    HRESULT FlushAllValues() override;
    HRESULT QueryOViewSetting(BSTR strValueName, BSTR strSubKey, BSTR* value) override;
    HRESULT QueryAppSetting(BSTR strValueName, BSTR strDefault, BSTR strSubKey, BSTR* value) override;
    HRESULT SetAppSetting(BSTR strValueName, BSTR strValue, BSTR strSubKey) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

private:
    // Records in the order they were cached, found by key path and value name, letter case
    // ignored as the registry ignores it. The two names stay apart in the index, so a value name
    // holding a backslash never meets a value of a deeper section.
    using Records = std::list<REGRECORD>;
    using CacheKey = std::pair<std::string, std::string>;

    HRESULT CheckCreated();
    std::string KeyPath(BSTR strSubKey) const;
    static CacheKey CacheKeyOf(const std::string& keyPath, const std::string& valueName);
    REGRECORD* LookupCachedValue(const CacheKey& key);
    // Nothing when the record reached the registry, else the error text that names it.
    static std::optional<std::string> WriteCachedValue(const REGRECORD& record);
    void IndexRecords();

    std::string m_appName;
    Records m_records;
    std::map<CacheKey, Records::iterator> m_index;
};

// Makes a CRegHelper for the server's own use (and for tests); *out holds one reference.
HRESULT makeRegHelper(nvcom::ComObject<CRegHelper>** out);

}  // namespace zkreg
