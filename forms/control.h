// The base of every intrinsic control: a named widget placed in twips on its form or container,
// with the properties all controls share and the Validate event of the control losing focus.
// A control wraps one Qt widget (its inner widget) that fills it; containers (Frame, PictureBox)
// hold child controls in their container widget.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace nvforms {

class Form;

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

protected:
    // Sets the inner widget, which fills the control and takes its focus.
    void setInner(QWidget* w);
    // The same control class on parent under name, for a new array element.
    virtual Control* createSibling(QWidget* parent, const QString& name) const = 0;
    // Copies this control's own properties (beyond the shared ones) to a new element.
    virtual void copyPropertiesTo(Control& other) const { (void)other; }
    void resizeEvent(QResizeEvent* e) override;
    void applyColors();

private:
    // The widget that shows the control: its inner widget when it has one.
    QWidget* target() { return m_inner ? m_inner : this; }

    QWidget* m_inner = nullptr;
    QString m_tag;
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
