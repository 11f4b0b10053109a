// The server frame: entry points, class table, registration, string table and error reports.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <functional>

#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "platform/registry/registry.h"
#include "tamsyn/comerror.h"
#include "tamsyn/strings.h"
#include "tamsyn/tamsyn_ids.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/testsupport.h"

using tamsyntest::modulePath;

namespace {

// The name is the stem of the expected strings: the registration test builds both ProgIDs and the
// description from it. The threading text is compared literally with the ThreadingModel value.
struct ClassRow {
    const char* name;
    const CLSID* clsid;
    const char* threading;
};

// One row per class that registration writes. The list has to be complete, since the first test
// compares its size with the number of keys under CLSID: a class registered by the module but
// absent here fails that count although every row passes.
const ClassRow kRows[] = {
    {"ANSIScaledValue", &CLSID_ANSIScaledValue, "Both"},
    {"DvCoordinator", &CLSID_DvCoordinator, "Apartment"},
    {"DvDevice", &CLSID_DvDevice, "Apartment"},
    {"DvASCIIConnection", &CLSID_DvASCIIConnection, "Apartment"},
    {"DvDeviceCollection", &CLSID_DvDeviceCollection, "Apartment"},
    {"DvLineQueue", &CLSID_DvLineQueue, "Apartment"},
    {"DvDeviceRegistry", &CLSID_DvDeviceRegistry, "Apartment"},
    {"CV7XX", &CLSID_CV7XX, "Apartment"},
    {"DvDecodeReport", &CLSID_DvDecodeReport, "Apartment"},
    {"DvImageReport", &CLSID_DvImageReport, "Apartment"},
    {"DvCycleReport", &CLSID_DvCycleReport, "Apartment"},
    {"DvReportConnection", &CLSID_DvReportConnection, "Apartment"},
    {"DvImageConnection", &CLSID_DvImageConnection, "Apartment"},
    {"DvVerificationReport", &CLSID_DvVerificationReport, "Apartment"},
    {"DvCycleReportCollection", &CLSID_DvCycleReportCollection, "Apartment"},
    {"DvVerifyReportAIM", &CLSID_DvVerifyReportAIM, "Both"},
    {"DvVerifyReportANSI", &CLSID_DvVerifyReportANSI, "Both"},
    {"DvVerifyReportIAQG", &CLSID_DvVerifyReportIAQG, "Both"},
    {"DvVerifyReportQELS", &CLSID_DvVerifyReportQELS, "Both"},
    {"DvVerifyReport", &CLSID_DvVerifyReport, "Both"},
    {"DistributionValue", &CLSID_DistributionValue, "Both"},
    {"ScaledValue", &CLSID_ScaledValue, "Both"},
    {"ANSIGradeValue", &CLSID_ANSIGradeValue, "Both"},
    {"StatusValue", &CLSID_StatusValue, "Both"},
    {"DvVerifyReportISO", &CLSID_DvVerifyReportISO, "Apartment"},
    {"DvVerifyReportISOAIM", &CLSID_DvVerifyReportISOAIM, "Apartment"},
    {"DvVerifyReportDPM", &CLSID_DvVerifyReportDPM, "Both"},
};

HRESULT callEntry(const char* name) { return nvcom::callModuleEntry(modulePath(), name); }

std::vector<std::string> classesTree() { return nvreg::dumpTree(HKEY_CLASSES_ROOT); }

// A missing key or value comes back as nullopt, which is unequal to any string, so a plain
// EXPECT_EQ also catches an entry that was never written. Without a name the key's default value
// is read.
std::optional<std::string> classesValue(const std::string& key, const std::string& name = "") {
    return nvreg::getString(HKEY_CLASSES_ROOT, key, name);
}

}  // namespace

TEST(TamsynRegistration, WritesTheKeysOfEveryClass) {
    ASSERT_EQ(callEntry("DllRegisterServer"), S_OK);
    const std::string libid = nvcom::guidToString(LIBID_TAMSYNLib);
    // For DvLineQueue the loop expects "DvLineQueue Class" as the description,
    // "Tamsyn.DvLineQueue.1" as the versioned ProgID and "Tamsyn.DvLineQueue" as the independent
    // one. The links run both ways: each ProgID leads to the CLSID, the CLSID key leads back to
    // both, and CurVer leads from the independent to the versioned name.
    for (const ClassRow& r : kRows) {
        const std::string clsid = nvcom::guidToString(*r.clsid);
        const std::string desc = std::string(r.name) + " Class";
        const std::string ver = std::string("Tamsyn.") + r.name + ".1";
        const std::string indep = std::string("Tamsyn.") + r.name;
        SCOPED_TRACE(r.name);
        EXPECT_EQ(classesValue(ver), desc);
        EXPECT_EQ(classesValue(ver + "\\CLSID"), clsid);
        EXPECT_EQ(classesValue(indep), desc);
        EXPECT_EQ(classesValue(indep + "\\CLSID"), clsid);
        EXPECT_EQ(classesValue(indep + "\\CurVer"), ver);
        const std::string key = "CLSID\\" + clsid;
        EXPECT_EQ(classesValue(key), desc);
        EXPECT_EQ(classesValue(key + "\\ProgID"), ver);
        EXPECT_EQ(classesValue(key + "\\VersionIndependentProgID"), indep);
        // Only the presence of this key is checked, so it is opened instead of being read for a
        // value.
        nvreg::Key programmable;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, (key + "\\Programmable").c_str(), 0, KEY_READ, programmable.put()),
                  ERROR_SUCCESS);
        EXPECT_EQ(classesValue(key + "\\InprocServer32"), modulePath());
        EXPECT_EQ(classesValue(key + "\\InprocServer32", "ThreadingModel"), std::string(r.threading));
        EXPECT_EQ(classesValue(key + "\\TypeLib"), libid);
    }
    // The loop proves that no row is missing from the registry; the count proves the reverse, that
    // no class is registered without a row.
    EXPECT_EQ(nvreg::subKeys(HKEY_CLASSES_ROOT, "CLSID").size(), std::size(kRows));
    EXPECT_EQ(classesValue("TypeLib\\" + libid + "\\1.0"),
              std::string("Norvale Corvane Reader Object Type Library"));
}

TEST(TamsynRegistration, UnregisterTwiceAndRegisterAgainLeaveTheSameKeys) {
    ASSERT_EQ(callEntry("DllRegisterServer"), S_OK);
    // The whole tree is kept, not selected keys, so the comparison at the end notices leftovers as
    // well as losses.
    const std::vector<std::string> registered = classesTree();
    EXPECT_EQ(callEntry("DllUnregisterServer"), S_OK);
    // Removing keys that are already gone has to count as success.
    EXPECT_EQ(callEntry("DllUnregisterServer"), S_OK);
    EXPECT_TRUE(nvreg::subKeys(HKEY_CLASSES_ROOT, "CLSID").empty());
    EXPECT_FALSE(classesValue("Tamsyn.DvLineQueue.1").has_value());
    ASSERT_EQ(callEntry("DllRegisterServer"), S_OK);
    EXPECT_EQ(classesTree(), registered);
}

// This test prepares nothing itself, so it holds only when no registration made by an earlier test
// is still visible; the tests above finish in the registered state.
TEST(TamsynRegistration, NothingIsCreatedWhileUnregistered) {
    nvcom::ComPtr<IUnknown> u;
    EXPECT_EQ(CoCreateInstance(CLSID_DvLineQueue, nullptr, CLSCTX_ALL, IUnknown::IID_, u.putVoid()),
              REGDB_E_CLASSNOTREG);
}

TEST(TamsynEntryPoints, ClassObjectLookupAndUnloadState) {
    // RTLD_NOW resolves the module's undefined functions during loading, so a missing one gives a
    // null handle and a dlerror text here, not a crash at a later call.
    void* h = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnload);
    // dlsym looks names up as the linker knows them, which is why the C++ function is given in its
    // mangled form.
    for (const char* hidden : {"_ZN6tamsyn6ServerEv", "ReportComError"})
        EXPECT_EQ(dlsym(h, hidden), nullptr) << hidden << " must not be exported";

    // Starts as a non-null dummy, so the null check after the failed lookup proves that the call
    // cleared the out pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(NV_GUID("0BADC1A5-0000-4000-8000-000000000001"), IClassFactory::IID_, &p),
              CLASS_E_CLASSNOTAVAILABLE)
        << "a stale registration names a class the table does not have";
    EXPECT_EQ(p, nullptr);
    // The class is one the table has, so the refusal can only come from the null out pointer.
    EXPECT_EQ(getClassObject(CLSID_DvLineQueue, IClassFactory::IID_, nullptr), E_POINTER);
    // No class object was handed out by the failed lookups, so nothing keeps the module loaded.
    EXPECT_EQ(canUnload(), S_OK);
    dlclose(h);
}

// The id range includes both ends. A null pointer means that an id has no text, as for 99 and 181,
// which must not yield a neighbour's string.
TEST(TamsynStrings, TableHoldsEveryIdWithItsText) {
    for (unsigned id = tamsyn::IDS_FIRST; id <= tamsyn::IDS_LAST; ++id)
        EXPECT_NE(tamsyn::LoadTamsynString(id), nullptr) << id;
    EXPECT_EQ(tamsyn::LoadTamsynString(99), nullptr);
    EXPECT_EQ(tamsyn::LoadTamsynString(181), nullptr);
    EXPECT_STREQ(tamsyn::LoadTamsynString(101), "\"Object %S Error %08lX - %s\"");
    EXPECT_STREQ(tamsyn::LoadTamsynString(159), "Timed out waiting for %d lines");
    // Two ids share one text. The comparison is by content, so they may or may not share storage.
    EXPECT_STREQ(tamsyn::LoadTamsynString(166), tamsyn::LoadTamsynString(164));
}

TEST(TamsynErrors, ReportComErrorFormatsTheTextAndNamesTheClass) {
    // The error source is the ProgID found through the registry. Without this step it would be
    // empty, as the next test shows.
    ASSERT_EQ(callEntry("DllRegisterServer"), S_OK);
    struct Case {
        unsigned id;
        HRESULT hr;
        std::string expected;
        // The call is wrapped because the insert differs in type from row to row: a string, an
        // HRESULT or an int must reach the format with its own type.
        std::function<HRESULT()> call;
    };
    const HRESULT failed = HR(0x80040D40);
    const Case cases[] = {
        {115, failed, "Failed connection to COM3:",
         [&] { return tamsyn::ReportComError(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, failed, 115, "COM3:"); }},
        {128, E_FAIL, "Cannot connect to 10.0.0.7 to refresh info, port most likely in use already",
         [&] { return tamsyn::ReportComError(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, E_FAIL, 128, "10.0.0.7"); }},
        {110, E_FAIL, "ASCII Connection cannot be re-established, hErr = 80040C70",
         [&] {
             return tamsyn::ReportComError(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, E_FAIL, 110, HR(0x80040C70));
         }},
        {180, E_FAIL, "General socket error (-5)",
         [&] { return tamsyn::ReportComError(CLSID_DvASCIIConnection, IID_IDvASCIIConnection, E_FAIL, 180, -5); }},
    };
    // Each report returns the HRESULT it was given and leaves the text as error info, which is
    // fetched before the next row reports. In row 110 the inserted code appears as eight hex
    // digits without a 0x prefix.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.hr) << c.id;
        nvcom::ErrorDetails d;
        ASSERT_TRUE(nvcom::takeErrorInfo(&d)) << c.id;
        EXPECT_EQ(d.description, c.expected);
        EXPECT_EQ(d.source, "Tamsyn.DvASCIIConnection.1");
        EXPECT_EQ(d.guid, IID_IDvASCIIConnection);
        EXPECT_TRUE(d.helpFile.empty());
    }
}

TEST(TamsynErrors, ResultCodesOfTheLowerLevelCalls) {
    // No registration: the source stays empty, the failure is still reported.
    EXPECT_EQ(tamsyn::SetComErrorInfo(CLSID_DvLineQueue, "text", 0, nullptr, IID_IDvLineQueue, 0), DISP_E_EXCEPTION);
    nvcom::ErrorDetails d;
    ASSERT_TRUE(nvcom::takeErrorInfo(&d));
    EXPECT_EQ(d.source, "");
    // A zero HRESULT with a string id makes a code from the id: 0x80040000 + 160 is 0x800400A0.
    // With a plain text, as above, zero becomes DISP_E_EXCEPTION.
    EXPECT_EQ(tamsyn::SetComErrorInfoId(CLSID_DvLineQueue, 160, 0, nullptr, IID_IDvLineQueue, 0),
              HR(0x80040000 + 160));
    ASSERT_TRUE(nvcom::takeErrorInfo(&d));
    EXPECT_EQ(d.description, "Index must be 1-based");
    // An id outside the table still produces error info with a substitute text, and a nonzero
    // HRESULT is returned unchanged.
    EXPECT_EQ(tamsyn::SetComErrorInfoId(CLSID_DvLineQueue, 4000, 0, nullptr, IID_IDvLineQueue, E_FAIL), E_FAIL);
    ASSERT_TRUE(nvcom::takeErrorInfo(&d));
    EXPECT_EQ(d.description, "Unknown Error");
    // A null text has its own substitute, which differs from the one for an unknown id in the case
    // of one letter.
    EXPECT_EQ(tamsyn::ReportComErrorText(CLSID_DvDevice, IID_IDvDevice, E_FAIL, nullptr), E_FAIL);
    ASSERT_TRUE(nvcom::takeErrorInfo(&d));
    EXPECT_EQ(d.description, "Unknown error");
}

TEST(TamsynErrors, LongTextsAreCutAt511Characters) {
    std::string longName(2000, 'x');
    tamsyn::ReportComError(CLSID_DvDevice, IID_IDvDevice, E_FAIL, 115, longName.c_str());
    nvcom::ErrorDetails d;
    ASSERT_TRUE(nvcom::takeErrorInfo(&d));
    // The fixed start "Failed connection to " takes 21 characters, so 490 of the 2000 x's remain
    // and the closing colon is lost.
    EXPECT_EQ(d.description.size(), 511u);
    EXPECT_EQ(d.description.rfind("Failed connection to xxx", 0), 0u);
}
