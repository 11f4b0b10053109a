// The one IEnumVARIANT of the project: it walks a list of items it shares with whoever made it
// (a snapshot, or an owner's own list kept alive through an aliasing shared_ptr) and hands out
// copies of their VARIANTs. valueOf(item) gives an item's VARIANT; a list of other records
// provides its own valueOf next to the record type.
#pragma once
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/variant.h"

namespace nvcom {

inline const VARIANT& valueOf(const Variant& item) { return item; }

template <class Item>
class VariantEnumerator : public ComObjectRoot, public IEnumVARIANT {
public:
    using Items = std::vector<Item>;

    NV_COM_MAP_BEGIN(VariantEnumerator)
    NV_COM_ENTRY(IEnumVARIANT)
    NV_COM_MAP_END()

    // A new enumerator at position; *out holds its one reference.
    static HRESULT Make(std::shared_ptr<const Items> items, size_t position, IEnumVARIANT** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        ComObject<VariantEnumerator>* e = nullptr;
        HRESULT hr = makeObject(&e);
        if (FAILED(hr)) return hr;
        e->m_items = std::move(items);
        e->m_pos = position;
        *out = e;  // the creation's reference
        return S_OK;
    }

    // A caller may leave fetched out only when it asks for one item.
    HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if ((count > 0 && !out) || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_pos < m_items->size()) {
            VariantInit(&out[n]);
            HRESULT hr = VariantCopy(&out[n], &valueOf((*m_items)[m_pos]));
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
        const size_t left = m_items->size() > m_pos ? m_items->size() - m_pos : 0;
        m_pos += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** out) override { return Make(m_items, m_pos, out); }

private:
    std::shared_ptr<const Items> m_items;
    size_t m_pos = 0;
};

}  // namespace nvcom
