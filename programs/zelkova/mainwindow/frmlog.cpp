#include "programs/zelkova/mainwindow/frmlog.h"

#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "programs/zelkova/base/strings.h"

namespace zelkova {
namespace {

// The pane lies this far below the caption box (4 pixels at 96 dots per inch), and the OK button
// as far above the bottom edge.
constexpr int kGap = 60;

}  // namespace

const nvforms::FormSpec frmLog::kSpec{
    .name = "frmLog",
    .captionId = IDS_LOG_CAPTION,
    .clientWidth = 7200,
    .clientHeight = 4800,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows = {
        {.name = "Picture1", .kind = "PictureBox", .rect = {0, 0, 7200, 375}},
        {.name = "lblCaption", .kind = "Label", .rect = {120, 60, 6960, 255}, .container = "Picture1"},
        {.name = "m_log", .kind = "TerminalPane", .rect = {0, 375 + kGap, 7200, 3855}},
        {.name = "btnOK", .kind = "CommandButton", .captionId = IDS_OK, .rect = {3000, 4365, 1200, 375},
         .tabIndex = 0, .defaultButton = true},
    }};

frmLog::frmLog() {
    UseProgramStrings();
    using F = frmLog;
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"btnOK", "Click", &F::btnOK_Click},
                           {"Picture1", &F::Picture1},
                           {"lblCaption", &F::lblCaption},
                           {"m_log", &F::m_log},
                           {"btnOK", &F::btnOK},
                       });
}

void frmLog::Clear() { m_log->Clear(); }

void frmLog::AddText(const QString& text, std::uint32_t colour) { m_log->AppendLine(text, colour); }

void frmLog::SetCaption(const QString& text) { lblCaption->setCaption(text); }

// The caption box and the pane span the window; the pane fills the room down to the OK button,
// which stands centred at the bottom edge. A window too small for them leaves them as they are.
void frmLog::Form_Resize() {
    const int width = ScaleWidth();
    const int height = ScaleHeight();
    const int paneTop = Picture1->Top() + Picture1->Height() + kGap;
    const int buttonTop = height - btnOK->Height() - kGap;
    const int paneHeight = buttonTop - kGap - paneTop;
    if (width <= 0 || paneHeight <= 0) return;
    Picture1->setWidth(width);
    nvforms::PlaceTwips(m_log, {0, paneTop, width, paneHeight});
    btnOK->Move((width - btnOK->Width()) / 2, buttonTop);
}

void frmLog::btnOK_Click() { Unload(); }

frmLog* LoadLogWindow() {
    const std::string_view name = frmLog::kSpec.name;
    return nvforms::Forms::LoadNew<frmLog>(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

}  // namespace zelkova
