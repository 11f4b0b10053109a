/*
 * Fills a table that maps a control's kind name to a factory, so a form can be built from rows of
 * data. Each factory takes a KindContext, constructs the control on the context's host (a timer on
 * its owner), applies the row's settings that its kind uses, and returns the new object as a
 * QObject pointer without keeping it. Settings a row leaves out are mostly skipped, so the control
 * keeps what its constructor gave it.
 */
#include "forms/formkinds.h"

#include "forms/buttons.h"
#include "forms/filelists.h"
#include "forms/gridview.h"
#include "forms/imagecontrol.h"
#include "forms/imagelist.h"
#include "forms/labels.h"
#include "forms/lists.h"
#include "forms/progressbar.h"
#include "forms/slider.h"
#include "forms/tabstrip.h"
#include "forms/terminalpane.h"
#include "forms/textbox.h"
#include "forms/timer.h"
#include "forms/toolbar.h"

namespace nvforms {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString qText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

template <class List>
void addItems(List* list, const ControlRow& row) {
    for (std::string_view item : row.items) list->AddItem(qText(item));
}

// Min, max and value of a bar or slider, in that order (a value outside the old range would move).
template <class Ranged>
QObject* ranged(Ranged* w, const ControlRow& row) {
    // These test whether the field is present, not its value: a minimum of 0 is still applied, and
    // an absent one leaves the control's own.
    if (row.min) w->setMin(*row.min);
    if (row.max) w->setMax(*row.max);
    if (row.value) w->setValue(*row.value);
    return w;
}

QObject* commandButton(const KindContext& k) {
    auto* b = new CommandButton(k.host, k.name, k.caption);
    if (k.row.defaultButton) b->setDefault(true);
    if (k.row.cancelButton) b->setCancel(true);
    // Any nonzero number counts as true, so 1 and -1 give the same state.
    if (k.row.value) b->setValue(*k.row.value != 0);
    return b;
}

QObject* textBox(const KindContext& k) {
    auto* t = new TextBox(k.host, k.name, k.row.multiLine);
    if (!k.caption.isEmpty()) t->setText(k.caption);
    if (!k.row.passwordChar.empty()) t->setPasswordChar(qText(k.row.passwordChar));
    if (k.row.maxLength) t->setMaxLength(*k.row.maxLength);
    return t;
}

// Style and sorting go to the constructor, so both are settled before the first item is added. A
// row without a style gets vbComboDropdown.
QObject* comboBox(const KindContext& k) {
    auto* c = new ComboBox(k.host, k.name, k.row.style.value_or(vbComboDropdown), k.row.sorted);
    addItems(c, k.row);
    if (!k.caption.isEmpty()) c->setText(k.caption);
    return c;
}

}  // namespace

// Assigning through operator[] replaces a factory already registered under the same name and
// leaves other entries alone. The lambdas capture nothing, so the table may outlive this call.
void registerRuntimeKinds(std::map<std::string, KindFactory, std::less<>>& t) {
    t["Label"] = [](const KindContext& k) -> QObject* { return new Label(k.host, k.name, k.caption); };
    t["Frame"] = [](const KindContext& k) -> QObject* { return new Frame(k.host, k.name, k.caption); };
    t["PictureBox"] = [](const KindContext& k) -> QObject* { return new PictureBox(k.host, k.name); };
    t["Image"] = [](const KindContext& k) -> QObject* { return new Image(k.host, k.name); };
    t["Line"] = [](const KindContext& k) -> QObject* { return new Line(k.host, k.name); };
    t["CommandButton"] = commandButton;
    t["CheckBox"] = [](const KindContext& k) -> QObject* {
        auto* c = new CheckBox(k.host, k.name, k.caption);
        // The number is passed on as it is, unlike the option button's below: a 2 arrives here as
        // 2, there as true.
        if (k.row.value) c->setValue(*k.row.value);
        return c;
    };
    t["OptionButton"] = [](const KindContext& k) -> QObject* {
        auto* o = new OptionButton(k.host, k.name, k.caption);
        if (k.row.value) o->setValue(*k.row.value != 0);
        return o;
    };
    t["TextBox"] = textBox;
    t["ListBox"] = [](const KindContext& k) -> QObject* {
        auto* l = new ListBox(k.host, k.name, k.row.sorted);
        addItems(l, k.row);
        return l;
    };
    t["ComboBox"] = comboBox;
    t["DriveListBox"] = [](const KindContext& k) -> QObject* { return new DriveListBox(k.host, k.name); };
    t["DirListBox"] = [](const KindContext& k) -> QObject* { return new DirListBox(k.host, k.name); };
    // A timer has no face: it belongs to the window, and its Enabled is the timer's own.
    t["Timer"] = [](const KindContext& k) -> QObject* {
        // A row without an interval gives 0.
        return new TimerControl(k.owner, k.name, k.row.interval.value_or(0), k.row.enabled);
    };
    // From here on the constructors take only the host; k.name is not passed to them.
    t["Toolbar"] = [](const KindContext& k) -> QObject* { return new Toolbar(k.host); };
    // No return type is spelled out, since ranged already returns QObject*.
    t["ProgressBar"] = [](const KindContext& k) { return ranged(new ProgressBar(k.host), k.row); };
    t["Slider"] = [](const KindContext& k) { return ranged(new Slider(k.host), k.row); };
    t["TabStrip"] = [](const KindContext& k) -> QObject* { return new TabStrip(k.host); };
    t["GridView"] = [](const KindContext& k) -> QObject* { return new GridView(k.host); };
    t["TerminalPane"] = [](const KindContext& k) -> QObject* { return new TerminalPane(k.host); };
    t["ImageList"] = [](const KindContext& k) -> QObject* { return new ImageList(k.host); };
}

}  // namespace nvforms
