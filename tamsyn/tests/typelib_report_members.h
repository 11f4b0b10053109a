// Every member of the report and value interfaces as the object model's description gives it, in
// method-table order: name, dispatch identifier, invoke kind, parameters, return type. A derived
// interface's rows start with its base's. Each row also names the C++ member it stands for, so the
// tests can check the interface's method table against the row's place and call the property
// gets early-bound, the way a compiled client does.
#pragma once
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/com/typeinfo.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/IDvVerificationReport.h"

namespace reporttable {

// A property with both accessors takes two rows under the same name and identifier, so the kind is
// what tells its get from its put.
enum Kind { Get, Put, Method };

// The place of a virtual member in its interface's method table (0 = QueryInterface), from the
// member pointer as the Itanium C++ ABI lays it out; -1 for a member that is not virtual.
template <class PM>
int slotOf(PM pm) {
    // A pointer to a member function is two words in this ABI: a function address or a
    // method-table offset, then the adjustment to the object pointer.
    struct Rep {
        std::ptrdiff_t ptr, adj;
    };
    // An ABI with member pointers of another size stops the build here; otherwise the copy below
    // would read past the pointer or leave part of it unread.
    static_assert(sizeof(PM) == sizeof(Rep));
    Rep r;
    // The bytes are copied because reading the member pointer through a pointer to Rep would break
    // the aliasing rules.
    std::memcpy(&r, &pm, sizeof r);
#if defined(__aarch64__) || defined(__arm__)
    const bool isVirtual = (r.adj & 1) != 0;  // the ARM variant keeps the flag in the adjustment
    // With the flag kept in the adjustment, this word is the plain byte offset, so nothing is
    // subtracted from it.
    const std::ptrdiff_t offset = r.ptr;
#else
    // This layout stores the byte offset plus one, so an odd word marks a virtual member, while
    // the address of an ordinary function is even.
    const bool isVirtual = (r.ptr & 1) != 0;
    const std::ptrdiff_t offset = r.ptr - 1;
#endif
    // Byte offset to table index: with 8-byte pointers, a stored word of 57 gives offset 56 and
    // slot 7. The cast of sizeof keeps the division signed.
    return isVirtual ? static_cast<int>(offset / static_cast<std::ptrdiff_t>(sizeof(void*))) : -1;
}

// The type code a compiled client's out value has.
template <class T>
VARTYPE vtOf() {
    // The type is matched at compile time, and the first match wins. The assertion in the last
    // branch depends on T, so it fires only when a type without a code is really used, and a new
    // out type needs a branch here first.
    if constexpr (std::is_same_v<T, LONG>) return VT_I4;
    else if constexpr (std::is_same_v<T, SHORT>) return VT_I2;
    else if constexpr (std::is_same_v<T, float>) return VT_R4;
    else if constexpr (std::is_same_v<T, double>) return VT_R8;
    else if constexpr (std::is_same_v<T, VARIANT_BOOL>) return VT_BOOL;
    else static_assert(sizeof(T) == 0, "no type code for this out value");
}

// An out value as a VARIANT, which takes it over.
template <class T>
void store(T value, VARIANT* out) {
    // A VARIANT brings its own type code, so out ends up with the code of the contents, not with
    // VT_VARIANT.
    if constexpr (std::is_same_v<T, VARIANT>) {
        *out = value;
    } else if constexpr (std::is_same_v<T, BSTR>) {
        // BSTR has to be tested before the pointer branch: it is a pointer type itself and would
        // fail that branch's IDispatch assertion.
        out->vt = VT_BSTR;
        out->bstrVal = value;
    } else if constexpr (std::is_pointer_v<T>) {
        // Only interfaces derived from IDispatch may come through here. No reference is added: the
        // one the get handed out moves to out, and whoever clears out releases it.
        static_assert(std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>);
        out->vt = VT_DISPATCH;
        out->pdispVal = value;
    } else {
        // The copy below goes into the space of an eight-byte member, so a larger value must not
        // compile.
        static_assert(sizeof(T) <= sizeof(double));
        out->vt = vtOf<T>();
        // The members of a VARIANT's value union start at the same address, so copying just the
        // value's own size fills the right one: a LONG puts four bytes where lVal is read. The
        // rest of the union keeps what it held.
        std::memcpy(&out->dblVal, &value, sizeof value);
    }
}

// A property get called through the method table, as a compiled client calls it.
struct Early {
    // The pointer is cast statically to the interface that declares the get, with no run-time
    // check, so an object reached through an unrelated interface must not be passed. On failure
    // the result code is returned and out is left as it was.
    std::function<HRESULT(IDispatch* iface, VARIANT* out)> call;  // iface: the row's interface
    // Stays -1 in the empty Early that put and method rows carry; their place is in Row::slot.
    int slot = -1;
    std::vector<LONG> args;  // what both ways of calling pass before the value
};

template <class I, class T>
Early early(HRESULT (I::*get)(T*)) {
    Early e;
    e.slot = slotOf(get);
    // The member pointer is captured by value because the returned Early outlives this call.
    e.call = [get](IDispatch* iface, VARIANT* out) {
        // Value-initialised, so the get receives a zero number or a null pointer to write over,
        // not stray bytes.
        T value{};
        // Calling through a pointer to a virtual member looks the function up in the object's
        // method table, so this reaches whatever class implements the interface.
        const HRESULT hr = (static_cast<I*>(iface)->*get)(&value);
        // Only a successful get hands its value over; after a failure the value is dropped and out
        // must not be read as a result.
        if (SUCCEEDED(hr)) store(value, out);
        return hr;
    };
    return e;
}

// A get with two index arguments (a pixel by column and row).
template <class I, class T>
Early earlyAt(HRESULT (I::*get)(LONG, LONG, T*), LONG a, LONG b) {
    // Works as early() does, but fixes the two indices when the row is made, so call keeps the
    // same signature for both kinds of get.
    Early e;
    e.slot = slotOf(get);
    // The indices are kept a second time beside the lambda's own copies: a call by identifier can
    // pass the same ones, and Rows::get counts them to work out the parameter letters.
    e.args = {a, b};
    // The indices are captured by value too, so changing args later does not change what this call
    // passes.
    e.call = [get, a, b](IDispatch* iface, VARIANT* out) {
        T value{};
        const HRESULT hr = (static_cast<I*>(iface)->*get)(a, b, &value);
        if (SUCCEEDED(hr)) store(value, out);
        return hr;
    };
    return e;
}

// One member of one interface. The rows of a table stand in method-table order, so a row's index
// is meaningful and rows must not be sorted or dropped.
struct Row {
    std::string name;
    // Unique to a property or method within its table, but not to a row: a get and its put share
    // it.
    MEMBERID id;
    Kind kind;
    std::string params;  // one letter a parameter: i passed in, o filled in, p may be left out
    VARTYPE ret;         // VT_VOID: no return value
    // Null when the result is not an object with a named interface. The pointer is not owned, so
    // it has to point to a string that outlives the table, such as a literal.
    const char* object;  // an object result: the interface it comes through
    // For a property get made by Rows::get this equals early.slot; the other rows have their place
    // only here.
    int slot;            // of the C++ member the row stands for
    // Left empty for puts, methods and rows added through row(). Calling an empty std::function
    // throws, so test early.call before using it.
    Early early;         // property gets: the same get, early-bound
};

// Collects rows through chained calls, in the order of the calls. The calls return a reference to
// the builder, which is often a temporary, so such a chain has to end with done() in the same
// statement.
class Rows {
public:
    Rows& get(const char* name, Early e, MEMBERID id, VARTYPE vt, const char* object = nullptr) {
        // Read before e is moved into the row.
        const int slot = e.slot;
        // One letter for each index argument: a plain get yields an empty string, a get made by
        // earlyAt yields "ii".
        const std::string params(e.args.size(), 'i');
        m_rows.push_back({name, id, Get, params, vt, object, slot, std::move(e)});
        return *this;
    }
    // A get and its put, the put right after the get.
    Rows& getPut(const char* name, Early e, int putSlot, MEMBERID id, VARTYPE vt, const char* object = nullptr) {
        get(name, std::move(e), id, vt, object);
        // The put takes the new value as its single parameter, so this form does not suit an
        // indexed property. It names no object interface, since nothing is returned, even where
        // the get names one.
        m_rows.push_back({name, id, Put, "i", VT_VOID, nullptr, putSlot, {}});
        return *this;
    }
    // The letters in params are written by hand, as only the slot is taken from the C++ member. A
    // returned value is given in ret and has no letter of its own.
    Rows& method(const char* name, int slot, MEMBERID id, const char* params, VARTYPE ret = VT_VOID,
                 const char* object = nullptr) {
        m_rows.push_back({name, id, Method, params, ret, object, slot, {}});
        return *this;
    }
    // For a member that the other calls cannot express, such as a get that has no early-bound form
    // here.
    Rows& row(Row r) {
        m_rows.push_back(std::move(r));
        return *this;
    }
    // Has to come before the interface's own rows, because a derived interface's method table
    // begins with its base's entries; called later, it would put every row out of its place. The
    // base rows are copied with their early calls, which still go through the base interface.
    Rows& inherit(const std::vector<Row>& base) {
        m_rows.insert(m_rows.end(), base.begin(), base.end());
        return *this;
    }
    // Moves the rows out, so this is the last call on a builder.
    std::vector<Row> done() { return std::move(m_rows); }

private:
    std::vector<Row> m_rows;
};

// The C++ members behind a row, named once: a property's get (and put), a method.
#define REPORT_GET(name) #name, reporttable::early(&I::get_##name)
#define REPORT_PROP(name) REPORT_GET(name), reporttable::slotOf(&I::put_##name)
// Expands to the first two arguments of method. The member is found by its bare name, without a
// get_ or put_ prefix.
#define REPORT_METHOD(name) #name, reporttable::slotOf(&I::name)

// Identifiers run from 1 to 54, but they are not row numbers: a property with a put takes two
// rows, so PID has rows 0 and 1, and CountCycle, identifier 2, has rows 2 and 3.
inline std::vector<Row> cycleReport() {
    using I = IDvCycleReport;
    // A plain get here marks a property without a put, such as the averages. Turning one into
    // getPut, or the reverse, shifts all rows after it by one.
    return Rows()
        .getPut(REPORT_PROP(PID), 1, VT_I4)
        .getPut(REPORT_PROP(CountCycle), 2, VT_I4)
        .getPut(REPORT_PROP(CountPassed), 3, VT_I4)
        .getPut(REPORT_PROP(CountDecodes), 4, VT_I4)
        .getPut(REPORT_PROP(CountMatches), 5, VT_I4)
        .getPut(REPORT_PROP(TimeCycle), 6, VT_I4)
        .getPut(REPORT_PROP(TimeDecode), 7, VT_I4)
        .getPut(REPORT_PROP(ReportDecode), 8, VT_DISPATCH, "IDvDecodeReport")
        .getPut(REPORT_PROP(ReportImage), 9, VT_DISPATCH, "IDvImageReport")
        .method(REPORT_METHOD(_SetFromData), 10, "i")
        .getPut(REPORT_PROP(Passed), 11, VT_BOOL)
        .getPut(REPORT_PROP(CountLocated), 12, VT_I4)
        .getPut(REPORT_PROP(CountAlarms), 13, VT_I4)
        .get(REPORT_GET(TimeCycleAvg), 14, VT_I4)
        .getPut(REPORT_PROP(TimeCycleMax), 15, VT_I4)
        .get(REPORT_GET(TimeDecodeAvg), 16, VT_I4)
        .getPut(REPORT_PROP(TimeDecodeMax), 17, VT_I4)
        .getPut(REPORT_PROP(TimeAcq), 18, VT_I4)
        .get(REPORT_GET(TimeAcqAvg), 19, VT_I4)
        .getPut(REPORT_PROP(TimeAcqMax), 20, VT_I4)
        .getPut(REPORT_PROP(TimeProcessing), 21, VT_I4)
        .get(REPORT_GET(TimeProcessingAvg), 22, VT_I4)
        .getPut(REPORT_PROP(TimeProcessingMax), 23, VT_I4)
        .getPut(REPORT_PROP(Comment), 24, VT_BSTR)
        .getPut(REPORT_PROP(UserData), 25, VT_BSTR)
        .getPut(REPORT_PROP(Tag), 26, VT_VARIANT)
        .get(REPORT_GET(LiveData), 27, VT_BOOL)
        .get(REPORT_GET(LearnExecuted), 28, VT_BOOL)
        .get(REPORT_GET(LearnStatus), 29, VT_I4)  // an ELearnStatus
        .getPut(REPORT_PROP(ReadRate), 30, VT_R4)
        .getPut(REPORT_PROP(ReadsPerMin), 31, VT_I4)
        .getPut(REPORT_PROP(ReadRateWorst), 32, VT_R4)
        .getPut(REPORT_PROP(ReadsPerMinWorst), 33, VT_I4)
        .getPut(REPORT_PROP(CountOverrunTrigger), 34, VT_I4)
        .getPut(REPORT_PROP(CountOverrunDecode), 35, VT_I4)
        .getPut(REPORT_PROP(CountTimeoutAcq), 36, VT_I4)
        .getPut(REPORT_PROP(MemAvail), 37, VT_I4)
        .getPut(REPORT_PROP(MemContig), 38, VT_I4)
        .getPut(REPORT_PROP(MemFragments), 39, VT_I4)
        .getPut(REPORT_PROP(CountTrigger), 40, VT_I4)
        .getPut(REPORT_PROP(CountRetries), 41, VT_I4)
        .getPut(REPORT_PROP(PartQActive), 42, VT_BOOL)
        .getPut(REPORT_PROP(PartQMax), 43, VT_I4)
        .getPut(REPORT_PROP(PartQCurrentCount), 44, VT_I4)
        .getPut(REPORT_PROP(CountLocatedFail), 45, VT_I4)
        .getPut(REPORT_PROP(CountDecodeFail), 46, VT_I4)
        .getPut(REPORT_PROP(CountMatchFail), 47, VT_I4)
        .getPut(REPORT_PROP(AcqQueueMax), 48, VT_I4)
        .getPut(REPORT_PROP(AcqQueueAvail), 49, VT_I4)
        .getPut(REPORT_PROP(VerifyReport), 50, VT_DISPATCH, "IDvVerifyReport")
        .get(REPORT_GET(SelectedLight), 51, VT_I4)
        .get(REPORT_GET(SecureCamera), 52, VT_I4)
        .get(REPORT_GET(SelectedLightName), 53, VT_BSTR)
        .get(REPORT_GET(XLightChannels), 54, VT_I4)
        .done();
}

// The first two rows use the standard identifiers that automation clients look for: DISPID_NEWENUM
// to enumerate and DISPID_VALUE for the default member.
inline std::vector<Row> cycleReportCollection() {
    using I = IDvCycleReportCollection;
    // Both rows added through row() have a slot but no early call. store() takes only pointers
    // derived from IDispatch, which does not cover a VT_UNKNOWN result, and early() has no way to
    // pass Item's argument.
    return Rows()
        .row({"_NewEnum", DISPID_NEWENUM, Get, "", VT_UNKNOWN, nullptr, slotOf(&I::get__NewEnum), {}})
        .row({"Item", DISPID_VALUE, Get, "i", VT_DISPATCH, "IDvCycleReport", slotOf(&I::get_Item), {}})
        .get(REPORT_GET(Count), 1001, VT_I4)
        .method(REPORT_METHOD(Add), 1002, "i")
        .method(REPORT_METHOD(Remove), 1003, "i")
        .method(REPORT_METHOD(Clear), 1004, "")
        .method(REPORT_METHOD(_SetFromData), 1005, "i")
        .method(REPORT_METHOD(Insert), 1006, "i")
        .done();
}

// The identifiers 4, 5, 8, 9 and 11 are not used. Clients call by identifier, so the gaps must
// stay and later members must not be renumbered to close them.
inline std::vector<Row> decodeReport() {
    using I = IDvDecodeReport;
    // The search region appears in two forms: SymbolSearchROI returns one array and so has no
    // parameter letters, while SymbolSearchROIGet returns nothing and fills in four parameters.
    return Rows()
        .getPut(REPORT_PROP(Decoded), 1, VT_BOOL)
        .getPut(REPORT_PROP(Matched), 2, VT_BOOL)
        .getPut(REPORT_PROP(MatchExecuted), 3, VT_BOOL)
        .getPut(REPORT_PROP(DecodeDataLen), 6, VT_I4)
        .getPut(REPORT_PROP(DecodeData), 7, VT_BSTR)
        .method(REPORT_METHOD(DecodeDataAsArray), 10, "", VT_SAFEARRAY)
        .method(REPORT_METHOD(_SetFromData), 12, "i")
        .getPut(REPORT_PROP(Passed), 13, VT_BOOL)
        .getPut(REPORT_PROP(Located), 14, VT_BOOL)
        .method(REPORT_METHOD(SymbolPosition), 15, "", VT_SAFEARRAY)
        .getPut(REPORT_PROP(DecodeFailCode), 16, VT_I4)
        .method(REPORT_METHOD(SymbolSearchROI), 17, "", VT_SAFEARRAY)
        .method(REPORT_METHOD(SymbolSearchROIGet), 18, "oooo")
        .getPut(REPORT_PROP(ReportVerification), 19, VT_DISPATCH, "IDvVerificationReport")
        .getPut(REPORT_PROP(VerificationType), 20, VT_I4)  // an EVerificationType
        .getPut(REPORT_PROP(DecodeDataFormatted), 21, VT_BSTR)
        .getPut(REPORT_PROP(DecodeDataFormattedLen), 22, VT_I4)
        .getPut(REPORT_PROP(DecodeFailString), 23, VT_BSTR)
        .getPut(REPORT_PROP(FormattedOutputEnabled), 24, VT_BOOL)
        .done();
}

// Image is the one object result in these tables whose interface, IPictureDisp, has no table of
// its own.
inline std::vector<Row> imageReport() {
    using I = IDvImageReport;
    // Pixel is written out without the macro because it needs its indices: column 1 and row 2
    // become args {1, 2} and the letters "ii". The two differ, so swapping them would ask for
    // another pixel.
    return Rows()
        .getPut(REPORT_PROP(AutoPhotometryUsed), 1, VT_BOOL)
        .getPut(REPORT_PROP(Gain), 2, VT_I4)
        .getPut(REPORT_PROP(Exposure), 3, VT_I4)
        .getPut(REPORT_PROP(TimeStamp), 4, VT_VARIANT)
        .getPut(REPORT_PROP(Width), 5, VT_I4)
        .getPut(REPORT_PROP(Height), 6, VT_I4)
        .getPut(REPORT_PROP(Image), 7, VT_DISPATCH, "IPictureDisp")
        .method(REPORT_METHOD(_SetFromData), 8, "i")
        .method(REPORT_METHOD(ImageSave), 9, "i")
        .getPut(REPORT_PROP(ImageFileName), 10, VT_BSTR)
        .get("Pixel", earlyAt(&I::get_Pixel, 1, 2), 11, VT_I2)
        .method(REPORT_METHOD(Histogram), 12, "iiii", VT_SAFEARRAY)
        .method(REPORT_METHOD(StatisticsGet), 13, "iiiiooo")
        .method(REPORT_METHOD(DiffFrom), 14, "i", VT_DISPATCH, "IDvImageReport")
        .method(REPORT_METHOD(_GetFromData), 15, "i")
        .method(REPORT_METHOD(_SetFromDiffData), 16, "i")
        .done();
}

// The eleven values of the older verification, each a get and a put, then the attach.
inline std::vector<Row> verificationReport() {
    using I = IDvVerificationReport;
    // Makes 23 rows: 22 for the properties and one for _SetFromData. The values are plain VT_I4
    // numbers here, where the AIM table below returns most of its measurements as objects.
    return Rows()
        .getPut(REPORT_PROP(OverallGrade), 1, VT_I4)
        .getPut(REPORT_PROP(GradeContrast), 2, VT_I4)
        .getPut(REPORT_PROP(Contrast), 3, VT_I4)
        .getPut(REPORT_PROP(GradeAxialNu), 4, VT_I4)
        .getPut(REPORT_PROP(AIMAxialNonuniformity), 5, VT_I4)
        .getPut(REPORT_PROP(GradePrintGrowth), 6, VT_I4)
        .getPut(REPORT_PROP(AIMPrintGrowthX), 7, VT_I4)
        .getPut(REPORT_PROP(AIMPrintGrowthY), 8, VT_I4)
        .getPut(REPORT_PROP(GradeErrorCorrection), 9, VT_I4)
        .getPut(REPORT_PROP(NumErrorBits), 10, VT_I4)
        .getPut(REPORT_PROP(UECValue), 11, VT_I4)
        .method(REPORT_METHOD(_SetFromData), 12, "i")
        .done();
}

// The 28 members every verification report shares.
inline std::vector<Row> verifyReport() {
    using I = IDvVerifyReport;
    // Identifiers start at 1000, which leaves the low numbers to the derived interfaces: they
    // start again at 1 without clashing with these. Only _SetFromData, the third row, takes
    // parameters.
    return Rows()
        .get(REPORT_GET(Enabled), 1000, VT_I4)
        .get(REPORT_GET(ReportType), 1001, VT_I4)  // an EVerificationType
        .method(REPORT_METHOD(_SetFromData), 1002, "ii")
        .get(REPORT_GET(TargetCalibContrast), 1003, VT_I4)
        .get(REPORT_GET(Aperture), 1004, VT_I4)
        .get(REPORT_GET(Calibrated), 1005, VT_I4)
        .get(REPORT_GET(CellUnit), 1006, VT_I4)
        .get(REPORT_GET(CellUnitReport), 1007, VT_I4)
        .get(REPORT_GET(ContrastMax), 1008, VT_I4)
        .get(REPORT_GET(ContrastMin), 1009, VT_I4)
        .get(REPORT_GET(ContrastReport), 1010, VT_I4)
        .get(REPORT_GET(ECCLevel), 1011, VT_I4)
        .get(REPORT_GET(Height), 1012, VT_I4)
        .get(REPORT_GET(Width), 1013, VT_I4)
        .get(REPORT_GET(CycleReportVersion), 1014, VT_I4)
        .get(REPORT_GET(Quality20Z), 1015, VT_I4)
        .get(REPORT_GET(UIDEnabled), 1016, VT_I4)
        .get(REPORT_GET(Angle), 1017, VT_I4)
        .get(REPORT_GET(TargetCalibReflectance), 1018, VT_I4)
        .get(REPORT_GET(XDimensionMax), 1019, VT_I4)
        .get(REPORT_GET(XDimensionMin), 1020, VT_I4)
        .get(REPORT_GET(Wavelength), 1021, VT_I4)
        .get(REPORT_GET(CalMeanLight), 1022, VT_I4)
        .get(REPORT_GET(CalExposure), 1023, VT_I4)
        .get(REPORT_GET(CalGain), 1024, VT_I4)
        .get(REPORT_GET(CalBlackOffset), 1025, VT_I4)
        .get(REPORT_GET(AperturePercentage), 1026, VT_I4)
        .get(REPORT_GET(CurrentMeanLight), 1027, VT_I4)
        .done();
}

// Value-object results by the interface they come through.
constexpr const char* kDist = "IDistributionValue";
// These names match keys of interfaces(), so a row's object can be passed to membersOf to find the
// members of the result. A changed spelling would break that lookup without a build error.
constexpr const char* kScaled = "IScaledValue";
constexpr const char* kStatus = "IStatusValue";
constexpr const char* kAnsiScaled = "IANSIScaledValue";
constexpr const char* kAnsiGrade = "IANSIGradeValue";

// The 28 shared rows come first and 12 own rows follow, 40 in all, so OverallGrade has identifier
// 1 but row 28, counted from 0.
inline std::vector<Row> verifyReportAIM() {
    using I = IDvVerifyReportAIM;
    return Rows()
        .inherit(verifyReport())
        .get(REPORT_GET(OverallGrade), 1, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradeContrast), 2, VT_DISPATCH, kDist)
        .get(REPORT_GET(Contrast), 3, VT_DISPATCH, kScaled)
        .get(REPORT_GET(GradeAxialNonuniformity), 4, VT_DISPATCH, kDist)
        .get(REPORT_GET(AxialNonuniformity), 5, VT_DISPATCH, kScaled)
        .get(REPORT_GET(GradePrintGrowth), 6, VT_DISPATCH, kDist)
        .get(REPORT_GET(PrintGrowthX), 7, VT_DISPATCH, kScaled)
        .get(REPORT_GET(PrintGrowthY), 8, VT_DISPATCH, kScaled)
        .get(REPORT_GET(GradeUnusedErrorCorrection), 9, VT_DISPATCH, kDist)
        .get(REPORT_GET(UnusedErrorCorrection), 10, VT_DISPATCH, kScaled)
        .get(REPORT_GET(CurrentGrade), 11, VT_I4)
        .get(REPORT_GET(Status), 12, VT_DISPATCH, kStatus)
        .done();
}

// Adds 25 rows to the shared 28. FinalGrade is a plain number, while OverallGrade at the end is a
// distribution object.
inline std::vector<Row> verifyReportANSI() {
    using I = IDvVerifyReportANSI;
    // Ratio and ScanGrades are declared VT_VARIANT, so an early-bound call leaves the type code of
    // their contents in out; compare that, not the row's ret, with a late-bound result.
    return Rows()
        .inherit(verifyReport())
        .get(REPORT_GET(FinalGrade), 1, VT_I4)
        .get(REPORT_GET(Score), 2, VT_R8)
        .get(REPORT_GET(OneXDim), 3, VT_R8)
        .get(REPORT_GET(PctMaxReflectance), 4, VT_DISPATCH, kAnsiScaled)
        .get(REPORT_GET(PctMinReflectance), 5, VT_DISPATCH, kAnsiScaled)
        .get(REPORT_GET(PctMinEdgeContrast), 6, VT_DISPATCH, kAnsiScaled)
        .get(REPORT_GET(PctSymbolContrast), 7, VT_DISPATCH, kAnsiScaled)
        .get(REPORT_GET(Modulation), 8, VT_DISPATCH, kAnsiScaled)
        .get(REPORT_GET(Defects), 9, VT_DISPATCH, kAnsiScaled)
        .get(REPORT_GET(Decodability), 10, VT_DISPATCH, kAnsiScaled)
        .get(REPORT_GET(StartQuietZone), 11, VT_DISPATCH, kAnsiScaled)
        .get(REPORT_GET(StopQuietZone), 12, VT_DISPATCH, kAnsiScaled)
        .get(REPORT_GET(GradeScanOverall), 13, VT_DISPATCH, kAnsiGrade)
        .get(REPORT_GET(GradeEdgeDeter), 14, VT_DISPATCH, kAnsiGrade)
        .get(REPORT_GET(GradeMinReflect), 15, VT_DISPATCH, kAnsiGrade)
        .get(REPORT_GET(GradeRefDecode), 16, VT_DISPATCH, kAnsiGrade)
        .get(REPORT_GET(GradeMinEdgeContrast), 17, VT_DISPATCH, kAnsiGrade)
        .get(REPORT_GET(GradeSymbolContrast), 18, VT_DISPATCH, kAnsiGrade)
        .get(REPORT_GET(GradeModulation), 19, VT_DISPATCH, kAnsiGrade)
        .get(REPORT_GET(GradeDefects), 20, VT_DISPATCH, kAnsiGrade)
        .get(REPORT_GET(GradeDecodability), 21, VT_DISPATCH, kAnsiGrade)
        .get(REPORT_GET(Ratio), 22, VT_VARIANT)
        .get(REPORT_GET(ScanGrades), 23, VT_VARIANT)
        .get(REPORT_GET(Status), 24, VT_DISPATCH, kStatus)
        .get(REPORT_GET(OverallGrade), 25, VT_DISPATCH, kDist)
        .done();
}

// Adds 17 rows to the shared 28. The two ovality members come after Status, so Status cannot be
// taken to be the last row of a table.
inline std::vector<Row> verifyReportIAQG() {
    using I = IDvVerifyReportIAQG;
    return Rows()
        .inherit(verifyReport())
        .get(REPORT_GET(CurrentGrade), 1, VT_I4)
        .get(REPORT_GET(OverallGrade), 2, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradeCellSize), 3, VT_DISPATCH, kDist)
        .get(REPORT_GET(CellSize), 4, VT_DISPATCH, kScaled)
        .get(REPORT_GET(GradeDotSize), 5, VT_DISPATCH, kDist)
        .get(REPORT_GET(DotSizeOffset1), 6, VT_DISPATCH, kScaled)
        .get(REPORT_GET(DotSizeOffset2), 7, VT_DISPATCH, kScaled)
        .get(REPORT_GET(GradeDotCenter), 8, VT_DISPATCH, kDist)
        .get(REPORT_GET(DotCenterOffset1), 9, VT_DISPATCH, kScaled)
        .get(REPORT_GET(DotCenterOffset2), 10, VT_DISPATCH, kScaled)
        .get(REPORT_GET(GradeAngleOfDistortion), 11, VT_DISPATCH, kDist)
        .get(REPORT_GET(AngleOfDistortion), 12, VT_DISPATCH, kScaled)
        .get(REPORT_GET(CellFillX), 13, VT_DISPATCH, kScaled)
        .get(REPORT_GET(CellFillY), 14, VT_DISPATCH, kScaled)
        .get(REPORT_GET(Status), 15, VT_DISPATCH, kStatus)
        .get(REPORT_GET(GradeOvality), 16, VT_DISPATCH, kDist)
        .get(REPORT_GET(Ovality), 17, VT_DISPATCH, kScaled)
        .done();
}

// Also the whole of the DPM interface, which adds nothing.
inline std::vector<Row> verifyReportQELS() {
    using I = IDvVerifyReportQELS;
    // Adds 25 rows to the shared 28. When the table serves the DPM interface, the own rows still
    // cast to IDvVerifyReportQELS, which therefore has to be a base of that interface.
    return Rows()
        .inherit(verifyReport())
        .get(REPORT_GET(OverallGrade), 1, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradeCellSize), 2, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradeCenterOffset), 3, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradeSizeOffset), 4, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradeCellModulation), 5, VT_DISPATCH, kDist)
        .get(REPORT_GET(CurrentGrade), 6, VT_I4)
        .get(REPORT_GET(GradeBorderMatch), 7, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradeContrast), 8, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradeAxialNonuniformity), 9, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradePrintGrowth), 10, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradeUnusedErrorCorrection), 11, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradeAngleOfDistortion), 12, VT_DISPATCH, kDist)
        .get(REPORT_GET(CellSize), 13, VT_DISPATCH, kScaled)
        .get(REPORT_GET(CenterOffset), 14, VT_DISPATCH, kScaled)
        .get(REPORT_GET(SizeOffset), 15, VT_DISPATCH, kScaled)
        .get(REPORT_GET(CellModulation1), 16, VT_DISPATCH, kScaled)
        .get(REPORT_GET(CellModulation2), 17, VT_DISPATCH, kScaled)
        .get(REPORT_GET(BorderMatch), 18, VT_DISPATCH, kScaled)
        .get(REPORT_GET(Contrast), 19, VT_DISPATCH, kScaled)
        .get(REPORT_GET(AxialNonuniformity), 20, VT_DISPATCH, kScaled)
        .get(REPORT_GET(PrintGrowthX), 21, VT_DISPATCH, kScaled)
        .get(REPORT_GET(PrintGrowthY), 22, VT_DISPATCH, kScaled)
        .get(REPORT_GET(UnusedErrorCorrection), 23, VT_DISPATCH, kScaled)
        .get(REPORT_GET(AngleOfDistortion), 24, VT_DISPATCH, kScaled)
        .get(REPORT_GET(Status), 25, VT_DISPATCH, kStatus)
        .done();
}

// The members the ISO and ISO/AIM interfaces share, in their order.
template <class I>
Rows isoRows() {
    Rows r;
    r.inherit(verifyReport())
        .get(REPORT_GET(Status), 1, VT_DISPATCH, kStatus)
        .get(REPORT_GET(CurrentGrade), 2, VT_I4)
        .get(REPORT_GET(OverallGrade), 3, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradeContrast), 4, VT_DISPATCH, kDist)
        .get(REPORT_GET(Contrast), 5, VT_DISPATCH, kScaled)
        .get(REPORT_GET(GradeAxialNonuniformity), 6, VT_DISPATCH, kDist)
        .get(REPORT_GET(AxialNonuniformity), 7, VT_DISPATCH, kScaled)
        .get(REPORT_GET(GradeGridNonuniformity), 8, VT_DISPATCH, kDist)
        .get(REPORT_GET(GridNonuniformity), 9, VT_DISPATCH, kScaled)
        .get(REPORT_GET(GradeUnusedErrorCorrection), 10, VT_DISPATCH, kDist)
        .get(REPORT_GET(UnusedErrorCorrection), 11, VT_DISPATCH, kScaled)
        .get(REPORT_GET(GradeFixedPatternDamage), 12, VT_DISPATCH, kDist)
        .get(REPORT_GET(GradeModulation), 13, VT_DISPATCH, kDist)
        .get(REPORT_GET(PrintGrowthX), 14, VT_DISPATCH, kScaled)
        .get(REPORT_GET(PrintGrowthY), 15, VT_DISPATCH, kScaled)
        .get(REPORT_GET(CellSize), 16, VT_DISPATCH, kScaled)
        .get(REPORT_GET(GradeReferenceDecode), 17, VT_DISPATCH, kDist);
    // The builder is returned open so that the caller can append its own rows. Returning the local
    // by name avoids the copy that returning the chain's reference would make.
    return r;
}

// Adds three members after the 45 common rows, with identifiers that go on from 17.
inline std::vector<Row> verifyReportISOAIM() {
    using I = IDvVerifyReportISOAIM;
    return isoRows<I>()
        .get(REPORT_GET(GradeMinReflectance), 18, VT_DISPATCH, kDist)
        .get(REPORT_GET(MinReflectance), 19, VT_DISPATCH, kScaled)
        .get(REPORT_GET(MeanLight), 20, VT_DISPATCH, kScaled)
        .done();
}

// _SetFromData stands eighth, between the counts and the range settings, so the range rows depend
// on it keeping that place.
inline std::vector<Row> distributionValue() {
    using I = IDistributionValue;
    return Rows()
        .get(REPORT_GET(Grade), 1, VT_I4)
        .get(REPORT_GET(Average), 2, VT_R8)
        .get(REPORT_GET(ACount), 3, VT_I4)
        .get(REPORT_GET(BCount), 4, VT_I4)
        .get(REPORT_GET(CCount), 5, VT_I4)
        .get(REPORT_GET(DCount), 6, VT_I4)
        .get(REPORT_GET(FCount), 7, VT_I4)
        .method(REPORT_METHOD(_SetFromData), 8, "i")
        .get(REPORT_GET(RangeTestEnabled), 9, VT_I4)
        .get(REPORT_GET(LowGoodRange), 10, VT_I4)
        .get(REPORT_GET(LowFairRange), 11, VT_I4)
        .done();
}

// Both values are VT_R8, so an early-bound get fills all eight bytes that store() allows.
inline std::vector<Row> scaledValue() {
    using I = IScaledValue;
    return Rows()
        .get(REPORT_GET(Value), 1, VT_R8)
        .get(REPORT_GET(Average), 2, VT_R8)
        .method(REPORT_METHOD(_SetFromData), 3, "i")
        .done();
}

// Here _SetFromData comes first and takes identifier 1, so the gets start at row 1, counted from
// 0.
inline std::vector<Row> statusValue() {
    using I = IStatusValue;
    return Rows()
        .method(REPORT_METHOD(_SetFromData), 1, "i")
        .get(REPORT_GET(CurrentStatus), 2, VT_I4)
        .get(REPORT_GET(TotalCount), 3, VT_I4)
        .get(REPORT_GET(GoodCount), 4, VT_I4)
        .get(REPORT_GET(FairCount), 5, VT_I4)
        .get(REPORT_GET(PoorCount), 6, VT_I4)
        .done();
}

// Value is a VARIANT, unlike the VT_R8 of IScaledValue, so its type is known only after the get.
inline std::vector<Row> ansiScaledValue() {
    using I = IANSIScaledValue;
    return Rows().method(REPORT_METHOD(_SetFromData), 1, "i").get(REPORT_GET(Value), 2, VT_VARIANT).done();
}

// Grade is a VARIANT here, while the grade of IDistributionValue is a VT_I4; the three range
// settings are VT_I4 in both tables.
inline std::vector<Row> ansiGradeValue() {
    using I = IANSIGradeValue;
    return Rows()
        .method(REPORT_METHOD(_SetFromData), 1, "i")
        .get(REPORT_GET(Grade), 2, VT_VARIANT)
        .get(REPORT_GET(RangeTestEnabled), 3, VT_I4)
        .get(REPORT_GET(LowGoodRange), 4, VT_I4)
        .get(REPORT_GET(LowFairRange), 5, VT_I4)
        .done();
}

#undef REPORT_GET
#undef REPORT_PROP
#undef REPORT_METHOD

// Every report and value interface with all its members.
inline const std::map<std::string, std::vector<Row>>& interfaces() {
    // Built on the first call, which the language makes safe across threads, and kept until the
    // program ends. DPM gets its own copy of the QELS rows, and ISO needs no function of its own
    // because isoRows already gives its whole table.
    static const std::map<std::string, std::vector<Row>> all = {
        {"IDvCycleReport", cycleReport()},
        {"IDvCycleReportCollection", cycleReportCollection()},
        {"IDvDecodeReport", decodeReport()},
        {"IDvImageReport", imageReport()},
        {"IDvVerificationReport", verificationReport()},
        {"IDvVerifyReport", verifyReport()},
        {"IDvVerifyReportAIM", verifyReportAIM()},
        {"IDvVerifyReportANSI", verifyReportANSI()},
        {"IDvVerifyReportIAQG", verifyReportIAQG()},
        {"IDvVerifyReportQELS", verifyReportQELS()},
        {"IDvVerifyReportDPM", verifyReportQELS()},
        {"IDvVerifyReportISO", isoRows<IDvVerifyReportISO>().done()},
        {"IDvVerifyReportISOAIM", verifyReportISOAIM()},
        {"IDistributionValue", distributionValue()},
        {"IScaledValue", scaledValue()},
        {"IStatusValue", statusValue()},
        {"IANSIScaledValue", ansiScaledValue()},
        {"IANSIGradeValue", ansiGradeValue()},
    };
    return all;
}

// The rows of an interface; null for one that is not a report or value interface.
inline const std::vector<Row>* membersOf(const std::string& iface) {
    // The match is exact and case-sensitive. The pointer leads into the static map, so it stays
    // valid and the caller must not delete it; for "IPictureDisp", which the Image row names, the
    // result is null.
    auto it = interfaces().find(iface);
    return it == interfaces().end() ? nullptr : &it->second;
}

}  // namespace reporttable
