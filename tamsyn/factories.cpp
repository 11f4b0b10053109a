/*
 * Maps class identifiers to factory makers in a function-local static, so load-time registrations
 * find it built whichever source file initialises first.
 */
#include "tamsyn/factories.h"

#include <unordered_map>

namespace tamsyn {

namespace {
std::unordered_map<GUID, FactoryMaker, nvcom::GuidHash>& makers() {
    static std::unordered_map<GUID, FactoryMaker, nvcom::GuidHash> m;
    return m;
}
}  // namespace

FactoryMaker factoryOf(REFCLSID clsid) {
    auto it = makers().find(clsid);
    return it == makers().end() ? nullptr : it->second;
}

bool registerFactory(REFCLSID clsid, FactoryMaker maker) {
    // A repeated identifier replaces its earlier maker.
    makers()[clsid] = maker;
    return true;
}

}  // namespace tamsyn
