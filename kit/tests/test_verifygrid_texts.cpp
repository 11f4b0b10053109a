// The verification grid's value texts and grade values, called directly and late-bound.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "kit/verifygrid.h"
#include "kit/verifygrid_texts.h"
#include "platform/com/variant.h"

namespace {

using zelkit::VerifyReportGrid;

// Checks the grid's text conversions through one table that two tests share: each row ties a
// function to its dispatch name, an input and the expected text. One test calls the function
// pointer directly, the other looks up the row's name through IDispatch and invokes it, so a row
// added to the table is checked on both routes. Grade values have a table of their own and are
// only called directly. The last test pins the order of the dispatch ids.
struct TextCase {
    // Used for the lookup by name as well as in failure messages, so it must be spelled as the
    // dispatch interface knows it.
    const char* member;
    // A plain function pointer: it takes static members only, which is why the direct test needs
    // no grid.
    std::string (*text)(std::int32_t);
    std::int32_t value;
    const char* expected;
};

const std::vector<TextCase>& textCases() {
    static const std::vector<TextCase> cases = {
        {"GetQuality20ZString", VerifyReportGrid::GetQuality20ZString, 0, "FALSE"},
        {"GetQuality20ZString", VerifyReportGrid::GetQuality20ZString, 1, "TRUE"},
        {"GetQuality20ZString", VerifyReportGrid::GetQuality20ZString, 2, ""},
        {"GetQuality20ZString", VerifyReportGrid::GetQuality20ZString, -1, ""},
        {"GetContrastReportString", VerifyReportGrid::GetContrastReportString, 0, "???"},
        {"GetContrastReportString", VerifyReportGrid::GetContrastReportString, 1, "UN_Cal"},
        {"GetContrastReportString", VerifyReportGrid::GetContrastReportString, 2, "REFL_Cal"},
        {"GetContrastReportString", VerifyReportGrid::GetContrastReportString, 3, "REFL_Cal"},
        {"GetContrastReportString", VerifyReportGrid::GetContrastReportString, 4, "???"},
        {"GetCellUnitReportString", VerifyReportGrid::GetCellUnitReportString, 0, "???"},
        {"GetCellUnitReportString", VerifyReportGrid::GetCellUnitReportString, 1, "PIXELS"},
        {"GetCellUnitReportString", VerifyReportGrid::GetCellUnitReportString, 2, "MILS"},
        {"GetCellUnitReportString", VerifyReportGrid::GetCellUnitReportString, 3, "???"},
        {"GetApertureString", VerifyReportGrid::GetApertureString, 0, "AUTO"},
        {"GetApertureString", VerifyReportGrid::GetApertureString, 15, "15"},
        {"GetApertureString", VerifyReportGrid::GetApertureString, -4, "-4"},
        {"GetApertureString", VerifyReportGrid::GetApertureString, INT32_MAX, "2147483647"},
        {"GetApertureString", VerifyReportGrid::GetApertureString, INT32_MIN, "-2147483648"},
        {"GetECCLevelString", VerifyReportGrid::GetECCLevelString, 0, "ECC000"},
        {"GetECCLevelString", VerifyReportGrid::GetECCLevelString, 3, "ECC050"},
        {"GetECCLevelString", VerifyReportGrid::GetECCLevelString, 6, "ECC080"},
        {"GetECCLevelString", VerifyReportGrid::GetECCLevelString, 8, "ECC100"},
        {"GetECCLevelString", VerifyReportGrid::GetECCLevelString, 12, "ECC140"},
        {"GetECCLevelString", VerifyReportGrid::GetECCLevelString, 26, "ECC200"},
        {"GetECCLevelString", VerifyReportGrid::GetECCLevelString, 27, "ECC250"},
        {"GetECCLevelString", VerifyReportGrid::GetECCLevelString, 1, "???"},
        {"GetECCLevelString", VerifyReportGrid::GetECCLevelString, 13, "???"},
        {"GetECCLevelString", VerifyReportGrid::GetECCLevelString, 25, "???"},
        {"GetECCLevelString", VerifyReportGrid::GetECCLevelString, 28, "???"},
        {"GetECCLevelString", VerifyReportGrid::GetECCLevelString, -1, "???"},
        {"GetCalibratedString", VerifyReportGrid::GetCalibratedString, 1, "TRUE"},
        {"GetCalibratedString", VerifyReportGrid::GetCalibratedString, 0, "FALSE"},
        {"GetCalibratedString", VerifyReportGrid::GetCalibratedString, 2, "FALSE"},
        {"GetCalibratedString", VerifyReportGrid::GetCalibratedString, -1, "FALSE"},
    };
    return cases;
}

TEST(VerifyGridTexts, EachValueGivesTheTextOfItsTable) {
    for (const TextCase& c : textCases())
        EXPECT_EQ(c.text(c.value), c.expected) << c.member << "(" << c.value << ")";
}

TEST(VerifyGridTexts, GradeLetterToValueCountsOnlyUpperCaseAToD) {
    // The codes are 16-bit, so -1 and 255 are separate inputs. 64 lies just below 'A' (65) and
    // must give 0, not a value extrapolated from the letters.
    const struct {
        std::int16_t code;
        std::int16_t value;
    } cases[] = {{'A', 4}, {'B', 3}, {'C', 2}, {'D', 1}, {'E', 0}, {'F', 0}, {'a', 0},
                 {'d', 0}, {'N', 0}, {0, 0},   {-1, 0},  {64, 0},  {255, 0}};
    for (const auto& c : cases) EXPECT_EQ(zelkit::GradeLetterToValue(c.code), c.value) << "code " << c.code;
}

// A host calls the texts by dispatch id with Value by reference: it gets the text and its Value
// keeps what it held.
TEST(VerifyGridTexts, LateBoundCallsLeaveTheCallersValueAlone) {
    VerifyReportGrid grid;
    IDispatch* d = grid.dispatch();
    ASSERT_NE(d, nullptr);
    for (const TextCase& c : textCases()) {
        const char* names[] = {c.member};
        DISPID id = 0;
        ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << c.member;
        // A fresh local for each row; the argument points at it, so it has to live until Invoke
        // has returned and the last check has read it.
        LONG value = c.value;
        VARIANT arg;
        VariantInit(&arg);
        // VT_BYREF makes the callee read through plVal. The variant then owns nothing, so it needs
        // no clearing.
        arg.vt = VT_BYREF | VT_I4;
        arg.plVal = &value;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        nvcom::Variant result;
        ASSERT_EQ(d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK) << c.member;
        // Stops the test before bstrVal is read, since that union member is meaningful only when
        // the type is VT_BSTR.
        ASSERT_EQ(result.vt, VT_BSTR) << c.member;
        EXPECT_EQ(nvcom::toString(result.bstrVal), c.expected) << c.member << "(" << c.value << ")";
        // Fails if the call wrote through the pointer, for instance by using the caller's variable
        // as scratch space.
        EXPECT_EQ(value, c.value) << c.member;
    }
}

// The interface's members stand in slot order, the six texts first.
TEST(VerifyGridTexts, DispatchIdsFollowTheSlotOrder) {
    VerifyReportGrid grid;
    const char* order[] = {"GetQuality20ZString", "GetContrastReportString", "GetCellUnitReportString",
                           "GetApertureString",   "GetECCLevelString",       "GetCalibratedString",
                           "NewRecord",           "ClearRecord",             "UnboldData",
                           "GridHeight",          "GridWidth"};
    DISPID previous = 0;
    for (const char* name : order) {
        const char* names[] = {name};
        DISPID id = 0;
        ASSERT_EQ(grid.dispatch()->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << name;
        // The first name has no predecessor to compare with. Comparing pointers is enough, because
        // name is a copy of the array's own element.
        if (name != order[0]) {
            // Only the steps are fixed, not the starting id: if the first text has id n,
            // NewRecord, the seventh name, must have n + 6. Inserting or moving a member breaks
            // this.
            EXPECT_EQ(id, previous + 1) << name;
        }
        previous = id;
    }
}

}  // namespace
