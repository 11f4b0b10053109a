// Where each class of the server gets its class factory. A class's own source registers its
// factory maker here (TAMSYN_CLASS_FACTORY), so the class table needs no edit as classes arrive.
#pragma once
#include "platform/com/object.h"

namespace tamsyn {

using FactoryMaker = IClassFactory* (*)();

// The maker registered for a class identifier, or null.
FactoryMaker factoryOf(REFCLSID clsid);

// Registers a maker at load time; returns true so it can initialise a static.
bool registerFactory(REFCLSID clsid, FactoryMaker maker);

template <class T>
IClassFactory* makeStandardFactory() {
    return nvcom::makeCachedFactory<T>();
}

}  // namespace tamsyn

#define TAMSYN_CONCAT2_(a, b) a##b
#define TAMSYN_CONCAT_(a, b) TAMSYN_CONCAT2_(a, b)
// In the .cpp of a class: TAMSYN_CLASS_FACTORY(CLSID_DvLineQueue, tamsyn::makeStandardFactory<DvLineQueue>);
#define TAMSYN_CLASS_FACTORY(clsid, ...) \
    [[maybe_unused]] static const bool TAMSYN_CONCAT_(tamsynFactory_, __LINE__) = ::tamsyn::registerFactory(clsid, __VA_ARGS__)
