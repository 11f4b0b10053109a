// NamedObjectCollection: the automation collection the object model hands its object lists in
// (the device list, a part queue). Items are kept in order as VT_DISPATCH VARIANTs, each holding a
// reference to the IDispatch the caller passed; every item answers the collection's item
// interface. Clients enumerate, count, fetch by 1-based number or by the object itself, add,
// remove and clear; every refusal carries error information with the collection's class as its
// source and the item interface as its GUID.
//
// Template arguments: the collection's own interface (which declares _NewEnum, Item, Count, Add,
// Remove and Clear first), the item interface, and the collection's class identifier. A derived
// class may widen FindIndex (the device collection finds by name too).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/enumvariant.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"
#include "tamsyn/comerror.h"

namespace tamsyn {

// The literal texts of the collections' refusals.
inline constexpr const char kCollExpectingObject[] = "Expecting an object passed as a Variant";
inline constexpr const char kCollWrongItemInterface[] = "Object does not support appropriate collection item interface";
inline constexpr const char kCollInvalidIndex[] = "Invalid index (must be 1-based)";
inline constexpr const char kCollIndexWrongInterface[] = "Object does not support proper interface for this collection";
inline constexpr const char kCollNotFound[] = "Object not found in collection";
inline constexpr const char kCollBadVariant[] = "Unacceptable Variant type; must be either an object or an integer";
inline constexpr const char kCollNotFoundByName[] = "Object not found in collection by name";

template <class CollItf, class ItemItf, const CLSID* Clsid>
class NamedObjectCollection : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<CollItf>, public ISupportErrorInfo {
public:
    virtual ~NamedObjectCollection() = default;

    void FinalRelease() { Clear(); }

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == CollItf::IID_ ? S_OK : S_FALSE; }

    HRESULT get__NewEnum(IUnknown** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        // The enumerator walks the collection's own list and holds a reference to the collection
        // while it does.
        IUnknown* self = nullptr;
        static_cast<CollItf*>(this)->QueryInterface(IUnknown::IID_, reinterpret_cast<void**>(&self));
        std::shared_ptr<IUnknown> owner(self, [](IUnknown* p) {
            if (p) p->Release();
        });
        std::shared_ptr<const std::vector<nvcom::Variant>> items(owner, &m_items);
        IEnumVARIANT* e = nullptr;
        HRESULT hr = nvcom::VariantEnumerator<nvcom::Variant>::Make(std::move(items), 0, &e);
        *ppEnum = e;
        return hr;
    }

    HRESULT get_Item(VARIANT Index, ItemItf** pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = nullptr;
        LONG position = -1;
        HRESULT hr = FindIndex(Index, &position);
        if (FAILED(hr)) return hr;
        IDispatch* item = m_items[static_cast<size_t>(position)].pdispVal;
        if (!item) return E_NOINTERFACE;
        return item->QueryInterface(ItemItf::IID_, reinterpret_cast<void**>(pVal));
    }

    HRESULT get_Count(LONG* pVal) override {
        if (!pVal) return E_POINTER;
        *pVal = static_cast<LONG>(m_items.size());
        return S_OK;
    }

    HRESULT Add(IDispatch* pDisp) override {
        if (!pDisp) return Fail(E_INVALIDARG, kCollExpectingObject);
        if (Contains(pDisp)) return S_OK;
        if (!AnswersItemInterface(pDisp)) return Fail(E_INVALIDARG, kCollWrongItemInterface);
        m_items.emplace_back(pDisp);
        return S_OK;
    }

    HRESULT Remove(VARIANT Index) override {
        LONG position = -1;
        HRESULT hr = FindIndex(Index, &position);
        if (FAILED(hr)) return hr;
        m_items.erase(m_items.begin() + position);
        return S_OK;
    }

    HRESULT Clear() override {
        // Items are released after the vector is empty, so an item's final release that reaches
        // back into the collection sees a consistent list.
        std::vector<nvcom::Variant> old;
        old.swap(m_items);
        old.clear();
        return S_OK;
    }

    // The n-th item (from 1; below 1 gives the first) copied into out; E_FAIL past the end.
    virtual HRESULT ItemVariant(LONG n, VARIANT* out) {
        if (!out) return E_POINTER;
        size_t i = n < 1 ? 0 : static_cast<size_t>(n) - 1;
        if (i >= m_items.size()) return E_FAIL;
        VariantInit(out);
        return VariantCopy(out, &m_items[i]);
    }

    // The 0-based position an index names; -1 with the failure (and its error information).
    virtual HRESULT FindIndex(const VARIANT& index, LONG* position) {
        if (position) *position = -1;
        if (!position) return E_POINTER;
        if (index.vt == VT_I2 || index.vt == VT_I4) {
            LONG n = index.vt == VT_I2 ? index.iVal : index.lVal;
            if (n < 1 || static_cast<size_t>(n) > m_items.size()) return Fail(E_INVALIDARG, kCollInvalidIndex);
            *position = n - 1;
            return S_OK;
        }
        if (index.vt == VT_DISPATCH) {
            nvcom::ComPtr<ItemItf> wanted;
            if (!index.pdispVal || FAILED(index.pdispVal->QueryInterface(ItemItf::IID_, wanted.putVoid())))
                return Fail(E_INVALIDARG, kCollIndexWrongInterface);
            nvcom::ComPtr<IUnknown> wantedId;
            wanted->QueryInterface(IUnknown::IID_, wantedId.putVoid());
            for (size_t i = 0; i < m_items.size(); ++i) {
                IDispatch* d = m_items[i].pdispVal;
                nvcom::ComPtr<ItemItf> item;
                if (!d || FAILED(d->QueryInterface(ItemItf::IID_, item.putVoid()))) continue;
                nvcom::ComPtr<IUnknown> itemId;
                item->QueryInterface(IUnknown::IID_, itemId.putVoid());
                if (itemId.get() == wantedId.get()) {
                    *position = static_cast<LONG>(i);
                    return S_OK;
                }
            }
            return Fail(E_FAIL, kCollNotFound);
        }
        return Fail(E_FAIL, kCollBadVariant);
    }

protected:
    // Whether the object is already an item. (A new one leaves the lookup's "not found" error
    // information on the thread; the result is what counts.)
    bool Contains(IDispatch* pDisp) {
        nvcom::Variant asIndex(pDisp);
        nvcom::ComPtr<ItemItf> found;
        return SUCCEEDED(get_Item(asIndex, found.put()));
    }
    static bool AnswersItemInterface(IDispatch* pDisp) {
        nvcom::ComPtr<ItemItf> item;
        return SUCCEEDED(pDisp->QueryInterface(ItemItf::IID_, item.putVoid()));
    }
    // Puts an object in front of the others (the caller has checked it).
    void InsertFront(IDispatch* pDisp) { m_items.emplace(m_items.begin(), pDisp); }
    HRESULT Fail(HRESULT hr, const char* text) {
        return SetComErrorInfo(*Clsid, text, 0, nullptr, ItemItf::IID_, hr);
    }
    const std::vector<nvcom::Variant>& Items() const { return m_items; }

private:
    std::vector<nvcom::Variant> m_items;
};

}  // namespace tamsyn
