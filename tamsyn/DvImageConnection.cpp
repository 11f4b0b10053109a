#include "tamsyn/DvImageConnection.h"

#include "tamsyn/factories.h"

namespace tamsyn {

DvImageConnection::DvImageConnection()
    : SingleConnectionPointContainer(IID__IDvConnectionEvents), ReportConnectionCore(true) {}

HRESULT DvImageConnection::InterfaceSupportsErrorInfo(REFIID iid) {
    return (iid == IID_IDvImageConnection || iid == IID_IDvConnection) ? S_OK : S_FALSE;
}

TAMSYN_CLASS_FACTORY(CLSID_DvImageConnection, tamsyn::makeStandardFactory<DvImageConnection>);

}  // namespace tamsyn

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvImageConnection>() {
    static const DispatchTable t = DispatchTableBuilder<IDvImageConnection>()
                                       .method("Disconnect", 0x3E9, &IDvConnection::Disconnect)
                                       .method("Connect", 0x3EA, &IDvConnection::Connect)
                                       .get("Connected", 0x3EB, &IDvConnection::get_Connected)
                                       .method("Reconnect", 0x3EC, &IDvConnection::Reconnect)
                                       .get("_Connection", 0x3ED, &IDvConnection::get__Connection)
                                       .get("MaxRate", 0x60030000, &IDvReportConnection::get_MaxRate)
                                       .put("MaxRate", 0x60030000, &IDvReportConnection::put_MaxRate)
                                       .method("FreezeModeSet", 0x60030002, &IDvReportConnection::FreezeModeSet)
                                       .get("FreezeMode", 0x60030003, &IDvReportConnection::get_FreezeMode)
                                       .get("FailFlags", 0x60030004, &IDvReportConnection::get_FailFlags)
                                       .get("DropWhenBusy", 0x60030005, &IDvReportConnection::get_DropWhenBusy)
                                       .put("DropWhenBusy", 0x60030005, &IDvReportConnection::put_DropWhenBusy)
                                       .method("LiveStart", 0x60040000, &IDvImageConnection::LiveStart)
                                       .method("LiveStop", 0x60040001, &IDvImageConnection::LiveStop)
                                       .get("LiveEnabled", 0x60040002, &IDvImageConnection::get_LiveEnabled)
                                       .build();
    return t;
}
