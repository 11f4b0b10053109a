/*
 * Implements a one-line text field with a ">" button whose menu inserts keywords and codes at the
 * caret. The constructor builds both parts from kSpec; the menu lives in the host form and is
 * built once, in the constructor if a host is already there, otherwise at the first button click.
 * Menu choices pass through InsertText, while Enter or focus leaving the control passes through
 * CloseEdit, which emits OnEdit with the key and the text. Property values are stored here or in
 * the field, announced with PropertyChanged, saved through the property bag and offered to
 * automation through the dispatch facade.
 */
#include "programs/zelkova/setup/editformatstring.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>

#include <algorithm>

#include "forms/buttons.h"
#include "forms/comvalue.h"
#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/dispatchfacade.h"
#include "forms/fontmap.h"
#include "forms/form.h"
#include "forms/formbuilder.h"
#include "forms/menus.h"
#include "forms/propertybag.h"
#include "forms/textbox.h"
#include "platform/com/variant.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/outputrules.h"

namespace zelkova {

namespace {

// Also the default for "Text" in both WriteProperties and ReadProperties, which have to agree on
// it.
constexpr const char* kDesignText = "Text1";
constexpr int kButtonWidth = 255;  // twips

QString stringText(int id) { return QString::fromStdString(LoadString(static_cast<StringId>(id))); }
QString latin1(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }
// The text goes through Latin-1, so characters outside that set do not survive being saved.
nvcom::Variant textVariant(const QString& s) { return nvcom::Variant(s.toLatin1().toStdString()); }

}  // namespace

// Design-time sizes in twips: the field ends at 2400, where the button starts, for 2655 in all.
// LayOut replaces these positions at each resize.
const nvforms::FormSpec EditFormatString::kSpec{
    .name = "EditFormatString",
    .strings = kStringTableName,
    .rows = {
        {.name = "m_edit", .kind = "TextBox", .text = kDesignText, .rect = {0, 0, 2400, 285}},
        {.name = "m_btnKeyword", .kind = "CommandButton", .text = ">", .rect = {2400, 0, kButtonWidth, 285},
         .font = {.name = "Arial", .size = 9.75, .bold = true}},
    }};

EditFormatString::EditFormatString(QWidget* parent) : QWidget(parent) {
    UseProgramStrings();
    using E = EditFormatString;
    // The names here have to match the rows of kSpec. This call also fills m_edit and
    // m_btnKeyword, so it comes before the lines that use them.
    nvforms::BuildControls(*this, *this, kSpec,
                           {
                               {"m_edit", "KeyPress", &E::m_edit_KeyPress},
                               {"m_edit", "LostFocus", &E::m_edit_LostFocus},
                               {"m_btnKeyword", "Click", &E::m_btnKeyword_Click},
                               {"m_edit", &E::m_edit},
                               {"m_btnKeyword", &E::m_btnKeyword},
                           });
    m_edit->setText(kDesignText);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_edit);
    // A control made without a parent is its own window and finds no form here; m_btnKeyword_Click
    // then builds the menu later.
    if (auto* host = qobject_cast<nvforms::Form*>(window())) buildMenus(host);
}

EditFormatString::~EditFormatString() = default;

// The keyword menu hangs in the host window's menus (hidden there), named as the control names it.
void EditFormatString::buildMenus(nvforms::Form* host) {
    // Makes a second call harmless, so the click handler can call this each time; the menu stays
    // with the first host.
    if (menuPopup) return;
    menuPopup = nvforms::AddMenu(host, nullptr, "menuPopup", "keyword");
    menuPopup->setVisible(false);
    for (int i = 0; i < kKeywordCount; ++i) {
        nvforms::Menu* item = nvforms::AddMenu(host, menuPopup, QStringLiteral("menuKeyword(%1)").arg(i),
                                               stringText(IDS_FMT_KEYWORD_FIRST + i));
        // The index is captured by value because the loop variable is gone when the menu is used.
        // Passing this as context ends the connection when the control is destroyed.
        connect(item, &nvforms::Menu::Click, this, [this, i] { InsertText(latin1(KeywordText(i))); });
    }
    nvforms::AddMenu(host, menuPopup, "menuSep", "-");
    menuCycleDataFields = nvforms::AddMenu(host, menuPopup, "menuCycleDataFields", stringText(IDS_FMT_CYCLE_DATA));
    // Unlike the keywords above, the inserted code is taken from the item's caption at the time of
    // the click, so the caption strings must keep the form CodeOfCaption expects.
    auto addCode = [&](const QString& name, int id) {
        nvforms::Menu* item = nvforms::AddMenu(host, menuCycleDataFields, name, stringText(id));
        connect(item, &nvforms::Menu::Click, this,
                [this, item] { InsertText(latin1(CodeOfCaption(item->Caption().toLatin1().toStdString()))); });
    };
    for (int i = 0; i < kCycleDataCount; ++i) addCode(QStringLiteral("menuCD(%1)").arg(i), IDS_FMT_CD_FIRST + i);
    nvforms::AddMenu(host, menuCycleDataFields, "menuSep2", "-");
    // Menu names count from 1 but the string ids from IDS_FMT_ID_FIRST, hence the minus 1:
    // menuID(1) takes the first id, menuID(2) the next.
    for (int i = 1; i <= 2; ++i) addCode(QStringLiteral("menuID(%1)").arg(i), IDS_FMT_ID_FIRST + i - 1);
    connect(menuPopup, &nvforms::Menu::Click, this, &EditFormatString::menuPopup_Click);
}

// Only reports the text; it neither clears nor hides the field. Enter and a later loss of focus
// each call it, so a listener can receive OnEdit twice for one edit.
void EditFormatString::CloseEdit() { emit OnEdit(m_key, m_edit->Text()); }

void EditFormatString::setCDEnabled(bool on) {
    m_cdEnabled = on;
    emit PropertyChanged("CDEnabled");
}
// Kept as a number for the property bag and announced; the setter passes nothing on to the field
// or the button.
void EditFormatString::setBackColor(int color) {
    m_backColor = color;
    emit PropertyChanged("BackColor");
}
void EditFormatString::setForeColor(int color) {
    m_foreColor = color;
    emit PropertyChanged("ForeColor");
}
// Stored only: the field and the button stay usable whatever it says.
void EditFormatString::setEnabled(bool on) {
    m_enabledFlag = on;
    emit PropertyChanged("Enabled");
}
void EditFormatString::setBackStyle(short style) {
    m_backStyle = style;
    emit PropertyChanged("BackStyle");
}
void EditFormatString::setBorderStyle(short style) {
    m_borderStyle = style;
    emit PropertyChanged("BorderStyle");
}

// The field holds the only copy of the text, so typing and InsertText need no syncing; InsertText
// does not emit PropertyChanged, as setText does.
QString EditFormatString::text() const { return m_edit->Text(); }
void EditFormatString::setText(const QString& text) {
    m_edit->setText(text);
    emit PropertyChanged("Text");
}
QFont EditFormatString::Font() const { return m_edit->font(); }
void EditFormatString::setFont(const QFont& font) {
    m_edit->setFont(font);
    emit PropertyChanged("Font");
}

void EditFormatString::InsertText(const QString& s) {
    int caret = 0;
    const std::u16string text =
        InsertAtCaret(m_edit->Text().toStdU16String(), m_edit->SelStart(), s.toStdU16String(), &caret);
    m_edit->setText(QString::fromStdU16String(text));
    // The caret is set after the text because the new position counts in the new text. Both
    // conversions use UTF-16, the unit QString positions count in.
    m_edit->setSelStart(caret);
}

// Each value is passed with its default, and ReadProperties must supply the same one. The key, the
// font and CDEnabled are not saved.
void EditFormatString::WriteProperties(nvforms::PropertyBag& bag) const {
    bag.WriteProperty("BackColor", nvcom::Variant(static_cast<LONG>(m_backColor)), nvcom::Variant(LONG{0}));
    bag.WriteProperty("ForeColor", nvcom::Variant(static_cast<LONG>(m_foreColor)), nvcom::Variant(LONG{0}));
    bag.WriteProperty("Enabled", nvcom::Variant(m_enabledFlag), nvcom::Variant(false));
    bag.WriteProperty("BackStyle", nvcom::Variant(static_cast<SHORT>(m_backStyle)), nvcom::Variant(SHORT{0}));
    bag.WriteProperty("BorderStyle", nvcom::Variant(static_cast<SHORT>(m_borderStyle)), nvcom::Variant(SHORT{0}));
    bag.WriteProperty("Text", textVariant(m_edit->Text()), textVariant(kDesignText));
}

void EditFormatString::ReadProperties(const nvforms::PropertyBag& bag) {
    // Colours are written as LONG and styles as SHORT, so both integer types are accepted; a value
    // of another type reads as 0.
    auto number = [&](const char* name) {
        nvcom::Variant v = bag.ReadProperty(name, nvcom::Variant(LONG{0}));
        return v.vt == VT_I4 ? static_cast<int>(v.lVal) : v.vt == VT_I2 ? static_cast<int>(v.iVal) : 0;
    };
    // Members are set directly from here on, not through the setters, so loading emits no
    // PropertyChanged.
    m_backColor = number("BackColor");
    m_foreColor = number("ForeColor");
    const nvcom::Variant enabled = bag.ReadProperty("Enabled", nvcom::Variant(false));
    m_enabledFlag = enabled.vt == VT_BOOL && enabled.boolVal != VARIANT_FALSE;
    m_backStyle = static_cast<short>(number("BackStyle"));
    m_borderStyle = static_cast<short>(number("BorderStyle"));
    const nvcom::Variant text = bag.ReadProperty("Text", textVariant(kDesignText));
    m_edit->setText(text.vt == VT_BSTR ? nvforms::textOf(text.bstrVal) : QString(kDesignText));
}

// The same values ReadProperties falls back to. The text is left alone, since the constructor has
// already set it.
void EditFormatString::InitProperties() {
    m_backColor = 0;
    m_foreColor = 0;
    m_enabledFlag = false;
    m_backStyle = 0;
    m_borderStyle = 0;
}

void EditFormatString::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayOut();
}

// The button keeps its width at the right edge; the field takes the rest. A failure leaves the
// parts where they were.
void EditFormatString::LayOut() {
    (void)nvforms::ReportingErrors([this] {
        const int w = m_btnKeyword->width();
        // With a width of 200 and a button of 17 pixels, the button starts at 183 and the field is
        // 183 wide. In a control narrower than the button, the field's width stops at 0 instead of
        // going negative.
        m_btnKeyword->setGeometry(width() - w, 0, w, height());
        m_edit->setGeometry(0, 0, std::max(0, width() - w), height());
    });
}

void EditFormatString::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // The reason is handed on so that the field can tell a Tab from a mouse click.
    m_edit->setFocus(e->reason());
}

void EditFormatString::m_btnKeyword_Click() {
    auto* host = qobject_cast<nvforms::Form*>(window());
    if (!host) return;
    buildMenus(host);
    // The button's geometry is relative to this control, so its top right corner is mapped to the
    // host's client area, which mapTo requires to be an ancestor. PopupMenu is given the point in
    // twips, hence the conversion below.
    const QPoint at = mapTo(host->clientArea(), m_btnKeyword->geometry().topRight());
    // A handler may destroy the control while the menu is open. The guarded pointer is then null,
    // and testing it first keeps isVisible from being called on a destroyed object.
    QPointer<QWidget> edit = m_edit;
    nvforms::PopupMenu(host, menuPopup, nvforms::PixelsToTwipsX(at.x()), nvforms::PixelsToTwipsY(at.y()));
    // Typing goes on in the field (and Enter ends the edit there), not on the button that opened
    // the menu, whose Enter would only open it again.
    if (edit && isVisible()) edit->setFocus(Qt::OtherFocusReason);
}

void EditFormatString::m_edit_KeyPress(int& KeyAscii) {
    // 13 is the carriage return that Enter sends; other keys reach the field unchanged.
    if (KeyAscii != 13) return;
    KeyAscii = 0;  // a one-line field has no use for the key itself
    CloseEdit();
}

// The focus left for another control of the host (not for the keyword button or its menu).
void EditFormatString::m_edit_LostFocus() {
    QWidget* now = QApplication::focusWidget();
    // The button is a child of this control, so moving to it does not end the edit. If no widget
    // of the application has the focus, now is null and the edit is closed.
    if (now && isAncestorOf(now)) return;
    CloseEdit();
}

// The flag is applied here and not in setCDEnabled, which can run before buildMenus has made the
// submenu.
void EditFormatString::menuPopup_Click() { menuCycleDataFields->setEnabled(m_cdEnabled); }

// A property's getter and setter share one dispatch id. Clients may hold on to these ids, so a new
// member needs an unused number and existing ones should keep theirs.
nvforms::DispatchFacadeBuilder<EditFormatString> EditFormatString::facadeMembers() {
    using E = EditFormatString;
    return std::move(nvforms::DispatchFacadeBuilder<E>()
                         .method("CloseEdit", 1, &E::CloseEdit)
                         .get("CDEnabled", 2, &E::CDEnabled)
                         .put("CDEnabled", 2, &E::setCDEnabled)
                         .get("key", 3, &E::key)
                         .put("key", 3, &E::setKey)
                         .get("BackColor", 4, &E::BackColor)
                         .put("BackColor", 4, &E::setBackColor)
                         .get("ForeColor", 5, &E::ForeColor)
                         .put("ForeColor", 5, &E::setForeColor)
                         .get("Enabled", 6, &E::Enabled)
                         .put("Enabled", 6, &E::setEnabled)
                         .get("BackStyle", 7, &E::BackStyle)
                         .put("BackStyle", 7, &E::setBackStyle)
                         .get("BorderStyle", 8, &E::BorderStyle)
                         .put("BorderStyle", 8, &E::setBorderStyle)
                         .method("Refresh", 9, &E::Refresh)
                         .get("text", 10, &E::text)
                         .put("text", 10, &E::setText));
}

IDispatch* EditFormatString::dispatch() {
    // Built at the first request and reused after that. The pointer is returned without an added
    // reference, so a caller that keeps it needs its own AddRef.
    if (!m_dispatch) m_dispatch = nvforms::DispatchFacadeBuilder<EditFormatString>(nvforms::memberListOf<EditFormatString>()).build(this);
    return m_dispatch.get();
}

void RegisterEditFormatStringKind() {
    // A static local is initialised once, so repeated calls register nothing twice. The kind
    // creates the control inside a given host, the form spec creates it without a parent.
    static const bool once = [] {
        nvforms::RegisterKind("EditFormatString",
                              [](const nvforms::KindContext& k) -> QObject* { return new EditFormatString(k.host); });
        nvforms::RegisterFormSpec("zelkova_controls", EditFormatString::kSpec, [] { return new EditFormatString(); });
        return true;
    }();
    (void)once;
}

}  // namespace zelkova
