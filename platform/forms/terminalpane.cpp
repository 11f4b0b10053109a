// The member table header comes before any Qt header: it names a variable "slots", which Qt
// defines as a macro.
#include "platform/com/dispatch.h"

#include "platform/forms/terminalpane.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>

// The table is built on the first call and then shared by all panes. It holds member pointers and
// no pane, so Invoke passes the instance along with it.
template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<nvforms::TerminalPane>() {
    static const DispatchTable t = DispatchTableBuilder<nvforms::TerminalPane>()
                                       .method("Clear", nvforms::TerminalPane::kDispidClear,
                                               &nvforms::TerminalPane::dispClear)
                                       .method("AppendLine", nvforms::TerminalPane::kDispidAppendLine,
                                               &nvforms::TerminalPane::dispAppendLine)
                                       .build();
    return t;
}

namespace nvforms {

namespace {

// Red is the low byte, then green, then blue: 255 is pure red and 16711680 (0xFF0000) pure blue.
// Higher bits are dropped.
QColor fromOle(uint32_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

uint32_t toOle(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 | static_cast<uint32_t>(c.blue()) << 16;
}

}  // namespace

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

// One trailing break ends the last line and adds no other: "a\nb\n" appends two lines. An empty
// text still appends one empty line.
void TerminalPane::AppendLine(const QString& text, uint32_t rgbColour) {
    // The pair stands first in the pattern, so "\r\n" counts as one break and not as two with an
    // empty line between.
    static const QRegularExpression kBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList parts = text.split(kBreak);
    if (parts.size() > 1 && parts.back().isEmpty()) parts.removeLast();
    QScrollBar* bar = verticalScrollBar();
    // This is read before appending, because new lines raise the maximum. Only a view that was
    // already at the end follows the new text.
    const bool atEnd = bar->value() == bar->maximum();
    for (const QString& part : parts) appendOne(part, rgbColour);
    if (atEnd) bar->setValue(bar->maximum());
}

void TerminalPane::appendOne(const QString& text, uint32_t rgbColour) {
    QTextCharFormat format;
    format.setForeground(fromOle(rgbColour));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block, which the first line fills. The flag is needed
    // because a first line may itself be empty, so the text cannot tell whether that block is
    // used.
    if (!m_empty) cursor.insertBlock();
    // lineColour reads the block's format, and an empty line has no characters that could carry
    // the colour.
    cursor.setBlockCharFormat(format);
    cursor.insertText(text, format);
    m_empty = false;
}

void TerminalPane::Clear() {
    clear();
    // The next line must fill the block that clear() leaves, or a blank line would stay on top.
    m_empty = true;
}

void TerminalPane::setLineLimit(int lines) {
    // Qt takes a block count of zero or less as no limit, so such values become 1.
    m_lineLimit = std::max(1, lines);
    setMaximumBlockCount(m_lineLimit);
}

// Counts from 0 among the lines still kept, so an index shifts once the limit drops lines from the
// top. An index out of range gives an empty text.
QString TerminalPane::lineText(int i) const {
    return document()->findBlockByNumber(i).text();
}

uint32_t TerminalPane::lineColour(int i) const {
    return toOle(document()->findBlockByNumber(i).charFormat().foreground().color());
}

void TerminalPane::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    emit GotFocus();
}

HRESULT TerminalPane::dispClear() {
    Clear();
    return S_OK;
}

// The colour may come by reference, so it is copied out before it is converted. A missing or
// unconvertible colour fails before anything is appended.
HRESULT TerminalPane::dispAppendLine(BSTR text, VARIANT* colour) {
    nvcom::Variant plain;
    LONG value = 0;
    if (!colour || FAILED(VariantCopyInd(&plain, colour)) || !nvcom::variantToLong(plain, &value))
        return DISP_E_TYPEMISMATCH;
    const std::string_view bytes = nvcom::view(text);
    AppendLine(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())), static_cast<uint32_t>(value));
    return S_OK;
}

HRESULT TerminalPane::Invoke(DISPID dispid, WORD flags, DISPPARAMS* params, VARIANT* result) {
    return nvcom::invokeFromTable(nvcom::dispatchTableOf<TerminalPane>(), this, dispid, flags, params, result,
                                  nullptr, nullptr);
}

}  // namespace nvforms
