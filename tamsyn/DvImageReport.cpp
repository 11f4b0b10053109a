/*
 * Holds one camera image with its photometry, time stamp and file name, and offers it as a
 * picture, a saved file, statistics or a difference from another image. The data arrives as a
 * DvImagePart through attach, which takes over the pixel buffer; the picture is built from it on
 * first demand and then kept. A client's picture can take the place of the pixels, after which
 * pixel reads give 0 and differences fail, while showing and saving still work from the picture.
 * The dispatch table at the end sends StatisticsGet through its own invoker, because script
 * callers receive the results in VARIANTs.
 */
#include "tamsyn/IDvImageReport.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "imgfile2/imagefile.h"
#include "local/debugmsg.h"
#include "platform/com/propout.h"
#include "platform/com/cocreate.h"
#include "platform/com/object.h"
#include "tamsyn/DvReportParts.h"
#include "tamsyn/comerror.h"
#include "tamsyn/factories.h"
#include "tamsyn/strings.h"

namespace {

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end of a year; January and
    // February belong to the year before.
    y -= m <= 2;
    // The 399 makes the division round down for negative years: -1 gives era -1 and year 399 of
    // that era, where plain division would give era 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: the term with 153 gives the days before the month, 31 for April and 61
    // for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4, the year of the era 369
    // and the day of the era 135080, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// An automation date (days since 1899-12-30, the time of day as a fraction) of a time stamp in
// seconds since 1970 UTC, in local time; false when the local time cannot be computed.
bool localOleDate(LONG seconds, DATE* out) {
    const time_t t = seconds;
    struct tm lt {};
    if (!localtime_r(&t, &lt)) return false;
    // 1899-12-30 is day -25569, so noon on 1970-01-01 local time becomes 25569.5.
    const int64_t days = daysFromCivil(lt.tm_year + 1900LL, static_cast<unsigned>(lt.tm_mon + 1),
                                       static_cast<unsigned>(lt.tm_mday)) -
                         daysFromCivil(1899, 12, 30);
    *out = static_cast<double>(days) + (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) / 86400.0;
    return true;
}

// The image lives in m_part as pixels, in m_picture as a picture, or in both once the picture has
// been built from the pixels. Whatever replaces one must drop or replace the other, or the two
// would show different images.
class DvImageReport : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<IDvImageReport>, public ISupportErrorInfo {
public:
    NV_COM_MAP_BEGIN(DvImageReport)
    NV_COM_ENTRY(IDvImageReport)
    NV_COM_ENTRY_VIA(IDispatch, IDvImageReport)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_MAP_END()

    void FinalRelease() {
        FreePart(m_part);
        m_picture.reset();  // deletes its bitmap and palette
    }

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return iid == IDvImageReport::IID_ ? S_OK : S_FALSE;
    }

    HRESULT get_AutoPhotometryUsed(VARIANT_BOOL* v) override { return nvcom::outBool(f().AutoPhotometryUsed, v); }
    // Stored as given: True is -1.
    HRESULT put_AutoPhotometryUsed(VARIANT_BOOL v) override { return PropertySet(f().AutoPhotometryUsed, static_cast<LONG>(v)); }
    HRESULT get_Gain(LONG* v) override { return nvcom::outValue(f().Gain, v); }
    HRESULT put_Gain(LONG v) override { return PropertySet(f().Gain, v); }
    HRESULT get_Exposure(LONG* v) override { return nvcom::outValue(f().Exposure, v); }
    HRESULT put_Exposure(LONG v) override { return PropertySet(f().Exposure, v); }

    HRESULT get_TimeStamp(VARIANT* v) override {
        if (!v) return E_POINTER;
        // The caller's VARIANT is initialised, not cleared, so its old content is not released. It
        // stays empty, still with S_OK, when there is no positive time stamp or no local time for
        // it.
        VariantInit(v);
        DATE d = 0;
        if (f().TimeStamp > 0 && localOleDate(f().TimeStamp, &d)) {
            v->vt = VT_DATE;
            v->date = d;
        }
        return S_OK;
    }
    // An assignment is accepted and leaves the stored time stamp as it is.
    HRESULT put_TimeStamp(VARIANT) override { return S_OK; }

    HRESULT get_Width(LONG* v) override { return nvcom::outValue(f().Width, v); }
    // The pixels keep the size they were attached with; only the field changes.
    HRESULT put_Width(LONG v) override { return PropertySet(f().Width, v); }
    HRESULT get_Height(LONG* v) override { return nvcom::outValue(f().Height, v); }
    HRESULT put_Height(LONG v) override { return PropertySet(f().Height, v); }

    HRESULT get_Image(IPictureDisp** v) override {
        if (!v) return E_POINTER;
        *v = nullptr;
        // Built only once; later calls return the same picture object. With neither picture nor
        // pixels there is nothing to build, and the result stays null.
        if (!m_picture && m_part.pixels) {
            HRESULT hr = makePicture();
            if (FAILED(hr)) return hr;
        }
        return m_picture.copyTo(v);
    }
    // A client's picture replaces the image: the pixels go, and that picture is shown and saved.
    HRESULT put_Image(IPictureDisp* v) override {
        // Without this, get_Pixel and StatisticsGet would go on describing the old image. The
        // Width and Height fields keep their values.
        FreePixels(m_part);
        m_part.pixelWidth = m_part.pixelHeight = 0;
        m_picture = v;
        return S_OK;
    }

    // The number is the address of a DvImagePart in this process, which is left empty after the
    // call.
    HRESULT _SetFromData(LONG_PTR data) override { return attach(data); }

    HRESULT ImageSave(BSTR fileName) override {
        // get_Image is called for its side effect of filling m_picture. Its result is not looked
        // at, since the test below covers both a failure and a missing image; the extra reference
        // in made ends with the block.
        if (!m_picture) {
            nvcom::ComPtr<IPictureDisp> made;
            get_Image(made.put());
        }
        if (!m_picture) return fail(E_UNEXPECTED, tamsyn::IDS_NO_IMAGE_TO_SAVE);
        if (SysStringLen(fileName) == 0) return fail(E_INVALIDARG, tamsyn::IDS_IMAGESAVE_BAD_NAME);
        // The picture may be a client's own object, so nothing about it is taken for granted: it
        // must offer IPicture and rest on an 8-bit DIB section, or the save is refused.
        nvcom::ComPtr<IPicture> pic = m_picture.as<IPicture>();
        if (!pic) return fail(E_FAIL, tamsyn::IDS_IMAGESAVE_NO_IPICTURE);
        nvcom::OLE_HANDLE bitmap = 0;
        nvcom::DibSectionInfo dib;
        if (FAILED(pic->get_Handle(&bitmap)) || !nvcom::GetDibSectionInfo(bitmap, &dib) || dib.bitsPerPixel != 8)
            return fail(E_FAIL, tamsyn::IDS_IMAGESAVE_NO_DIB);
        tagBASEIMGINFO info{};
        info.height = static_cast<DWORD>(dib.height);
        info.width = static_cast<DWORD>(dib.width);
        // The pitch is the length of a bitmap row in bytes, which can exceed the width because of
        // padding, while dataSize counts the pixels alone.
        info.pitch = static_cast<DWORD>(dib.widthBytes);
        info.bitsPerPixel = 8;
        info.dataSize = static_cast<DWORD>(dib.width) * static_cast<DWORD>(dib.height);
        info.pixels = dib.bits;
        const std::string name(nvcom::view(fileName));
        const long r = ImageFileWrite(name.c_str(), &info);
        // A negative result serves as the error code itself; zero or more is handed on as a
        // success code.
        if (r < 0) return fail(static_cast<HRESULT>(r), tamsyn::IDS_IMAGESAVE_FAILED);
        return static_cast<HRESULT>(r);
    }

    HRESULT get_ImageFileName(BSTR* v) override {
        const char* name = f().ImageFileName;
        // The search is bounded by the field, so a name that fills it without a terminating zero
        // is read to the field's end and no further.
        const void* nul = std::memchr(name, 0, sizeof f().ImageFileName);
        const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - name) : sizeof f().ImageFileName;
        return nvcom::outTextOrNull(std::string_view(name, n), v);
    }
    HRESULT put_ImageFileName(BSTR v) override {
        std::memset(f().ImageFileName, 0, sizeof f().ImageFileName);
        // One byte is held back for the terminating zero left by the memset; a longer name is cut,
        // and an empty one just clears the field.
        const size_t n = std::min<size_t>(SysStringLen(v), sizeof f().ImageFileName - 1);
        if (n) std::memcpy(f().ImageFileName, v, n);
        return S_OK;
    }

    HRESULT get_Pixel(LONG x, LONG y, SHORT* v) override {
        // A point outside the image, or an image without pixels, gives 0 with S_OK, the same
        // answer as a black pixel.
        return nvcom::outValue<SHORT>(inside(x, y) ? m_part.pixels[index(x, y)] : 0, v);
    }

    // Runs the full statistics and drops the mean and deviation, so the same rules for corners and
    // empty rectangles hold here.
    HRESULT Histogram(LONG x1, LONG y1, LONG x2, LONG y2, SAFEARRAY** histogram) override {
        double mean = 0, stddev = 0;
        return StatisticsGet(x1, y1, x2, y2, histogram, &mean, &stddev);
    }

    HRESULT StatisticsGet(LONG x1, LONG y1, LONG x2, LONG y2, SAFEARRAY** histogram, double* mean,
                          double* stddev) override {
        if (!histogram || !mean || !stddev) return E_POINTER;
        *histogram = nullptr;
        *mean = *stddev = 0.0;
        // The 256 counts start at zero, and the array is the caller's from here on. It is made
        // before the corners are tested, so a rectangle outside the image still yields a
        // histogram, all zeros.
        SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 256);
        if (!psa) return fail(E_OUTOFMEMORY, tamsyn::IDS_NO_HISTOGRAM_ARRAY);
        *histogram = psa;
        // Both corners must lie inside the image; the right column and the bottom row of the
        // rectangle are left out.
        if (!inside(x1, y1) || !inside(x2, y2)) return S_OK;
        // The corners may come in either order: x1 = 10 and x2 = 4 count the columns 4 to 9.
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        // The data is reached without locking, as no one else knows the new array yet.
        LONG* h = static_cast<LONG*>(psa->pvData);
        long double count = 0, sum = 0;
        for (LONG y = y1; y < y2; ++y) {
            const BYTE* row = m_part.pixels + index(0, y);
            for (LONG x = x1; x < x2; ++x) {
                ++h[row[x]];
                sum += row[x];
            }
            count += x2 - x1;
        }
        // Equal x or equal y corners span no pixels, and the mean would divide by zero.
        if (count == 0) return S_OK;
        const long double m = sum / count;
        long double squares = 0;
        // The squared distances come from the histogram, which spares a second pass over the
        // pixels. Two pixels of 10 and 20 have the mean 15 and the sum 50, and the deviation
        // becomes the root of 50 / 255, about 0.44.
        for (int g = 0; g < 256; ++g) squares += h[g] * (g - m) * (g - m);
        *mean = static_cast<double>(m);
        // The divisor is the number of grey levels less one, whatever the pixel count.
        *stddev = static_cast<double>(std::sqrt(squares / 255.0L));
        return S_OK;
    }

    HRESULT DiffFrom(IDvImageReport* objImg, IDvImageReport** difference) override {
        if (!difference) return E_POINTER;
        *difference = nullptr;
        if (!objImg) return E_POINTER;
        LONG w = 0, h = 0;
        objImg->get_Width(&w);
        objImg->get_Height(&h);
        // This compares the fields, which clients can change; the buffers themselves are compared
        // below, because the loop runs over them.
        if (w != f().Width || h != f().Height) return fail(E_UNEXPECTED, tamsyn::IDS_DIFF_SIZE_MISMATCH);
        DvImagePart other;
        objImg->_GetFromData(reinterpret_cast<LONG_PTR>(&other));
        // Both images need pixels of the same size (an image replaced by a client's picture has none).
        if (!m_part.pixels || !other.pixels || other.pixelWidth != m_part.pixelWidth ||
            other.pixelHeight != m_part.pixelHeight)
            return fail(E_UNEXPECTED, tamsyn::IDS_DIFF_SIZE_MISMATCH);
        // Widened before multiplying: 50000 by 50000 pixels would overflow a 32-bit LONG.
        const size_t n = static_cast<size_t>(m_part.pixelWidth) * static_cast<size_t>(m_part.pixelHeight);
        BYTE* diff = static_cast<BYTE*>(std::malloc(n));
        if (!diff) return fail(E_OUTOFMEMORY, tamsyn::IDS_OUT_OF_MEMORY);
        // The subtraction is done in int, so 180 - 200 gives -20 and then 20, where byte
        // arithmetic would wrap to 236.
        for (size_t i = 0; i < n; ++i)
            diff[i] = static_cast<BYTE>(std::abs(static_cast<int>(other.pixels[i]) - static_cast<int>(m_part.pixels[i])));
        nvcom::ComPtr<IDvImageReport> made;
        HRESULT hr = nvcom::createInner<IDvImageReport>(CLSID_DvImageReport, &made);
        if (FAILED(hr) || !made) {
            // No report has taken the buffer yet, so it has to be freed here.
            std::free(diff);
            return fail(FAILED(hr) ? hr : E_NOINTERFACE, tamsyn::IDS_NO_DIFF_OBJECT);
        }
        // Until this line other.pixels is the pointer copied from objImg, which this method must
        // not free. FreePart below is right only because the pointer now names the new buffer.
        other.pixels = diff;  // the rest of the part is objImg's: photometry, time, size, file name
        other.pool.reset();   // the difference is a plain malloc block
        made->_SetFromDiffData(reinterpret_cast<LONG_PTR>(&other));
        FreePart(other);  // nothing, when the new report took the buffer
        *difference = made.detach();
        return S_OK;
    }

    // Copies the part out and keeps it, unlike attach, which empties the giver. A taker must not
    // free the pixels it finds there.
    HRESULT _GetFromData(LONG_PTR data) override {
        if (!data) return E_POINTER;
        *reinterpret_cast<DvImagePart*>(data) = m_part;
        return S_OK;
    }
    HRESULT _SetFromDiffData(LONG_PTR data) override { return attach(data); }

private:
    IMGREPORT& f() { return m_part.fields; }

    HRESULT fail(HRESULT hr, unsigned stringId) {
        return tamsyn::ReportComError(CLSID_DvImageReport, IID_IDvImageReport, hr, stringId);
    }

    HRESULT attach(LONG_PTR data) {
        if (!data) return E_POINTER;
        auto* given = reinterpret_cast<DvImagePart*>(data);
        // A picture kept from the old image would be returned by get_Image in place of the new
        // one. The old part is freed before it is overwritten, as its buffer would otherwise be
        // lost, and the giver is emptied afterwards so that the buffer has one owner.
        m_picture.reset();
        FreePart(m_part);
        m_part = *given;  // the pixels are this report's now
        *given = DvImagePart{};
        if (m_part.pixelWidth < 1 || m_part.pixelHeight < 1) {
            FreePixels(m_part);  // pixels without a size cannot be addressed
            m_part.pixelWidth = m_part.pixelHeight = 0;
        }
        return S_OK;
    }

    // A point inside the image as its fields describe it and inside the pixels held.
    bool inside(LONG x, LONG y) const {
        // Both sizes count because put_Width and put_Height change only the fields: with Width set
        // to 5000 over a buffer 1280 wide, x = 1300 passes the field test and is stopped by
        // pixelWidth.
        return m_part.pixels && x >= 0 && y >= 0 && x < m_part.fields.Width && y < m_part.fields.Height &&
               x < m_part.pixelWidth && y < m_part.pixelHeight;
    }
    size_t index(LONG x, LONG y) const {
        // Rows follow each other without padding, so the stride is pixelWidth and never the Width
        // field.
        return static_cast<size_t>(y) * static_cast<size_t>(m_part.pixelWidth) + static_cast<size_t>(x);
    }

    // The picture of the pixels: an 8-bit DIB section with the grey palette, which the picture owns.
    HRESULT makePicture() {
        // The bitmap takes its size from the pixels, yet a Width field set to 0 by a client still
        // stops the picture from being made.
        if (f().Width <= 0) {
            handleAssert(__FILE__, __LINE__, "m_imgReport.lWidth > 0");
            return fail(E_UNEXPECTED, tamsyn::IDS_NO_BITMAP);
        }
        if (f().Height <= 0) {
            handleAssert(__FILE__, __LINE__, "m_imgReport.lHeight > 0");
            return fail(E_UNEXPECTED, tamsyn::IDS_NO_BITMAP);
        }
        nvcom::OLE_HANDLE palette = nvcom::CreateGreyPalette();
        nvcom::OLE_HANDLE bitmap = palette ? nvcom::CreateDibSection8(m_part.pixelWidth, m_part.pixelHeight, palette) : 0;
        nvcom::DibSectionInfo dib;
        // No picture owns the handles yet, so whichever of the two was made is deleted here.
        if (!bitmap || !nvcom::GetDibSectionInfo(bitmap, &dib)) {
            if (palette) nvcom::DeleteGdiObject(palette);
            if (bitmap) nvcom::DeleteGdiObject(bitmap);
            return fail(E_OUTOFMEMORY, tamsyn::IDS_NO_BITMAP);
        }
        // Copied row by row because rows of a DIB section are padded to a multiple of four bytes:
        // 1001 pixels take 1004.
        for (LONG y = 0; y < m_part.pixelHeight; ++y)
            std::memcpy(dib.bits + static_cast<size_t>(y) * static_cast<size_t>(dib.widthBytes),
                        m_part.pixels + index(0, y), static_cast<size_t>(m_part.pixelWidth));
        nvcom::PICTDESC desc;
        desc.hbitmap = bitmap;
        desc.hpal = palette;
        nvcom::ComPtr<IPictureDisp> pic;
        // TRUE gives the bitmap and palette to the picture, which deletes them with itself; after
        // a failure they are still ours to delete.
        HRESULT hr = nvcom::OleCreatePictureIndirect(&desc, IPictureDisp::IID_, TRUE, pic.putVoid());
        if (FAILED(hr)) {
            nvcom::DeleteGdiObject(bitmap);
            nvcom::DeleteGdiObject(palette);
            return fail(hr, tamsyn::IDS_NO_PICTURE_OBJECT);
        }
        // Set last, so a failure on the way leaves it null and the next get_Image tries again.
        m_picture = std::move(pic);
        return S_OK;
    }

    // Its Width and Height fields are what clients see and set; pixelWidth and pixelHeight
    // describe the buffer and are zeroed whenever the pixels go.
    DvImagePart m_part;
    // Null until a picture is asked for or a client assigns one; once set, it is what get_Image
    // and ImageSave use.
    nvcom::ComPtr<IPictureDisp> m_picture;
};

// StatisticsGet through dispatch: the histogram comes back through a by-reference VARIANT or a
// by-reference array of longs, the mean and deviation through by-reference doubles or VARIANTs.
HRESULT invokeStatisticsGet(void* self, DISPPARAMS* params, VARIANT* result, UINT* argErr) {
    auto* img = static_cast<IDvImageReport*>(self);
    if (params->cArgs != 7) return DISP_E_BADPARAMCOUNT;
    // Dispatch arguments arrive in reverse order, so argument 0 is rgvarg[6] of the seven. The
    // index put in argErr counts in rgvarg too: a wrong histogram argument, number 4, is reported
    // as 2.
    auto arg = [&](UINT i) { return &params->rgvarg[params->cArgs - 1 - i]; };
    LONG corner[4];
    for (UINT i = 0; i < 4; ++i) {
        // Corners are converted to longs in a local copy, so the caller's arguments stay as
        // passed.
        nvcom::Variant v;
        HRESULT hr = nvcom::detail::coerce(arg(i), VT_I4, &v);
        if (FAILED(hr)) {
            if (argErr) *argErr = params->cArgs - 1 - i;
            return hr;
        }
        corner[i] = v.lVal;
    }
    // All three result arguments are checked before the call, so a type mismatch leaves the
    // caller's variables untouched.
    VARIANT* histo = arg(4);
    const bool histoInVariant = histo->vt == (VT_BYREF | VT_VARIANT);
    if (!histoInVariant && histo->vt != (VT_BYREF | VT_ARRAY | VT_I4)) {
        if (argErr) *argErr = params->cArgs - 1 - 4;
        return DISP_E_TYPEMISMATCH;
    }
    for (UINT i = 5; i < 7; ++i) {
        if (arg(i)->vt != (VT_BYREF | VT_R8) && arg(i)->vt != (VT_BYREF | VT_VARIANT)) {
            if (argErr) *argErr = params->cArgs - 1 - i;
            return DISP_E_TYPEMISMATCH;
        }
    }
    SAFEARRAY* h = nullptr;
    double mean = 0, stddev = 0;
    HRESULT hr = img->StatisticsGet(corner[0], corner[1], corner[2], corner[3], &h, &mean, &stddev);
    if (histoInVariant) {
        // Releases what the caller's variable held before the new array is put in; the array then
        // belongs to that variable, which stays empty if no array was made.
        VariantClear(histo->pvarVal);
        if (h) {
            histo->pvarVal->vt = VT_ARRAY | VT_I4;
            histo->pvarVal->parray = h;
        }
    } else {
        // The caller's earlier array is destroyed first, as overwriting the pointer would leak it.
        if (*histo->pparray) SafeArrayDestroy(*histo->pparray);
        *histo->pparray = h;
    }
    const double values[2] = {mean, stddev};
    // Argument 5 takes the mean and 6 the deviation. They are written even when the call failed,
    // as zeros.
    for (UINT i = 5; i < 7; ++i) {
        VARIANT* a = arg(i);
        if (a->vt == (VT_BYREF | VT_R8)) {
            *a->pdblVal = values[i - 5];
        } else {
            VariantClear(a->pvarVal);
            a->pvarVal->vt = VT_R8;
            a->pvarVal->dblVal = values[i - 5];
        }
    }
    // The member has no return value of its own, so a result asked for comes back empty.
    if (result) VariantClear(result);
    return hr;
}

}  // namespace

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvImageReport>() {
    using I = IDvImageReport;
    // Built inside a lambda so that one row can be changed before the table becomes constant; the
    // static runs this once, on first use.
    static const DispatchTable t = [] {
        DispatchTable table = DispatchTableBuilder<I>()
                                  .get("AutoPhotometryUsed", 1, &I::get_AutoPhotometryUsed)
                                  .put("AutoPhotometryUsed", 1, &I::put_AutoPhotometryUsed)
                                  .get("Gain", 2, &I::get_Gain)
                                  .put("Gain", 2, &I::put_Gain)
                                  .get("Exposure", 3, &I::get_Exposure)
                                  .put("Exposure", 3, &I::put_Exposure)
                                  .get("TimeStamp", 4, &I::get_TimeStamp)
                                  .put("TimeStamp", 4, &I::put_TimeStamp)
                                  .get("Width", 5, &I::get_Width)
                                  .put("Width", 5, &I::put_Width)
                                  .get("Height", 6, &I::get_Height)
                                  .put("Height", 6, &I::put_Height)
                                  .get("Image", 7, &I::get_Image)
                                  .put("Image", 7, &I::put_Image)
                                  .putRef("Image", 7, &I::put_Image)
                                  .method("_SetFromData", 8, &I::_SetFromData)
                                  .method("ImageSave", 9, &I::ImageSave)
                                  .get("ImageFileName", 10, &I::get_ImageFileName)
                                  .put("ImageFileName", 10, &I::put_ImageFileName)
                                  .get("Pixel", 11, &I::get_Pixel)
                                  .methodRet("Histogram", 12, &I::Histogram)
                                  .method("StatisticsGet", 13, &I::StatisticsGet)
                                  .methodRet("DiffFrom", 14, &I::DiffFrom)
                                  .method("_GetFromData", 15, &I::_GetFromData)
                                  .method("_SetFromDiffData", 16, &I::_SetFromDiffData)
                                  .build();
        // The row keeps its place and its described parameters (four in, three out); the call
        // itself also takes the results in by-reference VARIANTs, as script callers pass them.
        for (DispatchMember& m : table.members)
            if (m.dispid == 13) m.invoke = &invokeStatisticsGet;
        return table;
    }();
    return t;
}

// DiffFrom creates its result through this class id as well.
TAMSYN_CLASS_FACTORY(CLSID_DvImageReport, tamsyn::makeStandardFactory<DvImageReport>);
