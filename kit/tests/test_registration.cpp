// The zelkit server frame: the keys its registration writes and removes, creation of rows whose
// classes are not built yet, and when the module may be unloaded.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "kit/appsetting_interfaces.h"
#include "kit/connection_interfaces.h"
#include "kit/zelkit_ids.h"
#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "testsupport/serverkeys.h"
#include "testsupport/testsupport.h"

using testsupport::ServerClassRow;
using testsupport::ServerInterfaceRow;

namespace {

std::string modulePath() { return testsupport::binDir() + "/libzelkit.so"; }
std::string probePath() { return testsupport::binDir() + "/libzelkit_probe.so"; }
std::string tamsynPath() { return testsupport::binDir() + "/libtamsyn.so"; }

const testsupport::ServerLibraryRow kLibrary = {&LIBID_ZelkovaKit, "1.0", "ZelkovaKit"};

const std::vector<ServerClassRow> kClasses = {
    {"ZelkovaKit.CommandConnection", "CommandConnection Class", &CLSID_CommandConnection, "Apartment"},
    {"ZelkovaKit.ImageConnection", "ImageConnection Class", &CLSID_ImageConnection, "Apartment"},
    {"ZelkovaKit.ReportConnection", "ReportConnection Class", &CLSID_ReportConnection, "Apartment"},
    {"ZelkovaKit.Application", "Application Class", &CLSID_Application, "Apartment"},
};

const std::vector<ServerInterfaceRow> kInterfaces = {
    {"_CommandConnection", &_CommandConnection::IID_}, {"__CommandConnection", &IID___CommandConnection},
    {"_ImageConnection", &_ImageConnection::IID_},     {"__ImageConnection", &IID___ImageConnection},
    {"_ReportConnection", &_ReportConnection::IID_},   {"__ReportConnection", &IID___ReportConnection},
    {"_Application", &_Application::IID_},             {"_AppSetting", &_AppSetting::IID_},
};

std::vector<std::string> classesTree() { return nvreg::dumpTree(HKEY_CLASSES_ROOT); }

HRESULT callEntry(const std::string& module, const char* entry) { return nvcom::callModuleEntry(module, entry); }

// Creates the class a ProgID names, as a client that knows only the ProgID does.
HRESULT createByProgId(const char* progId, CLSID* found) {
    HRESULT hr = CLSIDFromProgID(progId, found);
    if (FAILED(hr)) return hr;
    nvcom::ComPtr<IUnknown> u;
    hr = CoCreateInstance(*found, nullptr, CLSCTX_ALL, IUnknown::IID_, u.putVoid());
    EXPECT_EQ(hr == S_OK, static_cast<bool>(u));
    return hr;
}

}  // namespace

TEST(ZelkitRegistration, WritesExactlyItsKeysBesideTamsynAndRemovesExactlyThem) {
    ASSERT_EQ(callEntry(tamsynPath(), "DllRegisterServer"), S_OK);
    const std::vector<std::string> before = classesTree();

    ASSERT_EQ(callEntry(modulePath(), "DllRegisterServer"), S_OK);
    const std::vector<std::string> registered = classesTree();
    EXPECT_EQ(testsupport::linesAdded(before, registered),
              testsupport::serverKeyLines(kLibrary, kClasses, kInterfaces, modulePath()));
    EXPECT_TRUE(testsupport::linesAdded(registered, before).empty()) << "registration changed a key of Tamsyn";

    ASSERT_EQ(callEntry(modulePath(), "DllRegisterServer"), S_OK);
    EXPECT_EQ(classesTree(), registered) << "registering again changes nothing";

    EXPECT_EQ(callEntry(modulePath(), "DllUnregisterServer"), S_OK);
    EXPECT_EQ(classesTree(), before) << "unregistration leaves Tamsyn's keys and nothing of its own";
    EXPECT_EQ(callEntry(modulePath(), "DllUnregisterServer"), S_OK);
    EXPECT_EQ(classesTree(), before);
}

TEST(ZelkitRegistration, RowsWithoutTheirClassCreateNothingByProgIdOrClassId) {
    ASSERT_EQ(callEntry(modulePath(), "DllRegisterServer"), S_OK);
    for (const ServerClassRow& row : kClasses) {
        for (const std::string& progId : {std::string(row.progId), std::string(row.progId) + ".1"}) {
            SCOPED_TRACE(progId);
            CLSID found{};
            EXPECT_EQ(createByProgId(progId.c_str(), &found), CLASS_E_CLASSNOTAVAILABLE);
            EXPECT_EQ(found, *row.clsid);
        }
    }
    CLSID none{};
    EXPECT_EQ(CLSIDFromProgID("ZelkovaKit.AppSetting", &none), CO_E_CLASSSTRING)
        << "settings are made only by the mirror";
}

TEST(ZelkitEntryPoints, ExportsTheFourEntryPointsAndAnswersOnlyItsOwnRows) {
    void* h = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    for (const char* entry : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(dlsym(h, entry), nullptr) << entry;
    EXPECT_EQ(dlsym(h, "_ZN6zelkit6ServerEv"), nullptr) << "the server frame stays inside the module";

    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnload);
    const GUID foreign = NV_GUID("28F5240D-CE6B-4ABD-99FC-4604684BB129");  // a class of Tamsyn
    for (const GUID* clsid : {&CLSID_CommandConnection, &CLSID_Application, &foreign}) {
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(getClassObject(*clsid, IClassFactory::IID_, &p), CLASS_E_CLASSNOTAVAILABLE)
            << nvcom::guidToString(*clsid);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(getClassObject(CLSID_CommandConnection, IClassFactory::IID_, nullptr), E_POINTER);
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(h);
}

// A row that has joined (the probe module's first row) creates objects; the module stays while
// an object lives, while a client holds a factory and while the server is locked.
TEST(ZelkitEntryPoints, UnloadFollowsLiveObjectsHeldFactoriesAndLocks) {
    ASSERT_EQ(callEntry(probePath(), "DllRegisterServer"), S_OK);
    void* h = dlopen(probePath().c_str(), RTLD_NOW | RTLD_LOCAL);  // the module CoCreateInstance loads
    ASSERT_NE(h, nullptr) << dlerror();
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);

    CLSID found{};
    EXPECT_EQ(createByProgId("ZelkovaKit.ImageConnection", &found), CLASS_E_CLASSNOTAVAILABLE)
        << "one factory line joins one class";
    {
        nvcom::ComPtr<IUnknown> object;
        ASSERT_EQ(CLSIDFromProgID("ZelkovaKit.CommandConnection", &found), S_OK);
        ASSERT_EQ(CoCreateInstance(found, nullptr, CLSCTX_ALL, IUnknown::IID_, object.putVoid()), S_OK);
        EXPECT_EQ(canUnload(), S_FALSE) << "a live object keeps the module";
    }
    EXPECT_EQ(canUnload(), S_OK);

    nvcom::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_CommandConnection, CLSCTX_ALL, nullptr, IClassFactory::IID_, factory.putVoid()),
              S_OK);
    EXPECT_EQ(canUnload(), S_FALSE) << "a held factory keeps the module";
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(canUnload(), S_FALSE) << "a lock keeps the module after the factory is released";
    ASSERT_EQ(CoGetClassObject(CLSID_CommandConnection, CLSCTX_ALL, nullptr, IClassFactory::IID_, factory.putVoid()),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(h);
}
