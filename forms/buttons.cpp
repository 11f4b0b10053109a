#include "forms/buttons.h"

#include <QCheckBox>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <qdrawutil.h>

#include <cmath>

#include "forms/form.h"

namespace nvforms {
namespace {

// A user's click toggles between checked and unchecked; grayed is set by code only.
class TwoWayCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

Qt::CheckState toCheckState(int value) {
    if (value == vbChecked) return Qt::Checked;
    if (value == vbGrayed) return Qt::PartiallyChecked;
    return Qt::Unchecked;
}

// Relative luminance (0 black, 1 white) of a colour, as contrast is judged.
double luminance(const QColor& c) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// The caption of a disabled graphical button: the face colour taken most of the way to black (to
// white on a dark face), so it reads greyed on any face, the button face as well as a bright green.
QColor greyedCaption(const QColor& face) {
    constexpr double kToward = 0.6;
    const double target = luminance(face) < 0.2 ? 255 : 0;
    auto channel = [&](int v) { return static_cast<int>(std::lround(v + (target - v) * kToward)); };
    return QColor(channel(face.red()), channel(face.green()), channel(face.blue()));
}

}  // namespace

// A push button that, in the graphical style, paints itself: a raised (or, while down, sunken)
// panel filled with the palette's button colour, and the caption in its button text colour. The
// desktop style's gradients would otherwise tint the colour the layout asks for.
class ColouredButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    bool graphical = false;
    QPixmap picture;

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!graphical) {
            QPushButton::paintEvent(e);
            return;
        }
        QPainter p(this);
        const QPalette& pal = palette();
        const QBrush face = pal.brush(QPalette::Button);
        qDrawWinButton(&p, rect(), pal, isDown(), &face);
        const QRect inside = rect().adjusted(3, 3, -3, -3).translated(isDown() ? QPoint(1, 1) : QPoint());
        int textFlags = Qt::AlignCenter | Qt::TextShowMnemonic;
        if (!picture.isNull()) {
            // The picture in the middle, or above the caption's line when there is a caption.
            const int textHeight = text().isEmpty() ? 0 : fontMetrics().height();
            const QSize size = picture.deviceIndependentSize().toSize();
            const QPoint at(inside.center().x() - size.width() / 2 + 1,
                            inside.top() + (inside.height() - textHeight - size.height()) / 2);
            p.drawPixmap(at, isEnabled() ? picture : QIcon(picture).pixmap(size, QIcon::Disabled));
            textFlags = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextShowMnemonic;
        }
        drawCaption(p, inside, textFlags, face.color());
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = inside;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
        }
    }

private:
    // Enabled: in the button text colour. Disabled: greyed but readable on the face.
    void drawCaption(QPainter& p, const QRect& inside, int flags, const QColor& face) {
        p.setPen(isEnabled() ? palette().color(QPalette::Active, QPalette::ButtonText) : greyedCaption(face));
        p.drawText(inside, flags, text());
    }
};

// --- CommandButton --------------------------------------------------------------------------------
CommandButton::CommandButton(QWidget* parent, const QString& name, const QString& caption)
    : Control(parent, name), m_button(new ColouredButton(caption)) {
    m_button->setAutoDefault(false);
    setInner(m_button);
    connect(m_button, &QPushButton::clicked, this, &CommandButton::press);
}

QString CommandButton::Caption() const { return m_button->text(); }
void CommandButton::setCaption(const QString& text) { m_button->setText(text); }

void CommandButton::setDefault(bool on) {
    m_default = on;
    m_button->setDefault(on);
}

void CommandButton::setStyle(int style) {
    m_style = style == vbButtonGraphical ? vbButtonGraphical : vbButtonStandard;
    m_button->graphical = m_style == vbButtonGraphical;
    m_button->update();
}

QPixmap CommandButton::Picture() const { return m_button->picture; }

void CommandButton::setPicture(const QPixmap& picture) {
    m_button->picture = picture;
    m_button->update();
}

void CommandButton::setValue(bool on) {
    if (on) press();
}

void CommandButton::press() {
    if (!isEnabled()) return;
    Form* f = form();
    if (f && !f->validateBeforeClick(this)) return;
    emit Click();
}

void CommandButton::releaseWithoutClick() { m_button->setDown(false); }

Control* CommandButton::createSibling(QWidget* parent, const QString& name) const {
    return new CommandButton(parent, name);
}

void CommandButton::copyPropertiesTo(Control& other) const {
    auto& b = static_cast<CommandButton&>(other);
    b.setCaption(Caption());
    b.m_cancel = m_cancel;
    b.setStyle(m_style);
    b.setPicture(Picture());
}

// --- CheckBox -------------------------------------------------------------------------------------
CheckBox::CheckBox(QWidget* parent, const QString& name, const QString& caption)
    : Control(parent, name), m_box(new TwoWayCheckBox(caption)) {
    setInner(m_box);
    connect(m_box, &QCheckBox::clicked, this, [this] {
        m_value = m_box->checkState() == Qt::Checked ? vbChecked : vbUnchecked;
        emit Click();
    });
}

QString CheckBox::Caption() const { return m_box->text(); }
void CheckBox::setCaption(const QString& text) { m_box->setText(text); }

void CheckBox::display(int value) {
    const QSignalBlocker block(m_box);
    m_box->setCheckState(toCheckState(value));
}

void CheckBox::setValue(int value) {
    m_value = value == vbChecked || value == vbGrayed ? value : vbUnchecked;
    display(m_value);
    emit Click();
}

Control* CheckBox::createSibling(QWidget* parent, const QString& name) const { return new CheckBox(parent, name); }

void CheckBox::copyPropertiesTo(Control& other) const {
    auto& c = static_cast<CheckBox&>(other);
    c.setCaption(Caption());
    c.m_value = m_value;
    c.display(m_value);
}

// --- OptionButton ---------------------------------------------------------------------------------
OptionButton::OptionButton(QWidget* parent, const QString& name, const QString& caption)
    : Control(parent, name), m_radio(new QRadioButton(caption)) {
    // The set is every option button of the container, not the radio's own parent.
    m_radio->setAutoExclusive(false);
    setInner(m_radio);
    connect(m_radio, &QRadioButton::clicked, this, [this] {
        if (m_value) {
            mark(true);  // a click on the selected one keeps it selected
            return;
        }
        select();
        emit Click();
    });
}

QString OptionButton::Caption() const { return m_radio->text(); }
void OptionButton::setCaption(const QString& text) { m_radio->setText(text); }

void OptionButton::mark(bool on) {
    m_value = on;
    const QSignalBlocker block(m_radio);
    m_radio->setChecked(on);
}

void OptionButton::select() {
    if (QWidget* host = parentWidget())
        for (OptionButton* o : host->findChildren<OptionButton*>(Qt::FindDirectChildrenOnly))
            if (o != this) o->mark(false);
    mark(true);
}

void OptionButton::setValue(bool on) {
    if (!on) {
        mark(false);
        return;
    }
    select();
    emit Click();
}

Control* OptionButton::createSibling(QWidget* parent, const QString& name) const {
    return new OptionButton(parent, name);
}

void OptionButton::copyPropertiesTo(Control& other) const {
    static_cast<OptionButton&>(other).setCaption(Caption());
}

}  // namespace nvforms
