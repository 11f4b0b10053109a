/*
 * Builds menus from named objects, each with a QAction that sits in the form's menu bar or in the
 * drop-down of its parent. The object tree mirrors the menu tree: the QObject parent decides where
 * placeIn puts the action, and FindMenu searches the form's descendants by name. Elements of a
 * menu array carry their index in that name, and LoadElement adds further ones at run time.
 * Choosing an entry and opening a drop-down both end in Click, and PopupMenu keeps to this when
 * the prompter answers instead of a pop-up on screen.
 */
#include "forms/menus.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include "forms/control.h"
#include "forms/core/twips.h"
#include "forms/form.h"
#include "forms/prompter.h"

namespace nvforms {
namespace {
const QString kSeparatorCaption = QStringLiteral("-");

const QRegularExpression& menuArrayNamePattern() {
    // "item(3)" gives "item" and "3". The first group is greedy and the pattern is anchored at the
    // end, so of several bracketed numbers the last is the index.
    static const QRegularExpression re(QStringLiteral("^(.*)\\((\\d+)\\)$"));
    return re;
}
}  // namespace

// The action belongs to the form, not to this object, so deleting a Menu leaves it behind;
// UnloadMenu deletes it separately.
Menu::Menu(QObject* parent, Form* form, const QString& name) : QObject(parent), m_form(form), m_action(new QAction(form)) {
    setObjectName(name);
    connect(m_action, &QAction::triggered, this, [this] {
        // A chosen entry keeps its check mark as the code set it.
        m_action->setChecked(m_checked);
        emit Click();
    });
}

QString Menu::Name() const {
    const auto m = menuArrayNamePattern().match(objectName());
    return m.hasMatch() ? m.captured(1) : objectName();
}

int Menu::Index() const {
    const auto m = menuArrayNamePattern().match(objectName());
    return m.hasMatch() ? m.captured(2).toInt() : -1;
}

void Menu::setCaption(const QString& caption) {
    m_caption = caption;
    const bool separator = caption == kSeparatorCaption;
    m_action->setSeparator(separator);
    // A separator with a text is drawn as a titled section: the "-" would show at its left.
    m_action->setText(separator ? QString() : caption);
    if (m_sub) m_sub->setTitle(caption);
}

void Menu::setChecked(bool on) {
    m_checked = on;
    // A mark shows only on a checkable action, so this comes first. Once checkable, the entry
    // stays so when unchecked.
    m_action->setCheckable(on || m_action->isCheckable());
    m_action->setChecked(on);
}

bool Menu::Enabled() const { return m_action->isEnabled(); }
void Menu::setEnabled(bool on) { m_action->setEnabled(on); }
bool Menu::Visible() const { return m_action->isVisible(); }
void Menu::setVisible(bool on) { m_action->setVisible(on); }
QString Menu::Shortcut() const { return m_action->shortcut().toString(QKeySequence::PortableText); }
bool Menu::IsSeparator() const { return m_action->isSeparator(); }

QMenu* Menu::ensureSubMenu() {
    // Made on first need, so an entry without children has no drop-down and subMenu() stays null.
    if (!m_sub) {
        m_sub = new QMenu(m_caption, m_form);
        m_sub->setObjectName(objectName() + QStringLiteral("_dropdown"));
        m_action->setMenu(m_sub);
        connect(m_sub, &QMenu::aboutToShow, this, &Menu::Click);
    }
    return m_sub;
}

// Puts the action into the parent's drop-down (or the bar) before another action, or at the end.
void Menu::placeIn(QAction* before) {
    QWidget* host = nullptr;
    if (Menu* p = parentMenu()) host = p->ensureSubMenu();
    else host = m_form->menuBar();
    // A null before appends the action.
    host->insertAction(before, m_action);
    // Shortcuts work while the window is active, wherever the entry sits.
    m_form->addAction(m_action);
}

Menu* AddMenu(Form* form, Menu* parent, const QString& name, const QString& caption, const QString& shortcut) {
    // With the form as QObject parent, parentMenu() is null and placeIn chooses the menu bar.
    auto* m = new Menu(parent ? static_cast<QObject*>(parent) : form, form, name);
    m->setCaption(caption);
    if (!shortcut.isEmpty()) m->m_action->setShortcut(QKeySequence::fromString(shortcut, QKeySequence::PortableText));
    m->placeIn(nullptr);
    return m;
}

Menu* FindMenu(const Form* form, const QString& name) { return form ? form->findChild<Menu*>(name) : nullptr; }

Menu* Menu::LoadElement(int index) {
    if (Index() < 0 || index < 0 || FindMenu(m_form, ArrayElementName(Name(), index))) return nullptr;
    // After the group's last element: before the action that follows it.
    QObject* owner = parent();
    Menu* last = this;
    // Children come in the order they were added, so the last match is the newest element, not
    // necessarily the highest index. Direct children only, to leave out entries deeper down.
    for (Menu* sibling : owner->findChildren<Menu*>(Qt::FindDirectChildrenOnly))
        if (sibling->Name() == Name()) last = sibling;
    const QList<QAction*> actions = parentMenu() ? parentMenu()->ensureSubMenu()->actions() : m_form->menuBar()->actions();
    const qsizetype at = actions.indexOf(last->m_action);
    // With actions A(0), A(1), Exit, a new A(2) goes before Exit; if A(1) were the last action,
    // before would be null.
    QAction* before = at >= 0 && at + 1 < actions.size() ? actions[at + 1] : nullptr;

    auto* m = new Menu(owner, m_form, ArrayElementName(Name(), index));
    m->m_runtime = true;
    m->setCaption(m_caption);
    m->setEnabled(Enabled());
    m->setVisible(Visible());
    m->placeIn(before);
    return m;
}

bool UnloadMenu(Menu* menu) {
    if (!menu || !menu->LoadedAtRunTime()) return false;
    // Deleting the action also takes it out of the menu and the form.
    delete menu->action();
    menu->deleteLater();
    // deleteLater keeps the object until the event loop runs; without a parent, FindMenu no longer
    // finds it, so the same index can be loaded again at once.
    menu->setParent(nullptr);
    return true;
}

void PopupMenu(Form* form, Menu* menu, int xTwips, int yTwips) {
    if (!form || !menu || !menu->subMenu()) return;
    PopupRequest request{menu->objectName().toStdString(), {}};
    std::vector<Menu*> choosable;
    for (Menu* entry : menu->findChildren<Menu*>(Qt::FindDirectChildrenOnly)) {
        // The prompter is offered just what a user could choose on screen.
        if (entry->IsSeparator() || !entry->Enabled() || !entry->Visible()) continue;
        choosable.push_back(entry);
        request.entries.push_back(entry->objectName().toStdString());
    }
    if (const std::optional<PopupAnswer> answer = prompter().popupMenu(request)) {
        emit menu->Click();  // opening, as the drop-down's aboutToShow gives on screen
        // A dismissed pop-up has still been opened, so the menu's own Click comes before this
        // test.
        if (answer->status != PromptStatus::Accepted) return;
        for (Menu* entry : choosable)
            if (entry->objectName().toStdString() == answer->entry) entry->action()->trigger();
        return;
    }
    const QPoint at = form->clientArea()->mapToGlobal(QPoint(TwipsToPixelsX(xTwips), TwipsToPixelsY(yTwips)));
    // Blocks until the pop-up closes; aboutToShow raises the menu's Click.
    menu->subMenu()->exec(at);
}

}  // namespace nvforms
