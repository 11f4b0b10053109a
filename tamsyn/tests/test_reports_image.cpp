// The image report: the image part of records the camera simulator sends, its picture, pixels,
// statistics, differences, and files saved as TIFF or BMP and read back by Pillow and ImageMagick.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <numeric>
#include <sstream>

#include "platform/com/picture.h"
#include "tamsyn/DvReportParts.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"

using namespace tamsyntest;

namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's interpreter, with Pillow

// Starts from the simulator's sample record and overwrites the fields the tests compare with
// literals, such as gain 321, exposure -4567 and the file name, so a change here must be matched
// there. A TimeStamp of 0 makes the report's date read back as empty.
camsim::CycleRecord imageRecord(int32_t w, int32_t h, uint32_t seed = 0) {
    camsim::CycleRecord r = camsim::sampleRecord(camsim::kVerifyNone, 0, 0);
    r.AutoPhotometryUsed = 1;
    r.Gain = 321;
    r.Exposure = -4567;
    r.TimeStamp = 0;
    r.ImageFileName = "cam/part0007.tif";
    r.setPatternImage(w, h, seed);
    return r;
}

// The 1 by 1 pattern image only fills the slot and is replaced at once by the given bytes. They go
// row by row, top row first and without padding, so px should hold w * h values.
camsim::CycleRecord pixelsRecord(int32_t w, int32_t h, std::vector<uint8_t> px) {
    camsim::CycleRecord r = imageRecord(1, 1);
    r.setImage(w, h, std::make_shared<std::vector<uint8_t>>(std::move(px)));
    return r;
}

// The flag switches two things together: the wire form of the record and the road it travels,
// stream when true and buffer when false. The cycle report is released on return, so the image
// report has to live on by itself. A failed load gives a null pointer.
ComPtr<IDvImageReport> imageOf(const camsim::CycleRecord& rec, uint32_t revision = 104600000, bool big = false) {
    ComPtr<IDvCycleReport> cycle = reportOf(rec, wire(revision, big), big ? Road::Stream : Road::Buffer);
    ComPtr<IDvImageReport> image;
    if (cycle) cycle->get_ReportImage(image.put());
    return image;
}

// The starting values are ones a successful call does not leave behind: a mean or deviation of -1
// or a failing hr shows that an output was not written.
struct Stats {
    std::vector<LONG> histogram;
    double mean = -1, stddev = -1;
    HRESULT hr = E_FAIL;
};
// The callee creates the array and the caller must destroy it, so the counts are copied into a
// vector first. Tests can then compare histograms without any cleanup of their own.
Stats statsOf(IDvImageReport* img, LONG x1, LONG y1, LONG x2, LONG y2) {
    Stats s;
    SAFEARRAY* h = nullptr;
    s.hr = img->StatisticsGet(x1, y1, x2, y2, &h, &s.mean, &s.stddev);
    s.histogram = elements<LONG>(h);
    if (h) SafeArrayDestroy(h);
    return s;
}

// What Pillow reads from a file: "W H" and the grey values of every pixel, top row first.
bool readWithPillow(const std::string& path, std::string* size, std::string* pixels) {
    std::string out;
    // The script and the path each sit in single quotes for the shell, so the script uses double
    // quotes inside and the path must not contain a single quote. Converting to "L" turns palette
    // indexes into grey values, and hex makes the pixels one word without blanks.
    const std::string cmd = std::string(kPython) +
                            " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                            "print(im.size[0], im.size[1]); print(im.convert(\"L\").tobytes().hex())' '" +
                            path + "'";
    // On a failed run the output strings stay untouched, so callers must check the result before
    // they read them.
    if (testsupport::run(cmd, &out) != 0) return false;
    std::istringstream in(out);
    std::string w, h;
    in >> w >> h >> *pixels;
    *size = w + " " + h;
    return true;
}

// Gives two lower case digits per byte, high half first, which is the form Python's hex() prints,
// so the two strings can be compared directly. The byte 175 becomes "af".
std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

// The test is whether the file opens for reading, so one that is present but unreadable counts as
// absent.
bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// A picture offered by a client that is no picture object of ours: no IPicture behind it.
class ForeignPicture final : public IPictureDisp {
public:
    // Asking for IPicture ends in E_NOINTERFACE with the output cleared. That is the answer that
    // drives ImageSave into its refusal for pictures without that interface.
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (iid == IUnknown::IID_ || iid == IDispatch::IID_ || iid == IPictureDisp::IID_) {
            *ppv = static_cast<IPictureDisp*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Reaching zero deletes nothing, because the tests keep this object on the stack. It must
    // therefore be declared before the reports that may hold it, so that it is destroyed after
    // them.
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, const char**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_Handle(nvcom::OLE_HANDLE*) override { return E_NOTIMPL; }
    HRESULT get_hPal(nvcom::OLE_HANDLE*) override { return E_NOTIMPL; }
    HRESULT get_Type(SHORT*) override { return E_NOTIMPL; }
    HRESULT get_Width(LONG*) override { return E_NOTIMPL; }
    HRESULT get_Height(LONG*) override { return E_NOTIMPL; }
    // Starts at 1 for the test's own hold, so a count of 1 later proves that the report has given
    // back each reference it took.
    ULONG refs = 1;
};

// The failing call is made while the arguments are evaluated, so its error information is already
// in place when the body reads it. Another interface call placed before lastError could replace
// that information.
void expectError(HRESULT got, HRESULT want, const std::string& text) {
    EXPECT_EQ(got, want) << text;
    std::string source;
    GUID guid{};
    EXPECT_EQ(lastError(&source, &guid), text);
    EXPECT_EQ(source, "Tamsyn.DvImageReport.1");
    EXPECT_EQ(guid, IID_IDvImageReport);
}

class ReportsImage : public Registered {};

}  // namespace

TEST_F(ReportsImage, ImagePartAndPixelsAsTheCameraSentThem) {
    const camsim::CycleRecord rec = imageRecord(9, 5, 3);
    // Both wire forms must yield the same values, so every check below runs once for each.
    for (bool big : {false, true}) {
        ComPtr<IDvImageReport> img = imageOf(rec, 104600000, big);
        ASSERT_TRUE(img);
        VARIANT_BOOL b = VARIANT_FALSE;
        img->get_AutoPhotometryUsed(&b);
        // The record carries 1, but an automation true is -1, so the getter has to convert and not
        // just copy.
        EXPECT_EQ(b, VARIANT_TRUE);
        LONG l = 0;
        img->get_Gain(&l);
        EXPECT_EQ(l, 321);
        img->get_Exposure(&l);
        EXPECT_EQ(l, -4567);
        img->get_Width(&l);
        EXPECT_EQ(l, 9);
        img->get_Height(&l);
        EXPECT_EQ(l, 5);
        BSTR name = nullptr;
        img->get_ImageFileName(&name);
        EXPECT_EQ(str(name), "cam/part0007.tif");
        for (LONG y = 0; y < 5; ++y) {
            for (LONG x = 0; x < 9; ++x) {
                // Grey values run from 0 to 255, so -1 cannot be mistaken for a pixel and reveals
                // a getter that wrote nothing.
                SHORT p = -1;
                ASSERT_EQ(img->get_Pixel(x, y, &p), S_OK);
                EXPECT_EQ(p, (*rec.image)[static_cast<size_t>(y * 9 + x)]) << x << "," << y;
            }
        }
        // One step past each edge, then a pair so large that y * 9 + x would overflow 32 bits: the
        // bounds must be checked before the index is formed. Reads outside succeed with 0 and are
        // no error.
        for (auto [x, y] : {std::pair{9, 0}, {-1, 0}, {0, 5}, {0, -1}, {1 << 30, 1 << 30}}) {
            SHORT p = -1;
            ASSERT_EQ(img->get_Pixel(x, y, &p), S_OK);
            EXPECT_EQ(p, 0) << x << "," << y;
        }
        Variant byName;
        ASSERT_EQ(nvcom::invokeByName(img.get(), "Pixel", DISPATCH_PROPERTYGET, {Variant(LONG(8)), Variant(LONG(4))}, &byName),
                  S_OK);
        EXPECT_EQ(byName.vt, VT_I2);
        // Column 8 of row 4 is 4 * 9 + 8 = 44, the last of the 45 pixels. It also shows that the
        // arguments arrive as x then y, since the swapped pair would lie outside.
        EXPECT_EQ(byName.iVal, (*rec.image)[44]);
    }
    // A record without pixels, and a width without a height, give an image without pixels.
    camsim::CycleRecord none = imageRecord(0, 0);
    none.Width = 0;
    none.Height = 480;
    ComPtr<IDvImageReport> img = imageOf(none);
    ComPtr<IPictureDisp> pic;
    ASSERT_EQ(img->get_Image(pic.put()), S_OK);
    // With no pixels attached the getter succeeds and hands out null. This differs from pixels
    // that are attached but have a width of 0, where it fails with an error text.
    EXPECT_FALSE(pic);
    LONG h = 0;
    img->get_Height(&h);
    EXPECT_EQ(h, 480);
}

TEST_F(ReportsImage, PutsOfThePlainFields) {
    ComPtr<IDvImageReport> img = imageOf(imageRecord(4, 4));
    ASSERT_EQ(img->put_AutoPhotometryUsed(VARIANT_TRUE), S_OK);
    DvImagePart part;
    ASSERT_EQ(img->_GetFromData(reinterpret_cast<LONG_PTR>(&part)), S_OK);
    // A put keeps the raw VARIANT_TRUE, which is -1, while a record from the camera holds 1. Both
    // read back as true.
    EXPECT_EQ(part.fields.AutoPhotometryUsed, -1) << "stored as given";
    EXPECT_NE(part.pixels, nullptr) << "the copy points at the pixels";
    part = DvImagePart{};  // the pixels stay the report's
    SHORT p = -1;
    img->get_Pixel(3, 3, &p);
    EXPECT_NE(p, -1);

    // Seventy characters go in and 63 come back: a long name is cut without an error.
    ASSERT_EQ(img->put_ImageFileName(nvcom::Bstr(std::string(70, 'n'))), S_OK);
    BSTR name = nullptr;
    img->get_ImageFileName(&name);
    EXPECT_EQ(str(name), std::string(63, 'n'));
    ASSERT_EQ(img->put_ImageFileName(nvcom::Bstr("")), S_OK);
    // A junk pointer that is not null, so the check below passes only if the getter really writes
    // null. It must not be read or freed.
    name = reinterpret_cast<BSTR>(1);
    img->get_ImageFileName(&name);
    // An empty name comes back as a null BSTR, which automation treats as the same thing as an
    // empty string.
    EXPECT_EQ(name, nullptr);

    ASSERT_EQ(img->put_Gain(-1), S_OK);
    LONG l = 0;
    img->get_Gain(&l);
    EXPECT_EQ(l, -1);
    ASSERT_EQ(img->put_TimeStamp(Variant(LONG(5))), S_OK);
    Variant ts;
    img->get_TimeStamp(&ts);
    EXPECT_EQ(ts.vt, VT_EMPTY) << "the put is ignored";

    // Width and Height puts do not resize the pixels: reads stay inside what was attached.
    ASSERT_EQ(img->put_Width(1000), S_OK);
    // Column 500 is inside the new width of 1000 but outside the four attached columns, so it
    // reads as 0.
    img->get_Pixel(500, 0, &p);
    EXPECT_EQ(p, 0);
    SHORT q = -1;
    // The last pixel is still found at 3 * 4 + 3 = 15. With the new width as the row length the
    // index would be 3003, far beyond the 16 bytes.
    img->get_Pixel(3, 3, &q);
    EXPECT_NE(q, -1);
    // The rectangle fits the Width field but not the attached pixels, so it counts as outside the
    // image: the call succeeds and the counts sum to zero.
    Stats s = statsOf(img.get(), 0, 0, 900, 3);
    EXPECT_EQ(s.hr, S_OK);
    EXPECT_EQ(std::accumulate(s.histogram.begin(), s.histogram.end(), 0L), 0L);
}

TEST_F(ReportsImage, TimeStampIsALocalAutomationDate) {
    struct Case {
        // POSIX zone strings count westward, so "UTC-2" is two hours ahead of UTC and adds 2/24 of
        // a day, while "UTC+5" is five hours behind.
        const char* tz;
        // Seconds since 1970 in UTC. 86400 * 365 + 43200 is noon one year on, hence day 365.5;
        // 3600 * 5 + 1 in the zone five hours behind is one second past local midnight, hence
        // 1/86400. The largest 32-bit value must work as well.
        LONG stamp;
        double date;
    };
    // 25569 is 1970-01-01 as days since 1899-12-30.
    const Case cases[] = {{"UTC", 86400 * 365 + 43200, 25569 + 365.5},
                          {"UTC-2", 86400 * 365 + 43200, 25569 + 365.5 + 2.0 / 24},
                          {"UTC+5", 3600 * 5 + 1, 25569 + 1.0 / 86400},
                          {"UTC", 0x7FFFFFFF, 25569 + 0x7FFFFFFF / 86400.0}};
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        // Makes the C library read the changed variable; without it the conversion could go on
        // using the zone of the case before.
        tzset();
        camsim::CycleRecord rec = imageRecord(2, 2);
        rec.TimeStamp = c.stamp;
        ComPtr<IDvImageReport> img = imageOf(rec);
        Variant ts;
        ASSERT_EQ(img->get_TimeStamp(&ts), S_OK);
        ASSERT_EQ(ts.vt, VT_DATE) << c.tz;
        // The margin is half a second, so a date that is wrong by one whole second fails.
        EXPECT_NEAR(ts.date, c.date, 0.5 / 86400) << c.tz << " " << c.stamp;
    }
    for (LONG stamp : {0, -1, -86400}) {
        camsim::CycleRecord rec = imageRecord(2, 2);
        rec.TimeStamp = stamp;
        Variant ts;
        // Starts as an integer so that an empty result proves the getter wrote it. Stamps of zero
        // or below stand for no date, not for a day in or before 1970.
        ts.vt = VT_I4;
        ASSERT_EQ(imageOf(rec)->get_TimeStamp(&ts), S_OK);
        EXPECT_EQ(ts.vt, VT_EMPTY) << stamp;
    }
}

TEST_F(ReportsImage, StatisticsOfARectangleLeaveOutItsRightColumnAndBottomRow) {
    ComPtr<IDvImageReport> img = imageOf(pixelsRecord(4, 2, {0, 1, 2, 3, 4, 5, 6, 7}));
    // Three orders of the corners for one rectangle. Each is sorted to columns 0 to 3 and rows 0
    // to 1, then loses column 3 and row 1, which leaves the pixels 0, 1 and 2.
    for (auto [x1, y1, x2, y2] : {std::tuple{0, 0, 3, 1}, {3, 1, 0, 0}, {0, 1, 3, 0}}) {
        Stats s = statsOf(img.get(), x1, y1, x2, y2);
        ASSERT_EQ(s.hr, S_OK);
        ASSERT_EQ(s.histogram.size(), 256u);
        std::vector<LONG> want(256, 0);
        want[0] = want[1] = want[2] = 1;
        EXPECT_EQ(s.histogram, want) << x1 << y1 << x2 << y2;
        EXPECT_DOUBLE_EQ(s.mean, 1.0);
        // The squared distances from the mean of 1 are 1, 0 and 1, so the sum is 2 and the result
        // is the root of 2/255.
        EXPECT_DOUBLE_EQ(s.stddev, std::sqrt(2.0 / 255)) << "the divisor is 255, not the pixel count";
    }
    struct Empty {
        LONG x1, y1, x2, y2;
    };
    // The first two have no width or no height, the others have a corner outside the 4 by 2 image.
    // A corner at column 4 is refused even though the right column is left out anyway, so corners
    // themselves must be pixels.
    for (Empty e : {Empty{2, 0, 2, 1}, Empty{0, 1, 3, 1}, Empty{0, 0, 4, 1}, Empty{0, 0, 3, 2}, Empty{-1, 0, 3, 1},
                    Empty{0, 0, 3, -1}}) {
        Stats s = statsOf(img.get(), e.x1, e.y1, e.x2, e.y2);
        EXPECT_EQ(s.hr, S_OK);
        EXPECT_EQ(s.histogram, std::vector<LONG>(256, 0)) << e.x1 << e.y1 << e.x2 << e.y2;
        EXPECT_EQ(s.mean, 0.0);
        EXPECT_EQ(s.stddev, 0.0);
    }

    // A larger image against a direct count.
    const camsim::CycleRecord rec = imageRecord(37, 23, 11);
    ComPtr<IDvImageReport> big = imageOf(rec);
    // The corners are given bottom right first, so the counting loops below run from the second
    // corner up to the first, which is excluded: 27 columns by 18 rows, 486 pixels.
    const LONG x1 = 30, y1 = 20, x2 = 3, y2 = 2;
    std::vector<LONG> hist(256, 0);
    double sum = 0, n = 0;
    for (LONG y = y2; y < y1; ++y)
        for (LONG x = x2; x < x1; ++x) {
            const uint8_t v = (*rec.image)[static_cast<size_t>(y * 37 + x)];
            ++hist[v];
            sum += v;
            ++n;
        }
    const double mean = sum / n;
    double sq = 0;
    // Adding count times squared distance per grey level gives the same sum as going pixel by
    // pixel.
    for (int g = 0; g < 256; ++g) sq += hist[g] * (g - mean) * (g - mean);
    Stats s = statsOf(big.get(), x1, y1, x2, y2);
    EXPECT_EQ(s.histogram, hist);
    EXPECT_NEAR(s.mean, mean, 1e-9);
    EXPECT_NEAR(s.stddev, std::sqrt(sq / 255), 1e-9);
    SAFEARRAY* h = nullptr;
    ASSERT_EQ(big->Histogram(x1, y1, x2, y2, &h), S_OK);
    EXPECT_EQ(elements<LONG>(h), hist);
    SafeArrayDestroy(h);

    // Through dispatch, with the outputs by reference.
    Variant histo;
    histo.vt = VT_EMPTY;
    double m = 0;
    Variant sd;
    std::vector<Variant> args = {Variant(x1), Variant(y1), Variant(x2), Variant(y2), Variant(), Variant(), Variant()};
    // Outputs follow the inputs in declared order. The mean goes to a double and the other two to
    // variants, so one call covers both kinds of target that a late bound client may pass.
    args[4].vt = VT_BYREF | VT_VARIANT;
    args[4].pvarVal = &histo;
    args[5].vt = VT_BYREF | VT_R8;
    args[5].pdblVal = &m;
    args[6].vt = VT_BYREF | VT_VARIANT;
    args[6].pvarVal = &sd;
    ASSERT_EQ(nvcom::invokeByName(big.get(), "StatisticsGet", DISPATCH_METHOD, args, nullptr), S_OK);
    for (int i = 4; i < 7; ++i) args[i].vt = VT_EMPTY;  // the targets are ours
    ASSERT_EQ(histo.vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(elements<LONG>(histo.parray), hist);
    EXPECT_NEAR(m, mean, 1e-9);
    EXPECT_EQ(sd.vt, VT_R8);
    EXPECT_NEAR(sd.dblVal, std::sqrt(sq / 255), 1e-9);
    // The histogram may also come back through a by-reference array of longs.
    SAFEARRAY* direct = nullptr;
    double m2 = 0, sd2 = 0;
    std::vector<Variant> refs = {Variant(x1), Variant(y1), Variant(x2), Variant(y2), Variant(), Variant(), Variant()};
    refs[4].vt = VT_BYREF | VT_ARRAY | VT_I4;
    refs[4].pparray = &direct;
    refs[5].vt = VT_BYREF | VT_R8;
    refs[5].pdblVal = &m2;
    refs[6].vt = VT_BYREF | VT_R8;
    refs[6].pdblVal = &sd2;
    ASSERT_EQ(nvcom::invokeByName(big.get(), "StatisticsGet", DISPATCH_METHOD, refs, nullptr), S_OK);
    // The types are cleared here too, so the vector no longer refers to locals; each slot that is
    // used again must be given its type and pointer anew.
    for (int i = 4; i < 7; ++i) refs[i].vt = VT_EMPTY;
    EXPECT_EQ(elements<LONG>(direct), hist);
    EXPECT_NEAR(sd2, std::sqrt(sq / 255), 1e-9);
    SafeArrayDestroy(direct);
    // A reference to a single long cannot take the histogram, so the call must be refused as a
    // type mismatch even though the other arguments are valid.
    refs[4].vt = VT_BYREF | VT_I4;  // no place for an array
    LONG wrong = 0;
    refs[4].plVal = &wrong;
    refs[5].vt = VT_BYREF | VT_R8;
    refs[5].pdblVal = &m2;
    refs[6].vt = VT_BYREF | VT_R8;
    refs[6].pdblVal = &sd2;
    EXPECT_EQ(nvcom::invokeByName(big.get(), "StatisticsGet", DISPATCH_METHOD, refs, nullptr), DISP_E_TYPEMISMATCH);
    for (int i = 4; i < 7; ++i) refs[i].vt = VT_EMPTY;
    Variant hv;
    ASSERT_EQ(nvcom::invokeByName(big.get(), "Histogram", DISPATCH_METHOD,
                                  {Variant(x1), Variant(y1), Variant(x2), Variant(y2)}, &hv),
              S_OK);
    EXPECT_EQ(elements<LONG>(hv.parray), hist);

    // No pixels: the zero histogram, no failure.
    ComPtr<IDvImageReport> fresh = create<IDvImageReport>(CLSID_DvImageReport);
    // The corner 0, 0 is outside an image without pixels, so this ends like the other outside
    // rectangles.
    Stats z = statsOf(fresh.get(), 0, 0, 0, 0);
    EXPECT_EQ(z.hr, S_OK);
    EXPECT_EQ(z.histogram, std::vector<LONG>(256, 0));
}

TEST_F(ReportsImage, PictureIsAnEightBitGreySectionOfThePixels) {
    const camsim::CycleRecord rec = imageRecord(9, 5, 1);
    ComPtr<IDvImageReport> img = imageOf(rec);
    ComPtr<IPictureDisp> disp;
    ASSERT_EQ(img->get_Image(disp.put()), S_OK);
    ASSERT_TRUE(disp);
    ComPtr<IPictureDisp> again;
    img->get_Image(again.put());
    EXPECT_EQ(again.get(), disp.get()) << "made once and kept";
    ComPtr<IPicture> pic = disp.as<IPicture>();
    ASSERT_TRUE(pic);
    nvcom::OLE_HANDLE bmp = 0;
    ASSERT_EQ(pic->get_Handle(&bmp), S_OK);
    nvcom::DibSectionInfo dib;
    ASSERT_TRUE(nvcom::GetDibSectionInfo(bmp, &dib));
    EXPECT_EQ(dib.width, 9);
    EXPECT_EQ(dib.height, 5);
    // Rows of a bitmap section are padded to a multiple of four bytes, so 9 pixels take 12. The
    // comparison below therefore steps by 12 in the bitmap and by 9 in the record.
    EXPECT_EQ(dib.widthBytes, 12);
    EXPECT_EQ(dib.bitsPerPixel, 8);
    EXPECT_EQ(dib.colorCount, 256u);
    // Palette entry n has to be grey level n, or the pixel bytes would show as other shades; entry
    // 200 stands in for the check.
    EXPECT_EQ(dib.colors[200].red, 200);
    // Row y of the bits is compared with row y of the record, so the section must be stored top
    // row first.
    for (LONG y = 0; y < 5; ++y)
        for (LONG x = 0; x < 9; ++x)
            ASSERT_EQ(dib.bits[y * 12 + x], (*rec.image)[static_cast<size_t>(y * 9 + x)]) << x << "," << y;
    nvcom::OLE_HANDLE pal = 0;
    pic->get_hPal(&pal);
    EXPECT_NE(pal, 0);

    // Attaching other pixels drops the picture (which deletes its bitmap).
    const camsim::CycleRecord next = imageRecord(3, 3);
    DvImagePart part;
    // The fields are what the Width and Height properties report, while pixelWidth and pixelHeight
    // describe the attached buffer. The two pairs are kept apart, so both have to be set.
    part.fields.Width = part.fields.Height = 3;
    part.pixelWidth = part.pixelHeight = 3;
    // Nine bytes for 3 by 3 pixels. The report takes over this block, so the test must not free it
    // after the call succeeds.
    part.pixels = static_cast<BYTE*>(std::calloc(9, 1));
    ASSERT_EQ(img->_SetFromData(reinterpret_cast<LONG_PTR>(&part)), S_OK);
    EXPECT_EQ(part.pixels, nullptr) << "the report took the pixels";
    // These three pointers share one picture, and the bitmap goes only with its last reference.
    // All must be let go before the handle is tested, or it would still be valid.
    disp.reset();
    again.reset();
    pic.reset();
    EXPECT_FALSE(nvcom::GetDibSectionInfo(bmp, &dib));
    EXPECT_EQ(img->_SetFromData(0), E_POINTER);

    // A width put to 0: no picture can be made.
    ASSERT_EQ(img->put_Width(0), S_OK);
    ComPtr<IPictureDisp> none;
    // The new pixels have not been turned into a picture yet, so this call has to build one and
    // meets the width of 0. Had a picture been fetched before the put, the kept one might hide
    // this.
    expectError(img->get_Image(none.put()), E_UNEXPECTED, "Could not construct bitmap");
    EXPECT_FALSE(none);
}

TEST_F(ReportsImage, SavedFilesReadBackWithTheSamePixels) {
    if (!testsupport::haveProgram(kPython)) GTEST_SKIP() << "no " << kPython;
    testsupport::TempDir dir;
    struct Case {
        int32_t w, h;
        const char* name;
    };
    // Widths 9, 1 and 33 need padding to four bytes and 64 does not, which would expose padding
    // bytes that leak into the pixels. The mixed case of the extensions shows that case does not
    // matter in choosing the format.
    const Case cases[] = {{9, 5, "odd.bmp"}, {9, 5, "odd.TIF"}, {64, 48, "even.BMP"}, {1, 1, "dot.Tif"}, {33, 7, "w33.tif"}};
    for (const Case& c : cases) {
        const camsim::CycleRecord rec = imageRecord(c.w, c.h, static_cast<uint32_t>(c.w));
        ComPtr<IDvImageReport> img = imageOf(rec);
        const std::string path = dir.file(c.name);
        ASSERT_EQ(img->ImageSave(nvcom::Bstr(path)), S_OK) << c.name << ": " << lastError();
        std::string size, pixels;
        ASSERT_TRUE(readWithPillow(path, &size, &pixels)) << c.name;
        EXPECT_EQ(size, std::to_string(c.w) + " " + std::to_string(c.h)) << c.name;
        EXPECT_EQ(pixels, hexOf(*rec.image)) << c.name;
        std::string info;
        // The format has no newline, so the output can be compared as a whole. It names the
        // format, width, height and bit depth, and warnings are discarded.
        ASSERT_EQ(testsupport::run("/usr/bin/identify -format '%m %w %h %z' '" + path + "' 2>/dev/null", &info), 0) << c.name;
        // The last letter is enough to tell the two formats apart here, since the names end in bmp
        // or tif in some case.
        const char last = c.name[std::string(c.name).size() - 1];
        const std::string format = (last == 'p' || last == 'P') ? "BMP3" : "TIFF";  // a version 3 BMP header
        EXPECT_EQ(info, format + " " + std::to_string(c.w) + " " + std::to_string(c.h) + " 8") << c.name;
        BSTR name = nullptr;
        img->get_ImageFileName(&name);
        EXPECT_EQ(str(name), "cam/part0007.tif") << "saving does not rename";
    }
}

TEST_F(ReportsImage, SaveRefusalsCarryTheirTexts) {
    ForeignPicture foreign;  // outlives the reports that hold it
    testsupport::TempDir dir;
    ComPtr<IDvImageReport> fresh = create<IDvImageReport>(CLSID_DvImageReport);
    expectError(fresh->ImageSave(nvcom::Bstr(dir.file("x.bmp"))), E_UNEXPECTED, "No image object to be saved");
    // The refusal must come before a file is created, so that no empty file is left behind.
    EXPECT_FALSE(fileExists(dir.file("x.bmp")));

    ComPtr<IDvImageReport> img = imageOf(imageRecord(8, 8));
    expectError(img->ImageSave(nvcom::Bstr("")), E_INVALIDARG, "ImageSave -- Missing or invalid file name");
    expectError(img->ImageSave(nullptr), E_INVALIDARG, "ImageSave -- Missing or invalid file name");
    // The full spelling "tiff" is refused like an unknown extension: only the three letter form is
    // taken.
    for (const char* bad : {"x.png", "x.tiff", "noextension"}) {
        expectError(img->ImageSave(nvcom::Bstr(dir.file(bad))), E_UNEXPECTED,
                    "Error saving image, be sure filename and path are valid");
        EXPECT_FALSE(fileExists(dir.file(bad))) << bad;
    }
    const HRESULT hr = img->ImageSave(nvcom::Bstr(dir.file("missing/folder/x.bmp")));
    // Only failure is required here, not a certain code, while the text is still fixed.
    EXPECT_LT(hr, 0);
    EXPECT_EQ(lastError(), "Error saving image, be sure filename and path are valid");

    ASSERT_EQ(img->put_Image(&foreign), S_OK);
    expectError(img->ImageSave(nvcom::Bstr(dir.file("f.bmp"))), E_FAIL,
                "Picture object does not support IPicture interface, image not saved");
    ASSERT_EQ(img->put_Image(nullptr), S_OK);
    EXPECT_EQ(foreign.refs, 1u) << "the report let go of the client's picture";

    // A picture whose bitmap is gone.
    nvcom::OLE_HANDLE bmp = nvcom::CreateDibSection8(4, 4, 0);
    nvcom::PICTDESC d;
    d.hbitmap = bmp;
    ComPtr<IPictureDisp> borrowed;
    // FALSE leaves the bitmap with the test, which may then delete it while the picture keeps a
    // handle to nothing.
    ASSERT_EQ(nvcom::OleCreatePictureIndirect(&d, IPictureDisp::IID_, FALSE, borrowed.putVoid()), S_OK);
    nvcom::DeleteGdiObject(bmp);
    ASSERT_EQ(img->put_Image(borrowed.get()), S_OK);
    expectError(img->ImageSave(nvcom::Bstr(dir.file("g.bmp"))), E_FAIL,
                "Could not retrieve DIB section data for image, image not saved");
}

TEST_F(ReportsImage, AClientsPictureReplacesThePixelsAndIsWhatGetsSaved) {
    if (!testsupport::haveProgram(kPython)) GTEST_SKIP() << "no " << kPython;
    ComPtr<IDvImageReport> img = imageOf(imageRecord(6, 6));
    nvcom::OLE_HANDLE bmp = nvcom::CreateDibSection8(5, 3, 0);
    nvcom::DibSectionInfo dib;
    ASSERT_TRUE(nvcom::GetDibSectionInfo(bmp, &dib));
    std::vector<uint8_t> px;
    for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < 5; ++x) {
            // The bitmap is filled by its padded row length and px without gaps, so px can be
            // compared with what Pillow reads. The values 40 * y + x run from 0 to 84 and differ
            // for each pixel, so swapped rows or columns would show.
            dib.bits[y * dib.widthBytes + x] = static_cast<BYTE>(40 * y + x);
            px.push_back(static_cast<uint8_t>(40 * y + x));
        }
    nvcom::PICTDESC d;
    d.hbitmap = bmp;
    ComPtr<IPictureDisp> own;
    // TRUE hands the bitmap to the picture, so the test does not delete it.
    ASSERT_EQ(nvcom::OleCreatePictureIndirect(&d, IPictureDisp::IID_, TRUE, own.putVoid()), S_OK);
    ASSERT_EQ(nvcom::invokeByName(img.get(), "Image", DISPATCH_PROPERTYPUTREF, {Variant(static_cast<IDispatch*>(own.get()))},
                                  nullptr),
              S_OK);
    ComPtr<IPictureDisp> back;
    img->get_Image(back.put());
    EXPECT_EQ(back.get(), own.get());
    SHORT p = -1;
    img->get_Pixel(1, 1, &p);
    EXPECT_EQ(p, 0) << "no pixels after a picture put";
    LONG w = 0;
    img->get_Width(&w);
    EXPECT_EQ(w, 6) << "the fields keep their values";
    testsupport::TempDir dir;
    ASSERT_EQ(img->ImageSave(nvcom::Bstr(dir.file("client.bmp"))), S_OK);
    std::string size, pixels;
    ASSERT_TRUE(readWithPillow(dir.file("client.bmp"), &size, &pixels));
    // The size comes from the picture's bitmap, not from the Width and Height fields, which still
    // say 6 by 6.
    EXPECT_EQ(size, "5 3");
    EXPECT_EQ(pixels, hexOf(px));
}

TEST_F(ReportsImage, DifferenceOfTwoEquallySizedImages) {
    ForeignPicture foreign;  // outlives the reports that hold it
    camsim::CycleRecord a = pixelsRecord(3, 2, {10, 200, 0, 255, 7, 8});
    camsim::CycleRecord b = pixelsRecord(3, 2, {15, 100, 255, 0, 7, 9});
    b.Gain = 999;
    b.ImageFileName = "other.bmp";
    ComPtr<IDvImageReport> ia = imageOf(a), ib = imageOf(b);
    ComPtr<IDvImageReport> diff;
    ASSERT_EQ(ia->DiffFrom(ib.get(), diff.put()), S_OK);
    ASSERT_TRUE(diff);
    EXPECT_FALSE(nvcom::sameObject(diff.get(), ia.get()));
    // Each value is the absolute difference: 10 and 15 give 5, and both 0 against 255 and 255
    // against 0 give 255. A plain byte subtraction would wrap to 251 and 1 for the first and third
    // pixels.
    const SHORT want[6] = {5, 100, 255, 255, 0, 1};
    for (LONG i = 0; i < 6; ++i) {
        SHORT p = -1;
        diff->get_Pixel(i % 3, i / 3, &p);
        EXPECT_EQ(p, want[i]) << i;
    }
    LONG l = 0;
    diff->get_Gain(&l);
    EXPECT_EQ(l, 999) << "the other image's fields";
    BSTR name = nullptr;
    diff->get_ImageFileName(&name);
    EXPECT_EQ(str(name), "other.bmp");
    SHORT p = -1;
    ib->get_Pixel(2, 0, &p);
    EXPECT_EQ(p, 255) << "the other image keeps its pixels";

    ComPtr<IDvImageReport> self;
    ASSERT_EQ(ia->DiffFrom(ia.get(), self.put()), S_OK);
    // The rectangle loses column 2 and row 1, so two zero pixels are counted and not six.
    Stats s = statsOf(self.get(), 0, 0, 2, 1);
    EXPECT_EQ(s.histogram[0], 2) << "an image less itself is all zero";
    Variant byName;
    ASSERT_EQ(nvcom::invokeByName(ia.get(), "DiffFrom", DISPATCH_METHOD, {Variant(static_cast<IDispatch*>(ib.get()))},
                                  &byName),
              S_OK);
    EXPECT_EQ(byName.vt, VT_DISPATCH);

    // Both images have 3072 pixels, so comparing the pixel count would not be enough: width and
    // height must each match.
    ComPtr<IDvImageReport> wide = imageOf(imageRecord(64, 48)), tall = imageOf(imageRecord(48, 64));
    ComPtr<IDvImageReport> refused;
    expectError(wide->DiffFrom(tall.get(), refused.put()), E_UNEXPECTED,
                "Images must be exactly the same size for differencing");
    EXPECT_FALSE(refused);
    // Without pixels on either side there is nothing to difference.
    ComPtr<IDvImageReport> c = imageOf(pixelsRecord(3, 2, {1, 2, 3, 4, 5, 6}));
    // Putting a picture drops the pixels while the size fields stay at 3 by 2, so the refusals
    // below depend on the pixels and not on the fields.
    ASSERT_EQ(c->put_Image(&foreign), S_OK);
    expectError(ia->DiffFrom(c.get(), refused.put()), E_UNEXPECTED,
                "Images must be exactly the same size for differencing");
    expectError(c->DiffFrom(ia.get(), refused.put()), E_UNEXPECTED,
                "Images must be exactly the same size for differencing");
    c->put_Image(nullptr);
    EXPECT_EQ(ia->DiffFrom(nullptr, refused.put()), E_POINTER);
}

TEST_F(ReportsImage, DispatchIdentifiersAndErrorInformation) {
    ComPtr<IDvImageReport> img = create<IDvImageReport>(CLSID_DvImageReport);
    // Late bound clients may keep these numbers, so an existing identifier must not be renumbered
    // when a member is added.
    const std::pair<const char*, DISPID> ids[] = {
        {"AutoPhotometryUsed", 1}, {"Gain", 2}, {"Exposure", 3}, {"TimeStamp", 4}, {"Width", 5}, {"Height", 6},
        {"Image", 7}, {"_SetFromData", 8}, {"ImageSave", 9}, {"ImageFileName", 10}, {"Pixel", 11},
        {"Histogram", 12}, {"StatisticsGet", 13}, {"DiffFrom", 14}, {"_GetFromData", 15}, {"_SetFromDiffData", 16}};
    for (auto [n, want] : ids) {
        DISPID id = -99;
        // The call takes an array of names, so the address of this one pointer serves as an array
        // of length 1.
        const char* name = n;
        EXPECT_EQ(img->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK) << n;
        EXPECT_EQ(id, want) << n;
    }
    ComPtr<ISupportErrorInfo> sei = img.as<ISupportErrorInfo>();
    ASSERT_TRUE(sei);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvImageReport), S_OK);
    // Error information is promised for the object's own interface only; S_FALSE is a plain no,
    // not a failure.
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDvCycleReport), S_FALSE);
}
