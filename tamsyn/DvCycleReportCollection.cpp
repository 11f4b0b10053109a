/*
 * Serves a COM collection of cycle reports. The shared base class supplies storage and the usual
 * collection calls; the code here adds filling from a native list, where each entry is wrapped in
 * a new report object, and insertion at the front. Automation clients reach these calls through
 * the dispatch table at the end.
 */
#include "tamsyn/IDvCycleReportCollection.h"

#include "cyclereport/ccyclereport.h"
#include "platform/com/cocreate.h"
#include "platform/com/object.h"
#include "tamsyn/namedobjcollimpl.h"
#include "tamsyn/comerror.h"
#include "tamsyn/factories.h"
#include "tamsyn/strings.h"

namespace {

class DvCycleReportCollection
    : public tamsyn::NamedObjectCollection<IDvCycleReportCollection, IDvCycleReport, &CLSID_DvCycleReportCollection> {
public:
    NV_COM_MAP_BEGIN(DvCycleReportCollection)
    NV_COM_ENTRY(IDvCycleReportCollection)
    NV_COM_ENTRY_VIA(IDispatch, IDvCycleReportCollection)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_MAP_END()

    HRESULT _SetFromData(LONG_PTR lData) override {
        Clear();
        // lData carries a PartQueueList pointer as an integer, and the cast cannot check that.
        // Clear has already run, so a null list leaves an empty collection.
        const auto* list = reinterpret_cast<const tamsyn::PartQueueList*>(lData);
        if (!list) return S_OK;
        for (CCycleReport* holder : *list) {
            nvcom::ComPtr<IDvCycleReport> report;
            // An entry whose report cannot be created is skipped: three holders with one failed
            // creation give two items and still S_OK.
            if (FAILED(nvcom::createInner<IDvCycleReport>(CLSID_DvCycleReport, &report)) || !report) continue;
            report->_SetFromData(reinterpret_cast<LONG_PTR>(holder));
            Add(report.get());
        }
        return S_OK;
    }

    HRESULT Insert(IDispatch* pDisp) override {
        if (!pDisp) return E_INVALIDARG;
        // An item already present keeps its place; inserting it again does not bring it to the
        // front.
        if (Contains(pDisp)) return S_OK;
        if (!AnswersItemInterface(pDisp))
            return tamsyn::ReportComError(CLSID_DvCycleReportCollection, IID_IDvCycleReportCollection, E_INVALIDARG,
                                          tamsyn::IDS_NO_COLLECTION_ITEM_INTERFACE);
        InsertFront(pDisp);
        return S_OK;
    }
};

}  // namespace

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvCycleReportCollection>() {
    using I = IDvCycleReportCollection;
    // Id 0 makes Item the default member, and DISPID_NEWENUM serves For Each.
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
