// DvImageConnection: a network camera's image link (TCP 49096). It is the report connection with
// another port, a default rate of 2, live mode and its own event codes. It does not answer
// IDvReportConnection on its own, although its interface derives from it.
#pragma once
#include "tamsyn/DvReportConnection.h"

namespace tamsyn {

class DvImageConnection : public ReportLinkObject<IDvImageConnection, &CLSID_DvImageConnection> {
public:
    DvImageConnection() : ReportLinkObject(true) {}

    NV_COM_MAP_BEGIN(DvImageConnection)
    NV_COM_ENTRY(IDvImageConnection)
    NV_COM_ENTRY_VIA(IDvConnection, IDvImageConnection)
    NV_COM_ENTRY_VIA(IDispatch, IDvImageConnection)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_ENTRY(IConnectionPointContainer)
    NV_COM_MAP_END()

    HRESULT LiveStart() override { return ReportConnectionCore::LiveStart(); }
    HRESULT LiveStop() override { return ReportConnectionCore::LiveStop(); }
    HRESULT get_LiveEnabled(VARIANT_BOOL* pVal) override { return ReportConnectionCore::get_LiveEnabled(pVal); }
};

}  // namespace tamsyn
