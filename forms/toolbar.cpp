/*
 * Runs a strip of buttons whose state lives in plain Button objects, with a QToolButton as the
 * face of the clickable ones. Setters store a value, then call relayout where the size or place
 * may change, or refreshButton where only the look does. relayout refreshes the faces, takes one
 * common size from them and places the buttons in list order. Clicks come in through
 * Toolbar::pressed, which settles check and group state before raising ButtonClick, while raw
 * mouse presses on a face arrive through the event filter. m_inLayout keeps a layout from starting
 * inside another or during destruction.
 */
#include "forms/toolbar.h"

#include <algorithm>

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

#include "forms/core/twips.h"
#include "forms/mousecodes.h"

namespace nvforms {

namespace {

constexpr int kMarginPixels = 2;
// Also the width of a placeholder whose width was never set.
constexpr int kSeparatorPixels = 8;
constexpr int kMinButtonPixels = 22;

// No list, no image and an unknown key all give a null pixmap, which refreshButton tests for.
QPixmap pictureOf(ImageList* list, const KeyOrIndex& image) {
    if (!list || image.isNone()) return {};
    ListImage* li = list->ListImages().Item(image);
    return li ? li->Picture() : QPixmap();
}

}  // namespace

// --- ButtonMenu ----------------------------------------------------------------------------------

ButtonMenu::ButtonMenu(Button* parent, const QString& key, const QString& text)
    : m_parent(parent), m_key(key), m_text(text), m_action(new QAction(text)) {
    m_action->setObjectName(key);
    // The toolbar is the context object, so the connection ends with the toolbar or with the
    // action, whichever goes first.
    QObject::connect(m_action, &QAction::triggered, parent->owner(), [this] {
        Toolbar* bar = m_parent->owner();
        emit bar->ButtonMenuClick(this);
    });
    apply();
}

ButtonMenu::~ButtonMenu() {
    // The action was made without a parent, so this entry owns it. Deleting a QAction also takes
    // it out of the menus showing it.
    delete m_action;
}

void ButtonMenu::setText(const QString& text) {
    m_text = text;
    apply();
}
void ButtonMenu::setEnabled(bool on) {
    m_enabled = on;
    apply();
}
void ButtonMenu::setVisible(bool on) {
    m_visible = on;
    apply();
}

void ButtonMenu::apply() {
    const bool separator = m_text == QLatin1String("-");
    m_action->setSeparator(separator);
    // A separator with a text is drawn as a titled section: the "-" would show at its left.
    m_action->setText(separator ? QString() : m_text);
    m_action->setEnabled(m_enabled);
    m_action->setVisible(m_visible);
}

// --- ButtonMenus ---------------------------------------------------------------------------------

ButtonMenu* ButtonMenus::Add(int position, const QString& key, const QString& text) {
    ButtonMenu* m = m_list.add(position, key, [&] { return std::make_unique<ButtonMenu>(m_owner, key, text); });
    // The new entry may belong in the middle, so the menu is filled again in list order rather
    // than appended to.
    if (m) rebuildMenu();
    return m;
}

bool ButtonMenus::Remove(const KeyOrIndex& which) {
    // The entry is held here until the function returns, so its action outlives the rebuilding of
    // the menu.
    std::unique_ptr<ButtonMenu> gone = m_list.take(which);
    if (!gone) return false;
    rebuildMenu();
    return true;
}

void ButtonMenus::Clear() {
    m_list.clear();
    rebuildMenu();
}

void ButtonMenus::rebuildMenu() {
    QMenu* menu = m_owner->menu();
    if (!menu) return;
    // clear() deletes only actions the menu owns; these have no parent, so they survive and can be
    // added again.
    menu->clear();
    for (const auto& m : m_list) menu->addAction(m->action());
}

// --- Button --------------------------------------------------------------------------------------

Button::Button(Toolbar* owner, const QString& key, const QString& caption, int style, const KeyOrIndex& image)
    : m_owner(owner), m_key(key), m_caption(caption), m_image(image), m_style(style) {
    // Made for every style, so entries can be added before the button becomes a drop-down;
    // rebuildWidget attaches it only then.
    m_menu = new QMenu(owner);
    m_menu->setObjectName(key);
    // aboutToShow comes before the menu opens, so a handler can still change the entries.
    QObject::connect(m_menu, &QMenu::aboutToShow, owner, [this] { emit m_owner->ButtonDropDown(this); });
    rebuildWidget();
}

Button::~Button() {
    // The entries' actions go before the menu; the widgets may be inside their own signal.
    m_menus.Clear();
    // deleteLater leaves the menu and the widget alive until the event loop runs. Their lambdas
    // hold this Button, so they are disconnected now, before it is gone.
    QObject::disconnect(m_menu, nullptr, m_owner, nullptr);
    if (m_widget) {
        QObject::disconnect(m_widget, nullptr, m_owner, nullptr);
        m_widget->removeEventFilter(m_owner);
        m_widget->hide();
        m_widget->deleteLater();
    }
    m_menu->deleteLater();
}

void Button::rebuildWidget() {
    const bool wantsWidget = m_style != tbrSeparator && m_style != tbrPlaceholder;
    if (!wantsWidget) {
        // A separator or placeholder has no face. The menu and its entries stay, ready for a later
        // change back to a drop-down.
        if (m_widget) {
            m_widget->hide();
            m_widget->deleteLater();
            m_widget = nullptr;
        }
        return;
    }
    if (!m_widget) {
        m_widget = new QToolButton(m_owner);
        m_widget->setObjectName(m_key);
        m_widget->setAutoRaise(true);
        m_widget->installEventFilter(m_owner);
        // clicked, unlike toggled, is not raised by setChecked, so a value set in code causes no
        // ButtonClick.
        QObject::connect(m_widget, &QToolButton::clicked, m_owner, [this] { m_owner->pressed(this); });
    }
    m_widget->setCheckable(m_style == tbrCheck || m_style == tbrButtonGroup);
    m_widget->setPopupMode(m_style == tbrDropdown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    m_widget->setMenu(m_style == tbrDropdown ? m_menu : nullptr);
}

void Button::setCaption(const QString& caption) {
    m_caption = caption;
    // A full layout, because a longer caption can widen the common size and so move every button.
    m_owner->relayout();
}
void Button::setToolTipText(const QString& text) {
    m_toolTip = text;
    m_owner->refreshButton(this);
}
void Button::setImage(const KeyOrIndex& image) {
    m_image = image;
    m_owner->relayout();
}
void Button::setStyle(int style) {
    m_style = style;
    // Only check and group buttons can stay down, so any other style drops a pressed state.
    if (style != tbrCheck && style != tbrButtonGroup) m_value = tbrUnpressed;
    rebuildWidget();
    m_owner->relayout();
}
void Button::setVisible(bool on) {
    m_visible = on;
    m_owner->relayout();
}
void Button::setEnabled(bool on) {
    m_enabled = on;
    m_owner->refreshButton(this);
}

void Button::setValue(int value) {
    // Any value but tbrUnpressed counts as pressed, -1 included.
    m_value = value == tbrUnpressed ? tbrUnpressed : tbrPressed;
    if (m_value == tbrPressed && m_style == tbrButtonGroup) {
        // The other buttons of the same run of group buttons come up.
        const auto& list = m_owner->Buttons().list();
        // Index counts from 1 and slots from 0, so this button is slot m_index - 1 and its
        // neighbours are m_index - 2 and m_index. With a group at Index 3 to 5, pressing 4 walks
        // down from slot 2 and up from slot 4. A button of another style ends the walk, which is
        // how two groups are kept apart.
        for (int slot = m_index - 2; slot >= 0 && list.at(slot)->Style() == tbrButtonGroup; --slot)
            list.at(slot)->m_value = tbrUnpressed, m_owner->refreshButton(list.at(slot));
        for (int slot = m_index; slot < list.Count() && list.at(slot)->Style() == tbrButtonGroup; ++slot)
            list.at(slot)->m_value = tbrUnpressed, m_owner->refreshButton(list.at(slot));
    }
    m_owner->refreshButton(this);
}

int Button::Left() const { return PixelsToTwipsX(m_rect.x()); }
int Button::Top() const { return PixelsToTwipsY(m_rect.y()); }
int Button::Width() const { return PixelsToTwipsX(m_rect.width()); }
int Button::Height() const { return PixelsToTwipsY(m_rect.height()); }

void Button::setWidth(int twips) {
    if (m_style != tbrPlaceholder) return;
    // Clamped to 0 because a negative width means "never set" and would be laid out as a
    // separator's.
    m_placeholderPixels = std::max(0, TwipsToPixelsX(twips));
    m_owner->relayout();
}

// --- Buttons -------------------------------------------------------------------------------------

Button* Buttons::Add(int position, const QString& key, const QString& caption, int style, const KeyOrIndex& image) {
    Button* b = m_list.add(position, key, [&] { return std::make_unique<Button>(m_owner, key, caption, style, image); });
    if (b) m_owner->relayout();
    return b;
}

bool Buttons::Remove(const KeyOrIndex& which) {
    std::unique_ptr<Button> gone = m_list.take(which);
    if (!gone) return false;
    // Destroyed before the layout, so its face is hidden by the time the others move into its
    // place. Pointers to the button are dead from here on.
    gone.reset();
    m_owner->relayout();
    return true;
}

void Buttons::Clear() {
    m_list.clear();
    m_owner->relayout();
}

// --- Toolbar -------------------------------------------------------------------------------------

Toolbar::Toolbar(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
}

Toolbar::~Toolbar() {
    m_inLayout = true;  // the buttons' widgets die with this widget; no layout on the way
    // Clear ends in a relayout, which the flag turns into nothing. It runs here while the toolbar
    // the buttons refer to is still whole.
    m_buttons.Clear();
}

void Toolbar::watchList(nvforms::ImageList* list) {
    // One list may fill several roles or be set again; the unique connection keeps that to one
    // relayout per change.
    if (list) connect(list, &ImageList::changed, this, &Toolbar::relayout, Qt::UniqueConnection);
}

void Toolbar::setImageList(nvforms::ImageList* list) {
    // Held in a QPointer, so a list destroyed elsewhere reads as null and its pictures are simply
    // left out.
    m_images = list;
    watchList(list);
    relayout();
}
void Toolbar::setDisabledImageList(nvforms::ImageList* list) {
    m_disabledImages = list;
    watchList(list);
    relayout();
}
void Toolbar::setHotImageList(nvforms::ImageList* list) {
    m_hotImages = list;
    watchList(list);
    relayout();
}
void Toolbar::setOrientation(int orientation) {
    // Any value but vertical means horizontal; setTextAlignment falls back to the bottom in the
    // same way.
    m_orientation = orientation == cc3OrientationVertical ? cc3OrientationVertical : cc3OrientationHorizontal;
    relayout();
}
void Toolbar::setTextAlignment(int alignment) {
    m_textAlignment = alignment == tbrTextAlignRight ? tbrTextAlignRight : tbrTextAlignBottom;
    relayout();
}
void Toolbar::setWrappable(bool on) {
    m_wrappable = on;
    relayout();
}

int Toolbar::ButtonWidth() const { return PixelsToTwipsX(buttonPixels().width()); }
int Toolbar::ButtonHeight() const { return PixelsToTwipsY(buttonPixels().height()); }

QSize Toolbar::buttonPixels() const {
    // Every push button has the size of the largest one, as on a native toolbar.
    QSize size(kMinButtonPixels, kMinButtonPixels);
    // Width and height grow separately: hints of 30x24 and 24x40 give 30x40. Hidden buttons count
    // too, so hiding the widest one does not shrink the rest.
    for (const auto& b : m_buttons.list())
        if (b->widget()) size = size.expandedTo(b->widget()->sizeHint());
    return size;
}

void Toolbar::refreshButton(Button* b) {
    QToolButton* w = b->widget();
    if (!w) return;
    QIcon icon;
    // The main list decides: without a picture there, the disabled and hot lists are not
    // consulted.
    const QPixmap normal = pictureOf(m_images, b->Image());
    if (!normal.isNull()) {
        icon.addPixmap(normal, QIcon::Normal);
        QPixmap disabled = pictureOf(m_disabledImages, b->Image());
        // The item cannot be null here, since the normal picture was just found under the same
        // key.
        if (disabled.isNull()) disabled = m_images->ListImages().Item(b->Image())->disabledPicture();
        icon.addPixmap(disabled, QIcon::Disabled);
        const QPixmap hot = pictureOf(m_hotImages, b->Image());
        icon.addPixmap(hot.isNull() ? normal : hot, QIcon::Active);
        w->setIconSize(normal.size());
    }
    w->setIcon(icon);
    w->setText(b->Caption());
    // An empty caption gives icon only, even with no picture; the text alignment matters only when
    // there are both.
    w->setToolButtonStyle(b->Caption().isEmpty() ? Qt::ToolButtonIconOnly
                          : normal.isNull()      ? Qt::ToolButtonTextOnly
                          : m_textAlignment == tbrTextAlignRight ? Qt::ToolButtonTextBesideIcon
                                                                 : Qt::ToolButtonTextUnderIcon);
    w->setToolTip(b->ToolTipText());
    w->setEnabled(b->Enabled());
    w->setChecked(b->Value() == tbrPressed);
}

void Toolbar::relayout() {
    // Showing, hiding or moving widgets below may lead back here; such a nested call is dropped.
    if (m_inLayout) return;
    m_inLayout = true;
    // Faces first: their size hints follow from text, picture and style, and buttonPixels reads
    // them next.
    for (const auto& b : m_buttons.list()) refreshButton(b.get());
    const QSize size = buttonPixels();
    const bool vertical = m_orientation == cc3OrientationVertical;
    int x = kMarginPixels, y = kMarginPixels;
    for (const auto& b : m_buttons.list()) {
        if (!b->Visible()) {
            // A hidden button gets an empty rectangle at the current spot and takes no room.
            b->setRect(QRect(x, y, 0, 0));
            if (b->widget()) b->widget()->hide();
            continue;
        }
        int w = size.width(), h = size.height();
        if (b->Style() == tbrSeparator || (b->Style() == tbrPlaceholder && b->placeholderPixels() < 0)) {
            // Only the length along the strip shrinks; across it a separator keeps the full button
            // size.
            if (vertical) h = kSeparatorPixels;
            else w = kSeparatorPixels;
        } else if (b->Style() == tbrPlaceholder) {
            w = b->placeholderPixels();
        }
        if (vertical) {
            // A button too tall for the strip still goes at the top of a column; without the last
            // test it would first skip to another one.
            if (m_wrappable && y + h > height() - kMarginPixels && y > kMarginPixels)
                x += size.width(), y = kMarginPixels;
            b->setRect(QRect(x, y, w, h));
            y += h;
        } else {
            // At width 100 with buttons 30 wide, x runs 2, 32, 62; the fourth would end at 122,
            // past 98, so it starts a new row at x = 2.
            if (m_wrappable && x + w > width() - kMarginPixels && x > kMarginPixels)
                y += size.height(), x = kMarginPixels;
            b->setRect(QRect(x, y, w, h));
            x += w;
        }
        if (b->widget()) {
            b->widget()->setGeometry(b->rect());
            b->widget()->show();
        }
    }
    m_inLayout = false;
    // Separators have no widget and are painted by the toolbar, so it must repaint when they move.
    update();
}

Button* Toolbar::HitTest(double x, double y) const {
    const QPoint p(TwipsToPixelsX(x), TwipsToPixelsY(y));
    for (const auto& b : m_buttons.list())
        if (b->Visible() && b->rect().contains(p)) return b.get();
    return nullptr;
}

void Toolbar::pressed(Button* b) {
    if (b->Style() == tbrCheck) {
        // Toggles the stored value, not the widget's, which Qt has already flipped by the click;
        // setValue then brings the widget in line.
        b->setValue(b->Value() == tbrPressed ? tbrUnpressed : tbrPressed);
    } else if (b->Style() == tbrButtonGroup) {
        // Clicking a group button that is down makes Qt release it; this sets it down again and
        // releases its neighbours.
        b->setValue(tbrPressed);  // a pressed group button stays down
    }
    const QPointer<Toolbar> self(this);
    emit ButtonClick(b);  // the handler may remove the button: nothing of it is touched after
    // The handler may have deleted the toolbar itself, so no member is used before this test.
    if (!self) return;
    // The handler may have shown a dialog over the toolbar: the pointer left the button for the
    // dialog without the button being told, and it would stay drawn raised until the pointer
    // passes over it again. A button the pointer is not over now is drawn as left.
    const QPoint pointer = QCursor::pos();
    for (QToolButton* w : findChildren<QToolButton*>()) {
        // underMouse() is what Qt last noted, the rectangle test is where the pointer is now; only
        // buttons where the two disagree get the Leave.
        if (!w->underMouse() || w->rect().contains(w->mapFromGlobal(pointer))) continue;
        w->setAttribute(Qt::WA_UnderMouse, false);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(w, &leave);
        w->update();
    }
}

void Toolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool vertical = m_orientation == cc3OrientationVertical;
    for (const auto& b : m_buttons.list()) {
        if (!b->Visible() || b->Style() != tbrSeparator) continue;
        const QRect r = b->rect();
        p.setPen(palette().color(QPalette::Mid));
        // A Mid line with a Light one a pixel further on looks like a groove. In a horizontal bar,
        // an 8 pixel separator at x = 62 has them at 65 and 66.
        if (vertical) p.drawLine(r.left() + 2, r.center().y(), r.right() - 2, r.center().y());
        else p.drawLine(r.center().x(), r.top() + 2, r.center().x(), r.bottom() - 2);
        p.setPen(palette().color(QPalette::Light));
        if (vertical) p.drawLine(r.left() + 2, r.center().y() + 1, r.right() - 2, r.center().y() + 1);
        else p.drawLine(r.center().x() + 1, r.top() + 2, r.center().x() + 1, r.bottom() - 2);
    }
}

void Toolbar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Where rows or columns wrap depends on the toolbar's size.
    relayout();
}

bool Toolbar::emitMouse(QMouseEvent* e, QWidget* from, bool down) {
    const QPoint p = from->mapTo(this, e->position().toPoint());
    const int button = mouseButtonCode(e->button());
    const int shift = shiftCode(e->modifiers());
    const double x = PixelsToTwipsX(p.x()), y = PixelsToTwipsY(p.y());
    if (down) emit MouseDown(button, shift, x, y);
    else emit MouseUp(button, shift, x, y);
    // False lets the filtered event go on, so the button still handles its own press.
    return false;
}

// A press a button ignores (the right button) comes on to the toolbar; the filter told it already.
void Toolbar::mousePressEvent(QMouseEvent* e) {
    if (!childAt(e->position().toPoint())) emitMouse(e, this, true);
}
void Toolbar::mouseReleaseEvent(QMouseEvent* e) {
    if (!childAt(e->position().toPoint())) emitMouse(e, this, false);
}

bool Toolbar::eventFilter(QObject* watched, QEvent* e) {
    // Presses on a button reach the toolbar's mouse events too, in toolbar coordinates.
    auto* w = qobject_cast<QWidget*>(watched);
    // Positions are mapped from the child to the toolbar, so only direct children are reported
    // here.
    if (w && w->parentWidget() == this) {
        if (e->type() == QEvent::MouseButtonPress) return emitMouse(static_cast<QMouseEvent*>(e), w, true);
        if (e->type() == QEvent::MouseButtonRelease) return emitMouse(static_cast<QMouseEvent*>(e), w, false);
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace nvforms
