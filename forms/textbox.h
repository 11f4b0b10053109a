// The text box: one line (QLineEdit, password echo) or many (QPlainTextEdit, chosen when the
// control is made, as in a layout). Change follows every change of the text, by the user or in code.
#pragma once

#include "forms/control.h"

class QLineEdit;
class QPlainTextEdit;

namespace nvforms {

class TextBox : public Control {
    Q_OBJECT
public:
    TextBox(QWidget* parent, const QString& name, bool multiLine = false);

    QString Text() const;
    void setText(const QString& text);
    bool MultiLine() const { return m_multi != nullptr; }
    // Empty: plain echo; any character: password echo (one-line boxes).
    QString PasswordChar() const { return m_passwordChar; }
    void setPasswordChar(const QString& c);
    bool Locked() const { return m_locked; }
    void setLocked(bool on);
    // 0: no limit. A shorter limit cuts nothing already there, as typing is what it limits.
    int MaxLength() const { return m_maxLength; }
    void setMaxLength(int n);
    int SelStart() const;
    void setSelStart(int pos);  // also clears the selection
    int SelLength() const;
    void setSelLength(int n);
    QString SelText() const;
    void setSelText(const QString& text);  // replaces the selection

signals:
    void Change();
    void KeyPress(int& KeyAscii);

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;
    void copyPropertiesTo(Control& other) const override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void select(int start, int length);
    void onMultiLineEdited();
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    QString m_passwordChar;
    QString m_lastText;
    bool m_locked = false;
    bool m_forwarding = false;
    int m_maxLength = 0;
};

}  // namespace nvforms
