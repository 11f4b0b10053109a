/*
 * Builds the Symbology window from a table of control rows, keeps it in step with the camera and
 * collects the user's edits. The constructor binds the names in the shared spec to members and
 * handlers, and Form_Load attaches to the connection and does the first read. Later events enter
 * at onConnEvent, which may read again at once or through tmrUpdate. The list and check box
 * handlers store an edit and call MarkChanged, which enables OK and Apply; these write only while
 * control of the camera is held or can be taken.
 */
#include "programs/zelkova/verification/symbology.h"

#include <deque>
#include <vector>

#include "forms/core/runtimeerror.h"
#include "forms/formbuilder.h"
#include "forms/timer.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/mainservices.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/verification/dlgaimdpmcompliance.h"
#include "programs/zelkova/verification/selectlist.h"
#include "programs/zelkova/verification/symbologyrules.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvDecodeReport.h"

namespace zelkova {
namespace {

// Control is asked of the main window; a window made without one (on its own) writes nothing.
bool takeControl() {
    MainWindowServices* main = MainServices();
    return main && main->TakeControl();
}

using nvforms::ControlRow;
using nvforms::Placed;

// The design's rectangles were drawn for a bitmap face narrower than the Liberation face: at 7.5
// points (10 pixels; 8 points draws as large as 8.25) "Unused Error Correction" shows whole in its
// check box, which keeps the design's width.
constexpr nvforms::FontSpec kSymbologyFont{.name = "MS Sans Serif", .size = 7.5};
constexpr nvforms::FontSpec kSymbologyBoldFont{.name = "MS Sans Serif", .size = 7.5, .bold = true};

// Where the window places what its design leaves open: the symbology frame and the light frames
// share the left column, the verification frame the right one, the buttons the bottom row.
constexpr nvforms::TwipsRect kLightFrameRect{120, 4560, 3135, 2055};
// Both columns end at 6615 twips (4560 + 2055 for the light frames, 120 + 6495 for the
// verification frame), so the buttons start 225 below them. A frame made taller needs this value
// moved as well.
constexpr int kButtonTop = 6840;

// The names of generated rows live as long as the table.
std::string_view keep(std::string text) {
    // A deque does not move its elements when it grows at the end, so views handed out earlier
    // stay valid. In a vector, growth would move the strings and leave views of short ones
    // dangling.
    static std::deque<std::string> names;
    return names.emplace_back(std::move(text));
}

// Spells one element of a control array, so element("GradeFrame", 3) gives "GradeFrame(3)". The
// text goes through keep because the caller gets only a view, which would outlive a local string.
std::string_view element(const char* array, int index) {
    return keep(std::string(array) + "(" + std::to_string(index) + ")");
}

// The index is that of the Verification option, shared with kOptionWidths. Form_Load replaces
// caption 6 from firmware level 8 on.
constexpr const char* kVerificationCaptions[7] = {"No Verification",      "AIM (ISO 16022)", "ANSI (ISO 15416)",
                                                  "IAQG (AS9132)",        "Dotmark Verification", "ISO 15415",
                                                  "ISO-AIM E Verification"};
constexpr int kOptionWidths[7] = {1635, 1875, 1875, 1875, 2115, 1995, 1995};
// Entry i labels VerenableCheck(i), which sits in GradeFrame(i + 1), since group 0 is the global
// range and has no check box.
constexpr const char* kParameterNames[10] = {"Cell Size",         "Center Offset",   "Size Offset",
                                             "Cell Modulation",   "Border Match",    "Symbol Contrast",
                                             "Axial Nonuniformity", "Print Growth", "Unused Error Correction",
                                             "Angle of Distortion"};
constexpr const char* kGradeLetters[5] = {"A", "B", "C", "D", "F"};
// The design range "B D" written out for all five buttons: A and B Good, C and D Fair, F Poor. It
// must agree with kDesignRange.
constexpr unsigned kDesignGrades[5] = {kGoodColour, kGoodColour, kFairColour, kFairColour, kPoorColour};

void addVerificationRows(std::vector<ControlRow>& rows) {
    rows.push_back({.name = "frmVerification", .kind = "Frame", .text = "Verification",
                    .rect = {3360, 120, 4575, 6495}, .placed = Placed::Spec});
    // Option 0 stands alone on the left, and options 1 to 6 form a column beside it in steps of
    // 360 twips, so option 3 lies at 240 + 360 * 2 = 960. Only options 0 and 1 start visible.
    for (int i = 0; i < 7; ++i) {
        const nvforms::TwipsRect rect = i == 0 ? nvforms::TwipsRect{480, 240, kOptionWidths[0], 375}
                                               : nvforms::TwipsRect{2400, 240 + 360 * (i - 1), kOptionWidths[i], 375};
        rows.push_back({.name = element("Verification", i), .kind = "OptionButton", .text = kVerificationCaptions[i],
                        .rect = rect, .placed = Placed::Spec, .container = "frmVerification", .visible = i < 2});
    }
    rows.push_back({.name = "QualityRangeFrame", .kind = "Frame", .text = "Global Quality Range",
                    .rect = {120, 1320, 2175, 975}, .placed = Placed::Spec, .container = "frmVerification",
                    .visible = false});
    const struct {
        const char* name;
        const char* text;
        int left;
        unsigned colour;
    } labels[3] = {{"GoodLabel", "Good", 360, kGoodColour},
                   {"FairLabel", "Fair", 840, kFairColour},
                   {"PoorLabel", "Poor", 1320, kPoorColour}};
    for (const auto& l : labels)
        rows.push_back({.name = l.name, .kind = "Label", .text = l.text, .rect = {l.left, 240, 495, 255},
                        .placed = Placed::Spec, .container = "QualityRangeFrame", .backColor = l.colour});
    rows.push_back({.name = "DPMFrame", .kind = "Frame", .text = "Fine Tune Quality Range",
                    .rect = {120, 2400, 4335, 3975}, .placed = Placed::Spec, .container = "frmVerification",
                    .visible = false});
    // Group 0 goes into the global frame; groups 1 to 10 are stacked in DPMFrame. The last one
    // starts at 240 + 360 * 9 = 3480 and ends at 3855, within the frame's height of 3975.
    for (int g = 0; g <= 10; ++g) {
        const std::string_view frame = element("GradeFrame", g);
        const nvforms::TwipsRect rect = g == 0 ? nvforms::TwipsRect{120, 480, 1935, 375}
                                               : nvforms::TwipsRect{120, 240 + 360 * (g - 1), 4095, 375};
        rows.push_back({.name = frame, .kind = "Frame", .rect = rect, .placed = Placed::Spec,
                        .container = g == 0 ? "QualityRangeFrame" : "DPMFrame"});
        // The buttons of all groups form one array numbered 5 * g + k: button C (k = 2) of group 3
        // is GradeCommand(17). Dividing such an index by 5 gives the group, and the remainder
        // gives the place that ClickedGradeColour expects.
        for (int k = 0; k < 5; ++k)
            rows.push_back({.name = element("GradeCommand", 5 * g + k), .kind = "CommandButton",
                            .text = kGradeLetters[k], .rect = {120 + 360 * k, 120, 255, 255}, .placed = Placed::Spec,
                            .container = frame, .backColor = kDesignGrades[k]});
        if (g > 0)
            rows.push_back({.name = element("VerenableCheck", g - 1), .kind = "CheckBox",
                            .text = kParameterNames[g - 1], .rect = {1920, 120, 2055, 255}, .placed = Placed::Spec,
                            .container = frame});
    }
}

// The three light frames lie on the same rectangle and all start hidden, so no more than one
// should be shown at a time or they cover each other.
void addLightRows(std::vector<ControlRow>& rows) {
    rows.push_back({.name = "XLight0Frame", .kind = "Frame", .text = "Lighting", .rect = kLightFrameRect,
                    .visible = false});
    rows.push_back({.name = "AliasName0Label", .kind = "Label", .text = "Light Name", .rect = {120, 360, 1095, 255},
                    .container = "XLight0Frame"});
    rows.push_back({.name = "AliasName0", .kind = "TextBox", .text = "INTERNAL", .rect = {1320, 300, 1575, 315},
                    .container = "XLight0Frame"});
    rows.push_back({.name = "Wavelength0Label", .kind = "Label", .text = "Wavelength", .rect = {120, 780, 1095, 255},
                    .container = "XLight0Frame"});
    rows.push_back({.name = "Wavelength0", .kind = "TextBox", .text = "640", .rect = {1320, 720, 1575, 315},
                    .container = "XLight0Frame"});
    rows.push_back({.name = "XLight1Frame", .kind = "Frame", .text = "Lighting", .rect = kLightFrameRect,
                    .visible = false});
    rows.push_back({.name = "Light1Option(0)", .kind = "OptionButton", .text = "OFF", .rect = {120, 300, 975, 255},
                    .container = "XLight1Frame"});
    rows.push_back({.name = "Light1Option(1)", .kind = "OptionButton", .text = "ON", .rect = {1320, 300, 975, 255},
                    .container = "XLight1Frame"});
    rows.push_back({.name = "AliasName1Label", .kind = "Label", .text = "Light Name", .rect = {120, 780, 1095, 255},
                    .container = "XLight1Frame"});
    rows.push_back({.name = "AliasName1", .kind = "TextBox", .text = "90", .rect = {1320, 720, 1575, 315},
                    .container = "XLight1Frame"});
    rows.push_back({.name = "Wavelength1Label", .kind = "Label", .text = "Wavelength", .rect = {120, 1200, 1095, 255},
                    .container = "XLight1Frame"});
    rows.push_back({.name = "Wavelength1", .kind = "TextBox", .text = "640", .rect = {1320, 1140, 1575, 315},
                    .container = "XLight1Frame"});
    rows.push_back({.name = "XLight10Frame", .kind = "Frame", .text = "Lighting", .rect = kLightFrameRect,
                    .visible = false});
    // The options fill two columns of six and five, from top to bottom. Option 7 ("30S_N") goes to
    // the right column in row 7 % 6 = 1, at 240 + 300 = 540. Since the index also picks the word,
    // the order of kLightWords decides the layout.
    for (int i = 0; i < 11; ++i)
        rows.push_back({.name = element("Light10Option", i), .kind = "OptionButton", .text = kLightWords[i],
                        .rect = {i < 6 ? 120 : 1560, 240 + 300 * (i % 6), 1335, 255}, .container = "XLight10Frame"});
}

nvforms::FormSpec makeSpec() {
    std::vector<ControlRow> rows;
    rows.push_back({.name = "frmBarcodes", .kind = "Frame", .text = "Symbology", .rect = {120, 120, 3135, 4335}});
    rows.push_back({.name = "EnableMatrix", .kind = "CheckBox", .text = "Enable Data Matrix",
                    .rect = {240, 300, 2655, 255}, .container = "frmBarcodes"});
    rows.push_back({.name = "EnableBarcodes", .kind = "CheckBox", .text = "Enable Barcodes",
                    .rect = {240, 660, 2655, 255}, .container = "frmBarcodes"});
    rows.push_back({.name = "Barcodes", .kind = "SelectList", .rect = {240, 1020, 2655, 3135},
                    .container = "frmBarcodes"});
    addVerificationRows(rows);
    addLightRows(rows);
    rows.push_back({.name = "OK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {4320, kButtonTop, 1095, 375},
                    .defaultButton = true});
    rows.push_back({.name = "Cancel", .kind = "CommandButton", .captionId = IDS_CANCEL,
                    .rect = {5535, kButtonTop, 1095, 375}, .cancelButton = true});
    rows.push_back({.name = "Apply", .kind = "CommandButton", .text = "Apply", .rect = {6750, kButtonTop, 1095, 375}});
    // The timer starts disabled and with an interval of 0; StartUpdateTimer supplies the delay and
    // switches it on.
    rows.push_back({.name = "tmrUpdate", .kind = "Timer", .hasRect = false, .enabled = false, .interval = 0});
    // The calibration row below the buttons, shown from level 9.
    rows.push_back({.name = "CalibrateButton", .kind = "CommandButton", .text = "Calibrate",
                    .rect = {120, 7560, 1575, 375}, .placed = Placed::Spec, .visible = false, .font = kSymbologyBoldFont});
    rows.push_back({.name = "lblCalibrateStatus", .kind = "Label", .rect = {2160, 7620, 4575, 260},
                    .placed = Placed::Spec, .visible = false, .font = kSymbologyBoldFont});
    // Moving the rows does not disturb the generated names, because their characters belong to the
    // deque in keep and not to the rows.
    return {.name = "Symbology",
            .caption = "- Symbology / Verification",
            .clientWidth = 8055,
            .clientHeight = 8055,
            .font = kSymbologyFont,
            .strings = kStringTableName,
            .rows = std::move(rows)};
}

// A missing argument gives an empty string, so an event with too few arguments matches no message
// and nothing is read past the end of the list.
QString textArg(const QVariantList& args, int i) { return i < args.size() ? args.at(i).toString() : QString(); }

}  // namespace

// Built once at static initialisation and shared by all windows of this class. The deque in keep
// is constructed while this table is being built, so it is destroyed after the table and the names
// stay valid for the table's whole life.
const nvforms::FormSpec Symbology::kSpec = makeSpec();

Symbology::Symbology() {
    UseProgramStrings();
    // The spec has a row of kind "SelectList", so the kind must be known before BuildForm comes to
    // that row.
    RegisterSelectListKind();
    using F = Symbology;
    // Entries of two parts tie a control, or a whole control array, to its member; entries of
    // three parts tie an event to its handler. The names must match those in the rows, with the
    // index left off for an array. A control added to the spec needs an entry here before code can
    // reach it through a member.
    nvforms::BuildForm(
        *this, kSpec,
        {
            {"EnableMatrix", &F::EnableMatrix},
            {"EnableBarcodes", &F::EnableBarcodes},
            {"Barcodes", &F::Barcodes},
            {"Verification", &F::Verification},
            {"QualityRangeFrame", &F::QualityRangeFrame},
            {"DPMFrame", &F::DPMFrame},
            {"GradeFrame", &F::GradeFrame},
            {"GradeCommand", &F::GradeCommand},
            {"VerenableCheck", &F::VerenableCheck},
            {"XLight0Frame", &F::XLight0Frame},
            {"XLight1Frame", &F::XLight1Frame},
            {"XLight10Frame", &F::XLight10Frame},
            {"AliasName0", &F::AliasName0},
            {"Wavelength0", &F::Wavelength0},
            {"AliasName1", &F::AliasName1},
            {"Wavelength1", &F::Wavelength1},
            {"Light1Option", &F::Light1Option},
            {"Light10Option", &F::Light10Option},
            {"OK", &F::OK},
            {"Apply", &F::Apply},
            {"tmrUpdate", &F::tmrUpdate},
            {"CalibrateButton", &F::CalibrateButton},
            {"lblCalibrateStatus", &F::lblCalibrateStatus},
            {"Barcodes", "Click", &F::Barcodes_Click},
            {"EnableBarcodes", "Click", &F::EnableBarcodes_Click},
            {"EnableMatrix", "Click", &F::EnableMatrix_Click},
            {"Verification", "Click", &F::Verification_Click},
            {"GradeCommand", "Click", &F::GradeCommand_Click},
            {"VerenableCheck", "Click", &F::VerenableCheck_Click},
            {"Light1Option", "Click", &F::Light1Option_Click},
            {"Light10Option", "Click", &F::Light10Option_Click},
            {"Wavelength0", "KeyPress", &F::Wavelength0_KeyPress},
            {"Wavelength1", "KeyPress", &F::Wavelength1_KeyPress},
            {"AliasName0", "KeyPress", &F::AliasName0_KeyPress},
            {"AliasName1", "KeyPress", &F::AliasName1_KeyPress},
            {"Wavelength0", "Validate", &F::Wavelength0_Validate},
            {"Wavelength1", "Validate", &F::Wavelength1_Validate},
            {"AliasName0", "Validate", &F::AliasName0_Validate},
            {"AliasName1", "Validate", &F::AliasName1_Validate},
            {"OK", "Click", &F::OK_Click},
            {"Cancel", "Click", &F::Cancel_Click},
            {"Apply", "Click", &F::Apply_Click},
            {"tmrUpdate", "Timer", &F::tmrUpdate_Timer},
            {"CalibrateButton", "Click", &F::CalibrateButton_Click},
        },
        [this] {
            for (nvforms::Frame* frame : GradeFrame) frame->setBorderStyle(nvforms::vbBSNone);
            for (nvforms::CommandButton* grade : GradeCommand) grade->setStyle(nvforms::vbButtonGraphical);
            lblCalibrateStatus->setAlignment(nvforms::vbCenter);
            // These labels have no member in the table above, so they are looked up by name, and
            // one that is not found is passed over.
            for (const char* name : {"GoodLabel", "FairLabel", "PoorLabel"})
                if (auto* label = findChild<nvforms::Label*>(QString::fromLatin1(name)))
                    label->setAlignment(nvforms::vbCenter);
        });
    // The receiver is connected before Form_Load advises the adaptor, so events have somewhere to
    // go from the first one on.
    connect(&m_connEvents, &zelkit::EventAdaptor::event, this, &Symbology::onConnEvent);
}

// This covers a window destroyed without an unload. After an unload it is a second call, since
// Form_Unload has already ended the advise.
Symbology::~Symbology() { m_connEvents.unadvise(); }

// The order matters here. m_loading has to span the filling of the list and the first reads, so
// that MarkChanged ignores whatever they set off, and the list gets its entries before a read
// because a mask can only be shown on entries that exist. The buttons are disabled last, so the
// window opens with nothing to write.
void Symbology::Form_Load() {
    // The caption of option 6 names the standard the level writes for it.
    if (g_FirmwareLevel >= 8) Verification[6]->setCaption(QStringLiteral("AIM DPM-1-2006"));
    // Without the object model the window still opens, as with no camera connected.
    if (FAILED(nvcom::createInstance<zelkit::ReportConnection>(nullptr, _ReportConnection::IID_, m_conn.putVoid())) ||
        FAILED(m_connEvents.advise(m_conn.get(), IID___ReportConnection)))
        m_conn = nullptr;
    m_verify = "NONE";
    m_loading = true;
    m_changed = false;
    m_updating = false;
    Barcodes->Clear();
    // The firmware level decides how many types appear, counted from the start of kBarcodeTypes.
    // List index and table index therefore stay equal, and Barcodes_Click passes the selection on
    // by that index.
    for (int i = 0; i < BarcodeItemCount(g_FirmwareLevel); ++i) Barcodes->AddItem(QString::fromLatin1(kBarcodeTypes[i]));
    // The first read takes the same path as a reset of the connection, so opening the window and
    // reconnecting fill it alike.
    m_conn_OnConnectionReset();
    if (g_FirmwareLevel >= 9) GetCalStatus();
    m_loading = false;
    OK->setEnabled(false);
    Apply->setEnabled(false);
    if (MainWindowServices* main = MainServices()) main->UpdateToolbar();
}

void Symbology::Form_Unload(int& Cancel) {
    // The dialog lives as long as the window.
    if (m_aimDpmDialog) m_aimDpmDialog->Unload();
    // The event link is ended while m_conn still holds the connection it was made on; only then is
    // the reference let go.
    m_connEvents.unadvise();
    m_conn = nullptr;
    SetupWindow::Form_Unload(Cancel);
}

// Replaces the mask and shows it in the list. It does not call MarkChanged, so a caller that means
// this as an edit has to do so itself.
void Symbology::PutMask(std::int32_t mask) {
    m_barcodeMask = mask;
    ShowBarcodeMask();
}

// Sorts the connection's events by dispatch id; ids not named here are ignored. The message text
// is the second argument of a broadcast, and the record is the first argument of a new record,
// where an empty list gives an empty reference that the handler turns away.
void Symbology::onConnEvent(int dispid, const QVariantList& args) {
    if (dispid == zelkit::DISPID_OnConnectionReset) m_conn_OnConnectionReset();
    else if (dispid == zelkit::DISPID_OnBroadcastMessage) m_conn_OnBroadcastMessage(textArg(args, 1));
    else if (dispid == zelkit::DISPID_OnControlStatusChanged) EnableEditing(haveControl());
    else if (dispid == zelkit::DISPID_OnNewRecord)
        m_conn_OnNewRecord(args.isEmpty() ? nvforms::ComRef() : qvariant_cast<nvforms::ComRef>(args.at(0)));
}

void Symbology::m_conn_OnConnectionReset() { readSettings(); }

// The words are compared exactly, including case. "UNLEARN" and "UPDATEBC" read at once, while
// "UNCALIBRATED" only starts the timer, so that read comes after kUpdateDelayMs.
void Symbology::m_conn_OnBroadcastMessage(const QString& message) {
    if (message == QLatin1String("UNLEARN") || message == QLatin1String("UPDATEBC")) readSettings();
    else if (message == QLatin1String("UNCALIBRATED")) StartUpdateTimer();
}

// A learn changes what the camera decodes, so the window reads again, unless the decode part
// tells of an overrun. A report without a decode part cannot tell, and is read as a learn.
void Symbology::m_conn_OnNewRecord(const nvforms::ComRef& objReport) {
    nvcom::ComPtr<IDvCycleReport> report;
    // An empty reference or an object that is no cycle report ends the handler without a read.
    if (!objReport || FAILED(objReport->QueryInterface(IDvCycleReport::IID_, report.putVoid())) || !report) return;
    VARIANT_BOOL learned = VARIANT_FALSE;
    if (FAILED(report->get_LearnExecuted(&learned)) || learned == VARIANT_FALSE) return;
    nvcom::ComPtr<IDvDecodeReport> decode;
    nvcom::Bstr failure;
    if (SUCCEEDED(report->get_ReportDecode(decode.put())) && decode) decode->get_DecodeFailString(failure.put());
    const std::string text = failure.str();
    const std::string overrun = "Overrun";
    // Only the end of the text counts, so "Buffer Overrun" (14 characters, compared from position
    // 7) matches and "Overrun 3" does not. The size test must come first: for a shorter text the
    // unsigned subtraction would wrap round and compare would throw.
    if (text.size() >= overrun.size() && text.compare(text.size() - overrun.size(), overrun.size(), overrun) == 0)
        return;
    readSettings();
}

void Symbology::StartUpdateTimer() {
    // The interval is set before the timer is enabled because its row leaves it at 0.
    tmrUpdate->setInterval(kUpdateDelayMs);
    tmrUpdate->setEnabled(true);
}

void Symbology::tmrUpdate_Timer() {
    // Another window's exchange with the camera waits for its reply: the next tick reads.
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    // Returning here leaves the timer enabled, which is what makes the next tick try again.
    // Without a connection or an ASCII part there is no exchange to wait for, and the code goes on
    // to the read.
    if (m_conn && SUCCEEDED(m_conn->get_ASCIIConnection(ascii.put())) && CameraExchangePending(ascii.get())) return;
    // Switched off before the read, so that one start of the timer leads to one read and no tick
    // falls due while it is running.
    tmrUpdate->setEnabled(false);
    readSettings();
}

// The symbology and verification controls follow control of the camera; the light controls and
// the window's buttons stay usable.
void Symbology::EnableEditing(bool bHaveControl) {
    EnableMatrix->setEnabled(bHaveControl);
    EnableBarcodes->setEnabled(bHaveControl);
    Barcodes->setEnabled(bHaveControl);
    for (nvforms::OptionButton* option : Verification) option->setEnabled(bHaveControl);
    for (nvforms::CommandButton* grade : GradeCommand) grade->setEnabled(bHaveControl);
    for (nvforms::CheckBox* check : VerenableCheck) check->setEnabled(bHaveControl);
}

// Called after an edit has been stored in its member. During Form_Load it returns at once, so
// values set then do not enable the buttons.
void Symbology::MarkChanged() {
    if (m_loading) return;
    m_changed = true;
    OK->setEnabled(true);
    Apply->setEnabled(true);
    RefreshControls();
}

void Symbology::Barcodes_Click() {
    // While m_updating is set the click is not taken as an edit; the check box handlers below
    // follow the same rule.
    if (m_updating) return;
    std::vector<bool> selected;
    // Click does not say which entry changed, so the state of the whole list is collected, entry i
    // at position i, and MaskWithSelection works out the new mask from the old one and these
    // flags.
    for (int i = 0; i < Barcodes->ListCount(); ++i) selected.push_back(Barcodes->Selected(i));
    m_barcodeMask = MaskWithSelection(m_barcodeMask, selected);
    MarkChanged();
}

void Symbology::EnableBarcodes_Click() {
    if (m_updating) return;
    // Any state of the box other than checked counts as 0.
    m_numBC = EnableBarcodes->Value() == nvforms::vbChecked ? 1 : 0;
    MarkChanged();
}

void Symbology::EnableMatrix_Click() {
    if (m_updating) return;
    m_numDM = EnableMatrix->Value() == nvforms::vbChecked ? 1 : 0;
    MarkChanged();
}

// Writes go only to a camera this computer controls: without control the main window is asked
// to take it first, and when it does not, nothing is written and the edits stay pending.
// After a refused write the window stays open with the user's edits: OK or Apply tries again.
void Symbology::OK_Click() {
    if (!haveControl() && !takeControl()) return;
    // The guard is made before the write so that it can tell afterwards whether the window went
    // away in the meantime.
    nvforms::WaitGuard guard(this);
    const bool written = ApplyChanges();
    // The result is kept in a local and the guard is asked before Unload, so no member is touched
    // once the window is gone. A failed write skips Unload.
    if (written && !guard.formGone()) Unload();
}

void Symbology::Apply_Click() {
    if (!haveControl() && !takeControl()) return;
    // Nothing of the window is used after this call, so unlike OK_Click there is no need to ask
    // whether it still exists.
    ApplyChanges();
}

// Leaves without calling ApplyChanges, so pending edits are not written from here.
void Symbology::Cancel_Click() { Unload(); }

}  // namespace zelkova
