/*
 * Builds a status bar from a table of controls and keeps its panes placed as its width and state
 * change. The setters write captions, colours and pictures straight into the controls, so the
 * controls themselves hold what is shown; only the waiting flag is kept apart. LayOut reads the
 * live rectangles in twips, lets LayOutStatusBar work out new ones and applies them; it runs after
 * a resize and after a change to the progress bar or the waiting state. Clicks leave as signals. A
 * facade offers the same members by dispatch id, and the last function registers the bar with the
 * form builder.
 */
#include "programs/zelkova/controls/zkstatusbar.h"

#include <QPainter>

#include "forms/app.h"
#include "forms/buttons.h"
#include "forms/core/twips.h"
#include "forms/dispatchfacade.h"
#include "forms/formbuilder.h"
#include "forms/imagelist.h"
#include "forms/labels.h"
#include "forms/progressbar.h"
#include "forms/screen.h"
#include "forms/toolbar.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/controls/zkstatusbar_rules.h"

namespace zelkova {
namespace {

// These are OLE colours: a set high bit selects a system colour by index, otherwise the bytes run
// blue, green, red from high to low. So 0x008080FF is red 255, green 128, blue 128.
constexpr unsigned kWindowBackground = 0x80000005u;
constexpr unsigned kPassGreen = 0x00C0FFC0u;  // RGB(192, 255, 192)
constexpr unsigned kFailRed = 0x008080FFu;    // RGB(255, 128, 128)
constexpr unsigned kBannerYellow = 0x0080FFFFu;  // RGB(255, 255, 128)
constexpr int kPictureSize = 16;

// Gives the widget's rectangle within its parent, converted from whole pixels. LayOut therefore
// starts from where the controls really are, not from the figures in kSpec.
nvforms::TwipsRect rectOf(const QWidget* w) {
    return {nvforms::PixelsToTwipsX(w->x()), nvforms::PixelsToTwipsY(w->y()), nvforms::PixelsToTwipsX(w->width()),
            nvforms::PixelsToTwipsY(w->height())};
}

// The switches' pictures: a bell and a laser beam, lit, dimmed, or (laser only) in its option colour.
QPixmap switchPicture(bool bell, QColor colour, bool crossed) {
    return nvforms::DrawnPixmap(kPictureSize, nvforms::Antialias::On, [=](QPainter& p) {
        p.setPen(QPen(colour.darker(160), 1));
        p.setBrush(colour);
        if (bell) {
            // Qt counts angles in sixteenths of a degree, so this is the upper half of the
            // ellipse. Its box runs from y 2 to 18, so the dome ends at the middle, y 10, where
            // the rim is drawn.
            p.drawChord(QRectF(3, 2, 10, 16), 0, 180 * 16);
            p.drawRect(QRectF(2.5, 10, 11, 2));
            p.drawEllipse(QRectF(6.5, 12, 3, 3));
        } else {
            p.drawEllipse(QRectF(1, 5, 6, 6));
            // The beam takes the plain colour and a thicker pen, since a line shows no brush and
            // would otherwise have the darker outline colour.
            p.setPen(QPen(colour, 2));
            p.drawLine(QPointF(7, 8), QPointF(15, 8));
        }
        // The stroke comes last so that it lies over the finished picture.
        if (crossed) {
            p.setPen(QPen(QColor(160, 0, 0), 1.5));
            p.drawLine(QPointF(2, 14), QPointF(14, 2));
        }
    });
}

// The virtual trigger button's picture: a lightning bolt.
QPixmap triggerPicture() {
    return nvforms::DrawnPixmap(12, nvforms::Antialias::On, [](QPainter& p) {
        p.setPen(QPen(QColor(120, 80, 0), 1));
        p.setBrush(QColor(255, 200, 0));
        const QPointF bolt[] = {{7, 0}, {2, 7}, {5.5, 7}, {4, 12}, {10, 4.5}, {6.5, 4.5}, {8.5, 0}};
        p.drawPolygon(bolt, 7);
    });
}

}  // namespace

// Rectangles are left, top, width, height in twips. Info1, WaitTriggerMsg and Progress share one
// row on purpose: LayOut puts the banner inside Info1 and the progress bar over the row. The names
// must match those bound in the constructor.
const nvforms::FormSpec ZkStatusBar::kSpec{
    .name = "ZkStatusBar",
    .strings = kStringTableName,
    .rows = {
        {.name = "TotalLabel", .kind = "Label", .captionId = IDS_STATUS_TOTAL, .rect = {120, 0, 1275, 255}, .placed = nvforms::Placed::Spec},
        {.name = "PassLabel", .kind = "Label", .captionId = IDS_STATUS_PASS, .rect = {1380, 0, 1275, 255}, .placed = nvforms::Placed::Spec},
        {.name = "FailLabel", .kind = "Label", .captionId = IDS_STATUS_FAIL, .rect = {2640, 0, 1275, 255}, .placed = nvforms::Placed::Spec},
        {.name = "CursorLabel", .kind = "Label", .captionId = IDS_STATUS_CURSOR, .rect = {3960, 0, 1275, 255}, .placed = nvforms::Placed::Spec},
        {.name = "TotalField", .kind = "Label", .rect = {120, 240, 1275, 315}, .placed = nvforms::Placed::Spec,
         .backColor = kWindowBackground},
        {.name = "PassField", .kind = "Label", .rect = {1380, 240, 1275, 315}, .placed = nvforms::Placed::Spec,
         .backColor = kPassGreen},
        {.name = "FailField", .kind = "Label", .rect = {2640, 240, 1275, 315}, .placed = nvforms::Placed::Spec,
         .backColor = kFailRed},
        {.name = "CursorField", .kind = "Label", .rect = {3960, 240, 1275, 315}, .placed = nvforms::Placed::Spec},
        {.name = "GrayField", .kind = "Label", .rect = {5280, 240, 795, 315}, .placed = nvforms::Placed::Spec,
         .backColor = 0x000000u},
        {.name = "Info3", .kind = "Label", .rect = {6120, 240, 4335, 315}, .placed = nvforms::Placed::Spec},
        {.name = "Info1", .kind = "Label", .rect = {480, 600, 3015, 315}, .placed = nvforms::Placed::Spec},
        {.name = "Info2", .kind = "Label", .rect = {3960, 600, 4335, 315}, .placed = nvforms::Placed::Spec},
        {.name = "SendVTrigger", .kind = "CommandButton", .rect = {7200, 480, 375, 255}, .placed = nvforms::Placed::Spec,
         .toolTip = "Send Virtual Trigger"},
        {.name = "WaitTriggerMsg", .kind = "Label", .text = "  Waiting For Trigger...", .rect = {510, 630, 2955, 255},
         .visible = false, .font = {.name = "Arial Black", .size = 8}, .backColor = kBannerYellow},
        {.name = "ImageList1", .kind = "ImageList", .hasRect = false},
        {.name = "TBar", .kind = "Toolbar", .rect = {3960, 570, 780, 345}},
        {.name = "Progress", .kind = "ProgressBar", .rect = {120, 600, 3795, 315}, .visible = false, .min = 0,
         .max = 100},
    }};

ZkStatusBar::ZkStatusBar(QWidget* parent) : QWidget(parent) {
    UseProgramStrings();
    using S = ZkStatusBar;
    // Entries with three parts tie a control's event to a handler, and entries with two parts fill
    // a member pointer. setDesign uses those pointers, so a control it touches needs its entry
    // here.
    nvforms::BuildControls(*this, *this, kSpec,
                           {
                               {"SendVTrigger", "Click", &S::SendVTrigger_Click},
                               {"TBar", "ButtonClick", &S::TBar_ButtonClick},
                               {"TotalLabel", &S::TotalLabel},
                               {"PassLabel", &S::PassLabel},
                               {"FailLabel", &S::FailLabel},
                               {"CursorLabel", &S::CursorLabel},
                               {"TotalField", &S::TotalField},
                               {"PassField", &S::PassField},
                               {"FailField", &S::FailField},
                               {"CursorField", &S::CursorField},
                               {"GrayField", &S::GrayField},
                               {"Info3", &S::Info3},
                               {"Info1", &S::Info1},
                               {"Info2", &S::Info2},
                               {"SendVTrigger", &S::SendVTrigger},
                               {"WaitTriggerMsg", &S::WaitTriggerMsg},
                               {"ImageList1", &S::ImageList1},
                               {"TBar", &S::TBar},
                               {"Progress", &S::Progress},
                           },
                           [this] { setDesign(); });
    // At 15 twips to the pixel this is 700 by 61 pixels. Qt holds back the resize event of a
    // widget that is not yet shown, so LayOut is also called directly.
    resize(nvforms::TwipsToPixelsX(10500), nvforms::TwipsToPixelsY(915));
    LayOut();
}

ZkStatusBar::~ZkStatusBar() = default;

// What the design sets beyond the table: borders, the pictures and the two switches.
void ZkStatusBar::setDesign() {
    for (nvforms::Label* field : {TotalField, PassField, FailField, CursorField, GrayField, Info3, Info1, Info2})
        field->setBorderStyle(nvforms::vbFixedSingle);
    // The graphical style goes with the picture set next; the button has no caption in the table.
    SendVTrigger->setStyle(nvforms::vbButtonGraphical);
    SendVTrigger->setPicture(triggerPicture());
    const QColor lit(40, 150, 40), dim(150, 150, 150), option(230, 160, 0);
    nvforms::ListImages& images = ImageList1->ListImages();
    // The keys must be spelled as StatusButtonImageKey builds them, a button's key plus "_active",
    // "_inactive" or "_option", because SetButtonState selects a picture by that text alone.
    images.Add(0, "laser_active", switchPicture(false, lit, false));
    images.Add(0, "beep_active", switchPicture(true, lit, false));
    images.Add(0, "beep_inactive", switchPicture(true, dim, true));
    images.Add(0, "laser_inactive", switchPicture(false, dim, true));
    images.Add(0, "laser_option", switchPicture(false, option, false));
    TBar->setWrappable(false);  // one row: the bar is as wide as its buttons
    TBar->setImageList(ImageList1);
    // The key given here is what OnButtonPress reports and what SetButtonState looks for. The
    // pictures are already in the list when the buttons name them.
    TBar->Buttons().Add(0, "beep", {}, nvforms::tbrDefault, QString("beep_active"));
    TBar->Buttons().Add(0, "laser", {}, nvforms::tbrDefault, QString("laser_active"));
}

void ZkStatusBar::SetCounts(int total, int pass, int fail) {
    TotalField->setCaption(QString::number(total));
    PassField->setCaption(QString::number(pass));
    FailField->setCaption(QString::number(fail));
}

void ZkStatusBar::SetCountLabels(const QString& total, const QString& pass, const QString& fail) {
    TotalLabel->setCaption(total);
    PassLabel->setCaption(pass);
    FailLabel->setCaption(fail);
}

// Replaces the table's back colours with OLE colours. Nothing here brings the old ones back, so a
// caller who wants them must pass them again.
void ZkStatusBar::SetCountColors(unsigned total, unsigned pass, unsigned fail) {
    TotalField->setBackColor(total);
    PassField->setBackColor(pass);
    FailField->setBackColor(fail);
}

// The text has no blank, as in "12,34". A filled cursor field is also the sign by which
// ClearCursorInfo knows there is something to clear.
void ZkStatusBar::SetCursorPos(int x, int y) { CursorField->setCaption(QString::number(x) + "," + QString::number(y)); }

// The level goes into all three colour bytes: 140 gives 0x8C8C8C with white text, 141 gives
// 0x8D8D8D with black. Callers keep it within 0 to 255, as a larger value would carry into the
// next byte.
void ZkStatusBar::SetGrayVal(int v) {
    const GrayLook look = GrayFieldLook(v);
    GrayField->setCaption(QString::number(v));
    GrayField->setBackColor(look.backColor);
    GrayField->setForeColor(look.whiteText ? 0xFFFFFFu : 0x000000u);
}

void ZkStatusBar::ClearCursorInfo() {
    // Repeated calls stop here and spare the repainting. Only the cursor field is tested, so a
    // grey value set without a cursor position stays.
    if (CursorField->Caption().isEmpty()) return;
    CursorField->setCaption({});
    GrayField->setCaption({});
    GrayField->setBackColor(0x000000u);
}

void ZkStatusBar::EnableToobarButtons(bool bEnable) {
    nvforms::Buttons& buttons = TBar->Buttons();
    // The buttons are counted from 1, so the last index is Count() itself.
    for (int i = 1; i <= buttons.Count(); ++i) buttons.Item(i)->setEnabled(bEnable);
}

// An inactive button ignores the option: "laser" with false and true gives "laser_inactive", with
// true and true "laser_option". A key that no button has changes nothing.
void ZkStatusBar::SetButtonState(const QString& key, bool bActive, bool bOption) {
    const QString image = QString::fromStdString(StatusButtonImageKey(key.toStdString(), bActive, bOption));
    nvforms::Buttons& buttons = TBar->Buttons();
    for (int i = 1; i <= buttons.Count(); ++i)
        if (buttons.Item(i)->Key() == key) buttons.Item(i)->setImage(image);
}

void ZkStatusBar::ShowProgress(bool bShow) {
    // The value goes back to 0 on showing and on hiding, so a new transfer never starts with the
    // last one's figure. Visibility must be set before LayOut, which reads it.
    Progress->setValue(0);
    Progress->setVisible(bShow);
    LayOut();
}

void ZkStatusBar::SetProgressPercent(short percent) {
    // A value outside 0 to 100 is dropped, not clamped: after 40, a call with 101 leaves the bar
    // at 40.
    if (percent < 0 || percent > 100) return;
    Progress->setValue(percent);
    Progress->repaint();
    // Handlers may run inside this call, even ones that call the bar again, so a caller must not
    // count on its own state being untouched afterwards.
    nvforms::DoEvents();  // the one place the bar lets the thread's pending events run
}

// Blanks the fields instead of showing zeros, so "no counts" and "0 parts" look different.
void ZkStatusBar::ClearCounts() {
    TotalField->setCaption({});
    PassField->setCaption({});
    FailField->setCaption({});
}

void ZkStatusBar::SetInfoMsg(const QString& sMsg, unsigned textColor, unsigned bkColor) {
    ShowMessage(Info2, sMsg, textColor, bkColor);
}

void ZkStatusBar::SetStatusMsg(const QString& sMsg, unsigned textColor, unsigned bkColor) {
    ShowMessage(Info3, sMsg, textColor, bkColor);
}

void ZkStatusBar::ShowMessage(nvforms::Label* pane, const QString& sMsg, unsigned textColor, unsigned bkColor) {
    const QString text = QString::fromStdString(StatusMessageText(sMsg.toStdString()));
    // The comparison uses the converted text, since that is what the caption holds: "A\r\nB" is
    // stored as " A B". Comparing the raw message would never match, and each repeated message
    // would repaint.
    if (pane->Caption() == text && pane->ForeColor() == textColor && pane->BackColor() == bkColor) return;
    pane->setCaption(text);
    pane->setForeColor(textColor);
    pane->setBackColor(bkColor);
    // Paints at once, so the message is seen even if the thread stays busy after this call.
    pane->repaint();
}

// Returns the text as shown, with its leading blank: after SetStatusMsg("Ready") this is " Ready".
QString ZkStatusBar::StatusMsgText() const { return Info3->Caption(); }

// Only the flag changes here; LayOut shows or hides the button and banner and makes room for them.
void ZkStatusBar::ShowWaitingForTrigger(bool bShow) {
    m_waiting = bShow;
    LayOut();
}

void ZkStatusBar::SetTriggerToolTip(const QString& s) { SendVTrigger->setToolTipText(s); }

void ZkStatusBar::SendVTrigger_Click() { emit OnSendVTrigger(); }

// Reports the key and leaves the picture alone; the owner answers with SetButtonState if the
// switch has really changed.
void ZkStatusBar::TBar_ButtonClick(nvforms::Button* button) {
    if (button) emit OnButtonPress(button->Key());
}

void ZkStatusBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayOut();
}

void ZkStatusBar::LayOut() {
    // While Info1 is null the controls are not yet bound, and an early resize event has nothing to
    // place.
    if (m_layingOut || !Info1) return;  // the height set below resizes the control again
    m_layingOut = true;
    StatusBarGeometry g;
    g.totalField = rectOf(TotalField);
    g.failField = rectOf(FailField);
    g.info1 = rectOf(Info1);
    g.info2 = rectOf(Info2);
    g.info3 = rectOf(Info3);
    g.sendVTrigger = rectOf(SendVTrigger);
    g.waitTriggerMsg = rectOf(WaitTriggerMsg);
    g.toolbar = rectOf(TBar);
    g.progress = rectOf(Progress);
    g.innerWidth = nvforms::PixelsToTwipsX(width());
    for (int i = 1; i <= TBar->Buttons().Count(); ++i) g.toolbarButtonsWidth += TBar->Buttons().Item(i)->Width();
    g.waiting = m_waiting;
    // isHidden tells whether the bar itself was hidden. isVisible would also be false while the
    // window is not yet shown, and the progress bar would miss its placement.
    g.progressVisible = !Progress->isHidden();
    // Gives 30 and 45 twips at 15 twips to the pixel; rounding keeps the gaps near whole pixels at
    // other scales.
    g.px2 = static_cast<int>(std::lround(2 * nvforms::TwipsPerPixelX()));
    g.px3 = static_cast<int>(std::lround(3 * nvforms::TwipsPerPixelX()));
    // With the table's figures and a width of 10500, the margin is 120, the right limit 10380 and
    // the counts end at 3915. Idle, Info1 takes 120 to 3915 and the toolbar starts at 3960.
    // Waiting, the 375 wide button comes first and Info1 runs from 540 to 3915.
    const StatusBarLayout out = LayOutStatusBar(g);
    SendVTrigger->setVisible(out.triggerVisible);
    WaitTriggerMsg->setVisible(out.triggerVisible);
    nvforms::PlaceTwips(TBar, out.toolbar);
    nvforms::PlaceTwips(Info1, out.info1);
    nvforms::PlaceTwips(SendVTrigger, out.sendVTrigger);
    nvforms::PlaceTwips(Progress, out.progress);
    nvforms::PlaceTwips(WaitTriggerMsg, out.waitTriggerMsg);
    nvforms::PlaceTwips(Info2, out.info2);
    nvforms::PlaceTwips(Info3, out.info3);
    // The height is empty when the computed one is out of range, and the control then keeps its
    // own. The new height does not feed back into the layout, so one pass is enough.
    if (out.height) resize(width(), nvforms::TwipsToPixelsY(*out.height));
    m_layingOut = false;
}

// Hosts call by these numbers, so an id must stay with its member. Each defaults call belongs to
// the method just before it and repeats the header's default arguments, which a late-bound call
// does not get from C++.
nvforms::DispatchFacadeBuilder<ZkStatusBar> ZkStatusBar::facadeMembers() {
    using S = ZkStatusBar;
    using nvcom::Variant;
    // The host's dispatch ids of the first ten members; the others follow them.
    return std::move(nvforms::DispatchFacadeBuilder<S>()
                         .method("SetCounts", 0x60030001, &S::SetCounts)
                         .method("SetCountLabels", 0x60030002, &S::SetCountLabels)
                         .method("SetCountColors", 0x60030003, &S::SetCountColors)
                         .method("SetCursorPos", 0x60030004, &S::SetCursorPos)
                         .method("SetGrayVal", 0x60030005, &S::SetGrayVal)
                         .method("ClearCursorInfo", 0x60030006, &S::ClearCursorInfo)
                         .method("ShowProgress", 0x60030009, &S::ShowProgress)
                         .method("SetProgressPercent", 0x6003000A, &S::SetProgressPercent)
                         .method("SetInfoMsg", 0x6003000D, &S::SetInfoMsg)
                         .defaults({Variant(static_cast<LONG>(kButtonTextColor)), Variant(static_cast<LONG>(kButtonFaceColor))})
                         .method("SetStatusMsg", 0x6003000E, &S::SetStatusMsg)
                         .defaults({Variant(static_cast<LONG>(kButtonTextColor)), Variant(static_cast<LONG>(kButtonFaceColor))})
                         .method("ClearCounts", 0x6003000F, &S::ClearCounts)
                         .get("StatusMsgText", 0x60030010, &S::StatusMsgText)
                         .method("EnableToobarButtons", 0x60030011, &S::EnableToobarButtons)
                         .method("SetButtonState", 0x60030012, &S::SetButtonState)
                         .defaults({Variant(false)})
                         .method("ShowWaitingForTrigger", 0x60030013, &S::ShowWaitingForTrigger)
                         .method("SetTriggerToolTip", 0x60030014, &S::SetTriggerToolTip));
}

IDispatch* ZkStatusBar::dispatch() {
    // The facade is built on the first call and then reused. The pointer is returned without an
    // added reference, so a caller that keeps it must take its own.
    if (!m_dispatch) m_dispatch = nvforms::DispatchFacadeBuilder<ZkStatusBar>(nvforms::memberListOf<ZkStatusBar>()).build(this);
    return m_dispatch.get();
}

void RegisterStatusBarKind() {
    // The initialiser of a local static runs once, even when several threads arrive together, so
    // both registrations happen a single time.
    static const bool once = [] {
        nvforms::RegisterKind("ZkStatusBar",
                              [](const nvforms::KindContext& k) -> QObject* { return new ZkStatusBar(k.host); });
        // The form factory makes a bar without a parent, while the kind above hands its host to
        // the bar as parent, and with it the ownership.
        nvforms::RegisterFormSpec("zelkova_controls", ZkStatusBar::kSpec, [] { return new ZkStatusBar(); });
        return true;
    }();
    (void)once;
}

}  // namespace zelkova
