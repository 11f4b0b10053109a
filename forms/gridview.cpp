#include "forms/gridview.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <vector>

#include "forms/core/twips.h"
#include "forms/qtcolor.h"

namespace nvforms {

namespace {

constexpr OleColor kGridLineColor = 0xC0C0C0;       // between scrolling cells
constexpr OleColor kGridLineFixedColor = 0x000000;  // between fixed cells
constexpr OleColor kBackgroundOutside = 0x8000000C;  // application workspace, beyond the cells
constexpr int kTextPadding = 2;                     // pixels between a cell's edge and its text

class PixmapPicture : public GridPicture {
public:
    explicit PixmapPicture(QPixmap pixmap) : m_pixmap(std::move(pixmap)) {}
    bool empty() const override { return m_pixmap.isNull(); }
    const QPixmap& pixmap() const { return m_pixmap; }

private:
    QPixmap m_pixmap;
};

int buttonCode(Qt::MouseButtons b) {
    return ((b & Qt::LeftButton) ? 1 : 0) | ((b & Qt::RightButton) ? 2 : 0) | ((b & Qt::MiddleButton) ? 4 : 0);
}

int shiftCode(Qt::KeyboardModifiers m) {
    return ((m & Qt::ShiftModifier) ? 1 : 0) | ((m & Qt::ControlModifier) ? 2 : 0) | ((m & Qt::AltModifier) ? 4 : 0);
}

// A row or column on screen: its index and its pixel extent [start, end).
struct Band {
    int index;
    int start;
    int end;
};

// The fixed rows (columns) and then the scrolling ones from first on, up to the limit in pixels.
// Offsets are summed in twips and converted per edge, so neighbours share their edge exactly.
template <typename Size, typename ToPixels>
std::vector<Band> visibleBands(int count, int fixed, int first, int limit, Size size, ToPixels px) {
    std::vector<Band> bands;
    int twips = 0;
    auto add = [&](int i) {
        const int start = px(twips);
        twips += size(i);
        bands.push_back({i, start, px(twips)});
    };
    for (int i = 0; i < fixed && i < count; ++i) add(i);
    for (int i = std::max(first, fixed); i < count && (bands.empty() || bands.back().end < limit); ++i) add(i);
    return bands;
}

// The highest first scrolling band (row or column) that still fills a view of limit pixels.
template <typename Size, typename ToPixels>
int lastFirstBand(int count, int fixed, int limit, Size size, ToPixels px) {
    int fixedTwips = 0;
    for (int i = 0; i < fixed; ++i) fixedTwips += size(i);
    const int avail = limit - px(fixedTwips);
    int first = count - 1, twips = 0;
    while (first >= fixed) {
        twips += size(first);
        if (px(twips) > avail) break;
        --first;
    }
    return std::max(fixed, std::min(first + 1, count - 1));
}

float twipsX(const QPointF& p) { return float(p.x() * TwipsPerPixelX()); }
float twipsY(const QPointF& p) { return float(p.y() * TwipsPerPixelY()); }

const Band* bandAt(const std::vector<Band>& bands, int pos) {
    for (const Band& b : bands)
        if (pos >= b.start && pos < b.end) return &b;
    return nullptr;
}

}  // namespace

GridPictureRef MakeGridPicture(const QPixmap& pixmap) { return std::make_shared<PixmapPicture>(pixmap); }

GridView::GridView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    m_vbar = new QScrollBar(Qt::Vertical, this);
    m_hbar = new QScrollBar(Qt::Horizontal, this);
    m_vbar->hide();
    m_hbar->hide();
    connect(m_vbar, &QScrollBar::valueChanged, this, [this](int v) {
        if (!m_syncing) (void)m_model.setTopRow(v);
    });
    connect(m_hbar, &QScrollBar::valueChanged, this, [this](int v) {
        if (!m_syncing) (void)m_model.setLeftCol(v);
    });
    m_subscription = m_model.subscribe([this] { modelChanged(); });
}

GridView::~GridView() { m_model.unsubscribe(m_subscription); }

void GridView::modelChanged() {
    if (!m_syncing) updateScrollBars();
    update();
}

// --- geometry ----------------------------------------------------------------------------------

QRect GridView::viewport() const {
    return QRect(0, 0, width() - (m_vbar->isHidden() ? 0 : m_vbar->width()),
                 height() - (m_hbar->isHidden() ? 0 : m_hbar->height()));
}

QRect GridView::cellRect(int r, int c) const {
    const int left = TwipsToPixelsX(m_model.colLeft(c));
    const int top = TwipsToPixelsY(m_model.rowTop(r));
    return QRect(QPoint(left, top), QPoint(TwipsToPixelsX(m_model.colLeft(c) + m_model.ColWidth(c)) - 1,
                                           TwipsToPixelsY(m_model.rowTop(r) + m_model.RowHeight(r)) - 1));
}

// The highest TopRow (LeftCol) that still fills the view: the last row (column) ends at or above
// its bottom (right) edge.
int GridView::lastTopRow(int viewHeight) const {
    return lastFirstBand(m_model.Rows(), m_model.FixedRows(), viewHeight, [this](int r) { return m_model.RowHeight(r); },
                         TwipsToPixelsY);
}

int GridView::lastLeftCol(int viewWidth) const {
    return lastFirstBand(m_model.Cols(), m_model.FixedCols(), viewWidth, [this](int c) { return m_model.ColWidth(c); },
                         TwipsToPixelsX);
}

void GridView::updateScrollBars() {
    m_syncing = true;
    const int contentW = TwipsToPixelsX(m_model.ColsWidth());
    const int contentH = TwipsToPixelsY(m_model.RowsHeight());
    const int barW = m_vbar->sizeHint().width(), barH = m_hbar->sizeHint().height();
    bool needV = contentH > height();
    const bool needH = contentW > width() - (needV ? barW : 0);
    if (needH && !needV) needV = contentH > height() - barH;
    const int viewW = width() - (needV ? barW : 0), viewH = height() - (needH ? barH : 0);

    const int maxTop = lastTopRow(viewH), maxLeft = lastLeftCol(viewW);
    // A grid made larger than its content shows its first rows again.
    if (m_model.TopRow() > maxTop && maxTop >= m_model.FixedRows()) (void)m_model.setTopRow(maxTop);
    if (m_model.LeftCol() > maxLeft && maxLeft >= m_model.FixedCols()) (void)m_model.setLeftCol(maxLeft);

    m_vbar->setGeometry(viewW, 0, barW, viewH);
    m_hbar->setGeometry(0, viewH, viewW, barH);
    m_vbar->setRange(m_model.FixedRows(), std::max(m_model.FixedRows(), maxTop));
    m_hbar->setRange(m_model.FixedCols(), std::max(m_model.FixedCols(), maxLeft));
    m_vbar->setValue(m_model.TopRow());
    m_hbar->setValue(m_model.LeftCol());
    m_vbar->setVisible(needV && maxTop > m_model.FixedRows());
    m_hbar->setVisible(needH && maxLeft > m_model.FixedCols());
    m_syncing = false;
}

void GridView::resizeEvent(QResizeEvent*) { updateScrollBars(); }

// --- painting ----------------------------------------------------------------------------------

void GridView::paintEvent(QPaintEvent*) {
    QPainter out(this);
    if (m_model.Redraw()) {
        m_shown = QPixmap(size() * devicePixelRatioF());
        m_shown.setDevicePixelRatio(devicePixelRatioF());
        QPainter p(&m_shown);
        render(p);
        p.end();
    } else {
        // Redraw off: what was shown last stays (nothing at all before the first paint).
        out.fillRect(rect(), ToQColor(kBackgroundOutside));
    }
    if (!m_shown.isNull()) out.drawPixmap(0, 0, m_shown);
}

bool GridView::selectedForShow(int r, int c) const {
    const int r0 = std::min(m_model.Row(), m_model.RowSel()), r1 = std::max(m_model.Row(), m_model.RowSel());
    const int c0 = std::min(m_model.Col(), m_model.ColSel()), c1 = std::max(m_model.Col(), m_model.ColSel());
    if (r0 == r1 && c0 == c1) return false;  // a single cell shows as current, not as selected
    if (m_model.isFixed(r, c) || (r == m_model.Row() && c == m_model.Col())) return false;
    return r >= r0 && r <= r1 && c >= c0 && c <= c1;
}

void GridView::render(QPainter& p) const {
    const QRect view = viewport();
    p.fillRect(rect(), ToQColor(kBackgroundOutside));
    const auto cols = visibleBands(
        m_model.Cols(), m_model.FixedCols(), m_model.LeftCol(), view.width(),
        [this](int c) { return m_model.ColWidth(c); }, [](int t) { return TwipsToPixelsX(t); });
    const auto rows = visibleBands(
        m_model.Rows(), m_model.FixedRows(), m_model.TopRow(), view.height(),
        [this](int r) { return m_model.RowHeight(r); }, [](int t) { return TwipsToPixelsY(t); });
    p.setClipRect(view);
    for (const Band& row : rows)
        for (const Band& col : cols)
            paintCell(p, row.index, col.index, QRect(col.start, row.start, col.end - col.start, row.end - row.start));
}

// Where and how a cell's text is drawn: the font (bold per cell), the rectangle beside its
// picture, the alignment, and the text as it fits.
struct GridView::CellText {
    QFont font;
    QRect box;
    int flags = 0;
    QString text;
};

GridView::CellText GridView::layoutText(int r, int c, const QRect& rect) const {
    const GridCell cell = m_model.cell(r, c);
    CellText out;
    out.font = font();
    out.font.setBold(cell.bold);
    // The text has the cell less its padding on both sides and the grid line on the right.
    out.box = rect.adjusted(kTextPadding, 0, -kTextPadding - 1, -1);
    const auto* picture = cell.hasPicture() ? dynamic_cast<const PixmapPicture*>(cell.picture.get()) : nullptr;
    if (picture && !cell.text.empty())
        out.box.setLeft(out.box.left() + picture->pixmap().deviceIndependentSize().toSize().width() + kTextPadding);
    int align = m_model.effectiveAlignment(r, c);
    if (align == flexAlignGeneral) align = GridTextIsNumber(cell.text) ? flexAlignRightCenter : flexAlignLeftCenter;
    static const Qt::Alignment kHorizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    static const Qt::Alignment kVertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    out.flags = int(kHorizontal[align / 3] | kVertical[align % 3]) | Qt::TextSingleLine;
    out.text = QString::fromUtf8(cell.text);
    const QFontMetrics metrics(out.font);
    const int width = metrics.horizontalAdvance(out.text);
    if (width <= out.box.width()) return out;
    // A text a little wider than the padded box keeps every character: the padding gives way
    // before the text does (the grid line stays).
    QRect unpadded = out.box;
    unpadded.setLeft(picture ? out.box.left() - kTextPadding + 1 : rect.left() + 1);
    unpadded.setRight(rect.right() - 1);
    if (width <= unpadded.width()) {
        out.box = unpadded;
        return out;
    }
    // Longer still: cut at the end, whatever the alignment, so its start stays readable.
    out.text = metrics.elidedText(out.text, Qt::ElideRight, out.box.width());
    return out;
}

QString GridView::shownText(int r, int c) const {
    const QRect rect = cellRect(r, c);
    return rect.isEmpty() ? QString() : layoutText(r, c, rect).text;
}

void GridView::paintCell(QPainter& p, int r, int c, const QRect& rect) const {
    if (rect.isEmpty()) return;
    const GridCell cell = m_model.cell(r, c);
    const bool selected = selectedForShow(r, c);
    p.fillRect(rect, ToQColor(selected ? m_model.BackColorSel() : m_model.effectiveBackColor(r, c)));

    // A picture alone is centred; with a text it stands at the left and the text follows it.
    const auto* picture = cell.hasPicture() ? dynamic_cast<const PixmapPicture*>(cell.picture.get()) : nullptr;
    if (picture) {
        const QSize sz = picture->pixmap().deviceIndependentSize().toSize();
        const int x = cell.text.empty() ? rect.left() + (rect.width() - sz.width()) / 2 : rect.left() + kTextPadding;
        p.drawPixmap(QPoint(x, rect.top() + (rect.height() - sz.height()) / 2), picture->pixmap());
    }
    if (!cell.text.empty()) {
        const CellText text = layoutText(r, c, rect);
        p.setFont(text.font);
        p.setPen(ToQColor(selected ? m_model.ForeColorSel() : m_model.effectiveForeColor(r, c)));
        p.save();
        p.setClipRect(rect.intersected(p.clipBoundingRect().toAlignedRect()));
        p.drawText(text.box, text.flags, text.text);
        p.restore();
    }
    // Grid lines on the right and bottom edge of every cell.
    p.setPen(ToQColor(m_model.isFixed(r, c) ? kGridLineFixedColor : kGridLineColor));
    p.drawLine(rect.topRight(), rect.bottomRight());
    p.drawLine(rect.bottomLeft(), rect.bottomRight());
    if (hasFocus() && r == m_model.Row() && c == m_model.Col() && !m_model.isFixed(r, c)) {
        p.setPen(QPen(ToQColor(m_model.ForeColor()), 1, Qt::DotLine));
        p.drawRect(rect.adjusted(1, 1, -2, -2));
    }
}

// --- mouse -------------------------------------------------------------------------------------

void GridView::trackMouse(const QPoint& pos) {
    const QRect view = viewport();
    m_mouseRow = m_mouseCol = -1;
    if (!view.contains(pos)) return;
    const auto cols = visibleBands(
        m_model.Cols(), m_model.FixedCols(), m_model.LeftCol(), view.width(),
        [this](int c) { return m_model.ColWidth(c); }, [](int t) { return TwipsToPixelsX(t); });
    const auto rows = visibleBands(
        m_model.Rows(), m_model.FixedRows(), m_model.TopRow(), view.height(),
        [this](int r) { return m_model.RowHeight(r); }, [](int t) { return TwipsToPixelsY(t); });
    if (const Band* c = bandAt(cols, pos.x())) m_mouseCol = c->index;
    if (const Band* r = bandAt(rows, pos.y())) m_mouseRow = r->index;
}

// A press on a scrolling cell makes it current. A press on a header selects the whole column
// (row) below (beside) it with its first scrolling cell current, the corner selects everything,
// so a header press leaves Col (Row) on the pressed column (row) for sorting and the like.
void GridView::makeCurrent(int r, int c) {
    if (r < 0 || c < 0) return;
    const int fr = m_model.FixedRows(), fc = m_model.FixedCols();
    const bool fixedRow = r < fr, fixedCol = c < fc;
    if ((fixedRow && m_model.Rows() <= fr) || (fixedCol && m_model.Cols() <= fc)) return;
    (void)m_model.setRow(fixedRow ? fr : r);
    (void)m_model.setCol(fixedCol ? fc : c);
    if (fixedRow) (void)m_model.setRowSel(m_model.Rows() - 1);
    if (fixedCol) (void)m_model.setColSel(m_model.Cols() - 1);
}

void GridView::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    trackMouse(pos.toPoint());
    m_pressedInside = m_buttonDown = true;
    m_afterDoubleClick = false;
    if (event->button() == Qt::LeftButton) makeCurrent(m_mouseRow, m_mouseCol);
    emit MouseDown(buttonCode(event->button()), shiftCode(event->modifiers()), twipsX(pos), twipsY(pos));
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    trackMouse(pos.toPoint());
    emit MouseUp(buttonCode(event->button()), shiftCode(event->modifiers()), twipsX(pos), twipsY(pos));
    const bool click = m_pressedInside && !m_afterDoubleClick && event->button() == Qt::LeftButton &&
                       rect().contains(pos.toPoint());
    m_pressedInside = m_afterDoubleClick = m_buttonDown = false;
    if (click) emit Click();
}

// The second press of a double-click brings DblClick; its release brings MouseUp but no second
// Click. Where the platform delivers the double-click in place of the second press, it first
// acts as that press.
void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!m_buttonDown) mousePressEvent(event);
    m_afterDoubleClick = true;
    if (event->button() == Qt::LeftButton) emit DblClick();
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    trackMouse(pos.toPoint());
    emit MouseMove(buttonCode(event->buttons()), shiftCode(event->modifiers()), twipsX(pos), twipsY(pos));
}

}  // namespace nvforms
