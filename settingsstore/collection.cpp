/*
 * Keeps the list as a vector behind a shared pointer and answers the three calls of the collection
 * interface from it. Adding swaps in a new vector, while lookups, the count and new enumerators
 * read whichever vector is current. The dispatch table at the end routes late-bound calls to the
 * same methods.
 */
#include "settingsstore/collection.h"

#include <algorithm>

#include "platform/com/enumvariant.h"
#include "platform/nocase.h"

namespace zkreg {

namespace {

using Items = std::vector<Collection::Entry>;

}  // namespace

bool Collection::add(const VARIANT& value, const std::string& key) {
    if (!key.empty()) {
        for (const Entry& e : *m_items)
            if (nvtext::equalsNoCase(e.key, key)) return false;
    }
    // m_items moves on only after the copy and the append are done, so an exception in either
    // leaves the old list whole.
    auto next = std::make_shared<Items>(*m_items);
    next->push_back(Entry{nvcom::Variant(value), key});
    m_items = std::move(next);
    return true;
}

HRESULT Collection::Item(VARIANT* index, VARIANT* item) {
    if (!index || !item) return E_POINTER;
    const VARIANT* ix = index->vt == (VT_BYREF | VT_VARIANT) ? index->pvarVal : index;
    if (ix->vt == VT_ERROR && ix->scode == DISP_E_PARAMNOTFOUND) return DISP_E_PARAMNOTOPTIONAL;
    const Items& items = *m_items;
    // The mask drops the by-reference flag. Text is a key even when it looks like a number: "2"
    // never means position 2.
    if ((ix->vt & VT_TYPEMASK) == VT_BSTR) {
        std::string key;
        nvcom::variantToString(*ix, &key);
        for (const Entry& e : items) {
            if (!e.key.empty() && nvtext::equalsNoCase(e.key, key)) return VariantCopy(item, &e.value);
        }
        return DISP_E_BADINDEX;
    }
    LONG n = 0;
    if (!nvcom::variantToLong(*ix, &n)) return DISP_E_TYPEMISMATCH;
    // Testing n < 1 first keeps a negative out of the unsigned cast. With three items, 3 reads
    // items[2], while 0 and 4 are refused.
    if (n < 1 || static_cast<size_t>(n) > items.size()) return DISP_E_BADINDEX;
    return VariantCopy(item, &items[static_cast<size_t>(n) - 1].value);
}

HRESULT Collection::Count(LONG* count) {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(m_items->size());
    return S_OK;
}

HRESULT Collection::_NewEnum(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IEnumVARIANT* e = nullptr;
    HRESULT hr = nvcom::VariantEnumerator<Collection::Entry>::Make(m_items, 0, &e);
    *out = e;
    return hr;
}

HRESULT makeCollection(nvcom::ComObject<Collection>** out) { return nvcom::makeObject(out); }

}  // namespace zkreg

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<_Collection>() {
    static const DispatchTable t = DispatchTableBuilder<_Collection>()
                                       .methodRet("Item", DISPID_Collection_Item, &_Collection::Item)
                                       .get("Count", DISPID_Collection_Count, &_Collection::Count)
                                       .get("_NewEnum", DISPID_Collection_NewEnum, &_Collection::_NewEnum)
                                       .build();
    return t;
}
