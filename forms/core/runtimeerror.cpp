/*
 * Carries run-time errors between three forms: a number, a C++ exception and a COM failure code.
 * On the way out, ReportRuntimeError puts an error's text in the thread's error information and
 * returns its HRESULT; on the way in, CheckHResult throws what RuntimeErrorFromHResult builds from
 * the code and that same information. A negative number is a failure code kept whole, and the sign
 * tells it from a run-time error number.
 */
#include "forms/core/runtimeerror.h"

#include <utility>

#include "platform/com/comptr.h"
#include "platform/com/errorinfo.h"

namespace nvforms {
namespace {

struct NumberText {
    std::int32_t number;
    std::string_view text;
};

constexpr NumberText kTexts[] = {
    {kErrInvalidProcedureCall, "Invalid procedure call or argument"},
    {kErrOverflow, "Overflow"},
    {kErrOutOfMemory, "Out of memory"},
    {kErrSubscriptOutOfRange, "Subscript out of range"},
    {kErrDivisionByZero, "Division by zero"},
    {kErrTypeMismatch, "Type mismatch"},
    {kErrBadFileName, "Bad file name or number"},
    {kErrFileNotFound, "File not found"},
    {kErrFileAlreadyOpen, "File already open"},
    {kErrDeviceIO, "Device I/O error"},
    {kErrFileAlreadyExists, "File already exists"},
    {kErrDiskFull, "Disk full"},
    {kErrPermissionDenied, "Permission denied"},
    {kErrPathFileAccess, "Path/File access error"},
    {kErrPathNotFound, "Path not found"},
    {kErrObjectNotSet, "Object variable or With block variable not set"},
    {kErrInvalidUseOfNull, "Invalid use of Null"},
    {kErrResourceNotFound, "Resource with identifier not found"},
    {kErrInvalidPropertyValue, "Invalid property value"},
    {kErrObjectRequired, "Object required"},
    {kErrNoSuchInterface, "Class does not support Automation or does not support expected interface"},
    {kErrNoSuchMember, "Object doesn't support this property or method"},
    {kErrInvalidPicture, "Invalid picture"},
    {kErrPrinter, "Printer error"},
    {kErrCancel, "Cancel was selected."},
};

constexpr std::string_view kAppDefinedText = "Application-defined or object-defined error";
constexpr std::string_view kAutomationText = "Automation error";

// Standard failure codes that arrive in window code as run-time error numbers.
struct CodeNumber {
    HRESULT hr;
    std::int32_t number;
};

// Two codes share 438, so the mapping does not run backwards: DISP_E_UNKNOWNNAME reads as 438 and
// is reported again as 0x800A01B6.
constexpr CodeNumber kMappedCodes[] = {
    {E_INVALIDARG, kErrInvalidProcedureCall}, {DISP_E_OVERFLOW, kErrOverflow},
    {E_OUTOFMEMORY, kErrOutOfMemory},         {DISP_E_BADINDEX, kErrSubscriptOutOfRange},
    {DISP_E_TYPEMISMATCH, kErrTypeMismatch},  {E_NOINTERFACE, kErrNoSuchInterface},
    {DISP_E_MEMBERNOTFOUND, kErrNoSuchMember}, {DISP_E_UNKNOWNNAME, kErrNoSuchMember},
};

bool isControlCode(HRESULT hr) {
    return (static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == static_cast<std::uint32_t>(RuntimeErrorHResult(0));
}

// RuntimeErrorDescription falls back to a general text, so it cannot show whether a number is
// listed; this can.
bool hasStandardText(std::int32_t number) {
    for (const auto& t : kTexts)
        if (t.number == number) return true;
    return false;
}

}  // namespace

std::int32_t ErrNumberFromHResult(HRESULT hr) {
    if (SUCCEEDED(hr)) return 0;
    if (isControlCode(hr)) return static_cast<std::int32_t>(static_cast<std::uint32_t>(hr) & 0xFFFFu);
    for (const auto& m : kMappedCodes)
        if (m.hr == hr) return m.number;
    // The failure bit makes this negative, which is how hresult() later knows to return it
    // unchanged.
    return hr;
}

std::string_view RuntimeErrorDescription(std::int32_t number) {
    for (const auto& t : kTexts)
        if (t.number == number) return t.text;
    return kAppDefinedText;
}

// The base class is initialised before the members, so it copies description while the text is
// still there; a move at that point would leave m_description nothing to take.
RuntimeError::RuntimeError(std::int32_t number, std::string description, std::string source)
    : std::runtime_error(description.empty() ? std::string(RuntimeErrorDescription(number)) : description),
      m_number(number),
      m_description(description.empty() ? std::string(RuntimeErrorDescription(number)) : std::move(description)),
      m_source(std::move(source)) {}

// A positive number is packed, 380 becoming 0x800A017C, and only its low 16 bits survive. Zero
// also becomes a failure code, 0x800A0000.
HRESULT RuntimeError::hresult() const {
    return m_number < 0 ? static_cast<HRESULT>(m_number) : RuntimeErrorHResult(m_number);
}

// Source comes before description here, the reverse of the constructor's order.
void Raise(std::int32_t number, std::string source, std::string description) {
    throw RuntimeError(number, std::move(description), std::move(source));
}

HRESULT ReportRuntimeError(const RuntimeError& e, REFIID iid) {
    nvcom::ComPtr<ICreateErrorInfo> cei;
    // Without an error object the caller still gets the HRESULT and loses only the text.
    if (SUCCEEDED(CreateErrorInfo(cei.put())) && cei) {
        cei->SetGUID(iid);
        cei->SetSource(e.source().c_str());
        cei->SetDescription(e.description().c_str());
        nvcom::ComPtr<IErrorInfo> info = cei.as<IErrorInfo>();
        SetErrorInfo(0, info.get());
    }
    return e.hresult();
}

HRESULT ReportRuntimeError(std::int32_t number, REFIID iid) { return ReportRuntimeError(RuntimeError(number), iid); }

RuntimeError RuntimeErrorFromHResult(HRESULT hr) {
    const std::int32_t number = ErrNumberFromHResult(hr);
    nvcom::ErrorDetails details;
    // Error information with an empty description falls through to the texts below, yet its source
    // is still passed on.
    if (nvcom::takeErrorInfo(&details) && !details.description.empty())
        return RuntimeError(number, std::move(details.description), std::move(details.source));
    // 0x80004005 stays negative and reads "Automation error", while 0x800A03E8 becomes 1000, which
    // is unlisted and gets the application-defined text.
    std::string text(number >= 0 && hasStandardText(number) ? RuntimeErrorDescription(number)
                     : number < 0                            ? kAutomationText
                                                             : kAppDefinedText);
    return RuntimeError(number, std::move(text), std::move(details.source));
}

void CheckHResult(HRESULT hr) {
    if (FAILED(hr)) throw RuntimeErrorFromHResult(hr);
}

}  // namespace nvforms
