// The report and value interfaces member by member: the type library lists every member as the
// object model's description gives it (typelib_report_members.h), the interfaces' method tables
// keep the same order, and a late-bound client that calls every property get by name through the
// type information reads what a compiled client reads through the method table, for a record of
// every verification standard.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/record.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"
#include "tamsyn/tests/tamsyn_typelib_testing.h"
#include "tamsyn/tests/typelib_report_members.h"

using nvcom::ComPtr;
using nvcom::Variant;
using reporttable::Row;
using tamsyntest::TamsynTypeLib;

namespace {

// The methods of IUnknown and IDispatch come before an interface's own.
constexpr int kDispatchSlots = 7;

INVOKEKIND invokeKind(reporttable::Kind k) {
    return k == reporttable::Get ? INVOKE_PROPERTYGET : k == reporttable::Put ? INVOKE_PROPERTYPUT : INVOKE_FUNC;
}

// The parameters of a description in the letters of the table.
std::string paramLetters(const FUNCDESC* f) {
    std::string out;
    for (SHORT k = 0; k < f->cParams; ++k) {
        const USHORT flags = f->lprgelemdescParam[k].paramdesc.wParamFlags;
        out += (flags & PARAMFLAG_FOUT) ? 'o' : (flags & PARAMFLAG_FOPT) ? 'p' : 'i';
    }
    return out;
}

void expectRow(ITypeInfo* info, UINT index, const Row& want) {
    SCOPED_TRACE(want.name + " at " + std::to_string(index));
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(index, &f), S_OK);
    EXPECT_EQ(tamsyntest::docName(info, f->memid), want.name);
    EXPECT_EQ(f->memid, want.id);
    EXPECT_EQ(f->invkind, invokeKind(want.kind));
    EXPECT_EQ(paramLetters(f), want.params);
    EXPECT_EQ(f->cParamsOpt, static_cast<SHORT>(std::count(want.params.begin(), want.params.end(), 'p')));
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, want.ret);
    EXPECT_EQ(f->oVft, static_cast<SHORT>(index));
    info->ReleaseFuncDesc(f);
}

// Two values of the same get: same type and same contents (arrays element by element, numbers
// bit by bit, so that a NaN equals itself).
bool sameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    if (a.vt & VT_ARRAY) {
        SAFEARRAY* x = a.parray;
        SAFEARRAY* y = b.parray;
        if (!x || !y) return x == y;
        if (SafeArrayGetDim(x) != SafeArrayGetDim(y) || SafeArrayGetElemsize(x) != SafeArrayGetElemsize(y))
            return false;
        for (UINT d = 1; d <= SafeArrayGetDim(x); ++d) {
            LONG lx = 0, ly = 0, ux = 0, uy = 0;
            SafeArrayGetLBound(x, d, &lx);
            SafeArrayGetLBound(y, d, &ly);
            SafeArrayGetUBound(x, d, &ux);
            SafeArrayGetUBound(y, d, &uy);
            if (lx != ly || ux != uy) return false;
        }
        return std::memcmp(x->pvData, y->pvData, SafeArrayElementCount(x) * SafeArrayGetElemsize(x)) == 0;
    }
    switch (a.vt) {
    case VT_EMPTY: return true;
    case VT_BSTR:
        return (a.bstrVal == nullptr) == (b.bstrVal == nullptr) &&
               nvcom::toString(a.bstrVal) == nvcom::toString(b.bstrVal);
    case VT_I2:
    case VT_BOOL: return a.iVal == b.iVal;
    case VT_I4: return a.lVal == b.lVal;
    case VT_R4: return std::memcmp(&a.fltVal, &b.fltVal, sizeof a.fltVal) == 0;
    case VT_R8:
    case VT_DATE: return std::memcmp(&a.dblVal, &b.dblVal, sizeof a.dblVal) == 0;
    default: ADD_FAILURE() << "no comparison for type " << a.vt; return false;
    }
}

ComPtr<IUnknown> identity(IUnknown* p) {
    ComPtr<IUnknown> u;
    EXPECT_EQ(p->QueryInterface(IUnknown::IID_, u.putVoid()), S_OK);
    return u;
}

// Calls every property get of an interface both ways and compares; an object result is walked
// the same way through the interface it comes through (or compared by identity when that is no
// report or value interface). late and early are the objects each way reads (the same object for
// embedded reports, two made alike for value objects).
class Walker {
public:
    explicit Walker(ITypeLib* lib) : m_types(tamsyntest::typesByName(lib, TKIND_DISPATCH)) {}

    void walk(const std::string& iface, IUnknown* late, IUnknown* early, int depth = 0) {
        SCOPED_TRACE(iface);
        ASSERT_LT(depth, 4) << "objects within objects end with the value objects";
        const std::vector<Row>* rows = reporttable::membersOf(iface);
        ComPtr<ITypeInfo> info = m_types[iface];
        ASSERT_TRUE(rows && info);
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        ComPtr<IDispatch> lateI, earlyI;
        ASSERT_EQ(late->QueryInterface(ta->guid, lateI.putVoid()), S_OK);
        ASSERT_EQ(early->QueryInterface(ta->guid, earlyI.putVoid()), S_OK);
        for (const Row& row : *rows)
            if (row.early.call) compareGet(info.get(), row, lateI.get(), earlyI.get(), depth);
    }

private:
    void compareGet(ITypeInfo* info, const Row& row, IDispatch* lateI, IDispatch* earlyI, int depth) {
        SCOPED_TRACE(row.name);
        const char* name = row.name.c_str();
        MEMBERID id = MEMBERID_NIL;
        ASSERT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK);
        EXPECT_EQ(id, row.id);
        // Arguments travel last first.
        std::vector<Variant> args(row.early.args.rbegin(), row.early.args.rend());
        DISPPARAMS params;
        params.rgvarg = args.empty() ? nullptr : args.data();
        params.cArgs = static_cast<UINT>(args.size());
        Variant late;
        EXCEPINFO ex{};
        HRESULT lateHr = info->Invoke(lateI, id, DISPATCH_PROPERTYGET, &params, &late, &ex, nullptr);
        if (lateHr == DISP_E_EXCEPTION) lateHr = ex.scode;
        SysFreeString(ex.bstrSource);
        SysFreeString(ex.bstrDescription);
        SysFreeString(ex.bstrHelpFile);
        Variant early;
        const HRESULT earlyHr = row.early.call(earlyI, &early);
        ASSERT_EQ(lateHr, earlyHr);
        if (FAILED(earlyHr)) return;
        if (!row.object) {
            EXPECT_TRUE(sameValue(late, early)) << "types " << late.vt << " and " << early.vt;
            return;
        }
        ASSERT_EQ(late.vt, VT_DISPATCH);
        ASSERT_EQ(early.vt, VT_DISPATCH);
        ASSERT_EQ(late.pdispVal == nullptr, early.pdispVal == nullptr);
        if (!late.pdispVal) return;
        if (reporttable::membersOf(row.object)) walk(row.object, late.pdispVal, early.pdispVal, depth + 1);
        else EXPECT_EQ(identity(late.pdispVal).get(), identity(early.pdispVal).get());
    }

    std::map<std::string, ComPtr<ITypeInfo>> m_types;
};

}  // namespace

namespace {

// How many members an interface inherits: those its bases describe, reached through the type
// each implements.
UINT inheritedCount(ITypeInfo* info) {
    UINT count = 0;
    ComPtr<ITypeInfo> at(info);
    for (int depth = 0; depth < 8; ++depth) {
        HREFTYPE ref = 0;
        ComPtr<ITypeInfo> base;
        if (FAILED(at->GetRefTypeOfImplType(0, &ref)) || FAILED(at->GetRefTypeInfo(ref, base.put()))) return count;
        TYPEATTR* ta = nullptr;
        EXPECT_EQ(base->GetTypeAttr(&ta), S_OK);
        count += ta->cFuncs;
        at = base;
    }
    ADD_FAILURE() << "a chain of bases without an end";
    return count;
}

}  // namespace

// The table lists an interface's members after its bases' ones; the type information describes
// the interface's own, its first own member at slot 0.
TEST_F(TamsynTypeLib, ReportAndValueInterfacesListEveryMemberAsDescribed) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    auto types = tamsyntest::typesByName(lib.get(), TKIND_DISPATCH);
    for (const auto& [name, rows] : reporttable::interfaces()) {
        SCOPED_TRACE(name);
        ComPtr<ITypeInfo> info = types[name];
        ASSERT_TRUE(info);
        TYPEATTR* ta = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
        const UINT inherited = inheritedCount(info.get());
        ASSERT_LE(inherited, rows.size());
        EXPECT_EQ(ta->cFuncs, rows.size() - inherited);
        for (UINT i = 0; inherited + i < rows.size() && i < ta->cFuncs; ++i)
            expectRow(info.get(), i, rows[inherited + i]);
    }
}

// What a compiled client calls: the interface's own method table, in the same order.
TEST(ReportInterfaces, MethodTablesKeepTheDescribedOrder) {
    for (const auto& [name, rows] : reporttable::interfaces()) {
        SCOPED_TRACE(name);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].slot, kDispatchSlots + static_cast<int>(i)) << rows[i].name;
    }
}

TEST_F(TamsynTypeLib, EveryGetByNameReadsWhatTheMethodTableReads) {
    ComPtr<ITypeLib> lib = load();
    ASSERT_TRUE(lib);
    struct Case {
        int32_t type;
        std::vector<const char*> verifyInterfaces;  // besides the common one
    };
    const Case cases[] = {
        {camsim::kVerifyNone, {}},
        {camsim::kVerifyAIM, {"IDvVerifyReportAIM"}},
        {camsim::kVerifyANSI, {"IDvVerifyReportANSI"}},
        {camsim::kVerifyIAQG, {"IDvVerifyReportIAQG"}},
        {camsim::kVerifyDPM, {"IDvVerifyReportQELS", "IDvVerifyReportDPM"}},
        {camsim::kVerifyISO, {"IDvVerifyReportISO"}},
        {camsim::kVerifyISOAIM, {"IDvVerifyReportISOAIM"}},
    };
    Walker walker(lib.get());
    for (const Case& c : cases) {
        SCOPED_TRACE("verification type " + std::to_string(c.type));
        ComPtr<IDvCycleReport> report = tamsyntest::reportOf(camsim::sampleRecord(c.type, 4, 3));
        ASSERT_TRUE(report);
        walker.walk("IDvCycleReport", report.get(), report.get());
        ComPtr<IDvVerifyReport> verify;
        ASSERT_EQ(report->get_VerifyReport(verify.put()), S_OK);
        ASSERT_TRUE(verify);
        for (const char* iface : c.verifyInterfaces) walker.walk(iface, verify.get(), verify.get());
    }
}
