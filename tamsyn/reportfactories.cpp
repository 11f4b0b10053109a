#include "tamsyn/reportfactories.h"

#include <mutex>
#include <unordered_map>

namespace tamsyn {

namespace {

struct FactoryCache {
    std::mutex lock;
    long uses = 0;                                                            // guarded by lock
    std::unordered_map<GUID, nvcom::ComPtr<IClassFactory>, nvcom::GuidHash> factories;  // guarded by lock
};

// Never destroyed: a factory still cached at exit is not released into a module being unloaded.
FactoryCache& cache() {
    static FactoryCache* c = new FactoryCache();
    return *c;
}

}  // namespace

ReportFactoryUse::ReportFactoryUse() {
    FactoryCache& c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    ++c.uses;
}

ReportFactoryUse::~ReportFactoryUse() {
    FactoryCache& c = cache();
    std::unordered_map<GUID, nvcom::ComPtr<IClassFactory>, nvcom::GuidHash> released;
    {
        std::lock_guard<std::mutex> g(c.lock);
        if (--c.uses == 0) released.swap(c.factories);
    }
    // released goes out of scope here, outside the lock: a factory's release may run module code.
}

HRESULT CreateReportObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    nvcom::ComPtr<IClassFactory> factory;
    {
        FactoryCache& c = cache();
        std::lock_guard<std::mutex> g(c.lock);
        if (c.uses > 0) {
            auto it = c.factories.find(clsid);
            if (it != c.factories.end()) factory = it->second;
        }
    }
    if (!factory) {
        HRESULT hr = CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IClassFactory::IID_, factory.putVoid());
        if (FAILED(hr)) return hr;
        FactoryCache& c = cache();
        std::lock_guard<std::mutex> g(c.lock);
        if (c.uses > 0) {
            try {
                c.factories.emplace(clsid, factory);
            } catch (const std::bad_alloc&) {
            }
        }
    }
    nvcom::ComPtr<IUnknown> unk;
    HRESULT hr = factory->CreateInstance(nullptr, IUnknown::IID_, unk.putVoid());
    if (FAILED(hr)) return hr;
    hr = OleRun(unk.get());
    if (FAILED(hr)) return hr;
    return unk->QueryInterface(iid, out);
}

}  // namespace tamsyn
