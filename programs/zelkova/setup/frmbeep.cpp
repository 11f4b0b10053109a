#include "programs/zelkova/setup/frmbeep.h"

#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/keyevents.h"
#include "kit/application.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/mainservices.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/setupcommon_prompts.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/setup/beeprules.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/tamsyn_ids.h"

namespace zelkova {

namespace {

constexpr const char* kWindowName = "frmBeep";
constexpr const char* kUpdateMessage = "UPDATEBEEP";
constexpr const char* kBeep = "BEEP";
constexpr const char* kOutputBeep = "OUTPUT BEEP";
constexpr int kNameColumnPixels = 100;
constexpr int kClientWidth = 3900;
constexpr int kGridTop = 480;
// The separator is one pixel wide; the grid starts under it, so the line stays visible between
// the check box and the first row.
constexpr int kRowsTop = kGridTop + nvforms::kDefaultTwipsPerPixel;
constexpr int kListHeight = 315;

QString stringText(int id) { return id ? QString::fromStdString(LoadString(static_cast<StringId>(id))) : QString(); }

}  // namespace

const nvforms::FormSpec frmBeep::kSpec = [] {
    nvforms::FormSpec spec{
        .name = kWindowName,
        .captionId = IDS_BEEP_CAPTION,
        .clientWidth = kClientWidth,
        .clientHeight = kGridTop + kBeepResultCount * kListHeight,
        .font = {.name = "MS Sans Serif", .size = 8.25},
        .strings = kStringTableName,
    };
    auto& r = spec.rows;
    r.push_back({.name = "m_enable", .kind = "CheckBox", .captionId = IDS_BEEP_ENABLE, .rect = {120, 120, 2400, 255}});
    // The separator line across the window under the check box; the grid starts under it.
    r.push_back({.name = "m_sep", .kind = "Line", .rect = {0, kGridTop, kClientWidth, 0}, .placed = nvforms::Placed::Spec});
    r.push_back({.name = "m_grid", .kind = "GridView", .rect = {0, kRowsTop, kClientWidth, kBeepResultCount * kListHeight}});
    r.push_back({.name = "m_combo", .kind = "ComboBox", .rect = {1500, kGridTop, 2400, kListHeight}, .visible = false,
                 .style = nvforms::vbComboDropdownList});
    return spec;
}();

frmBeep::frmBeep() {
    UseProgramStrings();
    using F = frmBeep;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"m_enable", "Click", &F::m_enable_Click},
                           {"m_grid", "Click", &F::m_grid_Click},
                           {"m_combo", "Click", &F::m_combo_Click},
                           {"m_combo", "KeyDown", &F::m_combo_KeyDown},
                           {"m_combo", "LostFocus", &F::m_combo_LostFocus},
                           {"m_enable", &F::m_enable},
                           {"m_sep", &F::m_sep},
                           {"m_grid", &F::m_grid},
                           {"m_combo", &F::m_combo},
                       });
}

frmBeep::~frmBeep() = default;

void frmBeep::Form_Load() {
    if (MainWindowServices* main = MainServices()) main->UpdateToolbar();
    // The process's one coordinator carries the program's broadcasts, this window's own included.
    if (SUCCEEDED(nvcom::createByClsid(CLSID_DvCoordinator, &m_coord)) && m_coord) {
        connect(&m_coordEvents, &zelkit::EventAdaptor::OnBroadcastMessage, this, &frmBeep::m_coord_OnBroadcastMessage,
                Qt::UniqueConnection);
        if (FAILED(m_coordEvents.advise(m_coord.get(), IID__IDvCoordinatorEvents))) m_coord = nullptr;
    }
    // Without the object model's server the window has no camera: it shows its rows and sends nothing.
    if (SUCCEEDED(nvcom::createInstance<zelkit::CommandConnection>(nullptr, _CommandConnection::IID_,
                                                                   m_conn.putVoid()))) {
        connect(&m_connEvents, &zelkit::EventAdaptor::event, this, &frmBeep::onConnectionEvent, Qt::UniqueConnection);
        if (FAILED(m_connEvents.advise(m_conn.get(), IID___CommandConnection))) m_conn = nullptr;
    }
    for (int count = 0; count <= kBeepMaxCount; ++count) m_combo->AddItem(stringText(BeepCountTextId(count)));
    nvforms::GridModel& grid = m_grid->model();
    grid.setRows(0);
    grid.setCols(2);
    grid.setFixedRows(0);
    grid.setFixedCols(0);
    grid.setColWidth(0, nvforms::PixelsToTwipsX(kNameColumnPixels));
    for (const char* name : kBeepResultNames) AddResultRow(name);
    Form_Resize();
    m_conn_OnConnectionReset();
}

void frmBeep::Form_Unload(int& Cancel) {
    m_connEvents.unadvise();
    m_coordEvents.unadvise();
    m_conn = nullptr;
    m_coord = nullptr;
    SetupWindow::Form_Unload(Cancel);
}

void frmBeep::AddResultRow(const char* name) {
    nvforms::GridModel& grid = m_grid->model();
    const int row = grid.Rows();
    grid.setRows(row + 1);
    grid.setTextMatrix(row, 0, name);
    grid.setRow(row);
    grid.setCol(1);
    grid.setRowHeight(row, m_combo->Height());
}

int frmBeep::GridRowsHeight() const { return m_grid->model().RowsHeight(); }

void frmBeep::FitBeepColumn() {
    nvforms::GridModel& grid = m_grid->model();
    if (grid.Cols() < 2) return;
    const int rest = nvforms::PixelsToTwipsX(m_grid->width()) - grid.ColWidth(0);
    if (rest <= 0) return;
    grid.setRedraw(false);
    grid.setColWidth(1, rest);
    grid.setRedraw(true);
}

// The line and the grid under it fill the width; the grid is exactly as tall as its rows; the
// window's height follows the grid, its width stays as the user made it.
void frmBeep::Form_Resize() {
    if (m_resizing || !m_grid) return;
    m_resizing = true;
    // The grid keeps its place under the line.
    const int top = nvforms::PixelsToTwipsY(m_grid->y());
    m_sep->setX2(ScaleWidth());
    const int height = GridRowsHeight();
    m_grid->resize(nvforms::TwipsToPixelsX(ScaleWidth()), nvforms::TwipsToPixelsY(height));
    FitBeepColumn();
    setHeight(top + height + (Height() - ScaleHeight()));
    m_resizing = false;
}

// ---- connection

void frmBeep::onConnectionEvent(int dispid, const QVariantList& args) {
    (void)args;
    if (dispid == zelkit::DISPID_OnConnectionReset) m_conn_OnConnectionReset();
    if (dispid == zelkit::DISPID_OnControlStatusChanged) SetBeepEditable(haveControl());
}

bool frmBeep::isConnected() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

bool frmBeep::haveControl() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_HaveControl(&v)) && v != VARIANT_FALSE;
}

void frmBeep::m_conn_OnConnectionReset() {
    if (!m_app) nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid());
    if (m_app) {
        VARIANT ignored{};
        m_app->Clear(&ignored);
    }
    SetBeepEditable(haveControl());
    if (!isConnected()) return;
    if (g_FirmwareLevel < kBeepLevel) {
        Unload();
        return;
    }
    nvforms::WaitGuard guard(this);
    QueryBeepSettings();
    if (!guard.formGone()) ShowBeepSettings();
}

void frmBeep::m_coord_OnBroadcastMessage(const QString& sender, const QString& message, const QString& param) {
    (void)param;
    if (sender != QLatin1String(kWindowName) && isConnected() && message == QLatin1String(kUpdateMessage))
        m_conn_OnConnectionReset();
}

// ---- showing

void frmBeep::QueryBeepSettings() {
    if (!isConnected() || !m_app) return;
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    m_conn->get_ASCIIConnection(ascii.put());
    nvforms::WaitGuard guard(this);
    // A query answered without its setting leaves its cells as they are: the dialog shows no box
    // for it. A camera that sends nothing back at all is told, and the reading stops there.
    try {
        QuerySetting(m_app.get(), ascii.get(), kOutputBeep);
        if (guard.formGone() || !m_app) return;
        QuerySetting(m_app.get(), ascii.get(), kBeep);
    } catch (const nvforms::RuntimeError& e) {
        if (!guard.formGone()) ShowNoAnswerBox(e);
    }
}

void frmBeep::ShowBeepSettings() {
    const std::vector<std::string> beep = MirrorParams(m_app.get(), kBeep);
    if (!beep.empty()) {
        m_showing = true;
        m_enable->setValue(beep[0] == "Y" ? nvforms::vbChecked : nvforms::vbUnchecked);
        m_showing = false;
    }
    const std::vector<std::string> counts = MirrorParams(m_app.get(), kOutputBeep);
    nvforms::GridModel& grid = m_grid->model();
    for (int row = 0; row < kBeepResultCount && row < static_cast<int>(counts.size()); ++row) {
        const std::optional<int> count = BeepCountOf(counts[static_cast<size_t>(row)]);
        if (count) grid.setTextMatrix(row, 1, stringText(BeepCountTextId(*count)).toStdString());
    }
}

void frmBeep::SetBeepEditable(bool b) {
    if (!b) ShowBeepChoice(false);
    m_enable->setEnabled(b);
}

void frmBeep::ShowBeepChoice(bool on) {
    if (!on) {
        m_combo->setVisible(false);
        return;
    }
    const nvforms::GridModel& grid = m_grid->model();
    m_editRow = grid.Row();
    const int gridLeft = nvforms::PixelsToTwipsX(m_grid->x());
    const int gridTop = nvforms::PixelsToTwipsY(m_grid->y());
    m_combo->Move(gridLeft + grid.CellLeft(), gridTop + grid.CellTop(), grid.CellWidth());
    // Placed and selected while hidden: a selection counts as an edit only while the list shows.
    const QString text = QString::fromStdString(grid.Text());
    for (int i = 0; i < m_combo->ListCount(); ++i) {
        if (m_combo->List(i) == text) m_combo->setListIndex(i);
    }
    m_combo->setVisible(true);
    m_combo->SetFocus();
}

// ---- edits

// Writes what changed (only while this computer controls the camera) and tells the program.
void frmBeep::ApplyBeepSettings() {
    if (!haveControl() || !m_conn) return;
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    m_conn->get_ASCIIConnection(ascii.put());
    nvforms::WaitGuard guard(this);
    // Each choice is written at once: a refused one shows the camera's value again.
    const bool written = ApplySettings(ascii.get(), m_app.get(), Unwritten::ReadBack);
    if (guard.formGone() || !m_conn) return;
    if (!written) ShowBeepSettings();
    m_conn->BroadcastMessage(nvcom::Bstr(kWindowName), nvcom::Bstr(kUpdateMessage), nvcom::Bstr(""));
}

void frmBeep::m_enable_Click() {
    if (m_showing || !haveControl()) return;
    if (MirrorParams(m_app.get(), kBeep).empty()) return;  // never read: nothing to write
    SetMirrorParam(m_app.get(), kBeep, 0, m_enable->Value() == nvforms::vbChecked ? "Y" : "N");
    ApplyBeepSettings();
}

void frmBeep::m_grid_Click() {
    ShowBeepChoice(false);
    // Without control a choice could not be written: the list stays shut.
    if (m_grid->model().Col() == 1 && haveControl()) ShowBeepChoice(true);
}

void frmBeep::m_combo_Click() {
    if (!m_combo->Visible()) return;
    const int index = m_combo->ListIndex();
    if (index < 0 || m_editRow < 0 || m_editRow >= kBeepResultCount) return;
    m_grid->model().setTextMatrix(m_editRow, 1, m_combo->List(index).toStdString());
    // A line that was not read whole would go out short: it is shown but never written.
    if (!BeepLineComplete(MirrorParams(m_app.get(), kOutputBeep))) return;
    SetMirrorParam(m_app.get(), kOutputBeep, m_editRow, std::to_string(index));
    ApplyBeepSettings();
}

void frmBeep::m_combo_KeyDown(int& KeyCode, int Shift) {
    (void)Shift;
    if (KeyCode == nvforms::vbKeyReturn) ShowBeepChoice(false);
}

void frmBeep::m_combo_LostFocus() { ShowBeepChoice(false); }

}  // namespace zelkova
