/*
 * Serves a small counter object from a shared module, so that tests can drive creation, direct and
 * late-bound calls, errors and events for real. The entry points that create, register or describe
 * work on the one ComServer built by server(): a class row gives the factory that makes a Counter,
 * an interface row the interface's member table. A late-bound call finds its member in that table
 * and ends in the same Counter method a direct call reaches. Objects count themselves in g_live,
 * which LiveObjects reports.
 */
#include "platform/com/tests/com_testing.h"

#include <atomic>
#include <string>

#include "platform/com/server.h"

namespace {

std::atomic<long> g_live{0};

class Counter : public nvcom::ComObjectRoot,
                public nvcom::DispatchImpl<ICounter>,
                public ISupportErrorInfo,
                public nvcom::SingleConnectionPointContainer {
public:
    Counter() : SingleConnectionPointContainer(_ICounterEvents::IID_) { ++g_live; }
    ~Counter() { --g_live; }

    NV_COM_MAP_BEGIN(Counter)
    NV_COM_ENTRY(ICounter)
    NV_COM_ENTRY_VIA(IDispatch, ICounter)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_ENTRY(IConnectionPointContainer)
    NV_COM_MAP_END()

    void FinalRelease() { connectionPoint().clear(); }

    HRESULT get_Value(LONG* v) override {
        if (!v) return E_POINTER;
        *v = m_value;
        return S_OK;
    }
    // The value is stored before the event goes out, so a sink that reads Value while handling it
    // gets the new one. The event fires even when the value stays the same.
    HRESULT put_Value(LONG v) override {
        m_value = v;
        connectionPoint().fire(DISPID_OnChanged, {nvcom::Variant(v)});
        return S_OK;
    }
    HRESULT get_Name(BSTR* n) override {
        if (!n) return E_POINTER;
        *n = m_name.copy();
        return S_OK;
    }
    HRESULT put_Name(BSTR n) override {
        m_name = nvcom::Bstr(nvcom::view(n));
        if (!n) m_name = nvcom::Bstr();
        return S_OK;
    }
    HRESULT Add(LONG amount, double scale, LONG* result) override {
        if (!result) return E_POINTER;
        // The product is cut toward zero before it is added: 3 at scale 0.5 adds 1. Unlike
        // put_Value, this raises no event.
        m_value += static_cast<LONG>(amount * scale);
        *result = m_value;
        return S_OK;
    }
    HRESULT Describe(VARIANT* optional, BSTR* text) override {
        std::string t = "value=" + std::to_string(m_value);
        // A late-bound caller marks a left-out argument with VT_ERROR and DISP_E_PARAMNOTFOUND; it
        // counts as absent, just as a null pointer does.
        if (optional && !(optional->vt == VT_ERROR && optional->scode == DISP_E_PARAMNOTFOUND)) {
            std::string s;
            // A value with no text form only loses the note; the call still succeeds.
            if (nvcom::variantToString(*optional, &s)) t += " note=" + s;
        }
        *text = nvcom::allocBstr(t);
        return S_OK;
    }
    // Division truncates, so 1234 gives 12 and 34, and -1234 gives -12 and -34. Both pointers are
    // checked before either is written.
    HRESULT Split(LONG v, LONG* high, LONG* low) override {
        if (!high || !low) return E_POINTER;
        *high = v / 100;
        *low = v % 100;
        return S_OK;
    }
    HRESULT Fail(LONG code) override {
        nvcom::ComPtr<ICreateErrorInfo> cei;
        CreateErrorInfo(cei.put());
        cei->SetDescription(("failure " + std::to_string(code)).c_str());
        cei->SetSource("CounterLib.Counter.1");
        cei->SetGUID(ICounter::IID_);
        nvcom::ComPtr<IErrorInfo> ei = cei.as<IErrorInfo>();
        SetErrorInfo(0, ei.get());
        // The code fills the low bits, so 7 returns 0x80040007; above 0xFFFF it would reach into
        // the facility bits.
        return static_cast<HRESULT>(0x80040000u | static_cast<uint32_t>(code));
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == ICounter::IID_ ? S_OK : S_FALSE; }

private:
    LONG m_value = 0;
    nvcom::Bstr m_name;
};

}  // namespace

// Declared here because server() takes the address of this specialization ahead of its definition
// below.
template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<ICounter>();

namespace {

const nvcom::DispatchTable& counterEvents() {
    static const nvcom::DispatchTable t =
        nvcom::EventTableBuilder().event<LONG>("OnChanged", DISPID_OnChanged, {"newValue"}).build();
    return t;
}

// Built on the first call and shared afterwards. The Unavailable row has a null factory, so asking
// for that class creates nothing.
nvcom::ComServer& server() {
    static nvcom::ComServer s(
        "CounterLib",
        {&LIBID_CounterLib, "1.0", "Counter Test Library", "CounterLib",
         {{"ECounterStep", {{"STEP_DOWN", -1}, {"STEP_NONE", 0}, {"STEP_UP", 1}}, "Steps of a counter"}}},
        {{&CLSID_Counter, "Counter", "Apartment", &nvcom::makeCachedFactory<Counter>, &ICounter::IID_,
          &_ICounterEvents::IID_, false, nvcom::ClassKind::AppObject},
         {&CLSID_Unavailable, "Unavailable", "Both", nullptr, &ICounter::IID_, nullptr, true},
         {&CLSID_CounterGauge, "CounterGauge", "Apartment", &nvcom::makeCachedFactory<Counter>, &ICounter::IID_,
          &_ICounterEvents::IID_, false, nvcom::ClassKind::Control}},
        {{&ICounter::IID_, "ICounter", false, nullptr, &nvcom::dispatchTableOf<ICounter>},
         {&_ICounterEvents::IID_, "_ICounterEvents", true, nullptr, &counterEvents}});
    return s;
}

}  // namespace

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<ICounter>() {
    // The get and put of a property share an id and are told apart by the call's flags. methodRet
    // hands the last out parameter back as the call's result, while Split, added with method, has
    // its caller pass both out references.
    static const DispatchTable t = DispatchTableBuilder<ICounter>()
                                       .get("Value", 1, &ICounter::get_Value)
                                       .put("Value", 1, &ICounter::put_Value)
                                       .get("Name", 2, &ICounter::get_Name)
                                       .put("Name", 2, &ICounter::put_Name)
                                       .methodRet("Add", 3, &ICounter::Add)
                                       .defaults({nvcom::Variant(1.0)})
                                       .methodRet("Describe", 4, &ICounter::Describe)
                                       .optional(1)
                                       .method("Split", 5, &ICounter::Split)
                                       .method("Fail", 6, &ICounter::Fail)
                                       .build();
    return t;
}

NV_IMPLEMENT_SERVER_ENTRY_POINTS(server())

extern "C" NV_EXPORT long LiveObjects() { return g_live.load(); }
