// The checks every in-process server frame of the user interface passes before its classes are
// built: registration writes exactly its keys beside Tamsyn's and removes exactly them, a row
// without its class creates nothing, the module exports its four entry points and answers only its
// own rows, and a joined row (the probe module's) keeps the module loaded while anything holds it.
// A server's test describes itself in a ServerFrame and calls one check per test.
#pragma once
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "testsupport/serverkeys.h"
#include "testsupport/testsupport.h"

namespace testsupport {

struct ServerFrame {
    std::string modulePath;                  // the server module
    std::string probePath;                   // its probe module (first row joined)
    ServerLibraryRow library;
    std::vector<ServerClassRow> classes;     // every row, in the order of the class table
    std::vector<ServerInterfaceRow> interfaces;
    std::vector<const char*> notRegistered;  // ProgIDs the server must not register
    std::vector<const GUID*> unbuiltClasses; // classes DllGetClassObject refuses (also foreign ones)
    const char* frameSymbol;                 // the frame's own symbol, which must not be exported
    const char* unjoinedProgId;              // a row of the probe module without a factory
};

namespace serverframe_detail {

inline std::string tamsynPath() { return binDir() + "/libtamsyn.so"; }

inline std::vector<std::string> classesTree() { return nvreg::dumpTree(HKEY_CLASSES_ROOT); }

inline HRESULT callEntry(const std::string& module, const char* entry) { return nvcom::callModuleEntry(module, entry); }

// Creates the class a ProgID names, as a client that knows only the ProgID does.
inline HRESULT createByProgId(const char* progId, CLSID* found) {
    HRESULT hr = CLSIDFromProgID(progId, found);
    if (FAILED(hr)) return hr;
    nvcom::ComPtr<IUnknown> u;
    hr = CoCreateInstance(*found, nullptr, CLSCTX_ALL, IUnknown::IID_, u.putVoid());
    EXPECT_EQ(hr == S_OK, static_cast<bool>(u));
    return hr;
}

}  // namespace serverframe_detail

inline void expectRegistersExactlyItsKeys(const ServerFrame& s) {
    using namespace serverframe_detail;
    ASSERT_EQ(callEntry(tamsynPath(), "DllRegisterServer"), S_OK);
    const std::vector<std::string> before = classesTree();

    ASSERT_EQ(callEntry(s.modulePath, "DllRegisterServer"), S_OK);
    const std::vector<std::string> registered = classesTree();
    EXPECT_EQ(linesAdded(before, registered), serverKeyLines(s.library, s.classes, s.interfaces, s.modulePath));
    EXPECT_TRUE(linesAdded(registered, before).empty()) << "registration changed a key of Tamsyn";

    ASSERT_EQ(callEntry(s.modulePath, "DllRegisterServer"), S_OK);
    EXPECT_EQ(classesTree(), registered) << "registering again changes nothing";

    EXPECT_EQ(callEntry(s.modulePath, "DllUnregisterServer"), S_OK);
    EXPECT_EQ(classesTree(), before) << "unregistration leaves Tamsyn's keys and nothing of its own";
    EXPECT_EQ(callEntry(s.modulePath, "DllUnregisterServer"), S_OK);
    EXPECT_EQ(classesTree(), before);
}

inline void expectUnbuiltRowsCreateNothing(const ServerFrame& s) {
    using namespace serverframe_detail;
    ASSERT_EQ(callEntry(s.modulePath, "DllRegisterServer"), S_OK);
    for (const ServerClassRow& row : s.classes) {
        for (const std::string& progId : {std::string(row.progId), std::string(row.progId) + ".1"}) {
            SCOPED_TRACE(progId);
            CLSID found{};
            EXPECT_EQ(createByProgId(progId.c_str(), &found), CLASS_E_CLASSNOTAVAILABLE);
            EXPECT_EQ(found, *row.clsid);
        }
    }
    for (const char* progId : s.notRegistered) {
        CLSID none{};
        EXPECT_EQ(CLSIDFromProgID(progId, &none), CO_E_CLASSSTRING) << progId;
    }
}

inline void expectEntryPointsAnswerOnlyOwnRows(const ServerFrame& s) {
    void* h = dlopen(s.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    for (const char* entry : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(dlsym(h, entry), nullptr) << entry;
    EXPECT_EQ(dlsym(h, s.frameSymbol), nullptr) << "the server frame stays inside the module";

    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnload);
    const GUID foreign = NV_GUID("28F5240D-CE6B-4ABD-99FC-4604684BB129");  // a class of Tamsyn
    std::vector<const GUID*> refused = s.unbuiltClasses;
    refused.push_back(&foreign);
    for (const GUID* clsid : refused) {
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(getClassObject(*clsid, IClassFactory::IID_, &p), CLASS_E_CLASSNOTAVAILABLE)
            << nvcom::guidToString(*clsid);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(getClassObject(*s.classes.front().clsid, IClassFactory::IID_, nullptr), E_POINTER);
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(h);
}

// The probe module's first row creates objects; the module stays while an object lives, while a
// client holds a factory and while the server is locked.
inline void expectUnloadFollowsObjectsFactoriesAndLocks(const ServerFrame& s) {
    using namespace serverframe_detail;
    ASSERT_EQ(callEntry(s.probePath, "DllRegisterServer"), S_OK);
    void* h = dlopen(s.probePath.c_str(), RTLD_NOW | RTLD_LOCAL);  // the module CoCreateInstance loads
    ASSERT_NE(h, nullptr) << dlerror();
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);

    const ServerClassRow& joined = s.classes.front();
    CLSID found{};
    EXPECT_EQ(createByProgId(s.unjoinedProgId, &found), CLASS_E_CLASSNOTAVAILABLE)
        << "one factory line joins one class";
    {
        nvcom::ComPtr<IUnknown> object;
        ASSERT_EQ(CLSIDFromProgID(joined.progId, &found), S_OK);
        ASSERT_EQ(CoCreateInstance(found, nullptr, CLSCTX_ALL, IUnknown::IID_, object.putVoid()), S_OK);
        EXPECT_EQ(canUnload(), S_FALSE) << "a live object keeps the module";
    }
    EXPECT_EQ(canUnload(), S_OK);

    nvcom::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(*joined.clsid, CLSCTX_ALL, nullptr, IClassFactory::IID_, factory.putVoid()), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE) << "a held factory keeps the module";
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(canUnload(), S_FALSE) << "a lock keeps the module after the factory is released";
    ASSERT_EQ(CoGetClassObject(*joined.clsid, CLSCTX_ALL, nullptr, IClassFactory::IID_, factory.putVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(h);
}

}  // namespace testsupport
