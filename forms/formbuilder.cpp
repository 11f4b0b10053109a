/*
 * Turns a form table into live Qt objects and connects them to the window's code. Rows are
 * checked, then made in table order by the factory looked up for each row's kind, and the
 * resulting list of built controls drives tab order, member binding and event binding. Events
 * reach handlers through small relay objects that receive Qt signals by method index. Whatever
 * does not fit raises a FormSpecError and ends the build. Two process-wide registries, one of
 * kinds and one of forms, live in function-local statics, so they can be used while other static
 * objects are still being constructed.
 */
#include "forms/formbuilder.h"

#include <QMetaMethod>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "forms/control.h"
#include "forms/core/twips.h"
#include "forms/fontmap.h"
#include "forms/linecontrol.h"
#include "forms/form.h"
#include "forms/formkinds.h"
#include "forms/stringtable.h"

namespace nvforms {
namespace {

// The first caller fills the table with the runtime's kinds, so a later RegisterKind for the same
// key replaces the built-in factory. The filling function gets the table as an argument: going
// through RegisterKind there would re-enter this call_once and hang. std::less<> lets find take a
// string_view without building a string.
std::map<std::string, KindFactory, std::less<>>& kinds() {
    static std::map<std::string, KindFactory, std::less<>> table;
    static std::once_flag once;
    std::call_once(once, [] { registerRuntimeKinds(table); });
    return table;
}

std::string inQuotes(std::string_view s) { return "'" + std::string(s) + "'"; }

// Being noreturn, it can end functions such as hostOfContainer that have no value to return on
// their error paths.
[[noreturn]] void fail(const FormSpec& spec, const std::string& what) {
    throw FormSpecError("form " + std::string(spec.name) + ": " + what);
}

// Calls a handler when the signal it is connected to is raised. A relay has one method of its own
// past QObject's, which Qt calls through qt_metacall with the signal's arguments.
class EventRelay final : public QObject {
public:
    // The relay is a child of the window object, which therefore deletes it. The index is the
    // array element's, or -1 for a control outside an array, and is handed to the handler's
    // wrapper unchanged.
    EventRelay(QObject* self, QObject* control, std::function<void(QObject*, void**, int)> invoke, int index)
        : QObject(self), m_self(self), m_control(control), m_invoke(std::move(invoke)), m_index(index) {}

    // The slot number given to Qt is the first one past QObject's own methods, which qt_metacall
    // sees as id 0 once the base class has subtracted its count. The direct connection runs the
    // handler inside the emit, so the argument pointers are still valid and a value written
    // through a reference argument reaches the sender.
    bool attach(int signalIndex) {
        return QMetaObject::connect(m_control, signalIndex, this, QObject::staticMetaObject.methodCount(),
                                    Qt::DirectConnection);
    }

    // Follows Qt's convention: the base call takes its own methods and returns the remaining id,
    // negative when it handled the call. Subtracting 1 on return accounts for the relay's single
    // method.
    int qt_metacall(QMetaObject::Call call, int id, void** args) override {
        id = QObject::qt_metacall(call, id, args);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod) return id;
        if (id == 0) {
            // The handler may wait, and its form be closed meanwhile: the form stays until it returns.
            const WaitGuard guard(FormOf(m_self));
            m_invoke(m_self, args, m_index);
        }
        return id - 1;
    }

private:
    QObject* m_self;
    QObject* m_control;
    std::function<void(QObject*, void**, int)> m_invoke;
    int m_index;
};

// Whether the signal's parameter p has that type. A parameter passed by reference ("bool&": an
// argument a handler may set) carries no meta type of its own, so its type name is compared.
bool sameType(const QMetaMethod& m, int p, QMetaType type) {
    if (m.parameterMetaType(p) == type) return true;
    QByteArray name = m.parameterTypes().at(p);
    // The signal's "bool&" becomes "bool", which then equals the normalized name of the handler's
    // bool.
    if (name.endsWith('&')) name.chop(1);
    return !name.isEmpty() && name == QMetaObject::normalizedType(type.name());
}

// The signal of that name whose leading parameters are the handler's.
int findSignal(const QObject* control, const char* event, const std::vector<QMetaType>& params) {
    const QMetaObject* meta = control->metaObject();
    // The search starts at index 0, so base class signals come first and the first fit wins. The
    // returned index is absolute, as attach needs. Only leading parameters are compared: a handler
    // taking (int) fits a signal (int, int), and a handler without parameters fits the first
    // signal of that name.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() != QMetaMethod::Signal || m.name() != event) continue;
        if (static_cast<std::size_t>(m.parameterCount()) < params.size()) continue;
        bool same = true;
        for (std::size_t p = 0; p < params.size() && same; ++p)
            same = sameType(m, static_cast<int>(p), params[p]);
        if (same) return i;
    }
    return -1;
}

// Used after findSignal has failed, to tell an unknown event from one whose parameters differ.
bool raisesEvent(const QObject* control, const char* event) {
    const QMetaObject* meta = control->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == QMetaMethod::Signal && meta->method(i).name() == event) return true;
    return false;
}

// Entry i of the built list belongs to spec.rows[i]; applyTabOrder relies on that. The kind is a
// view into the table, so the list must not outlive it.
struct Built {
    std::string name;
    int index;  // array index, -1 outside an array
    QObject* object;
    std::string_view kind;
};

// Name, size and bold go through the font mapping first. The other styles are then set on a copy
// of the resulting font, so the mapped family and size are kept. A row without a font name is left
// alone, styles included.
void applyFont(QObject* obj, const FontSpec& font) {
    if (font.name.empty()) return;
    const QString name = QString::fromUtf8(font.name.data(), static_cast<qsizetype>(font.name.size()));
    QWidget* target = nullptr;
    if (auto* c = qobject_cast<Control*>(obj)) {
        c->setFontByName(name, font.size, font.bold);
        target = c->inner() ? c->inner() : c;
    } else if (auto* w = qobject_cast<QWidget*>(obj)) {
        w->setFont(MapFont(name, font.size, font.bold));
        target = w;
    }
    if (!target || !(font.italic || font.underline || font.strikethrough)) return;
    QFont f = target->font();
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    f.setStrikeOut(font.strikethrough);
    target->setFont(f);
}

void applyCommon(const FormSpec& spec, QObject* obj, const ControlRow& row) {
    auto* w = qobject_cast<QWidget*>(obj);
    if (!w) return;
    auto* c = qobject_cast<Control*>(obj);
    // Only the intrinsic controls carry OLE colours; a colour given to another kind would be lost.
    if (!c && (row.foreColor || row.backColor))
        fail(spec, "control " + inQuotes(row.name) + " (" + std::string(row.kind) + "): the kind has no colours");
    // A negative size means "keep" to PlaceTwips, but a line has no size to keep, so it is clamped
    // to 0. A line at left 100, top 200 with width 1200 and height 0 runs from (100, 200) to
    // (1300, 200).
    if (row.hasRect) {
        // A line's rectangle is the one its two points span: from (left, top) to (left + width,
        // top + height), so a width of 0 is an upright line and a height of 0 a level one.
        if (auto* line = qobject_cast<Line*>(obj))
            line->setPoints(row.rect.left, row.rect.top, row.rect.left + std::max(0, row.rect.width),
                            row.rect.top + std::max(0, row.rect.height));
        else if (c) c->Move(row.rect.left, row.rect.top, row.rect.width, row.rect.height);
        else PlaceTwips(w, row.rect);
    }
    applyFont(obj, row.font);
    if (c && row.foreColor) c->setForeColor(*row.foreColor);
    if (c && row.backColor) c->setBackColor(*row.backColor);
    if (!row.toolTip.empty())
        w->setToolTip(QString::fromUtf8(row.toolTip.data(), static_cast<qsizetype>(row.toolTip.size())));
    // Only the off states are written; an enabled, visible row keeps whatever state its factory
    // left.
    if (!row.enabled) w->setEnabled(false);
    if (!row.visible) w->setVisible(false);
}

// The list holds only the rows made so far, so a container must stand in the table before the
// controls it holds; a row naming itself or a later row fails here.
QWidget* hostOfContainer(const FormSpec& spec, const ControlRow& row, QWidget& host, const std::vector<Built>& built) {
    if (row.container.empty()) return &host;
    for (const Built& b : built) {
        if (b.name != row.container) continue;
        if (auto* c = qobject_cast<Control*>(b.object)) return c->containerWidget();
        if (auto* w = qobject_cast<QWidget*>(b.object)) return w;
        fail(spec, "control " + inQuotes(row.name) + ": its container " + inQuotes(row.container) + " holds no controls");
    }
    fail(spec, "control " + inQuotes(row.name) + ": no container " + inQuotes(row.container));
}

std::vector<Built> makeRows(QWidget& host, QObject& owner, const FormSpec& spec) {
    // The first problem found stops the build before any control exists.
    for (const std::string& problem : checkSpec(spec)) throw FormSpecError(problem);
    std::vector<Built> built;
    for (const ControlRow& row : spec.rows) {
        const auto kind = kinds().find(row.kind);
        if (kind == kinds().end())
            fail(spec, "control " + inQuotes(row.name) + ": no kind " + inQuotes(row.kind) + " is registered");
        const QString name = QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size()));
        // The container and the caption are resolved before the factory runs, so a wrong container
        // or a missing string table fails before this row's control is made.
        const KindContext context{hostOfContainer(spec, row, host, built), &owner, row, name,
                                  LoadCaption(spec, row.captionId, row.text)};
        QObject* obj = kind->second(context);
        if (!obj) fail(spec, "control " + inQuotes(row.name) + ": its kind " + inQuotes(row.kind) + " made nothing");
        obj->setObjectName(name);  // a library's control may name itself after its class
        applyCommon(spec, obj, row);
        built.push_back({std::string(row.name), arrayIndex(row.name), obj, row.kind});
    }
    return built;
}

// Rows without a tab index are left out of the chain. With A, B and C at 2, 0 and 1 the order is
// B, C, A, linked as B to C, then C to A; the pairs must be set in that sequence to form one
// chain. Equal indexes keep their table order.
void applyTabOrder(const FormSpec& spec, const std::vector<Built>& built) {
    std::vector<std::pair<int, QWidget*>> order;
    for (std::size_t i = 0; i < built.size(); ++i) {
        if (!spec.rows[i].tabIndex) continue;
        auto* w = qobject_cast<QWidget*>(built[i].object);
        // A control that wraps an inner widget is linked through that widget.
        if (auto* c = qobject_cast<Control*>(built[i].object); c && c->inner()) w = c->inner();
        if (w) order.emplace_back(*spec.rows[i].tabIndex, w);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1].second, order[i].second);
}

// The built controls a binding's name stands for: the row of that name, or every element of the
// array of that name.
std::vector<const Built*> targetsOf(const FormSpec& spec, const std::vector<Built>& built, const char* name,
                                    bool& array) {
    // An exact row name is tried first, so binding "Commands(1)" reaches that one element as a
    // plain control, with no index passed, while "Commands" falls through to the elements. The
    // pointers refer into the built list, which must not change while they are used.
    std::vector<const Built*> out;
    array = false;
    for (const Built& b : built)
        if (b.name == name) out.push_back(&b);
    if (!out.empty()) return out;
    for (const Built& b : built)
        if (b.index >= 0 && baseName(b.name) == name) out.push_back(&b);
    array = !out.empty();
    if (out.empty()) fail(spec, "no control " + inQuotes(name) + " to bind");
    return out;
}

void bindMember(QObject& self, const FormSpec& spec, const detail::WireEntry& e, const std::vector<Built>& built) {
    bool array = false;
    for (const Built* b : targetsOf(spec, built, e.control, array)) {
        // Both sides must agree: an array needs an array member and a single control a plain one.
        // For a member array of 2, elements 0 and 1 are stored and an element 2 is refused.
        if (array != e.memberIsArray || !e.assign(&self, b->object, array ? b->index : -1))
            fail(spec, "control " + inQuotes(b->name) + " (" + std::string(b->kind) +
                           ") does not fit the member bound to " + inQuotes(e.control));
    }
}

void bindHandler(QObject& self, const FormSpec& spec, const detail::WireEntry& e, const std::vector<Built>& built) {
    bool array = false;
    const std::vector<const Built*> targets = targetsOf(spec, built, e.control, array);
    // The signal knows nothing of the array index, so it is removed before matching. A handler
    // (int, bool) on an array is compared with the signal as (bool), and its first argument is
    // filled from the element's index.
    std::vector<QMetaType> signalParams = e.params;
    if (array) {
        if (signalParams.empty() || signalParams.front() != QMetaType::fromType<int>())
            fail(spec, "control array " + inQuotes(e.control) + ", event " + inQuotes(e.event) +
                           ": the handler does not take the index first");
        signalParams.erase(signalParams.begin());
    }
    for (const Built* b : targets) {
        const std::string at =
            "control " + inQuotes(b->name) + " (" + std::string(b->kind) + "), event " + inQuotes(e.event);
        const int signal = findSignal(b->object, e.event, signalParams);
        if (signal < 0) {
            if (raisesEvent(b->object, e.event)) fail(spec, at + ": the handler's parameters do not match the event's");
            fail(spec, at + ": the control raises no such event");
        }
        // The relay keeps its own copy of the invoke function, because the wiring list lives only
        // as long as the build.
        auto* relay = new EventRelay(&self, b->object, e.invoke, array ? b->index : -1);
        if (!relay->attach(signal)) fail(spec, at + ": cannot connect the handler");
    }
}

// Members first, then the design-time settings the table cannot hold, then the handlers: as a
// window's design loads before its events are hooked, nothing set at design raises a handler.
void wire(QObject& self, const FormSpec& spec, const std::vector<detail::WireEntry>& wiring,
          const std::vector<Built>& built, const std::function<void()>& design) {
    // The key is the name as written plus the event, empty for a member. A control may thus have
    // one member and one handler per event, and "Commands" and "Commands(0)" count as different
    // names. The whole list is checked for repeats before design runs.
    std::set<std::pair<std::string, std::string>> seen;
    for (const detail::WireEntry& e : wiring) {
        const std::string event = e.event ? e.event : "";
        if (!seen.emplace(e.control, event).second)
            fail(spec, "control " + inQuotes(e.control) +
                           (e.event ? ", event " + inQuotes(event) : std::string(", member")) + ": bound twice");
        if (!e.event) bindMember(self, spec, e, built);
    }
    // The members are already set here, so design can reach the controls through them.
    if (design) design();
    for (const detail::WireEntry& e : wiring)
        if (e.event) bindHandler(self, spec, e, built);
}

struct FormEntries {
    std::mutex lock;
    std::vector<RegisteredForm> forms;
};

FormEntries& formEntries() {
    static FormEntries entries;
    return entries;
}

}  // namespace

// The call to kinds() puts the runtime's kinds in first, so this assignment is not overwritten by
// them later.
void RegisterKind(std::string_view kind, KindFactory make) { kinds()[std::string(kind)] = std::move(make); }

bool IsKindRegistered(std::string_view kind) { return kinds().find(kind) != kinds().end(); }

std::vector<std::string> RegisteredKinds() {
    std::vector<std::string> out;
    for (const auto& [key, make] : kinds()) out.push_back(key);
    return out;
}

QString LoadCaption(const FormSpec& spec, int captionId, std::string_view text) {
    // Id 0 means there is no string id; with any other id the fixed text is ignored.
    if (captionId == 0) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const StringTable* table = findStringTable(spec.strings);
    if (!table) fail(spec, "no string table " + inQuotes(spec.strings) + " for string id " + std::to_string(captionId));
    return QString::fromStdString(LoadResString(*table, captionId));
}

void PlaceTwips(QWidget* widget, const TwipsRect& rect) {
    // Any negative size keeps the widget's current pixels, with no trip through twips. Left and
    // top are always converted, negative or not.
    const int width = rect.width < 0 ? widget->width() : TwipsToPixelsX(rect.width);
    const int height = rect.height < 0 ? widget->height() : TwipsToPixelsY(rect.height);
    widget->setGeometry(TwipsToPixelsX(rect.left), TwipsToPixelsY(rect.top), width, height);
}

namespace detail {

void build(QWidget& host, QObject& owner, const FormSpec& spec, const std::vector<WireEntry>& wiring,
           const std::function<void()>& design) {
    // Marks the owner as having its own table, so a FindRowObjects search from an enclosing window
    // stops at it. buildForm sets no such mark.
    KeepRowNamesInside(&owner, spec.name);
    const std::vector<Built> built = makeRows(host, owner, spec);
    applyTabOrder(spec, built);
    wire(owner, spec, wiring, built, design);
}

void buildForm(Form& form, const FormSpec& spec, const std::vector<WireEntry>& wiring,
               const std::function<void()>& design) {
    // With neither a string id nor a text, the form keeps the caption it has.
    if (spec.captionId != 0 || !spec.caption.empty()) form.setCaption(LoadCaption(spec, spec.captionId, spec.caption));
    if (!spec.font.name.empty())
        form.setFont(MapFont(QString::fromUtf8(spec.font.name.data(), static_cast<qsizetype>(spec.font.name.size())),
                             spec.font.size, spec.font.bold));
    // A name given to the form before the build is kept.
    if (form.objectName().isEmpty())
        form.setObjectName(QString::fromUtf8(spec.name.data(), static_cast<qsizetype>(spec.name.size())));
    const std::vector<Built> built = makeRows(*form.clientArea(), form, spec);
    applyTabOrder(spec, built);
    // Both sizes must be positive, otherwise the form's size is left as it is. This runs before
    // wire, so no handler from the wiring list is connected yet.
    if (spec.clientWidth > 0 && spec.clientHeight > 0) form.setClientSize(spec.clientWidth, spec.clientHeight);
    wire(form, spec, wiring, built, design);
}

}  // namespace detail

namespace {

// The name is compared before the mark is tested, so a marked control can itself be found while
// its children are not. Matches come out with a parent ahead of its descendants.
void collectRowObjects(QObject* parent, const QString& name, QList<QObject*>* out) {
    for (QObject* child : parent->children()) {
        if (child->objectName() == name) out->push_back(child);
        if (!child->property(detail::kOwnTableProperty).isValid()) collectRowObjects(child, name, out);
    }
}

}  // namespace

void KeepRowNamesInside(QObject* control, std::string_view table) {
    if (control)
        control->setProperty(detail::kOwnTableProperty, QByteArray(table.data(), static_cast<qsizetype>(table.size())));
}

// The root's own name and mark are not looked at, so a search started at a marked control does go
// through its rows.
QList<QObject*> FindRowObjects(QObject* root, const QString& name) {
    QList<QObject*> out;
    if (root) collectRowObjects(root, name, &out);
    return out;
}

// The registry stores the address of the spec, not a copy, so the table must live as long as the
// registry is read. For a repeated module and name the first entry stays and the new make function
// is dropped.
void RegisterFormSpec(std::string module, const FormSpec& spec, std::function<QWidget*()> make) {
    FormEntries& entries = formEntries();
    std::lock_guard<std::mutex> hold(entries.lock);
    for (const RegisteredForm& f : entries.forms)
        if (f.module == module && f.spec->name == spec.name) return;
    entries.forms.push_back({std::move(module), &spec, std::move(make)});
}

// Returns a copy, so callers can run the make functions without holding the lock, which is not
// recursive: a make function that registered a form under it would block.
std::vector<RegisteredForm> RegisteredFormSpecs() {
    FormEntries& entries = formEntries();
    std::lock_guard<std::mutex> hold(entries.lock);
    return entries.forms;
}

}  // namespace nvforms
