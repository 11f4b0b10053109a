// A probe class for test server modules: the class table of a real server in which one row has
// joined the way a class joins, by a factory in its row. Such a module shows that creation then
// works and that DllCanUnloadNow follows live objects, held factories and LockServer, before any
// class of the server is built.
#pragma once
#include <vector>

#include "platform/com/object.h"
#include "platform/com/server.h"

namespace testsupport {

// An object that answers IUnknown alone.
class ProbeObject : public nvcom::ComObjectRoot, public IUnknown {
public:
    NV_COM_MAP_BEGIN(ProbeObject)
    NV_COM_ENTRY(IUnknown)
    NV_COM_MAP_END()
};

// rows with the row of clsid given the probe's factory.
inline std::vector<nvcom::CoClassEntry> joinProbe(std::vector<nvcom::CoClassEntry> rows, REFCLSID clsid) {
    for (nvcom::CoClassEntry& row : rows)
        if (*row.clsid == clsid) row.makeFactory = &nvcom::makeCachedFactory<ProbeObject>;
    return rows;
}

}  // namespace testsupport
