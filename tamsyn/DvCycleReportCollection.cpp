#include "tamsyn/DvCycleReportCollection.h"

#include <vector>

#include "cyclereport/ccyclereport.h"
#include "platform/com/cocreate.h"
#include "platform/com/object.h"
#include "tamsyn/comerror.h"
#include "tamsyn/factories.h"

namespace {

// The literal texts of the collection's refusals.
constexpr char kExpectingObject[] = "Expecting an object passed as a Variant";
constexpr char kWrongItemInterface[] = "Object does not support appropriate collection item interface";
constexpr char kInvalidIndex[] = "Invalid index (must be 1-based)";
constexpr char kIndexWrongInterface[] = "Object does not support proper interface for this collection";
constexpr char kNotFound[] = "Object not found in collection";
constexpr char kBadVariant[] = "Unacceptable Variant type; must be either an object or an integer";

using Items = std::vector<nvcom::Variant>;

// An enumerator over the collection's own item vector (not a copy); it holds a reference to the
// collection while it lives and hands out copies of the item VARIANTs. Changing the collection
// while enumerating is not supported, but never reads past the vector's end.
class ReportEnumerator : public nvcom::ComObjectRoot, public IEnumVARIANT {
public:
    NV_COM_MAP_BEGIN(ReportEnumerator)
    NV_COM_ENTRY(IEnumVARIANT)
    NV_COM_MAP_END()

    static HRESULT make(IUnknown* owner, const Items* items, size_t position, REFIID iid, void** out) {
        nvcom::ComObject<ReportEnumerator>* e = nullptr;
        HRESULT hr = nvcom::makeObject(&e);
        if (FAILED(hr)) return hr;
        e->owner_ = owner;
        e->items_ = items;
        e->pos_ = position;
        hr = e->QueryInterface(iid, out);
        e->Release();
        return hr;
    }

    HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (count > 0 && !out) return E_POINTER;
        ULONG n = 0;
        for (; n < count && pos_ < items_->size(); ++n, ++pos_) {
            VariantInit(&out[n]);
            VariantCopy(&out[n], &(*items_)[pos_]);
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        const size_t left = items_->size() > pos_ ? items_->size() - pos_ : 0;
        if (count > left) {
            pos_ = items_->size();
            return S_FALSE;
        }
        pos_ += count;
        return S_OK;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return make(owner_.get(), items_, pos_, IEnumVARIANT::IID_, reinterpret_cast<void**>(out));
    }

private:
    nvcom::ComPtr<IUnknown> owner_;
    const Items* items_ = nullptr;
    size_t pos_ = 0;
};

class DvCycleReportCollection : public nvcom::ComObjectRoot,
                                public nvcom::DispatchImpl<IDvCycleReportCollection>,
                                public ISupportErrorInfo {
public:
    NV_COM_MAP_BEGIN(DvCycleReportCollection)
    NV_COM_ENTRY(IDvCycleReportCollection)
    NV_COM_ENTRY_VIA(IDispatch, IDvCycleReportCollection)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_MAP_END()

    virtual ~DvCycleReportCollection() = default;

    void FinalRelease() { Clear(); }

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == IDvCycleReportCollection::IID_ ? S_OK : S_FALSE;
    }

    HRESULT get__NewEnum(IUnknown** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return ReportEnumerator::make(identityUnknown(), &items_, 0, IUnknown::IID_, reinterpret_cast<void**>(out));
    }

    HRESULT get_Item(VARIANT index, IDvCycleReport** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        LONG position = -1;
        HRESULT hr = FindIndex(index, &position);
        if (FAILED(hr)) return hr;
        IDispatch* d = items_[static_cast<size_t>(position)].pdispVal;
        if (!d) return E_NOINTERFACE;
        return d->QueryInterface(IDvCycleReport::IID_, reinterpret_cast<void**>(item));
    }

    HRESULT get_Count(LONG* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<LONG>(items_.size());
        return S_OK;
    }

    // A report that is already an item is not added twice. (Adding a new one leaves the lookup's
    // "not found" error information on the thread; the result is what counts.)
    HRESULT Add(IDispatch* pDisp) override {
        if (!pDisp) return fail(E_INVALIDARG, kExpectingObject);
        if (isItem(pDisp)) return S_OK;
        if (!answersItemInterface(pDisp)) return fail(E_INVALIDARG, kWrongItemInterface);
        items_.emplace_back(pDisp);
        return S_OK;
    }

    HRESULT Remove(VARIANT index) override {
        LONG position = -1;
        HRESULT hr = FindIndex(index, &position);
        if (FAILED(hr)) return hr;
        nvcom::Variant gone = std::move(items_[static_cast<size_t>(position)]);
        items_.erase(items_.begin() + position);
        return S_OK;  // the item is released after the list is consistent again
    }

    HRESULT Clear() override {
        Items old;
        old.swap(items_);
        return S_OK;
    }

    HRESULT _SetFromData(LONG_PTR lData) override {
        Clear();
        const auto* list = reinterpret_cast<const tamsyn::PartQueueList*>(lData);
        if (!list) return S_OK;
        for (CCycleReport* holder : *list) {
            nvcom::ComPtr<IDvCycleReport> report;
            if (FAILED(nvcom::createInner<IDvCycleReport>(CLSID_DvCycleReport, &report)) || !report) continue;
            report->_SetFromData(reinterpret_cast<LONG_PTR>(holder));
            Add(report.get());
        }
        return S_OK;
    }

    HRESULT Insert(IDispatch* pDisp) override {
        if (!pDisp) return E_INVALIDARG;
        if (isItem(pDisp)) return S_OK;
        if (!answersItemInterface(pDisp))
            return tamsyn::ReportComError(CLSID_DvCycleReportCollection, IID_IDvCycleReportCollection, E_INVALIDARG,
                                          173);
        items_.emplace(items_.begin(), pDisp);
        return S_OK;
    }

    // The n-th item (from 1; below 1 gives the first) copied into out; E_FAIL past the end.
    virtual HRESULT ItemVariant(LONG n, VARIANT* out) {
        if (!out) return E_POINTER;
        const size_t i = n < 1 ? 0 : static_cast<size_t>(n) - 1;
        if (i >= items_.size()) return E_FAIL;
        VariantInit(out);
        return VariantCopy(out, &items_[i]);
    }

    // The 0-based position an index names: a number from 1 to Count (VT_I2 or VT_I4) or a report
    // object; -1 with the failure (and its error information) otherwise.
    virtual HRESULT FindIndex(const VARIANT& index, LONG* position) {
        if (!position) return E_POINTER;
        *position = -1;
        if (index.vt == VT_I2 || index.vt == VT_I4) {
            const LONG n = index.vt == VT_I2 ? index.iVal : index.lVal;
            if (n < 1 || static_cast<size_t>(n) > items_.size()) return fail(E_INVALIDARG, kInvalidIndex);
            *position = n - 1;
            return S_OK;
        }
        if (index.vt == VT_DISPATCH) {
            nvcom::ComPtr<IDvCycleReport> wanted;
            if (!index.pdispVal || FAILED(index.pdispVal->QueryInterface(IDvCycleReport::IID_, wanted.putVoid())))
                return fail(E_INVALIDARG, kIndexWrongInterface);
            for (size_t i = 0; i < items_.size(); ++i) {
                nvcom::ComPtr<IDvCycleReport> item;
                IDispatch* d = items_[i].pdispVal;
                if (!d || FAILED(d->QueryInterface(IDvCycleReport::IID_, item.putVoid()))) continue;
                if (nvcom::sameObject(item.get(), wanted.get())) {
                    *position = static_cast<LONG>(i);
                    return S_OK;
                }
            }
            return fail(E_FAIL, kNotFound);
        }
        return fail(E_FAIL, kBadVariant);
    }

private:
    HRESULT fail(HRESULT hr, const char* text) {
        return tamsyn::SetComErrorInfo(CLSID_DvCycleReportCollection, text, 0, nullptr, IID_IDvCycleReport, hr);
    }
    bool isItem(IDispatch* pDisp) {
        nvcom::Variant asIndex(pDisp);
        nvcom::ComPtr<IDvCycleReport> found;
        return SUCCEEDED(get_Item(asIndex, found.put()));
    }
    static bool answersItemInterface(IDispatch* pDisp) {
        nvcom::ComPtr<IDvCycleReport> item;
        return SUCCEEDED(pDisp->QueryInterface(IDvCycleReport::IID_, item.putVoid()));
    }

    Items items_;
};

}  // namespace

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvCycleReportCollection>() {
    using I = IDvCycleReportCollection;
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .get("_NewEnum", DISPID_NEWENUM, &I::get__NewEnum)
                                       .get("Item", 0, &I::get_Item)
                                       .get("Count", 1001, &I::get_Count)
                                       .method("Add", 1002, &I::Add)
                                       .method("Remove", 1003, &I::Remove)
                                       .method("Clear", 1004, &I::Clear)
                                       .method("_SetFromData", 1005, &I::_SetFromData)
                                       .method("Insert", 1006, &I::Insert)
                                       .build();
    return t;
}

TAMSYN_CLASS_FACTORY(CLSID_DvCycleReportCollection, tamsyn::makeStandardFactory<DvCycleReportCollection>);
