/*
 * Registers the class factory of the image connection and describes its interface to late-bound
 * callers, with the live-mode members added to those of the report connection.
 */
#include "tamsyn/DvImageConnection.h"

#include "tamsyn/factories.h"

namespace tamsyn {

TAMSYN_CLASS_FACTORY(CLSID_DvImageConnection, tamsyn::makeStandardFactory<DvImageConnection>);

}  // namespace tamsyn

// LiveEnabled has only a getter row, so a dispatch client can read it but not assign it.
template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvImageConnection>() {
    // The report connection's members first, in its method-table order.
    static const DispatchTable t = DispatchTableBuilder<IDvImageConnection>()
                                       .inherit<IDvReportConnection>()
                                       .method("LiveStart", 0x60040000, &IDvImageConnection::LiveStart)
                                       .method("LiveStop", 0x60040001, &IDvImageConnection::LiveStop)
                                       .get("LiveEnabled", 0x60040002, &IDvImageConnection::get_LiveEnabled)
                                       .build();
    return t;
}
