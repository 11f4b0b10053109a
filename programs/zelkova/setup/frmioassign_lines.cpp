// The I/O assignment editor's lines: a tag or type chosen, an argument or opto input value left,
// the GPIO_OUT1 check, and the writing in three batches.
#include "programs/zelkova/setup/frmioassign.h"

#include <algorithm>
#include <initializer_list>

#include "forms/prompter.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {

namespace {

QString latin1(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<int>(text.size())); }
std::string text(const nvforms::ComboBox* box) { return box->Text().toLatin1().toStdString(); }
std::string text(const nvforms::TextBox* box) { return box->Text().toLatin1().toStdString(); }

}  // namespace

// ---- lines

bool frmIOAssign::IsInputType(int p) const { return zelkova::IsInputType(TypeCombo[p]->ListIndex()); }

void frmIOAssign::showFace(int p, const TypeFace& face) {
    Argument1Text[p]->setVisible(face.arg1.shown);
    Arg1Label[p]->setCaption(QString::fromLatin1(face.arg1.label));
    Argument2Text[p]->setVisible(face.arg2.shown);
    Arg2Label[p]->setCaption(QString::fromLatin1(face.arg2.label));
}

// The frame caption, the polarity box and the parameter set box follow whether the line's tag is
// an input; gives whether it is.
bool frmIOAssign::UpdateLineDirection(int p) {
    const bool input = IsInputTag(TagNameCombo[p]->ListIndex());
    if (input && !IsGPIOLine(p)) return true;  // refused by the tag change
    IOLineFrame[p]->setCaption(latin1(IoLineCaption(p, input)));
    if (IsGPIOLine(p)) {
        PIDLabel[p - kFirstGpioLine]->setVisible(input);
        PID[p - kFirstGpioLine]->setVisible(input);
        PolarityCheck[p]->setVisible(!input);
    }
    return input;
}

// The line without a tag: its type box hidden on "BOOL", its arguments hidden and unlabelled.
void frmIOAssign::resetLine(int p) {
    TagNameCombo[p]->setListIndex(0);
    PolarityCheck[p]->setVisible(true);
    TypeCombo[p]->setVisible(false);
    TypeCombo[p]->setListIndex(kBool);
    showFace(p, TypeFace{});
}

void frmIOAssign::TagNameCombo_Click(int p) {
    nvforms::WaitGuard guard(this);
    const int tag = TagNameCombo[p]->ListIndex();
    if (tag != 0 && IsGPIO1Blocked(p)) {
        if (!guard.formGone()) resetLine(p);
    } else {
        const bool input = UpdateLineDirection(p);
        if (input && !IsGPIOLine(p)) {
            nvforms::MsgBox(kInputsOnGpioOnly);
            if (guard.formGone()) return;
            resetLine(p);
        } else {
            // A tag is carried by one line at a time: it leaves the line that had it.
            const QString chosen = TagNameCombo[p]->Text();
            for (int q = 0; q < kIoLineCount; ++q)
                if (q != p && !chosen.isEmpty() && TagNameCombo[q]->Text() == chosen) resetLine(q);
            applyTagDefaults(p, input);
        }
    }
    if (!guard.formGone()) EnableOKAndApply();
}

void frmIOAssign::applyTagDefaults(int p, bool inputTag) {
    const TagDefaults d = DefaultsOfTag(std::max(0, TagNameCombo[p]->ListIndex()));
    PolarityCheck[p]->setVisible(!inputTag || !IsGPIOLine(p));
    TypeCombo[p]->setVisible(true);
    TypeCombo[p]->setListIndex(d.type);
    if (d.arg1Text) Argument1Text[p]->setText(latin1(*d.arg1Text));
    if (d.arg2Text) Argument2Text[p]->setText(latin1(*d.arg2Text));
    showFace(p, d.face);
}

void frmIOAssign::TypeCombo_Click(int p) {
    nvforms::WaitGuard guard(this);
    if (TagNameCombo[p]->ListIndex() <= 0) {
        PolarityCheck[p]->setVisible(true);
        TypeCombo[p]->setVisible(false);
        TypeCombo[p]->setListIndex(kBool);
        showFace(p, TypeFace{});
    } else {
        const bool inputTag = UpdateLineDirection(p);
        const bool inputType = IsInputType(p);
        if (inputType && !inputTag) {
            nvforms::MsgBox(InputTypeRefused(text(TypeCombo[p]), g_FirmwareLevel));
            if (guard.formGone()) return;
            TypeCombo[p]->setListIndex(kBool);
            showFace(p, TypeFace{});
        } else if (!inputType && inputTag) {
            nvforms::MsgBox(OutputTypeRefused(g_FirmwareLevel));
            if (guard.formGone()) return;
            TypeCombo[p]->setListIndex(kInputPos);
            showFace(p, FaceOfType(kInputPos));
        } else {
            showFace(p, FaceOfType(TypeCombo[p]->ListIndex()));
        }
    }
    if (!guard.formGone()) EnableOKAndApply();
}

// The text a choice box of the application mode dialog shows ("" when it has no such box).
std::string frmIOAssign::applicationChoice(const char* control) const {
    nvforms::Form* app = nvforms::Forms::get(QStringLiteral("BasicApplication"));
    const auto* box = app ? app->findChild<nvforms::ComboBox*>(QString::fromLatin1(control)) : nullptr;
    return box ? text(box) : std::string();
}

bool frmIOAssign::GPIO1AssignmentAllowed() {
    nvforms::WaitGuard guard(this);
    for (const char* command : {"ILLUM", "RETRYEX"}) {
        try {
            query(command);
        } catch (const nvforms::RuntimeError&) {
            // Without the reply the rule goes on with what the mirror holds.
        }
        if (guard.formGone()) return false;
    }
    const LightingChoices choices{[this] { return applicationChoice("RetryMode"); },
                                  [this] { return applicationChoice("RetryLighting"); },
                                  [this] { return applicationChoice("Lighting"); }};
    if (Gpio1AssignmentAllowed(ParamOr(params("ILLUM"), 0), params("RETRYEX"), choices)) return true;
    nvforms::MsgBox(kGpio1Blocked);
    return false;
}

bool frmIOAssign::IsGPIO1Blocked(int p) { return p == kFirstGpioLine && !GPIO1AssignmentAllowed(); }

void frmIOAssign::Argument1Text_Validate(int p, bool& Cancel) {
    (void)Cancel;
    const ArgumentTexts r = Argument1Rule(TagNameCombo[p]->ListIndex(), TypeCombo[p]->ListIndex(),
                                          text(Argument1Text[p]), text(Argument2Text[p]));
    if (r.other) Argument2Text[p]->setText(latin1(*r.other));
    Argument1Text[p]->setText(latin1(r.edited));
    EnableOKAndApply();
}

void frmIOAssign::Argument2Text_Validate(int p, bool& Cancel) {
    (void)Cancel;
    const ArgumentTexts r = Argument2Rule(TagNameCombo[p]->ListIndex(), TypeCombo[p]->ListIndex(),
                                          text(Argument1Text[p]), text(Argument2Text[p]));
    if (r.other) Argument1Text[p]->setText(latin1(*r.other));
    Argument2Text[p]->setText(latin1(r.edited));
    EnableOKAndApply();
}

void frmIOAssign::OInDelay_Validate(bool& Cancel) {
    (void)Cancel;
    OInDelay->setText(latin1(OptoInputText(text(OInDelay))));
    EnableOKAndApply();
}

void frmIOAssign::OInLatch_Validate(bool& Cancel) {
    (void)Cancel;
    OInLatch->setText(latin1(OptoInputText(text(OInLatch))));
    EnableOKAndApply();
}

void frmIOAssign::EnableOKAndApply() {
    m_edited = true;
    updateButtons();
}

// OK and Apply write, so they need an edit and this computer's control of the camera.
void frmIOAssign::updateButtons() {
    const bool on = m_edited && haveControl();
    btnOK->setEnabled(on);
    btnApply->setEnabled(on);
}

// ---- writing

void frmIOAssign::setParam(const std::string& command, int index, const std::string& value) {
    SetMirrorParam(m_app.get(), command, index, value);
}

// The three batches; a batch the camera refused a setting of stops the rest (the batches before it
// stay written), and its box lists the lines of the batches after it with its own as not sent.
// Preparing a batch that fails is told apart: the camera's settings are read again.
frmIOAssign::AssignOutcome frmIOAssign::ApplyAssignments() {
    if (!isConnected() || !haveControl() || !m_loadComplete) return AssignOutcome::Written;
    nvforms::WaitGuard guard(this);
    try {
        struct Line {
            std::string command, value;
        };
        std::vector<Line> lines, assignments;
        for (int p = 0; p < kIoLineCount; ++p) {
            const std::string word = IoLineWord(p);
            if (IsGPIOLine(p))
                lines.push_back({"ASSIGNEX " + std::to_string(AssignExNumber(p)), text(PID[p - kFirstGpioLine])});
            lines.push_back({"SIGOUT " + word, PolarityCheck[p]->Value() == nvforms::vbChecked ? "H" : "L"});
            assignments.push_back(
                {std::string("IOASSIGN ") + word, TagNameCombo[p]->ListIndex() == 0 ? "CLEAR" : text(TagNameCombo[p])});
        }
        auto textOf = [](std::initializer_list<const std::vector<Line>*> batches) {
            std::vector<std::string> out;
            for (const std::vector<Line>* batch : batches)
                for (const Line& l : *batch) out.push_back(l.command + " " + l.value);
            return out;
        };
        setParam("ASSIGNEX " + std::to_string(kOptoInputAssignEx), 0, text(OInPID));
        setParam("TD", 0, text(OInDelay));
        setParam("TBL", 0, text(OInLatch));
        for (int p = 0; p < kIoLineCount; ++p) {
            if (TagNameCombo[p]->ListIndex() == 0) continue;
            const std::vector<std::string> values =
                CriteriaParams(text(TypeCombo[p]), text(Argument1Text[p]), text(Argument2Text[p]));
            for (size_t i = 0; i < values.size(); ++i)
                setParam("SET_CRITERIA " + text(TagNameCombo[p]), static_cast<int>(i), values[i]);
        }
        if (!ApplySettings(asciiConnection().get(), m_app.get(), Unwritten::KeepForRetry,
                           textOf({&lines, &assignments})))
            return AssignOutcome::Refused;
        if (guard.formGone()) return AssignOutcome::Written;
        for (const Line& l : lines) setParam(l.command, 0, l.value);
        if (!ApplySettings(asciiConnection().get(), m_app.get(), Unwritten::KeepForRetry, textOf({&assignments})))
            return AssignOutcome::Refused;
        if (guard.formGone()) return AssignOutcome::Written;
        for (const Line& l : assignments) setParam(l.command, 0, l.value);
        if (!ApplySettings(asciiConnection().get(), m_app.get())) return AssignOutcome::Refused;
    } catch (const nvforms::RuntimeError&) {
        return AssignOutcome::PrepareFailed;
    }
    return AssignOutcome::Written;
}

void frmIOAssign::btnApply_Click() {
    nvforms::WaitGuard guard(this);
    if (ApplyAssignments() == AssignOutcome::PrepareFailed && !guard.formGone()) m_conn_OnConnectionReset();
}

// A failure while preparing keeps the window open on the camera's settings read again, as Apply;
// a refused write keeps it open with the user's edits.
void frmIOAssign::btnOK_Click() {
    nvforms::WaitGuard guard(this);
    const AssignOutcome outcome = ApplyAssignments();
    if (guard.formGone()) return;
    if (outcome == AssignOutcome::Written) Unload();
    else if (outcome == AssignOutcome::PrepareFailed) m_conn_OnConnectionReset();
}

void frmIOAssign::btnCancel_Click() { Unload(); }

}  // namespace zelkova
