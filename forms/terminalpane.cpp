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
}

void TerminalPane::AppendLine(const QString& text, uint32_t rgbColour) {
    static const QRegularExpression kBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList parts = text.split(kBreak);
    if (parts.size() > 1 && parts.back().isEmpty()) parts.removeLast();
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    for (const QString& part : parts) appendOne(part, rgbColour);
    if (atEnd) bar->setValue(bar->maximum());
}

void TerminalPane::appendOne(const QString& text, uint32_t rgbColour) {
    QTextCharFormat format;
    format.setForeground(ToQColor(rgbColour));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!m_empty) cursor.insertBlock();
    cursor.setBlockCharFormat(format);
    cursor.insertText(text, format);
    m_empty = false;
}

void TerminalPane::Clear() {
    clear();
    m_empty = true;
}

void TerminalPane::setLineLimit(int lines) {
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
    return dispatch()->Invoke(dispid, GUID_NULL, 0, flags, params, result, nullptr, nullptr);
}

}  // namespace nvforms
