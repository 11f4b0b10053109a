/*
 * Builds the form's menus, left-hand rows and event handlers, and answers its load and close
 * events. The constructor passes a running top edge, in twips, through the row functions: each
 * places its controls and returns where the next row starts. Handlers find controls from other
 * rows by name when they run, so the names are part of the wiring. The check box chkVerbose holds
 * the verbose state: the menu item and the toolbar button write to it, and its Click handler
 * copies the value to both.
 */
#include "forms/demo/demoform.h"

#include <QDir>

#include "forms/app.h"
#include "forms/demo/demolayout.h"
#include "forms/prompter.h"
#include "forms/toolbar.h"

namespace nvforms::demo {
namespace {
constexpr int kLabelWidth = 1500;
constexpr int kFieldLeft = kMargin + kLabelWidth;
constexpr unsigned kSampleGreen = 0x0000FF00u;  // OLE colour order: blue, green, red
constexpr int kTickMs = 1000;

// Signs, blanks and decimal points fail: "12" passes, "-1" and "1.5" do not. An empty text is
// refused first, because the loop would let it through.
bool isWholeNumber(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!c.isDigit()) return false;
    return true;
}
}  // namespace

// Menus and toolbar come first because the check box handler looks them up, and the title row
// comes before the other rows because it creates m_status, which status() uses without a test. The
// tick handler logs to a pane that addViewColumn makes last, so no tick may arrive during
// construction.
DemoForm::DemoForm() {
    setCaption(QString::fromLatin1(kDemoTitle));
    addMenus();
    const int toolbarBottom = addToolbar();
    int top = toolbarBottom + kMargin;
    top = addTitleRow(top);
    top = addTextRow(top);
    top = addButtonRow(top);
    top = addChoiceRow(top);
    top = addListRow(top);
    top = addFolderRow(top);
    addPictureRow(top);
    addViewColumn(kViewLeft, toolbarBottom + kMargin, kViewWidth);
    // The size is fixed, not measured. Below toolbarBottom the margin and the left rows with their
    // gaps take 5745 twips, so a further row needs a larger kClientHeight than 6150.
    setClientSize(kClientWidth, kClientHeight);
}

void DemoForm::Form_Load() {
    // Replaces any status text left over from setting up the controls.
    status(QStringLiteral("Ready"));
    log(QStringLiteral("Demo loaded"), kLogGreen);
}

// Asks the user who closes it; a program ended from outside (a signal) has no one to ask.
void DemoForm::Form_QueryUnload(int& Cancel, int UnloadMode) {
    if (UnloadMode == vbAppTaskManager) return;
    // Cancel is written only on No; any other answer leaves it as the caller passed it.
    if (MsgBox("Close the demo?", vbYesNo + vbQuestion) == vbNo) Cancel = 1;
}

void DemoForm::status(const QString& text) { m_status->setCaption(text); }

int DemoForm::addTitleRow(int top) {
    auto* title = new Label(this, QStringLiteral("lblTitle"), QStringLiteral("Forms runtime demonstration"));
    title->setFontByName(QStringLiteral("MS Sans Serif"), 12, true);
    title->Move(kMargin, top, kLeftWidth - 2 * kMargin, 360);
    m_status = new Label(this, QStringLiteral("lblStatus"));
    m_status->setBorderStyle(vbFixedSingle);
    // The step of 390 leaves 30 twips under the title's 360; the next row then starts at top +
    // 795.
    m_status->Move(kMargin, top + 390, kLeftWidth - 2 * kMargin, 285);
    return top + 390 + 285 + kRowGap;
}

int DemoForm::addTextRow(int top) {
    auto* caption = new Label(this, QStringLiteral("lblQty"), QStringLiteral("Quantity:"));
    caption->Move(kMargin, top + 45, kLabelWidth, 255);
    auto* qty = new TextBox(this, QStringLiteral("txtQty"));
    qty->setText(QStringLiteral("1"));
    qty->setMaxLength(6);
    qty->Move(kFieldLeft, top, 1500, 315);
    // The text was set before Change was connected, so the echo has to read it here to start at
    // "1".
    auto* echo = new Label(this, QStringLiteral("lblEcho"), qty->Text());
    echo->Move(kFieldLeft + 1620, top + 45, 1500, 255);
    // With echo as the context object, Qt drops the connection when the label goes.
    connect(qty, &TextBox::Change, echo, [qty, echo] { echo->setCaption(qty->Text()); });
    connect(qty, &Control::Validate, this, [this, qty](bool& cancel) {
        cancel = !isWholeNumber(qty->Text());
        if (cancel) status(QStringLiteral("Quantity must be a whole number"));
    });
    auto* secret = new TextBox(this, QStringLiteral("txtSecret"));
    secret->setPasswordChar(QStringLiteral("*"));
    secret->Move(kFieldLeft + 3240, top, 1500, 315);
    return top + 315 + kRowGap;
}

int DemoForm::addButtonRow(int top) {
    auto* apply = new CommandButton(this, QStringLiteral("cmdApply"), QStringLiteral("&Apply"));
    apply->setDefault(true);
    apply->Move(kMargin, top, 1215, 375);
    connect(apply, &CommandButton::Click, this, [this] {
        const QString qty = control<TextBox>(QStringLiteral("txtQty"))->Text();
        status(QStringLiteral("Applied ") + qty);
        MsgBox("Quantity " + qty.toStdString() + " applied.", vbOKOnly + vbInformation);
    });
    auto* close = new CommandButton(this, QStringLiteral("cmdClose"), QStringLiteral("&Close"));
    close->setCancel(true);
    // A wrong quantity must not keep the user from closing, so moving to this button skips the
    // Validate check on txtQty.
    close->setCausesValidation(false);
    close->Move(kMargin + 1335, top, 1215, 375);
    connect(close, &CommandButton::Click, this, [this] { Unload(); });
    return top + 375 + kRowGap;
}

int DemoForm::addChoiceRow(int top) {
    auto* verbose = new CheckBox(this, QStringLiteral("chkVerbose"), QStringLiteral("&Verbose"));
    verbose->Move(kMargin, top + 240, 1500, 285);
    connect(verbose, &CheckBox::Click, this, [this, verbose] {
        FindMenu(this, QStringLiteral("mnuViewVerbose"))->setChecked(verbose->Value() == vbChecked);
        control<Toolbar>(QStringLiteral("tbrMain"))->Buttons(QStringLiteral("Verbose"))->setValue(
            verbose->Value() == vbChecked ? tbrPressed : tbrUnpressed);
        status(verbose->Value() == vbChecked ? QStringLiteral("Verbose on") : QStringLiteral("Verbose off"));
    });
    auto* frame = new Frame(this, QStringLiteral("fraMode"), QStringLiteral("Mode"));
    frame->Move(kFieldLeft + 120, top, 3000, 720);
    const QString captions[] = {QStringLiteral("Continuous"), QStringLiteral("Triggered")};
    for (int i = 0; i < 2; ++i) {
        auto* option = new OptionButton(frame, ArrayElementName(QStringLiteral("optMode"), i), captions[i]);
        // Positions count from the frame, the option's parent: the two start at 120 and 1560, and
        // the second ends at 2880, 120 short of the frame's right edge.
        option->Move(120 + i * 1440, 300, 1320, 285);
        connect(option, &OptionButton::Click, this, [this, option] { status(QStringLiteral("Mode ") + option->Caption()); });
    }
    // The name must match what ArrayElementName made for index 0, or findChild returns null.
    frame->findChild<OptionButton*>(QStringLiteral("optMode(0)"))->setValue(true);
    return top + 720 + kRowGap;
}

int DemoForm::addListRow(int top) {
    auto* items = new ListBox(this, QStringLiteral("lstItems"), true);
    for (const char* t : {"Gamma", "Alpha", "Beta"}) {
        items->AddItem(QString::fromLatin1(t));
        // NewIndex gives the place the item just took, so the data follows the item wherever the
        // list put it. The value is the first letter's code, 71 for Gamma.
        items->setItemData(items->NewIndex(), t[0]);
    }
    items->Move(kMargin, top, 2200, 900);
    connect(items, &ListBox::Click, this, [this, items] { status(QStringLiteral("Item ") + items->Text()); });
    auto* rate = new ComboBox(this, QStringLiteral("cboRate"), vbComboDropdownList);
    // The toolbar's rate menu selects by position, so this order has to stay that of kRates.
    for (const char* t : {"Maximum", "1 per second", "2 per second"}) rate->AddItem(QString::fromLatin1(t));
    rate->Move(kMargin + 2320, top, 2200, 315);
    connect(rate, &ComboBox::Click, this, [this, rate] { status(QStringLiteral("Rate ") + rate->Text()); });
    return top + 900 + kRowGap;
}

int DemoForm::addFolderRow(int top) {
    auto* drives = new DriveListBox(this, QStringLiteral("drvDrive"));
    drives->Move(kMargin, top, 2200, 315);
    auto* dirs = new DirListBox(this, QStringLiteral("dirFolder"));
    // Set before Change is connected, so the starting folder does not reach the status label.
    dirs->setPath(QDir::rootPath());
    dirs->Move(kMargin + 2320, top, 3000, 1200);
    connect(dirs, &DirListBox::Change, this, [this, dirs] { status(QStringLiteral("Folder ") + dirs->Path()); });
    return top + 1200 + kRowGap;
}

int DemoForm::addPictureRow(int top) {
    auto* picture = new PictureBox(this, QStringLiteral("picSample"));
    picture->Move(kMargin, top, 900, 600);
    picture->setBackColor(kSampleGreen);
    auto* ticks = new Label(this, QStringLiteral("lblTicks"), QStringLiteral("Ticks: 0"));
    ticks->Move(kMargin + 1020, top + 150, 1500, 255);
    auto* timer = new TimerControl(this, QStringLiteral("tmrTick"), kTickMs);
    connect(timer, &TimerControl::Timer, this, [this, ticks] {
        ++m_ticks;
        ticks->setCaption(QStringLiteral("Ticks: %1").arg(m_ticks));
        log(QStringLiteral("Tick %1").arg(m_ticks), kLogGrey);
    });
    return top + 600 + kRowGap;
}

void DemoForm::addMenus() {
    Menu* file = AddMenu(this, nullptr, QStringLiteral("mnuFile"), QStringLiteral("&File"));
    Menu* open = AddMenu(this, file, QStringLiteral("mnuFileOpen"), QStringLiteral("&Open..."), QStringLiteral("Ctrl+O"));
    connect(open, &Menu::Click, this, [this] { status(QStringLiteral("Open chosen")); });
    AddMenu(this, file, QStringLiteral("mnuFileSep1"), QStringLiteral("-"));
    Menu* recent = AddMenu(this, file, QStringLiteral("mnuRecent(0)"), QStringLiteral("(no recent file)"));
    connect(recent, &Menu::Click, this, [this, recent] { status(QStringLiteral("Recent ") + recent->Caption()); });
    AddMenu(this, file, QStringLiteral("mnuFileSep2"), QStringLiteral("-"));
    Menu* exitMenu = AddMenu(this, file, QStringLiteral("mnuFileExit"), QStringLiteral("E&xit"));
    connect(exitMenu, &Menu::Click, this, [this] { Unload(); });

    Menu* view = AddMenu(this, nullptr, QStringLiteral("mnuView"), QStringLiteral("&View"));
    Menu* verbose = AddMenu(this, view, QStringLiteral("mnuViewVerbose"), QStringLiteral("&Verbose"), QStringLiteral("F5"));
    connect(verbose, &Menu::Click, this, [this] {
        auto* box = control<CheckBox>(QStringLiteral("chkVerbose"));
        // Toggles the box rather than the menu's own check mark, which is set by the box's Click
        // handler.
        box->setValue(box->Value() == vbChecked ? vbUnchecked : vbChecked);
    });
    Menu* popup = AddMenu(this, nullptr, QStringLiteral("mnuPopup"), QStringLiteral("Popup"));
    // Keeps this top-level entry out of the menu bar.
    popup->setVisible(false);
    Menu* clear = AddMenu(this, popup, QStringLiteral("mnuPopupClear"), QStringLiteral("&Clear Status"));
    connect(clear, &Menu::Click, this, [this] { status(QString()); });
}

void RegisterDemoForm() { Forms::Register<DemoForm>(QString::fromLatin1(kDemoFormName)); }

void PrepareDemoProgram() {
    App::setTitle(QString::fromLatin1(kDemoTitle));
    RegisterDemoForm();
}

}  // namespace nvforms::demo
