// The dispatch facade of a control: a host reaches the control's members by name or dispatch id,
// arguments convert to the members' types, and wrong calls get the dispatch errors.
#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "forms/dispatchfacade.h"

namespace {

// A control as a host sees it: a coloured line pane with a clear (11) and an append (12).
class Pane : public QObject {
public:
    void Clear() { lines.clear(); }
    // Joins both arguments into one stored line, so a test can check two conversions with one
    // comparison: "one" and 255 become "one/255".
    void AppendText(const QString& text, int colour) { lines << text + "/" + QString::number(colour); }
    int lineCount() const { return int(lines.size()); }
    // QStringList::last() must not be called on an empty list, so an empty pane answers with an
    // empty string instead.
    QString lastLine() const { return lines.isEmpty() ? QString() : lines.last(); }
    double zoom() const { return m_zoom; }
    void setZoom(double z) { m_zoom = z; }
    bool contains(const QString& text) const { return lines.join("\n").contains(text); }

    QStringList lines;

private:
    double m_zoom = 1.0;
};

// Zoom's get and put share id 5, so the flags of a call decide which of the two runs. The facade
// doesn't own the pane: the caller keeps it, and a later test destroys it while the facade lives
// on.
nvforms::ComRef facadeOf(Pane* pane) {
    return nvforms::DispatchFacadeBuilder<Pane>()
        .method("Clear", 11, &Pane::Clear)
        .method("AppendText", 12, &Pane::AppendText)
        .get("LineCount", 3, &Pane::lineCount)
        .get("LastLine", 4, &Pane::lastLine)
        .get("Zoom", 5, &Pane::zoom)
        .put("Zoom", 5, &Pane::setZoom)
        .method("Contains", 6, &Pane::contains)
        .build(pane);
}

// Brings any result to text, so that numbers, bools and strings are all compared as strings. A
// value that can't be converted gives its type number in angle brackets, which makes a failed
// expectation show what came back.
std::string textOf(const VARIANT& v) {
    nvcom::Variant s;
    if (FAILED(VariantChangeType(&s, &v, 0, VT_BSTR))) return "<" + std::to_string(v.vt) + ">";
    return nvcom::toString(s.bstrVal);
}

}  // namespace

TEST(DispatchFacade, NamesFindTheirIdsWithoutRegardToCase) {
    Pane pane;
    nvforms::ComRef d = facadeOf(&pane);
    const struct {
        const char* name;
        DISPID id;
        HRESULT hr;
    } cases[] = {{"Clear", 11, S_OK}, {"appendtext", 12, S_OK}, {"LINECOUNT", 3, S_OK}, {"zoom", 5, S_OK},
                 {"Missing", DISPID_UNKNOWN, DISP_E_UNKNOWNNAME}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 0, which is neither a registered id nor DISPID_UNKNOWN. The "Missing" row
        // therefore passes only if the failed lookup writes the id as well as returning the error.
        DISPID id = 0;
        const char* names[] = {c.name};
        EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), c.hr);
        EXPECT_EQ(id, c.id);
    }
}

// A run of calls as a host makes them, each with its result and the pane's lines afterwards.
TEST(DispatchFacade, CallsReachTheControlWithConvertedArguments) {
    // One pane serves the whole run, so the rows depend on their order: each starts from the lines
    // the row before it left behind.
    Pane pane;
    nvforms::ComRef d = facadeOf(&pane);
    struct Call {
        const char* what;
        DISPID id;
        WORD flags;
        // These stand in the member's own order, text before colour. The tests that call Invoke
        // directly have to lay them out last first.
        std::vector<nvcom::Variant> args;
        HRESULT hr;
        std::string result;  // "" when none is looked at
        QStringList lines;
    };
    // The first two rows append, which is why LineCount then gives "2". The three reads must leave
    // both lines alone, "clear" empties the pane, and the failing calls after it must keep it
    // empty. A new row in the middle changes the expected lines of those below it.
    const std::vector<Call> calls = {
        {"append text and colour", 12, DISPATCH_METHOD, {nvcom::Variant("one"), nvcom::Variant(LONG(255))}, S_OK, "",
         {"one/255"}},
        {"8-bit text arrives as Latin-1, a colour given as text converts", 12, DISPATCH_METHOD,
         {nvcom::Variant(std::string("caf\xE9")), nvcom::Variant("16711680")}, S_OK, "",
         {"one/255", QString::fromLatin1("caf\xE9") + "/16711680"}},
        {"a property read as a method", 3, DISPATCH_METHOD, {}, S_OK, "2",
         {"one/255", QString::fromLatin1("caf\xE9") + "/16711680"}},
        {"text result back as 8-bit text", 4, DISPATCH_PROPERTYGET, {}, S_OK, "caf\xE9/16711680",
         {"one/255", QString::fromLatin1("caf\xE9") + "/16711680"}},
        {"bool result", 6, DISPATCH_METHOD, {nvcom::Variant("one/")}, S_OK, "True",
         {"one/255", QString::fromLatin1("caf\xE9") + "/16711680"}},
        {"clear", 11, DISPATCH_METHOD, {}, S_OK, "", {}},
        {"unknown id", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, "", {}},
        {"too few arguments", 12, DISPATCH_METHOD, {nvcom::Variant("x")}, DISP_E_BADPARAMCOUNT, "", {}},
        {"too many arguments", 11, DISPATCH_METHOD, {nvcom::Variant("x")}, DISP_E_BADPARAMCOUNT, "", {}},
        {"colour that is no number", 12, DISPATCH_METHOD, {nvcom::Variant("x"), nvcom::Variant("red")},
         DISP_E_TYPEMISMATCH, "", {}},
        {"object where text is wanted", 12, DISPATCH_METHOD,
         {nvcom::Variant(static_cast<IDispatch*>(nullptr)), nvcom::Variant(LONG(1))}, DISP_E_TYPEMISMATCH, "", {}},
        {"a read-only member written", 3, DISPATCH_PROPERTYPUT, {nvcom::Variant(LONG(1))}, DISP_E_MEMBERNOTFOUND, "",
         {}},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.what);
        // A fresh variant for each call, so a result left by an earlier row can't satisfy a later
        // one.
        nvcom::Variant result;
        EXPECT_EQ(nvcom::invokeById(d.get(), c.id, c.flags, c.args, &result), c.hr);
        if (!c.result.empty()) {
            EXPECT_EQ(textOf(result), c.result);
        }
        EXPECT_EQ(pane.lines, c.lines);
    }
}

// What a type library shows of a control comes from the same rows the facade calls through:
// kinds, parameter and result types, defaults; a put that follows its get is its own row.
TEST(DispatchFacade, RowsDescribeTheMembersForTheTypeLibrary) {
    // The builder is kept in a variable here because its table is read before anything is built
    // from it.
    nvforms::DispatchFacadeBuilder<Pane> b;
    // The defaults() call applies to the method registered just before it. Its single value
    // belongs to the last parameter, so AppendText's colour becomes optional with 7 while its text
    // stays required.
    b.method("Clear", 11, &Pane::Clear)
        .method("AppendText", 12, &Pane::AppendText)
        .defaults({nvcom::Variant(LONG(7))})
        .get("LastLine", 4, &Pane::lastLine)
        .get("Zoom", 5, &Pane::zoom)
        .put("Zoom", 5, &Pane::setZoom)
        .method("Contains", 6, &Pane::contains);
    const struct {
        const char* name;
        INVOKEKIND kind;
        VARTYPE ret;
        std::vector<VARTYPE> params;
        // Runs parallel to params: the loop below indexes both with the same k, so the two lists
        // of a row need equal lengths.
        std::vector<USHORT> flags;
    } rows[] = {
        {"Clear", INVOKE_FUNC, VT_VOID, {}, {}},
        {"AppendText", INVOKE_FUNC, VT_VOID, {VT_BSTR, VT_I4}, {PARAMFLAG_FIN, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT}},
        {"LastLine", INVOKE_PROPERTYGET, VT_BSTR, {}, {}},
        {"Zoom", INVOKE_PROPERTYGET, VT_R8, {}, {}},
        {"Zoom", INVOKE_PROPERTYPUT, VT_VOID, {VT_R8}, {PARAMFLAG_FIN}},
        {"Contains", INVOKE_FUNC, VT_BOOL, {VT_BSTR}, {PARAMFLAG_FIN}},
    };
    const nvcom::DispatchTable& t = b.table();
    // This has to stop the test on a mismatch, because the loop indexes the table by the expected
    // row count and would run past the end of a shorter one.
    ASSERT_EQ(t.members.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        const nvcom::DispatchMember& m = t.members[i];
        EXPECT_EQ(m.name, rows[i].name);
        EXPECT_EQ(m.invkind, rows[i].kind);
        EXPECT_EQ(m.retVt, rows[i].ret);
        ASSERT_EQ(m.params.size(), rows[i].params.size());
        for (size_t k = 0; k < m.params.size(); ++k) {
            EXPECT_EQ(m.params[k].vt, rows[i].params[k]);
            EXPECT_EQ(m.params[k].flags, rows[i].flags[k]);
        }
        EXPECT_FALSE(m.slot.empty());
    }
    // Member 1 is AppendText and its parameter 1 is the colour. The default was given as a LONG,
    // so lVal is the field to read.
    EXPECT_EQ(t.members[1].params[1].defaultValue.lVal, 7);
    EXPECT_NE(t.members[3].slot, t.members[4].slot);  // get and put are two member functions

    // The default fills a left-out argument when the facade is called.
    Pane pane;
    nvforms::ComRef d = b.build(&pane);
    // Passes the text alone to a member with two parameters. The colour comes from the default,
    // and the stored line is "x/7".
    EXPECT_EQ(nvcom::invokeById(d.get(), 12, DISPATCH_METHOD, {nvcom::Variant("x")}, nullptr), S_OK);
    EXPECT_EQ(pane.lastLine(), "x/7");
}

// Type information is handed out only for an interface a loaded library describes.
TEST(DispatchFacade, TypeInformationOnlyForADescribedInterface) {
    static constexpr IID kNotDescribed = NV_GUID("0C7B2A5E-3F6D-4E1A-9B8C-7D6E5F4A3B2C");
    Pane pane;
    // A null interface pointer and an IID without a description have to give the same answers.
    for (const IID* iid : {static_cast<const IID*>(nullptr), &kNotDescribed}) {
        nvforms::ComRef d = nvforms::DispatchFacadeBuilder<Pane>().method("Clear", 11, &Pane::Clear).build(&pane, iid);
        // Starts at a wrong value, so the check for 0 proves that the call wrote the count.
        UINT count = 9;
        EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 0u);
        // A non-null marker that is never dereferenced. It shows that GetTypeInfo clears the out
        // pointer even though it fails.
        ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
        EXPECT_EQ(d->GetTypeInfo(0, 0, &info), E_NOTIMPL);
        EXPECT_EQ(info, nullptr);
    }
}

TEST(DispatchFacade, TypeMismatchNamesTheArgument) {
    Pane pane;
    nvforms::ComRef d = facadeOf(&pane);
    // Arguments travel last first: the colour (second, "red") is slot 0.
    nvcom::Variant args[] = {nvcom::Variant("red"), nvcom::Variant("text")};
    DISPPARAMS params{args, nullptr, 2, 0};
    // 99 can't be an index into two arguments, while a start value of 0 would look the same as the
    // expected answer.
    UINT argErr = 99;
    EXPECT_EQ(d->Invoke(12, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
}

// A host that lays a call out wrongly gets the dispatch error, the faulty argument named by its
// place in the host's own array, and the control is never reached.
TEST(DispatchFacade, MalformedCallsNeverReachTheControl) {
    Pane pane;
    nvforms::ComRef d = nvforms::DispatchFacadeBuilder<Pane>()
                            .method("AppendText", 12, &Pane::AppendText)
                            .defaults({nvcom::Variant(LONG(7))})
                            .put("Zoom", 5, &Pane::setZoom)
                            .build(&pane);
    // Marks a value as a reference to the given type without assigning a target, as when VT_BYREF
    // | VT_I4 announces a LONG that isn't there to be read.
    auto nullRef = [](VARTYPE vt) {
        nvcom::Variant v;
        v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
        return v;
    };
    nvcom::Variant nothing;
    nothing.vt = VT_NULL;
    nvcom::Variant self;
    self.vt = VT_BYREF | VT_VARIANT;
    // The reference leads back to itself, so code that unwraps VT_BYREF | VT_VARIANT until it
    // meets a plain value would never finish. The call has to end with a type mismatch instead.
    self.pvarVal = &self;
    // By the dispatch convention, the new value of a property write is a named argument with the
    // id DISPID_PROPERTYPUT. The other id stands for a name that the write doesn't know.
    const DISPID put = DISPID_PROPERTYPUT, other = 3;
    const struct {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<nvcom::Variant> args;  // last argument first
        const DISPID* name;
        // Passes a null array while keeping the argument count, so the counted arguments have
        // nothing behind them.
        bool argsMissing;
        HRESULT hr;
        // An index into the reversed array. In {1, nullRef(VT_BSTR)} the colour is at 0 and the
        // text at 1, so a bad text gives 1. The value 99 means that argErr must stay untouched.
        UINT argErr;
    } cases[] = {
        {"arguments counted, no array", 12, DISPATCH_METHOD, {nvcom::Variant(1), nvcom::Variant("a")}, nullptr, true,
         E_INVALIDARG, 99},
        {"a text by a null reference", 12, DISPATCH_METHOD, {nvcom::Variant(1), nullRef(VT_BSTR)}, nullptr, false,
         DISP_E_TYPEMISMATCH, 1},
        {"a colour by a null reference", 12, DISPATCH_METHOD, {nullRef(VT_I4), nvcom::Variant("a")}, nullptr, false,
         DISP_E_TYPEMISMATCH, 0},
        {"a VARIANT reference to itself", 12, DISPATCH_METHOD, {self, nvcom::Variant("a")}, nullptr, false,
         DISP_E_TYPEMISMATCH, 0},
        {"a number by a null reference", 5, DISPATCH_PROPERTYPUT, {nullRef(VT_R8)}, &put, false, DISP_E_TYPEMISMATCH,
         0},
        {"an object by a null reference", 5, DISPATCH_PROPERTYPUT, {nullRef(VT_DISPATCH)}, &put, false,
         DISP_E_TYPEMISMATCH, 0},
        {"a write's value under another name", 5, DISPATCH_PROPERTYPUT, {nvcom::Variant(2.0)}, &other, false,
         DISP_E_PARAMNOTFOUND, 0},
        // The colour is left out for its default: the text the host passed is its argument 0.
        {"a bad argument before a left-out default", 12, DISPATCH_METHOD, {nothing}, nullptr, false,
         DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These are plain VARIANT copies that free nothing. The strings still belong to c.args,
        // which has to outlive the call.
        std::vector<VARIANT> rgvarg(c.args.begin(), c.args.end());
        DISPPARAMS params{c.argsMissing ? nullptr : rgvarg.data(), const_cast<DISPID*>(c.name),
                          static_cast<UINT>(rgvarg.size()), c.name ? 1u : 0u};
        UINT argErr = 99;
        EXPECT_EQ(d->Invoke(c.id, GUID_NULL, 0, c.flags, &params, nullptr, nullptr, &argErr), c.hr);
        EXPECT_EQ(argErr, c.argErr);
    }
    // None of the failed calls may have left a trace: no line was appended, and the zoom still has
    // its initial value.
    EXPECT_TRUE(pane.lines.isEmpty());
    EXPECT_EQ(pane.zoom(), 1.0);
    const char* names[] = {"AppendText"};
    DISPID id = 0;
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 0, 0, &id), E_INVALIDARG) << "no names to look up";
}

TEST(DispatchFacade, PropertyWriteAndAControlThatIsGone) {
    // Held by pointer so that the test can destroy the control while the facade is still
    // referenced.
    auto pane = std::make_unique<Pane>();
    nvforms::ComRef d = facadeOf(pane.get());
    EXPECT_EQ(nvcom::invokeByName(d.get(), "Zoom", DISPATCH_PROPERTYPUT, {nvcom::Variant(2.5)}, nullptr), S_OK);
    EXPECT_EQ(pane->zoom(), 2.5);
    nvcom::Variant z;
    EXPECT_EQ(nvcom::invokeByName(d.get(), "zoom", DISPATCH_PROPERTYGET, {}, &z), S_OK);
    EXPECT_EQ(textOf(z), "2.5");
    // From here on the facade outlives its control. A call must notice this and return
    // E_UNEXPECTED rather than reach the destroyed object.
    pane.reset();
    EXPECT_EQ(nvcom::invokeById(d.get(), 11, DISPATCH_METHOD, {}, nullptr), E_UNEXPECTED);
}

namespace {

// A control with an indexed text property, a 16-bit value, an array in and out, and a put that
// refuses a value by raising.
class Panel : public QObject {
public:
    // QStringList::value gives an empty string for an index outside the list, so reading never
    // raises, unlike setLabel.
    QString label(int i) const { return labels.value(i); }
    void setLabel(int i, const QString& text) {
        // The check comes before the write because labels[i] is invalid outside the list. With the
        // two initial labels, 0 and 1 pass and 5 raises. No description is given here, yet the
        // host is expected to see "Subscript out of range".
        if (i < 0 || i >= labels.size()) nvforms::Raise(nvforms::kErrSubscriptOutOfRange, "PanelLib");
        labels[i] = text;
    }
    short mask() const { return m_mask; }
    void setMask(short m) {
        // Raises before the assignment, so a refused value leaves the old mask in place.
        if (m < 1) nvforms::Raise(E_INVALIDARG, "PanelLib", "Mask must be greater than 0");
        m_mask = m;
    }
    nvcom::Variant lastArg() const { return m_last; }
    // Keeps the value for lastArg and checks for the exact type. An argument still wrapped as a
    // reference would carry VT_BYREF and return false.
    bool take(nvcom::Variant& v) {
        m_last = v;
        return v.vt == (VT_ARRAY | VT_I2);
    }

    QStringList labels{"a", "b"};

private:
    short m_mask = 1;
    nvcom::Variant m_last;
};

nvforms::ComRef facadeOf(Panel* p) {
    return nvforms::DispatchFacadeBuilder<Panel>()
        .get("Label", 1, &Panel::label)
        .put("Label", 1, &Panel::setLabel)
        .get("Mask", 2, &Panel::mask)
        .put("Mask", 2, &Panel::setMask)
        .get("LastArg", 3, &Panel::lastArg)
        .method("Take", 4, &Panel::take)
        .build(p);
}

}  // namespace

TEST(DispatchFacade, IndexedPropertiesAndValuesAsPassed) {
    Panel panel;
    nvforms::ComRef d = facadeOf(&panel);
    // An indexed put takes the index first and the new value last, matching setLabel(i, text).
    EXPECT_EQ(nvcom::invokeById(d.get(), 1, DISPATCH_PROPERTYPUT, {nvcom::Variant(LONG(1)), nvcom::Variant("B")},
                                nullptr),
              S_OK);
    EXPECT_EQ(panel.labels, QStringList({"a", "B"}));
    nvcom::Variant r;
    EXPECT_EQ(nvcom::invokeById(d.get(), 1, DISPATCH_PROPERTYGET, {nvcom::Variant(LONG(1))}, &r), S_OK);
    EXPECT_EQ(textOf(r), "B");
    EXPECT_EQ(nvcom::invokeById(d.get(), 2, DISPATCH_PROPERTYGET, {}, &r), S_OK);
    // The 16-bit type survives the trip: a short comes back as VT_I2 and isn't widened to VT_I4.
    EXPECT_EQ(r.vt, VT_I2);

    // An array reaches the member as passed, by reference too, and comes back unchanged.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_I2, 0, 3);
    nvcom::Variant arr = nvcom::Variant::fromArray(sa, VT_I2);
    nvcom::Variant byRef;
    byRef.vt = VT_BYREF | VT_VARIANT;
    // Only points at arr, so arr has to stay alive until the call returns.
    byRef.pvarVal = &arr;
    EXPECT_EQ(nvcom::invokeById(d.get(), 4, DISPATCH_METHOD, {byRef}, &r), S_OK);
    EXPECT_EQ(textOf(r), "True");
    EXPECT_EQ(nvcom::invokeById(d.get(), 3, DISPATCH_PROPERTYGET, {}, &r), S_OK);
    ASSERT_EQ(r.vt, VT_ARRAY | VT_I2);
    EXPECT_EQ(SafeArrayElementCount(r.parray), 3u);
}

// A member that raises fails the call with the error's code, description and source.
TEST(DispatchFacade, RaisedErrorsTravelAsExceptions) {
    Panel panel;
    nvforms::ComRef d = facadeOf(&panel);
    const struct {
        DISPID id;
        std::vector<nvcom::Variant> args;
        HRESULT scode;
        const char* description;
    } cases[] = {
        {2, {nvcom::Variant(SHORT(0))}, E_INVALIDARG, "Mask must be greater than 0"},
        {1, {nvcom::Variant(LONG(5)), nvcom::Variant("x")}, nvforms::RuntimeErrorHResult(nvforms::kErrSubscriptOutOfRange),
         "Subscript out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Invoke wants the last argument first, so {5, "x"} becomes {"x", 5}. That puts the new
        // value in slot 0, the one that the single named id DISPID_PROPERTYPUT refers to.
        std::vector<VARIANT> rev(c.args.rbegin(), c.args.rend());
        DISPID putId = DISPID_PROPERTYPUT;
        DISPPARAMS params{rev.data(), &putId, static_cast<UINT>(rev.size()), 1};
        // Zeroed because all three strings are freed below whether or not the call filled them,
        // and SysFreeString accepts null.
        EXCEPINFO excep{};
        // The return value says only that the member raised. The error's own code is in
        // excep.scode.
        EXPECT_EQ(d->Invoke(c.id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, &excep, nullptr),
                  DISP_E_EXCEPTION);
        EXPECT_EQ(excep.scode, c.scode);
        EXPECT_EQ(nvcom::toString(excep.bstrDescription), c.description);
        EXPECT_EQ(nvcom::toString(excep.bstrSource), "PanelLib");
        // The caller of Invoke owns the strings in EXCEPINFO and has to free them.
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrHelpFile);
    }
    EXPECT_EQ(panel.mask(), 1);
    EXPECT_EQ(panel.labels, QStringList({"a", "b"}));
}

namespace {

// A control holding an object: put by reference (Set) and read back as the same object.
class Holder : public QObject {
public:
    // The ComPtr holds its own reference, so the object stays alive for as long as the holder
    // keeps it.
    void setItem(const nvcom::ComPtr<IDispatch>& item) { m_item = item; }
    nvcom::ComPtr<IDispatch> item() const { return m_item; }

private:
    nvcom::ComPtr<IDispatch> m_item;
};

}  // namespace

TEST(DispatchFacade, ObjectsTravelByReferenceAndComeBackTheSame) {
    Holder holder;
    // The setter is registered with putRef alone, so a plain DISPATCH_PROPERTYPUT to the same id
    // finds no member.
    nvforms::ComRef d = nvforms::DispatchFacadeBuilder<Holder>()
                            .putRef("Item", 1, &Holder::setItem)
                            .get("Item", 1, &Holder::item)
                            .build(&holder);
    // The cast selects the Pane overload, since a bare nullptr would fit the Panel one equally
    // well. No member is called through this facade, so it can do without a control.
    nvforms::ComRef other = facadeOf(static_cast<Pane*>(nullptr));  // any dispatch object will do
    EXPECT_EQ(nvcom::invokeById(d.get(), 1, DISPATCH_PROPERTYPUT, {nvcom::Variant(other.get())}, nullptr),
              DISP_E_MEMBERNOTFOUND)
        << "an object is set by reference, not by value";
    ASSERT_EQ(nvcom::invokeById(d.get(), 1, DISPATCH_PROPERTYPUTREF, {nvcom::Variant(other.get())}, nullptr), S_OK);
    EXPECT_EQ(holder.item().get(), other.get());
    nvcom::Variant got;
    ASSERT_EQ(nvcom::invokeById(d.get(), 1, DISPATCH_PROPERTYGET, {}, &got), S_OK);
    ASSERT_EQ(got.vt, VT_DISPATCH);
    EXPECT_EQ(got.pdispVal, other.get());
    EXPECT_EQ(nvcom::invokeById(d.get(), 1, DISPATCH_PROPERTYPUTREF, {nvcom::Variant("text")}, nullptr),
              DISP_E_TYPEMISMATCH);
}

TEST(DispatchFacade, AMemberThatRaisesFailsTheCallWithItsCode) {
    struct Refuser : QObject {
        int take(int v) {
            if (v < 0) throw nvforms::RuntimeError(E_INVALIDARG);
            // A plain error number reaches the caller as an HRESULT with 0x800A in its upper half:
            // 380 is 0x17C, which gives 0x800A017C. The E_INVALIDARG above is already an HRESULT
            // and comes back unchanged.
            if (v == 0) throw nvforms::RuntimeError(380);
            return v * 2;
        }
    } refuser;
    nvforms::ComRef d = nvforms::DispatchFacadeBuilder<Refuser>().method("Take", 1, &Refuser::take).build(&refuser);
    const struct {
        LONG in;
        HRESULT hr;
    } cases[] = {{4, S_OK}, {-1, E_INVALIDARG}, {0, static_cast<HRESULT>(0x800A017C)}};
    for (const auto& c : cases) {
        nvcom::Variant out;
        // Unlike a direct Invoke, which returns DISP_E_EXCEPTION, invokeById hands back the code
        // of the raised error itself.
        EXPECT_EQ(nvcom::invokeById(d.get(), 1, DISPATCH_METHOD, {nvcom::Variant(c.in)}, &out), c.hr) << c.in;
        // Only the input 4 succeeds, and take doubles it to 8. After a raise there is no result to
        // compare.
        if (c.hr == S_OK) {
            EXPECT_EQ(textOf(out), "8");
        }
    }
}
