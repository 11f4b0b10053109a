/*
 * Cycle reports arrive as events from an image connection, are reduced to a few facts, tested
 * against the selected filter and, when kept, added to the strip and, while recording, written to
 * disk. A second connection brings broadcast messages; two of them, like a connection reset, make
 * the window recompute its filter list and empty the strip. The members for stopped, recording,
 * filter and built list are the state, and the buttons are redrawn from it. Controls exist once
 * the constructor has built the form, but the connections exist only between Form_Load and
 * releaseConnections, so handlers must cope with null pointers outside that span.
 */
#include "programs/zelkova/mainwindow/filmstrip.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>

#include "forms/app.h"
#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/imagelist.h"
#include "forms/lists.h"
#include "forms/prompter.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "imageview/DvImageView.h"
#include "imageview/imageviewkinds.h"
#include "kit/connection.h"
#include "local/debugmsg.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/base/shellrules.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvVerifyReport.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

// Our design: a strip of thumbnails under a toolbar, as wide as the screen once loaded.
constexpr int kStripClientWidth = 12000;
constexpr int kStripClientHeight = 2700;
constexpr int kToolbarHeight = 420;
constexpr int kFilterWidth = 3000;
constexpr int kFilterHeight = 315;
constexpr int kPicturePixels = 16;

// Broadcast texts are compared exactly and with case, so the sender must use the same spelling.
constexpr const char* kVerificationOn = "VERIFICATION_ON";
constexpr const char* kVerificationOff = "VERIFICATION_OFF";

struct StripButton {
    const char* key;
    int style;
    const char* image;
};
// The keys are looked up by name in the click handler, UpdateButtonStates and Form_Resize. "go"
// and "stop" share the group style, while "record" toggles by itself. The "filter" placeholder has
// no picture: it only reserves the room over which Form_Resize lays the combo box.
constexpr StripButton kButtons[] = {
    {"go", nvforms::tbrButtonGroup, "go"},
    {"stop", nvforms::tbrButtonGroup, "stop"},
    {"record", nvforms::tbrCheck, "rec"},
    {"folder", nvforms::tbrDefault, "folder"},
    {"filter", nvforms::tbrPlaceholder, nullptr},
};

// The pictures: a triangle for running, a square for stopped, a dot for recording; each plain, and
// lit (or red) to show its state.
void drawPicture(QPainter& p, const QString& key) {
    // Shapes are filled without an outline, so the coordinates below give their full extent within
    // the 16 by 16 picture.
    p.setPen(Qt::NoPen);
    const QColor dim(0x70, 0x70, 0x70);
    if (key.startsWith(QLatin1String("go"))) {
        p.setBrush(key == QLatin1String("go-lit") ? QColor(0x00, 0xB0, 0x20) : dim);
        p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(13, 8), QPoint(4, 14)}));
    } else if (key.startsWith(QLatin1String("stop"))) {
        p.setBrush(key == QLatin1String("stop-lit") ? QColor(0x20, 0x50, 0xD0) : dim);
        p.drawRect(3, 3, 10, 10);
    } else if (key.startsWith(QLatin1String("rec"))) {
        // "rec-red" and "rec-lit" are the two pictures the blink alternates between; plain "rec"
        // falls to the dim colour.
        const QColor fill = key == QLatin1String("rec-red")   ? QColor(0xE0, 0x10, 0x10)
                            : key == QLatin1String("rec-lit") ? QColor(0xFF, 0x90, 0x90)
                                                              : dim;
        p.setBrush(fill);
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    } else {
        // Any key that matches none of the prefixes above is drawn as a folder: a body with a
        // small tab on its upper left.
        p.setBrush(QColor(0xE0, 0xB0, 0x40));
        p.drawRect(1, 5, 14, 9);
        p.drawRect(1, 3, 6, 2);
    }
}

// These keys must include every picture name that the button rules return, because the buttons
// find their pictures in the image list by key.
constexpr const char* kPictureKeys[] = {"go", "go-lit", "stop", "stop-lit", "rec", "rec-lit", "rec-red", "folder"};

// The status value of a verification report read through its standard's own interface.
template <class Standard>
LONG statusCodeThrough(IDvVerifyReport* verify) {
    // The status is reached in two steps, first the interface of the standard, then its status
    // object. A failure or a null result at either step gives 0, which the filter counts as not
    // graded.
    nvcom::ComPtr<Standard> standard;
    if (FAILED(verify->QueryInterface(Standard::IID_, standard.putVoid())) || !standard) return 0;
    nvcom::ComPtr<IStatusValue> status;
    LONG current = 0;
    if (FAILED(standard->get_Status(status.put())) || !status || FAILED(status->get_CurrentStatus(&current))) return 0;
    return current;
}

LONG statusOf(IDvVerifyReport* verify, LONG type) {
    // The report type decides which interface is asked for. A type outside 1 to 6 gives 0 without
    // querying anything.
    switch (type) {
    case 1: return statusCodeThrough<IDvVerifyReportAIM>(verify);
    case 2: return statusCodeThrough<IDvVerifyReportANSI>(verify);
    case 3: return statusCodeThrough<IDvVerifyReportIAQG>(verify);
    case 4: return statusCodeThrough<IDvVerifyReportQELS>(verify);
    case 5: return statusCodeThrough<IDvVerifyReportISO>(verify);
    case 6: return statusCodeThrough<IDvVerifyReportISOAIM>(verify);
    default: return 0;
    }
}

// What the filter reads of a cycle; a part the report does not give reads as false or 0.
FilmstripRecordFacts factsOf(IDvCycleReport* report) {
    // Each part is read independently, so a failed call leaves only its own fact at the default. A
    // missing verification report returns early with the pass and decode facts already filled in.
    FilmstripRecordFacts facts;
    VARIANT_BOOL flag = VARIANT_FALSE;
    facts.passed = SUCCEEDED(report->get_Passed(&flag)) && flag != VARIANT_FALSE;
    nvcom::ComPtr<IDvDecodeReport> decode;
    // Cleared again so that the pass flag read above cannot stand in for the decode flag.
    flag = VARIANT_FALSE;
    facts.decoded = SUCCEEDED(report->get_ReportDecode(decode.put())) && decode &&
                    SUCCEEDED(decode->get_Decoded(&flag)) && flag != VARIANT_FALSE;
    nvcom::ComPtr<IDvVerifyReport> verify;
    if (FAILED(report->get_VerifyReport(verify.put())) || !verify) return facts;
    // If the type cannot be read it stays 0, and statusOf then answers 0 as well.
    LONG enabled = 0, type = 0;
    facts.verifyEnabled = SUCCEEDED(verify->get_Enabled(&enabled)) && enabled != 0;
    if (SUCCEEDED(verify->get_ReportType(&type))) facts.reportType = type;
    // The grade is read only where it counts.
    if (facts.decoded && facts.verifyEnabled) facts.status = statusOf(verify.get(), type);
    return facts;
}

// An event without arguments gives a null reference, and so does a first argument of another type;
// the receiver has to test for null.
nvforms::ComRef objectArg(const QVariantList& args) {
    return args.isEmpty() ? nvforms::ComRef() : qvariant_cast<nvforms::ComRef>(args.at(0));
}

// A missing argument reads as an empty string, so short event argument lists need no check by the
// caller.
QString textArg(const QVariantList& args, int i) { return i < args.size() ? args.at(i).toString() : QString(); }

}  // namespace

// The image view starts right below the toolbar, 420 down, and takes the remaining 2700 - 420 =
// 2280 of the height. These are only starting values, since Form_Resize places the parts again.
// The timer starts disabled and runs only while recording is on.
const nvforms::FormSpec FilmstripRecorder::kSpec{
    .name = kFilmstripName,
    .captionId = IDS_FILMSTRIP_CAPTION,
    .clientWidth = kStripClientWidth,
    .clientHeight = kStripClientHeight,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows = {
        {.name = "ImageList1", .kind = "ImageList", .hasRect = false},
        {.name = "Toolbar1", .kind = "Toolbar", .rect = {0, 0, kStripClientWidth, kToolbarHeight}},
        {.name = "Filter", .kind = "ComboBox", .rect = {0, 30, kFilterWidth, kFilterHeight}, .container = "Toolbar1",
         .style = nvforms::vbComboDropdownList},
        {.name = "ImageCtl", .kind = "DvImageView",
         .rect = {0, kToolbarHeight, kStripClientWidth, kStripClientHeight - kToolbarHeight}},
        {.name = "RecTimer", .kind = "Timer", .hasRect = false, .enabled = false, .interval = kBlinkMs},
    }};

// The image view kind is registered before BuildForm because the table contains a row of that
// kind. The event adaptors are connected to their slots here, though nothing arrives through them
// until Form_Load advises them.
FilmstripRecorder::FilmstripRecorder() {
    UseProgramStrings();
    tamsynui::RegisterImageViewKinds();
    using F = FilmstripRecorder;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"Filter", "Click", &F::Filter_Click},
                           {"Toolbar1", "ButtonClick", &F::Toolbar1_ButtonClick},
                           {"RecTimer", "Timer", &F::RecTimer_Timer},
                           {"ImageList1", &F::ImageList1},
                           {"Toolbar1", &F::Toolbar1},
                           {"Filter", &F::Filter},
                           {"ImageCtl", &F::ImageCtl},
                           {"RecTimer", &F::RecTimer},
                       },
                       [this] { setDesignProperties(); });
    connect(&m_iconnEvents, &zelkit::EventAdaptor::event, this, &FilmstripRecorder::onImageEvent);
    connect(&m_rconnEvents, &zelkit::EventAdaptor::event, this, &FilmstripRecorder::onReportEvent);
}

// Covers a window destroyed without being unloaded; after Form_Unload the same release runs a
// second time on null pointers.
FilmstripRecorder::~FilmstripRecorder() { releaseConnections(); }

// The image list is filled and attached to the toolbar before the buttons are added, because the
// buttons name their pictures by key.
void FilmstripRecorder::setDesignProperties() {
    ImageList1->setUseMaskColor(false);
    for (const char* key : kPictureKeys) {
        const QString k = QString::fromLatin1(key);
        ImageList1->ListImages().Add(0, k, nvforms::DrawnPixmap(kPicturePixels, nvforms::Antialias::On,
                                                                [&k](QPainter& p) { drawPicture(p, k); }));
    }
    Toolbar1->setImageList(ImageList1);
    for (const StripButton& d : kButtons) {
        const nvforms::KeyOrIndex image = d.image ? nvforms::KeyOrIndex(QString::fromLatin1(d.image))
                                                  : nvforms::KeyOrIndex();
        Toolbar1->Buttons().Add(0, QString::fromLatin1(d.key), QString(), d.style, image);
    }
}

// m_filterTexts runs parallel to AllFilterEntries(), so the position found in one is the index
// into the other. The array holds 12 texts for 3 + 9 entries; a new entry needs a larger array
// too. An id that is not in the table gives an empty string.
QString FilmstripRecorder::filterText(StringId id) const {
    const std::span<const FilterEntry> all = AllFilterEntries();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].text == id) return m_filterTexts[i];
    return {};
}

// Selecting the first entry raises the list's click, and through Filter_Click that sets m_filter
// to the flags of the new list. Before the connection exists that handler does nothing, so
// Form_Load sets the flags itself.
void FilmstripRecorder::fillFilter(FilterListKind kind) {
    Filter->Clear();
    for (const FilterEntry& e : FilterEntries(kind)) Filter->AddItem(filterText(e.text));
    Filter->setListIndex(0);
}

void FilmstripRecorder::Form_Load() {
    // 1: the caption and the filter's texts.
    setCaption(QString::fromStdString(LoadString(IDS_FILMSTRIP_CAPTION)));
    const std::span<const FilterEntry> all = AllFilterEntries();
    for (size_t i = 0; i < all.size(); ++i) m_filterTexts[i] = QString::fromStdString(LoadString(all[i].text));
    // 2: the pass/fail entries, the first selected (no connection yet, so its click changes nothing).
    fillFilter(FilterListKind::PassFail);
    // Set by hand for the reason above: the first entry keeps both passed and failed cycles.
    m_filter = FilterEntries(FilterListKind::PassFail).front().flags;
    m_stopped = false;
    // m_built must name the list just filled, since UpdateFilterList compares against it to decide
    // whether to refill.
    m_wanted = m_built = FilterListKind::PassFail;
    // 3: the wrappers, which follow the focused camera from now on.
    CheckHResult(nvcom::createInstance<zelkit::ImageConnection>(nullptr, _ImageConnection::IID_, m_iconn.putVoid()));
    // Both wrappers have to exist before their adaptors are advised on them. A failing HRESULT in
    // any of these four calls ends the load with an error.
    CheckHResult(nvcom::createInstance<zelkit::ReportConnection>(nullptr, _ReportConnection::IID_, m_rconn.putVoid()));
    CheckHResult(m_iconnEvents.advise(m_iconn.get(), IID___ImageConnection));
    CheckHResult(m_rconnEvents.advise(m_rconn.get(), IID___ReportConnection));
    // 4
    UpdateFilterList();
    // 5: the left screen edge, the full width of the screen's work area.
    int workLeft = 0, workTop = 0, workWidth = 0, workHeight = 0;
    // A work area without a width leaves the designed width in place. The top and height that come
    // back are not used.
    nvforms::Screen::GetWorkArea(workLeft, workTop, workWidth, workHeight);
    setLeft(0);
    if (workWidth > 0) setWidth(workWidth);
    // 6
    ImageCtl->setFilmstripMode(true);
    // 7
    m_recording = false;
    // The button is pressed first, then UpdateButtonStates gives it the lit picture, because
    // m_stopped is false at this point.
    Toolbar1->Buttons("go")->setValue(nvforms::tbrPressed);
    UpdateButtonStates();
}

// The list is refilled only when its kind changes, so the user's selection survives a reset that
// leaves the kind alone, while the strip is emptied either way. For example, going from level 3 to
// level 4 with verification on switches to the verification entries and selects the first of them.
void FilmstripRecorder::UpdateFilterList() {
    m_wanted = WantedFilterList(g_FirmwareLevel, g_VerificationOn);
    if (m_wanted != m_built) fillFilter(m_wanted);
    // FilmstripKeepsRecord reads the flags according to m_built, so it has to follow the list that
    // is really in the combo box.
    m_built = m_wanted;
    ImageCtl->ClearRecords();
}

// The selection is matched by its text, not its index, because the index counts within the current
// list while the table holds both lists. This needs the 12 texts to differ: with two equal ones
// the first would win. A text that matches nothing leaves the filter as it was.
void FilmstripRecorder::Filter_Click() {
    if (!m_iconn) return;
    const QString selected = Filter->Text();
    const std::span<const FilterEntry> all = AllFilterEntries();
    for (size_t i = 0; i < all.size(); ++i) {
        if (m_filterTexts[i] != selected) continue;
        m_filter = all[i].flags;
        return;
    }
}

// Works from the value the button has after the click. Either button of the pair sets m_stopped:
// "go" pressed gives false, "stop" pressed gives true. Changing that state does not touch
// m_recording, so recording resumes when the strip does.
void FilmstripRecorder::Toolbar1_ButtonClick(nvforms::Button* Button) {
    const QString key = Button->Key();
    const bool pressed = Button->Value() == nvforms::tbrPressed;
    if (key == QLatin1String("go")) {
        m_stopped = !pressed;
    } else if (key == QLatin1String("stop")) {
        m_stopped = pressed;
    } else if (key == QLatin1String("record")) {
        m_recording = pressed;
        // A new recording run may show its first failed save in a box again.
        if (m_recording) m_saveFailureTold = false;
        RecTimer->setEnabled(m_recording);
    }
    // "folder" has no action here: the recording folder is the image folder of the preferences.
    UpdateButtonStates();
}

namespace {

// The picture is set only when its key differs from the one shown, so repeated updates without a
// change leave it alone.
void applyLook(nvforms::Button* button, const FilmstripButtonLook& look) {
    button->setValue(look.pressed ? nvforms::tbrPressed : nvforms::tbrUnpressed);
    const QString image = QString::fromStdString(look.image);
    if (button->Image().key() != image) button->setImage(image);
}

std::string shownImage(const nvforms::Button* button) { return button->Image().key().toStdString(); }

}  // namespace

// Each rule gets the picture now shown as well as the state, because the next picture depends on
// both. If the record button happens to be red in mid-blink while recording is on, it returns to
// lit.
void FilmstripRecorder::UpdateButtonStates() {
    nvforms::Button* stop = Toolbar1->Buttons("stop");
    nvforms::Button* go = Toolbar1->Buttons("go");
    nvforms::Button* record = Toolbar1->Buttons("record");
    applyLook(stop, StopButtonLook(m_stopped, shownImage(stop)));
    applyLook(go, GoButtonLook(m_stopped, shownImage(go)));
    applyLook(record, RecordButtonLook(m_recording, shownImage(record)));
}

// While the strip is stopped the timer keeps running but the picture holds still, so blinking
// continues by itself after "go". With a tick every 850 ms, lit to red and back takes 1700 ms.
void FilmstripRecorder::RecTimer_Timer() {
    if (!m_recording || m_stopped) return;
    nvforms::Button* record = Toolbar1->Buttons("record");
    record->setImage(QString::fromStdString(BlinkedRecordImage(shownImage(record))));
}

// Events with any other dispatch id are ignored.
void FilmstripRecorder::onImageEvent(int dispid, const QVariantList& args) {
    if (dispid == zelkit::DISPID_OnNewRecord) m_iconn_OnNewRecord(objectArg(args));
    else if (dispid == zelkit::DISPID_OnConnectionReset) m_iconn_OnConnectionReset();
}

void FilmstripRecorder::onReportEvent(int dispid, const QVariantList& args) {
    if (dispid == zelkit::DISPID_OnBroadcastMessage) m_rconn_OnBroadcastMessage(textArg(args, 0), textArg(args, 1));
}

void FilmstripRecorder::m_iconn_OnConnectionReset() { UpdateFilterList(); }

// Messages this window sent itself are skipped. On and off take the same path because
// UpdateFilterList reads the verification state from g_VerificationOn, not from the message.
void FilmstripRecorder::m_rconn_OnBroadcastMessage(const QString& bstrSender, const QString& bstrMsg) {
    if (bstrSender == Name()) return;
    if (bstrMsg == QLatin1String(kVerificationOn) || bstrMsg == QLatin1String(kVerificationOff)) UpdateFilterList();
}

// The tests run from cheap to costly: a stopped window drops the record before asking the report
// for anything. Saving comes last, so only records that passed the filter are written, and none
// while stopped.
void FilmstripRecorder::m_iconn_OnNewRecord(const nvforms::ComRef& objReport) {
    if (m_stopped) return;
    nvcom::ComPtr<IDvCycleReport> report;
    if (!objReport || FAILED(objReport->QueryInterface(IDvCycleReport::IID_, report.putVoid())) || !report) return;
    if (!FilmstripKeepsRecord(m_filter, m_built, factsOf(report.get()))) return;
    ImageCtl->NewRecord(objReport);
    if (m_recording) saveImage(report.get());
}

// The picture is fetched only to learn whether the report has one; the file itself is written by
// ImageSave on the image report. A report without an image is passed over silently and does not
// count as a failed save.
void FilmstripRecorder::saveImage(IDvCycleReport* report) {
    nvcom::ComPtr<IDvImageReport> image;
    if (FAILED(report->get_ReportImage(image.put())) || !image) return;
    nvcom::ComPtr<IPictureDisp> picture;
    if (FAILED(image->get_Image(picture.put())) || !picture) return;
    // A save that fails (a missing folder, a full disk) is told on the debug channel, and once a
    // recording run in a box, so a recording that writes nothing does not look like one that
    // works; recording goes on with the next record.
    std::string path;
    // The path is declared outside the block so that the handler can report it; it stays empty if
    // the failure comes before the name is made.
    try {
        nvcom::ComPtr<IDvDevice> device;
        CheckHResult(m_iconn->get_Device(device.put()));
        // A call can succeed and still return no device, so null is turned into the same kind of
        // error and ends in the same handler.
        if (!device) nvforms::Raise(nvforms::kErrObjectNotSet);
        nvcom::Bstr name;
        CheckHResult(device->get_Name(name.put()));
        LONG cycle = 0;
        CheckHResult(report->get_CountCycle(&cycle));
        path = MakeImageFileName(g_ImageSaveDirectory, name.str(), cycle, IsTifImageFormat());
        CheckHResult(image->ImageSave(nvcom::Bstr(path)));
    } catch (const nvforms::RuntimeError& e) {
        // Every failure is logged here; only the first of a recording run goes on to the box.
        DebugWndMsg(DWM_WARNING, "FilmstripRecorder: image not saved to %s: %s", path.c_str(), e.description().c_str());
        if (m_saveFailureTold) return;
        m_saveFailureTold = true;  // before the box: records that come while it is up are not told again
        nvforms::MsgBox(FailedSaveText(path, e.description()), nvforms::vbExclamation);
    }
}

void FilmstripRecorder::Form_Resize() {
    // Sizes come and go while the window is being built: nothing is placed before its parts exist.
    if (!Toolbar1 || !Filter || !ImageCtl) return;
    // The placeholder takes the combo box's width before its position is read, and the combo box
    // is then moved onto that position.
    nvforms::Button* placeholder = Toolbar1->Buttons("filter");
    placeholder->setWidth(Filter->Width());
    Filter->Move(placeholder->Left(), placeholder->Top());
    // This call works in pixels, while the image view below is placed in twips, hence the
    // conversion of the toolbar height.
    Toolbar1->resize(clientArea()->width(), Toolbar1->height());
    const int toolbarHeight = nvforms::PixelsToTwipsY(Toolbar1->height());
    // The clamp matters for a window shorter than its toolbar: a height of 300 under a toolbar of
    // 420 gives 0 instead of -120.
    nvforms::PlaceTwips(ImageCtl, {0, toolbarHeight, ScaleWidth(), std::max(0, ScaleHeight() - toolbarHeight)});
}

void FilmstripRecorder::Form_Unload(int& Cancel) {
    (void)Cancel;
    // A placement the store cannot take is lost; the window still lets go of its camera.
    try {
        SaveWindowMetrics(this);
    } catch (const std::exception&) {
    }
    releaseConnections();
}

// The adaptors are unadvised while the wrappers are still held, and only then are the pointers
// dropped. A null m_iconn also turns Filter_Click into a no-op.
void FilmstripRecorder::releaseConnections() {
    m_iconnEvents.unadvise();
    m_rconnEvents.unadvise();
    m_iconn = nullptr;
    m_rconn = nullptr;
}

void RegisterFilmstripRecorder() {
    nvforms::RegisterFormSpec("zelkova", FilmstripRecorder::kSpec, [] { return new FilmstripRecorder(); });
    const QString name = QString::fromLatin1(kFilmstripName);
    if (!nvforms::Forms::IsRegistered(name)) nvforms::Forms::Register<FilmstripRecorder>(name);
}

}  // namespace zelkova
