// A list of cycle reports, in order: a camera's part queue (the stored results of past cycles) as
// the ASCII connection receives it, or a list a client fills itself. Items are found by a 1-based
// number or by the report object; Insert puts a report in front of the others.
#pragma once
#include <deque>

#include "platform/com/dispatch.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/tamsyn_ids.h"

class CCycleReport;

namespace tamsyn {
// The records of a part queue, in order: one holder reference each.
using PartQueueList = std::deque<CCycleReport*>;
}  // namespace tamsyn

struct IDvCycleReportCollection : IDispatch {
    static constexpr IID IID_ = IID_IDvCycleReportCollection;
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;
    virtual HRESULT get_Item(VARIANT index, IDvCycleReport** item) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT Add(IDispatch* pDisp) = 0;
    virtual HRESULT Remove(VARIANT index) = 0;
    virtual HRESULT Clear() = 0;
    // Internal: lData is the address of a tamsyn::PartQueueList. One report is made per holder, in
    // list order (each takes its holder's record); the list and the holders stay the caller's.
    virtual HRESULT _SetFromData(LONG_PTR lData) = 0;
    virtual HRESULT Insert(IDispatch* pDisp) = 0;
};

template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvCycleReportCollection>();
