/*
 * Builds the learn window from its form table, binds it to a camera connection and keeps its
 * controls in step with the chosen option and with control of the camera. Form_Load connects,
 * restores the stored option and fills the lists; Form_Unload disconnects and stores the option
 * for the next opening. In between, clicks change m_option and the EnableAssist box, which the
 * command building in learn_camera.cpp reads. UpdateControls derives captions and assist fields
 * from these two, so a change to either must be followed by it.
 */
#include "programs/zelkova/setup/learn.h"

#include <QString>

#include <exception>

#include "forms/buttons.h"
#include "forms/controls.h"
#include "forms/formbuilder.h"
#include "forms/labels.h"
#include "forms/lists.h"
#include "kit/connection.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/controls/matrixroi.h"
#include "programs/zelkova/setup/learnrules.h"

namespace zelkova {
namespace {

// The row and column counts a symbol of the assisted learn may have.
constexpr int kFewestCells = 8;
constexpr int kMostCells = 144;
// Indexed by the option number, like the caption tables below, the LearnOption buttons and the
// stored words in learnrules.cpp: 0 photometry, 1 decoder, 2 both. Reordering one of them alone
// would make a button send or store another option than it names.
constexpr StringId kOptionCaptions[learn::kOptionCount] = {IDS_LEARN_OPTION_PHOTO, IDS_LEARN_OPTION_DECODER,
                                                            IDS_LEARN_OPTION_BOTH};
// The Learn and Unlearn captions of each option.
constexpr StringId kLearnCaptions[learn::kOptionCount] = {IDS_LEARN_BUTTON_PHOTO, IDS_LEARN_BUTTON_DECODER,
                                                           IDS_LEARN_BUTTON_BOTH};
constexpr StringId kUnlearnCaptions[learn::kOptionCount] = {IDS_UNLEARN_BUTTON_PHOTO, IDS_UNLEARN_BUTTON_DECODER,
                                                             IDS_UNLEARN_BUTTON_BOTH};

QString text(StringId id) { return QString::fromStdString(LoadString(id)); }

}  // namespace

// The controls in the order of the design's table; the assisted-learn fields show only while the
// box is checked.
const nvforms::FormSpec Learn::kSpec{
    .name = "Learn",
    .captionId = IDS_LEARN_CAPTION,
    .clientWidth = 5010,
    .clientHeight = 5580,
    .font = {.name = "MS Sans Serif", .size = 8.25},
    .strings = kStringTableName,
    .rows = {
        {.name = "LearnOption(0)", .kind = "OptionButton", .captionId = IDS_LEARN_OPTION_PHOTO,
         .rect = {240, 120, 4650, 300}},
        {.name = "LearnOption(1)", .kind = "OptionButton", .captionId = IDS_LEARN_OPTION_DECODER,
         .rect = {240, 450, 4650, 300}},
        {.name = "LearnOption(2)", .kind = "OptionButton", .captionId = IDS_LEARN_OPTION_BOTH,
         .rect = {240, 780, 4650, 300}},
        {.name = "Frame1", .kind = "Frame", .captionId = IDS_LEARN_ASSIST_FRAME, .rect = {120, 1200, 4770, 1830}},
        {.name = "EnableAssist", .kind = "CheckBox", .captionId = IDS_LEARN_ENABLE_ASSIST,
         .rect = {120, 270, 3600, 285}, .container = "Frame1"},
        {.name = "NumRowsLabel", .kind = "Label", .captionId = IDS_LEARN_NUM_ROWS, .rect = {360, 705, 1080, 255},
         .container = "Frame1", .visible = false},
        {.name = "NumRows", .kind = "ComboBox", .rect = {1560, 660, 1095, 315}, .container = "Frame1",
         .visible = false, .style = nvforms::vbComboDropdownList},
        {.name = "NumColsLabel", .kind = "Label", .captionId = IDS_LEARN_NUM_COLS, .rect = {360, 1095, 1080, 255},
         .container = "Frame1", .visible = false},
        {.name = "NumCols", .kind = "ComboBox", .rect = {1560, 1050, 1095, 315}, .container = "Frame1",
         .visible = false, .style = nvforms::vbComboDropdownList},
        {.name = "PolarityLabel", .kind = "Label", .captionId = IDS_LEARN_POLARITY, .rect = {360, 1485, 1080, 255},
         .container = "Frame1", .visible = false},
        {.name = "Polarity", .kind = "ComboBox", .rect = {1560, 1440, 2400, 315}, .container = "Frame1",
         .visible = false, .style = nvforms::vbComboDropdownList},
        {.name = "Learn", .kind = "CommandButton", .rect = {120, 3150, 4770, 375}},
        {.name = "Unlearn", .kind = "CommandButton", .rect = {120, 3630, 4770, 375}},
        {.name = "Done", .kind = "CommandButton", .captionId = IDS_LEARN_DONE, .rect = {3750, 5085, 1140, 375}},
        {.name = "Status", .kind = "Label", .rect = {120, 4140, 4770, 840}},
    }};

Learn::Learn() {
    UseProgramStrings();
    using F = Learn;
    // Ties the names in kSpec to members and handlers by string. The three LearnOption(n) entries
    // share one binding and one handler that gets the index; the control called Learn goes to
    // LearnButton, because the class already has that name.
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"LearnOption", &F::LearnOption},
                           {"Frame1", &F::Frame1},
                           {"EnableAssist", &F::EnableAssist},
                           {"NumRowsLabel", &F::NumRowsLabel},
                           {"NumRows", &F::NumRows},
                           {"NumColsLabel", &F::NumColsLabel},
                           {"NumCols", &F::NumCols},
                           {"PolarityLabel", &F::PolarityLabel},
                           {"Polarity", &F::Polarity},
                           {"Learn", &F::LearnButton},
                           {"Unlearn", &F::Unlearn},
                           {"Done", &F::Done},
                           {"Status", &F::Status},
                           {"LearnOption", "Click", &F::LearnOption_Click},
                           {"EnableAssist", "Click", &F::EnableAssist_Click},
                           {"Learn", "Click", &F::Learn_Click},
                           {"Unlearn", "Click", &F::Unlearn_Click},
                           {"Done", "Click", &F::Done_Click},
                       });
    connect(&m_connEvents, &zelkit::EventAdaptor::event, this, &Learn::onConnEvent);
}

Learn::~Learn() { m_connEvents.unadvise(); }

void Learn::Form_Load() {
    // Must come before the Polarity list is filled, since it loads the two texts that list shows.
    LoadCaptions();
    // Without the object model the window still opens, as with no camera connected.
    if (FAILED(nvcom::createInstance<zelkit::ReportConnection>(nullptr, _ReportConnection::IID_, m_conn.putVoid())) ||
        FAILED(m_connEvents.advise(m_conn.get(), IID___ReportConnection)))
        m_conn = nullptr;
    std::string word = learn::kDefaultOptionWord;
    nvcom::Bstr stored;
    if (g_RegHelper && SUCCEEDED(g_RegHelper->QueryAppSetting(nvcom::Bstr(learn::kOptionValue),
                                                              nvcom::Bstr(learn::kDefaultOptionWord),
                                                              nvcom::Bstr(learn::kOptionSection), stored.put())))
        word = stored.str();
    // Stays within 0 to 2 whatever was stored, because OptionOfWord answers 0 for an unknown word,
    // so it can index LearnOption unchecked.
    const int index = learn::OptionOfWord(word);
    LearnOption[index]->setValue(true);
    m_learnPending = false;
    Status->setCaption(QString());
    m_option = static_cast<int16_t>(index);
    UpdateControls();
    // Both ends are included, so each list has 137 entries and a count n stands at position n - 8.
    // The first entry, 8, is preselected, which gives BuildLearnCommand a number even if the user
    // picks none.
    for (nvforms::ComboBox* list : {NumCols, NumRows}) {
        list->Clear();
        for (int n = kFewestCells; n <= kMostCells; ++n) list->AddItem(QString::number(n));
        list->setListIndex(0);
    }
    Polarity->Clear();
    Polarity->AddItem(QString::fromStdString(m_darkOnLight));
    Polarity->AddItem(QString::fromStdString(m_lightOnDark));
    Polarity->setListIndex(0);
    // A square from (100, 100) to (200, 200), its corners in order around it, for a region opened
    // before any symbol was decoded. m_conn_OnNewRecord replaces it with the corners of a symbol
    // decoded while no learn is pending.
    m_cornerX = {100, 200, 200, 100};
    m_cornerY = {100, 100, 200, 200};
    m_mainForm = nullptr;
    for (nvforms::Form* f : nvforms::Forms::loaded())
        if (f->Name() == QLatin1String("BasicInterface")) {
            m_mainForm = f;
            break;
        }
    // The wrapper's first binding raises no event: without this the window would offer learns to a
    // camera it does not control until the first reset.
    EnableControls(haveControl());
}

void Learn::LoadCaptions() {
    setCaption(text(IDS_LEARN_CAPTION));
    for (int i = 0; i < learn::kOptionCount; ++i) LearnOption[i]->setCaption(text(kOptionCaptions[i]));
    Frame1->setCaption(text(IDS_LEARN_ASSIST_FRAME));
    EnableAssist->setCaption(text(IDS_LEARN_ENABLE_ASSIST));
    NumRowsLabel->setCaption(text(IDS_LEARN_NUM_ROWS));
    NumColsLabel->setCaption(text(IDS_LEARN_NUM_COLS));
    PolarityLabel->setCaption(text(IDS_LEARN_POLARITY));
    Done->setCaption(text(IDS_LEARN_DONE));
    // Kept as members because BuildLearnCommand compares the text chosen in Polarity with
    // m_darkOnLight to pick DL or LD; the list must hold exactly these strings.
    m_darkOnLight = LoadString(IDS_LEARN_DARK_ON_LIGHT);
    m_lightOnDark = LoadString(IDS_LEARN_LIGHT_ON_DARK);
}

void Learn::UpdateControls() {
    const bool assist = EnableAssist->Value() == nvforms::vbChecked;
    for (nvforms::Control* c : std::initializer_list<nvforms::Control*>{NumRows, NumCols, NumRowsLabel, NumColsLabel,
                                                                         Polarity, PolarityLabel})
        c->setVisible(assist);
    // An option outside the caption tables falls back to the first entry instead of reading past
    // them.
    const int option = m_option >= 0 && m_option < learn::kOptionCount ? m_option : 0;
    LearnButton->setCaption(text(kLearnCaptions[option]));
    Unlearn->setCaption(text(kUnlearnCaptions[option]));
}

void Learn::LearnOption_Click(int Index) {
    m_option = static_cast<int16_t>(Index);
    // The assist frame goes with the decoder-only option; the assisted line has no word for
    // photometry.
    Frame1->setVisible(Index == 1);
    // Clearing a checked box runs its click, which takes the region away.
    if (Index != 1 && EnableAssist->Value() != nvforms::vbUnchecked) EnableAssist->setValue(nvforms::vbUnchecked);
    UpdateControls();
}

// Also runs when code clears the box, which is how LearnOption_Click and EnableControls take the
// region off the image. Each showing puts the handles back on the stored corners, so an earlier
// drag is not kept.
void Learn::EnableAssist_Click() {
    ShowMatrixROI(EnableAssist->Value() != nvforms::vbUnchecked);
    UpdateControls();
}

// Called at load, after a connection reset and when the control status changes. Done is left out,
// so the window can be closed without control of the camera.
void Learn::EnableControls(bool bEnable) {
    for (nvforms::OptionButton* o : LearnOption) o->setEnabled(bEnable);
    Frame1->setEnabled(bEnable);
    LearnButton->setEnabled(bEnable);
    Unlearn->setEnabled(bEnable);
    // Cleared when control is gained as well as when it is lost, so an assisted learn has to be
    // ticked afresh; the click it runs turns the image view's cycle graphics, text and overlay
    // back on.
    if (EnableAssist->Value() != nvforms::vbUnchecked) EnableAssist->setValue(nvforms::vbUnchecked);
    EnableAssist->setEnabled(bEnable);
}

void Learn::Done_Click() { Unload(); }

// Reads the buttons themselves rather than m_option, and gives -1 when none is chosen, which a
// caller must handle before using the result as an option.
int Learn::selectedOption() const {
    for (int i = 0; i < learn::kOptionCount; ++i)
        if (LearnOption[i]->Value()) return i;
    return -1;
}

// A status of 4 or more means photometry was learned, with the decoder result in what remains
// after taking off 4. Status 5 with option 2 gives the one-dimensional text, the barcode type line
// and then the photometry text; status 4 with option 0 gives the photometry text alone.
std::string Learn::FormatLearnStatus(int16_t nStatus) {
    const learn::StatusTexts texts{LoadString(IDS_LEARN_STATUS_FAILED), LoadString(IDS_LEARN_STATUS_1D),
                                   LoadString(IDS_LEARN_STATUS_2D), LoadString(IDS_LEARN_PHOTO_LEARNED),
                                   LoadString(IDS_LEARN_BARCODE_TYPE)};
    // The decoder line is left out only while "photometry only" is the option selected now.
    const int selected = selectedOption();
    const int option = selected < 0 ? 1 : selected;
    return learn::FormatLearnStatus(nStatus, option, texts, [this]() -> std::string {
        nvcom::ComPtr<IDvASCIIConnection> ascii;
        if (m_conn) m_conn->get_ASCIIConnection(ascii.put());
        // A name the camera cannot give leaves the line without one; the result is shown all the same.
        try {
            return GetBarcodeTypeName(ascii.get());
        } catch (const std::exception&) {
            return {};
        }
    });
}

void Learn::Form_QueryUnload(int& Cancel, int UnloadMode) {
    (void)Cancel, (void)UnloadMode;
    // Done while the connection is still held: ShowMatrixROI also broadcasts through m_conn, which
    // Form_Unload drops.
    ShowMatrixROI(false);
}

void Learn::Form_Unload(int& Cancel) {
    // Events are cut off before the connection is released, so that none is handled with m_conn
    // already empty.
    m_connEvents.unadvise();
    m_conn = nullptr;
    // Polling held off for a learn that never reported comes back with the window's close.
    m_pollingHeld.reset();
    SetupWindow::Form_Unload(Cancel);
    const int option = selectedOption();
    if (option < 0 || !g_RegHelper) return;
    g_RegHelper->SetAppSetting(nvcom::Bstr(learn::kOptionValue), nvcom::Bstr(learn::WordOfOption(option)),
                               nvcom::Bstr(learn::kOptionSection));
}

}  // namespace zelkova
