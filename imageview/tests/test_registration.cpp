// The tamsynui server frame: the keys its registration writes and removes, creation of rows whose
// classes are not built yet, and when the module may be unloaded.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "imageview/IDvDC.h"
#include "imageview/IDvDrawObj.h"
#include "imageview/tamsynui_ids.h"
#include "platform/com/cocreate.h"
#include "platform/registry/registry.h"
#include "testsupport/serverkeys.h"
#include "testsupport/testsupport.h"

using testsupport::ServerClassRow;
using testsupport::ServerInterfaceRow;

namespace {

std::string modulePath() { return testsupport::binDir() + "/libtamsynui.so"; }
std::string probePath() { return testsupport::binDir() + "/libtamsynui_probe.so"; }
std::string tamsynPath() { return testsupport::binDir() + "/libtamsyn.so"; }

const testsupport::ServerLibraryRow kLibrary = {&LIBID_TAMSYNUILib, "1.0", "TamsynUI 1.0 Type Library"};

// The identifiers are typed here as the design gives them, not taken from the ids header.
const GUID kLibId = NV_GUID("5586936A-2483-486C-9925-1A70AD221E76");
const GUID kDvDC = NV_GUID("BF554BA2-B526-44FD-9E61-2D07BB3E081E");
const GUID kDvDrawObj = NV_GUID("3D995E40-2608-4FC5-8882-C41D2AB603B1");
const GUID kDvDrawHandles = NV_GUID("CDF8D229-86BA-43E0-9B99-93D62069C980");
const GUID kIDvDrawObj = NV_GUID("B141FD7E-F6EF-4D30-9518-624895BC2D13");
const GUID kIDvDC = NV_GUID("C23B9B55-00EF-497B-AA3F-DDD36639539F");
const GUID kIDvDrawHandles = NV_GUID("3A8FD8D8-52CF-4C1D-BF97-CEA84F318810");
const GUID kIDvImageView = NV_GUID("A10AEB6A-90F2-478D-8A0E-D36336DCB38D");
const GUID kIDvImageViewEvents = NV_GUID("07FFD13A-EB56-41D7-BEA8-97BAE4EA0246");
const GUID kITimePlot = NV_GUID("11E6C915-F55B-499B-8916-AA2D3FB37D0C");
const GUID kImageViewClass = NV_GUID("2CEDE1E2-B598-45B4-91C1-0B046219007A");
const GUID kTimePlotClass = NV_GUID("9B6ABEDF-3C59-4714-9DE8-869AE3093310");

const std::vector<ServerClassRow> kClasses = {
    {"TamsynUI.DvDC", "DvDC Class", &kDvDC, "Apartment"},
    {"TamsynUI.DvDrawObj", "DvDrawObj Class", &kDvDrawObj, "Apartment"},
    {"TamsynUI.DvDrawHandles", "DvDrawHandles Class", &kDvDrawHandles, "Apartment"},
};

const std::vector<ServerInterfaceRow> kInterfaces = {
    {"IDvDC", &kIDvDC},
    {"IDvDrawObj", &kIDvDrawObj},
    {"IDvDrawHandles", &kIDvDrawHandles},
    {"IDvImageView", &kIDvImageView},
    {"_IDvImageViewEvents", &kIDvImageViewEvents},
    {"ITimePlot", &kITimePlot},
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

TEST(TamsynUIIdentifiers, HeaderHoldsTheDesignsValues) {
    const std::pair<const GUID*, const GUID*> pairs[] = {
        {&LIBID_TAMSYNUILib, &kLibId},
        {&CLSID_dvdc, &kDvDC},
        {&CLSID_DvDrawObj, &kDvDrawObj},
        {&CLSID_DvDrawHandles, &kDvDrawHandles},
        {&CLSID_DvImageView, &kImageViewClass},
        {&CLSID_TimePlot, &kTimePlotClass},
        {&IID_IDvDrawObj, &kIDvDrawObj},
        {&IID_IDvDC, &kIDvDC},
        {&IID_IDvDrawHandles, &kIDvDrawHandles},
        {&IID_IDvImageView, &kIDvImageView},
        {&IID__IDvImageViewEvents, &kIDvImageViewEvents},
        {&IID_ITimePlot, &kITimePlot},
        {&IDvDC::IID_, &kIDvDC},
        {&IDvDrawObj::IID_, &kIDvDrawObj},
        {&IDvDrawHandles::IID_, &kIDvDrawHandles},
    };
    for (const auto& [header, design] : pairs) EXPECT_EQ(*header, *design) << nvcom::guidToString(*design);
}

TEST(TamsynUIRegistration, WritesExactlyItsKeysBesideTamsynAndRemovesExactlyThem) {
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

TEST(TamsynUIRegistration, RowsWithoutTheirClassCreateNothingByProgIdOrClassId) {
    ASSERT_EQ(callEntry(modulePath(), "DllRegisterServer"), S_OK);
    for (const ServerClassRow& row : kClasses) {
        for (const std::string& progId : {std::string(row.progId), std::string(row.progId) + ".1"}) {
            SCOPED_TRACE(progId);
            CLSID found{};
            EXPECT_EQ(createByProgId(progId.c_str(), &found), CLASS_E_CLASSNOTAVAILABLE);
            EXPECT_EQ(found, *row.clsid);
        }
    }
    for (const char* control : {"TamsynUI.DvImageView.1", "TamsynUI.TimePlot.1"}) {
        CLSID none{};
        EXPECT_EQ(CLSIDFromProgID(control, &none), CO_E_CLASSSTRING) << control << " is a widget, not a class";
    }
}

TEST(TamsynUIEntryPoints, ExportsTheFourEntryPointsAndAnswersOnlyItsOwnRows) {
    void* h = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    for (const char* entry : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(dlsym(h, entry), nullptr) << entry;
    EXPECT_EQ(dlsym(h, "_ZN8tamsynui6ServerEv"), nullptr) << "the server frame stays inside the module";

    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnload);
    const GUID foreign = NV_GUID("28F5240D-CE6B-4ABD-99FC-4604684BB129");  // a class of Tamsyn
    for (const GUID* clsid : {&kDvDC, &kDvDrawHandles, &kImageViewClass, &foreign}) {
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(getClassObject(*clsid, IClassFactory::IID_, &p), CLASS_E_CLASSNOTAVAILABLE)
            << nvcom::guidToString(*clsid);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(getClassObject(kDvDC, IClassFactory::IID_, nullptr), E_POINTER);
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(h);
}

// A row that has joined (the probe module's first row) creates objects; the module stays while
// an object lives, while a client holds a factory and while the server is locked.
TEST(TamsynUIEntryPoints, UnloadFollowsLiveObjectsHeldFactoriesAndLocks) {
    ASSERT_EQ(callEntry(probePath(), "DllRegisterServer"), S_OK);
    void* h = dlopen(probePath().c_str(), RTLD_NOW | RTLD_LOCAL);  // the module CoCreateInstance loads
    ASSERT_NE(h, nullptr) << dlerror();
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);

    CLSID found{};
    EXPECT_EQ(createByProgId("TamsynUI.DvDrawObj.1", &found), CLASS_E_CLASSNOTAVAILABLE)
        << "one factory line joins one class";
    {
        nvcom::ComPtr<IUnknown> object;
        ASSERT_EQ(CLSIDFromProgID("TamsynUI.DvDC.1", &found), S_OK);
        ASSERT_EQ(CoCreateInstance(found, nullptr, CLSCTX_ALL, IUnknown::IID_, object.putVoid()), S_OK);
        EXPECT_EQ(canUnload(), S_FALSE) << "a live object keeps the module";
    }
    EXPECT_EQ(canUnload(), S_OK);

    nvcom::ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(kDvDC, CLSCTX_ALL, nullptr, IClassFactory::IID_, factory.putVoid()), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE) << "a held factory keeps the module";
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    EXPECT_EQ(canUnload(), S_FALSE) << "a lock keeps the module after the factory is released";
    ASSERT_EQ(CoGetClassObject(kDvDC, CLSCTX_ALL, nullptr, IClassFactory::IID_, factory.putVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(h);
}
