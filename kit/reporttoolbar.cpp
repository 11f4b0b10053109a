/*
 * Shows the latest report of a camera connection as a strip of counters, times and decoded text.
 * Connection events arrive through m_events; a new report is only stored in m_lastReport, and
 * ReportTimer displays it a moment later. For a serial camera the counters come from
 * HeartbeatTimer instead, which polls the device. The toggle switches between a one-row and a full
 * layout, both placed by LayoutControls, which also sets the control's own height. Event delivery
 * has to end before the report and the connection are released.
 */
#include "kit/reporttoolbar.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <exception>

#include "kit/verifygrid_cells.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"
#include "forms/buttons.h"
#include "forms/core/lang.h"
#include "forms/core/twips.h"
#include "forms/imagelist.h"
#include "forms/labels.h"
#include "forms/timer.h"
#include "tamsyn/IDvDevice.h"

namespace zelkit {

namespace {

// Bounds the display rate: at 10 ms, at most about a hundred reports a second are shown, however
// fast they arrive.
constexpr int kReportTickMs = 10;
constexpr int kHeartbeatMs = 500;

// In an OLE colour the high bit marks an index into the system colours, here 15 and 5; without it
// the value is a literal colour with red in the low byte.
constexpr unsigned kButtonFace = 0x8000000F;
constexpr unsigned kWindow = 0x80000005;
constexpr unsigned kFailedInfoText = 0x0000FF;
constexpr unsigned kPassedInfoText = 0x000000;

// Backgrounds of the counters and their captions by the decode result.
struct PassFailColors {
    unsigned infoText, passLabel, pass, failLabel, fail;
};
// The side that matches the result is lit: on a pass the Pass caption turns bright green and the
// Fail caption goes grey, with its counter in a paler red. kFailedColors mirrors this.
constexpr PassFailColors kPassedColors{kPassedInfoText, 0x00FF00, 0x80FF80, kButtonFace, 0xC0C0FF};
constexpr PassFailColors kFailedColors{kFailedInfoText, kButtonFace, 0xC0FFC0, 0x0000FF, 0x8080FF};

// Designed places, in twips.
constexpr int kColumnLeft[3] = {360, 1620, 2880};
// Wider than the column step of 1260, so neighbouring labels overlap by 15 twips, one pixel at 96
// dpi.
constexpr int kColumnWidth = 1275;
constexpr int kCaptionHeight = 255;
constexpr int kValueHeight = 315;
constexpr int kInfoLeft = 4320;
constexpr int kInfoWidth = 4935;
constexpr int kInfoHeight = 1155;
// These three distances are in pixels, unlike the ones above, and are converted where they are
// used.
constexpr int kInfoGapPixels = 10;
constexpr int kRightMarginPixels = 15;
constexpr int kExpandedExtraPixels = 6;

const char* const kNotConnected = "<NOT CONNECTED>";

// The toggle's pictures: an arrow down (expand) or up (contract) on a transparent ground.
QImage arrowPicture(bool down) {
    return nvforms::DrawnImage(16, nvforms::Antialias::On, [down](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The y axis points down, so the tip at y = 11 makes the downward arrow.
        const QPointF downArrow[] = {{3, 5}, {13, 5}, {8, 11}};
        const QPointF upArrow[] = {{3, 11}, {13, 11}, {8, 5}};
        p.drawPolygon(down ? downArrow : upArrow, 3);
    });
}

std::string decimal(std::int64_t v) { return std::to_string(v); }

// Latin-1 maps each byte to one character, so decoded data of any byte values converts without
// failing, and the explicit size keeps embedded zero bytes.
QString text(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<int>(s.size())); }

nvforms::Label* makeLabel(QWidget* parent, const char* name, const char* caption, int left, int top, int height) {
    auto* label = new nvforms::Label(parent, QString::fromLatin1(name), QString::fromLatin1(caption));
    label->Move(left, top, kColumnWidth, height);
    label->setFontByName(QStringLiteral("Verdana"), 8.25, true);
    return label;
}

}  // namespace

ReportToolbar::ReportToolbar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReportToolbar"));
    SizeToggle = new nvforms::CommandButton(this, QStringLiteral("SizeToggle"));
    SizeToggle->Move(0, 0, 375, 255);
    SizeToggle->setToolTipText(QStringLiteral("Toggle Toolbar Size"));
    TotalLabel = makeLabel(this, "TotalLabel", "Total", kColumnLeft[0], 0, kCaptionHeight);
    PassLabel = makeLabel(this, "PassLabel", "Pass", kColumnLeft[1], 0, kCaptionHeight);
    FailLabel = makeLabel(this, "FailLabel", "Fail", kColumnLeft[2], 0, kCaptionHeight);
    Total = makeLabel(this, "Total", "", kColumnLeft[0], 240, kValueHeight);
    Pass = makeLabel(this, "Pass", "", kColumnLeft[1], 240, kValueHeight);
    Fail = makeLabel(this, "Fail", "", kColumnLeft[2], 240, kValueHeight);
    Total->setBackColor(kWindow);
    Pass->setBackColor(0xC0FFC0);
    Fail->setBackColor(0x8080FF);
    DecTimeLabel = makeLabel(this, "DecTimeLabel", "Dec Time", kColumnLeft[0], 600, kCaptionHeight);
    DecAveLabel = makeLabel(this, "DecAveLabel", "Dec Ave", kColumnLeft[1], 600, kCaptionHeight);
    CycleLabel = makeLabel(this, "CycleLabel", "Cycle", kColumnLeft[2], 600, kCaptionHeight);
    DecTime = makeLabel(this, "DecTime", "", kColumnLeft[0], 840, kValueHeight);
    DecAve = makeLabel(this, "DecAve", "", kColumnLeft[1], 840, kValueHeight);
    CycleTime = makeLabel(this, "CycleTime", "", kColumnLeft[2], 840, kValueHeight);
    Info = new nvforms::Label(this, QStringLiteral("Info"));
    Info->Move(kInfoLeft, 0, kInfoWidth, kInfoHeight);
    Info->setFontByName(QStringLiteral("Microsoft Sans Serif"), 8.25, true);
    ImageList = new nvforms::ImageList(this);
    ImageList->setObjectName(QStringLiteral("ImageList"));
    // showPicture looks the pictures up by these keys, so the names must match the ones passed to
    // it.
    ImageList->ListImages().Add(1, QStringLiteral("expand"), arrowPicture(true));
    ImageList->ListImages().Add(2, QStringLiteral("contract"), arrowPicture(false));

    // Both timers start switched off; connection events arm them.
    ReportTimer = new nvforms::TimerControl(this, QStringLiteral("ReportTimer"), kReportTickMs, false);
    HeartbeatTimer = new nvforms::TimerControl(this, QStringLiteral("HeartbeatTimer"), 0, false);
    connect(ReportTimer, &nvforms::TimerControl::Timer, this, &ReportToolbar::ReportTimer_Timer);
    connect(HeartbeatTimer, &nvforms::TimerControl::Timer, this, &ReportToolbar::HeartbeatTimer_Timer);
    connect(SizeToggle, &nvforms::CommandButton::Click, this, &ReportToolbar::SizeToggle_Click);
    // Connected before the advise below, so an event raised right after it finds its receiver.
    connect(&m_events, &zelkit::EventAdaptor::event, this, &ReportToolbar::onConnectionEvent);

    // If the connection cannot be created, m_conn stays null and the strip remains usable but
    // idle: isSerial answers false and the heartbeat returns at once.
    if (SUCCEEDED(nvcom::createInstance<ReportConnection>(nullptr, _ReportConnection::IID_, m_conn.putVoid())))
        m_events.advise(m_conn.get(), IID___ReportConnection);
    m_contracted = true;
    // The picture shows what a click will do, not the present state, hence "expand" while
    // contracted.
    showPicture(QStringLiteral("expand"));
    // At 15 twips per pixel this is 1155 + 90 = 1245.
    m_expandedInfoHeight = kInfoHeight + nvforms::CLng(kExpandedExtraPixels * nvforms::TwipsPerPixelY());
    resize(nvforms::TwipsToPixelsX(kInfoLeft + kInfoWidth), nvforms::TwipsToPixelsY(kValueHeight));
    // Called directly because Qt delays the resize event of a widget that is not yet visible.
    LayoutControls();
}

ReportToolbar::~ReportToolbar() {
    // The camera channels belong to the shared device: only the wrapper and the report go.
    m_events.unadvise();
    // Released only after the unadvise, so no late event can store a report in an object being
    // destroyed.
    m_lastReport = nullptr;
    m_conn = nullptr;
}

void ReportToolbar::onConnectionEvent(int dispid, const QVariantList& args) {
    // An event without arguments is passed on as an empty reference and ends up clearing the
    // values.
    if (dispid == DISPID_OnNewRecord)
        m_conn_OnNewRecord(args.isEmpty() ? nvforms::ComRef() : qvariant_cast<nvforms::ComRef>(args.at(0)));
    else if (dispid == DISPID_OnConnectionReset)
        m_conn_OnConnectionReset();
}

void ReportToolbar::m_conn_OnNewRecord(const nvforms::ComRef& objReport) {
    nvcom::ComPtr<IDvCycleReport> report;
    // A failed query leaves the pointer null, and the next tick then treats it as no report.
    if (objReport) objReport->QueryInterface(IDvCycleReport::IID_, report.putVoid());
    // Only the newest report is kept: of three arriving 0, 4 and 8 ms after the timer starts, the
    // tick at 10 ms shows the third.
    m_lastReport = std::move(report);
    // A running tick is left alone: restarting it on every report would starve a stream faster
    // than the tick, which would then never be shown.
    if (!ReportTimer->Enabled()) {
        ReportTimer->setInterval(kReportTickMs);
        ReportTimer->setEnabled(true);
    }
}

void ReportToolbar::ReportTimer_Timer() {
    // Makes the timer fire once per arming. It is switched off before showing, so a report that
    // arrives meanwhile can arm it again without that tick being cancelled.
    ReportTimer->setEnabled(false);
    ShowReport();
}

void ReportToolbar::m_conn_OnConnectionReset() {
    // The message survives the ShowReport below, because clearing for a missing report leaves Info
    // alone.
    Info->setCaption(QString::fromLatin1(kNotConnected));
    Info->setForeColor(kFailedInfoText);
    m_lastReport = nullptr;
    ShowReport();
    if (isSerial()) {
        HeartbeatTimer->setInterval(kHeartbeatMs);
        HeartbeatTimer->setEnabled(true);
    } else {
        HeartbeatTimer->setEnabled(false);
    }
}

bool ReportToolbar::isSerial() const {
    VARIANT_BOOL serial = VARIANT_FALSE;
    // A missing connection or a failing query counts as not serial.
    return m_conn && SUCCEEDED(m_conn->get_IsSerial(&serial)) && serial != VARIANT_FALSE;
}

void ReportToolbar::HeartbeatTimer_Timer() {
    nvcom::ComPtr<IDvDevice> device;
    if (!m_conn || FAILED(m_conn->get_Device(device.put())) || !device) return;
    LONG cycles = 0, passed = 0;
    // Both counters are read before a label changes, so the three numbers belong together; on
    // failure the old ones stay and the next beat tries again.
    if (FAILED(device->get_CountCycle(&cycles)) || FAILED(device->get_CountPassed(&passed))) return;
    Total->setCaption(text(decimal(cycles)));
    Pass->setCaption(text(decimal(passed)));
    // One operand is widened first, so the subtraction runs in 64 bits.
    Fail->setCaption(text(decimal(std::int64_t{cycles} - passed)));
}

void ReportToolbar::ShowReport() {
    // A report member that fails leaves the rest of the strip as it was; the next report repaints.
    try {
        ShowReportOrRaise();
    } catch (const std::exception&) {
    }
}

void ReportToolbar::ClearValues() {
    for (nvforms::Label* l : {Total, Pass, Fail, DecTime, DecAve, CycleTime}) l->setCaption(QString());
}

void ReportToolbar::ShowReportOrRaise() {
    IDvCycleReport* r = m_lastReport.get();
    if (!r) {
        ClearValues();
        return;
    }
    const auto decode = readObject(r, &IDvCycleReport::get_ReportDecode);
    nvcom::Bstr data;
    // Text and result are read before anything is painted, so a failure up to here leaves the
    // strip untouched.
    check(decode->get_DecodeData(data.put()));
    const bool passed = readValue(decode.get(), &IDvDecodeReport::get_Passed) != VARIANT_FALSE;
    if (isSerial()) {
        // The heartbeat keeps the counters; the times are not shown for a serial camera.
        Info->setCaption(text(data.str()));
        Info->setForeColor(kPassedInfoText);
        PassLabel->setBackColor(kButtonFace);
        FailLabel->setBackColor(kButtonFace);
        Pass->setBackColor(0xC0FFC0);
        Fail->setBackColor(0xC0C0FF);
        // Returning here leaves the counters to the heartbeat. The colours set above are neutral,
        // replacing any pass or fail highlighting.
        return;
    }
    const std::int64_t cycles = readValue(r, &IDvCycleReport::get_CountCycle);
    const std::int64_t decodes = readValue(r, &IDvCycleReport::get_CountDecodes);
    Total->setCaption(text(decimal(cycles)));
    Pass->setCaption(text(decimal(decodes)));
    // Outside the serial case Pass counts decodes, so 50 cycles with 47 decodes show 3 under Fail.
    // The colours follow the Passed flag of this report alone.
    Fail->setCaption(text(decimal(cycles - decodes)));
    Info->setCaption(text(data.str()));
    DecTime->setCaption(text(decimal(readValue(r, &IDvCycleReport::get_TimeDecode))));
    DecAve->setCaption(text(decimal(readValue(r, &IDvCycleReport::get_TimeDecodeAvg))));
    CycleTime->setCaption(text(decimal(readValue(r, &IDvCycleReport::get_TimeCycle))));
    SetColors(passed);
}

void ReportToolbar::SetColors(bool passed) {
    // Both sets fill the same five colours, so nothing of the previous result's look remains.
    const PassFailColors& c = passed ? kPassedColors : kFailedColors;
    Info->setForeColor(c.infoText);
    PassLabel->setBackColor(c.passLabel);
    Pass->setBackColor(c.pass);
    FailLabel->setBackColor(c.failLabel);
    Fail->setBackColor(c.fail);
}

void ReportToolbar::showPicture(const QString& key) {
    m_togglePicture = key;
    nvforms::ListImage* image = ImageList->ListImages().Item(key);
    // Without a push button inside or a picture under the key, the icon stays as it is.
    if (auto* button = qobject_cast<QPushButton*>(SizeToggle->inner()); button && image)
        button->setIcon(QIcon(image->Picture()));
}

void ReportToolbar::SizeToggle_Click() {
    m_contracted = !m_contracted;
    showPicture(m_contracted ? QStringLiteral("expand") : QStringLiteral("contract"));
    LayoutControls();
    // Emitted after the layout, so a host that responds to it finds the new height.
    emit RecalcLayout();
}

void ReportToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutControls();
}

void ReportToolbar::LayoutControls() {
    if (m_layingOut) return;  // setting the height below resizes the control again
    m_layingOut = true;
    const int x0 = SizeToggle->Width();
    const int top = m_contracted ? 0 : TotalLabel->Height();
    // Contracted, the values are chained from the toggle's edge: at 375, 1650 and 2925 twips, each
    // 1275 after the last.
    if (m_contracted) {
        Total->Move(x0, top);
        Pass->Move(Total->Left() + Total->Width(), top);
        Fail->Move(Pass->Left() + Pass->Width(), top);
    } else {
        // Expanded, each value stands under its caption: chained from the toggle's edge they
        // would drift right of their captions by a pixel more with every column.
        Total->Move(TotalLabel->Left(), top);
        Pass->Move(PassLabel->Left(), top);
        Fail->Move(FailLabel->Left(), top);
    }
    for (nvforms::Label* l : {TotalLabel, PassLabel, FailLabel, DecTimeLabel, DecAveLabel, CycleLabel})
        l->setVisible(!m_contracted);
    const int innerWidth = nvforms::PixelsToTwipsX(width());
    const int margin = nvforms::CLng(kRightMarginPixels * nvforms::TwipsPerPixelX());
    if (m_contracted) {
        const int height = Total->Height();
        resize(width(), nvforms::TwipsToPixelsY(height));
        // With Fail at 2925 and 15 twips per pixel this gives 2925 + 1275 + 150 = 4350.
        const int left = Fail->Left() + Fail->Width() + nvforms::CLng(kInfoGapPixels * nvforms::TwipsPerPixelX());
        // The limit of 0 keeps a control narrower than its counters from giving Info a negative
        // width.
        Info->Move(left, 0, std::max(0, innerWidth - left - margin), height);
    } else {
        // Expanded, Info keeps the left and top edge of the contracted layout, which the
        // constructor always applies first; only its size changes.
        Info->setHeight(m_expandedInfoHeight);
        // The control is six pixels taller than Info: 1245 + 90 = 1335 twips at 15 twips per
        // pixel.
        resize(width(), nvforms::TwipsToPixelsY(m_expandedInfoHeight +
                                                nvforms::CLng(kExpandedExtraPixels * nvforms::TwipsPerPixelY())));
        Info->setWidth(std::max(0, innerWidth - Info->Left() - margin));
    }
    // A return added above would have to reset this flag, or later layouts would be skipped.
    m_layingOut = false;
}

const nvcom::DispatchTable& ReportToolbarEventTable() {
    constexpr DISPID kDispidRecalcLayout = 1;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const nvcom::DispatchTable t =
        nvcom::EventTableBuilder().event<>("RecalcLayout", kDispidRecalcLayout).build();
    return t;
}

}  // namespace zelkit
