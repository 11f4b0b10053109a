// Numbered run-time errors of the forms runtime. Window code raises them as C++ exceptions; at a COM
// boundary they become the HRESULT 0x800A0000 | number with error information, and a caller reads
// the number back the way window code reads Err.Number.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace nvforms {

// The run-time error numbers window code raises or tests for.
enum RuntimeErrorNumber : std::int32_t {
    kErrAppDefined = 1,              // no standard text: the raiser describes it
    kErrInvalidProcedureCall = 5,
    kErrOverflow = 6,
    kErrOutOfMemory = 7,
    kErrSubscriptOutOfRange = 9,
    kErrDivisionByZero = 11,
    kErrTypeMismatch = 13,
    kErrBadFileName = 52,
    kErrFileNotFound = 53,
    kErrFileAlreadyOpen = 55,
    kErrDeviceIO = 57,
    kErrFileAlreadyExists = 58,
    kErrDiskFull = 61,
    kErrPermissionDenied = 70,
    kErrPathFileAccess = 75,
    kErrPathNotFound = 76,
    kErrObjectNotSet = 91,
    kErrInvalidUseOfNull = 94,
    kErrResourceNotFound = 326,
    kErrInvalidPropertyValue = 380,
    kErrObjectRequired = 424,
    kErrNoSuchInterface = 430,
    kErrNoSuchMember = 438,
    kErrInvalidPicture = 481,
    kErrPrinter = 482,
    kErrCancel = 32755,              // the user cancelled a common dialog
};

// The facility code of run-time errors in an HRESULT (0x800A....).
constexpr unsigned kFacilityControl = 0xA;

// 0x800A0000 | number (the number's low 16 bits).
constexpr HRESULT RuntimeErrorHResult(std::int32_t number) {
    return MAKE_HRESULT(1, kFacilityControl, static_cast<unsigned>(number) & 0xFFFFu);
}

// Err.Number of a failure code: the run-time error number of a 0x800A.... code or of the standard
// codes the runtime maps to one (invalid argument 5, overflow 6, out of memory 7, bad index 9, type
// mismatch 13, no such interface 430, no such member 438), otherwise the code itself as a signed
// 32-bit number (0x80040C70 reads -2147218320). S_OK reads 0.
std::int32_t ErrNumberFromHResult(HRESULT hr);

// The runtime's standard English text of a number; "Application-defined or object-defined error"
// for a number without one.
std::string_view RuntimeErrorDescription(std::int32_t number);

class RuntimeError : public std::runtime_error {
public:
    // An empty description takes the standard text of the number.
    explicit RuntimeError(std::int32_t number, std::string description = {}, std::string source = {});

    std::int32_t number() const { return m_number; }
    const std::string& description() const { return m_description; }
    const std::string& source() const { return m_source; }
    // The HRESULT this error travels as: 0x800A0000 | number for a run-time error number, or the
    // number itself when it already is a failure code (an error read back from the object model).
    HRESULT hresult() const;

private:
    std::int32_t m_number;
    std::string m_description;
    std::string m_source;
};

// Throws RuntimeError(number, description, source).
[[noreturn]] void Raise(std::int32_t number, std::string source = {}, std::string description = {});

// Sets the calling thread's error information from e (description, source, iid) and returns the
// HRESULT to hand back from a COM method.
HRESULT ReportRuntimeError(const RuntimeError& e, REFIID iid = GUID_NULL);
// The same for error `number` with its standard text: how a control's property set refuses a value
// (ReportRuntimeError(kErrInvalidPropertyValue)) without throwing across its caller.
HRESULT ReportRuntimeError(std::int32_t number, REFIID iid = GUID_NULL);

// Runs body and returns S_OK, or what it raised as a COM method hands a failure back (with the
// thread's error information): a RuntimeError as it is, a failed allocation as "Out of memory",
// any other exception as E_UNEXPECTED with its text. No C++ exception leaves it.
template <class Body>
HRESULT ReportingErrors(Body&& body) noexcept {
    try {
        body();
        return S_OK;
    } catch (const RuntimeError& e) {
        return ReportRuntimeError(e);
    } catch (const std::bad_alloc&) {
        return ReportRuntimeError(kErrOutOfMemory);
    } catch (const std::exception& e) {
        return ReportRuntimeError(RuntimeError(E_UNEXPECTED, e.what()));
    }
}

// The error a failed COM call left: Err.Number of hr, with the description and source of the
// thread's error information when there is any (it is taken, so it is not seen twice); without
// error information the standard text of the number. A failure code with neither gives
// "Automation error".
RuntimeError RuntimeErrorFromHResult(HRESULT hr);

// Calls a COM method's result through: a failed hr throws RuntimeErrorFromHResult(hr).
void CheckHResult(HRESULT hr);

}  // namespace nvforms
