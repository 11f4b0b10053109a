/*
 * Shows live images by placing one image child inside a widget and feeding it from a connection
 * object. Events reach onConnectionEvent through the adaptor, are sorted by dispatch id, and end
 * as NewRecord or ClearRecords on img. The back colour is kept by img; the other properties are
 * fields of the control, and ReadProperties and WriteProperties move them all through a property
 * bag. The border belongs to the outer widget, so placeImage has to run after each change of size
 * or border style.
 */
#include "kit/kitimageview.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <string>

#include "imageview/DvImageView.h"
#include "kit/classtable.h"
#include "kit/zelkit_ids.h"
#include "platform/com/object.h"
#include "forms/dispatchfacade.h"

namespace zelkit {

namespace {

// Dispatch ids of the control's interface.
enum : DISPID {
    kDispidBorderStyle = 0x68030000,
    kDispidEnabled = 0x68030001,
    kDispidBackColor = 0x68030002,
    kDispidRefresh = 0x60030008,
    kDispidFont = -512,  // the stock font
};

// The high bit marks a system colour index instead of an RGB value, so the int is negative and
// must not be rejected as out of range.
constexpr int kDefaultBackColor = static_cast<int>(0x8000000F);  // button face
constexpr short kBorderNone = 0;
constexpr short kBorderFixedSingle = 1;

// The descriptor only borrows the characters of f.name, so f has to live until the font has been
// created.
nvcom::ComPtr<IFontDisp> fontOf(const nvcom::FontInfo& f) {
    nvcom::FONTDESC desc;
    desc.lpstrName = f.name.c_str();
    desc.sizePoints = f.sizePoints;
    desc.sWeight = f.weight;
    desc.sCharset = f.charset;
    desc.fItalic = f.italic;
    desc.fUnderline = f.underline;
    desc.fStrikethrough = f.strikethrough;
    nvcom::ComPtr<IFontDisp> font;
    nvcom::OleCreateFontIndirect(&desc, IFontDisp::IID_, font.putVoid());
    return font;
}

nvcom::FontInfo infoOf(IFontDisp* font) {
    nvcom::FontInfo f;
    nvcom::GetFontInfo(font, &f);
    return f;
}

// A value that does not convert gives the fallback instead of an error, so one damaged entry in a
// saved text does not stop the rest from loading.
long longOf(const nvcom::Variant& v, long fallback) {
    LONG out = 0;
    return nvcom::variantToLong(v, &out) ? out : fallback;
}

}  // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ImageView"));
    img = new tamsynui::DvImageView(this);
    img->setObjectName(QStringLiteral("img"));
    img->setBackColor(kDefaultBackColor);
    m_font = ambientFont();
    // Connected before advise, so an event raised as soon as the subscription exists already has
    // its receiver.
    connect(&m_events, &zelkit::EventAdaptor::event, this, &ImageView::onConnectionEvent);
    // If the connection cannot be created, m_conn stays null and the control simply shows no
    // images; code that uses m_conn has to test it.
    if (SUCCEEDED(nvcom::createInstance<ImageConnection>(nullptr, _ImageConnection::IID_, m_conn.putVoid())))
        m_events.advise(m_conn.get(), IID___ImageConnection);
    resize(320, 240);
    // Qt holds back the resize event of a widget that is not yet shown, so the child is placed
    // here directly.
    placeImage();
}

ImageView::~ImageView() {
    // Unsubscribed first, so that closing the channels cannot send events into a control that is
    // being destroyed.
    m_events.unadvise();
    // Only what conn opened is closed; the wrapper is ours, so its class is known.
    if (m_conn) static_cast<ImageConnection*>(m_conn.get())->CloseOwnChannels();
    m_conn = nullptr;
}

nvcom::ComPtr<IFontDisp> ImageView::ambientFont() const {
    const QFont f = parentWidget() ? parentWidget()->font() : font();
    nvcom::FontInfo info;
    info.name = f.family().toStdString();
    // pointSizeF gives -1 for a font whose size was set in pixels; such a font is taken as 8.25
    // points.
    info.sizePoints = f.pointSizeF() > 0 ? f.pointSizeF() : 8.25;
    info.weight = f.bold() ? nvcom::FW_BOLD : nvcom::FW_NORMAL;
    info.italic = f.italic();
    return fontOf(info);
}

// Ids other than these two are ignored. A new-record event that arrives without arguments is
// passed on as a null reference.
void ImageView::onConnectionEvent(int dispid, const QVariantList& args) {
    if (dispid == DISPID_OnNewRecord)
        conn_OnNewRecord(args.isEmpty() ? nvforms::ComRef() : qvariant_cast<nvforms::ComRef>(args.at(0)));
    else if (dispid == DISPID_OnConnectionReset)
        conn_OnConnectionReset();
}

void ImageView::conn_OnNewRecord(const nvforms::ComRef& objReport) { img->NewRecord(objReport); }

void ImageView::conn_OnConnectionReset() {
    VARIANT_BOOL connected = VARIANT_FALSE;
    // A missing connection and a failed query both count as not connected. The null test must stay
    // first, because the call after it goes through the pointer.
    if (!m_conn || FAILED(m_conn->get_IsConnected(&connected)) || connected == VARIANT_FALSE) img->ClearRecords();
}

int ImageView::BackColor() const { return img->BackColor(); }

void ImageView::setBackColor(int color) {
    img->setBackColor(color);
    m_propertiesChanged = true;
}

// Hides QWidget::setEnabled, which is not virtual, and only stores the flag; the widget's own
// enabled state is not touched.
void ImageView::setEnabled(bool on) {
    m_enabled = on;
    m_propertiesChanged = true;
}

nvforms::ComRef ImageView::Font() const { return nvforms::ComRef(m_font.get()); }

void ImageView::putRefFont(const nvforms::ComRef& font) {
    nvcom::ComPtr<IFontDisp> given;
    // A null reference, or an object without IFontDisp, leaves m_font null; the earlier font is
    // not kept.
    if (font) font->QueryInterface(IFontDisp::IID_, given.putVoid());
    m_font = given;
    m_propertiesChanged = true;
}

void ImageView::setBorderStyle(short style) {
    m_borderStyle = style == kBorderFixedSingle ? kBorderFixedSingle : kBorderNone;
    m_propertiesChanged = true;
    placeImage();
    update();
}

// Assigns the fields directly where the setters would mark the properties as changed. Entries
// missing from the bag take the defaults given here, which must agree with those in
// WriteProperties.
void ImageView::ReadProperties(const nvforms::PropertyBag& bag) {
    using nvcom::Variant;
    img->setBackColor(static_cast<int>(longOf(bag.ReadProperty("BackColor", Variant(LONG{kDefaultBackColor})),
                                              kDefaultBackColor)));
    m_enabled = longOf(bag.ReadProperty("Enabled", Variant(false)), 0) != 0;
    const nvcom::FontInfo ambient = infoOf(ambientFont().get());
    // Starting from the ambient description gives the parts that are not saved, such as underline
    // and charset, their ambient values.
    nvcom::FontInfo f = ambient;
    const Variant name = bag.ReadProperty("Font.Name", Variant(ambient.name.c_str()));
    // The type is tested before the union member is read; a name saved as anything but a string
    // leaves the ambient name in place.
    if (name.vt == VT_BSTR) f.name = nvcom::toString(name.bstrVal);
    const Variant size = bag.ReadProperty("Font.Size", Variant(ambient.sizePoints));
    if (size.vt == VT_R8) f.sizePoints = size.dblVal;
    f.weight = static_cast<SHORT>(longOf(bag.ReadProperty("Font.Weight", Variant(LONG{ambient.weight})), ambient.weight));
    f.italic = longOf(bag.ReadProperty("Font.Italic", Variant(ambient.italic)), 0) != 0;
    m_font = fontOf(f);
    const short border = static_cast<short>(longOf(bag.ReadProperty("BorderStyle", Variant(SHORT{0})), 0));
    m_borderStyle = border == kBorderFixedSingle ? kBorderFixedSingle : kBorderNone;
    // What was just loaded is what the host already holds, so there is nothing to save yet.
    m_propertiesChanged = false;
    placeImage();
}

// Being const, it leaves m_propertiesChanged as it was, so the flag stays set after a save until
// the next ReadProperties.
void ImageView::WriteProperties(nvforms::PropertyBag& bag) const {
    using nvcom::Variant;
    bag.WriteProperty("BackColor", Variant(LONG{img->BackColor()}), Variant(LONG{kDefaultBackColor}));
    bag.WriteProperty("Enabled", Variant(m_enabled), Variant(false));
    // The font goes as its description, each part against the ambient font's.
    const nvcom::FontInfo ambient = infoOf(ambientFont().get());
    const nvcom::FontInfo f = infoOf(m_font.get());
    bag.WriteProperty("Font.Name", Variant(f.name.c_str()), Variant(ambient.name.c_str()));
    bag.WriteProperty("Font.Size", Variant(f.sizePoints), Variant(ambient.sizePoints));
    bag.WriteProperty("Font.Weight", Variant(LONG{f.weight}), Variant(LONG{ambient.weight}));
    bag.WriteProperty("Font.Italic", Variant(f.italic), Variant(ambient.italic));
    bag.WriteProperty("BorderStyle", Variant(SHORT{m_borderStyle}), Variant(SHORT{0}));
}

void ImageView::placeImage() {
    const int inset = m_borderStyle == kBorderFixedSingle ? 1 : 0;
    // With a border, 320 x 240 gives the child 318 x 238 at (1, 1). A width of 1 would give -1,
    // which is raised to 0.
    img->setGeometry(inset, inset, std::max(0, width() - 2 * inset), std::max(0, height() - 2 * inset));
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeImage();
}

void ImageView::paintEvent(QPaintEvent*) {
    if (m_borderStyle != kBorderFixedSingle) return;
    QPainter p(this);
    p.setPen(Qt::black);
    // A one-pixel outline reaches one pixel past the rectangle's width and height. Shrinking it by
    // one keeps the right and bottom edges visible, in the margin that placeImage leaves free.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

nvforms::DispatchFacadeBuilder<ImageView> ImageView::facadeMembers() {
    using Self = ImageView;
    return std::move(nvforms::DispatchFacadeBuilder<Self>()
        .get("BorderStyle", kDispidBorderStyle, &Self::BorderStyle)
        .put("BorderStyle", kDispidBorderStyle, &Self::setBorderStyle)
        .get("Enabled", kDispidEnabled, &Self::Enabled)
        .put("Enabled", kDispidEnabled, &Self::setEnabledByDispatch)
        .get("BackColor", kDispidBackColor, &Self::BackColor)
        .put("BackColor", kDispidBackColor, &Self::setBackColor)
        .get("Font", kDispidFont, &Self::Font)
        .putRef("Font", kDispidFont, &Self::putRefFont)
        .method("Refresh", kDispidRefresh, &Self::Refresh));
}

// The facade is made on the first call and kept. The pointer returned carries no reference of its
// own, so a caller that stores it must add one.
IDispatch* ImageView::dispatch() {
    if (!m_dispatch) {
        Server();  // the library that describes the facade's interface to hosts
        m_dispatch = nvforms::makeControlFacade(this, IID__ImageView);
    }
    return m_dispatch.get();
}

const nvcom::DispatchTable& ImageViewMembers() {
    return nvforms::memberListOf<ImageView>().table();
}

// Declared for hosts; the control raises none of them.
const nvcom::DispatchTable& ImageViewEventTable() {
    static const nvcom::DispatchTable t = nvcom::EventTableBuilder()
        .event<>("Click", 1)
        .event<>("DblClick", 2)
        .event<SHORT, SHORT>("KeyDown", 3, {"KeyCode", "Shift"})
        .event<SHORT>("KeyPress", 4, {"KeyAscii"})
        .event<SHORT, SHORT>("KeyUp", 5, {"KeyCode", "Shift"})
        .event<SHORT, SHORT, float, float>("MouseDown", 6, {"Button", "Shift", "x", "y"})
        .event<SHORT, SHORT, float, float>("MouseMove", 7, {"Button", "Shift", "x", "y"})
        .event<SHORT, SHORT, float, float>("MouseUp", 8, {"Button", "Shift", "x", "y"})
        .build();
    return t;
}

}  // namespace zelkit
