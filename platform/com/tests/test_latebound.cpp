// Late-bound calls a host gets wrong: argument arrays that are not there, references that point
// nowhere or back at themselves, names a member does not have. The object's own IDispatch and its
// interface's type information refuse each with the dispatch error and name the faulty argument
// by its place in the caller's array, and no member is reached.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/com/tests/com_testing.h"
#include "platform/com/typelib.h"
#include "testsupport/testsupport.h"
#include "testsupport/typelib_testing.h"

using nvcom::ComPtr;
using nvcom::Variant;

namespace {

std::string modulePath() { return testsupport::binDir() + "/libcomtest_server.so"; }

constexpr UINT kUntouched = 0xDEADBEEF;

// A call as the host lays it out: rgvarg in the dispatch order (last argument first), named
// arguments first of all. fill may point arguments at each other once they have their place.
struct Call {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<Variant> args;
    std::vector<DISPID> names;
    std::function<void(std::vector<VARIANT>&)> fill = nullptr;
    bool argsMissing = false;   // cArgs says there are arguments; rgvarg is null
    bool namesMissing = false;  // cNamedArgs says there are names; rgdispidNamedArgs is null
};

struct Expected {
    HRESULT hr;
    UINT argErr;
};

Variant nullRef(VARTYPE vt) {
    Variant v;
    v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
    v.byref = nullptr;
    return v;
}

// Invokes a call through invoke (the object's or its type information's) and reports what came back.
Expected run(const Call& c, const std::function<HRESULT(DISPPARAMS*, UINT*)>& invoke) {
    std::vector<VARIANT> rgvarg(c.args.begin(), c.args.end());  // shallow: c.args owns the values
    if (c.fill) c.fill(rgvarg);
    std::vector<DISPID> names = c.names;
    DISPPARAMS p;
    p.rgvarg = c.argsMissing || rgvarg.empty() ? nullptr : rgvarg.data();
    p.cArgs = static_cast<UINT>(c.args.size());
    p.rgdispidNamedArgs = c.namesMissing || names.empty() ? nullptr : names.data();
    p.cNamedArgs = c.namesMissing ? 1 : static_cast<UINT>(names.size());
    UINT argErr = kUntouched;
    const HRESULT hr = invoke(&p, &argErr);
    return {hr, argErr};
}

std::vector<std::pair<Call, Expected>> malformedCalls() {
    const DISPID put = DISPID_PROPERTYPUT;
    static LONG slot = 0;  // a good reference beside a bad one
    Variant goodRef;
    goodRef.vt = VT_BYREF | VT_I4;
    goodRef.plVal = &slot;
    auto pointAtSelf = [](std::vector<VARIANT>& a) { a[0].pvarVal = &a[0]; };
    auto holdsNullText = [](std::vector<VARIANT>& a) {
        static VARIANT inner;
        inner.vt = VT_BYREF | VT_BSTR;
        inner.pbstrVal = nullptr;
        a[0].pvarVal = &inner;
    };
    return {
        {{"arguments counted, no array", 3, DISPATCH_METHOD, {Variant(1), Variant(2.0)}, {}, nullptr, true},
         {E_INVALIDARG, kUntouched}},
        {{"a name counted, no names", 1, DISPATCH_PROPERTYPUT, {Variant(1)}, {}, nullptr, false, true},
         {E_INVALIDARG, kUntouched}},
        {{"a long by a null reference", 1, DISPATCH_PROPERTYPUT, {nullRef(VT_I4)}, {put}}, {DISP_E_TYPEMISMATCH, 0}},
        {{"a text by a null reference", 2, DISPATCH_PROPERTYPUT, {nullRef(VT_BSTR)}, {put}},
         {DISP_E_TYPEMISMATCH, 0}},
        {{"an object by a null reference", 4, DISPATCH_METHOD, {nullRef(VT_DISPATCH)}}, {DISP_E_TYPEMISMATCH, 0}},
        {{"an out VARIANT by a null reference", 5, DISPATCH_METHOD, {goodRef, nullRef(VT_VARIANT), Variant(1234)}},
         {DISP_E_TYPEMISMATCH, 1}},
        {{"an out long by a null reference", 5, DISPATCH_METHOD, {nullRef(VT_I4), goodRef, Variant(1234)}},
         {DISP_E_TYPEMISMATCH, 0}},
        {{"a VARIANT reference to itself", 4, DISPATCH_METHOD, {nullRef(VT_VARIANT)}, {}, pointAtSelf},
         {DISP_E_TYPEMISMATCH, 0}},
        {{"a VARIANT reference holding a null reference", 4, DISPATCH_METHOD, {nullRef(VT_VARIANT)}, {}, holdsNullText},
         {DISP_E_TYPEMISMATCH, 0}},
        {{"a write's value under another name", 1, DISPATCH_PROPERTYPUT, {Variant(1)}, {7}}, {DISP_E_PARAMNOTFOUND, 0}},
        {{"more arguments than the write takes", 1, DISPATCH_PROPERTYPUT, {Variant(1), Variant(2)}, {put, 3}},
         {DISP_E_BADPARAMCOUNT, kUntouched}},
        // Add(amount, [scale = 1]): the caller passed one argument, so it is argument 0.
        {{"a bad argument before a left-out default", 3, DISPATCH_METHOD, {Variant("x")}},
         {DISP_E_TYPEMISMATCH, 0}},
    };
}

class LateBoundFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(typelibtest::registerModule(modulePath()), S_OK);
        ASSERT_EQ(nvcom::createByClsid(CLSID_Counter, &m_counter), S_OK);
    }
    LONG value() {
        LONG v = -1;
        m_counter->get_Value(&v);
        return v;
    }
    ComPtr<ICounter> m_counter;
};

}  // namespace

TEST_F(LateBoundFaults, MalformedCallsAreRefusedByTheObjectAndItsTypeInformation) {
    ComPtr<IDispatch> d = m_counter.as<IDispatch>();
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(m_counter->GetTypeInfo(0, 0, info.put()), S_OK);
    for (const auto& entry : malformedCalls()) {
        const Call& call = entry.first;  // named, as lambdas cannot capture a structured binding
        const Expected& want = entry.second;
        SCOPED_TRACE(call.what);
        Variant result;
        const Expected byObject = run(call, [&](DISPPARAMS* p, UINT* e) {
            return d->Invoke(call.id, GUID_NULL, 0, call.flags, p, &result, nullptr, e);
        });
        EXPECT_EQ(byObject.hr, want.hr) << "through the object";
        EXPECT_EQ(byObject.argErr, want.argErr) << "through the object";
        const Expected byInfo = run(call, [&](DISPPARAMS* p, UINT* e) {
            return info->Invoke(static_cast<ICounter*>(m_counter.get()), call.id, call.flags, p, &result, nullptr, e);
        });
        EXPECT_EQ(byInfo.hr, want.hr) << "through the type information";
        EXPECT_EQ(byInfo.argErr, want.argErr) << "through the type information";
        EXPECT_EQ(value(), 0) << "no member was reached";
    }
}

TEST_F(LateBoundFaults, NoNamesToLookUpIsAnInvalidArgument) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(m_counter->GetTypeInfo(0, 0, info.put()), S_OK);
    const char* names[] = {"Value"};
    DISPID id = 12345;
    EXPECT_EQ(m_counter->GetIDsOfNames(GUID_NULL, names, 0, 0, &id), E_INVALIDARG);
    EXPECT_EQ(id, 12345) << "nothing written for no names";
    EXPECT_EQ(info->GetIDsOfNames(names, 0, &id), E_INVALIDARG);
}

// An event interface's type information calls a sink's own Invoke; a call it cannot read never
// reaches the sink.
TEST_F(LateBoundFaults, EventTypeInformationChecksTheCallBeforeTheSink) {
    ComPtr<ITypeLib> lib = typelibtest::loadRegistered(LIBID_CounterLib);
    ASSERT_TRUE(lib);
    ComPtr<ITypeInfo> events;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(_ICounterEvents::IID_, events.put()), S_OK);
    int calls = 0;
    ComPtr<IDispatch> sink = nvcom::makeDispatchSink(_ICounterEvents::IID_, [&](DISPID, DISPPARAMS*) { ++calls; });
    const std::pair<Call, Expected> cases[] = {
        {{"an argument counted, no array", DISPID_OnChanged, DISPATCH_METHOD, {Variant(1)}, {}, nullptr, true},
         {E_INVALIDARG, kUntouched}},
        {{"a long by a null reference", DISPID_OnChanged, DISPATCH_METHOD, {nullRef(VT_I4)}},
         {DISP_E_TYPEMISMATCH, 0}},
        {{"more arguments than the event has", DISPID_OnChanged, DISPATCH_METHOD, {Variant(1), Variant(2)}},
         {DISP_E_BADPARAMCOUNT, kUntouched}},
        {{"no such event", 99, DISPATCH_METHOD, {Variant(1)}}, {DISP_E_MEMBERNOTFOUND, kUntouched}},
    };
    for (const auto& entry : cases) {
        const Call& call = entry.first;
        const Expected& want = entry.second;
        SCOPED_TRACE(call.what);
        const Expected got = run(call, [&](DISPPARAMS* p, UINT* e) {
            return events->Invoke(sink.get(), call.id, call.flags, p, nullptr, nullptr, e);
        });
        EXPECT_EQ(got.hr, want.hr);
        EXPECT_EQ(got.argErr, want.argErr);
    }
    EXPECT_EQ(calls, 0);
}
