#include "settingsstore/collection.h"

#include <strings.h>

#include <algorithm>

namespace zkreg {

namespace {

using Items = std::vector<Collection::Entry>;

class VariantEnumerator : public nvcom::ComObjectRoot, public IEnumVARIANT {
public:
    NV_COM_MAP_BEGIN(VariantEnumerator)
    NV_COM_ENTRY(IEnumVARIANT)
    NV_COM_MAP_END()

    void init(std::shared_ptr<const Items> items, size_t pos) {
        items_ = std::move(items);
        pos_ = pos;
    }

    HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && pos_ < items_->size()) {
            VariantInit(&out[n]);
            HRESULT hr = VariantCopy(&out[n], &(*items_)[pos_].value);
            if (FAILED(hr)) {
                for (ULONG i = 0; i < n; ++i) VariantClear(&out[i]);
                return hr;
            }
            ++n;
            ++pos_;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        size_t left = items_->size() - pos_;
        pos_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        nvcom::ComObject<VariantEnumerator>* e = nullptr;
        HRESULT hr = nvcom::makeObject(&e);
        if (FAILED(hr)) return hr;
        e->init(items_, pos_);
        *out = e;
        return S_OK;
    }

private:
    std::shared_ptr<const Items> items_;
    size_t pos_ = 0;
};

}  // namespace

bool Collection::add(const VARIANT& value, const std::string& key) {
    if (!key.empty()) {
        for (const Entry& e : *items_)
            if (strcasecmp(e.key.c_str(), key.c_str()) == 0) return false;
    }
    auto next = std::make_shared<Items>(*items_);
    next->push_back(Entry{nvcom::Variant(value), key});
    items_ = std::move(next);
    return true;
}

HRESULT Collection::Item(VARIANT* index, VARIANT* item) {
    if (!index || !item) return E_POINTER;
    const VARIANT* ix = index->vt == (VT_BYREF | VT_VARIANT) ? index->pvarVal : index;
    if (ix->vt == VT_ERROR && ix->scode == DISP_E_PARAMNOTFOUND) return DISP_E_PARAMNOTOPTIONAL;
    const Items& items = *items_;
    if ((ix->vt & VT_TYPEMASK) == VT_BSTR) {
        std::string key;
        nvcom::variantToString(*ix, &key);
        for (const Entry& e : items) {
            if (!e.key.empty() && strcasecmp(e.key.c_str(), key.c_str()) == 0) return VariantCopy(item, &e.value);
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
    *count = static_cast<LONG>(items_->size());
    return S_OK;
}

HRESULT Collection::_NewEnum(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    nvcom::ComObject<VariantEnumerator>* e = nullptr;
    HRESULT hr = nvcom::makeObject(&e);
    if (FAILED(hr)) return hr;
    e->init(items_, 0);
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
