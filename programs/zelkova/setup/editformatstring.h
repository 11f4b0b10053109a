// `EditFormatString`: a one-line editor of an output format string, a text field with a ">"
// button at its right edge whose popup menu puts keywords and cycle-data codes in at the caret.
// The host hands it the text, a key naming what is edited and whether the cycle-data codes are
// offered, and takes the text back from OnEdit when the edit ends (Enter, the focus leaving the
// control, or the host's CloseEdit).
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include "forms/core/formspec.h"
#include "platform/com/comptr.h"

struct IDispatch;

namespace nvforms {
class CommandButton;
class Form;
class Menu;
class PropertyBag;
class TextBox;
template <class C>
class DispatchFacadeBuilder;
}  // namespace nvforms

namespace zelkova {

class EditFormatString : public QWidget {
    Q_OBJECT
public:
    explicit EditFormatString(QWidget* parent = nullptr);
    ~EditFormatString() override;

    static const nvforms::FormSpec kSpec;

    // The members in the order of the control's dispatch interface.
    void CloseEdit();
    bool CDEnabled() const { return m_cdEnabled; }
    void setCDEnabled(bool on);
    QString key() const { return m_key; }
    void setKey(const QString& key) { m_key = key; }
    // Kept and saved for the host; they change nothing of the control's face or behaviour.
    int BackColor() const { return m_backColor; }
    void setBackColor(int color);
    int ForeColor() const { return m_foreColor; }
    void setForeColor(int color);
    bool Enabled() const { return m_enabledFlag; }
    void setEnabled(bool on);
    short BackStyle() const { return m_backStyle; }
    void setBackStyle(short style);
    short BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(short style);
    void Refresh() {}
    QString text() const;
    void setText(const QString& text);
    QFont Font() const;
    void setFont(const QFont& font);

    // Puts s in at the caret; the caret goes after it, a selection stays behind it.
    void InsertText(const QString& s);

    // The container's property bag: the values that differ from their defaults are written.
    void WriteProperties(nvforms::PropertyBag& bag) const;
    void ReadProperties(const nvforms::PropertyBag& bag);
    // A new instance placed in a container: the stored-only values at their defaults.
    void InitProperties();

    IDispatch* dispatch();
    static nvforms::DispatchFacadeBuilder<EditFormatString> facadeMembers();

signals:
    // The edit of what key names ended with that text.
    void OnEdit(const QString& key, const QString& text);
    // A property the container keeps changed (its name).
    void PropertyChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void LayOut();
    void buildMenus(nvforms::Form* host);
    void m_btnKeyword_Click();
    void m_edit_KeyPress(int& KeyAscii);
    void m_edit_LostFocus();
    void menuPopup_Click();

    nvforms::TextBox* m_edit = nullptr;
    nvforms::CommandButton* m_btnKeyword = nullptr;
    nvforms::Menu* menuPopup = nullptr;
    nvforms::Menu* menuCycleDataFields = nullptr;
    bool m_cdEnabled = true;
    QString m_key;
    int m_backColor = 0;
    int m_foreColor = 0;
    bool m_enabledFlag = false;
    short m_backStyle = 0;
    short m_borderStyle = 0;
    nvcom::ComPtr<IDispatch> m_dispatch;
};

// Registers the kind "EditFormatString" for window tables and its own table (once).
void RegisterEditFormatStringKind();

}  // namespace zelkova
