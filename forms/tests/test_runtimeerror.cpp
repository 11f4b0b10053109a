#include <gtest/gtest.h>

#include "platform/com/errorinfo.h"
#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"

namespace {

struct NumberCase {
    std::int32_t number;
    const char* description;
    std::uint32_t hresult;
};

// Each number travels as 0x800A0000 | number with the runtime's standard text.
TEST(RuntimeError, NumbersCarryTheirStandardTextAndCode) {
    const NumberCase cases[] = {
        {nvforms::kErrInvalidProcedureCall, "Invalid procedure call or argument", 0x800A0005u},
        {nvforms::kErrOverflow, "Overflow", 0x800A0006u},
        {nvforms::kErrSubscriptOutOfRange, "Subscript out of range", 0x800A0009u},
        {nvforms::kErrTypeMismatch, "Type mismatch", 0x800A000Du},
        {nvforms::kErrFileNotFound, "File not found", 0x800A0035u},
        {nvforms::kErrPathFileAccess, "Path/File access error", 0x800A004Bu},
        {nvforms::kErrObjectNotSet, "Object variable or With block variable not set", 0x800A005Bu},
        {nvforms::kErrResourceNotFound, "Resource with identifier not found", 0x800A0146u},
        {nvforms::kErrInvalidPropertyValue, "Invalid property value", 0x800A017Cu},
        {nvforms::kErrCancel, "Cancel was selected.", 0x800A7FF3u},
        {nvforms::kErrAppDefined, "Application-defined or object-defined error", 0x800A0001u},
        {9999, "Application-defined or object-defined error", 0x800A270Fu},
    };
    for (const auto& c : cases) {
        const nvforms::RuntimeError e(c.number);
        EXPECT_EQ(e.description(), c.description) << c.number;
        EXPECT_STREQ(e.what(), c.description) << c.number;
        EXPECT_EQ(static_cast<std::uint32_t>(e.hresult()), c.hresult) << c.number;
        EXPECT_EQ(nvforms::ErrNumberFromHResult(e.hresult()), c.number) << c.number;
    }
}

struct CodeCase {
    std::uint32_t hresult;
    std::int32_t errNumber;
};

// Err.Number as window code reads it: run-time numbers and the standard codes mapped to them;
// any other failure code as itself.
TEST(RuntimeError, ErrNumberOfAFailureCode) {
    const CodeCase cases[] = {
        {0x800A000Du, 13},
        {0x800A7FF3u, 32755},
        {static_cast<std::uint32_t>(DISP_E_OVERFLOW), 6},
        {static_cast<std::uint32_t>(DISP_E_TYPEMISMATCH), 13},
        {static_cast<std::uint32_t>(DISP_E_BADINDEX), 9},
        {static_cast<std::uint32_t>(E_INVALIDARG), 5},
        {static_cast<std::uint32_t>(E_OUTOFMEMORY), 7},
        {0x80040C70u, -2147218320},
        {static_cast<std::uint32_t>(E_FAIL), -2147467259},
        {0u, 0},
        {1u, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nvforms::ErrNumberFromHResult(static_cast<HRESULT>(c.hresult)), c.errNumber) << std::hex << c.hresult;
}

// An error raised in window code crosses a COM boundary and comes back whole on the other side.
TEST(RuntimeError, CrossesACallAsCodeAndErrorInformation) {
    HRESULT hr = S_OK;
    try {
        nvforms::Raise(nvforms::kErrInvalidPropertyValue, "Form1");
    } catch (const nvforms::RuntimeError& e) {
        hr = nvforms::ReportRuntimeError(e);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(hr), 0x800A017Cu);
    const nvforms::RuntimeError back = nvforms::RuntimeErrorFromHResult(hr);
    EXPECT_EQ(back.number(), nvforms::kErrInvalidPropertyValue);
    EXPECT_EQ(back.description(), "Invalid property value");
    EXPECT_EQ(back.source(), "Form1");
    EXPECT_FALSE(nvcom::takeErrorInfo(nullptr)) << "the error information was taken";

    // A description of the raiser's own.
    const nvforms::RuntimeError own(nvforms::kErrAppDefined, "Query Failed IP", "Application.Query");
    const nvforms::RuntimeError ownBack = nvforms::RuntimeErrorFromHResult(nvforms::ReportRuntimeError(own));
    EXPECT_EQ(ownBack.number(), 1);
    EXPECT_EQ(ownBack.description(), "Query Failed IP");
    EXPECT_EQ(ownBack.source(), "Application.Query");
}

TEST(RuntimeError, FailureWithoutErrorInformation) {
    nvcom::takeErrorInfo(nullptr);
    const nvforms::RuntimeError fileMissing = nvforms::RuntimeErrorFromHResult(HR(0x800A0035u));
    EXPECT_EQ(fileMissing.number(), nvforms::kErrFileNotFound);
    EXPECT_EQ(fileMissing.description(), "File not found");

    // An object model code: the message window code builds shows it in decimal and in hex.
    const nvforms::RuntimeError closed = nvforms::RuntimeErrorFromHResult(HR(0x80040C70u));
    EXPECT_EQ(closed.description(), "Automation error");
    EXPECT_EQ(static_cast<std::uint32_t>(closed.hresult()), 0x80040C70u);
    EXPECT_EQ(std::to_string(closed.number()) + " Hex(" + nvforms::Hex(closed.number()) + ")",
              "-2147218320 Hex(80040C70)");
}

TEST(RuntimeError, CheckHResultThrowsOnlyOnFailure) {
    EXPECT_NO_THROW(nvforms::CheckHResult(S_OK));
    EXPECT_NO_THROW(nvforms::CheckHResult(S_FALSE));
    try {
        nvforms::CheckHResult(DISP_E_OVERFLOW);
        ADD_FAILURE() << "no error";
    } catch (const nvforms::RuntimeError& e) {
        EXPECT_EQ(e.number(), nvforms::kErrOverflow);
        EXPECT_EQ(e.description(), "Overflow");
    }
}

}  // namespace
