// The builder of windows described as tables (forms/core/formspec.h). It makes each row's control
// from a registry of kinds, on its container, with its name, rectangle, font and start state, and
// loads every string-id caption from the window's string table through one caption loader. Then it
// wires the window: handlers bound by control name and event, and the window's members bound by
// control name, all in one list per window (and design-time settings a table does not hold run
// between the two, see BuildForm):
//
//     nvforms::BuildForm(*this, kSpec, {
//         {"OK", "Click", &StaticIpDialog::OK_Click},
//         {"txtIP", &StaticIpDialog::txtIP},
//     });
//
// A name bound to a control array ("Commands" for "Commands(0)" ...) binds every element; its
// handler takes the element's index first. A name that no row has, a binding given twice, an event
// the control does not raise (or raises with other arguments) and a member of another type stop the
// build with a FormSpecError that names the window, the control and the event.
#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "forms/core/formspec.h"

namespace nvforms {

class Form;

// A table that cannot be built or wired.
class FormSpecError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// What a kind's factory is given for one row.
struct KindContext {
    QWidget* host;    // where the control's widget goes
    QObject* owner;   // the window (or the control whose child set is built): owns objects without a face
    const ControlRow& row;
    QString name;     // the row's name
    QString caption;  // the row's caption, loaded
};
// Makes the row's control (the builder then sets its rectangle, font, colours, visibility, enabling
// and tool tip); applies the start state only its kind has.
using KindFactory = std::function<QObject*(const KindContext&)>;

// Registers a kind under its key; a key registered again takes the later factory. The runtime's
// own kinds (the intrinsic and common controls) are always there.
void RegisterKind(std::string_view kind, KindFactory make);
bool IsKindRegistered(std::string_view kind);
// The registered kinds, sorted.
std::vector<std::string> RegisteredKinds();

// The one caption loader: the fixed text, or the text of a string id from the window's string table.
QString LoadCaption(const FormSpec& spec, int captionId, std::string_view text);

// Places a widget in twips on its container (the builder's placement; also for moving a widget
// that is no intrinsic control later). A width or height of -1 keeps that size.
void PlaceTwips(QWidget* widget, const TwipsRect& rect);

namespace detail {

// The property that marks a control built from its own table (its value: the table's name).
inline constexpr char kOwnTableProperty[] = "nvformsOwnTable";

// A binding with its types erased.
struct WireEntry {
    const char* control = nullptr;
    const char* event = nullptr;  // nullptr: a member binding
    std::vector<QMetaType> params;  // the handler's parameters, references and const removed
    // Calls the handler with the signal's arguments (args[1] ...), the array index first when index >= 0.
    std::function<void(QObject* self, void** args, int index)> invoke;
    // Stores the control in the member (element index for an array member, -1 otherwise); false when
    // the control is of another type or the index lies outside the array.
    std::function<bool(QObject* self, QObject* control, int index)> assign;
    bool memberIsArray = false;
};

template <class T>
T& argumentAt(void** args, std::size_t i) {
    return *static_cast<T*>(args[i + 1]);
}

template <class F, class... A, std::size_t... I>
void invokePlain(F* self, void (F::*handler)(A...), void** args, std::index_sequence<I...>) {
    (void)args;  // a handler without parameters reads none
    (self->*handler)(argumentAt<std::remove_cvref_t<A>>(args, I)...);
}

template <class F, class First, class... A, std::size_t... I>
void invokeIndexed(F* self, void (F::*handler)(First, A...), int index, void** args, std::index_sequence<I...>) {
    (void)args;
    (self->*handler)(index, argumentAt<std::remove_cvref_t<A>>(args, I)...);
}

// Builds the rows on host and wires owner.
void build(QWidget& host, QObject& owner, const FormSpec& spec, const std::vector<WireEntry>& wiring,
           const std::function<void()>& design);
void buildForm(Form& form, const FormSpec& spec, const std::vector<WireEntry>& wiring,
               const std::function<void()>& design);

}  // namespace detail

// One entry of a window's wiring list: a handler of an event of a control, or a member that holds
// a control. F is the window's class (or the class whose child set is built).
template <class F>
class Wire {
public:
    template <class... A>
    Wire(const char* control, const char* event, void (F::*handler)(A...)) {
        m_entry.control = control;
        m_entry.event = event;
        m_entry.params = {QMetaType::fromType<std::remove_cvref_t<A>>()...};
        m_entry.invoke = [handler](QObject* self, void** args, int index) {
            F* f = static_cast<F*>(self);
            if (index < 0) {
                detail::invokePlain(f, handler, args, std::index_sequence_for<A...>{});
            } else if constexpr (sizeof...(A) > 0) {
                invokeWithIndex(f, handler, index, args);
            }
        };
    }
    template <class T>
    Wire(const char* control, T* F::*member) {
        m_entry.control = control;
        m_entry.assign = [member](QObject* self, QObject* control, int index) {
            T* typed = dynamic_cast<T*>(control);
            if (!typed || index >= 0) return false;
            static_cast<F*>(self)->*member = typed;
            return true;
        };
    }
    template <class T, std::size_t N>
    Wire(const char* control, T* (F::*member)[N]) {
        m_entry.control = control;
        m_entry.memberIsArray = true;
        m_entry.assign = [member](QObject* self, QObject* control, int index) {
            T* typed = dynamic_cast<T*>(control);
            if (!typed || index < 0 || static_cast<std::size_t>(index) >= N) return false;
            (static_cast<F*>(self)->*member)[index] = typed;
            return true;
        };
    }

    const detail::WireEntry& entry() const { return m_entry; }

private:
    template <class First, class... A>
    static void invokeWithIndex(F* f, void (F::*handler)(First, A...), int index, void** args) {
        if constexpr (std::is_same_v<std::remove_cvref_t<First>, int>)
            detail::invokeIndexed(f, handler, index, args, std::index_sequence_for<A...>{});
    }

    detail::WireEntry m_entry;
};

template <class F>
std::vector<detail::WireEntry> wireEntries(std::initializer_list<Wire<F>> wiring) {
    std::vector<detail::WireEntry> out;
    out.reserve(wiring.size());
    for (const Wire<F>& w : wiring) out.push_back(w.entry());
    return out;
}

// Builds the window from its table: caption, font, controls in the table's order, tab order,
// client size, then the wiring list: the members first, then design (the design-time settings a
// table does not hold: pictures, toolbar buttons, a control's stored properties), then the
// handlers, so nothing design sets raises a handler.
template <class F>
void BuildForm(F& form, const FormSpec& spec, std::initializer_list<Wire<std::type_identity_t<F>>> wiring = {},
               const std::function<void()>& design = {}) {
    detail::buildForm(form, spec, wireEntries<F>(wiring), design);
}

// Builds a control's own child set from a table on host (the table's caption and client size are
// not used) and wires owner as BuildForm does.
template <class F>
void BuildControls(F& owner, QWidget& host, const FormSpec& spec,
                   std::initializer_list<Wire<std::type_identity_t<F>>> wiring = {},
                   const std::function<void()>& design = {}) {
    detail::build(host, owner, spec, wireEntries<F>(wiring), design);
}

// The objects of that name under root that belong to root's own table: a control inside it that
// was built from a table of its own (BuildControls) keeps the names of its rows to itself, so the
// same name may stand in both tables.
QList<QObject*> FindRowObjects(QObject* root, const QString& name);
// Marks a control whose parts carry names of their own (BuildControls does it for a control built
// from its table; a control that names its inner parts otherwise calls it): FindRowObjects does not
// look inside it.
void KeepRowNamesInside(QObject* control, std::string_view table);

// The registry of windows described as tables: each library registers its windows with a way to
// make one, so a test can build every window and a listing can print every table.
struct RegisteredForm {
    std::string module;  // the library or program the window belongs to
    const FormSpec* spec;
    std::function<QWidget*()> make;  // a new window (or host), not loaded
};
// A window registered twice (same module and name) is kept once.
void RegisterFormSpec(std::string module, const FormSpec& spec, std::function<QWidget*()> make);
std::vector<RegisteredForm> RegisteredFormSpecs();

}  // namespace nvforms
