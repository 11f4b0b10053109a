// The interfaces of the settings store (type library ZkTalRegHelper), as its clients see them.
//
//   nvcom::ComPtr<_CRegHelper> settings;
//   CoCreateInstance(CLSID_CRegHelper, nullptr, CLSCTX_INPROC_SERVER, _CRegHelper::IID_, settings.putVoid());
//   settings->Create(nvcom::Bstr("Zelkova"));
//
// Texts are 8-bit and travel unchanged. An empty section (null or "") means the program's own key.
#pragma once
#include "platform/com/dispatch.h"
#include "settingsstore/zktalreghelper_ids.h"

// QueryAppSetting or SetAppSetting before Create.
constexpr HRESULT ZKREG_E_NOAPPNAME = HR(0x80040700);
// A changed value could not be written during a flush; the cache is kept as it was.
constexpr HRESULT ZKREG_E_WRITEKEY = HR(0x80040701);

// An ordered list of values with a count, items by 1-based index or by key, and enumeration.
struct _Collection : IDispatch {
    static constexpr IID IID_ = IID__Collection;
    // index: a number (1-based) or a key text; DISP_E_BADINDEX when there is no such item.
    virtual HRESULT Item(VARIANT* index, VARIANT* item) = 0;
    virtual HRESULT Count(LONG* count) = 0;
    // An IEnumVARIANT over the items as they are now.
    virtual HRESULT _NewEnum(IUnknown** enumerator) = 0;
};

// The default interface of CRegHelper; members in slot order.
struct _CRegHelper : IDispatch {
    static constexpr IID IID_ = IID__CRegHelper;
    // Paths of the recently used job files (extension zkj) of the file dialog, most recent first.
    virtual HRESULT GetJobMostRecentlyUsedList(_Collection** list) = 0;
    // Names the program whose per-user key every setting lies under; may be called again.
    virtual HRESULT Create(BSTR strAppName) = 0;
    // Writes every changed value and empties the cache.
    virtual HRESULT FlushAllValues() = 0;
    // A machine-wide value; an empty text when it is missing. Not cached; needs no Create.
    virtual HRESULT QueryOViewSetting(BSTR strValueName, BSTR strSubKey, BSTR* value) = 0;
    // A per-user value of the program, from the cache or else the registry; strDefault when missing.
    virtual HRESULT QueryAppSetting(BSTR strValueName, BSTR strDefault, BSTR strSubKey, BSTR* value) = 0;
    // Caches a new value, written by the next flush; an empty text deletes the value then.
    virtual HRESULT SetAppSetting(BSTR strValueName, BSTR strValue, BSTR strSubKey) = 0;
};

// Dispatch identifiers of _CRegHelper (slot order) and _Collection.
constexpr DISPID DISPID_CRegHelper_GetJobMostRecentlyUsedList = 1;
constexpr DISPID DISPID_CRegHelper_Create = 2;
constexpr DISPID DISPID_CRegHelper_FlushAllValues = 3;
constexpr DISPID DISPID_CRegHelper_QueryOViewSetting = 4;
constexpr DISPID DISPID_CRegHelper_QueryAppSetting = 5;
constexpr DISPID DISPID_CRegHelper_SetAppSetting = 6;
constexpr DISPID DISPID_Collection_Item = DISPID_VALUE;
constexpr DISPID DISPID_Collection_Count = 1;
constexpr DISPID DISPID_Collection_NewEnum = DISPID_NEWENUM;
