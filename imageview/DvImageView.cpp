/*
 * Paints cycle reports in a widget, either one report over the whole area or a filmstrip of
 * several, with overlays and drawing objects on top. NewRecord and SetFilmstripRecords change the
 * report collection; paintEvent reads it, places the frames, fills the background around the
 * pictures and draws the rest. Each paint leaves its scale, picture size and client size in
 * members, and the mouse hit test and dvdc() work from these, so their answers refer to the last
 * paint. Record numbers start at 1, and single mode shows record 1. Turning m_redraw off holds
 * back the repaints that adding records or drawing objects would cause.
 */
#include "imageview/DvImageView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>
#include <vector>

#include "imageview/drawtarget.h"
#include "imageview/qtfont.h"
#include "platform/com/cocreate.h"
#include "forms/qtcolor.h"

namespace tamsynui {

namespace {

constexpr double kFontPoints = 19;
constexpr double kSmallFontPoints = 9;
constexpr const char* kFontFace = "ARIAL";
constexpr int kBorderWidth = 2;

// The sunken edge: outer lines in shadow and highlight, inner ones black and button face.
void paintSunkenEdge(QPainter& p, const QRect& r) {
    using nvforms::SystemColor;
    const QColor shadow = nvforms::ToQColor(SystemColor(nvforms::kSysButtonShadow));
    const QColor highlight = nvforms::ToQColor(SystemColor(nvforms::kSysButtonHighlight));
    const QColor face = nvforms::ToQColor(SystemColor(nvforms::kSysButtonFace));
    const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    p.fillRect(QRect(l, t, r.width(), 1), shadow);
    p.fillRect(QRect(l, t, 1, r.height()), shadow);
    // Drawn after the shadow lines, so the highlight takes the top right and bottom left corners.
    // The inner ring follows the same order, with the button face over black.
    p.fillRect(QRect(l, b, r.width(), 1), highlight);
    p.fillRect(QRect(rr, t, 1, r.height()), highlight);
    p.fillRect(QRect(l + 1, t + 1, r.width() - 2, 1), Qt::black);
    p.fillRect(QRect(l + 1, t + 1, 1, r.height() - 2), Qt::black);
    p.fillRect(QRect(l + 1, b - 1, r.width() - 2, 1), face);
    p.fillRect(QRect(rr - 1, t + 1, 1, r.height() - 2), face);
}

}  // namespace

DvImageView::DvImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the paint covers every pixel; no erase
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt sends move events only while a button is held.
    setMouseTracking(true);
    // The result is not kept: if creation fails m_records stays null, which is why its users test
    // it first.
    CoCreateInstance(CLSID_DvCycleReportCollection, nullptr, CLSCTX_INPROC_SERVER, IDvCycleReportCollection::IID_,
                     m_records.putVoid());
    nvcom::ComObject<CDvDC>* dc = nullptr;
    if (SUCCEEDED(nvcom::makeObject(&dc))) m_dc = nvcom::ComPtr<IDvDC>::attach(dc);
    m_font = MakeFontObject(kFontFace, kFontPoints, nvcom::FW_BOLD);
    m_smallFont = MakeFontObject(kFontFace, kSmallFontPoints, nvcom::FW_NORMAL);
}

DvImageView::~DvImageView() {
    // Drawing objects are released first, then the context, then the records, instead of leaving
    // the order to the members' declarations.
    m_drawObjs.Clear();
    m_dc.reset();
    m_records.reset();
}

// ---- records ----

LONG DvImageView::recordCount() const {
    LONG n = 0;
    if (!m_records || FAILED(m_records->get_Count(&n))) return 0;
    return n;
}

nvcom::ComPtr<IDvCycleReport> DvImageView::record(int64_t index) const {
    nvcom::ComPtr<IDvCycleReport> item;
    // The index is checked while still 64 bits wide; within 1 to the count it fits the LONG below.
    // An index outside the list gives a null report, which callers treat as nothing there.
    if (!m_records || index < 1 || index > recordCount()) return item;
    nvcom::Variant at(static_cast<LONG>(index));
    if (FAILED(m_records->get_Item(at, item.put()))) item.reset();
    return item;
}

void DvImageView::NewRecord(const nvforms::ComRef& objCycleReport) {
    if (!m_records) return;
    if (!m_filmstripMode) {
        // One report on show: the list becomes that report alone, whether or not it was there.
        m_records->Clear();
    } else {
        // A report handed in again moves to the front: the list holds each report once, so
        // making room for it would only shorten the strip.
        for (LONG i = recordCount(); i >= 1 && objCycleReport; --i) {
            if (nvcom::sameObject(record(i).get(), objCycleReport.get())) {
                m_records->Remove(nvcom::Variant(i));
                break;
            }
        }
        // Counted again after the removal above. With a limit of 25 and 25 held, a new report
        // pushes out the last one; a report that was already in the list has left 24, so nothing
        // more is dropped.
        const LONG n = recordCount();
        if (n >= m_maxRecords && n > 0) m_records->Remove(nvcom::Variant(n));
    }
    m_records->Insert(objCycleReport.get());
    // Records can come faster than a screen shows them: the records of a screen frame share one
    // paint, which draws the newest. Refresh still paints at once for a caller that asks.
    if (m_redraw && isVisible()) m_recordPaint.request();
}

void DvImageView::ClearRecords() {
    if (m_records) m_records->Clear();
    // Repaints whatever m_redraw says.
    Refresh();
}

void DvImageView::Refresh() {
    // repaint() paints before it returns. A hidden widget needs none, as it gets a paint event
    // when it is shown.
    if (isVisible()) repaint();
}

void DvImageView::SetFilmstripRecords(const nvforms::ComRef& objCollection) {
    if (!m_records) return;
    // Cleared before the source is looked at, so outside filmstrip mode, or with no usable
    // collection, the list ends up empty.
    m_records->Clear();
    nvcom::ComPtr<IDvCycleReportCollection> source;
    if (m_filmstripMode && objCollection)
        objCollection->QueryInterface(IDvCycleReportCollection::IID_, source.putVoid());
    if (source) {
        LONG available = 0;
        source->get_Count(&available);
        // Takes reports from the front of the source until m_maxRecords are held; the first one
        // that cannot be read ends the copying.
        for (LONG k = 1; k <= available && recordCount() < m_maxRecords; ++k) {
            nvcom::ComPtr<IDvCycleReport> item;
            if (FAILED(source->get_Item(nvcom::Variant(k), item.put())) || !item) break;
            m_records->Add(item.get());
        }
    }
    if (m_redraw) Refresh();
}

// Hands out the view's own collection, not a copy, so a caller's changes to it show at the next
// paint.
nvforms::ComRef DvImageView::Records() const { return nvforms::ComRef(m_records.get()); }

nvforms::ComRef DvImageView::CycleReportFromMousePos(int xPos, int yPos) const {
    if (!m_filmstripMode) return {};
    // Uses the sizes stored by the last paint rather than the current ones, so the hit test
    // matches what is on screen. An index outside the list becomes an empty reference through
    // record().
    const int64_t i = ThumbnailAt(xPos, yPos, m_clientWidth, m_clientHeight, m_drawnWidth, m_drawnHeight, m_topRecord,
                                  recordCount());
    return nvforms::ComRef(record(i).get());
}

// ---- drawing objects ----

void DvImageView::DrawObjAdd(const nvforms::ComRef& objDraw, const QString& key) {
    // DrawObjRemove converts its key the same way, so the same text finds the object again.
    m_drawObjs.Add(objDraw.get(), key.toLatin1().toStdString());
    if (m_redraw) Refresh();
}

void DvImageView::DrawObjRemove(const QString& key) {
    m_drawObjs.Remove(key.toLatin1().toStdString());
    if (m_redraw) Refresh();
}

void DvImageView::DrawObjClear() {
    m_drawObjs.Clear();
    if (m_redraw) Refresh();
}

nvforms::ComRef DvImageView::dvdc() const {
    if (!m_dc) return {};
    // The context is shared with the painting and with earlier callers, who may have changed its
    // mapping, so it is set back to the last paint's scale without offset on each request.
    m_dc->put_Scale(m_viewScale);
    m_dc->put_XOffset(0);
    m_dc->put_YOffset(0);
    return nvforms::ComRef(m_dc.get());
}

// ---- properties ----

void DvImageView::stockChanged() { update(); }

void DvImageView::setBackColor(int color) {
    m_backColor = static_cast<nvforms::OleColor>(color);
    stockChanged();
}

void DvImageView::setBorderVisible(bool visible) {
    m_borderVisible = visible;
    stockChanged();
}

void DvImageView::setForeColor(int color) {
    m_foreColor = static_cast<nvforms::OleColor>(color);
    stockChanged();
}

nvforms::ComRef DvImageView::Font() const { return nvforms::ComRef(m_font.get()); }

void DvImageView::makeSmallFont(IFontDisp* from) {
    nvcom::FontInfo info;
    if (!nvcom::GetFontInfo(from, &info)) return;
    nvcom::FONTDESC desc;
    // Points into info.name, so info must live until the font has been created.
    desc.lpstrName = info.name.c_str();
    // Face, weight and style follow the given font, but the size stays fixed. If the font cannot
    // be read or created, the old small font remains.
    desc.sizePoints = kSmallFontPoints;
    desc.sWeight = info.weight;
    desc.sCharset = info.charset;
    desc.fItalic = info.italic;
    desc.fUnderline = info.underline;
    desc.fStrikethrough = info.strikethrough;
    nvcom::ComPtr<IFontDisp> small;
    if (SUCCEEDED(nvcom::OleCreateFontIndirect(&desc, IFontDisp::IID_, small.putVoid()))) m_smallFont = small;
}

void DvImageView::putFont(const nvforms::ComRef& font) {
    nvcom::ComPtr<IFontDisp> given, copy;
    if (font) font->QueryInterface(IFontDisp::IID_, given.putVoid());
    // The view keeps a clone, so later changes to the caller's font do not reach it. Only a
    // successful clone replaces the font and its small companion.
    if (given && SUCCEEDED(given->Clone(copy.put()))) {
        m_font = copy;
        makeSmallFont(copy.get());
    }
    stockChanged();
}

void DvImageView::putRefFont(const nvforms::ComRef& font) {
    nvcom::ComPtr<IFontDisp> given;
    if (font) font->QueryInterface(IFontDisp::IID_, given.putVoid());
    // The caller's own object is shared here, so changes made to it later show at the next paint.
    // The small font is left as it was.
    if (given) m_font = given;
    stockChanged();
}

void DvImageView::setTopRecord(int index) {
    if (!m_filmstripMode) return;
    setCustom(&m_topRecord, index);
}

void DvImageView::setMaxRecords(int count) {
    if (count < 1) return;
    // Keeps the first shown record within the new limit: with top record 10 and a new maximum of
    // 5, the top record becomes 5.
    if (count < m_topRecord) m_topRecord = count;
    setCustom(&m_maxRecords, count);
}

void DvImageView::setRedraw(bool on) {
    m_redraw = on;
    // Catches up on the changes made while redrawing was off.
    if (on) Refresh();
}

FrameStyle DvImageView::frameStyle() const {
    // Built anew for each paint that has frames, so colour, font and flag changes need no other
    // hand-over.
    FrameStyle s;
    s.passColor = nvforms::ToQColor(m_passColor);
    s.failColor = nvforms::ToQColor(m_failColor);
    s.goodColor = nvforms::ToQColor(m_goodColor);
    s.fairColor = nvforms::ToQColor(m_fairColor);
    s.poorColor = nvforms::ToQColor(m_poorColor);
    s.foreColor = nvforms::ToQColor(m_foreColor);
    s.font = ToQFont(m_font.get());
    s.smallFont = ToQFont(m_smallFont.get());
    s.showGraphics = m_showCycleGraphics;
    s.showText = m_showCycleText;
    s.showTime = m_showAcqTime;
    s.topTextMode = m_topTextMode;
    return s;
}

// ---- painting ----

namespace {

// A frame of a paint: what its report shows and where it goes.
struct PlacedFrame {
    FrameFacts facts;
    std::string time;
    // h is the height offered to the frame; the height the picture really takes is
    // fit.drawnHeight.
    int x = 0, y = 0, h = 0;
    FrameFit fit;
    QRect pictureRect() const { return QRect(x, y, fit.drawnWidth, fit.drawnHeight); }
};

}  // namespace

void DvImageView::paintRecords(QPainter& p, const QRect& area) {
    // Frames are placed first and painted last, because the background fill between the two steps
    // must know which pictures exist and where they go.
    std::vector<PlacedFrame> frames;
    auto place = [&](IDvCycleReport* report, int x, int y, int w, int h) {
        PlacedFrame f;
        ReadFrameFacts(report, &f.facts);
        // Left empty when the time is not shown, so the report is not asked for it.
        if (m_showAcqTime) f.time = AcquisitionTimeText(report);
        f.x = x;
        f.y = y;
        f.h = h;
        f.fit = FitFrame(f.facts.width, f.facts.height, w, h);
        frames.push_back(std::move(f));
    };
    const LONG count = recordCount();
    if (!m_filmstripMode) {
        if (nvcom::ComPtr<IDvCycleReport> r = count > 0 ? record(1) : nullptr)
            place(r.get(), area.x(), area.y(), area.width(), area.height());
    } else {
        const StripLayout strip = LayOutStrip(area.width(), area.height());
        int64_t xs = area.x();
        // The <= places one frame more than strip.visible: with top record 2 and 3 visible,
        // records 2 to 5 are placed if the list holds them. A strip without frame width places
        // none.
        for (int64_t i = m_topRecord; strip.frameWidth > 0 && i <= count && i - m_topRecord <= strip.visible; ++i) {
            if (nvcom::ComPtr<IDvCycleReport> r = record(i))
                place(r.get(), static_cast<int>(xs), area.y() + strip.top, area.width(), strip.height);
            // Advances even when a record could not be read, so the frames after it keep their
            // positions.
            xs += strip.frameWidth + kStripGap;
        }
    }
    // The background only where no picture is copied.
    QRegion background(area);
    std::vector<QImage> pictures;
    pictures.reserve(frames.size());
    for (const PlacedFrame& f : frames) {
        pictures.push_back(m_pictures.picture(f.facts, f.pictureRect().size()));
        // The rectangle is taken out of the background only if there is a picture to cover it.
        // Otherwise it must be filled, since the widget has told Qt that it paints every pixel
        // itself.
        if (!pictures.back().isNull()) background -= f.pictureRect();
    }
    const QColor back = nvforms::ToQColor(m_backColor);
    for (const QRect& r : background) p.fillRect(r, back);
    // With nothing to show, the scale and picture size of an earlier paint stay in force.
    if (frames.empty()) return;
    const FrameStyle style = frameStyle();
    for (size_t k = 0; k < frames.size(); ++k) {
        const PlacedFrame& f = frames[k];
        // pictures[k] belongs to frames[k]: the loop above adds one entry for each frame, even a
        // null one.
        FrameOverlays::paint(p, m_overlays.overlay(f.facts, f.fit, f.time, f.x, f.y, f.h, style, p.device()), pictures[k]);
        // Each frame overwrites these, so after a filmstrip paint they hold the values of the last
        // frame placed.
        m_viewScale = f.fit.viewScale;
        m_drawnWidth = f.fit.drawnWidth;
        m_drawnHeight = f.fit.drawnHeight;
    }
}

void DvImageView::paintEvent(QPaintEvent*) {
    // Runs for every paint, whether NewRecord or something else asked for it.
    m_recordPaint.ranNow();
    QPainter p(this);
    // Declared after the painter and so destroyed before it; the handle passed to the drawing
    // objects never outlives the painter behind it.
    DrawTarget target(&p);
    m_clientWidth = width();
    m_clientHeight = height();
    QRect area = rect();
    if (m_borderVisible) {
        paintSunkenEdge(p, rect());
        // A widget narrower than both borders would give a negative size: a width of 3 gives 3 -
        // 4, held at 0.
        area = QRect(kBorderWidth, kBorderWidth, std::max(0, width() - 2 * kBorderWidth),
                     std::max(0, height() - 2 * kBorderWidth));
    }
    p.setClipRect(rect());
    // Both caches are opened before paintRecords, which takes its pictures and overlays from them,
    // and closed right after it.
    m_pictures.beginPaint();
    m_overlays.beginPaint();
    paintRecords(p, area);
    m_pictures.endPaint();
    m_overlays.endPaint();
    if (m_dc) {
        // The context keeps the paint's scale for the hit tests that follow it.
        m_dc->put_Scale(m_viewScale);
        m_dc->put_XOffset(0);
        m_dc->put_YOffset(0);
    }
    // Comes last so the objects lie on top of pictures and overlays, and after paintRecords
    // because that sets m_viewScale.
    m_drawObjs.DrawAll(m_dc.get(), target.handle(), m_viewScale);
}

// ---- persistence ----

void DvImageView::WriteProperties(nvforms::PropertyBag& bag) const {
    using nvcom::Variant;
    // Colours travel as LONG; a system colour such as 0x8000000F keeps its bits, and
    // ReadProperties casts it back.
    auto color = [&](const char* name, nvforms::OleColor c, nvforms::OleColor def) {
        bag.WriteProperty(name, Variant(static_cast<LONG>(c)), Variant(static_cast<LONG>(def)));
    };
    auto flag = [&](const char* name, bool v, bool def) { bag.WriteProperty(name, Variant(v), Variant(def)); };
    color("BackColor", m_backColor, 0x8000000F);
    flag("BorderVisible", m_borderVisible, false);
    nvcom::FontInfo f;
    if (nvcom::GetFontInfo(m_font.get(), &f)) {
        // The defaults given for the font values are the ones ReadProperties falls back on, so the
        // two lists must change together.
        bag.WriteProperty("Font.Name", Variant(f.name), Variant(kFontFace));
        bag.WriteProperty("Font.Size", Variant(f.sizePoints), Variant(kFontPoints));
        bag.WriteProperty("Font.Weight", Variant(static_cast<LONG>(f.weight)), Variant(LONG{nvcom::FW_BOLD}));
        bag.WriteProperty("Font.Charset", Variant(static_cast<LONG>(f.charset)), Variant(LONG{0}));
        flag("Font.Italic", f.italic, false);
        flag("Font.Underline", f.underline, false);
        flag("Font.Strikethrough", f.strikethrough, false);
    }
    color("ForeColor", m_foreColor, 0x1BA2FA);
    color("PassColor", m_passColor, 0x00FF00);
    color("FailColor", m_failColor, 0x0000FF);
    color("GoodColor", m_goodColor, 0x80FF80);
    color("FairColor", m_fairColor, 0x80FFFF);
    color("PoorColor", m_poorColor, 0x8080FF);
    flag("ShowCycleGraphics", m_showCycleGraphics, true);
    flag("ShowOverlay", m_showOverlay, true);
    flag("FilmstripMode", m_filmstripMode, false);
    bag.WriteProperty("TopRecord", Variant(static_cast<LONG>(m_topRecord)), Variant(LONG{1}));
    bag.WriteProperty("MaxRecords", Variant(static_cast<LONG>(m_maxRecords)), Variant(LONG{25}));
    flag("Redraw", m_redraw, true);
    flag("ShowCycleText", m_showCycleText, true);
    flag("ShowAcqTime", m_showAcqTime, false);
    // The size goes out in pixels and without a default; ReadProperties uses it only when both
    // values are there.
    bag.WriteProperty("_ExtentX", Variant(static_cast<LONG>(width())));
    bag.WriteProperty("_ExtentY", Variant(static_cast<LONG>(height())));
}

void DvImageView::ReadProperties(const nvforms::PropertyBag& bag) {
    using nvcom::Variant;
    auto number = [&](const char* name, LONG def) {
        LONG v = def;
        // A value that cannot be converted counts as missing and gives the default.
        return nvcom::variantToLong(bag.ReadProperty(name, Variant(def)), &v) ? v : def;
    };
    // The default goes in as -1, the Variant form of true, and any value other than 0 reads as
    // true.
    auto flag = [&](const char* name, bool def) { return number(name, def ? -1 : 0) != 0; };
    auto color = [&](const char* name, nvforms::OleColor def) {
        return static_cast<nvforms::OleColor>(number(name, static_cast<LONG>(def)));
    };
    // Passing the current value as the default means a missing property leaves the member
    // unchanged. The font differs: its missing parts fall back on fixed defaults.
    m_backColor = color("BackColor", m_backColor);
    m_borderVisible = flag("BorderVisible", m_borderVisible);
    std::string face = kFontFace;
    nvcom::variantToString(bag.ReadProperty("Font.Name", Variant(kFontFace)), &face);
    double size = kFontPoints;
    nvcom::variantToDouble(bag.ReadProperty("Font.Size", Variant(kFontPoints)), &size);
    nvcom::FONTDESC desc;
    desc.lpstrName = face.c_str();
    desc.sizePoints = size;
    desc.sWeight = static_cast<SHORT>(number("Font.Weight", nvcom::FW_BOLD));
    desc.sCharset = static_cast<SHORT>(number("Font.Charset", 0));
    desc.fItalic = flag("Font.Italic", false);
    desc.fUnderline = flag("Font.Underline", false);
    desc.fStrikethrough = flag("Font.Strikethrough", false);
    nvcom::ComPtr<IFontDisp> font;
    // If the font cannot be created, both existing fonts stay.
    if (SUCCEEDED(nvcom::OleCreateFontIndirect(&desc, IFontDisp::IID_, font.putVoid()))) {
        m_font = font;
        makeSmallFont(font.get());
    }
    m_foreColor = color("ForeColor", m_foreColor);
    m_passColor = color("PassColor", m_passColor);
    m_failColor = color("FailColor", m_failColor);
    m_goodColor = color("GoodColor", m_goodColor);
    m_fairColor = color("FairColor", m_fairColor);
    m_poorColor = color("PoorColor", m_poorColor);
    m_showCycleGraphics = flag("ShowCycleGraphics", m_showCycleGraphics);
    m_showOverlay = flag("ShowOverlay", m_showOverlay);
    m_filmstripMode = flag("FilmstripMode", m_filmstripMode);
    // Set directly, since setTopRecord would ignore the value outside filmstrip mode.
    m_topRecord = number("TopRecord", m_topRecord);
    // The same lower limit as in setMaxRecords, which refuses a count below 1 where this raises it
    // to 1.
    m_maxRecords = std::max<LONG>(1, number("MaxRecords", m_maxRecords));
    m_redraw = flag("Redraw", m_redraw);
    m_showCycleText = flag("ShowCycleText", m_showCycleText);
    m_showAcqTime = flag("ShowAcqTime", m_showAcqTime);
    // A stored size beyond the screens is out of range like any other value: it is held to them.
    if (bag.contains("_ExtentX") && bag.contains("_ExtentY")) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // The virtual geometry spans all screens joined to the primary one. A stored width of 5000
        // on a single screen 1920 wide becomes 1920; with no screen at all the limit is 4096 each
        // way.
        const QSize most = screen ? screen->virtualGeometry().size() : QSize(4096, 4096);
        resize(std::clamp<LONG>(number("_ExtentX", width()), 0, most.width()),
               std::clamp<LONG>(number("_ExtentY", height()), 0, most.height()));
    }
    update();
}

}  // namespace tamsynui
