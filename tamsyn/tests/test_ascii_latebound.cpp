// Late-bound callers may leave out the optional arguments of the ASCII connection.
#include <gtest/gtest.h>

#include "platform/com/cocreate.h"
#include "platform/com/dispatch.h"
#include "tamsyn/comerror.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/testsupport.h"

using nvcom::Variant;

// Each call is made on an object that was never connected, so it has to fail either way. The
// failure code tells the two cases apart: a bad parameter count means the missing arguments were
// not filled in, anything else means the member ran.
TEST(AsciiConnectionLateBound, OptionalArgumentsTakeTheirDefaults) {
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
    nvcom::ComPtr<IDispatch> conn;
    ASSERT_EQ(CoCreateInstance(CLSID_DvASCIIConnection, nullptr, CLSCTX_ALL, IDispatch::IID_, conn.putVoid()), S_OK);
    struct Call {
        const char* name;
        std::vector<Variant> args;
    };
    // ImageUploadStart appears twice, once with no arguments and once with only its first two, so
    // the defaults are tried both for a whole list and for its tail.
    const Call calls[] = {
        {"CommandSend", {Variant("TRIG")}},
        {"LineRead", {}},
        {"ImageUploadStart", {}},
        {"ImageUploadStart", {Variant(1), Variant(true)}},
    };
    for (const Call& c : calls) {
        Variant result;
        HRESULT hr = nvcom::invokeByName(conn.get(), c.name, DISPATCH_METHOD, c.args, &result);
        // Not connected: the member itself ran and refused; the arguments were complete.
        EXPECT_NE(hr, DISP_E_BADPARAMCOUNT) << c.name << " with " << c.args.size() << " arguments";
        EXPECT_NE(hr, DISP_E_PARAMNOTOPTIONAL) << c.name;
        EXPECT_TRUE(FAILED(hr)) << c.name << " cannot succeed without a link";
    }
    Variant result;
    EXPECT_EQ(nvcom::invokeByName(conn.get(), "CommandSend", DISPATCH_METHOD, {}, &result), DISP_E_BADPARAMCOUNT)
        << "the command itself is not optional";
}

// Looks up each name, compares the id, then reads the property through that id. No Connect is
// made, so the properties must answer on a closed link too.
TEST(ConnectionsLateBound, EveryLinkAnswersTheMembersOfItsBaseInterfaces) {
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
    struct Member {
        const char* name;
        DISPID id;
    };
    struct Link {
        const CLSID* clsid;
        std::vector<Member> members;
    };
    // Connected keeps the id 1003 on all three classes, and MaxRate has one id on both classes
    // listed with it.
    const Link links[] = {
        {&CLSID_DvASCIIConnection, {{"Connected", 1003}, {"CommandProcessing", 20}}},
        {&CLSID_DvReportConnection, {{"Connected", 1003}, {"MaxRate", 0x60030000}}},
        {&CLSID_DvImageConnection, {{"Connected", 1003}, {"MaxRate", 0x60030000}, {"LiveEnabled", 0x60040002}}},
    };
    for (const Link& link : links) {
        nvcom::ComPtr<IDispatch> conn;
        ASSERT_EQ(CoCreateInstance(*link.clsid, nullptr, CLSCTX_ALL, IDispatch::IID_, conn.putVoid()), S_OK);
        for (const Member& m : link.members) {
            // Starts as unknown, so a lookup that leaves it unset cannot match by chance.
            DISPID id = DISPID_UNKNOWN;
            const char* name = m.name;
            ASSERT_EQ(conn->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK) << m.name;
            EXPECT_EQ(id, m.id) << m.name;
            Variant value;
            EXPECT_EQ(nvcom::invokeById(conn.get(), id, DISPATCH_PROPERTYGET, {}, &value), S_OK) << m.name;
        }
    }
}
