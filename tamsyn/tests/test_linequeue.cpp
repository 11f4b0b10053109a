// The line queue: lines arrive as OnNewLine events of the connection it is attached to, which
// the event window delivers while the queue waits; they are counted, indexed from 1, read and
// cleared, and a snapshot of them can be enumerated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "platform/win/runtime.h"
#include "tamsyn/DvLineQueue.h"
#include "tamsyn/comerror.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/tests/tamsyn_testing.h"

using tamsyn::DvLineQueue;
using tamsyn::EventWindow;

namespace {

// A stand-in for the ASCII connection: it only offers the event interface, and fires OnNewLine
// for every line the event window hands to it.
class FakeConnection : public nvcom::ComObjectRoot,
                       public IDvASCIIConnection,
                       public nvcom::SingleConnectionPointContainer {
public:
    // The container offers one connection point, for the event interface the queue subscribes to.
    FakeConnection() : SingleConnectionPointContainer(IID__IDvConnectionEvents) {}
    // The two VIA entries answer a query for a base interface with the IDvASCIIConnection pointer,
    // so the queue can ask for any of the three and reach the same object.
    NV_COM_MAP_BEGIN(FakeConnection)
    NV_COM_ENTRY(IDvASCIIConnection)
    NV_COM_ENTRY_VIA(IDispatch, IDvASCIIConnection)
    NV_COM_ENTRY_VIA(IDvConnection, IDvASCIIConnection)
    NV_COM_ENTRY(IConnectionPointContainer)
    NV_COM_MAP_END()
    void FinalRelease() { connectionPoint().clear(); }

    // The sinks run before this returns: tests count the lines straight after calling it, without
    // dispatching anything.
    void fireLine(const std::string& line) { connectionPoint().fire(tamsyn::DISPID_OnNewLine, {nvcom::Variant(line)}); }
    // Goes to the same sinks under another DISPID, so a queue that failed to check the id would
    // store "TRIG" as a line.
    void fireOther() { connectionPoint().fire(tamsyn::DISPID_OnSentLine, {nvcom::Variant("TRIG")}); }

    // This and the following overrides only make the class concrete. They fail with E_NOTIMPL, so
    // a test cannot get a usable result from them by accident.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const char**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return E_NOTIMPL; }
    HRESULT Connect(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Connected(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT Reconnect() override { return E_NOTIMPL; }
    HRESULT get__Connection(LONG_PTR*) override { return E_NOTIMPL; }
    HRESULT CommandSend(BSTR, LONG) override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT ImageUploadStart(LONG, VARIANT_BOOL, VARIANT_BOOL, VARIANT_BOOL, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT ImageUploadAbort() override { return E_NOTIMPL; }
    HRESULT LineRead(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT get_LineQueue(IDvLineQueue**) override { return E_NOTIMPL; }
    HRESULT get_CommandProcessing(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_AutoEnableOutput(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_AutoEnableOutput(VARIANT_BOOL) override { return E_NOTIMPL; }
};

// Something with the event interface that is no ASCII connection.
class EventsOnly : public nvcom::ComObjectRoot, public nvcom::SingleConnectionPointContainer {
public:
    EventsOnly() : SingleConnectionPointContainer(IID__IDvConnectionEvents) {}
    // IDvASCIIConnection is left out of the map on purpose: a query for it has to fail although
    // the event interface is there.
    NV_COM_MAP_BEGIN(EventsOnly)
    NV_COM_ENTRY(IConnectionPointContainer)
    NV_COM_MAP_END()
};

// The lines the event window delivers, by posted index, to the connection under test.
FakeConnection* g_target = nullptr;
// A posted message carries only an integer, so the text stays here and its index travels as the
// parameter. Entries must not be removed while messages are pending.
std::vector<std::string> g_posted;
// Runs when the event window dispatches, which in these tests happens inside WaitForLines. The
// null check covers a message that is delivered when no connection is set.
LRESULT lineHandler(UINT code, LPARAM param) {
    if (code == 1001 && g_target) g_target->fireLine(g_posted.at(static_cast<size_t>(param)));
    if (code == 1099 && g_target) g_target->fireOther();
    return 0;
}

// The placeholder makes a missing error report show up as a readable mismatch.
std::string errorText() {
    nvcom::ErrorDetails d;
    return nvcom::takeErrorInfo(&d) ? d.description : std::string("<none>");
}

class LineQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The previous handler is remembered because the registration belongs to the process, not
        // to the fixture, and would outlast the test.
        m_old = EventWindow::SetHandler(EventWindow::RangeAscii, &lineHandler);
        EventWindow::Create();
        // makeObject leaves one reference with the fixture, which TearDown gives back.
        ASSERT_EQ(nvcom::makeObject(&m_conn), S_OK);
        ASSERT_EQ(nvcom::makeObject(&m_queue), S_OK);
        g_target = m_conn;
        g_posted.clear();
    }
    void TearDown() override {
        // Cleared before the objects go, so that lineHandler cannot fire on a released connection.
        // The null checks below matter when SetUp stopped halfway.
        g_target = nullptr;
        if (m_queue) m_queue->Release();
        if (m_conn) m_conn->Release();
        EventWindow::Destroy();
        EventWindow::SetHandler(EventWindow::RangeAscii, m_old);
    }
    // Posts a line for the event window to deliver later.
    void postLine(const std::string& line) {
        // Stored first, so the index posted next is valid: the first line travels as 0, the second
        // as 1.
        g_posted.push_back(line);
        ASSERT_TRUE(EventWindow::Post(1001, static_cast<LPARAM>(g_posted.size() - 1)));
    }
    LONG count() {
        // Starts at -1, so a call that fails to write the count is not mistaken for an empty
        // queue.
        LONG n = -1;
        EXPECT_EQ(m_queue->Count(&n), S_OK);
        return n;
    }
    std::string item(LONG i) {
        nvcom::Bstr b;
        EXPECT_EQ(m_queue->get_Item(i, b.put()), S_OK) << i;
        return b.str();
    }
    void connect() { ASSERT_EQ(m_queue->Connect(m_conn), S_OK); }

    nvcom::ComObject<FakeConnection>* m_conn = nullptr;
    nvcom::ComObject<DvLineQueue>* m_queue = nullptr;
    EventWindow::Handler m_old = nullptr;
};

}  // namespace

TEST_F(LineQueueTest, LinesAreKeptInArrivalOrderAndIndexedFromOne) {
    connect();
    // The length is given explicitly: two high bytes, eight characters of text and one control
    // byte make 11. These would show any conversion or trimming on the way through the BSTR.
    const std::string eightBit("\xB0\xE9 grade A\x01", 11);
    m_conn->fireLine("first");
    // An empty line is a line: it takes up index 2 and is counted.
    m_conn->fireLine("");
    m_conn->fireLine(eightBit);
    m_conn->fireOther();  // other events are ignored
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(item(1), "first");
    EXPECT_EQ(item(2), "");
    EXPECT_EQ(item(3), eightBit) << "bytes unchanged";
    EXPECT_EQ(count(), 3) << "Item takes nothing out";

    // With three lines stored, 4 is the first index past the end, and 0 is what a zero-based
    // caller would try. All three get the same text, and the output stays null.
    for (LONG bad : {0L, -1L, 4L}) {
        nvcom::Bstr b;
        EXPECT_EQ(m_queue->get_Item(bad, b.put()), E_INVALIDARG) << bad;
        EXPECT_TRUE(b.isNull());
        EXPECT_EQ(errorText(), "Index must be 1-based");
    }

    nvcom::Bstr line;
    // Unlike Item, Read removes the line it returns, so the empty line moves from index 2 to index
    // 1.
    ASSERT_EQ(m_queue->Read(line.put()), S_OK);
    EXPECT_EQ(line.str(), "first");
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(item(1), "");
}

TEST_F(LineQueueTest, ReadOfAnEmptyQueueGivesANullStringAndSuccess) {
    // Filled beforehand, so the null seen afterwards is not just the state of an unused string.
    nvcom::Bstr line("x");
    EXPECT_EQ(m_queue->Read(line.put()), S_OK);
    EXPECT_TRUE(line.isNull());
}

TEST_F(LineQueueTest, WaitWithoutConnectionFailsEvenForNoLines) {
    // Zero lines are always there, yet the call fails: the connection is checked before the count.
    EXPECT_EQ(m_queue->WaitForLines(0, 100), E_UNEXPECTED);
    EXPECT_EQ(errorText(), "Not currently connected, cannot wait for lines");
    connect();
    EXPECT_EQ(m_queue->WaitForLines(0, 100), S_OK);
}

TEST_F(LineQueueTest, WaitThatIsAlreadyMetDispatchesNothing) {
    connect();
    m_conn->fireLine("a");
    m_conn->fireLine("b");
    // Posted but not dispatched. Had the wait run the window's queue even once before checking the
    // count, the result would be three lines instead of two.
    postLine("c");
    EXPECT_EQ(m_queue->WaitForLines(2, 0), S_OK);
    EXPECT_EQ(count(), 2) << "the posted line still waits in the window's queue";
}

TEST_F(LineQueueTest, WaitTakesInTheLinesTheEventWindowDelivers) {
    connect();
    // Posting alone adds nothing to the queue; the lines arrive while WaitForLines dispatches. The
    // 5000 ms are only an upper limit, as the wait ends with the fifth line.
    for (int i = 0; i < 5; ++i) postLine("line " + std::to_string(i));
    EXPECT_EQ(m_queue->WaitForLines(5, 5000), S_OK);
    ASSERT_EQ(count(), 5);
    for (LONG i = 1; i <= 5; ++i) EXPECT_EQ(item(i), "line " + std::to_string(i - 1));
}

TEST_F(LineQueueTest, WaitEndsWithATimeOutNamingTheCount) {
    connect();
    m_conn->fireLine("only one");
    const auto start = testsupport::Clock::now();
    EXPECT_EQ(m_queue->WaitForLines(3, 100), DV_E_LINEWAIT_TIMEOUT);
    EXPECT_GE(testsupport::msSince(start), 100);
    // The text names the number asked for, 3, and not the 2 that were still missing.
    EXPECT_EQ(errorText(), "Timed out waiting for 3 lines");
}

// On a loaded machine one step of the wait can outlast the whole wait: the line that step
// delivered is what was waited for, not a time-out.
TEST_F(LineQueueTest, LineDeliveredByAStepThatOutlastsTheWaitCounts) {
    connect();
    // The handler sleeps 120 ms against a wait of 20 ms, so the time is up before the line
    // arrives. The wait passes only if it looks at the count again after each dispatch, before it
    // decides on a time-out.
    auto old = EventWindow::SetHandler(EventWindow::RangeAscii, [](UINT, LPARAM) -> LRESULT {
        nvrt::Sleep(120);  // a slow handler ahead of the line
        if (g_target) g_target->fireLine("!PARTQREQ OK");
        return 0;
    });
    ASSERT_TRUE(EventWindow::Post(1001, 0));
    EXPECT_EQ(m_queue->WaitForLines(1, 20), S_OK);
    EXPECT_EQ(count(), 1);
    EventWindow::SetHandler(EventWindow::RangeAscii, old);
}

TEST_F(LineQueueTest, NegativeCountIsRefusedInsteadOfWaitingForever) {
    connect();
    // Neither case may enter the wait, whatever the time given. The connection is made first so
    // that E_UNEXPECTED cannot hide the argument check.
    EXPECT_EQ(m_queue->WaitForLines(-1, 0), E_INVALIDARG);
    EXPECT_EQ(m_queue->WaitForLines(-5, 100), E_INVALIDARG);
}

TEST_F(LineQueueTest, WaitEndsWhenTheQueueIsDetachedMeanwhile) {
    connect();
    // A handler run by the wait detaches the queue: no line can come any more.
    static nvcom::ComObject<DvLineQueue>* s_queue;
    // A lambda used as a plain function pointer cannot capture, so the queue is passed to it
    // through a static.
    s_queue = m_queue;
    auto old = EventWindow::SetHandler(EventWindow::RangeAscii, [](UINT, LPARAM) -> LRESULT {
        s_queue->Disconnect();
        return 0;
    });
    ASSERT_TRUE(EventWindow::Post(1005, 0));
    // A time of 0 does not end the wait at once: the posted message is still dispatched. The wait
    // then has to notice that the connection has gone, and reports E_UNEXPECTED, not a time-out.
    EXPECT_EQ(m_queue->WaitForLines(1, 0), E_UNEXPECTED);
    EventWindow::SetHandler(EventWindow::RangeAscii, old);
}

TEST_F(LineQueueTest, ConnectSubscribesOnceAndNoneOrAnotherDetaches) {
    connect();
    // Connecting again to the same object must not add a second sink, or each line would be stored
    // twice.
    connect();
    EXPECT_EQ(m_conn->connectionPoint().sinkCount(), 1u);

    nvcom::ComObject<FakeConnection>* other = nullptr;
    ASSERT_EQ(nvcom::makeObject(&other), S_OK);
    // Switching takes a single call: the old subscription is dropped and the new one made, so only
    // the line from the second connection is counted.
    ASSERT_EQ(m_queue->Connect(other), S_OK);
    EXPECT_EQ(m_conn->connectionPoint().sinkCount(), 0u);
    EXPECT_EQ(other->connectionPoint().sinkCount(), 1u);
    m_conn->fireLine("not ours any more");
    other->fireLine("ours");
    EXPECT_EQ(count(), 1);

    // A null connection means detach, and the explicit Disconnect below still succeeds with
    // nothing attached.
    EXPECT_EQ(m_queue->Connect(nullptr), S_OK);
    EXPECT_EQ(other->connectionPoint().sinkCount(), 0u);
    EXPECT_EQ(count(), 1) << "lines stay through a disconnect";
    EXPECT_EQ(m_queue->WaitForLines(0, 10), E_UNEXPECTED);
    EXPECT_EQ(m_queue->Disconnect(), S_OK);
    other->Release();
}

TEST_F(LineQueueTest, ObjectThatIsNoAsciiConnectionIsRefused) {
    nvcom::ComObject<EventsOnly>* events = nullptr;
    ASSERT_EQ(nvcom::makeObject(&events), S_OK);
    // The pointer really leads to an IConnectionPointContainer. Only the three IUnknown methods,
    // which come first in every COM interface, may be called through it, so Connect must query
    // before it uses anything else.
    IDvASCIIConnection* wrong = reinterpret_cast<IDvASCIIConnection*>(static_cast<IConnectionPointContainer*>(events));
    // Through the dispatch layer such an object never arrives as an ASCII connection; called
    // directly, the queue asks for the interface itself.
    EXPECT_EQ(m_queue->Connect(wrong), S_OK);
    // Connect returned S_OK, so the refusal shows only in the error text, the missing sink and the
    // failing wait.
    EXPECT_EQ(errorText(), "Error connecting to DvASCIIConnection object events");
    EXPECT_EQ(events->connectionPoint().sinkCount(), 0u);
    EXPECT_EQ(m_queue->WaitForLines(0, 10), E_UNEXPECTED);
    events->Release();
}

TEST_F(LineQueueTest, ClearKeepsTheQueueConnected) {
    connect();
    m_conn->fireLine("old");
    EXPECT_EQ(m_queue->Clear(), S_OK);
    EXPECT_EQ(count(), 0);
    m_conn->fireLine("new");
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(item(1), "new");
}

TEST_F(LineQueueTest, EnumeratorIsASnapshot) {
    connect();
    m_conn->fireLine("one");
    m_conn->fireLine("two");
    nvcom::ComPtr<IUnknown> unk;
    ASSERT_EQ(m_queue->get__NewEnum(unk.put()), S_OK);
    auto en = unk.as<IEnumVARIANT>();
    ASSERT_TRUE(en);
    // The queue is emptied and refilled after the enumerator was made. The enumerator must still
    // give the two old lines and not the new one.
    m_queue->Clear();
    m_conn->fireLine("three");

    VARIANT v[3];
    ULONG fetched = 0;
    // Three are asked for and two exist: S_FALSE with a fetched count of 2. Only v[0] and v[1] may
    // be read or cleared, since the array was not initialised.
    EXPECT_EQ(en->Next(3, v, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(nvcom::toString(v[0].bstrVal), "one");
    EXPECT_EQ(nvcom::toString(v[1].bstrVal), "two");
    // The strings handed out belong to the caller, so each fetched element has to be cleared.
    VariantClear(&v[0]);
    VariantClear(&v[1]);
    EXPECT_EQ(en->Reset(), S_OK);
    EXPECT_EQ(en->Skip(1), S_OK);
    nvcom::ComPtr<IEnumVARIANT> clone;
    // The clone takes over the position, not just the lines: after Skip(1) its first element is
    // "two".
    ASSERT_EQ(en->Clone(clone.put()), S_OK);
    ASSERT_EQ(clone->Next(1, v, &fetched), S_OK);
    EXPECT_EQ(nvcom::toString(v[0].bstrVal), "two");
    VariantClear(&v[0]);
}

TEST_F(LineQueueTest, DispatchCallersReachEveryMember) {
    connect();
    m_conn->fireLine("L1");
    m_conn->fireLine("L2");
    IDispatch* d = static_cast<IDvLineQueue*>(m_queue);
    nvcom::Variant r;
    ASSERT_EQ(nvcom::invokeByName(d, "Count", DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 2);
    // The ids are part of the interface that late-bound callers rely on. Here 5 reads the second
    // line and leaves the queue as it is.
    ASSERT_EQ(nvcom::invokeById(d, 5, DISPATCH_PROPERTYGET, {nvcom::Variant(LONG{2})}, &r), S_OK);
    EXPECT_EQ(nvcom::toString(r.bstrVal), "L2");
    // Id 3 takes out "L1", so one line remains for the wait that follows.
    ASSERT_EQ(nvcom::invokeById(d, 3, DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(nvcom::toString(r.bstrVal), "L1");
    // The arguments are the count and then the time: one line within 10 ms is met at once by "L2".
    // Swapped, it would be ten lines within 1 ms, which would fail.
    ASSERT_EQ(nvcom::invokeById(d, 2, DISPATCH_METHOD, {nvcom::Variant(LONG{1}), nvcom::Variant(LONG{10})}, &r), S_OK);
    // Id 7 empties the queue, which the count of 0 confirms.
    ASSERT_EQ(nvcom::invokeById(d, 7, DISPATCH_METHOD, {}, &r), S_OK);
    ASSERT_EQ(nvcom::invokeByName(d, "Count", DISPATCH_METHOD, {}, &r), S_OK);
    EXPECT_EQ(r.lVal, 0);
    EXPECT_EQ(m_queue->InterfaceSupportsErrorInfo(IID_IDvLineQueue), S_OK);
    // S_FALSE is a success code, so the exact value has to be compared; a SUCCEEDED test would
    // take it for support.
    EXPECT_EQ(m_queue->InterfaceSupportsErrorInfo(IID_IDvASCIIConnection), S_FALSE);
}
