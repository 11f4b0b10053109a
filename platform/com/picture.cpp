/*
 * Keeps 8-bit bitmaps and palettes in one process-wide table, and wraps their handles in
 * reference-counted picture objects. The create functions fill an object completely and enter it
 * in the table last, under the lock; later calls look the handle up again each time. Lookups
 * return a shared_ptr, so an object in use outlives its removal from the table. A Picture stores
 * only handles, never pixels, and OleCreatePictureIndirect decides whether it also deletes them at
 * the end.
 */
#include "platform/com/picture.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/com/object.h"

namespace nvcom {

namespace {

// Slots from count onwards stay zero.
struct Palette {
    UINT count = 0;
    PaletteEntry entries[kMaxPaletteEntries];
};

// The colours are a copy, so deleting the palette a bitmap was made from does not change the
// bitmap.
struct Bitmap {
    LONG width = 0;
    LONG height = 0;
    LONG widthBytes = 0;
    UINT colorCount = 0;
    PaletteEntry colors[kMaxPaletteEntries];
    BYTE* bits = nullptr;  // calloc'd; never moves while the bitmap lives
    ~Bitmap() { std::free(bits); }
};

// The process's drawing objects by handle. A handle is never reused, so a stale one finds nothing.
struct ObjectTable {
    std::mutex lock;
    // One counter serves both maps, so a number names a bitmap or a palette but never both. It
    // starts above 0, which stands for no object.
    OLE_HANDLE next = 0x10000;
    std::unordered_map<OLE_HANDLE, std::shared_ptr<Bitmap>> bitmaps;
    std::unordered_map<OLE_HANDLE, std::shared_ptr<Palette>> palettes;
};

ObjectTable& table() {
    static ObjectTable* t = new ObjectTable;  // kept for the process: handles may outlive static destruction
    return *t;
}

// The returned reference is taken under the lock and keeps the bitmap alive after the lock is
// released, even if another thread deletes the handle meanwhile.
std::shared_ptr<Bitmap> findBitmap(OLE_HANDLE h) {
    ObjectTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.bitmaps.find(h);
    return it == t.bitmaps.end() ? nullptr : it->second;
}

std::shared_ptr<Palette> findPalette(OLE_HANDLE h) {
    ObjectTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.palettes.find(h);
    return it == t.palettes.end() ? nullptr : it->second;
}

// The array must have room for all 256 entries. Entry 200, for example, becomes red, green and
// blue 200.
void fillGrey(PaletteEntry* entries) {
    for (UINT i = 0; i < kMaxPaletteEntries; ++i)
        entries[i] = PaletteEntry{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), PALETTE_NOCOLLAPSE};
}

}  // namespace

OLE_HANDLE CreatePaletteFromEntries(const PaletteEntry* entries, UINT count) {
    if (!entries || count < 1 || count > kMaxPaletteEntries) return 0;
    auto p = std::shared_ptr<Palette>(new (std::nothrow) Palette);
    if (!p) return 0;
    // Set from the checked argument: the copy below relies on count being at most 256, the size of
    // the fixed array.
    p->count = count;
    std::memcpy(p->entries, entries, count * sizeof(PaletteEntry));
    ObjectTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    OLE_HANDLE h = t.next++;
    t.palettes.emplace(h, std::move(p));
    return h;
}

OLE_HANDLE CreateGreyPalette() {
    PaletteEntry grey[kMaxPaletteEntries];
    fillGrey(grey);
    return CreatePaletteFromEntries(grey, kMaxPaletteEntries);
}

UINT GetPaletteEntries(OLE_HANDLE palette, UINT first, UINT count, PaletteEntry* out) {
    std::shared_ptr<Palette> p = findPalette(palette);
    if (!p || !out || first >= p->count) return 0;
    // The check above guarantees first < p->count, so this unsigned subtraction cannot wrap. With
    // 16 entries, first 10 and count 20, it copies 6.
    UINT n = std::min(count, p->count - first);
    std::memcpy(out, p->entries + first, n * sizeof(PaletteEntry));
    return n;
}

OLE_HANDLE CreateDibSection8(LONG width, LONG height, OLE_HANDLE palette) {
    if (width < 1 || height < 1 || width > 65535 || height > 65535) return 0;
    auto b = std::shared_ptr<Bitmap>(new (std::nothrow) Bitmap);
    if (!b) return 0;
    if (palette) {
        std::shared_ptr<Palette> p = findPalette(palette);
        // A stale palette handle fails the call rather than falling back to grey; only handle 0
        // asks for the grey ramp.
        if (!p) return 0;
        b->colorCount = p->count;
        std::memcpy(b->colors, p->entries, p->count * sizeof(PaletteEntry));
    } else {
        b->colorCount = kMaxPaletteEntries;
        fillGrey(b->colors);
    }
    b->width = width;
    b->height = height;
    // Rounds up to a multiple of 4 by integer division: width 5 gives 8 / 4 * 4 = 8, and width 8
    // gives 11 / 4 * 4 = 8 as well.
    b->widthBytes = static_cast<LONG>((static_cast<int64_t>(width) + 3) / 4 * 4);
    const size_t bytes = static_cast<size_t>(b->widthBytes) * static_cast<size_t>(height);
    b->bits = static_cast<BYTE*>(std::calloc(bytes, 1));
    // Nothing is in the table yet, so leaving here frees the half-made bitmap and no handle ever
    // names it.
    if (!b->bits) return 0;
    ObjectTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    OLE_HANDLE h = t.next++;
    t.bitmaps.emplace(h, std::move(b));
    return h;
}

bool GetDibSectionInfo(OLE_HANDLE bitmap, DibSectionInfo* out) {
    std::shared_ptr<Bitmap> b = findBitmap(bitmap);
    if (!b || !out) return false;
    out->width = b->width;
    out->height = b->height;
    out->widthBytes = b->widthBytes;
    out->bitsPerPixel = 8;
    // A bare pointer into the bitmap, not a copy. It holds no reference, so it dangles once the
    // bitmap is deleted; the caller must keep the bitmap alive while using it.
    out->bits = b->bits;
    out->colorCount = b->colorCount;
    // Copies all 256 slots whatever colorCount says; those past it are zero.
    std::memcpy(out->colors, b->colors, sizeof(out->colors));
    return true;
}

// The handle stops working at once, but the memory goes only when the last shared_ptr from a
// running lookup is gone.
bool DeleteGdiObject(OLE_HANDLE object) {
    std::shared_ptr<Bitmap> b;  // freed outside the lock
    std::shared_ptr<Palette> p;
    ObjectTable& t = table();
    // Declared after b and p and therefore destroyed before them: the mutex is already released
    // when they free the object.
    std::lock_guard<std::mutex> g(t.lock);
    if (auto it = t.bitmaps.find(object); it != t.bitmaps.end()) {
        b = std::move(it->second);
        t.bitmaps.erase(it);
        return true;
    }
    if (auto it = t.palettes.find(object); it != t.palettes.end()) {
        p = std::move(it->second);
        t.palettes.erase(it);
        return true;
    }
    return false;
}

}  // namespace nvcom

// Gets only, so late-bound clients cannot change a picture. The ids must match those listed with
// the interface, as clients may call by number.
template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IPictureDisp>() {
    static const DispatchTable t = DispatchTableBuilder<IPictureDisp>()
                                       .get("Handle", 0, &IPictureDisp::get_Handle)
                                       .get("hPal", 2, &IPictureDisp::get_hPal)
                                       .get("Type", 3, &IPictureDisp::get_Type)
                                       .get("Width", 4, &IPictureDisp::get_Width)
                                       .get("Height", 5, &IPictureDisp::get_Height)
                                       .build();
    return t;
}

namespace nvcom {

namespace {

// Both interfaces declare the same five gets, and one override here serves both. IDispatch is
// reached through IPictureDisp.
class Picture : public ComObjectRoot, public DispatchImpl<IPictureDisp>, public IPicture {
public:
    NV_COM_MAP_BEGIN(Picture)
    NV_COM_ENTRY(IPictureDisp)
    NV_COM_ENTRY_VIA(IDispatch, IPictureDisp)
    NV_COM_ENTRY(IPicture)
    NV_COM_MAP_END()

    void init(OLE_HANDLE bitmap, OLE_HANDLE palette, bool own) {
        m_bitmap = bitmap;
        m_palette = palette;
        m_own = own;
    }
    // Runs when the last reference goes. A handle that was already deleted elsewhere is harmless
    // here, since DeleteGdiObject finds nothing and returns false.
    void FinalRelease() {
        if (!m_own) return;
        if (m_bitmap) DeleteGdiObject(m_bitmap);
        if (m_palette) DeleteGdiObject(m_palette);
    }

    // Lends the handle without passing on ownership: an owning picture still deletes it at its
    // end.
    HRESULT get_Handle(OLE_HANDLE* h) override {
        if (!h) return E_POINTER;
        *h = m_bitmap;
        return S_OK;
    }
    HRESULT get_hPal(OLE_HANDLE* h) override {
        if (!h) return E_POINTER;
        *h = m_palette;
        return S_OK;
    }
    HRESULT get_Type(SHORT* type) override {
        if (!type) return E_POINTER;
        *type = PICTYPE_BITMAP;
        return S_OK;
    }
    HRESULT get_Width(LONG* w) override {
        if (!w) return E_POINTER;
        DibSectionInfo info;
        *w = GetDibSectionInfo(m_bitmap, &info) ? info.width : 0;
        return S_OK;
    }
    HRESULT get_Height(LONG* h) override {
        if (!h) return E_POINTER;
        // Follows get_Width: a bitmap that is gone gives height 0, not an error.
        DibSectionInfo info;
        *h = GetDibSectionInfo(m_bitmap, &info) ? info.height : 0;
        return S_OK;
    }
    HRESULT get_Attributes(DWORD* a) override {
        if (!a) return E_POINTER;
        *a = 0;  // a bitmap: neither scalable nor transparent
        return S_OK;
    }

private:
    OLE_HANDLE m_bitmap = 0;
    OLE_HANDLE m_palette = 0;
    // Covers both handles together; a picture cannot own just one of them.
    bool m_own = false;
};

}  // namespace

HRESULT OleCreatePictureIndirect(const PICTDESC* desc, REFIID iid, BOOL own, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!desc || desc->cbSizeofstruct != sizeof(PICTDESC) || desc->picType != static_cast<UINT>(PICTYPE_BITMAP))
        return E_INVALIDARG;
    // Handles are checked before the picture exists, so it never starts out on a stale one. The
    // bitmap is required, while a palette of 0 is accepted.
    if (!findBitmap(desc->hbitmap)) return E_INVALIDARG;
    if (desc->hpal && !findPalette(desc->hpal)) return E_INVALIDARG;
    ComObject<Picture>* p = nullptr;
    HRESULT hr = makeObject(&p);
    if (FAILED(hr)) return hr;
    p->init(desc->hbitmap, desc->hpal, own != FALSE);
    hr = p->QueryInterface(iid, ppv);
    if (FAILED(hr)) p->init(0, 0, false);  // a refused picture leaves the caller's handles alone
    // Must come after the reset above: if QueryInterface failed, this is the last reference, and
    // FinalRelease would otherwise delete handles that the caller still owns.
    p->Release();
    return hr;
}

}  // namespace nvcom
