/*
 * Builds the dialog that edits a camera's output strings and fills it from the settings of one
 * channel at a time. The constructor lays out the controls from a table and wires their events,
 * and Form_Load then subscribes to the camera connection and starts the first reading by calling
 * the reset handler itself. A reading runs from QueryChannel, which fetches what the mirror in
 * m_app still lacks, to FillGrid, which shows only what that mirror holds. Edits go into the same
 * mirror through setParam, so a repaint keeps them until a reset clears it. m_channel names the
 * channel that edits and repaints apply to, and it has to agree with the selected tab.
 */
#include "programs/zelkova/setup/frmoutput.h"

#include <QPainter>

#include "forms/core/runtimeerror.h"
#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/gridview.h"
#include "forms/imagelist.h"
#include "forms/linecontrol.h"
#include "forms/prompter.h"
#include "forms/tabstrip.h"
#include "kit/application.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/setupcommon_prompts.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/basicoutput.h"
#include "programs/zelkova/setup/editformatstring.h"
#include "programs/zelkova/setup/frmoutput_grid.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {

namespace {

constexpr const char* kQueryError = "QueryError";
constexpr const char* kEnabledText = "Enabled";
constexpr const char* kDisabledText = "Disabled";
constexpr nvforms::OleColor kGreyText = 0xC0C0C0u;
// The high bit marks an index into the system colours instead of an RGB value; index 7 is the menu
// text colour, so enabled rows follow the user's theme.
constexpr nvforms::OleColor kMenuText = 0x80000007u;

// Maps each byte to the code point of the same number, so 0xE9 becomes U+00E9. The size is passed
// along, so a zero byte doesn't cut the text short. Labels take this QString, whereas grid cells
// take UTF-8, as in FillGridRow.
QString latin1Text(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<int>(text.size())); }

// The mark of the check columns: a tick on a white square.
QPixmap checkPicture() {
    return nvforms::DrawnPixmap(16, nvforms::Antialias::On, [](QPainter& p) {
        p.setPen(QPen(QColor(0, 0, 0), 2));
        // Pixmap coordinates grow downwards, so the middle point at y = 12 is the foot of the
        // tick.
        const QPointF tick[] = {{3, 8}, {6.5, 12}, {13, 4}};
        p.drawPolyline(tick, 3);
    });
}

// The rectangle is only a placeholder: the real end points are set once the form is built. They
// count from the corner of m_enableframe, the container named here, and not from the form.
nvforms::ControlRow line(std::string_view name) {
    return {.name = name, .kind = "Line", .rect = {0, 0, 15, 15}, .container = "m_enableframe"};
}

}  // namespace

// The design is in twips; at 15 twips to the pixel, the 8040 by 4680 client area is 536 by 312
// pixels. Rows are pushed one at a time so that the six strokes can come from a loop, and a row
// that names a container is listed after that container. These sizes are only the start, since
// Form_Resize and FitToGrid place most of the controls again.
const nvforms::FormSpec frmOutput::kSpec = [] {
    nvforms::FormSpec spec{
        .name = "frmOutput",
        .caption = "Configure Formatted Output",
        .clientWidth = 8040,
        .clientHeight = 4680,
        .font = {.name = "MS Sans Serif", .size = 8.25},
        .strings = kStringTableName,
    };
    auto& r = spec.rows;
    r.push_back({.name = "m_tabstrip", .kind = "TabStrip", .rect = {0, 0, 8040, 3960}});
    r.push_back({.name = "m_frame", .kind = "Frame", .rect = {60, 420, 7920, 3480}});
    r.push_back({.name = "m_topline", .kind = "Line", .rect = {0, 0, 15, 15}, .container = "m_frame"});
    r.push_back({.name = "m_enableframe", .kind = "Frame", .rect = {1500, 0, 6420, 840}, .container = "m_frame"});
    r.push_back({.name = "Send_Label", .kind = "Label", .text = kEnabledText, .rect = {0, 0, 1200, 225},
                 .container = "m_enableframe"});
    r.push_back({.name = "Header_Label", .kind = "Label", .text = "Header", .rect = {240, 240, 720, 225},
                 .container = "m_enableframe"});
    r.push_back({.name = "Trailer_Label", .kind = "Label", .text = "Trailer", .rect = {480, 480, 720, 225},
                 .container = "m_enableframe"});
    for (std::string_view name : {"Line1", "Line2", "Line3", "Line4", "Line5", "Line6"}) r.push_back(line(name));
    r.push_back({.name = "m_header", .kind = "Label", .rect = {1320, 240, 5000, 225}, .container = "m_enableframe"});
    r.push_back({.name = "m_trailer", .kind = "Label", .rect = {1320, 480, 5000, 225}, .container = "m_enableframe"});
    r.push_back({.name = "m_grid", .kind = "GridView", .rect = {0, 840, 7920, 1800}, .container = "m_frame"});
    r.push_back({.name = "FixedFrame", .kind = "Frame", .text = "Fixed Buffer Length for Ostrel PLC",
                 .rect = {0, 2760, 4200, 660}, .container = "m_frame"});
    r.push_back({.name = "m_fixedBufSize", .kind = "TextBox", .rect = {120, 270, 720, 285}, .container = "FixedFrame"});
    r.push_back({.name = "lblFixedState", .kind = "Label", .text = kDisabledText, .rect = {960, 300, 1500, 225},
                 .container = "FixedFrame"});
    // One hidden editor serves every format cell as well as the header and trailer labels. It sits
    // in m_frame, so ShowEditor needs its position in that frame's coordinates.
    r.push_back({.name = "m_edformat", .kind = "EditFormatString", .rect = {0, 0, 3000, 285}, .container = "m_frame",
                 .visible = false});
    r.push_back({.name = "ImageList1", .kind = "ImageList", .hasRect = false});
    r.push_back({.name = "btnOK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {4200, 4080, 1155, 375},
                 .defaultButton = true});
    r.push_back({.name = "btnApply", .kind = "CommandButton", .captionId = IDS_APPLY, .rect = {5460, 4080, 1155, 375}});
    r.push_back({.name = "btnCancel", .kind = "CommandButton", .captionId = IDS_CANCEL,
                 .rect = {6720, 4080, 1155, 375}, .cancelButton = true});
    return spec;
}();

frmOutput::frmOutput() {
    UseProgramStrings();
    // The table names the kind EditFormatString, which has to be registered before BuildForm gets
    // to the m_edformat row.
    RegisterOutputKinds();
    using F = frmOutput;
    // The strings here must match the row names in kSpec. Entries with an event name connect a
    // handler, and those without one fill in the member pointer. The closing lambda uses those
    // pointers, so it belongs after the controls have been made.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"m_tabstrip", "Click", &F::m_tabstrip_Click},
                           {"m_header", "Click", &F::m_header_Click},
                           {"m_trailer", "Click", &F::m_trailer_Click},
                           {"m_grid", "Click", &F::m_grid_Click},
                           {"m_fixedBufSize", "Change", &F::m_fixedBufSize_Change},
                           {"m_fixedBufSize", "Validate", &F::m_fixedBufSize_Validate},
                           {"m_edformat", "OnEdit", &F::m_edformat_OnEdit},
                           {"btnOK", "Click", &F::btnOK_Click},
                           {"btnApply", "Click", &F::btnApply_Click},
                           {"btnCancel", "Click", &F::btnCancel_Click},
                           {"m_tabstrip", &F::m_tabstrip},
                           {"m_frame", &F::m_frame},
                           {"m_topline", &F::m_topline},
                           {"m_enableframe", &F::m_enableframe},
                           {"Send_Label", &F::Send_Label},
                           {"Header_Label", &F::Header_Label},
                           {"Trailer_Label", &F::Trailer_Label},
                           {"Line1", &F::Line1},
                           {"Line2", &F::Line2},
                           {"Line3", &F::Line3},
                           {"Line4", &F::Line4},
                           {"Line5", &F::Line5},
                           {"Line6", &F::Line6},
                           {"m_header", &F::m_header},
                           {"m_trailer", &F::m_trailer},
                           {"m_grid", &F::m_grid},
                           {"FixedFrame", &F::FixedFrame},
                           {"m_fixedBufSize", &F::m_fixedBufSize},
                           {"lblFixedState", &F::lblFixedState},
                           {"m_edformat", &F::m_edformat},
                           {"ImageList1", &F::ImageList1},
                           {"btnOK", &F::btnOK},
                           {"btnApply", &F::btnApply},
                           {"btnCancel", &F::btnCancel},
                       },
                       [this] {
                           m_frame->setBorderStyle(nvforms::vbBSNone);
                           m_enableframe->setBorderStyle(nvforms::vbBSNone);
                           // the top of the grid, and the strokes from the headings down to their columns
                           m_topline->setPoints(0, 840, 7920, 840);
                           // Each vertical stroke drops from the bottom of its heading to the
                           // grid's top at 840. The check columns are 16 pixels wide, or 240 twips
                           // at 15 per pixel, and m_enableframe starts where the first of them
                           // does, so their centres lie at 120, 360 and 600. Changing the column
                           // width in Form_Load means changing these x values too.
                           Line1->setPoints(120, 225, 120, 840);
                           Line2->setPoints(360, 465, 360, 840);
                           Line3->setPoints(600, 705, 600, 840);
                           // The horizontal strokes underline the headings: a label at top 240
                           // with height 225 ends at 465, which is where Line5 runs.
                           Line4->setPoints(120, 225, 960, 225);
                           Line5->setPoints(360, 465, 1200, 465);
                           Line6->setPoints(600, 705, 1440, 705);
                           // setMark looks the picture up by this key.
                           ImageList1->ListImages().Add(0, "check", checkPicture());
                       });
    nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid());
}

frmOutput::~frmOutput() = default;

void frmOutput::Form_Load() {
    m_channel.clear();
    // The tab captions must have consecutive string ids in channel order, starting with the
    // standard channel. They are kept because m_tabstrip_Click recognises the chosen channel by
    // its caption.
    for (int i = 0; i < kChannelCount; ++i) m_tabCaptions[i] = QString::fromStdString(LoadString(static_cast<StringId>(IDS_OUT_TAB_STANDARD + i)));
    // Without the object model's server the window has no camera: it shows its rows and sends nothing.
    if (SUCCEEDED(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                   m_conn.putVoid()))) {
        // The handler is connected before advise, so an event that arrives as soon as the
        // subscription exists finds it in place. UniqueConnection keeps a repeated load from
        // handling each event twice.
        connect(&m_connEvents, &zelkit::EventAdaptor::event, this, &frmOutput::onConnectionEvent,
                Qt::UniqueConnection);
        // Without events the window would miss resets and changes of control, so a connection that
        // can't be subscribed to is dropped and the window acts as unconnected.
        if (FAILED(m_connEvents.advise(m_conn.get(), IID___CommandConnection))) m_conn = nullptr;
    }
    m_tabstrip->Tabs().Clear();
    for (int i = 0; i < kChannelCount; ++i) m_tabstrip->Tabs().Add(0, latin1Text(std::string(ChannelKey(i))), m_tabCaptions[i]);
    m_tabstrip->setSelectedItem(m_tabstrip->Tabs(1));
    nvforms::GridModel& g = m_grid->model();
    g.setFixedRows(0);
    g.setFixedCols(0);
    g.setRows(0);
    g.setCols(kGridCols);
    g.setColWidth(kLabelCol, nvforms::PixelsToTwipsX(100));
    for (int c = kEnabledCol; c <= kTrailerCol; ++c) g.setColWidth(c, nvforms::PixelsToTwipsX(16));
    // A row's number is its identity from here on: ConditionForRow turns it back into the
    // setting's name, so the labels must be added in that same order.
    for (int row = 0; row < kConditionCount; ++row) AddGridRow(latin1Text(std::string(ConditionLabel(row))));
    m_channel = "STANDARD";
    // Called directly to make the first reading. With no camera connected it returns before any
    // query, and the grid shows just its labels.
    m_conn_OnConnectionReset();
}

void frmOutput::Form_Unload(int& Cancel) {
    // The subscription ends before the connection is released, so no event reaches a window that
    // is closing.
    m_connEvents.unadvise();
    m_conn = nullptr;
    SetupWindow::Form_Unload(Cancel);
}

// ---- connection

void frmOutput::onConnectionEvent(int dispid, const QVariantList&) {
    if (dispid == zelkit::DISPID_OnConnectionReset) m_conn_OnConnectionReset();
    else if (dispid == zelkit::DISPID_OnControlStatusChanged) m_conn_OnControlStatusChanged();
}

bool frmOutput::isConnected() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    // A missing wrapper, a failed call and a false answer all count as not connected. The
    // comparison is with VARIANT_FALSE because COM's true is -1, not 1.
    return m_conn && SUCCEEDED(m_conn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

bool frmOutput::haveControl() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_HaveControl(&v)) && v != VARIANT_FALSE;
}

nvcom::ComPtr<IDvASCIIConnection> frmOutput::asciiConnection() const {
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    // The result may be null, either without a wrapper or when the call yields nothing.
    // QueryChannel tests for that before it sends.
    if (m_conn) m_conn->get_ASCIIConnection(ascii.put());
    return ascii;
}

void frmOutput::m_conn_OnConnectionReset() {
    UpdateButtons(haveControl());
    VARIANT cleared;
    // The settings held belong to the camera before the reset. Emptying the mirror makes
    // QueryChannel ask for every item again instead of showing old values.
    m_app->Clear(&cleared);
    m_edformat->setVisible(false);
    if (!isConnected()) return;
    // The level can differ after each reset, so the choice of dialog is made here and not when the
    // window is opened. Nothing may touch the controls after Unload, hence the return.
    if (g_FirmwareLevel < kOutputChannelLevel) {
        ShowChildWindow(nvforms::Forms::get<BasicOutput>("BasicOutput"), true);
        Unload();
        return;
    }
    // The shown tab and the channel read follow the reset together.
    m_channel = "STANDARD";
    {
        // Selecting the tab in code must not run m_tabstrip_Click, which would read the channel a
        // second time.
        const QSignalBlocker quiet(m_tabstrip);
        m_tabstrip->setSelectedItem(m_tabstrip->Tabs(1));
    }
    QueryChannel(m_channel);
}

void frmOutput::m_conn_OnControlStatusChanged() {
    m_edformat->setVisible(false);
    UpdateButtons(haveControl());
}

// ---- showing

// Writing needs control: OK and Apply follow it and the mirror's changes.
void frmOutput::UpdateButtons(bool bHaveControl) {
    VARIANT_BOOL changed = VARIANT_FALSE;
    // Changed is asked only when the window has control; a failed call leaves both buttons off.
    const bool on = bHaveControl && SUCCEEDED(m_app->Changed(&changed)) && changed != VARIANT_FALSE;
    btnOK->setEnabled(on);
    btnApply->setEnabled(on);
}

// Used right after an edit, when a change is already known, so unlike UpdateButtons it asks only
// about control.
void frmOutput::EnableButtons() {
    const bool on = haveControl();
    btnOK->setEnabled(on);
    btnApply->setEnabled(on);
}

void frmOutput::AddGridRow(const QString& label) {
    nvforms::GridModel& g = m_grid->model();
    const int row = g.Rows();
    g.setRows(row + 1);
    g.setTextMatrix(row, kLabelCol, label.toStdString());
    // The alignment applies to the current cell, so the new row and the format column have to be
    // selected first.
    g.setRow(row);
    g.setCol(kFormatCol);
    g.setCellAlignment(nvforms::flexAlignLeftCenter);
}

// The channel is taken by value: upper-casing works on a copy, and the name stays the same for the
// whole loop even if m_channel is changed while a query waits.
void frmOutput::QueryChannel(std::string channel) {
    // toupper is undefined for negative values, which a plain char above 0x7F can be, hence the
    // cast to unsigned char.
    for (char& c : channel) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    nvforms::WaitGuard guard(this);
    try {
        const nvcom::ComPtr<IDvASCIIConnection> ascii = asciiConnection();
        for (const std::string& item : ChannelItems()) {
            const std::string command = MakeOutputCommand(channel, item);
            VARIANT_BOOL held = VARIANT_FALSE;
            // Items the mirror already holds are skipped, so going back to a tab costs no traffic
            // and keeps edits that haven't been written yet.
            nvforms::CheckHResult(m_app->HasBeenQueried(nvcom::Bstr(command), &held));
            // A camera that sends nothing back at all stops the reading at once (and says so).
            if (ascii && held == VARIANT_FALSE) QuerySetting(m_app.get(), ascii.get(), command);
            // The window can be closed while a query waits; after that neither the members nor the
            // controls may be used. The catch block makes the same test before it shows a box.
            if (guard.formGone()) return;
        }
        FillGrid(channel);
    } catch (const nvforms::RuntimeError& e) {
        if (guard.formGone()) return;
        if (IsNoAnswer(e)) ShowNoAnswerBox(e);
        else nvforms::MsgBox(kQueryError, nvforms::vbOKOnly);
    }
}

// The parameters of a setting the mirror holds; a missing setting is an error of the reading.
std::vector<std::string> frmOutput::params(const std::string& command) const {
    std::vector<std::string> p = MirrorParams(m_app.get(), command);
    // Raising here means that a returned list has at least one entry, which FillGrid and
    // FillGridRow rely on when they read element 0.
    if (p.empty()) nvforms::Raise(nvforms::kErrInvalidProcedureCall, "frmOutput", "Did not find setting " + command);
    return p;
}

void frmOutput::FillGrid(const std::string& channel) {
    nvforms::GridModel& g = m_grid->model();
    // Filling cells moves the grid's current cell, so the user's selection is noted here and put
    // back by Restore. As a destructor it also runs when params raises halfway, and the grid
    // doesn't stay frozen.
    const int row = g.Row(), col = g.Col();
    g.setRedraw(false);
    struct Restore {
        nvforms::GridModel& g;
        int row, col;
        ~Restore() {
            g.setCol(col);
            g.setRow(row);
            g.setRedraw(true);
        }
    } restore{g, row, col};
    for (int r = 0; r < kConditionCount; ++r) FillGridRow(r, channel, ConditionForRow(r));
    // H_T carries the header as parameter 0 and the trailer as parameter 1, the same positions
    // m_edformat_OnEdit writes.
    const std::vector<std::string> ht = params(MakeOutputCommand(channel, "H_T"));
    m_header->setCaption(latin1Text(Unquote(ParamOr(ht, 0))));
    m_trailer->setCaption(latin1Text(Unquote(ParamOr(ht, 1))));
    if (g_FirmwareLevel < kFixedBufferLevel) {
        FixedFrame->setVisible(false);
        return;
    }
    FixedFrame->setVisible(true);
    // atoi gives 0 for text that doesn't start with a number.
    const int length = std::atoi(params(MakeOutputCommand(channel, "FIXED"))[0].c_str());
    // Showing the value read is no edit: without the blocker, Change would enable OK and Apply.
    const QSignalBlocker quiet(m_fixedBufSize);
    m_fixedBufSize->setText(QString::number(length));
    lblFixedState->setCaption(FixedBufferOn(length) ? kEnabledText : kDisabledText);
}

void frmOutput::FillGridRow(int row, const std::string& channel, const std::string& condition) {
    if (channel.empty()) return;
    const std::vector<std::string> p = params(MakeOutputCommand(channel, condition));
    nvforms::GridModel& g = m_grid->model();
    // The grid shows UTF-8; the camera's text is Latin-1.
    g.setTextMatrix(row, kFormatCol, CameraTextAsUtf8(Unquote(p[0])));
    setMark(row, kEnabledCol, ParamOr(p, 1) == "Y");
    setMark(row, kHeaderCol, SendsHeader(ParamOr(p, 2)));
    setMark(row, kTrailerCol, SendsTrailer(ParamOr(p, 2)));
    // Has to follow the marks, because the colour is taken from the Enabled mark just set.
    UpdateRowColor(row);
}

void frmOutput::RefreshGrid() { FillGrid(m_channel); }

// The picture is the mark's only state in the grid; there is no separate flag to keep in step.
bool frmOutput::marked(int row, int col) const { return m_grid->model().cell(row, col).hasPicture(); }

void frmOutput::setMark(int row, int col, bool on) {
    nvforms::GridModel& g = m_grid->model();
    g.setRow(row);
    g.setCol(col);
    // A null picture clears the mark. The current cell stays on the one just set, so callers
    // restore the selection themselves.
    g.setCellPicture(on ? nvforms::MakeGridPicture(ImageList1->ListImages()("check")->Picture()) : nullptr);
}

void frmOutput::UpdateRowColor(int row) {
    nvforms::GridModel& g = m_grid->model();
    const int saveRow = g.Row(), saveCol = g.Col();
    g.setRow(row);
    g.setCol(kFormatCol);
    // Only the format text is coloured: grey while the row's string isn't sent.
    g.setCellForeColor(marked(row, kEnabledCol) ? kMenuText : kGreyText);
    g.setRow(saveRow);
    g.setCol(saveCol);
}

// A setting the mirror lacks (its reading failed, or a reset emptied it) is left as it is.
bool frmOutput::setParam(const std::string& command, int index, const std::string& value) {
    try {
        SetMirrorParam(m_app.get(), command, index, value);
        return true;
    } catch (const nvforms::RuntimeError&) {
        // The false result tells m_edformat_OnEdit not to repaint the grid or enable the buttons
        // for a value that wasn't stored.
        return false;
    }
}

void RegisterOutputKinds() {
    // A static local is initialised on the first call only, so every dialog that needs the kind
    // can call this.
    static const bool once = [] {
        RegisterEditFormatStringKind();
        return true;
    }();
    (void)once;
}

}  // namespace zelkova
