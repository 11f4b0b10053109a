// The TAMSYNLib type library as a late-bound client finds it through the registry: the library,
// every class with its default and event interface, the interfaces' members in method-table
// order, the enumerations; and a client that knows only a ProgID driving the coordinator by name.
// The expected values are written out here as the object model's description gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "platform/com/dispatch.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"
#include "sim/camera.h"
#include "tamsyn/tamsyn_ids.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "tamsyn/tests/tamsyn_typelib_testing.h"
#include "testsupport/privatenet.h"

using nvcom::Bstr;
using nvcom::ComPtr;
using nvcom::Variant;
using tamsyntest::TamsynTypeLib;
using tamsyntest::kWait;

namespace {

using namespace typelibtest;


// Members of the connection base interface, first in every connection's table.
const std::vector<Member> kConnection = {
    {"Disconnect", 1001, Method, 0}, {"Connect", 1002, Method, 1}, {"Connected", 1003, Get, 0, 0, true},
    {"Reconnect", 1004, Method, 0},  {"_Connection", 1005, Get, 0, 0, true},
};

// The first list is taken by value, so the caller's own stays as it is and the copy can grow.
// Order counts: the result is compared row by row with the method table, so the second list must
// be the part that comes later there.
std::vector<Member> join(std::vector<Member> a, const std::vector<Member>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A derived interface describes its own members only; its base's come through its implemented type.
const std::vector<Member> kReportConnection = {
    {"MaxRate", 0x60030000, Get, 0, 0, true},     {"MaxRate", 0x60030000, Put, 1},
    {"FreezeModeSet", 0x60030002, Method, 2},     {"FreezeMode", 0x60030003, Get, 0, 0, true},
    {"FailFlags", 0x60030004, Get, 0, 0, true},   {"DropWhenBusy", 0x60030005, Get, 0, 0, true},
    {"DropWhenBusy", 0x60030005, Put, 1},
};

// A property with a get and a put of one value.
std::vector<Member> getPut(const char* name, MEMBERID id) { return {{name, id, Get, 0, 0, true}, {name, id, Put, 1}}; }

// The rows follow the method table and not the ids, which is why Application with id 14 stands
// between 7 and 8. The list has 26 rows: two methods, eleven properties with two rows each, and
// the two for TriggerAssign.
std::vector<Member> cv7xxMembers() {
    std::vector<Member> m = {{"Connect", 1, Method, 1}, {"Disconnect", 2, Method, 0}};
    const std::pair<const char*, MEMBERID> props[] = {
        {"Num2D", 3},         {"DecodeOkString", 4}, {"DecodeFailString", 5}, {"Num1D", 6},
        {"Gain", 7},          {"Application", 14},   {"Exposure", 8},         {"DecodeOkBeep", 9},
        {"DecodeFailBeep", 10}, {"TargetLaser", 11}, {"AutoPhotometry", 12},
    };
    // Each property adds its get and then its put under the same id.
    for (const auto& [name, id] : props) m = join(m, getPut(name, id));
    // TriggerAssign is indexed: its get takes one argument and its put two, so getPut, which
    // describes a plain property, does not fit.
    return join(m, {{"TriggerAssign", 13, Get, 1, 0, true}, {"TriggerAssign", 13, Put, 2}});
}

// Here the ids run from 1 to 25 in table order. Eight properties have both a get and a put, which
// makes 33 rows.
std::vector<Member> deviceMembers() {
    std::vector<Member> m = join(getPut("Name", 1), getPut("NetworkName", 2));
    m = join(m, getPut("ASCIIConnection", 3));
    m = join(m, getPut("OnlineStatus", 4));
    m = join(m, getPut("IPAddress", 5));
    m = join(m, getPut("TimeStamp", 6));
    m = join(m, {{"RefreshInfo", 7, Method, 0},
                 {"ConnectASCII", 8, Method, 2},
                 {"DisconnectAll", 9, Method, 0},
                 {"_UpdateFromData", 10, Method, 1},
                 {"ConnectReports", 11, Method, 2},
                 {"ConnectImages", 12, Method, 2}});
    m = join(m, getPut("ReportConnection", 13));
    m = join(m, getPut("ImageConnection", 14));
    // Read-only properties. Each gets a single row, so giving one of them a put would move every
    // later row down by one.
    const std::pair<const char*, MEMBERID> gets[] = {{"CountCycle", 15}, {"CountPassed", 16}, {"CountAlarms", 17},
                                                     {"NumNetworkConnections", 18}, {"NameOfController", 19},
                                                     {"HaveControl", 20}, {"DirtyBits", 21}};
    for (const auto& [name, id] : gets) m.push_back({name, id, Get, 0, 0, true});
    return join(m, {{"FilesSend", 22, Method, 2},
                    {"SoftwareVersion", 23, Get, 0, 0, true},
                    {"TimeSinceLastRefresh", 24, Get, 0, 0, true},
                    {"SoftwareCapability", 25, Get, 0, 0, true}});
}

// Shared by the device and the cycle report collections. The two standard Automation ids matter to
// script clients: DISPID_NEWENUM lets them loop over the collection, and DISPID_VALUE makes Item
// the default member, so that the collection can be indexed directly.
std::vector<Member> collectionMembers() {
    return {{"_NewEnum", DISPID_NEWENUM, Get, 0, 0, true}, {"Item", DISPID_VALUE, Get, 1, 0, true},
            {"Count", 1001, Get, 0, 0, true},              {"Add", 1002, Method, 1},
            {"Remove", 1003, Method, 1},                   {"Clear", 1004, Method, 0}};
}

// Interfaces whose every member is listed here, in method-table order.
std::map<std::string, std::vector<Member>> completeInterfaces() {
    // Keyed by the interface's name, with only its own rows and not its base's. In the rows of
    // IDvReportConnection the low part of the id is the row's index, and a put shares the id of
    // its get: MaxRate fills rows 0 and 1 as 0x60030000, so FreezeModeSet in row 2 has 0x60030002.
    // An empty list, as for IDvVerifyReportDPM, states that the interface adds no member.
    return {
        {"IDvCoordinator",
         {{"DeviceFocusSet", 1, Method, 3},
          {"DeviceFocusGet", 5, Method, 0, 0, true},
          {"Devices", 6, Get, 0, 0, true},
          {"PageHyperlink", 7, Method, 1},
          {"RegisterPageHyperlink", 8, Method, 2},
          {"ClearDevices", 9, Method, 0},
          {"BroadcastMessage", 10, Method, 3},
          {"DetectedSerialPorts", 11, Get, 0, 0, true},
          {"IsDetectedSerialPort", 12, Method, 1, 0, true},
          {"DetectedSerialPortCount", 13, Get, 0, 0, true}}},
        {"IDvDevice", deviceMembers()},
        {"IDvConnection", kConnection},
        {"IDvASCIIConnection",
         {{"CommandSend", 2, Method, 2, 1},
          {"Name", 7, Get, 0, 0, true},
          {"ImageUploadStart", 8, Method, 6, 6},
          {"ImageUploadAbort", 9, Method, 0},
          {"LineRead", 18, Method, 1, 1, true},
          {"LineQueue", 19, Get, 0, 0, true},
          {"CommandProcessing", 20, Get, 0, 0, true},
          {"AutoEnableOutput", 21, Get, 0, 0, true},
          {"AutoEnableOutput", 21, Put, 1}}},
        {"IDvReportConnection", kReportConnection},
        {"IDvImageConnection",
         {{"LiveStart", 0x60040000, Method, 0},
          {"LiveStop", 0x60040001, Method, 0},
          {"LiveEnabled", 0x60040002, Get, 0, 0, true}}},
        {"IDvVerifyReportDPM", {}},
        {"IDvLineQueue",
         {{"_NewEnum", DISPID_NEWENUM, Get, 0, 0, true},
          {"Connect", 1, Method, 1},
          {"WaitForLines", 2, Method, 2},
          {"Read", 3, Method, 0, 0, true},
          {"Count", 4, Method, 0, 0, true},
          {"Item", 5, Get, 1, 0, true},
          {"Disconnect", 6, Method, 0},
          {"Clear", 7, Method, 0}}},
        {"IDvDeviceCollection", collectionMembers()},
        {"IDvCycleReportCollection",
         join(collectionMembers(), {{"_SetFromData", 1005, Method, 1}, {"Insert", 1006, Method, 1}})},
        {"IDvDeviceRegistry",
         {{"DefineString", 1, Method, 3},
          {"DefineLong", 2, Method, 3},
          {"ReadString", 3, Method, 2, 0, true},
          {"ReadLong", 4, Method, 2, 0, true},
          {"WriteLong", 5, Method, 3},
          {"WriteString", 6, Method, 3},
          {"Connect", 7, Method, 1},
          {"Disconnect", 8, Method, 0}}},
        {"ICV7XX", cv7xxMembers()},
        {"_IDvCoordinatorEvents",
         {{"OnDeviceFocus", 1, Method, 1},
          {"OnDeviceDiscovered", 3, Method, 1},
          {"OnDeviceStatusChanged", 4, Method, 2},
          {"OnPageHyperlink", 5, Method, 1},
          {"OnPageHyperlinkRegistered", 6, Method, 2},
          {"OnDeviceListCleared", 7, Method, 0},
          {"OnBroadcastMessage", 8, Method, 3}}},
        {"_IDvDeviceEvents",
         {{"OnConnected", 1, Method, 1},
          {"OnDisconnected", 2, Method, 1},
          {"OnOnlineStatusChanged", 3, Method, 1},
          {"OnControlStatusChanged", 4, Method, 1}}},
        {"_IDvConnectionEvents",
         {{"OnNewLine", 1, Method, 1},
          {"OnNewRecord", 2, Method, 1},
          {"OnDataTransferStarted", 3, Method, 0},
          {"OnDataTransferRetry", 4, Method, 0},
          {"OnDataTransferAborted", 5, Method, 0},
          {"OnDataTransferPercentComplete", 6, Method, 1},
          {"OnConnected", 7, Method, 0},
          {"OnDisconnected", 8, Method, 0},
          {"OnSentLine", 9, Method, 1},
          {"OnSendingLine", 10, Method, 1},
          {"OnSentCommand", 11, Method, 1},
          {"OnPartQueueReceived", 12, Method, 1},
          {"OnConnectionDropped", 13, Method, 2},
          {"OnDataTransferComplete", 14, Method, 0}}},
    };
}

// Of the report interfaces: single members at their place in the method table.
struct Spot {
    // Must match a name in the library, as the test looks the interface up by it.
    const char* iface;
    // Counted from zero within the interface's own table. A get and a put take one place each, so
    // PID fills places 0 and 1 of IDvCycleReport under the single id 1.
    UINT index;
    Member member;
};
// A few fixed points stand in for the full list of these interfaces. A spot further down also
// guards the rows above it: DecodeDataLen at index 6 holds only while exactly six rows come before
// it, so adding or removing one there fails the test.
const Spot kSpots[] = {
    {"IDvCycleReport", 0, {"PID", 1, Get, 0, 0, true}},
    {"IDvCycleReport", 1, {"PID", 1, Put, 1}},
    {"IDvDecodeReport", 0, {"Decoded", 1, Get, 0, 0, true}},
    {"IDvDecodeReport", 6, {"DecodeDataLen", 6, Get, 0, 0, true}},
    {"IDvImageReport", 0, {"AutoPhotometryUsed", 1, Get, 0, 0, true}},
    {"IDvVerificationReport", 22, {"_SetFromData", 12, Method, 1}},
    {"IDvVerifyReportAIM", 0, {"OverallGrade", 1, Get, 0, 0, true}},
    {"IDvVerifyReportAIM", 1, {"GradeContrast", 2, Get, 0, 0, true}},
    {"IDistributionValue", 0, {"Grade", 1, Get, 0, 0, true}},
    {"IDistributionValue", 7, {"_SetFromData", 8, Method, 1}},
};

// What one class of the library must show. The test also builds two texts from the row: the
// ProgID, by putting "Tamsyn." before the name, and the help text, by putting " Class" after it.
struct ClassRow {
    const char* name;
    const char* defaultInterface;
    const char* eventInterface;  // "" when none
    // Expects the hidden flag on the class in addition to the one that lets clients create it.
    bool hidden;
};

// The library must hold exactly as many classes as there are rows here, so a new class needs a
// row. The three connection classes name the same event interface, so one sink can serve them all.
const ClassRow kClasses[] = {
    {"ANSIScaledValue", "IANSIScaledValue", "", false},
    {"DvCoordinator", "IDvCoordinator", "_IDvCoordinatorEvents", false},
    {"DvDevice", "IDvDevice", "_IDvDeviceEvents", false},
    {"DvASCIIConnection", "IDvASCIIConnection", "_IDvConnectionEvents", false},
    {"DvDeviceCollection", "IDvDeviceCollection", "", false},
    {"DvLineQueue", "IDvLineQueue", "", false},
    {"DvDeviceRegistry", "IDvDeviceRegistry", "", false},
    {"CV7XX", "ICV7XX", "", false},
    {"DvDecodeReport", "IDvDecodeReport", "", false},
    {"DvImageReport", "IDvImageReport", "", false},
    {"DvCycleReport", "IDvCycleReport", "", false},
    {"DvReportConnection", "IDvReportConnection", "_IDvConnectionEvents", false},
    {"DvImageConnection", "IDvImageConnection", "_IDvConnectionEvents", false},
    {"DvVerificationReport", "IDvVerificationReport", "", false},
    {"DvCycleReportCollection", "IDvCycleReportCollection", "", false},
    {"DvVerifyReportAIM", "IDvVerifyReportAIM", "", false},
    {"DvVerifyReportANSI", "IDvVerifyReportANSI", "", false},
    {"DvVerifyReportIAQG", "IDvVerifyReportIAQG", "", false},
    {"DvVerifyReportQELS", "IDvVerifyReportQELS", "", true},
    {"DvVerifyReport", "IDvVerifyReport", "", false},
    {"DistributionValue", "IDistributionValue", "", false},
    {"ScaledValue", "IScaledValue", "", false},
    {"ANSIGradeValue", "IANSIGradeValue", "", false},
    {"StatusValue", "IStatusValue", "", false},
    {"DvVerifyReportISO", "IDvVerifyReportISO", "", false},
    {"DvVerifyReportISOAIM", "IDvVerifyReportISOAIM", "", false},
    {"DvVerifyReportDPM", "IDvVerifyReportDPM", "", false},
};

// What one interface of the library must show; its help text is the name followed by " Interface".
struct InterfaceRow {
    const char* name;
    // Only the direct base is named. Longer chains come from several rows: IDvImageConnection
    // leads to IDvReportConnection, which leads to IDvConnection.
    const char* base;  // "" for IDispatch
    // A dual interface can be called through its method table as well as through Invoke. The event
    // interfaces at the end of the table are not dual and are called through Invoke alone.
    bool dual;
    bool hidden;
};

// The row count must equal the library's, and the registration test below also counts on it. The
// order of the rows is free, because each one is looked up by name. IDvVerifyReportQELS is hidden,
// but IDvVerifyReportDPM, which derives from it, is not.
const InterfaceRow kInterfaces[] = {
    {"IDvCoordinator", "", true, false},
    {"IDvDevice", "", true, false},
    {"IDvConnection", "", true, false},
    {"IDvASCIIConnection", "IDvConnection", true, false},
    {"IDvReportConnection", "IDvConnection", true, false},
    {"IDvImageConnection", "IDvReportConnection", true, false},
    {"IDvLineQueue", "", true, false},
    {"IDvDeviceCollection", "", true, false},
    {"IDvDeviceRegistry", "", true, false},
    {"ICV7XX", "", true, false},
    {"IDvCycleReport", "", true, false},
    {"IDvDecodeReport", "", true, false},
    {"IDvImageReport", "", true, false},
    {"IDvVerificationReport", "", true, false},
    {"IDvCycleReportCollection", "", true, false},
    {"IDvVerifyReport", "", true, false},
    {"IDvVerifyReportAIM", "IDvVerifyReport", true, false},
    {"IDvVerifyReportANSI", "IDvVerifyReport", true, false},
    {"IDvVerifyReportIAQG", "IDvVerifyReport", true, false},
    {"IDvVerifyReportQELS", "IDvVerifyReport", true, true},
    {"IDvVerifyReportDPM", "IDvVerifyReportQELS", true, false},
    {"IDvVerifyReportISO", "IDvVerifyReport", true, false},
    {"IDvVerifyReportISOAIM", "IDvVerifyReport", true, false},
    {"IDistributionValue", "", true, false},
    {"IScaledValue", "", true, false},
    {"IStatusValue", "", true, false},
    {"IANSIScaledValue", "", true, false},
    {"IANSIGradeValue", "", true, false},
    {"_IDvCoordinatorEvents", "", false, false},
    {"_IDvDeviceEvents", "", false, false},
    {"_IDvConnectionEvents", "", false, false},
};

// Pairs in a vector and not a map, because the constants are compared by position. Values need not
// be unique or without gaps: VERTYPE_DPM and VERTYPE_QELS are both 4, and ELearnStatus has no 3.
// They are signed, and FAIL_ANY as -1 has every bit set, so it covers each single fail flag.
const std::vector<std::pair<const char*, std::vector<std::pair<const char*, LONG>>>> kEnumerations = {
    {"EOnlineStatus",
     {{"ONSTATUS_UNKNOWN", 0}, {"ONSTATUS_ONLINE", 1}, {"ONSTATUS_OFFLINE", 2}, {"ONSTATUS_ONLINE_PROTECTED", 3},
      {"ONSTATUS_ERROR", 4}}},
    {"EFreezeMode",
     {{"FM_ALL", 0}, {"FM_FAILED", 1}, {"FM_FREEZE_THIS", 2}, {"FM_FREEZE_NEXT_FAILED", 3},
      {"FM_FREEZE_LAST_FAILED", 4}}},
    {"EFailFlags", {{"FAIL_ANY", -1}, {"FAIL_DECODE", 1}, {"FAIL_LOCATE", 2}, {"FAIL_MATCH", 4}}},
    {"ERamDrive", {{"RAMDRV_FILES", 0}, {"RAMDRV_BIN", 1}}},
    {"EControlStatus",
     {{"CTRLSTATUS_TAKING", 1}, {"CTRLSTATUS_TAKEN", 2}, {"CTRLSTATUS_RELEASING", 3}, {"CTRLSTATUS_RELEASED", 4}}},
    {"EVerificationType",
     {{"VERTYPE_NONE", 0}, {"VERTYPE_AIM", 1}, {"VERTYPE_ANSI", 2}, {"VERTYPE_IAQG", 3}, {"VERTYPE_DPM", 4},
      {"VERTYPE_QELS", 4}, {"VERTYPE_ISO", 5}, {"VERTYPE_ISOAIM", 6}}},
    {"ELearnStatus",
     {{"LEARNSTATUS_FAILED", 0}, {"LEARNSTATUS_SUCC_1D", 1}, {"LEARNSTATUS_SUCC_2D", 2}, {"LEARNSTATUS_PHOTO", 4},
      {"LEARNSTATUS_UNKNOWN", 5}}},
    {"EDeviceAppMode",
     {{"AM_PRESENTATION", 0}, {"AM_MOTION", 1}, {"AM_STOPSCAN", 2}, {"AM_CONTINOUS", 3}, {"AM_QSET", 4},
      {"AM_REPEAT", 5}, {"AM_TEST", 6}}},
};

}  // namespace

TEST_F(TamsynTypeLib, LibraryAndEveryRegisteredClassMatchTheDescription) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    // A fatal assertion inside a helper only leaves the helper. This wrapper makes it end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(
        expectLibrary(lib.get(), LIBID_TAMSYNLib, "TAMSYNLib", "Norvale Corvane Reader Object Type Library"));

    // Every class as the registry names it: found in the library through its registered class key.
    const auto classes = typesByName(lib.get(), TKIND_COCLASS);
    // The loop below finds missing classes; this count finds the ones that the table does not
    // know.
    EXPECT_EQ(classes.size(), std::size(kClasses));
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.name);
        CLSID clsid{};
        // The class id comes from the registry through the ProgID and is then used to search the
        // library, so the two must agree on it for the loop to get any further.
        ASSERT_EQ(CLSIDFromProgID((std::string("Tamsyn.") + row.name).c_str(), &clsid), S_OK);
        // The class's own key has to name this library, since that is how a client that starts
        // from a class id finds the type information.
        EXPECT_EQ(nvreg::getString(HKEY_CLASSES_ROOT, "CLSID\\" + nvcom::guidToString(clsid) + "\\TypeLib", ""),
                  nvcom::guidToString(LIBID_TAMSYNLib));
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(clsid, info.put()), S_OK);
        std::string doc;
        EXPECT_EQ(docName(info.get(), MEMBERID_NIL, &doc), row.name);
        EXPECT_EQ(doc, std::string(row.name) + " Class");
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        // Compares all the flags at once, so an unexpected extra flag fails too.
        EXPECT_EQ(ta->wTypeFlags, TYPEFLAG_FCANCREATE | (row.hidden ? TYPEFLAG_FHIDDEN : 0));
        ASSERT_NO_FATAL_FAILURE(expectClassInterfaces(info.get(), row.defaultInterface, row.eventInterface));
    }
}

TEST_F(TamsynTypeLib, InterfacesListTheirMembersInMethodTableOrder) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    // Dual and event interfaces both appear under this kind, so one map serves both. It is not
    // const because the lookups below use [], which adds an empty entry for an unknown name.
    auto interfaces = typesByName(lib.get(), TKIND_DISPATCH);
    // Has to come before those lookups, as an entry added by one of them would change the size.
    EXPECT_EQ(interfaces.size(), std::size(kInterfaces));
    for (const InterfaceRow& row : kInterfaces) {
        SCOPED_TRACE(row.name);
        ComPtr<ITypeInfo> info = interfaces[row.name];
        // A name that the library lacks gives a null pointer here, and the test stops before using
        // it.
        ASSERT_TRUE(info);
        std::string doc;
        docName(info.get(), MEMBERID_NIL, &doc);
        EXPECT_EQ(doc, std::string(row.name) + " Interface");
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        EXPECT_EQ(static_cast<bool>(ta->wTypeFlags & TYPEFLAG_FDUAL), row.dual);
        EXPECT_EQ(static_cast<bool>(ta->wTypeFlags & TYPEFLAG_FHIDDEN), row.hidden);
        EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
        // An interface directly on IDispatch lists no implemented type, and a derived one lists
        // exactly its base.
        ASSERT_EQ(ta->cImplTypes, *row.base ? 1 : 0);
        if (*row.base) {
            INT flags = 0;
            ComPtr<ITypeInfo> base = implType(info.get(), 0, &flags);
            EXPECT_EQ(docName(base.get()), row.base);
            // A derived interface lists none of its base's members again, yet a late-bound caller
            // finds them by name through it (the base's first member here).
            TYPEATTR* ba = nullptr;
            ASSERT_EQ(base->GetTypeAttr(&ba), S_OK);
            // The kind of call belongs to the key because a property's get and put share one id.
            std::set<std::pair<MEMBERID, INVOKEKIND>> inherited;
            for (UINT i = 0; i < ba->cFuncs; ++i) {
                FUNCDESC* theirs = nullptr;
                ASSERT_EQ(base->GetFuncDesc(i, &theirs), S_OK);
                inherited.insert({theirs->memid, theirs->invkind});
            }
            for (UINT i = 0; i < ta->cFuncs; ++i) {
                FUNCDESC* mine = nullptr;
                ASSERT_EQ(info->GetFuncDesc(i, &mine), S_OK);
                // A repeated id and kind would hide the base's member from late-bound callers.
                // IDvASCIIConnection, for example, uses ids from 2 to 21, clear of the 1001 to
                // 1005 of IDvConnection.
                EXPECT_FALSE(inherited.count({mine->memid, mine->invkind})) << docName(info.get(), mine->memid);
            }
            // A base without members of its own has no function 0 to ask for.
            if (ba->cFuncs > 0) {
                FUNCDESC* first = nullptr;
                ASSERT_EQ(base->GetFuncDesc(0, &first), S_OK);
                // Kept in a variable because the array below only points into it.
                const std::string name = docName(base.get(), first->memid);
                const char* names[] = {name.c_str()};
                MEMBERID id = MEMBERID_NIL;
                // Asks the derived interface for a name that only its base describes. For
                // IDvASCIIConnection this is Disconnect, which must come back as 1001.
                EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK) << name;
                EXPECT_EQ(id, first->memid);
            }
        }
    }

    for (const auto& [name, members] : completeInterfaces()) {
        SCOPED_TRACE(name);
        ComPtr<ITypeInfo> info = interfaces[name];
        ASSERT_TRUE(info);
        // Compares the full list, so these interfaces may have neither more nor fewer members than
        // written above.
        expectMembers(info.get(), members);
    }
    for (const Spot& spot : kSpots) {
        SCOPED_TRACE(spot.iface);
        // Checked before the pointer is used, because [] gives an empty entry for a name that is
        // not there.
        ASSERT_TRUE(interfaces[spot.iface]);
        expectMember(interfaces[spot.iface].get(), spot.index, spot.member);
    }
    TYPEATTR* common = nullptr;
    ASSERT_EQ(interfaces["IDvVerifyReport"]->GetTypeAttr(&common), S_OK);
    // This interface has no list of its own above; its size is what is held fixed here. The count
    // covers its own members only.
    EXPECT_EQ(common->cFuncs, 28) << "the members every verification report shares";
    TYPEATTR* dpm = nullptr;
    ASSERT_EQ(interfaces["IDvVerifyReportDPM"]->GetTypeAttr(&dpm), S_OK);
    EXPECT_EQ(dpm->cFuncs, 0) << "the DPM interface adds nothing";
}

TEST_F(TamsynTypeLib, EnumerationsCarryTheirConstants) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    auto enums = typesByName(lib.get(), TKIND_ENUM);
    EXPECT_EQ(enums.size(), kEnumerations.size());
    for (const auto& [name, constants] : kEnumerations) {
        SCOPED_TRACE(name);
        ComPtr<ITypeInfo> info = enums[name];
        ASSERT_TRUE(info);
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        // The constants are declared as 32-bit signed integers, which is also why their values are
        // read through lVal below.
        EXPECT_EQ(ta->tdescAlias.vt, VT_I4);
        // Fatal, because the loop runs over the table's length and would otherwise ask for
        // constants that the library does not have.
        ASSERT_EQ(ta->cVars, constants.size());
        for (UINT i = 0; i < constants.size(); ++i) {
            VARDESC* v = nullptr;
            ASSERT_EQ(info->GetVarDesc(i, &v), S_OK);
            // The position must match as well as the name, so reordering an enumeration in the
            // library fails here.
            EXPECT_EQ(docName(info.get(), v->memid), constants[i].first);
            EXPECT_EQ(v->lpvarValue->lVal, constants[i].second) << constants[i].first;
        }
    }
}

// A client that knows only the ProgID and names: it finds the method and the event through the
// type information, calls the one and gets the other, and reads the camera's name by name too.
TEST_F(TamsynTypeLib, LateBoundClientSetsTheFocusAndHearsOfIt) {
    TEST_PRIVATE_NETWORK();
    ::unsetenv("NORVALE_DISCOVERY_PORT");
    camsim::CameraConfig cfg;
    // The same address is given to the focus call below, and the name set next is the one expected
    // back at the end. Finding it there shows that the device object really took it from this
    // camera.
    cfg.address = "127.0.0.2";
    cfg.name = "CAM-LATE";
    cfg.announceIntervalMs = 0;
    cfg.reportPort = cfg.imagePort = -1;
    camsim::Camera camera(cfg);
    ASSERT_TRUE(camera.start());

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID("Tamsyn.DvCoordinator", &clsid), S_OK);
    ComPtr<IDispatch> coordinator;
    // Asks for IDispatch alone. From here on everything goes through type information and Invoke,
    // as it does for a script client.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IDispatch::IID_, coordinator.putVoid()), S_OK);
    UINT count = 0;
    ASSERT_EQ(coordinator->GetTypeInfoCount(&count), S_OK);
    // IDispatch answers 1 when it offers type information and 0 when it has none, so the next call
    // depends on this.
    ASSERT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(coordinator->GetTypeInfo(0, 0, info.put()), S_OK);

    // The event interface: the class's source interface in the same library.
    ComPtr<ITypeLib> lib;
    // Goes from the object to its library and not through the fixture's load, which shows that a
    // client holding only the object can find the events.
    ASSERT_EQ(info->GetContainingTypeLib(lib.put(), nullptr), S_OK);
    ComPtr<ITypeInfo> cls;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(clsid, cls.put()), S_OK);
    INT flags = 0;
    // A class lists its default interface at index 0 and its event interface at 1. The flag check
    // confirms that this one is a source, which the class calls and does not implement.
    ComPtr<ITypeInfo> events = implType(cls.get(), 1, &flags);
    ASSERT_TRUE(flags & IMPLTYPEFLAG_FSOURCE);
    TYPEATTR* ea = nullptr;
    ASSERT_EQ(events->GetTypeAttr(&ea), S_OK);
    // The id is needed to connect the sink, to make it answer for this interface and to disconnect
    // it again.
    const IID eventIid = ea->guid;
    const char* eventName = "OnDeviceFocus";
    MEMBERID onFocus = MEMBERID_NIL;
    ASSERT_EQ(events->GetIDsOfNames(&eventName, 1, &onFocus), S_OK);

    // Declared before the sink, whose handler refers to it, so it outlives the sink.
    std::vector<ComPtr<IDispatch>> focused;
    ComPtr<IDispatch> sink = nvcom::makeDispatchSink(eventIid, [&](DISPID id, DISPPARAMS* p) {
        const VARIANT* device = nvcom::eventArg(p, 0);
        // The sink gets every event of the interface, so the id is checked first, then that the
        // first argument really is an object. The device is stored because it is used after the
        // handler has returned.
        if (id == onFocus && device && device->vt == VT_DISPATCH) focused.push_back(ComPtr<IDispatch>(device->pdispVal));
    });
    DWORD cookie = 0;
    // The cookie is the only handle to this connection, and the disconnect at the end needs it.
    ASSERT_EQ(nvcom::adviseSink(coordinator.get(), eventIid, sink.get(), &cookie), S_OK);

    // Written in lower case on purpose: names are matched without regard to case, so this must
    // find DeviceFocusSet.
    const char* method = "devicefocusset";
    MEMBERID setFocus = MEMBERID_NIL;
    ASSERT_EQ(info->GetIDsOfNames(&method, 1, &setFocus), S_OK);
    // DeviceFocusSet takes three arguments. S_OK only says that the call was accepted; whether the
    // focus changed is learned from the event.
    ASSERT_EQ(nvcom::invokeById(coordinator.get(), setFocus, DISPATCH_METHOD,
                                {Variant("127.0.0.2"), Variant(""), Variant("")}, nullptr),
              S_OK);
    // The event is delivered while messages are pumped, so a plain sleep would not do here. The
    // wait ends as soon as a device arrives.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !focused.empty(); }, kWait));

    // The device, by name through its own type information.
    ComPtr<ITypeInfo> deviceInfo;
    // The device describes itself, so the id of Name is looked up in its own interface. The
    // coordinator's ids would not fit: its id 1 is DeviceFocusSet.
    ASSERT_EQ(focused[0]->GetTypeInfo(0, 0, deviceInfo.put()), S_OK);
    const char* property = "Name";
    MEMBERID nameId = MEMBERID_NIL;
    ASSERT_EQ(deviceInfo->GetIDsOfNames(&property, 1, &nameId), S_OK);
    Variant deviceName;
    ASSERT_EQ(nvcom::invokeById(focused[0].get(), nameId, DISPATCH_PROPERTYGET, {}, &deviceName), S_OK);
    EXPECT_EQ(nvcom::toString(deviceName.bstrVal), "CAM-LATE");
    // The handler refers to local variables, so it is disconnected before they go out of scope.
    EXPECT_EQ(nvcom::unadviseSink(coordinator.get(), eventIid, cookie), S_OK);
}

// Unregistering takes away exactly the library's keys and those of its interfaces; registering
// puts the same ones back.
TEST_F(TamsynTypeLib, RegistrationWritesAndRemovesTheLibraryKeys) {
    // The library's key has to stay first, because the version path below is built from owned[0].
    std::vector<std::string> owned = {"TypeLib\\" + nvcom::guidToString(LIBID_TAMSYNLib)};
    {
        // The inner block lets go of the library and its type descriptions before the module is
        // asked to unregister.
        ComPtr<ITypeLib> lib = load();
        ASSERT_TRUE(lib);
        // Each interface, event interfaces included, has a key of its own under Interface, named
        // by its id.
        for (const auto& [name, info] : typesByName(lib.get(), TKIND_DISPATCH)) {
            TYPEATTR* ta = nullptr;
            ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
            owned.push_back("Interface\\" + nvcom::guidToString(ta->guid));
        }
    }
    // A line is a key path followed by "|" and a value, or by a backslash and a subkey. Requiring
    // one of the two after the key keeps out another key that merely starts with the same text.
    auto isOwned = [&](const std::string& line) {
        for (const std::string& key : owned)
            if (line.starts_with(key + "|") || line.starts_with(key + "\\")) return true;
        return false;
    };
    // Taken before anything is removed, as both later comparisons are made against it.
    const std::vector<std::string> registered = typeLibKeys();
    const std::string version = owned[0] + "\\1.0";
    // Three lines that must be there to begin with: the title, the platform's subkey and the
    // flags. Without them, the comparison after unregistering could pass with nothing ever
    // registered.
    for (const std::string& line : {version + "|=Norvale Corvane Reader Object Type Library", version + "\\0\\linux64|",
                                    version + "\\FLAGS|=0"})
        EXPECT_NE(std::find(registered.begin(), registered.end(), line), registered.end()) << line;

    ASSERT_EQ(nvcom::callModuleEntry(tamsyntest::modulePath(), "DllUnregisterServer"), S_OK);
    std::vector<std::string> expected;
    // Keeps the order, so the result can be compared directly with a new listing. Equality then
    // proves two things at once: the library's own lines are gone, and every other line is
    // untouched.
    std::copy_if(registered.begin(), registered.end(), std::back_inserter(expected),
                 [&](const std::string& l) { return !isOwned(l); });
    EXPECT_EQ(typeLibKeys(), expected);
    // One key for the library and one for each row of the interface table, 32 in all. A smaller
    // number would mean that the check above had covered only part of them.
    EXPECT_EQ(owned.size(), 1 + std::size(kInterfaces));

    // Also leaves the module registered for tests that run after this one.
    ASSERT_EQ(tamsyntest::registerTamsyn(), S_OK);
    // The same lines in the same order as at the start, so a round trip neither loses a key nor
    // leaves an extra one.
    EXPECT_EQ(typeLibKeys(), registered);
}
