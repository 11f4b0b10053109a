// The tamsynui server frame: the keys its registration writes and removes, creation of rows whose
// classes are not built yet, and when the module may be unloaded.
#include <gtest/gtest.h>

#include "imageview/IDvDC.h"
#include "imageview/IDvDrawObj.h"
#include "imageview/tamsynui_ids.h"
#include "imageview/tests/imageview_testing.h"
#include "testsupport/serverframe.h"

namespace {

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

const testsupport::ServerFrame& tamsynuiFrame() {
    static const testsupport::ServerFrame frame = {
        testsupport::binDir() + "/libtamsynui.so",
        testsupport::binDir() + "/libtamsynui_probe.so",
        {&LIBID_TAMSYNUILib, "1.0", "TamsynUI 1.0 Type Library"},
        {
            {"TamsynUI.DvDC", "DvDC Class", &kDvDC, "Apartment"},
            {"TamsynUI.DvDrawObj", "DvDrawObj Class", &kDvDrawObj, "Apartment"},
            {"TamsynUI.DvDrawHandles", "DvDrawHandles Class", &kDvDrawHandles, "Apartment"},
        },
        {
            {"IDvDC", &kIDvDC},
            {"IDvDrawObj", &kIDvDrawObj},
            {"IDvDrawHandles", &kIDvDrawHandles},
            {"IDvImageView", &kIDvImageView},
            {"_IDvImageViewEvents", &kIDvImageViewEvents},
            {"ITimePlot", &kITimePlot},
        },
        {"TamsynUI.DvImageView.1", "TamsynUI.TimePlot.1"},  // widgets, not classes
        {&kImageViewClass, &kTimePlotClass},
        "_ZN8tamsynui6ServerEv",
        "TamsynUI.DvDrawObj.1",
    };
    return frame;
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
    testsupport::expectRegistersExactlyItsKeys(tamsynuiFrame());
}

// Every row creates its class by either ProgID, answering the class's default interface (and a
// drawing object also the handles); the widgets have no ProgID in the registry.
TEST(TamsynUIRegistration, EveryRowCreatesItsClassByProgIdAndTheWidgetsNone) {
    ivtest::UnregisterAtEnd undo(tamsynuiFrame().modulePath);
    ASSERT_EQ(nvcom::callModuleEntry(tamsynuiFrame().modulePath, "DllRegisterServer"), S_OK);
    const struct {
        const char* progId;
        const GUID* clsid;
        std::vector<const IID*> interfaces;
    } rows[] = {
        {"TamsynUI.DvDC", &kDvDC, {&kIDvDC}},
        {"TamsynUI.DvDrawObj", &kDvDrawObj, {&kIDvDrawObj, &kIDvDrawHandles}},
        {"TamsynUI.DvDrawHandles", &kDvDrawHandles, {&kIDvDrawHandles}},
    };
    for (const auto& row : rows) {
        for (const std::string& progId : {std::string(row.progId), std::string(row.progId) + ".1"}) {
            SCOPED_TRACE(progId);
            CLSID found{};
            ASSERT_EQ(CLSIDFromProgID(progId.c_str(), &found), S_OK);
            EXPECT_EQ(found, *row.clsid);
            nvcom::ComPtr<IDispatch> object;
            ASSERT_EQ(CoCreateInstance(found, nullptr, CLSCTX_ALL, IDispatch::IID_, object.putVoid()), S_OK);
            for (const IID* iid : row.interfaces) {
                nvcom::ComPtr<IUnknown> i;
                EXPECT_EQ(object->QueryInterface(*iid, i.putVoid()), S_OK) << nvcom::guidToString(*iid);
            }
        }
    }
    for (const char* progId : tamsynuiFrame().notRegistered) {
        CLSID none{};
        EXPECT_EQ(CLSIDFromProgID(progId, &none), CO_E_CLASSSTRING) << progId;
    }
}

TEST(TamsynUIEntryPoints, ExportsTheFourEntryPointsAndAnswersOnlyItsOwnRows) {
    testsupport::expectEntryPointsAnswerOnlyOwnRows(tamsynuiFrame());
}

// A row that has joined (the probe module's first row) creates objects; the module stays while
// an object lives, while a client holds a factory and while the server is locked.
TEST(TamsynUIEntryPoints, UnloadFollowsLiveObjectsHeldFactoriesAndLocks) {
    ivtest::UnregisterAtEnd undo(tamsynuiFrame().probePath);
    testsupport::expectUnloadFollowsObjectsFactoriesAndLocks(tamsynuiFrame());
}
