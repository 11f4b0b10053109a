#include "forms/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMap>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <utility>

#include "forms/buttons.h"
#include "forms/control.h"
#include "forms/core/twips.h"
#include "forms/formframe.h"
#include "forms/keyevents.h"

namespace nvforms {
using detail::frameOf;

namespace {

struct ModalHook {
    ModalHandler handler;
    int limitMs;
    ModalOverrun overrun;
};

QMap<QString, Forms::Factory>& factories() {
    static QMap<QString, Forms::Factory> m;
    return m;
}
std::vector<QPointer<Form>>& loadedList() {
    static std::vector<QPointer<Form>> v;
    return v;
}
QMap<QString, std::deque<ModalHook>>& modalHooks() {
    static QMap<QString, std::deque<ModalHook>> m;
    return m;
}
QPointer<Form> g_lastActivated;

void dropFromLoaded(const Form* f) {
    auto& v = loadedList();
    std::erase_if(v, [f](const QPointer<Form>& p) { return p.isNull() || p.data() == f; });
}

// The control a focus widget belongs to, within its window.
Control* owningControl(QWidget* w) {
    for (; w; w = w->parentWidget()) {
        if (auto* c = qobject_cast<Control*>(w)) return c;
        if (w->isWindow()) break;
    }
    return nullptr;
}

}  // namespace

// Validate follows the focus: the control losing it validates when the control taking it causes
// validation; a cancel puts the focus back. Then LostFocus of the form's control that had the
// focus and GotFocus of the one taking it; a window that is left and entered again keeps its
// control and raises neither. Nothing validates while a form closes. A widget of the form that is
// none of the runtime's controls (a slider) takes the focus as a control that causes validation.
void noteFocusChange(QWidget* old, QWidget* now) {
    Control* to = owningControl(now);
    Form* f = to ? to->form() : (now ? qobject_cast<Form*>(now->window()) : nullptr);
    if (!f || f->m_closing || f->m_validating) return;
    Control* from = owningControl(old);
    if (from && from != to && from->form() == f && (!to || to->CausesValidation())) {
        bool cancel = false;
        f->m_validating = true;
        emit from->Validate(cancel);
        f->m_validating = false;
        if (cancel) {
            f->m_validating = true;
            from->SetFocus();
            f->m_validating = false;
            // A mouse press that moved the focus to a button must not end in its click.
            if (auto* b = qobject_cast<CommandButton*>(to))
                QTimer::singleShot(0, b, [b] { b->releaseWithoutClick(); });
            return;
        }
    }
    QPointer<Control> before = f->m_active;
    if (before == to) return;
    f->m_active = to;
    if (before) emit before->LostFocus();
    // A LostFocus handler may have moved the focus on already.
    if (to && f->m_active == to) emit to->GotFocus();
}

Form* loadInstance(Form* f, const QString& name, bool separate) {
    if (!f) return nullptr;
    f->setObjectName(name);
    f->m_loaded = true;
    f->m_separate = separate;
    loadedList().emplace_back(f);
    f->Form_Load();
    return f;
}

Form* loadForm(const QString& name) {
    auto it = factories().find(name);
    if (it == factories().end()) return nullptr;
    return loadInstance(it.value()(), name, false);
}

void forceUnload(Form* f) { f->finishUnload(); }

Form::Form(QWidget* parent) : QWidget(parent, Qt::Window) {
    static const bool watching = [] {
        QObject::connect(qApp, &QApplication::focusChanged, qApp, &noteFocusChange);
        return true;
    }();
    (void)watching;
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("clientArea"));
    m_layout->addWidget(m_client);
}

Form::~Form() { dropFromLoaded(this); }

QMenuBar* Form::menuBar() {
    if (!m_menuBar) {
        m_menuBar = new QMenuBar(this);
        m_layout->setMenuBar(m_menuBar);
    }
    return m_menuBar;
}

int Form::WindowState() const {
    const Qt::WindowStates s = windowState();
    if (s & Qt::WindowMinimized) return vbMinimized;
    if (s & Qt::WindowMaximized) return vbMaximized;
    return vbNormal;
}

void Form::setWindowState(int state) {
    switch (state) {
    case vbMinimized: QWidget::setWindowState(Qt::WindowMinimized); break;
    case vbMaximized: QWidget::setWindowState(Qt::WindowMaximized); break;
    default: QWidget::setWindowState(Qt::WindowNoState); break;
    }
}

// The outer rectangle in pixels: as asked while the window has no frame yet.
QRect Form::outerPixels() const {
    const QRect frame = frameOf(*this);
    return QRect(m_pendingPos.value_or(frame.topLeft()), pendingSize().value_or(frame.size()));
}

// The outer size asked for while the window has no frame, unless the window was sized otherwise
// since (a layout, a direct resize): then the window's own size counts.
std::optional<QSize> Form::pendingSize() const {
    if (!m_pendingSize || size() != m_pendingClientSize) return std::nullopt;
    return m_pendingSize;
}

int Form::Left() const { return PixelsToTwipsX(outerPixels().x()); }
int Form::Top() const { return PixelsToTwipsY(outerPixels().y()); }
int Form::Width() const { return PixelsToTwipsX(outerPixels().width()); }
int Form::Height() const { return PixelsToTwipsY(outerPixels().height()); }
namespace {
// Set while a width or height alone is set: the Move that does it keeps the window's place as it
// is, and so does not place a window that nothing placed yet.
bool g_sizingOnly = false;
struct SizingOnly {
    SizingOnly() { g_sizingOnly = true; }
    ~SizingOnly() { g_sizingOnly = false; }
};
}  // namespace

void Form::setLeft(int t) { Move(t, Top()); }
void Form::setTop(int t) { Move(Left(), t); }
void Form::setWidth(int t) {
    const SizingOnly sizing;
    Move(Left(), Top(), t);
}
void Form::setHeight(int t) {
    const SizingOnly sizing;
    Move(Left(), Top(), -1, t);
}

namespace {
// Whether the window system has the window on the screen (a window manager, when there is one,
// has framed it by then).
bool exposed(const QWidget& w) { return w.windowHandle() && w.windowHandle()->isExposed(); }
}  // namespace

void Form::Move(int left, int top, int w, int h) {
    const QRect outer = outerPixels();
    const QPoint pos(TwipsToPixelsX(left), TwipsToPixelsY(top));
    const bool sized = w >= 0 || h >= 0;
    const QSize size(w < 0 ? outer.width() : std::max(0, TwipsToPixelsX(w)),
                     h < 0 ? outer.height() : std::max(0, TwipsToPixelsY(h)));
    // A window not on the screen yet may still get a frame (unless the window system told it
    // already): keep what was asked and give it to the window once it is exposed, when the frame is
    // known. Until then the window goes where asked as well as it can without its frame.
    const bool frameKnown = frameOf(*this) != geometry();
    if (!exposed(*this) && !frameKnown) {
        // Sizing a window that nothing placed yet (a layout setting its height) does not place it:
        // it still opens where a window nothing placed opens.
        const bool placing = !g_sizingOnly || m_pendingPos || testAttribute(Qt::WA_Moved);
        if (placing) m_pendingPos = pos;
        if (sized) {
            m_pendingSize = size;
            sizeFromCode([&] { resize(size); });
            m_pendingClientSize = this->size();
        }
        if (placing) move(pos);
        watchExposure();
        return;
    }
    m_pendingPos.reset();
    m_pendingSize.reset();
    placeOuter(pos, sized ? std::optional<QSize>(size) : std::nullopt);
}

// Puts the frame's top left at pos and, when asked, makes the outer size size: the client
// rectangle that gives them, with the frame as the window system has it now, set in one step.
void Form::placeOuter(QPoint pos, std::optional<QSize> size) {
    const QRect frame = frameOf(*this), client = geometry();
    QRect target = client;
    if (size) {
        const QSize border = frame.size() - client.size();
        target.setSize(QSize(std::max(0, size->width() - border.width()), std::max(0, size->height() - border.height())));
    }
    target.moveTopLeft(pos + (client.topLeft() - frame.topLeft()));
    sizeFromCode([&] { setGeometry(target); });
}

// Gives the placement asked for before the window was on the screen to the window and its frame,
// now that the frame is known; a maximised or minimised window keeps it for its normal state.
void Form::applyPendingOuter() {
    if ((!m_pendingPos && !pendingSize()) || WindowState() != vbNormal) return;
    const std::optional<QPoint> pos = std::exchange(m_pendingPos, std::nullopt);
    const std::optional<QSize> size = pendingSize();
    m_pendingSize.reset();
    placeOuter(pos.value_or(frameOf(*this).topLeft()), size);
}

// The first exposure after a placement was asked for applies it. A window gets its handle when it
// is first shown (and a new one when an owner is given to it), so showing watches again.
void Form::watchExposure() {
    if (QWindow* handle = windowHandle()) {
        handle->removeEventFilter(this);
        handle->installEventFilter(this);
    }
}

// Every showing watches for the window coming on the screen: a placement asked for before is
// given to it then, and the window is kept on the screen.
void Form::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    watchExposure();
}

// The client area is the window less the menu bar; a hidden window lays out only when shown, so
// this is computed rather than read from the client widget.
int Form::menuBarHeight() const {
    if (!m_menuBar) return 0;
    return m_menuBar->isVisible() ? m_menuBar->height() : m_menuBar->sizeHint().height();
}

int Form::ScaleWidth() const { return PixelsToTwipsX(width()); }
int Form::ScaleHeight() const { return PixelsToTwipsY(std::max(0, height() - menuBarHeight())); }

void Form::setClientSize(int w, int h) {
    m_pendingSize.reset();
    sizeFromCode([&] { resize(TwipsToPixelsX(w), TwipsToPixelsY(h) + menuBarHeight()); });
}

bool Form::fixedBorder() const { return m_borderStyle == vbFixedSingle || m_borderStyle == vbFixedDouble; }

void Form::setBorderStyle(int style) {
    const bool wasFixed = fixedBorder();
    m_borderStyle = style;
    if (fixedBorder()) {
        setFixedSize(size());
    } else if (wasFixed) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

// A fixed border holds the window at the size code gives it: the window manager is told the one
// size it may have, and code sizing the window tells it the new one.
void Form::sizeFromCode(const std::function<void()>& body) {
    if (!fixedBorder()) {
        body();
        return;
    }
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    body();
    setFixedSize(size());
}

Control* Form::ActiveControl() const { return m_active.data(); }

bool Form::validateBeforeClick(CommandButton* button) {
    Control* active = m_active.data();
    if (!active || active == button || !button->CausesValidation() || m_closing) return true;
    bool cancel = false;
    m_validating = true;
    emit active->Validate(cancel);
    m_validating = false;
    if (cancel) {
        m_validating = true;
        active->SetFocus();
        m_validating = false;
    }
    return !cancel;
}

void Form::raiseActivate() {
    g_lastActivated = this;
    Form_Activate();
    emit Activate();
}

// Owned by another window: a new native window, so the place (if code gave one) and the size are
// carried over. A window that no code placed is not given one here: placing it at its old client
// position would put a window manager's title bar above the screen's top edge.
void Form::takeOwner(QWidget* owner) {
    const bool placed = testAttribute(Qt::WA_Moved);
    const QPoint at = pos();
    const QSize client = size();
    setParent(owner, Qt::Window);
    resize(client);
    if (placed) move(at);
}

// The outer rectangle centred on the owner's; a frame not known yet is taken as the owner's.
void Form::centreOn(QWidget* owner) {
    const auto* ownerForm = qobject_cast<const Form*>(owner);
    const QRect around = ownerForm ? ownerForm->outerPixels() : frameOf(*owner);
    QSize outer = outerPixels().size();
    if (!exposed(*this)) outer += frameOf(*owner).size() - owner->geometry().size();
    const QPoint at = around.center() - QPoint(outer.width() / 2, outer.height() / 2);
    Move(PixelsToTwipsX(at.x()), PixelsToTwipsY(at.y()));
}

namespace {
// The window a modal window shown without an owner belongs to: the modal one on top, else the
// active one, else the form activated last.
QWidget* activeOwnerFor(const QWidget* shown, QWidget* lastActivated) {
    for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow(), lastActivated})
        if (w && w->window() != shown && w->isVisible()) return w->window();
    return nullptr;
}

}  // namespace

// The outer rectangle centred on the screen's work area.
void Form::centreOnScreen() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    const QSize outer = outerPixels().size();
    const QPoint at = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
    Move(PixelsToTwipsX(std::max(area.left(), at.x())), PixelsToTwipsY(std::max(area.top(), at.y())));
}

// A modal or owned window is a dialog to the window manager: a title, a system menu and a close
// box, no minimise or maximise. A window with a fixed border cannot be maximised. A borderless
// window keeps its own flags. A new frame kind is a new native window: place and size carry over.
void Form::applyFrameKind(bool dialog) {
    if (windowFlags().testFlag(Qt::FramelessWindowHint)) return;
    const int kind = dialog ? 1 : fixedBorder() ? 2 : 0;
    if (kind == m_frameKind) return;
    m_frameKind = kind;
    Qt::WindowFlags flags = Qt::Window;
    if (kind != 0) {
        flags = (dialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (!dialog) flags |= Qt::WindowMinimizeButtonHint;
    }
    const bool placed = testAttribute(Qt::WA_Moved);
    const QPoint at = pos();
    const QSize client = size();
    setWindowFlags(flags);
    sizeFromCode([&] { resize(client); });
    if (placed) move(at);
}

// Before a window is shown: its frame kind, and, the first time, its place when no code gave one.
void Form::prepareFirstShow(bool modal, QWidget* owner) {
    applyFrameKind(modal || parentWidget());
    const bool first = !m_shownBefore;
    m_shownBefore = true;
    if (!first || m_startUpPosition == vbStartUpManual || testAttribute(Qt::WA_Moved) || m_pendingPos) return;
    QWidget* around = owner;
    if (!around && parentWidget()) around = parentWidget()->window();
    if (!around && modal) around = activeOwnerFor(this, g_lastActivated.data());
    if (around && around->isVisible()) centreOn(around);
    else centreOnScreen();
}

void Form::Show(int modal, QWidget* owner) {
    if (!m_loaded) return;
    QWidget* ownerWindow = owner && owner->window() != this ? owner->window() : nullptr;
    if (ownerWindow && parentWidget() != ownerWindow) takeOwner(ownerWindow);
    if (ownerWindow && !ownerWindow->isVisible() && !isVisible()) m_shownBeforeOwner = true;
    if (!isVisible()) prepareFirstShow(modal == vbModal, ownerWindow);
    if (modal == vbModal) {
        runModal();
        return;
    }
    show();
    raise();
    activateWindow();
    raiseActivate();
}

void Form::runModal() {
    QPointer<Form> self(this);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    auto& hooks = modalHooks()[objectName()];
    if (!hooks.empty()) {
        ModalHook hook = std::move(hooks.front());
        hooks.pop_front();
        const QString name = objectName();
        QObject::connect(&limit, &QTimer::timeout, &loop, [self, name, overrun = hook.overrun] {
            if (!self || !self->m_modalLoop) return;
            if (overrun) overrun(name);
            else qWarning("modal form %s still open after its limit", qPrintable(name));
            forceUnload(self);
        });
        limit.start(hook.limitMs);
        QTimer::singleShot(0, &loop, [self, h = std::move(hook.handler)] {
            if (self && self->m_modalLoop && h) h(*self);
        });
    }
    QEventLoop* outer = m_modalLoop;
    m_modalLoop = &loop;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    raiseActivate();
    if (self && isVisible() && m_loaded) loop.exec();
    if (!self) return;
    m_modalLoop = outer;
    setWindowModality(Qt::NonModal);
    deleteWhenFreeWithOwners();
}

void Form::Hide() {
    hide();
    if (m_modalLoop) m_modalLoop->quit();
}

bool Form::Unload() { return unloadWith(vbFormCode); }

bool Form::unloadWith(int mode) {
    if (!m_loaded) return true;
    int cancel = 0;
    Form_QueryUnload(cancel, mode);
    emit QueryUnload(cancel, mode);
    if (cancel) return false;
    // Owned forms go first; one that refuses keeps its owner loaded too.
    for (Form* owned : Forms::loaded())
        if (owned != this && owned->parentWidget() == this && !owned->unloadWith(vbFormOwner)) return false;
    Form_Unload(cancel);
    if (cancel) return false;
    finishUnload();
    return true;
}

void Form::finishUnload() {
    if (!m_loaded) return;
    m_loaded = false;
    m_closing = true;
    dropFromLoaded(this);
    hide();
    if (m_modalLoop) m_modalLoop->quit();
    m_deletePending = true;
    deleteWhenFree();
}

// An unloaded form goes once no modal loop and no handler waiting on it or on a form it owns is
// left: the code below them on the stack still uses it when they return. Owned forms are its
// children, so destroying it would take them along.
void Form::deleteWhenFree() {
    if (!m_deletePending || inUse()) return;
    if (!m_deletionHeld) {
        deleteLater();
        return;
    }
    // The toolkit takes a deletion it has already delivered once as still under way and drops a
    // second request, so the one held back is carried out from the application's own queue.
    m_deletionHeld = false;
    QTimer::singleShot(0, qApp, [self = QPointer<Form>(this)] {
        if (self && !self->inUse()) delete self.data();
        else if (self) self->m_deletionHeld = true, self->deleteWhenFree();
    });
}

// Its owners may have waited for this form's handler or modal loop to end.
void Form::deleteWhenFreeWithOwners() {
    for (QWidget* w = this; w; w = w->parentWidget())
        if (Form* f = qobject_cast<Form*>(w)) f->deleteWhenFree();
}

bool Form::inUse() const {
    if (m_modalLoop || m_waitingHandlers > 0) return true;
    const QList<Form*> owned = findChildren<Form*>();
    return std::any_of(owned.begin(), owned.end(), [](const Form* f) { return f->m_modalLoop || f->m_waitingHandlers > 0; });
}

// A deletion asked for while nothing used the form can reach a nested loop that a handler started
// after it (the handler of a timer tick or a queued event run during the close): it waits, and the
// last guard to go asks for it again.
bool Form::event(QEvent* e) {
    if (e->type() == QEvent::DeferredDelete && inUse()) {
        m_deletionHeld = true;
        return true;
    }
    return QWidget::event(e);
}

Form* FormOf(QObject* object) {
    for (QObject* o = object; o; o = o->parent())
        if (auto* form = qobject_cast<Form*>(o)) return form;
    return nullptr;
}

WaitGuard::WaitGuard(Form* form) : m_form(form) {
    if (m_form) ++m_form->m_waitingHandlers;
}

WaitGuard::~WaitGuard() {
    if (!m_form) return;
    --m_form->m_waitingHandlers;
    m_form->deleteWhenFreeWithOwners();
}

// A window that goes while it has the keyboard gives it to its owner, as the program's own choice:
// left to the window system, the keyboard would go to whichever window it puts next, perhaps
// another program's box shown without the keyboard beside this one. It is asked for before the
// window goes: asked after, it comes later than the window system's own choice and is refused.
// (The owner counts as active while its owned window is, so it is asked for directly.)
void Form::setVisible(bool visible) {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!visible && isWindow() && isVisible() && isActiveWindow() && owner && owner->isVisible() &&
        !owner->isMinimized())
        if (QWindow* handle = owner->windowHandle()) handle->requestActivate();
    QWidget::setVisible(visible);
}

void Form::closeEvent(QCloseEvent* e) {
    const int mode = std::exchange(m_closeFromOutside, false) ? vbAppTaskManager : vbFormControlMenu;
    if (!m_loaded || unloadWith(mode)) e->accept();
    else e->ignore();
}

void Form::CloseFromOutside() {
    m_closeFromOutside = true;
    if (QWindow* window = windowHandle()) {
        QCloseEvent close;
        QCoreApplication::sendEvent(window, &close);
    } else {
        close();
    }
}

void Form::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Form_Resize();
    emit Resize();
}

// A window this one owns is its child for the toolkit: its buttons are its own, not this one's.
CommandButton* Form::buttonFor(bool wantDefault) const {
    for (CommandButton* b : findChildren<CommandButton*>()) {
        if (b->window() != this || !b->isVisibleTo(const_cast<Form*>(this)) || !b->isEnabled()) continue;
        if (wantDefault ? b->Default() : b->Cancel()) return b;
    }
    return nullptr;
}

// Enter presses the focused button or else the default button; Escape the cancel button: of this
// window alone.
void Form::keyPressEvent(QKeyEvent* e) {
    CommandButton* target = nullptr;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        target = qobject_cast<CommandButton*>(owningControl(focusWidget()));
        if (!target) target = buttonFor(true);
    } else if (e->key() == Qt::Key_Escape) {
        target = buttonFor(false);
    }
    if (!target) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    target->press();
}

void Form::setKeyPreview(bool on) {
    if (on == m_keyPreview) return;
    m_keyPreview = on;
    // Keys go to the focus widget first; only the application sees them before it does.
    if (on) qApp->installEventFilter(this);
    else qApp->removeEventFilter(this);
}

void Form::setPicture(const QImage& picture) {
    if (m_picture.isNull() && !picture.isNull()) m_client->installEventFilter(this);
    m_picture = picture;
    m_client->update();
}

// The form's key events for a key its focus widget is about to get (not again while the key goes
// up to the widget's parents).
bool Form::previewKey(QObject* receiver, QKeyEvent* e) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus || receiver != focus || focus->window() != this) return false;
    const KeyHandlers handlers{
        [this](int& code, int shift) {
            Form_KeyDown(code, shift);
            emit KeyDown(code, shift);
        },
        [this](int& ascii) {
            Form_KeyPress(ascii);
            emit KeyPress(ascii);
        },
        [this](int& code, int shift) {
            Form_KeyUp(code, shift);
            emit KeyUp(code, shift);
        }};
    return RaiseKeyEvents(this, receiver, e, handlers);
}

bool Form::eventFilter(QObject* watched, QEvent* e) {
    if (watched == windowHandle() && e->type() == QEvent::Expose && exposed(*this)) {
        windowHandle()->removeEventFilter(this);
        applyPendingOuter();
        keepOnScreen();
        keepOwnedAbove();
        return false;
    }
    if (watched == m_client && e->type() == QEvent::Paint && !m_picture.isNull()) {
        QPainter p(m_client);
        p.drawImage(0, 0, m_picture);
        return false;
    }
    if (m_keyPreview && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease))
        return previewKey(watched, static_cast<QKeyEvent*>(e));
    return QWidget::eventFilter(watched, e);
}

void Form::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && g_lastActivated != this) raiseActivate();
    // Restored from minimised or maximised: back on the screen once the window system has it there.
    if (e->type() == QEvent::WindowStateChange && WindowState() == vbNormal &&
        (static_cast<QWindowStateChangeEvent*>(e)->oldState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        QTimer::singleShot(0, this, [this] { keepOnScreen(); });
}

namespace Forms {
void Register(const QString& name, Factory make) { factories().insert(name, std::move(make)); }
bool IsRegistered(const QString& name) { return factories().contains(name); }

Form* find(const QString& name) {
    for (const QPointer<Form>& f : loadedList())
        if (f && !f->separateInstance() && f->objectName() == name) return f.data();
    return nullptr;
}

Form* LoadNew(const QString& name, Factory make) { return make ? loadInstance(make(), name, true) : nullptr; }

Form* get(const QString& name) {
    if (Form* f = find(name)) return f;
    return loadForm(name);
}

std::vector<Form*> loaded() {
    std::vector<Form*> out;
    for (const QPointer<Form>& f : loadedList())
        if (f) out.push_back(f.data());
    return out;
}

int Count() { return static_cast<int>(loaded().size()); }
Form* lastActivated() {
    Form* f = g_lastActivated.data();
    return f && f->IsLoaded() && f->isVisible() ? f : nullptr;
}
}  // namespace Forms

void onModal(const QString& name, ModalHandler handler, int limitMs, ModalOverrun overrun) {
    modalHooks()[name].push_back(ModalHook{std::move(handler), limitMs, std::move(overrun)});
}

int pendingModalHandlers() {
    int n = 0;
    for (const auto& q : modalHooks()) n += static_cast<int>(q.size());
    return n;
}

void clearModalHandlers() { modalHooks().clear(); }

}  // namespace nvforms
