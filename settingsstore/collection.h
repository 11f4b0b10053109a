// The collection object of the settings store: an ordered list of values, each with an optional
// key, read by 1-based index or by key (letter case ignored) and enumerated as IEnumVARIANT.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/com/object.h"
#include "settingsstore/zktalreghelper.h"

namespace zkreg {

class Collection : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<_Collection> {
public:
    NV_COM_MAP_BEGIN(Collection)
    NV_COM_ENTRY(_Collection)
    NV_COM_ENTRY_VIA(IDispatch, _Collection)
    NV_COM_MAP_END()

    // Appends a copy of value; an empty key leaves the item unkeyed. False when the key is taken.
    bool add(const VARIANT& value, const std::string& key = {});

    HRESULT Item(VARIANT* index, VARIANT* item) override;
    HRESULT Count(LONG* count) override;
    HRESULT _NewEnum(IUnknown** enumerator) override;

    struct Entry {
        nvcom::Variant value;
        std::string key;
    };

private:
    // Shared with the enumerators made so far; replaced (not changed) when an item is added, so an
    // enumeration keeps the items it started with.
    std::shared_ptr<const std::vector<Entry>> m_items = std::make_shared<std::vector<Entry>>();
};

// What an enumeration of the collection hands out of an entry.
inline const VARIANT& valueOf(const Collection::Entry& e) { return e.value; }

// Makes an empty collection; *out holds one reference.
HRESULT makeCollection(nvcom::ComObject<Collection>** out);

}  // namespace zkreg
