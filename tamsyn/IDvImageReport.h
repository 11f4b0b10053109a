// The image of one read cycle: photometry, acquisition time, size, the 8-bit grey pixels and a file
// name, taken over from the image part of a cycle record. It makes a picture of the pixels (an
// 8-bit DIB section with a grey palette, platform/com/picture.h), saves them as TIFF or BMP by the
// file name's extension, reads single pixels, measures rectangles and differences two images.
#pragma once
#include "platform/com/dispatch.h"
#include "platform/com/picture.h"
#include "tamsyn/tamsyn_ids.h"

struct IDvImageReport : IDispatch {
    static constexpr IID IID_ = IID_IDvImageReport;
    virtual HRESULT get_AutoPhotometryUsed(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_AutoPhotometryUsed(VARIANT_BOOL value) = 0;
    virtual HRESULT get_Gain(LONG* value) = 0;
    virtual HRESULT put_Gain(LONG value) = 0;
    virtual HRESULT get_Exposure(LONG* value) = 0;
    virtual HRESULT put_Exposure(LONG value) = 0;
    // A date (VT_DATE, local time) or an empty VARIANT when the image has no time stamp.
    virtual HRESULT get_TimeStamp(VARIANT* value) = 0;
    virtual HRESULT put_TimeStamp(VARIANT value) = 0;  // accepted and ignored
    virtual HRESULT get_Width(LONG* value) = 0;
    virtual HRESULT put_Width(LONG value) = 0;
    virtual HRESULT get_Height(LONG* value) = 0;
    virtual HRESULT put_Height(LONG value) = 0;
    virtual HRESULT get_Image(IPictureDisp** value) = 0;
    virtual HRESULT put_Image(IPictureDisp* value) = 0;
    // Internal: data is the address of a DvImagePart (DvReportParts.h), whose pixels this report
    // takes over.
    virtual HRESULT _SetFromData(LONG_PTR data) = 0;
    virtual HRESULT ImageSave(BSTR fileName) = 0;
    virtual HRESULT get_ImageFileName(BSTR* value) = 0;
    virtual HRESULT put_ImageFileName(BSTR value) = 0;
    virtual HRESULT get_Pixel(LONG xLoc, LONG yLoc, SHORT* value) = 0;
    virtual HRESULT Histogram(LONG x1, LONG y1, LONG x2, LONG y2, SAFEARRAY** histogram) = 0;
    virtual HRESULT StatisticsGet(LONG x1, LONG y1, LONG x2, LONG y2, SAFEARRAY** histogram, double* mean,
                                  double* stddev) = 0;
    virtual HRESULT DiffFrom(IDvImageReport* objImg, IDvImageReport** difference) = 0;
    // Internal: copies this report's image part to the DvImagePart at data; the pixels stay this
    // report's (the copy only points at them).
    virtual HRESULT _GetFromData(LONG_PTR data) = 0;
    // Internal: attaches an image part as _SetFromData does (difference images).
    virtual HRESULT _SetFromDiffData(LONG_PTR data) = 0;
};

template <> const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvImageReport>();
