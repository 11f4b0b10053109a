/*
 * Builds the calibration dialog, paints the shared calibration table into its grid and handles its
 * buttons and its closing. Form_Load opens two connections, lets GetCalState fill the table from
 * the camera and then paints it. The Calibrate button stops the live images, stores the two
 * targets, runs ManageCalibration, repaints the rows and restarts the images. Both ways of closing
 * go through closeDialog once, and Form_Unload then restores the camera and drops the connections.
 * The grid code reads the g_ values and asks the camera nothing itself, so those must be filled
 * first.
 */
#include "programs/zelkova/verification/dlgcalibrate.h"

#include <cctype>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "forms/core/gridmodel.h"
#include "forms/formbuilder.h"
#include "forms/gridview.h"
#include "forms/prompter.h"
#include "kit/connection.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/verification/dlgcalibrate_camera.h"
#include "programs/zelkova/verification/symbologyrules.h"
#include "programs/zelkova/verification/verificationcommon.h"

namespace zelkova {

// Indexed by light number: 0 is the camera's own lighting, 1 to 10 are the external channels.
std::array<CalEntry, kCalTableSize> g_CalTable;
std::int32_t g_CalTargetContrast = 0;
std::int32_t g_CalTargetReflectanceMax = 0;
std::int32_t g_CalLight = 0;
// The light of the last record stored in a run; -1 matches no light, so a wait cannot end before
// its record has come.
std::int32_t g_CalResultLight = -1;
std::int32_t g_XLightChannels = 0;
std::string g_XLightAliasName;

namespace {

using nvforms::ControlRow;
using nvforms::Placed;

constexpr const char* kCalibrateWindowName = "dlgCalibrate";
constexpr nvforms::FontSpec kCalibrateFont{.name = "MS Sans Serif", .size = 8.25};
// One heading row plus ten channel rows; column 0 holds the light's name.
constexpr int kGridRows = 11, kGridCols = 8, kStatusCol = 7;

struct Column {
    const char* caption;
    int width;
};
constexpr Column kColumns[kGridCols] = {{"Light Angle", 1300}, {"ExposureTime", 1300}, {"Gain", 1300},
                                        {"CellUnit", 1300},    {"ContrastMax", 1300},  {"ContrastMin", 1300},
                                        {"R_cal", 1300},       {"Status", 4000}};

// The names given here are the keys the constructor binds to members and handlers, so a control
// renamed here must be renamed there too.
nvforms::FormSpec makeCalibrateSpec() {
    std::vector<ControlRow> rows = {
        {.name = "CalibrateGrid", .kind = "GridView", .rect = {120, 120, 13035, 2715}, .placed = Placed::Spec},
        {.name = "CalTargetContrastLabel", .kind = "Label", .text = "Calibration Target Contrast",
         .rect = {240, 3120, 2895, 255}, .placed = Placed::Spec},
        {.name = "txtCalTargetContrast", .kind = "TextBox", .rect = {2520, 3000, 1215, 375}, .placed = Placed::Spec},
        {.name = "CalTargetR_maxLabel", .kind = "Label", .text = "Calibration Target Reflectance Max",
         .rect = {4080, 3120, 2895, 255}, .placed = Placed::Spec},
        {.name = "txtCalTargetReflectanceMax", .kind = "TextBox", .rect = {6720, 3000, 1215, 375},
         .placed = Placed::Spec},
        {.name = "CalibrateButton", .kind = "CommandButton", .text = "Calibrate", .rect = {8880, 3000, 2415, 375},
         .placed = Placed::Spec},
        {.name = "CloseButton", .kind = "CommandButton", .text = "Close", .rect = {12120, 3000, 975, 375},
         .placed = Placed::Spec},
    };
    return {.name = "dlgCalibrate",
            .caption = "Reflectance Calibration",
            .clientWidth = 13275,
            .clientHeight = 3495,
            .font = kCalibrateFont,
            .rows = std::move(rows)};
}

}  // namespace

const nvforms::FormSpec dlgCalibrate::kSpec = makeCalibrateSpec();

dlgCalibrate::dlgCalibrate() {
    using F = dlgCalibrate;
    // Pairs fill the control pointers, triples attach a handler to an event. This has to come
    // before the grid setup below, because the pointers are null until then.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"CalibrateGrid", &F::CalibrateGrid},
                           {"txtCalTargetContrast", &F::txtCalTargetContrast},
                           {"txtCalTargetReflectanceMax", &F::txtCalTargetReflectanceMax},
                           {"CalibrateButton", &F::CalibrateButton},
                           {"CloseButton", &F::CloseButton},
                           {"CalibrateButton", "Click", &F::CalibrateButton_Click},
                           {"CloseButton", "Click", &F::CloseButton_Click},
                       });
    nvforms::GridModel& grid = CalibrateGrid->model();
    grid.setRows(kGridRows);
    grid.setCols(kGridCols);
    grid.setFixedRows(1);
    grid.setFixedCols(1);
    // The route for records is laid here, but they arrive only once Form_Load has advised the
    // adaptor on a connection.
    connect(&m_rconnEvents, &zelkit::EventAdaptor::event, this, &dlgCalibrate::onRecordEvent);
}

// Form_Unload unadvises as well; this covers a dialog destroyed without having been unloaded.
dlgCalibrate::~dlgCalibrate() { m_rconnEvents.unadvise(); }

void dlgCalibrate::Form_Load() {
    setCaption(QStringLiteral("Reflectance Calibration"));
    // Without the object model the dialog still opens, as with no camera connected.
    if (FAILED(nvcom::createInstance<zelkit::ReportConnection>(nullptr, _ReportConnection::IID_, r_rconn.putVoid())) ||
        FAILED(m_rconnEvents.advise(r_rconn.get(), IID___ReportConnection)))
        r_rconn = nullptr;
    // Without the image connection startLive and stopLive return at once, while calibration over
    // the report connection still works.
    if (FAILED(nvcom::createInstance<zelkit::ImageConnection>(nullptr, _ImageConnection::IID_, r_iconn.putVoid())))
        r_iconn = nullptr;
    // The order matters: InitCalGrid chooses its layout by g_XLightChannels, which GetCalState
    // reads, and it paints column 0 in the fixed colour, which would wipe the state colours
    // showLightRows sets.
    GetCalState();
    InitCalGrid();
    showLightRows();
}

// Keeps one command per first word, in capitals: "trig c" is stored under TRIG, and a later "trig
// t" replaces it. A command without a space is its own key.
void dlgCalibrate::noteSent(const std::string& command) {
    std::string word = command.substr(0, command.find(' '));
    for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    m_lastSent[word] = command;
}

// Looks up the first word of restore as it stands, so it matches only when that word is in
// capitals. Empty when the dialog has sent no command of that word.
std::string dlgCalibrate::leftWith(const std::string& restore) const {
    const auto it = m_lastSent.find(restore.substr(0, restore.find(' ')));
    return it == m_lastSent.end() ? std::string() : it->second;
}

void dlgCalibrate::showError(const char* procedure, const nvforms::RuntimeError& e) {
    nvforms::MsgBox(GuardedErrorText(kCalibrateWindowName, procedure, e.number(), e.description()), nvforms::vbOKOnly,
                    GuardedErrorTitle(kCalibrateWindowName, procedure));
}

// ---- the grid ----

void dlgCalibrate::setCell(int row, int col, const std::string& text, int alignment) {
    nvforms::GridModel& grid = CalibrateGrid->model();
    grid.setTextMatrix(row, col, text);
    // The formatting calls below act on the current cell, so the cell is selected first; it stays
    // selected after the call.
    grid.setRow(row);
    grid.setCol(col);
    grid.setCellFontBold(true);
    grid.setCellAlignment(alignment);
    // Column 0 goes back to the fixed colour on each write, so SetCalState must come after any
    // setCell on the name.
    if (col == 0) grid.setCellBackColor(grid.BackColorFixed());
}

void dlgCalibrate::InitCalGrid() {
    nvforms::GridModel& grid = CalibrateGrid->model();
    for (int c = 0; c < kGridCols; ++c) {
        grid.setColWidth(c, kColumns[c].width);
        setCell(0, c, kColumns[c].caption, nvforms::flexAlignCenterCenter);
    }
    // With no channel or a single one there is one light to show: it takes row 1 and the others
    // are blanked.
    if (g_XLightChannels == 0 || g_XLightChannels == 1) {
        setCell(1, 0, XLightName(g_XLightChannels, true, g_XLightAliasName), nvforms::flexAlignCenterCenter);
        for (int r = 2; r < kGridRows; ++r) ClearCalRow(r);
    } else {
        for (int i = 1; i < kGridRows; ++i)
            setCell(i, 0, XLightName(i, true, g_XLightAliasName), nvforms::flexAlignCenterCenter);
    }
}

void dlgCalibrate::ClearCalRow(int row) {
    for (int c = 0; c < kGridCols; ++c)
        setCell(row, c, "", c == kStatusCol ? nvforms::flexAlignLeftCenter : nvforms::flexAlignCenterCenter);
}

// light indexes the table and row the grid. They differ for the camera's own lighting, which is
// entry 0 shown in row 1.
void dlgCalibrate::ShowCalRow(int light, int row) {
    const CalEntry& e = g_CalTable.at(static_cast<size_t>(light));
    // In the order of grid columns 1 to 6, so values[0] lands under ExposureTime and values[5]
    // under R_cal.
    const std::int32_t values[6] = {e.exposure, e.gain, e.cellUnit, e.contrastMax, e.contrastMin, e.reflectance};
    for (int c = 1; c <= 6; ++c) setCell(row, c, std::to_string(values[c - 1]), nvforms::flexAlignCenterCenter);
    // A non-empty statusText is what marks a light as calibrated, for the text here and for the
    // colour below.
    setCell(row, kStatusCol, e.statusText.empty() ? e.errorText : e.statusText, nvforms::flexAlignLeftCenter);
    SetCalState(row, !e.statusText.empty());
}

void dlgCalibrate::SetCalState(int row, bool calibrated) {
    nvforms::GridModel& grid = CalibrateGrid->model();
    grid.setRow(row);
    grid.setCol(0);
    grid.setCellBackColor(calibrated ? kCalibratedColour : kNotCalibratedColour);
}

void dlgCalibrate::showLightRows() {
    if (g_XLightChannels == 0) ShowCalRow(0, 1);
    else if (g_XLightChannels == 1) ShowCalRow(1, 1);
    else
        for (int i = 1; i < kGridRows; ++i) ShowCalRow(i, i);
}

// ---- the buttons ----

// A target box's value when it is one; otherwise the user is told and the box gets the focus.
bool dlgCalibrate::takeTarget(nvforms::TextBox* box, std::int32_t& target) {
    const std::optional<int> value = CalTargetValue(box->Text().toStdString());
    if (!value) {
        nvforms::MsgBox("Please Enter Numeric Value Between 0 and 100");
        box->SetFocus();
        return false;
    }
    // Reached only with a valid value, so a rejected box leaves its target as it was. When the
    // second box is rejected, the first one's new value is already stored.
    target = *value;
    return true;
}

// A run handles events while it waits for records, so the buttons are disabled along with the
// boxes: a click could otherwise start a second run or close the dialog inside the first.
void dlgCalibrate::setEditing(bool on) {
    txtCalTargetContrast->setEnabled(on);
    txtCalTargetReflectanceMax->setEnabled(on);
    CalibrateButton->setEnabled(on);
    CloseButton->setEnabled(on);
}

// A command that fails here is told in the window's box; the dialog stays usable.
void dlgCalibrate::CalibrateButton_Click() {
    nvforms::WaitGuard guard(this);
    try {
        stopLive();
        if (!takeTarget(txtCalTargetContrast, g_CalTargetContrast)) return;
        if (!takeTarget(txtCalTargetReflectanceMax, g_CalTargetReflectanceMax)) return;
        setEditing(false);
        ManageCalibration();
        // The window frame still works during a run, so the dialog may have been unloaded by now
        // and its controls must not be touched.
        if (guard.formGone()) return;
        setEditing(true);
        // ManageCalibration shows its own runtime errors and returns normally, so after a
        // broken-off run the rows show what was recorded up to then.
        showLightRows();
        startLive();
    } catch (const nvforms::RuntimeError& e) {
        if (guard.formGone()) return;
        setEditing(true);
        showError("CalibrateButton_Click", e);
    }
}

void dlgCalibrate::CloseButton_Click() {
    closeDialog();
    Hide();
}

// What Close does before the dialog goes: the live images stop, the boxes go, and a run whose
// first light passed is told to every window.
void dlgCalibrate::closeDialog() {
    // Set before anything can raise, so the unload that follows does not repeat these steps.
    m_closed = true;
    try {
        stopLive();
    } catch (const nvforms::RuntimeError& e) {
        // Told but not passed on: a passed run must still be broadcast when the live images could
        // not be stopped.
        showError("CloseButton_Click", e);
    }
    if (!m_calibrated) return;
    // Cleared before the broadcast, so a second close does not announce the same run again.
    m_calibrated = false;
    if (r_rconn)
        r_rconn->BroadcastMessage(nvcom::Bstr(kCalibrateWindowName), nvcom::Bstr("CALIBRATED"), nvcom::Bstr(""));
}

// Closing by the window frame first does what Close does, so the live images and the boxes never
// outlive the dialog and a passed run is still told.
void dlgCalibrate::Form_QueryUnload(int& Cancel, int UnloadMode) {
    (void)Cancel;
    if (UnloadMode == nvforms::vbFormControlMenu && !m_closed) closeDialog();
}

// The trigger mode and light selection found at opening go back, each only when the reply it was
// read from holds a word the camera takes. A slow camera may still owe the answer to the dialog's
// own command of that word: the restore waits for it, and one that still cannot go is told in
// words, with what the camera is left with.
void dlgCalibrate::Form_Unload(int& Cancel) {
    (void)Cancel;
    if (CalConnected(r_rconn.get())) {
        std::vector<std::string> notBack;
        for (const std::optional<std::string>& restore :
             {TrigRestoreCommand(m_savedTrig), LightCtlRestoreCommand(m_savedLightCtl)}) {
            if (!restore) continue;
            try {
                // Each restore has its own try, so a trigger mode that cannot go back does not
                // keep the light selection from being restored.
                CalRestore(r_rconn.get(), *restore);
            } catch (const nvforms::RuntimeError& e) {
                notBack.push_back(RestoreFailureText(*restore, e.description(), leftWith(*restore)));
            }
        }
        std::string text;
        for (const std::string& line : notBack) text += (text.empty() ? "" : "\n") + line;
        if (!text.empty())
            nvforms::MsgBox(text, nvforms::vbOKOnly | nvforms::vbExclamation,
                            GuardedErrorTitle(kCalibrateWindowName, "Form_Unload"));
    }
    // A placement the store cannot take is lost; the dialog still lets go of its camera.
    try {
        SaveWindowMetrics(this);
    } catch (const std::exception&) {
    }
    // Unadvised while r_rconn still holds the connection, so no record reaches the dialog after
    // its pointers are dropped.
    m_rconnEvents.unadvise();
    r_iconn = nullptr;
    r_rconn = nullptr;
}

}  // namespace zelkova
