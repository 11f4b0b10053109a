// TerminalPane: the read-only, scrolling pane of coloured text lines that windows use as their
// message log. The newest line is at the bottom; past the line bound the oldest lines go. The pane
// follows the newest line until the user scrolls up, and again once the user scrolls back down to
// the end. Long lines run on to the right (a horizontal scroll bar shows them) unless the pane
// wraps them.
// Hosts that call it late-bound use two dispatch identifiers: 11 removes every line, 12 appends
// a line (text, colour; the colour by value or by reference).
#pragma once
#include <cstdint>

#include <QPlainTextEdit>

#include "platform/com/comptr.h"
#include "platform/com/variant.h"

namespace nvforms {

class TerminalPane : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kDefaultLineLimit = 10000;
    static constexpr DISPID kDispidClear = 11;
    static constexpr DISPID kDispidAppendLine = 12;

    explicit TerminalPane(QWidget* parent = nullptr);

    // Appends text as one line in an OLE colour (0x00BBGGRR). Line breaks inside the text (CR,
    // LF or both) start further lines of the same colour; a final break adds no empty line.
    void AppendLine(const QString& text, uint32_t rgbColour);
    void Clear();

    int LineCount() const { return m_empty ? 0 : blockCount(); }
    // At least 1; lowering it drops the oldest lines beyond it.
    int LineLimit() const { return m_lineLimit; }
    void setLineLimit(int lines);
    // On: a line longer than the pane's width goes on in the next row instead of needing the
    // horizontal scroll bar. Off by default.
    bool WrapLines() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }
    void setWrapLines(bool on);
    // Line i (0 = oldest kept) and its colour as 0x00BBGGRR.
    QString lineText(int i) const;
    uint32_t lineColour(int i) const;

    // What a host calls late-bound: Clear (11) and AppendLine (12, text as 8-bit Latin-1, the
    // colour by value or by reference). The pane keeps it while it lives.
    IDispatch* dispatch();
    // A call by dispatch identifier through dispatch(); DISP_E_MEMBERNOTFOUND for other ids.
    HRESULT Invoke(DISPID dispid, WORD flags, DISPPARAMS* params, VARIANT* result);

signals:
    // The pane took the input focus (windows pass it on to their command box).
    void GotFocus();

protected:
    void focusInEvent(QFocusEvent* e) override;

private:
    void appendOne(const QString& text, uint32_t rgbColour);
    // AppendLine as a host calls it: the colour arrives as a signed 32-bit number.
    void appendLineFromHost(const QString& text, int rgbColour);

    // Keeps the newest line in view while following; what the pane does to its own scroll bar
    // (appending, dropping the oldest lines, following) does not count as the user's scrolling.
    void rangeChanged();
    void valueChanged(int value);
    void scrollToEnd();

    int m_lineLimit = kDefaultLineLimit;
    bool m_empty = true;
    bool m_follow = true;
    int m_ownScrolling = 0;
    nvcom::ComPtr<IDispatch> m_dispatch;
};

}  // namespace nvforms
