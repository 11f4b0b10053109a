/*
 * Runs the message list behind the widget: messages go into the store and the log, and are drawn
 * line by line from the store's first line. An add measures its entry under the list lock and
 * queues a flush to the widget's own thread, where the scroll bars are matched to the store and
 * the lines repainted. The store owns the vertical position: the bar is set from it, and a move of
 * the bar is passed back to it. On a font or size change the metrics are renewed before the bars,
 * because the viewable line count decides whether a vertical bar is needed.
 */
#include "msgwnd/zkmsgwnd.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "platform/com/hresult.h"
#include "forms/core/runtimeerror.h"
#include "forms/qtcolor.h"

namespace zkmsgwnd {

namespace {

// Each byte becomes one character, so the conversion cannot fail, and passing the size keeps any
// zero bytes inside the string.
QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// The colour of a COLORREF (0x00BBGGRR); the top byte says nothing here.
QColor colourOf(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

// QFontMetrics has no default constructor, hence the first value from font(); takeMetrics replaces
// it with metrics from a separate font. m_created is still false here, so the viewable count stays
// 0.
ZkMsgWnd::ZkMsgWnd(QWidget* parent, const QString& name) : QAbstractScrollArea(parent), m_metrics(font()) {
    setObjectName(name);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(kPageLines);
    horizontalScrollBar()->setRange(0, 0);
    horizontalScrollBar()->setSingleStep(kHLine);
    horizontalScrollBar()->setPageStep(kHPage);
    // paintEvent fills the whole viewport itself, so Qt need not clear it first.
    viewport()->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ZkMsgWnd::onVerticalScroll);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &ZkMsgWnd::onHorizontalScroll);
    takeMetrics();
}

// ---- properties ------------------------------------------------------------------------------

short ZkMsgWnd::MsgMax() const {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    return static_cast<short>(m_store.max());
}

void ZkMsgWnd::setMsgMax(short max) {
    {
        std::lock_guard<std::recursive_mutex> g(m_listLock);
        m_store.setMax(max);
    }
    updateScrollBars();
}

// The OLE value is kept as given and converted at each paint, so BackColor returns exactly what
// was put.
void ZkMsgWnd::setBackColor(unsigned oleColor) {
    m_backColor = oleColor;
    viewport()->update();
}

QString ZkMsgWnd::LogFilePath() const {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    return latin1(m_logPath);
}

void ZkMsgWnd::setLogFilePath(const QString& path) {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    m_log.close();  // the next message opens the new path
    m_logPath = path.toLatin1().toStdString();
}

bool ZkMsgWnd::LogAppend() const {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    return m_logAppend;
}

void ZkMsgWnd::setLogAppend(bool on) {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    m_log.close();  // the next open applies the new setting
    m_logAppend = on;
}

bool ZkMsgWnd::LogOn() const {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    return m_logOn;
}

void ZkMsgWnd::setLogOn(bool on) {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    m_logOn = on;
}

int ZkMsgWnd::MsgCount() const {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    return m_store.count();
}

int ZkMsgWnd::NumViewableMessages() const {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    return m_viewable;
}

int ZkMsgWnd::MsgScrollPos() const {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    return m_store.firstLine();
}

// -1 asks for the last page: with 50 messages and 12 viewable lines the first line becomes 38.
// Other values must be an index in the list; anything else, including 0 on an empty list, leaves
// the position alone.
void ZkMsgWnd::setMsgScrollPos(int pos) {
    {
        std::lock_guard<std::recursive_mutex> g(m_listLock);
        if (pos == -1) {
            m_store.setFirstLine(m_store.count() - m_viewable);  // the last page
        } else if (pos >= 0 && pos < m_store.count()) {
            m_store.setFirstLine(pos);
        } else {
            return;
        }
    }
    updateScrollBars();
}

// Returns a copy, which stays valid after the lock is released and the list changes; an index
// outside the list gives an empty string.
std::string ZkMsgWnd::entryAt(int index) const {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    return index >= 0 && index < m_store.count() ? m_store.entry(index) : std::string();
}

int ZkMsgWnd::widestEntry() const {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    return m_widest;
}

int ZkMsgWnd::lineHeight() const {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    return m_lineHeight;
}

// ---- adding, clearing, the log -------------------------------------------------------------------

void ZkMsgWnd::MsgClearAll() {
    {
        std::lock_guard<std::recursive_mutex> g(m_listLock);
        m_store.clear();
        m_widest = 0;
        m_hpos = 0;
    }
    viewport()->update();
}

void ZkMsgWnd::MsgAdd(const QString& strText, int rgbColor) {
    // The cast keeps the bits of the colour: 0xFF with the text "a" is stored as "000000FFa".
    add(strText.toLatin1().toStdString(), static_cast<uint32_t>(rgbColor), LogErrors::Raise);
}

void ZkMsgWnd::add(const std::string& text, uint32_t colour, LogErrors errors) {
    MsgLog::Result logged = MsgLog::kOk;
    {
        std::lock_guard<std::recursive_mutex> g(m_listLock);
        const std::string entry = formatEntry(colour, text);
        m_store.add(entry, m_viewable);
        // Only grows here: the widest entry seen since the last MsgClearAll counts, even after it
        // has left the list. The colour digits are measured along with the text.
        m_widest = std::max(m_widest, m_metrics.horizontalAdvance(latin1(entry)));
        recomputeViewable();
        m_scrollPending = true;
        logged = writeLog(text);
    }
    queueFlush();
    // Raised last, with the lock released and the flush queued, so a caller that catches the error
    // still gets its message stored and painted.
    if (logged != MsgLog::kOk && errors == LogErrors::Raise) raiseLog(logged);
}

// The log receives the bare text, without the colour digits. With logging off this counts as
// success.
MsgLog::Result ZkMsgWnd::writeLog(const std::string& text) {
    if (!m_logOn) return MsgLog::kOk;
    if (!m_logPath.empty() && !m_log.isOpen()) m_log.open(m_logPath, m_logAppend);  // retried per message
    return m_log.write(text);
}

void ZkMsgWnd::LogClear() {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    const MsgLog::Result r = m_log.clear();
    if (r != MsgLog::kOk) raiseLog(r);
}

void ZkMsgWnd::raiseLog(MsgLog::Result r) const {
    throw nvforms::RuntimeError(static_cast<std::int32_t>(E_FAIL), MsgLog::describe(r, m_logPath), "ZkMsgWnd");
}

// Any thread: one queued flush stands for every add made before it runs.
void ZkMsgWnd::queueFlush() {
    // A true flag means a flush is already on its way and will cover this add too.
    if (m_flushQueued.exchange(true)) return;
    QMetaObject::invokeMethod(this, &ZkMsgWnd::flushAdds, Qt::QueuedConnection);
}

void ZkMsgWnd::flushAdds() {
    // Cleared before the state is read: an add that arrives from here on queues a flush of its
    // own. Cleared at the end, the flag could swallow that add's repaint.
    m_flushQueued.store(false);
    bool pending = false;
    {
        std::lock_guard<std::recursive_mutex> g(m_listLock);
        pending = m_scrollPending;
        m_scrollPending = false;
    }
    if (pending) updateScrollBars();
    viewport()->update();
}

// ---- metrics and scroll bars -------------------------------------------------------------------

void ZkMsgWnd::takeMetrics() {
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    // A font of its own: adds on hook threads measure with it, never with the widget's font.
    QFont own;
    own.fromString(font().toString());
    m_metrics = QFontMetrics(own);
    m_lineHeight = m_metrics.lineSpacing();
    recomputeViewable();
}

// Call with the list lock held. The division drops a partial line: 100 pixels at 13 a line give 7.
// Before creation, or without a line height, the count is 0.
void ZkMsgWnd::recomputeViewable() {
    m_viewable = (m_created && m_lineHeight > 0) ? m_clientHeight / m_lineHeight : 0;
}

void ZkMsgWnd::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange) {
        takeMetrics();
        updateScrollBars();
    }
    QAbstractScrollArea::changeEvent(e);
}

// Changing a bar's policy in updateScrollBars can lead back here on the same thread. The recursive
// lock allows that, and the nested updateScrollBars returns at once.
void ZkMsgWnd::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    {
        std::lock_guard<std::recursive_mutex> g(m_listLock);
        m_clientHeight = viewport()->height();
        recomputeViewable();
    }
    updateScrollBars();
}

// Matches both bars to the store and the widest entry. Showing the horizontal bar lowers the
// viewport, which can make the vertical bar necessary, so the loop then runs a second pass;
// m_hbarShown ends it there.
void ZkMsgWnd::updateScrollBars() {
    if (!m_created || !isVisible() || m_inScrollUpdate) return;
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    m_inScrollUpdate = true;
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    for (;;) {
        if (m_viewable < m_store.count()) {
            v->setRange(0, m_store.count());
            v->setValue(m_store.firstLine());
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        } else {
            // Everything fits, so the list is shown from its first message.
            m_store.setFirstLine(0);
            v->setRange(0, 0);
            setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        const int width = viewport()->width();
        if (m_widest <= width) {
            // Nothing hidden to the right any more: the lines start at the left edge again.
            h->setRange(0, 0);
            m_hpos = 0;
            setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_hbarShown = false;
            break;
        }
        // With a widest entry of 700 pixels and a view of 500 the range is 0 to 200. If a smaller
        // range pulls the bar's value down, onHorizontalScroll carries the new value into m_hpos.
        h->setRange(0, m_widest - width);
        if (m_hbarShown) break;
        // The bar takes room from the lines: the view keeps its lowest lines by moving down.
        m_hbarShown = true;
        h->setValue(0);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_clientHeight = viewport()->height();
        recomputeViewable();
        const int barHeight = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        // A bar 16 pixels high over lines of 13 moves the first line down by 16 / 13 = 1.
        if (m_lineHeight > 0) m_store.setFirstLine(m_store.firstLine() + barHeight / m_lineHeight);
    }
    m_inScrollUpdate = false;
    viewport()->update();
}

void ZkMsgWnd::onVerticalScroll(int value) {
    // During an update the value was just taken from the store, so passing it back is pointless
    // and could disturb the position being set.
    if (m_inScrollUpdate) return;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> g(m_listLock);
        changed = m_store.scrollTo(value);
    }
    if (changed) viewport()->update();
}

// Unlike the vertical handler this one also acts during updateScrollBars, so m_hpos follows the
// bar when its range or value is changed there.
void ZkMsgWnd::onHorizontalScroll(int value) {
    if (value == m_hpos) return;
    m_hpos = value;
    viewport()->update();
}

// ---- painting ----------------------------------------------------------------------------------

void ZkMsgWnd::paintEvent(QPaintEvent*) {
    // Held for the whole paint, so an add or trim on another thread cannot shift the entries
    // between two lines.
    std::lock_guard<std::recursive_mutex> g(m_listLock);
    QPainter p(viewport());
    const QColor back = nvforms::ToQColor(m_backColor);
    const QRect client = viewport()->rect();
    p.fillRect(client, back);
    const int lh = m_lineHeight;
    if (lh <= 0) return;
    p.setFont(font());
    const int ascent = m_metrics.ascent();
    int top = kBand;
    // Whole lines only: a line is painted when it ends above the client bottom.
    for (int i = m_store.firstLine(); i < m_store.count() && top + lh < client.height(); ++i) {
        const ParsedEntry e = parseEntry(m_store.entry(i));
        p.setPen(colourOf(e.colour));
        // drawText takes the baseline, hence the ascent added to the top. Scrolled right by 30,
        // the text starts at 2 - 30 = -28 and its left part is clipped.
        p.drawText(kBand - m_hpos, top + ascent, latin1(e.text));
        top += lh;
    }
}

}  // namespace zkmsgwnd
