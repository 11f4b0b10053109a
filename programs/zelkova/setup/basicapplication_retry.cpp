// The application mode dialog's retry area: the retry modes of the camera's line, the stored
// parameter set lists, what the area shows of the "RETRYEX" setting and its handlers.
#include <initializer_list>

#include "forms/prompter.h"
#include "kit/application.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/setup/basicapplication.h"
#include "programs/zelkova/setup/basicapplication_ui.h"
#include "programs/zelkova/setup/frmpidcopy_rules.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {

// The entries go in with the same format flag and in table order, because showRetry selects by
// list index and not by text.
void BasicApplication::FillRetryModeList() {
    // The earlier value is put back instead of false, so a call from inside a larger refresh does
    // not let the click handlers act again too soon.
    const bool wasUpdating = m_bUpdating;
    m_bUpdating = true;
    RetryMode->Clear();
    for (const RetryModeEntry& mode : RetryModesFor(m_bOldRetryFormat))
        RetryMode->AddItem(stringText(static_cast<StringId>(mode.textId)));
    m_bUpdating = wasUpdating;
}

// The camera's stored parameter sets; a listing that fails leaves the lists with "0" alone.
// *complete: whether the listing ended (a cut one holds only the sets that came).
std::vector<int16_t> BasicApplication::ReadStoredPids(bool* complete) {
    *complete = true;
    // Without a connection the listing counts as ended: *complete stays true, so FillPidLists
    // shows no message.
    if (!isConnected()) return {};
    try {
        return ReadPidList(asciiConnection().get(), complete);
    } catch (const nvforms::RuntimeError&) {
        return {};
    }
}

void BasicApplication::FillPidLists() {
    nvforms::WaitGuard guard(this);
    bool complete = true;
    const std::vector<int16_t> pids = ReadStoredPids(&complete);
    // The form may have closed while the camera was read, and its boxes would be gone with it.
    if (guard.formGone()) return;
    // The sets that came are offered; the user is told that more may be stored.
    if (!complete) nvforms::MsgBox(kPidListIncomplete, nvforms::vbExclamation);
    const bool wasUpdating = m_bUpdating;
    m_bUpdating = true;
    // The list retry boxes and the light retry box get the same entries. Stored sets 3 and 7 give
    // "0", "3", "7"; showPidBoxes relies on "0" being entry 0.
    std::vector<nvforms::ComboBox*> boxes(std::begin(PID), std::end(PID));
    boxes.push_back(RetryLightPID);
    for (nvforms::ComboBox* box : boxes) {
        box->Clear();
        box->AddItem(QStringLiteral("0"));
        for (int16_t pid : pids) box->AddItem(QString::number(pid));
    }
    m_bUpdating = wasUpdating;
}

// The retry step of the refresh: hides what the mode does not use, fills what it does, says it.
void BasicApplication::showRetry(std::string& summary) {
    // m_bUpdating is not raised here, so the caller has to hold it; otherwise handlers such as
    // RetryMode_Click could take these selections for the user's.
    const std::vector<std::string> p = params("RETRYEX");
    const RetryArea area = AreaOfRetryWord(m_sRetry);
    // An unknown retry word returns before anything is hidden or selected: the area keeps its last
    // look and the summary gets no line.
    if (area == RetryArea::Unknown) return;
    // The light parameter sits at l, the light retry's parameter set at l + 1 and the list flag at
    // l + 2.
    const int l = m_nRetryLightParam;
    // Everything optional is hidden first, so each case only has to show its own controls and
    // nothing stays from the mode before.
    for (nvforms::ComboBox* box : PID) box->setVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{PID_Label, RetryTime, RetryCount, RetryUnits, RetryLightFrame,
                                                      InfiniteISWT})
        w->setVisible(false);
    RetryMode->setListIndex(RetryModeEntryOf(area, ParamOr(p, static_cast<size_t>(l) + 2)));
    auto line = [&summary](const std::string& text) { summary += text + "\r\n"; };
    switch (area) {
    case RetryArea::None: line(LoadString(IDS_SUM_NO_RETRIES)); break;
    case RetryArea::Time:
        RetryTime->setText(cameraText(ParamOr(p, 1)));
        RetryUnits->setCaption(stringText(IDS_RETRY_UNITS_MS));
        RetryTime->setVisible(true);
        RetryUnits->setVisible(true);
        line(LoadString(IDS_SUM_RETRY_FOR) + " " + ParamOr(p, 1) + " " + LoadString(IDS_RETRY_UNITS_MS));
        break;
    case RetryArea::Count: {
        // The count starts at 1 and the list index at 0, so "3" selects entry 2. A count outside
        // the list leaves the selection, while the summary still gives the parameter as it came.
        const long long count = ReadWhole(ParamOr(p, 2));
        if (count >= 1 && count <= RetryCount->ListCount()) RetryCount->setListIndex(static_cast<int>(count) - 1);
        RetryUnits->setCaption(stringText(IDS_RETRY_UNITS_TIMES));
        RetryCount->setVisible(true);
        RetryUnits->setVisible(true);
        line(LoadString(IDS_SUM_RETRY_UP_TO) + " " + ParamOr(p, 2) + " " + LoadString(IDS_RETRY_UNITS_TIMES));
        break;
    }
    case RetryArea::Gpio: line(LoadString(IDS_SUM_RETRY_GPIO)); break;
    case RetryArea::Supermarket: {
        // Parameter 3 feeds both the time field and the check box, and both of their handlers
        // write it back.
        const std::string wait = ParamOr(p, 3);
        RetryTime->setText(cameraText(wait));
        RetryUnits->setCaption(stringText(IDS_RETRY_UNITS_ISW));
        const bool infinite = InfiniteWait(wait);
        InfiniteISWT->setValue(infinite ? nvforms::vbChecked : nvforms::vbUnchecked);
        for (QWidget* w : std::initializer_list<QWidget*>{RetryTime, RetryUnits, InfiniteISWT}) w->setVisible(true);
        line(infinite ? LoadString(IDS_SUM_INFINITE_ISW)
                      : LoadString(IDS_SUM_ISW_FOR) + " " + wait + " " + LoadString(IDS_RETRY_UNITS_MS));
        break;
    }
    case RetryArea::List:
        showPidBoxes();
        line(LoadString(IDS_SUM_RETRY_LIST) + " (" + RetryListText(p, l) + ")");
        break;
    case RetryArea::Light: {
        // A word without a face leaves the lighting selection alone and adds no summary line; the
        // parameter set and the frame are still shown.
        const std::optional<WordFace> face = RetryLightFace(ParamOr(p, static_cast<size_t>(l)));
        if (face && face->entry < RetryLighting->ListCount()) RetryLighting->setListIndex(face->entry);
        selectText(RetryLightPID, ParamOr(p, static_cast<size_t>(l) + 1));
        RetryLightFrame->setVisible(true);
        if (face) line(LoadString(static_cast<StringId>(face->summaryId)));
        break;
    }
    case RetryArea::Unknown: break;
    }
}

// The parameter set boxes of a list retry: each selects its entry of the line, and the boxes
// grow by one as each one gets a parameter set.
void BasicApplication::showPidBoxes() {
    const std::vector<std::string> p = params("RETRYEX");
    const int entries = ListEntries(m_nRetryLightParam);
    std::vector<std::string> shown;
    for (int i = 0; i < entries; ++i) {
        selectText(PID[i], ParamOr(p, 4 + static_cast<size_t>(i)));
        // With all boxes in use, the first "0" ends the list: entries 5, 0, 7 show as 5, 0, 0,
        // since each box set to "0" passes that on to the next. Only the display changes, not the
        // setting. The test of i keeps back() off an empty vector.
        if (entries == kPidBoxes && i > 0 && shown.back() == "0") PID[i]->setListIndex(0);
        shown.push_back(controlText(PID[i]->Text()));
    }
    const std::vector<bool> visible = PidBoxesShown(shown);
    for (int i = 0; i < entries; ++i) PID[i]->setVisible(visible[static_cast<size_t>(i)]);
    PID_Label->setVisible(entries > 0);
}

void BasicApplication::RetryMode_Click() {
    if (m_bUpdating) return;
    const std::string text = controlText(RetryMode->Text());
    // The choice is found by its text, since the list may have been filled from the old format's
    // table, where an index could mean another entry.
    for (const RetryModeEntry& mode : RetryModesFor(false)) {
        if (text != LoadString(static_cast<StringId>(mode.textId))) continue;
        // The list flag lies behind the list entries; a line without it takes no list choice.
        if (mode.acquire && !m_bOldRetryFormat &&
            params("RETRYEX").size() > static_cast<size_t>(m_nRetryLightParam) + 2) {
            setParam("RETRYEX", 0, mode.word);
            setParam("RETRYEX", m_nRetryLightParam + 2, mode.acquire);
        } else if (!mode.acquire) {
            // A plain else would also catch a list mode whose flag has no place, and would write
            // its word without the flag.
            setParam("RETRYEX", 0, mode.word);
        }
        break;
    }
    MarkChanged();
}

// Typing only enables writing; RetryTime_Validate stores the value, so a half-typed number does
// not get into the setting.
void BasicApplication::RetryTime_Change() {
    if (m_bUpdating) return;
    enableWriting();
}

void BasicApplication::RetryTime_Validate(bool& Cancel) {
    (void)Cancel;
    if (m_bUpdating) return;
    // The rule gives a usable value even when it refuses the entry: the user is told, then the
    // field and the setting both take v.value.
    const RetryTimeValue v = RetryTimeRule(controlText(RetryTime->Text()));
    nvforms::WaitGuard guard(this);
    if (v.refused) nvforms::MsgBox(kRetryTimeRange, nvforms::vbOKOnly);
    if (guard.formGone()) return;
    const std::string text = std::to_string(v.value);
    RetryTime->setText(cameraText(text));
    // One field serves two modes: the time retry keeps its value in parameter 1, the other mode
    // that shows the field in parameter 3.
    setParam("RETRYEX", RetryMode->Text() == stringText(IDS_RETRY_TIME) ? 1 : 3, text);
    // The flag covers this one MarkChanged call and is dropped at once, so changes from other
    // handlers run without it.
    m_bCopyOnly = true;
    MarkChanged();
    m_bCopyOnly = false;
}

void BasicApplication::RetryCount_Click() {
    if (m_bUpdating) return;
    setParam("RETRYEX", 2, controlText(RetryCount->Text()));
    MarkChanged();
}

void BasicApplication::InfiniteISWT_Click() {
    if (m_bUpdating) return;
    // Clearing the check box stores "500"; the wait that stood there before it was checked is not
    // brought back.
    setParam("RETRYEX", 3, InfiniteISWT->Value() == nvforms::vbChecked ? "0" : "500");
    MarkChanged();
}

void BasicApplication::PID_Click(int index) {
    if (m_bUpdating || index < 0 || index >= kPidBoxes) return;
    const std::string text = controlText(PID[index]->Text());
    // Box i belongs to parameter 4 + i, as in showPidBoxes: box 2 writes parameter 6.
    setParam("RETRYEX", 4 + index, text.empty() ? "0" : text);
    MarkChanged();
}

void BasicApplication::RetryLightPID_Click() {
    if (m_bUpdating || m_bOldRetryFormat) return;
    const std::string text = controlText(RetryLightPID->Text());
    setParam("RETRYEX", m_nRetryLightParam + 1, text.empty() ? "0" : text);
    MarkChanged();
}

void BasicApplication::RetryLighting_Click() {
    if (m_bUpdating) return;
    const LightingChoice* choice = chosenLighting(RetryLighting);
    nvforms::WaitGuard guard(this);
    // The old line has no light parameter: nothing is written over its first parameters.
    if (choice && !m_bOldRetryFormat && m_nRetryLightParam > 0 &&
        (!choice->external || !ExternalLightingChecked(g_FirmwareLevel) || ExternalLightingAllowed())) {
        // The question about external lighting is last in the condition, so it comes up only for
        // an external choice at a firmware level that is checked. The form may be gone after it.
        if (guard.formGone()) return;
        setParam("RETRYEX", m_nRetryLightParam, choice->word);
    }
    if (!guard.formGone()) MarkChanged();
}

}  // namespace zelkova
