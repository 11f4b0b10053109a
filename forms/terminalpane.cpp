/*
 * Shows coloured text lines, one text block for each, and keeps the newest in view while m_follow
 * is set. AppendLine() splits its text and hands the parts to appendOne(); the scroll bar's
 * signals then scroll to the end or, when the user moved the bar, decide whether following goes
 * on. While the pane changes its own content or position, m_ownScrolling is above 0 and
 * valueChanged() ignores the bar. m_empty is needed because a QTextDocument holds one block even
 * without text.
 */
#include "forms/terminalpane.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>

#include "forms/dispatchfacade.h"
#include "forms/qtcolor.h"

namespace nvforms {

TerminalPane::TerminalPane(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(m_lineLimit);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(9);
    setFont(font);
    // Light colours on black, as a terminal shows them.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, Qt::white);
    setPalette(pal);
    // The range grows when a line is added and also, later, when a line wider than the pane brings
    // the horizontal scroll bar and the view gets one row shorter: following looks at both.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &TerminalPane::rangeChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TerminalPane::valueChanged);
    // The user's own moves of the bar (arrows, page, drag, wheel) as they are made.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { valueChanged(verticalScrollBar()->sliderPosition()); });
}

void TerminalPane::rangeChanged() {
    if (m_follow) scrollToEnd();
}

void TerminalPane::valueChanged(int value) {
    // Only the very end counts: with a maximum of 50, a value of 50 follows and 49 does not.
    if (m_ownScrolling == 0) m_follow = value >= verticalScrollBar()->maximum();
}

void TerminalPane::scrollToEnd() {
    // A count rather than a flag, because this can run inside AppendLine(), through
    // rangeChanged(), and must not end the outer guard.
    ++m_ownScrolling;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    --m_ownScrolling;
}

void TerminalPane::setWrapLines(bool on) {
    setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    if (m_follow) scrollToEnd();
}

void TerminalPane::AppendLine(const QString& text, uint32_t rgbColour) {
    static const QRegularExpression kBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList parts = text.split(kBreak);
    // A break at the end leaves an empty last part: "a\r\nb\n" splits into "a", "b" and "", and
    // adds two lines. Text that is empty as a whole has one part and adds a blank line.
    if (parts.size() > 1 && parts.back().isEmpty()) parts.removeLast();
    ++m_ownScrolling;
    for (const QString& part : parts) appendOne(part, rgbColour);
    --m_ownScrolling;
    if (m_follow) scrollToEnd();
}

void TerminalPane::appendOne(const QString& text, uint32_t rgbColour) {
    QTextCharFormat format;
    format.setForeground(ToQColor(rgbColour));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!m_empty) cursor.insertBlock();
    // lineColour() reads the block's own format, which a blank line has too, though it holds no
    // characters.
    cursor.setBlockCharFormat(format);
    cursor.insertText(text, format);
    m_empty = false;
}

void TerminalPane::Clear() {
    ++m_ownScrolling;
    clear();
    --m_ownScrolling;
    m_empty = true;
    m_follow = true;
}

void TerminalPane::setLineLimit(int lines) {
    // Qt takes a block count of 0 or less as no limit at all, so 0 becomes 1.
    m_lineLimit = std::max(1, lines);
    setMaximumBlockCount(m_lineLimit);
}

QString TerminalPane::lineText(int i) const {
    return document()->findBlockByNumber(i).text();
}

uint32_t TerminalPane::lineColour(int i) const {
    return FromQColor(document()->findBlockByNumber(i).charFormat().foreground().color());
}

void TerminalPane::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    emit GotFocus();
}

void TerminalPane::appendLineFromHost(const QString& text, int rgbColour) {
    AppendLine(text, static_cast<uint32_t>(rgbColour));
}

IDispatch* TerminalPane::dispatch() {
    if (!m_dispatch)
        m_dispatch = DispatchFacadeBuilder<TerminalPane>()
                         .method("Clear", kDispidClear, &TerminalPane::Clear)
                         .method("AppendLine", kDispidAppendLine, &TerminalPane::appendLineFromHost)
                         .build(this);
    return m_dispatch.get();
}

HRESULT TerminalPane::Invoke(DISPID dispid, WORD flags, DISPPARAMS* params, VARIANT* result) {
    // No exception details are asked for, so a caller learns of a failure from the HRESULT alone.
    return dispatch()->Invoke(dispid, GUID_NULL, 0, flags, params, result, nullptr, nullptr);
}

}  // namespace nvforms
