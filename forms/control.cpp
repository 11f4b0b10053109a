/*
 * Keeps the properties all controls share and carries them to the widget that shows the control.
 * Geometry is held in pixels and converted to and from twips on the way, while colours and fonts
 * go to target(). The font setters end in applyFont, which also calls fontChanged, and the colour
 * setters end in applyColors. LoadElement builds a new array element from the same fields, and
 * UnloadElement takes one away again.
 */
#include "forms/control.h"

#include <QPalette>
#include <QRegularExpression>
#include <QResizeEvent>

#include "forms/core/twips.h"
#include "forms/fontmap.h"
#include "forms/form.h"
#include "forms/qtcolor.h"

namespace nvforms {
namespace {

constexpr unsigned kUnsetColor = 0xFFFFFFFFu;

// The first group is greedy, so only the last brackets count as the index: "List(3)" gives List
// and 3. A name that does not end in a bracketed number does not match.
const QRegularExpression& arrayNamePattern() {
    static const QRegularExpression re(QStringLiteral("^(.*)\\((\\d+)\\)$"));
    return re;
}

}  // namespace

QString ArrayElementName(const QString& name, int index) {
    return QStringLiteral("%1(%2)").arg(name).arg(index);
}

// Without this step a child would lie on the form or container itself instead of the widget meant
// to hold its children. A plain widget comes back unchanged.
QWidget* Control::hostOf(QWidget* parent) {
    if (auto* form = qobject_cast<Form*>(parent)) return form->clientArea();
    if (auto* c = qobject_cast<Control*>(parent)) return c->containerWidget();
    return parent;
}

Control::Control(QWidget* parent, const QString& name)
    : QWidget(hostOf(parent)), m_backColor(kUnsetColor), m_foreColor(kUnsetColor) {
    setObjectName(name);
}

QString Control::Name() const {
    const auto m = arrayNamePattern().match(objectName());
    return m.hasMatch() ? m.captured(1) : objectName();
}

int Control::Index() const {
    const auto m = arrayNamePattern().match(objectName());
    return m.hasMatch() ? m.captured(2).toInt() : -1;
}

int Control::Left() const { return PixelsToTwipsX(x()); }
int Control::Top() const { return PixelsToTwipsY(y()); }
int Control::Width() const { return PixelsToTwipsX(width()); }
int Control::Height() const { return PixelsToTwipsY(height()); }
void Control::setLeft(int t) { move(TwipsToPixelsX(t), y()); }
void Control::setTop(int t) { move(x(), TwipsToPixelsY(t)); }
void Control::setWidth(int t) { resize(TwipsToPixelsX(t), height()); }
void Control::setHeight(int t) { resize(width(), TwipsToPixelsY(t)); }

// A size that is kept stays in pixels instead of going through twips and back, so rounding cannot
// shift it.
void Control::Move(int left, int top, int w, int h) {
    const int pw = w < 0 ? width() : TwipsToPixelsX(w);
    const int ph = h < 0 ? height() : TwipsToPixelsY(h);
    setGeometry(TwipsToPixelsX(left), TwipsToPixelsY(top), pw, ph);
}

void Control::SetFocus() {
    target()->setFocus(Qt::OtherFocusReason);
}

Form* Control::form() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* f = qobject_cast<Form*>(w)) return f;
    return nullptr;
}

void Control::setBackColor(unsigned ole) {
    m_backColor = ole;
    applyColors();
}

void Control::setForeColor(unsigned ole) {
    m_foreColor = ole;
    applyColors();
}

// Starts from the palette in use and replaces only the colours that were set. Each colour goes to
// three roles because Qt widgets differ in the one they paint from: a text field's background is
// Base, a button's is Button.
void Control::applyColors() {
    QWidget* target = this->target();
    QPalette p = target->palette();
    if (m_backColor != kUnsetColor) {
        const QColor c = ToQColor(m_backColor);
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) p.setColor(role, c);
    }
    if (m_foreColor != kUnsetColor) {
        const QColor c = ToQColor(m_foreColor);
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(role, c);
    }
    target->setPalette(p);
}

void Control::setFontByName(const QString& name, double sizePoints, bool bold) {
    m_fontName = name;
    applyFont(MapFont(name, sizePoints, bold));
}

void Control::applyFont(const QFont& f) {
    target()->setFont(f);
    fontChanged();
}

FontChoice Control::fontChoice() const {
    const QFont f = target()->font();
    FontChoice c;
    c.name = FontName().toStdString();
    c.size = f.pointSizeF();
    c.bold = f.bold();
    c.italic = f.italic();
    c.strikethrough = f.strikeOut();
    c.underline = f.underline();
    return c;
}

void Control::setFontChoice(const FontChoice& c) {
    m_fontName = QString::fromStdString(c.name);
    applyFont(MapFont(m_fontName, c.size, FontStyle{c.bold, c.italic, c.underline, c.strikethrough}));
}

QString Control::FontName() const { return m_fontName.isEmpty() ? target()->font().family() : m_fontName; }

// Goes through the whole FontChoice so that the size and the style flags are carried over when the
// new name is mapped.
void Control::setFontName(const QString& name) {
    FontChoice c = fontChoice();
    c.name = name.toStdString();
    setFontChoice(c);
}

double Control::FontSize() const { return target()->font().pointSizeF(); }
bool Control::FontBold() const { return target()->font().bold(); }
bool Control::FontItalic() const { return target()->font().italic(); }
bool Control::FontUnderline() const { return target()->font().underline(); }
bool Control::FontStrikethru() const { return target()->font().strikeOut(); }

void Control::setFontSize(double points) {
    QFont f = target()->font();
    // Qt rejects point sizes of zero or below, so such a value leaves the size as it was.
    if (points > 0) f.setPointSizeF(points);
    applyFont(f);
}

void Control::setFontBold(bool on) {
    QFont f = target()->font();
    f.setBold(on);
    applyFont(f);
}

void Control::setFontItalic(bool on) {
    QFont f = target()->font();
    f.setItalic(on);
    applyFont(f);
}

void Control::setFontUnderline(bool on) {
    QFont f = target()->font();
    f.setUnderline(on);
    applyFont(f);
}

void Control::setFontStrikethru(bool on) {
    QFont f = target()->font();
    f.setStrikeOut(on);
    applyFont(f);
}

void Control::setInner(QWidget* w) {
    m_inner = w;
    w->setParent(this);
    w->setGeometry(rect());
    setFocusProxy(w);
    // setParent hides a widget, so it has to be shown again.
    w->show();
}

void Control::resizeEvent(QResizeEvent* e) {
    if (m_inner) m_inner->setGeometry(QRect(QPoint(0, 0), e->size()));
    QWidget::resizeEvent(e);
}

Control* Control::LoadElement(int index) {
    QWidget* host = parentWidget();
    // Name() drops this element's own index: "List(0)" asked for index 3 makes "List(3)".
    const QString name = ArrayElementName(Name(), index);
    if (index < 0 || Index() < 0 || !host) return nullptr;
    // Direct children only: the same name inside another container is no clash.
    if (host->findChild<Control*>(name, Qt::FindDirectChildrenOnly)) return nullptr;
    Control* c = createSibling(host, name);
    c->m_runtime = true;
    c->setGeometry(geometry());
    c->setEnabled(isEnabled());
    c->m_tag = m_tag;
    c->setToolTip(toolTip());
    c->m_causesValidation = m_causesValidation;
    c->m_backColor = m_backColor;
    c->m_foreColor = m_foreColor;
    c->m_fontName = m_fontName;
    if (m_inner && c->m_inner) c->m_inner->setFont(m_inner->font());
    else if (!m_inner && !c->m_inner) c->setFont(font());
    c->applyColors();
    copyPropertiesTo(*c);
    // The explicit hide keeps the element hidden when its parent is shown later; Qt would
    // otherwise show it along with the parent.
    c->hide();
    return c;
}

bool UnloadElement(Control* c) {
    if (!c || !c->LoadedAtRunTime()) return false;
    c->hide();
    // Leaving the parent at once frees the name for LoadElement, while deleteLater lets a running
    // event handler of the control finish first.
    c->setParent(nullptr);
    c->deleteLater();
    return true;
}

}  // namespace nvforms
