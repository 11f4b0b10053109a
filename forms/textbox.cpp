/*
 * Puts one set of text, selection, lock and length calls over one of two Qt editors, picked by the
 * constructor and kept for life. One of m_line and m_multi is set and the other stays null, so the
 * methods branch on that pointer. Edits come back through the editor's textChanged and go out as
 * Change, for many lines by way of onMultiLineEdited, which compares with m_lastText first. Key
 * presses pass the event filter, and so KeyPress, before the editor gets them.
 */
#include "forms/textbox.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "forms/keyevents.h"

namespace nvforms {

TextBox::TextBox(QWidget* parent, const QString& name, bool multiLine) : Control(parent, name) {
    if (multiLine) {
        m_multi = new QPlainTextEdit;
        // Without this a QPlainTextEdit would put a tab character into the text instead of moving
        // the focus.
        m_multi->setTabChangesFocus(true);
        setInner(m_multi);
        connect(m_multi, &QPlainTextEdit::textChanged, this, &TextBox::onMultiLineEdited);
        m_multi->installEventFilter(this);
    } else {
        m_line = new QLineEdit;
        setInner(m_line);
        connect(m_line, &QLineEdit::textChanged, this, [this] { emit Change(); });
        m_line->installEventFilter(this);
    }
}

QString TextBox::Text() const { return m_line ? m_line->text() : m_multi->toPlainText(); }

void TextBox::setText(const QString& text) {
    if (m_line) {
        m_line->setText(text);
        return;
    }
    if (text != m_multi->toPlainText()) m_multi->setPlainText(text);
}

void TextBox::onMultiLineEdited() {
    // QPlainTextEdit also reports changes of format only; Change follows the text.
    const QString now = m_multi->toPlainText();
    if (now == m_lastText) return;
    // The last test lets a text already over the limit shrink: with a limit of 5 and 8 characters
    // present, an edit down to 7 is accepted, while one up to 9 goes to undo().
    if (m_maxLength > 0 && now.size() > m_maxLength && now.size() > m_lastText.size()) {
        m_multi->undo();
        return;
    }
    m_lastText = now;
    emit Change();
}

void TextBox::setPasswordChar(const QString& c) {
    // Any character only switches the echo mode; the editor draws its own mask. A multi-line box
    // just stores it.
    m_passwordChar = c.left(1);
    if (m_line) m_line->setEchoMode(m_passwordChar.isEmpty() ? QLineEdit::Normal : QLineEdit::Password);
}

void TextBox::setLocked(bool on) {
    // Read-only stops typing, not code: setText still works, and KeyPress is still raised because
    // the filter runs before the editor.
    m_locked = on;
    if (m_line) m_line->setReadOnly(on);
    else m_multi->setReadOnly(on);
}

void TextBox::setMaxLength(int n) {
    // Negative limits become 0, no limit. A multi-line box only stores the number here;
    // onMultiLineEdited applies it to later edits.
    m_maxLength = n > 0 ? n : 0;
    if (m_line) {
        // QLineEdit cuts its text to the limit; the box's own text stays until it is edited.
        const QString keep = m_line->text();
        m_line->blockSignals(true);
        // 32767 is QLineEdit's own default limit, used here for "no limit".
        m_line->setMaxLength(m_maxLength > 0 ? m_maxLength : 32767);
        if (m_line->text() != keep) m_line->setText(keep);
        m_line->blockSignals(false);
    }
}

int TextBox::SelStart() const {
    // QLineEdit gives -1 as the selection start when nothing is selected, so the caret stands in
    // for it.
    if (m_line) return m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition();
    return m_multi->textCursor().selectionStart();
}

int TextBox::SelLength() const {
    if (m_line) return m_line->hasSelectedText() ? m_line->selectionLength() : 0;
    const QTextCursor c = m_multi->textCursor();
    return c.selectionEnd() - c.selectionStart();
}

QString TextBox::SelText() const {
    // QTextCursor marks line breaks in a selection with U+2029; turning them into '\n' makes the
    // result match Text().
    return m_line ? m_line->selectedText() : m_multi->textCursor().selectedText().replace(QChar(0x2029), '\n');
}

void TextBox::select(int start, int length) {
    const int size = static_cast<int>(Text().size());
    start = std::clamp(start, 0, size);
    // Start is clamped first, as the room left depends on it: in 10 characters, (8, 5) selects 2,
    // and (12, 5) becomes the caret at 10.
    length = std::clamp(length, 0, size - start);
    if (m_line) {
        if (length > 0) m_line->setSelection(start, length);
        else m_line->setCursorPosition(start);
        return;
    }
    // textCursor() returns a copy, so nothing shows until setTextCursor hands it back. KeepAnchor
    // leaves the anchor at start and puts the caret at the far end.
    QTextCursor c = m_multi->textCursor();
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    m_multi->setTextCursor(c);
}

void TextBox::setSelStart(int pos) { select(pos, 0); }
void TextBox::setSelLength(int n) { select(SelStart(), n); }

void TextBox::setSelText(const QString& text) {
    // Read before the edit, which moves the caret. Inserting "ab" at 3 then leaves the caret at 5,
    // with nothing selected.
    const int start = SelStart();
    if (m_line) {
        QString t = m_line->text();
        t.replace(start, SelLength(), text);
        m_line->setText(t);
    } else {
        m_multi->textCursor().insertText(text);
    }
    select(start + static_cast<int>(text.size()), 0);
}

// KeyPress sees each typed character first; setting KeyAscii to 0 swallows it. Tab is no typed
// character: it moves the focus on (validating the box it leaves), whatever the handler keeps.
bool TextBox::eventFilter(QObject* watched, QEvent* e) {
    // m_forwarding marks the replacement event sent below, which passes this same filter and would
    // otherwise raise KeyPress a second time.
    if (e->type() == QEvent::KeyPress && !m_forwarding) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Tab moves the focus and is no key of the text. A character outside the one-byte set is
        // seen as '?' and, let through, goes on as typed.
        const bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
        const int typed = tab ? -1 : KeyAsciiOf(k->text());
        if (typed >= 0) {
            int key = typed;
            emit KeyPress(key);
            if (key == 0) return true;
            if (key != typed) {
                // The editor inserts the event's text, so a handler that turns 97 into 65 gets "A"
                // typed. The original event is consumed, or both characters would appear.
                QKeyEvent changed(QEvent::KeyPress, k->key(), k->modifiers(), QString(QChar(key)));
                m_forwarding = true;
                QCoreApplication::sendEvent(watched, &changed);
                m_forwarding = false;
                return true;
            }
        }
    }
    return Control::eventFilter(watched, e);
}

Control* TextBox::createSibling(QWidget* parent, const QString& name) const {
    return new TextBox(parent, name, MultiLine());
}

void TextBox::copyPropertiesTo(Control& other) const {
    // The cast needs a TextBox, which is what createSibling makes, with the same choice of editor.
    auto& t = static_cast<TextBox&>(other);
    t.setPasswordChar(m_passwordChar);
    t.setLocked(m_locked);
    t.setMaxLength(m_maxLength);
    t.setText(Text());
}

}  // namespace nvforms
