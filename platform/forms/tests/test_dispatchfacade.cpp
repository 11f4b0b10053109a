// The dispatch facade of a control: a host reaches the control's members by name or dispatch id,
// arguments convert to the members' types, and wrong calls get the dispatch errors.
#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/forms/dispatchfacade.h"

namespace {

// A control as a host sees it: a coloured line pane with a clear (11) and an append (12).
class Pane : public QObject {
public:
    void Clear() { lines.clear(); }
    // Joins text and colour into one entry, such as "one/255", so one comparison checks both
    // converted arguments.
    void AppendText(const QString& text, int colour) { lines << text + "/" + QString::number(colour); }
    int lineCount() const { return int(lines.size()); }
    QString lastLine() const { return lines.isEmpty() ? QString() : lines.last(); }
    double zoom() const { return m_zoom; }
    void setZoom(double z) { m_zoom = z; }
    bool contains(const QString& text) const { return lines.join("\n").contains(text); }

    QStringList lines;

private:
    double m_zoom = 1.0;
};

// Reading and writing Zoom share id 5, and the flags of the call tell them apart. The facade does
// not keep the pane alive.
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

// Gives a result of any type as text for comparison. A value that does not convert shows its type
// number in angle brackets, so the failed check tells what arrived.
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
        // Zero is none of the expected ids, so the check below proves that the lookup wrote one,
        // also for the unknown name, where DISPID_UNKNOWN must come back with the error.
        DISPID id = 0;
        const char* names[] = {c.name};
        EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), c.hr);
        EXPECT_EQ(id, c.id);
    }
}

// A run of calls as a host makes them, each with its result and the pane's lines afterwards.
TEST(DispatchFacade, CallsReachTheControlWithConvertedArguments) {
    // One pane serves the whole run, so the rows depend on their order: each row's lines include
    // what earlier calls appended.
    Pane pane;
    nvforms::ComRef d = facadeOf(&pane);
    struct Call {
        const char* what;
        DISPID id;
        WORD flags;
        // In reading order, text before colour, unlike the raw argument array of the next test.
        std::vector<nvcom::Variant> args;
        HRESULT hr;
        std::string result;  // "" when none is looked at
        QStringList lines;
    };
    // The rows after "clear" are refused calls that expect an empty pane, so an append that ran in
    // spite of its error would show. In the second row the text "16711680" must arrive as the
    // number of that value.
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
        nvcom::Variant result;
        EXPECT_EQ(nvcom::invokeById(d.get(), c.id, c.flags, c.args, &result), c.hr);
        if (!c.result.empty()) {
            EXPECT_EQ(textOf(result), c.result);
        }
        EXPECT_EQ(pane.lines, c.lines);
    }
}

TEST(DispatchFacade, TypeMismatchNamesTheArgument) {
    Pane pane;
    nvforms::ComRef d = facadeOf(&pane);
    // Arguments travel last first: the colour (second, "red") is slot 0.
    nvcom::Variant args[] = {nvcom::Variant("red"), nvcom::Variant("text")};
    // Two arguments, none of them named.
    DISPPARAMS params{args, nullptr, 2, 0};
    // With two arguments the slots are 0 and 1, so 99 cannot pass for an answer and shows when
    // nothing was written.
    UINT argErr = 99;
    EXPECT_EQ(d->Invoke(12, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    // Counting in reading order would give 1 here, since the colour is the second parameter of
    // AppendText.
    EXPECT_EQ(argErr, 0u);
}

TEST(DispatchFacade, PropertyWriteAndAControlThatIsGone) {
    // The pane is on the heap so that the test can destroy it while the facade lives on.
    auto pane = std::make_unique<Pane>();
    nvforms::ComRef d = facadeOf(pane.get());
    // 2.5 differs from the starting zoom of 1.0 and is not whole, so a lost write or a conversion
    // to an integer would both be seen.
    EXPECT_EQ(nvcom::invokeByName(d.get(), "Zoom", DISPATCH_PROPERTYPUT, {nvcom::Variant(2.5)}, nullptr), S_OK);
    EXPECT_EQ(pane->zoom(), 2.5);
    nvcom::Variant z;
    EXPECT_EQ(nvcom::invokeByName(d.get(), "zoom", DISPATCH_PROPERTYGET, {}, &z), S_OK);
    EXPECT_EQ(textOf(z), "2.5");
    pane.reset();
    // Clear takes no arguments and succeeds on a live pane, so the error can only come from the
    // control being gone. The call must end in a result and not touch the destroyed pane.
    EXPECT_EQ(nvcom::invokeById(d.get(), 11, DISPATCH_METHOD, {}, nullptr), E_UNEXPECTED);
}

namespace {

// A control whose member takes an object and may raise a run-time error.
class Holder : public QObject {
public:
    // Records the pointer before it may raise, so one member serves both the successful and the
    // failing call. No reference is added: the pointer is kept for comparison only, and the
    // caller's object must outlive its use.
    void Take(IDispatch* object) {
        taken = object;
        if (!object) nvforms::Raise(nvforms::kErrObjectNotSet, "Holder");
    }
    IDispatch* taken = nullptr;
};

}  // namespace

// An object argument reaches the member as the caller's object; a run-time error the member raises
// is the call's failure, with its description for the caller.
TEST(DispatchFacade, ObjectArgumentsAndRaisedErrors) {
    Holder holder;
    nvforms::ComRef d = nvforms::DispatchFacadeBuilder<Holder>().method("Take", 1, &Holder::Take).build(&holder);
    Pane pane;
    nvforms::ComRef object = facadeOf(&pane);
    // A plain VARIANT borrows the pointer, while the reference stays with object. It must not be
    // cleared with VariantClear, which would release a reference that arg does not hold.
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_DISPATCH;
    arg.pdispVal = object.get();
    DISPPARAMS params{&arg, nullptr, 1, 0};
    EXPECT_EQ(d->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    // The very same pointer must arrive, not a copy or a wrapper.
    EXPECT_EQ(holder.taken, object.get());
    // The type stays VT_DISPATCH, so a null object still passes as an object argument and reaches
    // Take, which raises. The error is thus the member's own and not a type mismatch.
    arg.pdispVal = nullptr;
    EXPECT_EQ(d->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              nvforms::RuntimeErrorHResult(nvforms::kErrObjectNotSet));
    // The result code is made here from the error number alone, so the source "Holder" can only
    // come from what the failed Invoke left behind. This must therefore follow that call, with no
    // other failing call between them.
    const nvforms::RuntimeError e = nvforms::RuntimeErrorFromHResult(nvforms::RuntimeErrorHResult(nvforms::kErrObjectNotSet));
    EXPECT_EQ(e.number(), nvforms::kErrObjectNotSet);
    EXPECT_EQ(e.source(), "Holder");
}
