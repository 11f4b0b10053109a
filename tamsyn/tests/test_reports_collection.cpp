// The cycle report collection: a part queue of simulated records made into reports in order, and
// the collection members a client uses (order, insertion in front, lookups and their refusals).
#include "tamsyn/tests/tamsyn_reports_testing.h"

using namespace tamsyntest;

namespace {

// A part queue of records whose PIDs are the given numbers, one holder reference each.
tamsyn::PartQueueList queueOf(std::initializer_list<int32_t> pids) {
    tamsyn::PartQueueList list;
    for (int32_t pid : pids) {
        // The arguments AIM and 4 come back in the first test, which reads the AIM interface and
        // the width 4 from a report made of such a record.
        camsim::CycleRecord rec = camsim::sampleRecord(camsim::kVerifyAIM, 4, 3);
        rec.PID = pid;
        list.push_back(readRecord(rec, wire(104600000)));
    }
    return list;
}
// Gives back the one reference that each entry carries and then clears the list, so no pointer to
// a released holder stays behind. Null entries are passed over.
void release(tamsyn::PartQueueList& list) {
    for (CCycleReport* h : list)
        if (h) h->Release();
    list.clear();
}

// Starts at 0, so a null report reads 0, just as a report made from an empty holder does. The
// tests give their real records PIDs other than 0.
LONG pidOf(IDvCycleReport* r) {
    LONG pid = 0;
    if (r) r->get_PID(&pid);
    return pid;
}

// Reads the order through the 1-based get_Item from 1 up to Count, so each use also checks that
// these indexes are accepted. A failed get is noted as a test failure, a report left null adds a
// 0, and the walk goes on.
std::vector<LONG> pids(IDvCycleReportCollection* c) {
    std::vector<LONG> out;
    LONG n = 0;
    c->get_Count(&n);
    for (LONG i = 1; i <= n; ++i) {
        ComPtr<IDvCycleReport> r;
        EXPECT_EQ(c->get_Item(Variant(i), r.put()), S_OK) << i;
        out.push_back(pidOf(r.get()));
    }
    return out;
}

ComPtr<IDvCycleReport> reportWithPid(LONG pid) {
    ComPtr<IDvCycleReport> r = create<IDvCycleReport>(CLSID_DvCycleReport);
    r->put_PID(pid);
    return r;
}

// The call under test runs while the arguments are evaluated, so its error information is already
// set when lastError reads it here. Another call to the collection must not come in between. The
// default IID is the item's interface, which the Add, Remove and get_Item errors carry; Insert
// needs the collection's IID passed in.
void expectCollError(HRESULT got, HRESULT want, const std::string& text, const IID& iid = IID_IDvCycleReport) {
    EXPECT_EQ(got, want) << text;
    std::string source;
    GUID guid{};
    EXPECT_EQ(lastError(&source, &guid), text);
    EXPECT_EQ(source, "Tamsyn.DvCycleReportCollection.1");
    EXPECT_EQ(guid, iid);
}

class ReportsCollection : public Registered {};

}  // namespace

TEST_F(ReportsCollection, APartQueueBecomesReportsInListOrder) {
    ComPtr<IDvCycleReportCollection> c = create<IDvCycleReportCollection>(CLSID_DvCycleReportCollection);
    tamsyn::PartQueueList list = queueOf({31, 32, 33});
    ASSERT_EQ(c->_SetFromData(reinterpret_cast<LONG_PTR>(&list)), S_OK);
    EXPECT_EQ(list.size(), 3u) << "the list stays the caller's";
    for (CCycleReport* h : list) EXPECT_EQ(h->Record(), nullptr) << "each report took its record";
    release(list);  // the reports keep their own copies
    EXPECT_EQ(pids(c.get()), (std::vector<LONG>{31, 32, 33}));
    ComPtr<IDvCycleReport> second;
    ASSERT_EQ(c->get_Item(Variant(SHORT(2)), second.put()), S_OK);
    ComPtr<IDvImageReport> image;
    second->get_ReportImage(image.put());
    LONG w = 0;
    image->get_Width(&w);
    EXPECT_EQ(w, 4);
    ComPtr<IDvVerifyReport> v;
    second->get_VerifyReport(v.put());
    EXPECT_TRUE(v.as<IDvVerifyReportAIM>());

    tamsyn::PartQueueList next = queueOf({41, 42});
    ASSERT_EQ(c->_SetFromData(reinterpret_cast<LONG_PTR>(&next)), S_OK);
    release(next);
    EXPECT_EQ(pids(c.get()), (std::vector<LONG>{41, 42})) << "a second list replaces the first";
    tamsyn::PartQueueList empty;
    ASSERT_EQ(c->_SetFromData(reinterpret_cast<LONG_PTR>(&empty)), S_OK);
    LONG n = -1;
    c->get_Count(&n);
    EXPECT_EQ(n, 0);
    // A null list pointer is accepted here, while the cycle report's own _SetFromData answers 0
    // with E_POINTER.
    ASSERT_EQ(c->_SetFromData(0), S_OK);

    // A holder without a record still gives a report (empty), and the others keep their order.
    tamsyn::PartQueueList mixed = queueOf({51, 52});
    // The list takes over the new holder's first reference, and release(mixed) gives it back with
    // the others. The empty holder sits between 51 and 52 and shows as the 0 in the expected
    // order.
    mixed.insert(mixed.begin() + 1, new CCycleReport(true));
    ASSERT_EQ(c->_SetFromData(reinterpret_cast<LONG_PTR>(&mixed)), S_OK);
    release(mixed);
    EXPECT_EQ(pids(c.get()), (std::vector<LONG>{51, 0, 52}));
}

TEST_F(ReportsCollection, InsertPutsAReportFirstAndNothingIsAddedTwice) {
    ComPtr<IDvCycleReportCollection> c = create<IDvCycleReportCollection>(CLSID_DvCycleReportCollection);
    ComPtr<IDvCycleReport> a = reportWithPid(1), b = reportWithPid(2), n = reportWithPid(3);
    ASSERT_EQ(c->Add(a.get()), S_OK);
    ASSERT_EQ(c->Add(b.get()), S_OK);
    ASSERT_EQ(c->Insert(n.get()), S_OK);
    EXPECT_EQ(pids(c.get()), (std::vector<LONG>{3, 1, 2}));
    // Both reports are already in the collection. The calls still return S_OK, and neither moves
    // its item: b stays third although Insert would put a new report first.
    ASSERT_EQ(c->Insert(b.get()), S_OK);
    ASSERT_EQ(c->Add(n.get()), S_OK);
    EXPECT_EQ(pids(c.get()), (std::vector<LONG>{3, 1, 2})) << "an item is not added again";
    // The new report is a temporary that lives until this statement ends, so the 4 read afterwards
    // shows that the collection holds a reference of its own.
    ASSERT_EQ(nvcom::invokeByName(c.get(), "Insert", DISPATCH_METHOD, {Variant(static_cast<IDispatch*>(reportWithPid(4).get()))},
                                  nullptr),
              S_OK);
    EXPECT_EQ(pids(c.get()), (std::vector<LONG>{4, 3, 1, 2}));

    ComPtr<IDvImageReport> notAReport = create<IDvImageReport>(CLSID_DvImageReport);
    expectCollError(c->Insert(notAReport.get()), E_INVALIDARG,
                    "Object does not support appropriate collection item interface", IID_IDvCycleReportCollection);
    expectCollError(c->Add(notAReport.get()), E_INVALIDARG,
                    "Object does not support appropriate collection item interface");
    EXPECT_EQ(c->Insert(nullptr), E_INVALIDARG);
    expectCollError(c->Add(nullptr), E_INVALIDARG, "Expecting an object passed as a Variant");
    LONG count = 0;
    c->get_Count(&count);
    EXPECT_EQ(count, 4) << "refusals leave the collection as it was";
}

TEST_F(ReportsCollection, IndexesAndTheirRefusals) {
    ComPtr<IDvCycleReportCollection> c = create<IDvCycleReportCollection>(CLSID_DvCycleReportCollection);
    ComPtr<IDvCycleReport> r;
    // An empty collection has no valid index, so even 1 is refused.
    expectCollError(c->get_Item(Variant(LONG(1)), r.put()), E_INVALIDARG, "Invalid index (must be 1-based)");
    ComPtr<IDvCycleReport> a = reportWithPid(1), b = reportWithPid(2), x = reportWithPid(3);
    c->Add(a.get());
    c->Add(b.get());
    c->Add(x.get());
    // With three items the valid range is 1 to 3; 0 and 4 are its nearest neighbours outside.
    expectCollError(c->get_Item(Variant(LONG(0)), r.put()), E_INVALIDARG, "Invalid index (must be 1-based)");
    expectCollError(c->get_Item(Variant(LONG(4)), r.put()), E_INVALIDARG, "Invalid index (must be 1-based)");
    expectCollError(c->get_Item(Variant("1"), r.put()), E_FAIL,
                    "Unacceptable Variant type; must be either an object or an integer");
    LONG one = 1;
    // The referenced long holds the valid index 1, yet the by-reference type itself is refused:
    // the variant is not followed to its value.
    Variant byRef;
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &one;
    expectCollError(c->get_Item(byRef, r.put()), E_FAIL,
                    "Unacceptable Variant type; must be either an object or an integer");
    byRef.vt = VT_EMPTY;
    expectCollError(c->get_Item(Variant(), r.put()), E_FAIL,
                    "Unacceptable Variant type; must be either an object or an integer");
    // The two object refusals differ: a report that is not a member gives E_FAIL, while an object
    // without the report interface gives E_INVALIDARG.
    ComPtr<IDvCycleReport> stranger = reportWithPid(9);
    expectCollError(c->get_Item(Variant(static_cast<IDispatch*>(stranger.get())), r.put()), E_FAIL,
                    "Object not found in collection");
    ComPtr<IDvImageReport> image = create<IDvImageReport>(CLSID_DvImageReport);
    expectCollError(c->get_Item(Variant(static_cast<IDispatch*>(image.get())), r.put()), E_INVALIDARG,
                    "Object does not support proper interface for this collection");
    ASSERT_EQ(c->get_Item(Variant(static_cast<IDispatch*>(b.get())), r.put()), S_OK);
    EXPECT_TRUE(nvcom::sameObject(r.get(), b.get()));

    // The default member by number, late bound.
    Variant item;
    ASSERT_EQ(nvcom::invokeById(c.get(), DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant(LONG(3))}, &item), S_OK);
    ASSERT_EQ(item.vt, VT_DISPATCH);
    EXPECT_TRUE(nvcom::sameObject(item.pdispVal, x.get()));

    ASSERT_EQ(c->Remove(Variant(LONG(2))), S_OK);
    EXPECT_EQ(pids(c.get()), (std::vector<LONG>{1, 3}));
    ASSERT_EQ(c->Remove(Variant(static_cast<IDispatch*>(a.get()))), S_OK);
    EXPECT_EQ(pids(c.get()), (std::vector<LONG>{3}));
    // The two removals left one item, so index 2, valid before, is now past the end.
    expectCollError(c->Remove(Variant(LONG(2))), E_INVALIDARG, "Invalid index (must be 1-based)");
    ASSERT_EQ(c->Clear(), S_OK);
    LONG n = -1;
    c->get_Count(&n);
    EXPECT_EQ(n, 0);
}

TEST_F(ReportsCollection, EnumerationWalksTheItemsAndKeepsTheCollectionAlive) {
    ComPtr<IDvCycleReportCollection> c = create<IDvCycleReportCollection>(CLSID_DvCycleReportCollection);
    for (LONG pid : {5, 6, 7}) c->Add(reportWithPid(pid).get());
    ComPtr<IUnknown> unk;
    ASSERT_EQ(c->get__NewEnum(unk.put()), S_OK);
    ComPtr<IEnumVARIANT> e = unk.as<IEnumVARIANT>();
    ASSERT_TRUE(e);
    c.reset();  // the enumerator holds the collection
    VARIANT items[4];
    ULONG got = 0;
    // Four are asked for and three exist, so Next fills three and says S_FALSE. The array starts
    // uninitialized, so the loop reads and clears just the first got entries.
    EXPECT_EQ(e->Next(4, items, &got), S_FALSE);
    ASSERT_EQ(got, 3u);
    std::vector<LONG> seen;
    for (ULONG i = 0; i < got; ++i) {
        ComPtr<IDvCycleReport> r;
        items[i].pdispVal->QueryInterface(IDvCycleReport::IID_, r.putVoid());
        seen.push_back(pidOf(r.get()));
        VariantClear(&items[i]);
    }
    EXPECT_EQ(seen, (std::vector<LONG>{5, 6, 7}));
    ASSERT_EQ(e->Reset(), S_OK);
    // Skip(2) leaves the position before the third item, and the clone starts from there, so its
    // first Next gives PID 7.
    EXPECT_EQ(e->Skip(2), S_OK);
    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    ASSERT_EQ(clone->Next(1, items, &got), S_OK);
    ComPtr<IDvCycleReport> last;
    items[0].pdispVal->QueryInterface(IDvCycleReport::IID_, last.putVoid());
    EXPECT_EQ(pidOf(last.get()), 7);
    VariantClear(&items[0]);
    // The clone's Next did not move e, which still has one item left. Skipping five passes the
    // end, hence S_FALSE, and the next fetch finds nothing.
    EXPECT_EQ(e->Skip(5), S_FALSE);
    EXPECT_EQ(e->Next(1, items, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
}

TEST_F(ReportsCollection, DispatchIdentifiersAndErrorInformation) {
    ComPtr<IDvCycleReportCollection> c = create<IDvCycleReportCollection>(CLSID_DvCycleReportCollection);
    // Item is 0, which is DISPID_VALUE, so the late-bound call by that identifier in the index
    // test reaches it.
    const std::pair<const char*, DISPID> ids[] = {{"_NewEnum", DISPID_NEWENUM}, {"Item", 0},      {"Count", 1001},
                                                  {"Add", 1002},             {"Remove", 1003}, {"Clear", 1004},
                                                  {"_SetFromData", 1005},    {"Insert", 1006}};
    for (auto [n, want] : ids) {
        DISPID id = -99;
        const char* name = n;
        EXPECT_EQ(c->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK) << n;
        EXPECT_EQ(id, want) << n;
    }
    Variant count;
    ASSERT_EQ(nvcom::invokeByName(c.get(), "Count", DISPATCH_PROPERTYGET, {}, &count), S_OK);
    EXPECT_EQ(count.lVal, 0);
    ComPtr<ISupportErrorInfo> sei = c.as<ISupportErrorInfo>();
    ASSERT_TRUE(sei);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvCycleReportCollection), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvCycleReport), S_FALSE);
}
