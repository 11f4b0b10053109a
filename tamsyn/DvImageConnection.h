// DvImageConnection: a network camera's image link (TCP 49096). It is the report connection with
// another port, a default rate of 2, live mode and its own event codes. It does not answer
// IDvReportConnection on its own, although its interface derives from it.
#pragma once
#include "tamsyn/DvReportConnection.h"

namespace tamsyn {

class DvImageConnection : public nvcom::ComObjectRoot,
                          public nvcom::DispatchImpl<IDvImageConnection>,
                          public ISupportErrorInfo,
                          public nvcom::SingleConnectionPointContainer,
                          public ReportConnectionCore {
public:
    DvImageConnection();

    NV_COM_MAP_BEGIN(DvImageConnection)
    NV_COM_ENTRY(IDvImageConnection)
    NV_COM_ENTRY_VIA(IDvConnection, IDvImageConnection)
    NV_COM_ENTRY_VIA(IDispatch, IDvImageConnection)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_ENTRY(IConnectionPointContainer)
    NV_COM_MAP_END()

    HRESULT FinalConstruct() { return ConstructCore(); }
    void FinalRelease() { ReleaseCore(); }

    HRESULT Disconnect() override { return ReportConnectionCore::Disconnect(); }
    HRESULT Connect(BSTR bszName) override { return ReportConnectionCore::Connect(bszName); }
    HRESULT get_Connected(VARIANT_BOOL* pVal) override { return ReportConnectionCore::get_Connected(pVal); }
    HRESULT Reconnect() override { return ReportConnectionCore::Reconnect(); }
    HRESULT get__Connection(LONG_PTR* pVal) override { return ReportConnectionCore::get__Connection(pVal); }
    HRESULT get_MaxRate(LONG* pVal) override { return ReportConnectionCore::get_MaxRate(pVal); }
    HRESULT put_MaxRate(LONG newVal) override { return ReportConnectionCore::put_MaxRate(newVal); }
    HRESULT FreezeModeSet(LONG m, LONG f) override { return ReportConnectionCore::FreezeModeSet(m, f); }
    HRESULT get_FreezeMode(LONG* pVal) override { return ReportConnectionCore::get_FreezeMode(pVal); }
    HRESULT get_FailFlags(LONG* pVal) override { return ReportConnectionCore::get_FailFlags(pVal); }
    HRESULT get_DropWhenBusy(VARIANT_BOOL* pVal) override { return ReportConnectionCore::get_DropWhenBusy(pVal); }
    HRESULT put_DropWhenBusy(VARIANT_BOOL v) override { return ReportConnectionCore::put_DropWhenBusy(v); }
    HRESULT LiveStart() override { return ReportConnectionCore::LiveStart(); }
    HRESULT LiveStop() override { return ReportConnectionCore::LiveStop(); }
    HRESULT get_LiveEnabled(VARIANT_BOOL* pVal) override { return ReportConnectionCore::get_LiveEnabled(pVal); }

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

protected:
    nvcom::ConnectionPoint& Events() override { return connectionPoint(); }
    IUnknown* Identity() override { return static_cast<IDvImageConnection*>(this); }
    const CLSID& Clsid() const override { return CLSID_DvImageConnection; }
    const IID& Iid() const override { return IID_IDvImageConnection; }
};

}  // namespace tamsyn
