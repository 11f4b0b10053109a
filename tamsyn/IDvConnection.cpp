/*
 * Binds the names and numbers of the members common to all connections to their IDvConnection
 * methods, for callers that go through IDispatch.
 */
#include "tamsyn/IDvConnection.h"

// The members every connection's dispatch table starts with.
template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvConnection>() {
    // Built once, on the first call; later calls get the same table.
    static const DispatchTable t = DispatchTableBuilder<IDvConnection>()
                                       .method("Disconnect", 1001, &IDvConnection::Disconnect)
                                       .method("Connect", 1002, &IDvConnection::Connect)
                                       .get("Connected", 1003, &IDvConnection::get_Connected)
                                       .method("Reconnect", 1004, &IDvConnection::Reconnect)
                                       .get("_Connection", 1005, &IDvConnection::get__Connection)
                                       .build();
    return t;
}
