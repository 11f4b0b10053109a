// The decoder tuning window's editing: opening the editor of a value cell, writing a chosen list
// entry, checking and writing a typed number, and the page switch.
#include <string>

#include "forms/core/runtimeerror.h"
#include "forms/form.h"
#include "forms/gridview.h"
#include "forms/prompter.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/setup/basictune.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {
namespace {

constexpr const char* kMaxLessThanMin = "Max is less than Min!";
constexpr const char* kOutOfRange = "Value out of range!";
constexpr const char* kSymbologyWindow = "Symbology";

}  // namespace

void BasicTune::Grid_Click(int Index) {
    if (!haveControl()) return;
    ShowEditBox(false, true);
    ShowComboBox(false, true);
    if (Index < 0 || Index >= static_cast<int>(m_defs.size())) return;
    const nvforms::GridModel& m = Grid[Index]->model();
    if (m.Col() != 1) return;
    const int row = m.Row();
    const std::string command = GetParamCommand(Index, m.TextMatrix(row, 0));
    const std::vector<tune::RowDef>& rows = m_defs[static_cast<size_t>(Index)].rows;
    if (command.empty() || row < 0 || row >= static_cast<int>(rows.size())) return;
    const tune::RowDef& def = rows[static_cast<size_t>(row)];
    switch (def.editor) {
    case tune::Editor::List:
        Combo->Clear();
        for (const std::string& choice : def.choices) Combo->AddItem(QString::fromStdString(choice));
        ShowComboBox(true, true);
        break;
    case tune::Editor::Typed: ShowEditBox(true, true); break;
    case tune::Editor::Window:
        // The window is the program's one instance, made by the runtime when it knows the name.
        if (nvforms::Forms::IsRegistered(QString::fromLatin1(kSymbologyWindow)))
            if (nvforms::Form* symbology = nvforms::Forms::get(QString::fromLatin1(kSymbologyWindow)))
                ShowChildWindow(symbology, true);
        break;
    }
}

void BasicTune::Combo_Click() {
    if (m_placingCombo || !m_conn) return;
    const nvforms::GridModel& m = shownGrid()->model();
    const int row = m.Row();
    const std::string command = GetParamCommand(m_page, m.TextMatrix(row, 0));
    if (command.empty()) return;
    _Application* app = mirror();
    try {
        SetMirrorParam(app, command, tune::ListParamIndex(command, row), Combo->Text().toStdString());
        // The finder setting's second parameter is written empty with the user's choice (never
        // merely because the value was shown).
        if (command == tune::kFinderCommand) SetMirrorParam(app, command, 1, "");
    } catch (const nvforms::RuntimeError&) {
        // A setting the camera never answered has nothing to change.
        return;
    }
    writeEdit(app);
}

void BasicTune::Edit_KeyPress(int& KeyAscii) {
    if (KeyAscii != 13) return;
    nvforms::WaitGuard guard(this);
    checkAndWriteEdit();
    if (guard.formGone()) return;
    // The text is dealt with: the focus that leaves the box as it hides writes it no second time.
    m_editTextDone = true;
    ShowEditBox(false, true);
}

void BasicTune::Edit_Change() { m_editTextDone = false; }

void BasicTune::Edit_Validate(bool& Cancel) {
    (void)Cancel;
    if (m_editTextDone) return;
    checkAndWriteEdit();
}

void BasicTune::checkAndWriteEdit() {
    const nvforms::GridModel& m = shownGrid()->model();
    const TuneParam param = GetParam(m_page, m.TextMatrix(m.Row(), 0));
    if (param.Command.empty()) return;
    const std::vector<std::string> params = mirrorParams(param.Command);
    const std::optional<int16_t> partner = tune::PartnerIndex(param.Command, param.ParamIndex);
    const tune::TypedCheck check = tune::CheckTyped(param.Command, param.ParamIndex, Edit->Text().toStdString(),
                                                    partner ? ParamOr(params, static_cast<size_t>(*partner)) : "");
    if (check.outcome == tune::TypedOutcome::Ignore) return;
    Edit->setText(QString::fromStdString(check.boxText));
    if (check.outcome != tune::TypedOutcome::Write) {
        nvforms::MsgBox(check.outcome == tune::TypedOutcome::MaxLessThanMin ? kMaxLessThanMin : kOutOfRange,
                        nvforms::vbOKOnly);
        ShowParamValues();
        return;
    }
    _Application* app = mirror();
    try {
        SetMirrorParam(app, param.Command, param.ParamIndex, check.boxText);
    } catch (const nvforms::RuntimeError&) {
        return;
    }
    writeEdit(app);
    broadcast("UPDATETIMEOUT");
}

// Each edit is written at once: a refused one shows the camera's value again.
void BasicTune::writeEdit(_Application* app) {
    nvforms::WaitGuard guard(this);
    const bool written = ApplySettings(ascii().get(), app, Unwritten::ReadBack);
    if (!written && !guard.formGone()) ShowParamValues();
}

void BasicTune::ParamSelect_Click() {
    ShowComboBox(false, true);
    ShowEditBox(false, true);
    ShowSelectedPage();
}

}  // namespace zelkova
