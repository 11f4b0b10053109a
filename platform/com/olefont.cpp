/*
 * Creates font objects that hold one FontInfo and expose it through IFontDisp, by direct calls or
 * through the dispatch table for late-bound clients. OleCreateFontIndirect and Clone both end in
 * makeFont, which creates the object and hands out the requested interface. The description and
 * the put methods pass size and weight through the same two checks, so a font object never holds a
 * value that its own setters would refuse. GetFontInfo goes the other way and gathers a plain
 * FontInfo from the interface.
 */
#include "platform/com/olefont.h"

#include <cmath>
#include <string>

#include "platform/com/object.h"
#include "platform/com/propout.h"

namespace nvcom {

namespace {

constexpr SHORT kBoldThreshold = 550;  // weights above it read as bold
constexpr SHORT kMaxWeight = 1000;

// Sizes keep four decimals, as the fixed-point size of the OLE font does.
double roundedSize(double points) { return std::round(points * 10000.0) / 10000.0; }
// A size must stay finite once rounded too: a huge one overflows when scaled to four decimals.
bool validSize(double points) { return std::isfinite(points) && points >= 0 && std::isfinite(roundedSize(points)); }
bool validWeight(SHORT weight) { return weight >= 0 && weight <= kMaxWeight; }

class FontObject : public ComObjectRoot, public DispatchImpl<IFontDisp> {
public:
    NV_COM_MAP_BEGIN(FontObject)
        NV_COM_ENTRY(IFontDisp)
        NV_COM_ENTRY_VIA(IDispatch, IFontDisp)
    NV_COM_MAP_END()

    explicit FontObject(FontInfo info) : m_info(std::move(info)) {}

    HRESULT get_Name(BSTR* name) override { return outText(m_info.name, name); }
    HRESULT put_Name(BSTR name) override {
        m_info.name = toString(name);
        return S_OK;
    }
    HRESULT get_Size(double* points) override { return outValue(m_info.sizePoints, points); }
    HRESULT put_Size(double points) override {
        // Checked before the store, so a refused size leaves the old one in place. 1e305 is finite
        // but still refused: times 10000 it overflows to infinity.
        if (!validSize(points)) return E_INVALIDARG;
        // Rounds to the nearest 0.0001: 9.99996 scales to 99999.6, rounds to 100000 and is stored
        // as 10.
        m_info.sizePoints = roundedSize(points);
        return S_OK;
    }
    // Bold has no field of its own; it is derived from the weight. The comparison is strict: 550
    // reads as not bold, 551 as bold.
    HRESULT get_Bold(VARIANT_BOOL* bold) override { return outBool(m_info.weight > kBoldThreshold, bold); }
    // Replaces the exact weight, even when the font already reads as bold: a weight of 900 drops
    // to 700 on a true value, and any weight becomes 400 on a false one.
    HRESULT put_Bold(VARIANT_BOOL bold) override {
        m_info.weight = bold ? FW_BOLD : FW_NORMAL;
        return S_OK;
    }
    HRESULT get_Italic(VARIANT_BOOL* italic) override { return outBool(m_info.italic, italic); }
    HRESULT put_Italic(VARIANT_BOOL italic) override { return store(&m_info.italic, italic); }
    HRESULT get_Underline(VARIANT_BOOL* underline) override { return outBool(m_info.underline, underline); }
    HRESULT put_Underline(VARIANT_BOOL underline) override { return store(&m_info.underline, underline); }
    HRESULT get_Strikethrough(VARIANT_BOOL* strike) override { return outBool(m_info.strikethrough, strike); }
    HRESULT put_Strikethrough(VARIANT_BOOL strike) override { return store(&m_info.strikethrough, strike); }
    HRESULT get_Weight(SHORT* weight) override { return outValue(m_info.weight, weight); }
    HRESULT put_Weight(SHORT weight) override {
        if (!validWeight(weight)) return E_INVALIDARG;
        m_info.weight = weight;
        return S_OK;
    }
    HRESULT get_Charset(SHORT* charset) override { return outValue(m_info.charset, charset); }
    HRESULT put_Charset(SHORT charset) override {
        m_info.charset = charset;
        return S_OK;
    }
    HRESULT Clone(IFontDisp** clone) override;

    const FontInfo& info() const { return m_info; }

private:
    // Any nonzero value counts as true, so a client passing 1 instead of VARIANT_TRUE (-1) still
    // sets the flag and reads back VARIANT_TRUE.
    static HRESULT store(bool* field, VARIANT_BOOL value) {
        *field = value != VARIANT_FALSE;
        return S_OK;
    }
    // The font's whole state, which is why copying this record is all that Clone needs.
    FontInfo m_info;
};

// Takes the description as already checked; the callers see to its ranges. *ppv is null on every
// failure path before QueryInterface.
HRESULT makeFont(FontInfo info, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    ComObject<FontObject>* font = nullptr;
    HRESULT hr = makeObject(&font, std::move(info));
    if (FAILED(hr)) return hr;
    hr = font->QueryInterface(iid, ppv);
    // Drops the reference held here since creation. After a successful QueryInterface the caller's
    // reference keeps the font alive; after a refused one nothing does, and the font goes.
    font->Release();
    return hr;
}

// Passes m_info by value, so later changes to either font do not show in the other. Defined down
// here because it needs makeFont, which in turn needs the complete class.
HRESULT FontObject::Clone(IFontDisp** clone) {
    if (!clone) return E_POINTER;
    return makeFont(m_info, IFontDisp::IID_, reinterpret_cast<void**>(clone));
}

}  // namespace

// The table is built on the first call and reused afterwards. Each get and put pair must share one
// id. Id 0 is the default member in automation, so a font used as a plain value yields its name.
template <>
const DispatchTable& dispatchTableOf<IFontDisp>() {
    static const DispatchTable t = DispatchTableBuilder<IFontDisp>()
                                       .get("Name", 0, &IFontDisp::get_Name)
                                       .put("Name", 0, &IFontDisp::put_Name)
                                       .get("Size", 2, &IFontDisp::get_Size)
                                       .put("Size", 2, &IFontDisp::put_Size)
                                       .get("Bold", 3, &IFontDisp::get_Bold)
                                       .put("Bold", 3, &IFontDisp::put_Bold)
                                       .get("Italic", 4, &IFontDisp::get_Italic)
                                       .put("Italic", 4, &IFontDisp::put_Italic)
                                       .get("Underline", 5, &IFontDisp::get_Underline)
                                       .put("Underline", 5, &IFontDisp::put_Underline)
                                       .get("Strikethrough", 6, &IFontDisp::get_Strikethrough)
                                       .put("Strikethrough", 6, &IFontDisp::put_Strikethrough)
                                       .get("Weight", 7, &IFontDisp::get_Weight)
                                       .put("Weight", 7, &IFontDisp::put_Weight)
                                       .get("Charset", 8, &IFontDisp::get_Charset)
                                       .put("Charset", 8, &IFontDisp::put_Charset)
                                       .build();
    return t;
}

HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The size field is compared before any other field is read, so a description of another
    // layout is not interpreted.
    if (!desc || desc->cbSizeofstruct != sizeof(FONTDESC)) return E_INVALIDARG;
    // The same limits as put_Size and put_Weight, applied here because the object is built
    // straight from the record without calling its setters.
    if (!validSize(desc->sizePoints) || !validWeight(desc->sWeight)) return E_INVALIDARG;
    FontInfo info;
    // A std::string must not be assigned from a null pointer, hence the substitute.
    info.name = desc->lpstrName ? desc->lpstrName : "";
    info.sizePoints = roundedSize(desc->sizePoints);
    info.weight = desc->sWeight;
    info.charset = desc->sCharset;
    info.italic = desc->fItalic;
    info.underline = desc->fUnderline;
    info.strikethrough = desc->fStrikethrough;
    return makeFont(std::move(info), iid, ppv);
}

// Also returns false when out is null or when any single property get fails.
bool GetFontInfo(IFontDisp* font, FontInfo* out) {
    if (!font || !out) return false;
    // Any object answering IFontDisp may stand here, so read it through the interface.
    Bstr name;
    VARIANT_BOOL italic = VARIANT_FALSE, underline = VARIANT_FALSE, strike = VARIANT_FALSE;
    // Filled first and moved to out only after every get has succeeded, so a failure halfway
    // leaves the caller's record as it was.
    FontInfo info;
    if (FAILED(font->get_Name(name.put())) || FAILED(font->get_Size(&info.sizePoints)) ||
        FAILED(font->get_Weight(&info.weight)) || FAILED(font->get_Charset(&info.charset)) ||
        FAILED(font->get_Italic(&italic)) || FAILED(font->get_Underline(&underline)) ||
        FAILED(font->get_Strikethrough(&strike)))
        return false;
    info.name = name.str();
    info.italic = italic != VARIANT_FALSE;
    info.underline = underline != VARIANT_FALSE;
    info.strikethrough = strike != VARIANT_FALSE;
    *out = std::move(info);
    return true;
}

}  // namespace nvcom
