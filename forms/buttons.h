// Buttons: the command button (Default and Cancel answer Enter and Escape in the form; in the
// graphical style it shows its back colour), the check box (Value 0, 1 or 2 for grayed) and the
// option button (one set per container).
#pragma once

#include <QPixmap>

#include "forms/control.h"

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace nvforms {

enum CheckBoxConstants { vbUnchecked = 0, vbChecked = 1, vbGrayed = 2 };
enum ButtonConstants { vbButtonStandard = 0, vbButtonGraphical = 1 };

class ColouredButton;

class CommandButton : public Control {
    Q_OBJECT
public:
    CommandButton(QWidget* parent, const QString& name, const QString& caption = {});

    QString Caption() const;
    void setCaption(const QString& text);  // "&" marks the access key
    bool Default() const { return m_default; }
    void setDefault(bool on);
    bool Cancel() const { return m_cancel; }
    void setCancel(bool on) { m_cancel = on; }
    // vbButtonStandard: the desktop's button; vbButtonGraphical: a raised panel in the back colour
    // (the button face colour until BackColor is set) with the caption in the fore colour.
    int Style() const { return m_style; }
    void setStyle(int style);
    // The picture a graphical button shows in its middle (above its caption when it has one);
    // none by default.
    QPixmap Picture() const;
    void setPicture(const QPixmap& picture);
    // Setting Value to true presses the button in code.
    void setValue(bool on);
    // Presses the button: the focused control's Validate first, then Click unless cancelled.
    void press();
    // Ends a mouse press on the button without its click (its Validate was cancelled).
    void releaseWithoutClick();

signals:
    void Click();

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;
    void copyPropertiesTo(Control& other) const override;

private:
    ColouredButton* m_button;
    int m_style = vbButtonStandard;
    bool m_default = false;
    bool m_cancel = false;
};

class CheckBox : public Control {
    Q_OBJECT
public:
    CheckBox(QWidget* parent, const QString& name, const QString& caption = {});

    QString Caption() const;
    void setCaption(const QString& text);
    int Value() const { return m_value; }
    // Raises Click, as a user's click does.
    void setValue(int value);

signals:
    void Click();

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;
    void copyPropertiesTo(Control& other) const override;

private:
    void display(int value);
    QCheckBox* m_box;
    int m_value = vbUnchecked;
};

class OptionButton : public Control {
    Q_OBJECT
public:
    OptionButton(QWidget* parent, const QString& name, const QString& caption = {});

    QString Caption() const;
    void setCaption(const QString& text);
    bool Value() const { return m_value; }
    // True selects it, clears the other option buttons of its container and raises Click.
    void setValue(bool on);

signals:
    void Click();

protected:
    Control* createSibling(QWidget* parent, const QString& name) const override;
    void copyPropertiesTo(Control& other) const override;

private:
    void select();
    void mark(bool on);
    QRadioButton* m_radio;
    bool m_value = false;
};

}  // namespace nvforms
