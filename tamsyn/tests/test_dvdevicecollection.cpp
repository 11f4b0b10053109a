// The device collection: indexes by number, object and name, the refusals with their texts, and
// the enumerator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "platform/com/object.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "tamsyn/namedobjcollimpl.h"
#include "testsupport/testsupport.h"

namespace {

// A stand-in camera: only its Name means anything to the collection.
class NamedItem : public nvcom::ComObjectRoot, public IDvDevice {
public:
    // IDispatch is answered through IDvDevice, the same route disp() takes with its cast, so an
    // item handed over as a plain dispatch pointer can still be asked for its device interface.
    NV_COM_MAP_BEGIN(NamedItem)
    NV_COM_ENTRY(IDvDevice)
    NV_COM_ENTRY_VIA(IDispatch, IDvDevice)
    NV_COM_MAP_END()

    std::string name;

    // These stubs refuse late binding on the item itself. The late-bound calls further down go
    // through the collection's IDispatch, so none of them needs an answer here.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const char**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    // An unnamed item succeeds with a null BSTR, which by COM convention is an empty string;
    // names() therefore lists it as "". The caller owns the string that comes back.
    HRESULT get_Name(BSTR* p) override {
        *p = name.empty() ? nullptr : nvcom::allocBstr(name);
        return S_OK;
    }
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT get_NetworkName(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_NetworkName(BSTR) override { return E_NOTIMPL; }
    HRESULT get_ASCIIConnection(IDvASCIIConnection**) override { return E_NOTIMPL; }
    HRESULT put_ASCIIConnection(IDvASCIIConnection*) override { return E_NOTIMPL; }
    HRESULT get_OnlineStatus(LONG*) override { return E_NOTIMPL; }
    HRESULT put_OnlineStatus(LONG) override { return E_NOTIMPL; }
    HRESULT get_IPAddress(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_IPAddress(BSTR) override { return E_NOTIMPL; }
    HRESULT get_TimeStamp(LONG*) override { return E_NOTIMPL; }
    HRESULT put_TimeStamp(LONG) override { return E_NOTIMPL; }
    HRESULT RefreshInfo() override { return E_NOTIMPL; }
    HRESULT ConnectASCII(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT DisconnectAll() override { return E_NOTIMPL; }
    HRESULT _UpdateFromData(LONG_PTR) override { return E_NOTIMPL; }
    HRESULT ConnectReports(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT ConnectImages(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT get_ReportConnection(IDvReportConnection**) override { return E_NOTIMPL; }
    HRESULT put_ReportConnection(IDvReportConnection*) override { return E_NOTIMPL; }
    HRESULT get_ImageConnection(IDvImageConnection**) override { return E_NOTIMPL; }
    HRESULT put_ImageConnection(IDvImageConnection*) override { return E_NOTIMPL; }
    HRESULT get_CountCycle(LONG*) override { return E_NOTIMPL; }
    HRESULT get_CountPassed(LONG*) override { return E_NOTIMPL; }
    HRESULT get_CountAlarms(LONG*) override { return E_NOTIMPL; }
    HRESULT get_NumNetworkConnections(LONG*) override { return E_NOTIMPL; }
    HRESULT get_NameOfController(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_HaveControl(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_DirtyBits(LONG*) override { return E_NOTIMPL; }
    HRESULT FilesSend(LONG, VARIANT) override { return E_NOTIMPL; }
    HRESULT get_SoftwareVersion(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_TimeSinceLastRefresh(LONG*) override { return E_NOTIMPL; }
    HRESULT get_SoftwareCapability(BSTR*) override { return E_NOTIMPL; }
};

// Hands back an item with a single reference. makeObject's own reference keeps the object alive
// until the ComPtr has taken one, and only then is it released; releasing first would destroy the
// object before the pointer could hold it. The check is EXPECT because ASSERT cannot be used in a
// function that returns a value.
nvcom::ComPtr<IDvDevice> makeItem(const std::string& name) {
    nvcom::ComObject<NamedItem>* p = nullptr;
    EXPECT_EQ(nvcom::makeObject(&p), S_OK);
    p->name = name;
    nvcom::ComPtr<IDvDevice> d(static_cast<IDvDevice*>(p));
    p->Release();
    return d;
}

// A plain upcast that adds no reference, so the result may be used only while the ComPtr passed in
// still holds the item.
IDispatch* disp(const nvcom::ComPtr<IDvDevice>& d) { return static_cast<IDispatch*>(d.get()); }

// Reads the reference count without changing it: with two holders, AddRef makes it 3 and Release
// returns 2. Meant for comparing counts before and after a step.
ULONG refs(IUnknown* u) {
    u->AddRef();
    return u->Release();
}

class TamsynDeviceCollection : public ::testing::Test {
protected:
    void SetUp() override {
        // Registration has to come first, because the next line finds the class by its CLSID. A
        // failure of either ASSERT in SetUp keeps the test body from running on a null collection.
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvDeviceCollection, &coll), S_OK);
    }

    // The call's result and the description of the error information it left.
    void expectRefusal(HRESULT got, HRESULT hr, const char* text) {
        // The refused call has already run as an argument, so the error information taken below is
        // the one it left. The ASSERT leaves only this helper, and the calling test carries on.
        EXPECT_EQ(got, hr);
        nvcom::ErrorDetails d;
        ASSERT_TRUE(nvcom::takeErrorInfo(&d)) << text;
        EXPECT_EQ(d.description, text);
        EXPECT_EQ(d.source, "Tamsyn.DvDeviceCollection.1");
        // The guid is that of the item interface, not of the collection's own.
        EXPECT_EQ(d.guid, IID_IDvDevice);
    }

    // Reads the contents through the public calls, in collection order. Indexes start at 1, so the
    // loop runs up to and including the count.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        LONG n = 0;
        coll->get_Count(&n);
        for (LONG i = 1; i <= n; ++i) {
            nvcom::ComPtr<IDvDevice> d;
            EXPECT_EQ(coll->get_Item(nvcom::Variant(i), d.put()), S_OK);
            nvcom::Bstr name;
            d->get_Name(name.put());
            out.push_back(name.str());
        }
        return out;
    }

    nvcom::ComPtr<IDvDeviceCollection> coll;
};

}  // namespace

TEST_F(TamsynDeviceCollection, RefusalsCarryTheirTexts) {
    nvcom::ComPtr<IDvDevice> got;
    // The collection is still empty, so 1 is already past the end; 0 lies below the first index.
    expectRefusal(coll->get_Item(nvcom::Variant(LONG{1}), got.put()), E_INVALIDARG, tamsyn::kCollInvalidIndex);
    expectRefusal(coll->get_Item(nvcom::Variant(LONG{0}), got.put()), E_INVALIDARG, tamsyn::kCollInvalidIndex);
    expectRefusal(coll->Add(nullptr), E_INVALIDARG, tamsyn::kCollExpectingObject);

    // An object that is no device: refused as an item and as an index.
    auto stranger = nvcom::makeDispatchSink(IID__IDvDeviceEvents, [](DISPID, DISPPARAMS*) {});
    // The sink answers IDispatch but not IDvDevice. The same object gets a different text
    // depending on whether it was offered as an item or as an index.
    expectRefusal(coll->Add(stranger.get()), E_INVALIDARG, tamsyn::kCollWrongItemInterface);
    expectRefusal(coll->get_Item(nvcom::Variant(stranger.get()), got.put()), E_INVALIDARG,
                  tamsyn::kCollIndexWrongInterface);

    auto a = makeItem("CAM-A");
    ASSERT_EQ(coll->Add(disp(a)), S_OK);
    // It bears the same name as the stored item but is another object: lookup by object goes by
    // identity, so the equal name does not help it.
    auto outsider = makeItem("CAM-A");
    expectRefusal(coll->get_Item(nvcom::Variant(disp(outsider)), got.put()), E_FAIL, tamsyn::kCollNotFound);
    // One item is stored, so 2 is the first index past the end.
    expectRefusal(coll->get_Item(nvcom::Variant(LONG{2}), got.put()), E_INVALIDARG, tamsyn::kCollInvalidIndex);
    EXPECT_EQ(got.get(), nullptr);

    // Other VARIANT kinds, an index passed by reference among them.
    LONG one = 1;
    // The value pointed to is 1, a valid index at this point, so the refusal is due to the
    // VARIANT's type alone. A wrong type gives E_FAIL, a number out of range E_INVALIDARG.
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_I4 | VT_BYREF;
    byRef.plVal = &one;
    expectRefusal(coll->get_Item(byRef, got.put()), E_FAIL, tamsyn::kCollBadVariant);
    expectRefusal(coll->get_Item(nvcom::Variant(), got.put()), E_FAIL, tamsyn::kCollBadVariant);
    // A floating-point 1.0 is not converted to index 1.
    expectRefusal(coll->get_Item(nvcom::Variant(1.0), got.put()), E_FAIL, tamsyn::kCollBadVariant);
    expectRefusal(coll->Remove(nvcom::Variant(LONG{5})), E_INVALIDARG, tamsyn::kCollInvalidIndex);

    // Names: another case finds it; no match, or an empty name, does not.
    expectRefusal(coll->get_Item(nvcom::Variant("CAM-B"), got.put()), E_FAIL, tamsyn::kCollNotFoundByName);
    expectRefusal(coll->get_Item(nvcom::Variant(""), got.put()), E_FAIL, tamsyn::kCollNotFoundByName);
    EXPECT_EQ(coll->get_Count(nullptr), E_POINTER);
    // Item 1 exists here, so the failure can only come from the null out pointer.
    EXPECT_EQ(coll->get_Item(nvcom::Variant(LONG{1}), nullptr), E_POINTER);
    EXPECT_EQ(coll->get__NewEnum(nullptr), E_POINTER);
}

TEST_F(TamsynDeviceCollection, IndexesByNumberObjectAndName) {
    auto a = makeItem("Line1-Reader");
    auto unnamed = makeItem("");
    auto b = makeItem("line2");
    for (auto* d : {&a, &unnamed, &b}) ASSERT_EQ(coll->Add(disp(*d)), S_OK);
    // Adding an object again changes nothing and still succeeds.
    EXPECT_EQ(coll->Add(disp(a)), S_OK);
    // Three entries after four Adds: the repeated one neither grew the list nor moved the first
    // item.
    EXPECT_EQ(names(), (std::vector<std::string>{"Line1-Reader", "", "line2"}));

    struct Case {
        nvcom::Variant index;
        IDvDevice* expected;
    };
    // Built by hand to get a 16-bit index, which is accepted like a LONG; 3 selects the last item
    // added.
    VARIANT shortIndex;
    VariantInit(&shortIndex);
    shortIndex.vt = VT_I2;
    shortIndex.iVal = 3;
    const Case cases[] = {
        {nvcom::Variant(LONG{1}), a.get()},
        {nvcom::Variant(shortIndex), b.get()},
        {nvcom::Variant("LINE1-READER"), a.get()},
        {nvcom::Variant("Line2"), b.get()},
        {nvcom::Variant(disp(b)), b.get()},
        {nvcom::Variant(static_cast<IDispatch*>(unnamed.get())), unnamed.get()},
    };
    // A fresh pointer for each case, so a result left from the case before cannot pass for this
    // one. COM identity is compared, not names.
    for (const Case& c : cases) {
        nvcom::ComPtr<IDvDevice> got;
        EXPECT_EQ(coll->get_Item(c.index, got.put()), S_OK);
        EXPECT_TRUE(nvcom::sameObject(got.get(), c.expected));
    }

    // Late-bound callers: Item is the default member, Count and Add by name.
    nvcom::ComPtr<IDispatch> d = coll.as<IDispatch>();
    nvcom::Variant result;
    ASSERT_EQ(nvcom::invokeById(d.get(), DISPID_VALUE, DISPATCH_PROPERTYGET, {nvcom::Variant("line2")}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    EXPECT_TRUE(nvcom::sameObject(result.pdispVal, b.get()));
    nvcom::Variant count;
    ASSERT_EQ(nvcom::invokeByName(d.get(), "Count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
    EXPECT_EQ(count.lVal, 3);
}

TEST_F(TamsynDeviceCollection, RemoveClearAndItemLifetime) {
    auto a = makeItem("A");
    auto b = makeItem("B");
    auto c = makeItem("C");
    // The baseline for the checks below; they compare against it rather than against a fixed
    // number.
    const ULONG before = refs(c.get());
    for (auto* d : {&a, &b, &c}) ASSERT_EQ(coll->Add(disp(*d)), S_OK);
    EXPECT_EQ(refs(c.get()), before + 1) << "the collection holds one reference per item";

    // Removal closes the gap: taking 2 out of A, B, C leaves C at index 2. The two removals after
    // it go by name, ignoring case, and by object.
    ASSERT_EQ(coll->Remove(nvcom::Variant(LONG{2})), S_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C"}));
    ASSERT_EQ(coll->Remove(nvcom::Variant("a")), S_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"C"}));
    ASSERT_EQ(coll->Remove(nvcom::Variant(disp(c))), S_OK);
    EXPECT_EQ(refs(c.get()), before);

    // Removed items can be added again, and Clear must give back each reference as Remove did.
    for (auto* d : {&a, &b, &c}) ASSERT_EQ(coll->Add(disp(*d)), S_OK);
    EXPECT_EQ(coll->Clear(), S_OK);
    // Starts at -1 so that a 0 afterwards must have been written by get_Count.
    LONG n = -1;
    EXPECT_EQ(coll->get_Count(&n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(refs(c.get()), before);

    // The collection's final release lets go of its items too.
    ASSERT_EQ(coll->Add(disp(c)), S_OK);
    // This drops the test's only pointer to the collection, so its destruction has to release the
    // item still inside.
    coll = nullptr;
    EXPECT_EQ(refs(c.get()), before);
}

TEST_F(TamsynDeviceCollection, EnumeratorWalksTheItemsAndKeepsTheCollection) {
    auto a = makeItem("A");
    auto b = makeItem("B");
    ASSERT_EQ(coll->Add(disp(a)), S_OK);
    ASSERT_EQ(coll->Add(disp(b)), S_OK);

    nvcom::ComPtr<IUnknown> unk;
    ASSERT_EQ(coll->get__NewEnum(unk.put()), S_OK);
    nvcom::ComPtr<IEnumVARIANT> e = unk.as<IEnumVARIANT>();
    ASSERT_TRUE(e);
    coll = nullptr;  // the enumerator keeps the collection alive

    VARIANT got[3];
    ULONG fetched = 0;
    // Asking for three when two are left gives S_FALSE, yet the two delivered are valid; fetched
    // tells how many.
    EXPECT_EQ(e->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].vt, VT_DISPATCH);
    EXPECT_TRUE(nvcom::sameObject(got[0].pdispVal, a.get()));
    EXPECT_TRUE(nvcom::sameObject(got[1].pdispVal, b.get()));
    // Each delivered VARIANT holds a reference the caller must clear. The loop stops at fetched
    // because the array was never initialised, and clearing got[2] could act on a garbage type.
    for (ULONG i = 0; i < fetched; ++i) VariantClear(&got[i]);

    EXPECT_EQ(e->Reset(), S_OK);
    // Reset goes back to A and Skip(1) passes it, so the clone made next must take over that
    // position and deliver B first.
    EXPECT_EQ(e->Skip(1), S_OK);
    nvcom::ComPtr<IEnumVARIANT> copy;
    ASSERT_EQ(e->Clone(copy.put()), S_OK);
    EXPECT_EQ(copy->Next(1, got, &fetched), S_OK);
    EXPECT_TRUE(nvcom::sameObject(got[0].pdispVal, b.get()));
    VariantClear(&got[0]);
    // Fewer than five items remain, so Skip reports S_FALSE and leaves the enumerator at its end,
    // where Next delivers nothing.
    EXPECT_EQ(e->Skip(5), S_FALSE);
    EXPECT_EQ(e->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(TamsynDeviceCollection, AnswersItsInterfacesOnly) {
    EXPECT_TRUE(coll.as<IDispatch>());
    nvcom::ComPtr<ISupportErrorInfo> sei = coll.as<ISupportErrorInfo>();
    ASSERT_TRUE(sei);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvDeviceCollection), S_OK);
    // Only the collection's own interface is vouched for here, not that of its items.
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvDevice), S_FALSE);
    // No connection points: the collection raises no events a client could subscribe to that way.
    EXPECT_FALSE(coll.as<IConnectionPointContainer>());
}
