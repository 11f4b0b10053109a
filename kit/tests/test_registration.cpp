// The zelkit server frame: the keys its registration writes and removes (the controls described in
// the type library, never registered as classes), which rows create, and when the module may be
// unloaded.
#include <gtest/gtest.h>

#include "kit/appsetting_interfaces.h"
#include "kit/connection_interfaces.h"
#include "kit/zelkit_ids.h"
#include "forms/tests/registry_snapshot.h"
#include "testsupport/serverframe.h"

namespace {

const testsupport::ServerFrame& zelkitFrame() {
    static const testsupport::ServerFrame frame = {
        testsupport::binDir() + "/libzelkit.so",
        testsupport::binDir() + "/libzelkit_probe.so",
        {&LIBID_ZelkovaKit, "1.0", "ZelkovaKit"},
        {
            {"ZelkovaKit.CommandConnection", "CommandConnection Class", &CLSID_CommandConnection, "Apartment"},
            {"ZelkovaKit.ImageConnection", "ImageConnection Class", &CLSID_ImageConnection, "Apartment"},
            {"ZelkovaKit.ReportConnection", "ReportConnection Class", &CLSID_ReportConnection, "Apartment"},
            {"ZelkovaKit.Application", "Application Class", &CLSID_Application, "Apartment"},
        },
        {
            {"_CommandConnection", &_CommandConnection::IID_}, {"__CommandConnection", &IID___CommandConnection},
            {"_ImageConnection", &_ImageConnection::IID_},     {"__ImageConnection", &IID___ImageConnection},
            {"_ReportConnection", &_ReportConnection::IID_},   {"__ReportConnection", &IID___ReportConnection},
            {"_Application", &_Application::IID_},             {"_AppSetting", &_AppSetting::IID_},
            // the controls' interfaces: described and registered, while the controls are not
            {"_Cameras", &IID__Cameras},                       {"__Cameras", &IID___Cameras},
            {"_CameraDropdown", &IID__CameraDropdown},         {"__CameraDropdown", &IID___CameraDropdown},
            {"_ReportGrid", &IID__ReportGrid},                 {"__ReportGrid", &IID___ReportGrid},
            {"_ReportToolbar", &IID__ReportToolbar},           {"__ReportToolbar", &IID___ReportToolbar},
            {"_ReportChart", &IID__ReportChart},               {"__ReportChart", &IID___ReportChart},
            {"_ImageView", &IID__ImageView},                   {"__ImageView", &IID___ImageView},
            {"_Terminal", &IID__Terminal},
            {"_VerifyReportGrid", &IID__VerifyReportGrid},     {"__VerifyReportGrid", &IID___VerifyReportGrid},
        },
        {"ZelkovaKit.AppSetting"},  // settings are made only by the mirror
        // the controls are widgets: no factory
        {&CLSID_Cameras, &CLSID_CameraDropdown, &CLSID_ReportGrid, &CLSID_ReportToolbar, &CLSID_ReportChart,
         &CLSID_ImageView, &CLSID_Terminal, &CLSID_VerifyReportGrid},
        "_ZN6zelkit6ServerEv",
        "ZelkovaKit.ImageConnection",
    };
    return frame;
}

// The classes' registrations go back to what they were when each test ends.
class ZelkitRegistration : public ::testing::Test {
private:
    formstest::RegistrySnapshot m_classes{HKEY_CLASSES_ROOT, ""};
};

}  // namespace

TEST_F(ZelkitRegistration, WritesExactlyItsKeysBesideTamsynAndRemovesExactlyThem) {
    testsupport::expectRegistersExactlyItsKeys(zelkitFrame());
}

// Every row has its factory; the settings mirror, which needs no camera, is made by its ProgID.
TEST_F(ZelkitRegistration, EveryRowHasItsFactoryAndTheMirrorIsMadeByProgId) {
    ASSERT_EQ(nvcom::callModuleEntry(zelkitFrame().modulePath, "DllRegisterServer"), S_OK);
    for (const auto& row : zelkitFrame().classes) {
        nvcom::ComPtr<IClassFactory> factory;
        EXPECT_EQ(CoGetClassObject(*row.clsid, CLSCTX_ALL, nullptr, IClassFactory::IID_, factory.putVoid()), S_OK)
            << row.progId;
    }
    CLSID found{};
    ASSERT_EQ(CLSIDFromProgID("ZelkovaKit.Application", &found), S_OK);
    nvcom::ComPtr<_Application> mirror;
    EXPECT_EQ(CoCreateInstance(found, nullptr, CLSCTX_ALL, _Application::IID_, mirror.putVoid()), S_OK);
    VARIANT_BOOL changed = VARIANT_TRUE;
    ASSERT_TRUE(mirror);
    EXPECT_EQ(mirror->Changed(&changed), S_OK);
    EXPECT_EQ(changed, VARIANT_FALSE);
}

TEST(ZelkitEntryPoints, ExportsTheFourEntryPointsAndAnswersOnlyItsOwnRows) {
    testsupport::expectEntryPointsAnswerOnlyOwnRows(zelkitFrame());
}

// A row that has joined (the probe module's first row) creates objects; the module stays while
// an object lives, while a client holds a factory and while the server is locked.
TEST(ZelkitEntryPoints, UnloadFollowsLiveObjectsHeldFactoriesAndLocks) {
    testsupport::expectUnloadFollowsObjectsFactoriesAndLocks(zelkitFrame());
}
