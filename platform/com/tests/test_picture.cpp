// Bitmaps, palettes and picture objects: the 8-bit images the object model hands to viewers.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/picture.h"

using nvcom::ComPtr;
using nvcom::DibSectionInfo;
using nvcom::OLE_HANDLE;
using nvcom::PaletteEntry;

namespace {

// The own argument decides who deletes the handles: with true the picture does so when its last
// reference goes, with false they stay the caller's to delete. A palette of 0 means that the
// picture has none.
ComPtr<IPicture> makePicture(OLE_HANDLE bitmap, OLE_HANDLE palette, bool own) {
    nvcom::PICTDESC d;
    d.hbitmap = bitmap;
    d.hpal = palette;
    ComPtr<IPicture> p;
    EXPECT_EQ(nvcom::OleCreatePictureIndirect(&d, IPicture::IID_, own, p.putVoid()), S_OK);
    return p;
}

}  // namespace

TEST(PictureBitmaps, RowsArePaddedToFourBytesAndStartZeroed) {
    struct Case {
        LONG width, height, pitch;
    };
    // The pitch is the width in bytes rounded up to a multiple of four: 5 becomes 8 and 641
    // becomes 644, while 4 and 640 are multiples already and gain nothing.
    const Case cases[] = {{1, 1, 4}, {3, 2, 4}, {4, 3, 4}, {5, 1, 8}, {7, 7, 8}, {640, 480, 640}, {641, 2, 644}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        OLE_HANDLE b = nvcom::CreateDibSection8(c.width, c.height, 0);
        ASSERT_NE(b, 0);
        DibSectionInfo info;
        ASSERT_TRUE(nvcom::GetDibSectionInfo(b, &info));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.widthBytes, c.pitch);
        EXPECT_EQ(info.bitsPerPixel, 8);
        ASSERT_NE(info.bits, nullptr);
        // The loop runs over the pitch, not the width, so the padding is checked too: the 5x1
        // bitmap has 8 bytes to look at, not 5.
        for (LONG i = 0; i < c.pitch * c.height; ++i) ASSERT_EQ(info.bits[i], 0) << i;
        EXPECT_TRUE(nvcom::DeleteGdiObject(b));
    }
}

TEST(PictureBitmaps, SizesOutOfRangeAndStaleHandlesAreRefused) {
    EXPECT_EQ(nvcom::CreateDibSection8(0, 5, 0), 0);
    EXPECT_EQ(nvcom::CreateDibSection8(5, 0, 0), 0);
    EXPECT_EQ(nvcom::CreateDibSection8(-1, 5, 0), 0);
    // The height of 1 keeps the total small, so it is the width by itself that is refused here.
    EXPECT_EQ(nvcom::CreateDibSection8(65536, 1, 0), 0);

    OLE_HANDLE pal = nvcom::CreateGreyPalette();
    ASSERT_NE(pal, 0);
    ASSERT_TRUE(nvcom::DeleteGdiObject(pal));
    EXPECT_FALSE(nvcom::DeleteGdiObject(pal)) << "a handle names its object once";
    EXPECT_EQ(nvcom::CreateDibSection8(4, 4, pal), 0) << "a stale palette makes no bitmap";

    OLE_HANDLE b = nvcom::CreateDibSection8(4, 4, 0);
    ASSERT_TRUE(nvcom::DeleteGdiObject(b));
    DibSectionInfo info;
    EXPECT_FALSE(nvcom::GetDibSectionInfo(b, &info));
    EXPECT_FALSE(nvcom::GetDibSectionInfo(0, &info));
    EXPECT_FALSE(nvcom::GetDibSectionInfo(b + 12345, &info));
    // The new bitmap has the same size and is made right after the deletion, when a freed number
    // would be the likeliest to come back. If it did, a stale handle would name somebody else's
    // bitmap.
    OLE_HANDLE again = nvcom::CreateDibSection8(4, 4, 0);
    EXPECT_NE(again, b) << "handles are not reused";
    nvcom::DeleteGdiObject(again);
}

TEST(PicturePalettes, GreyRampAndOwnEntriesBecomeTheColourTable) {
    OLE_HANDLE grey = nvcom::CreateGreyPalette();
    PaletteEntry e[256];
    ASSERT_EQ(nvcom::GetPaletteEntries(grey, 0, 256, e), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(e[i].red, i);
        EXPECT_EQ(e[i].green, i);
        EXPECT_EQ(e[i].blue, i);
        EXPECT_EQ(e[i].flags, nvcom::PALETTE_NOCOLLAPSE);
    }
    // Only entries 250 to 255 remain, so 6 of the 20 asked for are copied, and they land at the
    // start of the array: e[0] holds entry 250. A start of 256 is already past the end and copies
    // none.
    EXPECT_EQ(nvcom::GetPaletteEntries(grey, 250, 20, e), 6u);
    EXPECT_EQ(e[0].red, 250);
    EXPECT_EQ(nvcom::GetPaletteEntries(grey, 256, 1, e), 0u);

    const PaletteEntry two[2] = {{255, 0, 0, 0}, {0, 0, 255, 0}};
    OLE_HANDLE own = nvcom::CreatePaletteFromEntries(two, 2);
    ASSERT_NE(own, 0);
    EXPECT_EQ(nvcom::CreatePaletteFromEntries(two, 0), 0);
    // A palette holds 1 to 256 entries. The array has only two, so this count has to be refused
    // before the entries are read.
    EXPECT_EQ(nvcom::CreatePaletteFromEntries(two, 257), 0);
    OLE_HANDLE b = nvcom::CreateDibSection8(2, 2, own);
    DibSectionInfo info;
    ASSERT_TRUE(nvcom::GetDibSectionInfo(b, &info));
    EXPECT_EQ(info.colorCount, 2u);
    EXPECT_EQ(info.colors[0].red, 255);
    EXPECT_EQ(info.colors[1].blue, 255);
    // With no palette given, the bitmap gets a full grey table, in which entry 77 has the value
    // 77.
    OLE_HANDLE b2 = nvcom::CreateDibSection8(2, 2, 0);
    ASSERT_TRUE(nvcom::GetDibSectionInfo(b2, &info));
    EXPECT_EQ(info.colorCount, 256u);
    EXPECT_EQ(info.colors[77].green, 77);
    // The palettes go first, and deleting them still succeeds, so making a bitmap from a palette
    // does not take the palette over. Each handle needs its own deletion.
    for (OLE_HANDLE h : {grey, own, b, b2}) EXPECT_TRUE(nvcom::DeleteGdiObject(h));
}

TEST(PictureObjects, AnOwningPictureDeletesItsHandlesWithItsLastReference) {
    OLE_HANDLE bmp = nvcom::CreateDibSection8(5, 3, 0);
    OLE_HANDLE pal = nvcom::CreateGreyPalette();
    DibSectionInfo info;
    ASSERT_TRUE(nvcom::GetDibSectionInfo(bmp, &info));
    // Rows of 5 pixels take 8 bytes, so the 3 rows fill 24 bytes, padding included.
    std::memset(info.bits, 0x5A, static_cast<size_t>(info.widthBytes) * info.height);
    BYTE* const bits = info.bits;
    {
        ComPtr<IPicture> pic = makePicture(bmp, pal, true);
        ASSERT_TRUE(pic);
        // A second reference through another interface. Once pic is reset, this one alone keeps
        // the picture and its handles alive.
        ComPtr<IPictureDisp> disp = pic.as<IPictureDisp>();
        ASSERT_TRUE(disp);
        pic.reset();
        // The bits stay in place while any reference holds the picture.
        ASSERT_TRUE(nvcom::GetDibSectionInfo(bmp, &info));
        EXPECT_EQ(info.bits, bits);
        // Offset 8 * 2 + 4 = 20 is the last pixel of the third row.
        EXPECT_EQ(info.bits[info.widthBytes * 2 + 4], 0x5A);
    }
    // Leaving the block dropped the last reference, and both the bitmap and the palette went with
    // it.
    EXPECT_FALSE(nvcom::GetDibSectionInfo(bmp, &info));
    EXPECT_EQ(nvcom::GetPaletteEntries(pal, 0, 1, info.colors), 0u);
}

TEST(PictureObjects, ABorrowingPictureLeavesItsHandlesToTheCaller) {
    OLE_HANDLE bmp = nvcom::CreateDibSection8(2, 2, 0);
    // The temporary holds the only reference, so the picture is gone at the end of this statement,
    // while the bitmap must still be there to query and delete.
    makePicture(bmp, 0, false).reset();
    DibSectionInfo info;
    EXPECT_TRUE(nvcom::GetDibSectionInfo(bmp, &info));
    EXPECT_TRUE(nvcom::DeleteGdiObject(bmp));
}

TEST(PictureObjects, PropertiesThroughTheTableAndThroughDispatch) {
    OLE_HANDLE bmp = nvcom::CreateDibSection8(33, 7, 0);
    OLE_HANDLE pal = nvcom::CreateGreyPalette();
    // The picture owns both handles, so the test does not delete them itself.
    ComPtr<IPicture> pic = makePicture(bmp, pal, true);
    OLE_HANDLE h = 0;
    SHORT type = 0;
    LONG w = 0, hgt = 0;
    // The value 99 makes sure that the 0 read below was written by the call.
    DWORD attr = 99;
    ASSERT_EQ(pic->get_Handle(&h), S_OK);
    EXPECT_EQ(h, bmp);
    ASSERT_EQ(pic->get_hPal(&h), S_OK);
    EXPECT_EQ(h, pal);
    ASSERT_EQ(pic->get_Type(&type), S_OK);
    EXPECT_EQ(type, nvcom::PICTYPE_BITMAP);
    ASSERT_EQ(pic->get_Width(&w), S_OK);
    ASSERT_EQ(pic->get_Height(&hgt), S_OK);
    // The size comes back as the bitmap's own 33 by 7 pixels, not converted to another unit.
    EXPECT_EQ(w, 33);
    EXPECT_EQ(hgt, 7);
    ASSERT_EQ(pic->get_Attributes(&attr), S_OK);
    EXPECT_EQ(attr, 0u);
    EXPECT_EQ(pic->get_Width(nullptr), E_POINTER);

    ComPtr<IDispatch> disp = pic.as<IDispatch>();
    ASSERT_TRUE(disp);
    EXPECT_TRUE(nvcom::sameObject(disp.get(), pic.get()));
    struct Prop {
        const char* name;
        LONGLONG value;
    };
    const Prop props[] = {{"Width", 33}, {"Height", 7}, {"Type", 1}, {"Handle", bmp}, {"hPal", pal}};
    for (const Prop& p : props) {
        nvcom::Variant v;
        ASSERT_EQ(nvcom::invokeByName(disp.get(), p.name, DISPATCH_PROPERTYGET, {}, &v), S_OK) << p.name;
        // The properties come in different integer types, so each is widened to 64 bits before it
        // is compared with the table.
        nvcom::Variant asI8;
        ASSERT_EQ(VariantChangeType(&asI8, &v, 0, VT_I8), S_OK) << p.name;
        EXPECT_EQ(asI8.llVal, p.value) << p.name;
    }
    ComPtr<IUnknown> unk;
    EXPECT_EQ(pic->QueryInterface(IUnknown::IID_, unk.putVoid()), S_OK);
    ComPtr<IClassFactory> none;
    EXPECT_EQ(pic->QueryInterface(IClassFactory::IID_, none.putVoid()), E_NOINTERFACE);
}

// Each call asks for an owning picture, so a refusal that wrongly took over the bitmap would show
// in the last two checks.
TEST(PictureObjects, BadDescriptionsAreRefusedAndLeaveTheHandlesAlone) {
    OLE_HANDLE bmp = nvcom::CreateDibSection8(2, 2, 0);
    ComPtr<IPicture> p;
    nvcom::PICTDESC d;
    d.hbitmap = bmp;
    d.cbSizeofstruct = 4;
    EXPECT_EQ(nvcom::OleCreatePictureIndirect(&d, IPicture::IID_, TRUE, p.putVoid()), E_INVALIDARG);
    // Starting again from a default description leaves only one field wrong at a time, so each
    // refusal has a single cause.
    d = nvcom::PICTDESC{};
    d.hbitmap = bmp;
    d.picType = 3;
    EXPECT_EQ(nvcom::OleCreatePictureIndirect(&d, IPicture::IID_, TRUE, p.putVoid()), E_INVALIDARG);
    d = nvcom::PICTDESC{};
    d.hbitmap = bmp + 1;
    EXPECT_EQ(nvcom::OleCreatePictureIndirect(&d, IPicture::IID_, TRUE, p.putVoid()), E_INVALIDARG);
    d.hbitmap = bmp;
    d.hpal = bmp;  // a bitmap is no palette
    EXPECT_EQ(nvcom::OleCreatePictureIndirect(&d, IPicture::IID_, TRUE, p.putVoid()), E_INVALIDARG);
    // The description is now valid and only the requested interface is wrong, which gives a
    // different result but must spare the bitmap just the same.
    d.hpal = 0;
    EXPECT_EQ(nvcom::OleCreatePictureIndirect(&d, IClassFactory::IID_, TRUE, p.putVoid()), E_NOINTERFACE);
    EXPECT_EQ(p.get(), nullptr);
    EXPECT_EQ(nvcom::OleCreatePictureIndirect(&d, IPicture::IID_, TRUE, nullptr), E_POINTER);
    DibSectionInfo info;
    EXPECT_TRUE(nvcom::GetDibSectionInfo(bmp, &info)) << "a refused picture does not take the bitmap";
    EXPECT_TRUE(nvcom::DeleteGdiObject(bmp));
}
