// The event adaptor: each event of the object model's event interfaces comes out as its own Qt
// signal with converted arguments, in firing order, also when a handler runs a nested loop, and
// the adaptor lets go of its source when it goes.
#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/connpoint.h"
#include "kit/eventadaptor.h"
#include "forms/eventloop.h"
#include "platform/win/messages.h"
#include "tamsyn/IDvConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/tamsyn_ids.h"

using nvforms::ComRef;
using zelkit::EventAdaptor;

namespace {

// An object with one outgoing event interface that a test fires by hand.
class FakeSource final : public nvcom::SingleConnectionPointContainer {
public:
    explicit FakeSource(const IID& iid) : SingleConnectionPointContainer(iid) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid != IUnknown::IID_ && iid != IConnectionPointContainer::IID_) return E_NOINTERFACE;
        *ppv = static_cast<IConnectionPointContainer*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        const ULONG r = --m_ref;
        if (r == 0) delete this;
        return r;
    }
    void fire(DISPID id, const std::vector<nvcom::Variant>& args = {}) { connectionPoint().fire(id, args); }
    size_t sinks() const { return connectionPoint().sinkCount(); }

private:
    std::atomic<ULONG> m_ref{0};
};

// A dispatch object to pass as an event's object argument; counts its references.
class Thing final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid != IUnknown::IID_ && iid != IDispatch::IID_) return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const char**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    std::atomic<ULONG> refs{0};
};

std::string latin1Name(const QString& s) { return s.isNull() ? "<null>" : s.toStdString(); }

// Every typed signal of the adaptor, written down as "Name(args)" (an object argument as "obj"
// or "null").
void recordTyped(EventAdaptor& a, std::vector<std::string>& out) {
    auto obj = [](const ComRef& r) { return std::string(r ? "obj" : "null"); };
    auto t = [](const QString& s) { return latin1Name(s); };
    using A = EventAdaptor;
    QObject::connect(&a, &A::OnNewLine, [&, t](const QString& s) { out.push_back("OnNewLine(" + t(s) + ")"); });
    QObject::connect(&a, &A::OnNewRecord, [&, obj](const ComRef& r) { out.push_back("OnNewRecord(" + obj(r) + ")"); });
    QObject::connect(&a, &A::OnDataTransferPercentComplete,
                     [&](int p) { out.push_back("OnDataTransferPercentComplete(" + std::to_string(p) + ")"); });
    QObject::connect(&a, &A::OnConnected, [&] { out.push_back("OnConnected()"); });
    QObject::connect(&a, &A::OnSentCommand, [&, t](const QString& s) { out.push_back("OnSentCommand(" + t(s) + ")"); });
    QObject::connect(&a, &A::OnConnectionDropped, [&, t](int c, const QString& s) {
        out.push_back("OnConnectionDropped(" + std::to_string(c) + "," + t(s) + ")");
    });
    QObject::connect(&a, &A::OnDeviceFocus, [&, obj](const ComRef& r) { out.push_back("OnDeviceFocus(" + obj(r) + ")"); });
    QObject::connect(&a, &A::OnDeviceStatusChanged, [&, obj](const ComRef& r, int s) {
        out.push_back("OnDeviceStatusChanged(" + obj(r) + "," + std::to_string(s) + ")");
    });
    QObject::connect(&a, &A::OnBroadcastMessage, [&, t](const QString& s, const QString& m, const QString& p) {
        out.push_back("OnBroadcastMessage(" + t(s) + "," + t(m) + "," + t(p) + ")");
    });
    QObject::connect(&a, &A::OnDeviceListCleared, [&] { out.push_back("OnDeviceListCleared()"); });
    QObject::connect(&a, &A::DeviceOnConnected, [&, obj](const ComRef& r) { out.push_back("DeviceOnConnected(" + obj(r) + ")"); });
    QObject::connect(&a, &A::OnOnlineStatusChanged,
                     [&](int s) { out.push_back("OnOnlineStatusChanged(" + std::to_string(s) + ")"); });
}

}  // namespace

// Dispatch ids mean different events on different interfaces; each comes out as its own signal.
TEST(EventAdaptor, EachEventBecomesItsSignalWithConvertedArguments) {
    using namespace tamsyn;
    Thing thing;
    {
    struct Case {
        const IID* iid;
        DISPID id;
        std::vector<nvcom::Variant> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // 8-bit camera text reads as Latin-1, byte for byte.
        {&IID__IDvConnectionEvents, DISPID_OnNewLine, {nvcom::Variant(std::string("!TRIG OK \xE9\xB5"))},
         "OnNewLine(!TRIG OK \xC3\xA9\xC2\xB5)"},
        {&IID__IDvConnectionEvents, DISPID_OnNewRecord, {nvcom::Variant(static_cast<IDispatch*>(&thing))},
         "OnNewRecord(obj)"},
        {&IID__IDvConnectionEvents, DISPID_OnDataTransferPercentComplete, {nvcom::Variant(SHORT(42))},
         "OnDataTransferPercentComplete(42)"},
        {&IID__IDvConnectionEvents, DISPID_OnConnected, {}, "OnConnected()"},
        {&IID__IDvConnectionEvents, DISPID_OnConnectionDropped,
         {nvcom::Variant(LONG(0x80040D46)), nvcom::Variant("Socket closed")},
         "OnConnectionDropped(" + std::to_string(int(0x80040D46)) + ",Socket closed)"},
        {&IID__IDvCoordinatorEvents, DISPID_OnDeviceFocus, {nvcom::Variant(static_cast<IDispatch*>(&thing))},
         "OnDeviceFocus(obj)"},
        {&IID__IDvCoordinatorEvents, DISPID_OnDeviceFocus, {nvcom::Variant(static_cast<IDispatch*>(nullptr))},
         "OnDeviceFocus(null)"},
        {&IID__IDvCoordinatorEvents, DISPID_OnDeviceStatusChanged,
         {nvcom::Variant(static_cast<IDispatch*>(&thing)), nvcom::Variant(LONG(2))}, "OnDeviceStatusChanged(obj,2)"},
        {&IID__IDvCoordinatorEvents, DISPID_OnBroadcastMessage,
         {nvcom::Variant("host"), nvcom::Variant(""), nvcom::Variant(std::string_view())},
         "OnBroadcastMessage(host,,)"},
        {&IID__IDvCoordinatorEvents, DISPID_OnDeviceListCleared, {}, "OnDeviceListCleared()"},
        {&IID__IDvDeviceEvents, DISPID_DeviceOnConnected, {nvcom::Variant(static_cast<IDispatch*>(&thing))},
         "DeviceOnConnected(obj)"},
        {&IID__IDvDeviceEvents, DISPID_OnOnlineStatusChanged, {nvcom::Variant(LONG(1))}, "OnOnlineStatusChanged(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        nvcom::ComPtr<FakeSource> source(new FakeSource(*c.iid));
        EventAdaptor adaptor;
        ASSERT_EQ(adaptor.advise(source.get(), *c.iid), S_OK);
        std::vector<std::string> typed;
        recordTyped(adaptor, typed);
        std::vector<std::pair<int, int>> generic;  // dispid, argument count
        QObject::connect(&adaptor, &EventAdaptor::event,
                         [&](int id, const QVariantList& args) { generic.push_back({id, int(args.size())}); });
        source->fire(c.id, c.args);
        EXPECT_EQ(typed, std::vector<std::string>{c.expected});
        EXPECT_EQ(generic, (std::vector<std::pair<int, int>>{{int(c.id), int(c.args.size())}}));
    }
    }
    EXPECT_EQ(thing.refs.load(), 0u);  // nothing kept once the cases' own references are gone
}

TEST(EventAdaptor, ObjectArgumentStaysAliveWhileHeld) {
    Thing thing;
    nvcom::ComPtr<FakeSource> source(new FakeSource(IID__IDvConnectionEvents));
    EventAdaptor adaptor;
    ASSERT_EQ(adaptor.advise(source.get(), IID__IDvConnectionEvents), S_OK);
    ComRef kept;
    QObject::connect(&adaptor, &EventAdaptor::OnNewRecord, [&](const ComRef& r) { kept = r; });
    source->fire(tamsyn::DISPID_OnNewRecord, {nvcom::Variant(static_cast<IDispatch*>(&thing))});
    EXPECT_EQ(kept.get(), &thing);
    EXPECT_EQ(thing.refs.load(), 1u);
    kept.reset();
    EXPECT_EQ(thing.refs.load(), 0u);
}

TEST(EventAdaptor, UnadvisesOnRequestOnReadviseAndWhenDestroyed) {
    nvcom::ComPtr<FakeSource> first(new FakeSource(IID__IDvConnectionEvents));
    nvcom::ComPtr<FakeSource> second(new FakeSource(IID__IDvConnectionEvents));
    int lines = 0;
    {
        EventAdaptor adaptor;
        QObject::connect(&adaptor, &EventAdaptor::OnNewLine, [&] { ++lines; });
        EXPECT_EQ(adaptor.advise(nullptr, IID__IDvConnectionEvents), E_POINTER);
        EXPECT_FALSE(adaptor.isAdvised());
        // A source without that interface refuses; the adaptor stays unadvised.
        EXPECT_TRUE(FAILED(adaptor.advise(first.get(), IID__IDvCoordinatorEvents)));
        EXPECT_FALSE(adaptor.isAdvised());
        ASSERT_EQ(adaptor.advise(first.get(), IID__IDvConnectionEvents), S_OK);
        EXPECT_EQ(first->sinks(), 1u);
        ASSERT_EQ(adaptor.advise(second.get(), IID__IDvConnectionEvents), S_OK);
        EXPECT_EQ(first->sinks(), 0u);
        first->fire(tamsyn::DISPID_OnNewLine, {nvcom::Variant("x")});
        EXPECT_EQ(lines, 0);
        second->fire(tamsyn::DISPID_OnNewLine, {nvcom::Variant("x")});
        EXPECT_EQ(lines, 1);
        adaptor.unadvise();
        EXPECT_EQ(second->sinks(), 0u);
        ASSERT_EQ(adaptor.advise(second.get(), IID__IDvConnectionEvents), S_OK);
    }
    EXPECT_EQ(second->sinks(), 0u);
}

// A handler that runs a nested loop sees the events fired meanwhile inside it, in firing order,
// each with its own arguments; a handler that deletes the adaptor ends the delivery safely.
TEST(EventAdaptor, EventsDuringANestedLoopAreNeitherLostNorReordered) {
    nvforms::InstallEventLoopBridge();
    nvcom::ComPtr<FakeSource> source(new FakeSource(IID__IDvConnectionEvents));
    auto* adaptor = new EventAdaptor;
    ASSERT_EQ(adaptor->advise(source.get(), IID__IDvConnectionEvents), S_OK);

    // Each platform message fires one line event, as the object model's notifications do.
    static FakeSource* s_source = nullptr;
    s_source = source.get();
    const HWND hwnd = CreateHiddenWindow([](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_USER) return DefWindowProc(h, msg, wp, lp);
        s_source->fire(tamsyn::DISPID_OnNewLine, {nvcom::Variant("line " + std::to_string(wp))});
        return 0;
    });
    std::vector<std::string> seen;
    QObject::connect(adaptor, &EventAdaptor::OnNewLine, [&](const QString& line) {
        seen.push_back("begin " + line.toStdString());
        if (line == "line 1") {
            // Waits, as a blocking call in a handler would, until the later events have come.
            for (int i = 0; i < 200 && seen.size() < 5; ++i) PumpWhileWaiting(kMaxWaitStepMs);
        }
        seen.push_back("end " + line.toStdString());
    });
    for (WPARAM i = 1; i <= 3; ++i) PostMessage(hwnd, WM_USER, i, 0);
    for (int i = 0; i < 200 && seen.size() < 6; ++i) PumpWhileWaiting(kMaxWaitStepMs);
    EXPECT_EQ(seen, (std::vector<std::string>{"begin line 1", "begin line 2", "end line 2", "begin line 3",
                                              "end line 3", "end line 1"}));

    // Deleted by its own handler: the other signals of that event are not emitted, nothing breaks.
    bool typedAfterDelete = false;
    QObject::connect(adaptor, &EventAdaptor::event, [&] { delete adaptor; });
    QObject::connect(adaptor, &EventAdaptor::OnConnected, [&] { typedAfterDelete = true; });
    source->fire(tamsyn::DISPID_OnConnected);
    EXPECT_FALSE(typedAfterDelete);
    EXPECT_EQ(source->sinks(), 0u);
    source->fire(tamsyn::DISPID_OnConnected);  // no sink left
    DestroyWindow(hwnd);
    nvforms::RemoveEventLoopBridge();
}
