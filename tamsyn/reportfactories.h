// The class factories of the report objects, looked up once while a link streams records.
//
// Every record that reaches a client becomes a cycle report with its image, decode and
// verification reports (and the decode report's older verification report): made through COM,
// each creation would look the class up in the registry again. While a ReportFactoryUse exists
// (a report or image connection holds one for its life), the factory of each such class is looked
// up at its first use and kept; the last use lets them all go, so a cached factory never keeps the
// module loaded beyond the objects that asked for it. Without a use, creation is the plain COM one.
#pragma once
#include "platform/com/cocreate.h"
#include "platform/com/object.h"

namespace tamsyn {

class ReportFactoryUse {
public:
    ReportFactoryUse();
    ~ReportFactoryUse();
    ReportFactoryUse(const ReportFactoryUse&) = delete;
    ReportFactoryUse& operator=(const ReportFactoryUse&) = delete;
};

// Creates an object of clsid as nvcom::createInner does (the class's factory, the running state,
// then interface iid), with the factory from the cache while a use exists.
HRESULT CreateReportObject(REFCLSID clsid, REFIID iid, void** out);

template <class I>
HRESULT createReportObject(REFCLSID clsid, nvcom::ComPtr<I>* out) {
    return CreateReportObject(clsid, I::IID_, out->putVoid());
}

}  // namespace tamsyn
