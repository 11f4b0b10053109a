// The I/O assignment editor's table, its connection and its load; the handling of its lines and
// the writing are in frmioassign_lines.cpp.
#include "programs/zelkova/setup/frmioassign.h"
#include "programs/zelkova/setup/frmpidcopy_rules.h"

#include <deque>

#include "forms/formbuilder.h"
#include "forms/prompter.h"
#include "kit/application.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/strings.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {

namespace {

using nvforms::ControlRow;

constexpr const char* kWindowName = "frmIOAssign";

// The frames lie in two rows of four: the opto lines and the opto input, then the GPIO lines.
constexpr int kFrameWidth = 2520, kFrameHeight = 2115, kFrameGap = 120;
constexpr int kFieldLeft = 120, kFieldWidth = 2280, kArgLeft = 960, kArgWidth = 1440;

// Names of array elements and containers, kept for the table's life (the program's).
std::string_view keep(std::string text) {
    // A deque never moves its elements when it grows at the end, so every view handed out earlier
    // stays valid. In a vector, growth would move the strings, and views into short ones would
    // dangle. Nothing is ever removed, and equal names are stored again.
    static std::deque<std::string> names;
    return names.emplace_back(std::move(text));
}
std::string_view element(const char* name, int index) {
    return keep(std::string(name) + "(" + std::to_string(index) + ")");
}

// Columns and rows count from zero and one step is a frame plus its gap. Column 3 of row 0 starts
// at 120 + 3 * 2640 = 8040, and row 1 starts at 120 + 2235 = 2355.
nvforms::TwipsRect frameRect(int column, int row) {
    return {kFrameGap + column * (kFrameWidth + kFrameGap), kFrameGap + row * (kFrameHeight + kFrameGap), kFrameWidth,
            kFrameHeight};
}
// The label is 255 tall and sits 30 below top, which centres it beside a text box 315 tall at the
// same top. Its width of 960 - 120 - 60 = 780 leaves a gap of 60 before the box.
ControlRow label(std::string_view name, std::string_view text, int top, std::string_view frame) {
    return {.name = name,
            .kind = "Label",
            .text = text,
            .rect = {kFieldLeft, top + 30, kArgLeft - kFieldLeft - 60, 255},
            .container = frame};
}
ControlRow textBox(std::string_view name, std::string_view text, int top, std::string_view frame) {
    return {.name = name, .kind = "TextBox", .text = text, .rect = {kArgLeft, top, kArgWidth, 315}, .container = frame};
}
// The drop-down list style takes no typed text, so the load can only show a value that is an entry
// of the list.
ControlRow list(std::string_view name, nvforms::TwipsRect rect, std::string_view frame) {
    return {.name = name, .kind = "ComboBox", .rect = rect, .container = frame, .style = nvforms::vbComboDropdownList};
}

// Builds the frame of line p and the controls in it. The frame's row comes first, and the others
// name it as their container through the same view, so the names cannot differ.
void addLineRows(std::vector<ControlRow>& r, int p) {
    const std::string_view frame = element("IOLineFrame", p);
    const bool gpio = IsGPIOLine(p);
    r.push_back({.name = frame, .kind = "Frame", .text = IoLineWord(p),
                 .rect = gpio ? frameRect(p - kFirstGpioLine, 1) : frameRect(p, 0)});
    // The four field rows lie 390 apart (270, 660, 1050, 1440): 315 for the control and 75
    // between.
    r.push_back(list(element("TagNameCombo", p), {kFieldLeft, 270, kFieldWidth, 315}, frame));
    r.push_back(list(element("TypeCombo", p), {kFieldLeft, 660, kFieldWidth, 315}, frame));
    r.push_back(label(element("Arg1Label", p), "Label1", 1050, frame));
    r.push_back(textBox(element("Argument1Text", p), "Argument1", 1050, frame));
    r.push_back(label(element("Arg2Label", p), "Label2", 1440, frame));
    r.push_back(textBox(element("Argument2Text", p), "Argument2", 1440, frame));
    r.push_back({.name = element("PolarityCheck", p), .kind = "CheckBox", .text = "High True",
                 .rect = {kFieldLeft, 1800, 1200, 255}, .container = frame});
    if (!gpio) return;
    const int j = p - kFirstGpioLine;
    r.push_back({.name = element("PIDLabel", j), .kind = "Label", .text = "PID", .rect = {1380, 1830, 360, 255},
                 .container = frame});
    // The right edge, 1740 + 660 = 2400, lines up with that of the wider lists above (120 + 2280).
    r.push_back(list(element("PID", j), {1740, 1770, 660, 315}, frame));
}

}  // namespace

const nvforms::FormSpec frmIOAssign::kSpec = [] {
    nvforms::FormSpec spec{
        .name = kWindowName,
        .caption = "- IO Assignment",
        .clientWidth = 4 * (kFrameWidth + kFrameGap) + kFrameGap,
        .clientHeight = 2 * (kFrameHeight + kFrameGap) + kFrameGap + 495,
        .font = {.name = "MS Sans Serif", .size = 8.25},
        .strings = kStringTableName,
    };
    auto& r = spec.rows;
    for (int p = 0; p < kIoLineCount; ++p) addLineRows(r, p);
    // The opto input takes the fourth place of the upper row, column 3. It has fields of its own
    // and is not one of the kIoLineCount lines, so the loops over the lines leave it out.
    r.push_back({.name = "OInFrame", .kind = "Frame", .text = "OPTO_IN1", .rect = frameRect(3, 0)});
    r.push_back(label("OInPIDLabel", "PID", 270, "OInFrame"));
    r.push_back(list("OInPID", {kArgLeft, 270, kArgWidth, 315}, "OInFrame"));
    r.push_back(label("OInDelayLabel", "Delay", 660, "OInFrame"));
    r.push_back(textBox("OInDelay", "Argument1", 660, "OInFrame"));
    r.push_back(label("OInLatchLabel", "Latch", 1050, "OInFrame"));
    r.push_back(textBox("OInLatch", "Argument2", 1050, "OInFrame"));
    // The buttons start one gap below the lower frames, at 2 * 2235 + 120 = 4590. The client
    // height adds 495 to that: 375 for a button and 120 of margin.
    const int buttonsTop = 2 * (kFrameHeight + kFrameGap) + kFrameGap;
    // This is the right edge of the last frame, 10560. Buttons are placed back from it in steps of
    // 1335, a width of 1215 plus a gap of 120, so OK starts at 6555, Apply at 7890 and Cancel at
    // 9225.
    const int right = 4 * (kFrameWidth + kFrameGap);
    r.push_back({.name = "btnOK",
                 .kind = "CommandButton",
                 .text = "OK",
                 .rect = {right - 3 * 1335, buttonsTop, 1215, 375},
                 .enabled = false,
                 .defaultButton = true});
    r.push_back({.name = "btnApply", .kind = "CommandButton", .text = "Apply",
                 .rect = {right - 2 * 1335, buttonsTop, 1215, 375}, .enabled = false});
    r.push_back({.name = "btnCancel", .kind = "CommandButton", .text = "Cancel",
                 .rect = {right - 1335, buttonsTop, 1215, 375}, .cancelButton = true});
    return spec;
}();

frmIOAssign::frmIOAssign() {
    UseProgramStrings();
    using F = frmIOAssign;
    // The rows are named per element, such as "TypeCombo(2)", while events and members are bound
    // once under the bare array name. A name changed in the table must change here too.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"TagNameCombo", "Click", &F::TagNameCombo_Click},
                           {"TypeCombo", "Click", &F::TypeCombo_Click},
                           {"Argument1Text", "Validate", &F::Argument1Text_Validate},
                           {"Argument2Text", "Validate", &F::Argument2Text_Validate},
                           {"OInDelay", "Validate", &F::OInDelay_Validate},
                           {"OInLatch", "Validate", &F::OInLatch_Validate},
                           {"btnOK", "Click", &F::btnOK_Click},
                           {"btnApply", "Click", &F::btnApply_Click},
                           {"btnCancel", "Click", &F::btnCancel_Click},
                           {"IOLineFrame", &F::IOLineFrame},
                           {"TagNameCombo", &F::TagNameCombo},
                           {"TypeCombo", &F::TypeCombo},
                           {"Argument1Text", &F::Argument1Text},
                           {"Arg1Label", &F::Arg1Label},
                           {"Argument2Text", &F::Argument2Text},
                           {"Arg2Label", &F::Arg2Label},
                           {"PolarityCheck", &F::PolarityCheck},
                           {"PID", &F::PID},
                           {"PIDLabel", &F::PIDLabel},
                           {"OInFrame", &F::OInFrame},
                           {"OInPID", &F::OInPID},
                           {"OInPIDLabel", &F::OInPIDLabel},
                           {"OInDelay", &F::OInDelay},
                           {"OInDelayLabel", &F::OInDelayLabel},
                           {"OInLatch", &F::OInLatch},
                           {"OInLatchLabel", &F::OInLatchLabel},
                           {"btnOK", &F::btnOK},
                           {"btnApply", &F::btnApply},
                           {"btnCancel", &F::btnCancel},
                       });
    // This object holds the answers that query brings in and params reads back. It is made with
    // the form, so it is there before Form_Load starts the first load.
    nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid());
}

frmIOAssign::~frmIOAssign() = default;

nvforms::Form* IOAssignEditor() { return nvforms::Forms::get<frmIOAssign>(QString::fromLatin1(kWindowName)); }

void frmIOAssign::Form_Load() {
    // The lists must be filled before the load, which selects by index and checks a tag's position
    // against the list's length.
    FillLists();
    // Without the object model's server the window has no camera: it shows what it has and sends nothing.
    if (SUCCEEDED(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                   m_conn.putVoid()))) {
        // The slot is connected before advise, so an event that comes as soon as the advise is
        // made is not lost. If the advise fails the connection is dropped, and isConnected then
        // answers false.
        connect(&m_connEvents, &zelkit::EventAdaptor::event, this, &frmIOAssign::onConnectionEvent,
                Qt::UniqueConnection);
        if (FAILED(m_connEvents.advise(m_conn.get(), IID___CommandConnection))) m_conn = nullptr;
    }
    // The first load is started directly and does not wait for a reset event.
    m_conn_OnConnectionReset();
}

void frmIOAssign::Form_Unload(int& Cancel) {
    (void)Cancel;
    // Events are cut off before the connection is let go. With m_conn null, isConnected and
    // haveControl answer false and asciiConnection returns null.
    m_connEvents.unadvise();
    m_conn = nullptr;
}

// ---- connection

void frmIOAssign::onConnectionEvent(int dispid, const QVariantList& args) {
    (void)args;
    switch (dispid) {
    case zelkit::DISPID_OnConnectionReset: m_conn_OnConnectionReset(); break;
    // A change of control touches the buttons only; the values shown are not read again.
    case zelkit::DISPID_OnControlStatusChanged: updateButtons(); break;
    default: break;
    }
}

// A missing connection and a failed call both count as not connected.
bool frmIOAssign::isConnected() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

bool frmIOAssign::haveControl() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_HaveControl(&v)) && v != VARIANT_FALSE;
}

// The caller gets its own reference, null without a connection. In a call such as query's, the
// temporary lives until the whole expression ends, so the raw pointer taken from it is good for
// that call.
nvcom::ComPtr<IDvASCIIConnection> frmIOAssign::asciiConnection() const {
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    if (m_conn) m_conn->get_ASCIIConnection(ascii.put());
    return ascii;
}

void frmIOAssign::query(const std::string& command) { QueryRequired(m_app.get(), asciiConnection().get(), command); }

// Reads the stored answer and sends nothing, so query must have run first with exactly the same
// command text.
std::vector<std::string> frmIOAssign::params(const std::string& command) const {
    return MirrorParams(m_app.get(), command);
}

// A reload replaces what it reads and leaves the rest; a load that stops early is told, and the
// editor writes nothing until a load completes.
void frmIOAssign::m_conn_OnConnectionReset() {
    if (!isConnected()) return;
    nvforms::WaitGuard guard(this);
    // Cleared before the first query, so a load that throws halfway leaves it false.
    m_loadComplete = false;
    try {
        QueryAssignments();
    } catch (const nvforms::RuntimeError& e) {
        // The window may have been closed while an answer was awaited; then no box is shown.
        if (guard.formGone()) return;
        nvforms::MsgBox(IoQueryFailedText(e.description()), nvforms::vbExclamation, std::string(kIoQueryFailedTitle));
        return;
    }
    // QueryAssignments also returns normally when the window closed midway, so a return without an
    // exception does not by itself mean a complete load.
    if (!guard.formGone()) m_loadComplete = true;
    updateButtons();
}

// ---- load

void frmIOAssign::FillLists() {
    // The camera's firmware level sets how many tags are offered. Entries go in by position, so a
    // list index is also the argument of TagWord or TypeWord, and queryLine can select with the
    // result of TagPosition or TypePosition.
    const int last = LastTagPosition(g_FirmwareLevel);
    for (int p = 0; p < kIoLineCount; ++p) {
        for (int t = 0; t <= last; ++t) TagNameCombo[p]->AddItem(QString::fromLatin1(TagWord(t)));
        for (int t = 0; t < kTypeCount; ++t) TypeCombo[p]->AddItem(QString::fromLatin1(TypeWord(t)));
    }
}

void frmIOAssign::FillPIDLists() {
    bool complete = true;
    const std::vector<int16_t> pids = ReadPidList(asciiConnection().get(), &complete);
    for (nvforms::ComboBox* box : {PID[0], PID[1], PID[2], PID[3], OInPID}) {
        // Clearing drops the old selection too, so this must run before the load selects the PIDs.
        // "0" always comes first: with stored sets 3 and 12 the list reads 0, 3, 12.
        box->Clear();
        box->AddItem(QStringLiteral("0"));
        for (int16_t pid : pids) box->AddItem(QString::number(pid));
    }
    // The sets that came are offered; the user is told that more may be stored.
    if (!complete) nvforms::MsgBox(kPidListIncomplete, nvforms::vbExclamation);
}

// The first entry whose text is exactly text; none leaves the selection.
void frmIOAssign::selectText(nvforms::ComboBox* box, const std::string& text) {
    const QString wanted = QString::fromLatin1(text.data(), static_cast<int>(text.size()));
    for (int i = 0; i < box->ListCount(); ++i) {
        // The whole text must match: "1" does not select "12".
        if (box->List(i) == wanted) {
            box->setListIndex(i);
            return;
        }
    }
}

void frmIOAssign::queryCriteria(std::vector<Criteria>& criteria) {
    const int last = LastTagPosition(g_FirmwareLevel);
    // One entry more than the last position lets a tag's position serve as the index. With last =
    // 5 there are six entries; 1 to 5 are queried and entry 0, a line without a tag, stays empty.
    criteria.assign(static_cast<size_t>(last) + 1, Criteria{});
    for (int t = 1; t <= last; ++t) {
        const std::string command = std::string("SET_CRITERIA ") + TagWord(t);
        query(command);
        const std::vector<std::string> p = params(command);
        criteria[static_cast<size_t>(t)] = {StripQuotes(ParamOr(p, 0)), StripQuotes(ParamOr(p, 1)),
                                            StripQuotes(ParamOr(p, 2))};
    }
}

void frmIOAssign::QueryAssignments() {
    if (!isConnected()) return;
    nvforms::WaitGuard guard(this);
    // The order matters: the PID lists must hold their entries before selectText searches them,
    // and the criteria must be read before queryLine looks up a line's tag in them.
    FillPIDLists();
    std::vector<Criteria> criteria;
    queryCriteria(criteria);
    query("TD");
    OInDelay->setText(QString::fromLatin1(ParamOr(params("TD"), 0).c_str()));
    query("TBL");
    OInLatch->setText(QString::fromLatin1(ParamOr(params("TBL"), 0).c_str()));
    const std::string optoAssignEx = "ASSIGNEX " + std::to_string(kOptoInputAssignEx);
    query(optoAssignEx);
    const std::string optoPid = ParamOr(params(optoAssignEx), 0);
    // The camera's "CLEAR" appears in the list as its first entry, "0".
    selectText(OInPID, optoPid == "CLEAR" ? "0" : optoPid);
    for (int p = 0; p < kIoLineCount; ++p) {
        // Each line sends several queries, and the window can close during any of them, so this is
        // checked again before the next line's controls are touched.
        if (guard.formGone()) return;
        queryLine(p, criteria);
    }
}

void frmIOAssign::queryLine(int p, const std::vector<Criteria>& criteria) {
    const std::string word = IoLineWord(p);
    if (IsGPIOLine(p)) {
        const std::string command = "ASSIGNEX " + std::to_string(AssignExNumber(p));
        query(command);
        const std::string pid = ParamOr(params(command), 0);
        selectText(PID[p - kFirstGpioLine], pid == "CLEAR" ? "0" : pid);
    }
    query("SIGOUT " + word);
    // Only "H" ticks the box; any other answer clears it.
    PolarityCheck[p]->setValue(ParamOr(params("SIGOUT " + word), 0) == "H" ? nvforms::vbChecked : nvforms::vbUnchecked);
    query("IOASSIGN " + word);
    const std::string tag = StripQuotes(ParamOr(params("IOASSIGN " + word), 0));
    const int t = TagPosition(tag);
    // The tag may be known to TagPosition and yet lie beyond this firmware's lists: with entries 0
    // to 4, position 5 stops here. The error ends the whole load, so later lines stay unread and
    // m_loadComplete stays false.
    if (t >= TagNameCombo[p]->ListCount())
        nvforms::Raise(nvforms::kErrAppDefined, kWindowName, "IOASSIGN " + word + " names " + tag +
                                                                 ", a tag this camera's lists do not hold");
    TagNameCombo[p]->setListIndex(t);
    // Position 0 means that no tag is assigned, so there is no type or argument to show. The
    // labels are emptied, not hidden.
    if (t == 0) {
        for (QWidget* w : std::initializer_list<QWidget*>{TypeCombo[p], Argument1Text[p], Argument2Text[p]})
            w->setVisible(false);
        Arg1Label[p]->setCaption(QString());
        Arg2Label[p]->setCaption(QString());
        return;
    }
    // An earlier load may have hidden the list when the line had no tag.
    TypeCombo[p]->setVisible(true);
    // Type and arguments belong to the tag, not to the line: two lines with the same tag show the
    // same criteria.
    const Criteria& c = criteria[static_cast<size_t>(t)];
    const int type = TypePosition(c.type);
    // A type word none of the seven leaves the line's arguments and type as they were.
    if (type < 0) return;
    Argument1Text[p]->setText(QString::fromLatin1(c.arg1.c_str()));
    Argument2Text[p]->setText(QString::fromLatin1(c.arg2.c_str()));
    showFace(p, FaceOfType(type));
    TypeCombo[p]->setListIndex(type);
}

}  // namespace zelkova
