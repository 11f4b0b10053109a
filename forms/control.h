// The base of every intrinsic control: a named widget placed in twips on its form or container,
// with the properties all controls share (font with its style flags among them), the Validate
// event of the control losing focus, and GotFocus and LostFocus as the focus moves between the
// controls of a form.
// A control wraps one Qt widget (its inner widget) that fills it; containers (Frame, PictureBox)
// hold child controls in their container widget.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "forms/prompter.h"

namespace nvforms {

class Form;

// The border of a label, frame, picture box or image.
enum BorderStyleConstants { vbBSNone = 0, vbFixedSingle = 1 };

class Control : public QWidget {
    Q_OBJECT
public:
    // parent: a form, a container control or a plain widget; name: the objectName, "Name(i)" for
    // an element of a control array.
    Control(QWidget* parent, const QString& name);

    QString Name() const;  // the name without an array index
    int Index() const;     // the array index, -1 for a control outside an array

    // Geometry in twips, relative to the container.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void setLeft(int twips);
    void setTop(int twips);
    void setWidth(int twips);
    void setHeight(int twips);
    // Negative width or height keeps the current one.
    void Move(int left, int top, int width = -1, int height = -1);

    bool Enabled() const { return isEnabled(); }
    void setEnabled(bool on) { QWidget::setEnabled(on); }
    // The control's own visibility, also while its form is hidden.
    bool Visible() const { return !isHidden(); }
    void setVisible(bool on) override { QWidget::setVisible(on); }
    QString Tag() const { return m_tag; }
    void setTag(const QString& tag) { m_tag = tag; }
    QString ToolTipText() const { return toolTip(); }
    void setToolTipText(const QString& text) { setToolTip(text); }
    bool CausesValidation() const { return m_causesValidation; }
    void setCausesValidation(bool on) { m_causesValidation = on; }
    void SetFocus();

    // OLE colours (0x00BBGGRR); the default colours until set.
    unsigned BackColor() const { return m_backColor; }
    virtual void setBackColor(unsigned oleColor);
    unsigned ForeColor() const { return m_foreColor; }
    virtual void setForeColor(unsigned oleColor);
    // A layout's font name mapped to an installed family; size in points.
    void setFontByName(const QString& name, double sizePoints, bool bold = false);
    // The font as a layout or the font chooser gives it: name, size, bold, italic, strikethrough
    // and underline. The name reads back as it was given, not as the family it maps to.
    FontChoice fontChoice() const;
    void setFontChoice(const FontChoice& font);
    QString FontName() const;
    void setFontName(const QString& name);
    double FontSize() const;
    void setFontSize(double points);
    bool FontBold() const;
    void setFontBold(bool on);
    bool FontItalic() const;
    void setFontItalic(bool on);
    bool FontUnderline() const;
    void setFontUnderline(bool on);
    bool FontStrikethru() const;
    void setFontStrikethru(bool on);

    // The widget that fills the control and takes its focus.
    QWidget* inner() const { return m_inner; }
    // Where child controls go (the control itself unless it is a container).
    virtual QWidget* containerWidget() { return this; }
    // The form the control lies on (nullptr on a plain widget).
    Form* form() const;

    // A new element of this control's array at index, with this control's properties; hidden, as
    // array elements start. nullptr when the name is taken.
    Control* LoadElement(int index);
    // Whether the control was loaded at run time (only those can be unloaded).
    bool LoadedAtRunTime() const { return m_runtime; }

    // Where a control constructed on parent really goes (a container's container widget).
    static QWidget* hostOf(QWidget* parent);

signals:
    void Validate(bool& Cancel);
    // The focus came to the control from elsewhere on its form, or left it for another control
    // there (after the Validate that let it go).
    void GotFocus();
    void LostFocus();

protected:
    // Sets the inner widget, which fills the control and takes its focus.
    void setInner(QWidget* w);
    // The same control class on parent under name, for a new array element.
    virtual Control* createSibling(QWidget* parent, const QString& name) const = 0;
    // Copies this control's own properties (beyond the shared ones) to a new element.
    virtual void copyPropertiesTo(Control& other) const { (void)other; }
    void resizeEvent(QResizeEvent* e) override;
    void applyColors();
    // A font of the control changed (a subclass that sizes itself to its text fits again).
    virtual void fontChanged() {}

private:
    // The widget that shows the control: its inner widget when it has one.
    QWidget* target() { return m_inner ? m_inner : this; }
    const QWidget* target() const { return m_inner ? m_inner : this; }
    void applyFont(const QFont& f);

    QWidget* m_inner = nullptr;
    QString m_tag;
    QString m_fontName;  // as given; empty until set: the family in use
    bool m_causesValidation = true;
    bool m_runtime = false;
    unsigned m_backColor;  // kUnsetColor until set: the style's colour shows
    unsigned m_foreColor;
};

// "Name(i)" for element i of the array Name.
QString ArrayElementName(const QString& name, int index);

// Removes a control loaded at run time; false (and nothing done) for a control of the layout.
bool UnloadElement(Control* c);

}  // namespace nvforms
