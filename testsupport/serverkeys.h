// What registering an in-process server writes under the classes root, as the lines of
// nvreg::dumpTree ("key|" and "key|name=value"), so a test compares a registry dump with a table
// of the server's classes, interfaces and type library typed from the design.
#pragma once
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/guid.h"

namespace testsupport {

struct ServerClassRow {
    const char* progId;       // version-independent: "TamsynUI.DvDC"
    const char* description;  // "DvDC Class"
    const GUID* clsid;
    const char* threading;    // "Apartment", "Both"
};

struct ServerInterfaceRow {
    const char* name;
    const GUID* iid;
};

struct ServerLibraryRow {
    const GUID* libid;
    const char* version;     // "1.0"
    const char* helpString;
};

namespace serverkeys_detail {

inline void addKey(std::vector<std::string>* out, const std::string& key, const char* defaultValue = nullptr) {
    out->push_back(key + "|");
    if (defaultValue) out->push_back(key + "|=" + defaultValue);
}

}  // namespace serverkeys_detail

// Every line a registration of the server in modulePath adds to a classes root that already
// holds the CLSID, TypeLib and Interface keys (of another server registered before), sorted.
inline std::vector<std::string> serverKeyLines(const ServerLibraryRow& lib, const std::vector<ServerClassRow>& classes,
                                               const std::vector<ServerInterfaceRow>& interfaces,
                                               const std::string& modulePath) {
    using serverkeys_detail::addKey;
    std::vector<std::string> out;
    const std::string libid = nvcom::guidToString(*lib.libid);
    for (const ServerClassRow& c : classes) {
        const std::string indep = c.progId, ver = indep + ".1", clsid = nvcom::guidToString(*c.clsid);
        for (const std::string& progId : {ver, indep}) {
            addKey(&out, progId, c.description);
            addKey(&out, progId + "\\CLSID", clsid.c_str());
        }
        addKey(&out, indep + "\\CurVer", ver.c_str());
        const std::string key = "CLSID\\" + clsid;
        addKey(&out, key, c.description);
        addKey(&out, key + "\\ProgID", ver.c_str());
        addKey(&out, key + "\\VersionIndependentProgID", indep.c_str());
        addKey(&out, key + "\\Programmable");
        addKey(&out, key + "\\InprocServer32", modulePath.c_str());
        out.push_back(key + "\\InprocServer32|ThreadingModel=" + c.threading);
        addKey(&out, key + "\\TypeLib", libid.c_str());
    }
    const std::string base = "TypeLib\\" + libid;
    const std::string versioned = base + "\\" + lib.version;
    const std::string helpDir = modulePath.substr(0, modulePath.rfind('/'));
    addKey(&out, base);
    addKey(&out, versioned, lib.helpString);
    addKey(&out, versioned + "\\0");
    addKey(&out, versioned + "\\0\\linux64", modulePath.c_str());
    addKey(&out, versioned + "\\FLAGS", "0");
    addKey(&out, versioned + "\\HELPDIR", helpDir.c_str());
    for (const ServerInterfaceRow& i : interfaces) {
        const std::string key = "Interface\\" + nvcom::guidToString(*i.iid);
        addKey(&out, key, i.name);
        addKey(&out, key + "\\TypeLib", libid.c_str());
        out.push_back(key + "\\TypeLib|Version=" + lib.version);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The lines of after that before does not hold (both sorted, as dumpTree gives them).
inline std::vector<std::string> linesAdded(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    return added;
}

}  // namespace testsupport
