/*
 * Collects what is needed to show one cycle report into a plain FrameFacts: picture, pass flag,
 * search region, symbol corners, verification status and result text. ReadFrameFacts drives the
 * helpers, which query the report's COM interfaces and turn a failed call into a default value
 * instead of an error. The picture is read first and does not depend on a decode report; the later
 * facts do.
 */
#include "imageview/framefacts.h"

#include "platform/com/variant.h"
#include "tamsyn/IDvVerifyReport.h"

namespace tamsynui {

namespace {

// A failed call reads as false, and any nonzero value counts as true, not just VARIANT_TRUE.
bool flag(IDvDecodeReport* d, HRESULT (IDvDecodeReport::*get)(VARIANT_BOOL*)) {
    VARIANT_BOOL v = VARIANT_FALSE;
    return SUCCEEDED((d->*get)(&v)) && v != VARIANT_FALSE;
}

std::string text(IDvDecodeReport* d, HRESULT (IDvDecodeReport::*get)(BSTR*)) {
    nvcom::Bstr b;
    if (FAILED((d->*get)(b.put()))) return {};
    return b.str();
}

// The status value of a verification report of the standard it names.
template <class I>
LONG statusOf(IDvVerifyReport* verify) {
    // A report that does not answer the interface of its stated type ends as 0, the same value as
    // a missing status.
    nvcom::ComPtr<I> typed;
    if (FAILED(verify->QueryInterface(I::IID_, typed.putVoid())) || !typed) return 0;
    nvcom::ComPtr<IStatusValue> status;
    LONG current = 0;
    if (FAILED(typed->get_Status(status.put())) || !status || FAILED(status->get_CurrentStatus(&current))) return 0;
    return current;
}

// The picture reference is stored beside dib because dib.bits points into the bitmap that the
// picture holds.
void readPicture(IDvCycleReport* report, FrameFacts* out) {
    nvcom::ComPtr<IDvImageReport> image;
    if (FAILED(report->get_ReportImage(image.put())) || !image) return;
    if (FAILED(image->get_Image(out->picture.put())) || !out->picture) return;
    nvcom::OLE_HANDLE bitmap = 0;
    if (FAILED(out->picture->get_Handle(&bitmap))) return;
    out->hasBitmap = nvcom::GetDibSectionInfo(bitmap, &out->dib) && out->dib.bits && out->dib.width > 0 &&
                     out->dib.height > 0;
    if (out->hasBitmap) {
        out->width = out->dib.width;
        out->height = out->dib.height;
    }
}

// Reads a 4 by 2 array, corner first and coordinate second, so {2, 1} is the third corner's second
// value. One failed element clears hasCorners and stops the outer loop, but values already read
// remain, so check the flag before using them. The array belongs to this function and is destroyed
// either way.
void readCorners(IDvDecodeReport* decode, FrameFacts* out) {
    SAFEARRAY* corners = nullptr;
    if (FAILED(decode->SymbolPosition(&corners)) || !corners) return;
    out->hasCorners = true;
    for (LONG i = 0; i < 4 && out->hasCorners; ++i) {
        for (LONG k = 0; k < 2; ++k) {
            const LONG at[2] = {i, k};
            if (FAILED(SafeArrayGetElement(corners, at, &out->corners[i][k]))) out->hasCorners = false;
        }
    }
    SafeArrayDestroy(corners);
}

}  // namespace

// Gives 0 unless the symbol was decoded and verification is enabled. A null decode is accepted,
// but report must not be null.
LONG VerificationStatus(IDvCycleReport* report, IDvDecodeReport* decode) {
    if (!decode || !flag(decode, &IDvDecodeReport::get_Decoded)) return 0;
    nvcom::ComPtr<IDvVerifyReport> verify;
    if (FAILED(report->get_VerifyReport(verify.put())) || !verify) return 0;
    LONG enabled = 0, type = 0;
    if (FAILED(verify->get_Enabled(&enabled)) || enabled == 0 || FAILED(verify->get_ReportType(&type))) return 0;
    switch (type) {
    case 1: return statusOf<IDvVerifyReportAIM>(verify.get());
    case 2: return statusOf<IDvVerifyReportANSI>(verify.get());
    case 3: return statusOf<IDvVerifyReportIAQG>(verify.get());
    case 4: return statusOf<IDvVerifyReportQELS>(verify.get());
    case 5: return statusOf<IDvVerifyReportISO>(verify.get());
    case 6: return statusOf<IDvVerifyReportISOAIM>(verify.get());
    default: return 0;
    }
}

// With data "A1" and formatted text "OK": no match executed gives "A1", a match gives both on two
// lines, and a failed match gives "OK" alone. An undecoded symbol gives the formatted text, then
// the failure string.
std::string ResultText(IDvDecodeReport* decode) {
    if (!decode) return {};
    const std::string data = text(decode, &IDvDecodeReport::get_DecodeData);
    const std::string formatted = text(decode, &IDvDecodeReport::get_DecodeDataFormatted);
    if (!flag(decode, &IDvDecodeReport::get_Decoded))
        return formatted + "\r\n" + text(decode, &IDvDecodeReport::get_DecodeFailString);
    if (!flag(decode, &IDvDecodeReport::get_MatchExecuted)) return data;
    if (flag(decode, &IDvDecodeReport::get_Matched)) return data + "\r\n" + formatted;
    return formatted;
}

std::string AcquisitionTimeText(IDvCycleReport* report) {
    nvcom::ComPtr<IDvImageReport> image;
    if (!report || FAILED(report->get_ReportImage(image.put())) || !image) return {};
    nvcom::Variant stamp, textValue;
    if (FAILED(image->get_TimeStamp(&stamp))) return {};
    if (FAILED(VariantChangeType(&textValue, &stamp, 0, VT_BSTR))) return {};
    return nvcom::toString(textValue.bstrVal);
}

// The facts are reset first, so an early return leaves defaults and nothing from the previous
// report.
void ReadFrameFacts(IDvCycleReport* report, FrameFacts* out) {
    *out = FrameFacts();
    if (!report) return;
    readPicture(report, out);
    VARIANT_BOOL passed = VARIANT_FALSE;
    out->passed = SUCCEEDED(report->get_Passed(&passed)) && passed != VARIANT_FALSE;
    report->get_SecureCamera(&out->secure);
    nvcom::ComPtr<IDvDecodeReport> decode;
    if (FAILED(report->get_ReportDecode(decode.put())) || !decode) return;
    // hasDecode records that the search region was read; corners, status and text are still filled
    // when that call fails.
    out->hasDecode = SUCCEEDED(decode->SymbolSearchROIGet(&out->roi[0], &out->roi[1], &out->roi[2], &out->roi[3]));
    readCorners(decode.get(), out);
    out->status = VerificationStatus(report, decode.get());
    out->resultText = ResultText(decode.get());
}

}  // namespace tamsynui
