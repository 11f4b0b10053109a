#include "settingsstore/collection.h"

#include <algorithm>

#include "platform/nocase.h"

namespace zkreg {

namespace {

using Items = std::vector<Collection::Entry>;

class VariantEnumerator : public nvcom::ComObjectRoot, public IEnumVARIANT {
public:
    NV_COM_MAP_BEGIN(VariantEnumerator)
    NV_COM_ENTRY(IEnumVARIANT)
    NV_COM_MAP_END()

    void init(std::shared_ptr<const Items> items, size_t pos) {
        m_items = std::move(items);
        m_pos = pos;
    }

    HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_pos < m_items->size()) {
            VariantInit(&out[n]);
            HRESULT hr = VariantCopy(&out[n], &(*m_items)[m_pos].value);
            if (FAILED(hr)) {
                for (ULONG i = 0; i < n; ++i) VariantClear(&out[i]);
                return hr;
            }
            ++n;
            ++m_pos;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        size_t left = m_items->size() - m_pos;
        m_pos += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        nvcom::ComObject<VariantEnumerator>* e = nullptr;
        HRESULT hr = nvcom::makeObject(&e);
        if (FAILED(hr)) return hr;
        e->init(m_items, m_pos);
        *out = e;
        return S_OK;
    }

private:
    std::shared_ptr<const Items> m_items;
    size_t m_pos = 0;
};

}  // namespace

bool Collection::add(const VARIANT& value, const std::string& key) {
    if (!key.empty()) {
        for (const Entry& e : *m_items)
            if (nvtext::equalsNoCase(e.key, key)) return false;
    }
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
    nvcom::ComObject<VariantEnumerator>* e = nullptr;
    HRESULT hr = nvcom::makeObject(&e);
    if (FAILED(hr)) return hr;
    e->init(m_items, 0);
    *out = static_cast<IEnumVARIANT*>(e);
    return S_OK;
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
