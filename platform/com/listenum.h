// The one enumerator of the project: it walks a list of items it shares with whoever made it (a
// snapshot, or an owner's own list kept alive through an aliasing shared_ptr) and hands out copies:
// the enumerators of VARIANTs (enumvariant.h), of connection points and of connections.
// Copy::copy(item, out) gives the caller its own copy of an item (with an added reference where
// the item holds one): S_OK, or a failure that leaves *out empty; Copy::clear(out) lets go of a
// copy handed out earlier in the same call, when a later one fails.
#pragma once
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/com/object.h"

namespace nvcom {

template <class IEnum, class Out, class Item, class Copy>
class ListEnumerator : public ComObjectRoot, public IEnum {
public:
    using Items = std::vector<Item>;

    NV_COM_MAP_BEGIN(ListEnumerator)
    NV_COM_ENTRY(IEnum)
    NV_COM_MAP_END()

    // A new enumerator at position; *out holds its one reference.
    static HRESULT Make(std::shared_ptr<const Items> items, size_t position, IEnum** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        ComObject<ListEnumerator>* e = nullptr;
        HRESULT hr = makeObject(&e);
        if (FAILED(hr)) return hr;
        e->m_items = std::move(items);
        e->m_pos = position;
        *out = e;  // the creation's reference
        return S_OK;
    }

    // A caller may leave fetched out only when it asks for one item.
    HRESULT Next(ULONG count, Out* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if ((count > 0 && !out) || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_pos < m_items->size()) {
            const HRESULT hr = Copy::copy((*m_items)[m_pos], &out[n]);
            if (FAILED(hr)) {
                for (ULONG i = 0; i < n; ++i) Copy::clear(&out[i]);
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
    HRESULT Clone(IEnum** out) override { return Make(m_items, m_pos, out); }

private:
    std::shared_ptr<const Items> m_items;
    size_t m_pos = 0;
};

}  // namespace nvcom
