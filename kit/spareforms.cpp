#include "kit/spareforms.h"

#include <QEvent>
#include <QSlider>

#include "forms/buttons.h"
#include "forms/core/twips.h"
#include "forms/labels.h"
#include "forms/slider.h"
#include "forms/textbox.h"
#include "forms/timer.h"

namespace zelkit {

const char* const Login::kFormName = "Login";
const char* const SliderForm::kFormName = "SliderForm";

// ---------------------------------------------------------------- Login

Login::Login() {
    setCaption(QStringLiteral("Login to Camera"));
    setClientSize(4080, 2280);
    QWidget* area = clientArea();
    auto* heading = new nvforms::Label(area, "Label1", "LOGIN FOR CONTROL");
    heading->Move(240, 180, 3600, 255);
    heading->setFontByName(QStringLiteral("MS Sans Serif"), 8.25, true);
    auto* user = new nvforms::Label(area, "Label2", "User");
    user->Move(240, 660, 1000, 255);
    auto* password = new nvforms::Label(area, "Label3", "Password");
    password->Move(240, 1140, 1000, 255);
    auto* text1 = new nvforms::TextBox(area, "Text1");
    text1->Move(1320, 600, 2520, 315);
    auto* text2 = new nvforms::TextBox(area, "Text2");
    text2->Move(1320, 1080, 2520, 315);
    text2->setPasswordChar(QStringLiteral("*"));
    auto* login = new nvforms::CommandButton(area, "Command1", "Login");
    login->Move(1320, 1680, 1200, 375);
    login->setDefault(true);
    auto* cancel = new nvforms::CommandButton(area, "Command2", "Cancel");
    cancel->Move(2640, 1680, 1200, 375);
    cancel->setCancel(true);
    // Both buttons only close the dialog: what was typed is not read.
    connect(login, &nvforms::CommandButton::Click, this, &Login::closeDialog);
    connect(cancel, &nvforms::CommandButton::Click, this, &Login::closeDialog);
}

void Login::closeDialog() { Unload(); }

// ---------------------------------------------------------------- SliderForm

SliderForm::SliderForm() {
    setWindowFlag(Qt::FramelessWindowHint);
    m_slider = new nvforms::Slider(clientArea());
    m_slider->setObjectName(QStringLiteral("Slider"));
    m_slider->resize(nvforms::TwipsToPixelsX(2400), nvforms::TwipsToPixelsY(630));
    m_timer = new nvforms::TimerControl(this, "Timer1", kCloseDelayMs, false);
    m_slider->track()->installEventFilter(this);
    connect(m_slider, &nvforms::Slider::Change, this, &SliderForm::Slider_Change);
    connect(m_slider, &nvforms::Slider::Scroll, this, &SliderForm::Slider_Scroll);
    connect(m_slider, &nvforms::Slider::MouseDown, this, &SliderForm::RestartTimer);
    connect(m_slider, &nvforms::Slider::MouseUp, this, &SliderForm::RestartTimer);
    connect(m_timer, &nvforms::TimerControl::Timer, this, &SliderForm::Timer1_Timer);
}

void SliderForm::Form_Load() {
    m_value = 0;
    m_timer->setEnabled(false);
}

// The form is as large as its slider, which sits at its corner.
void SliderForm::Form_Resize() {
    if (m_fitting) return;
    m_fitting = true;
    m_slider->move(0, 0);
    setClientSize(nvforms::PixelsToTwipsX(m_slider->width()), nvforms::PixelsToTwipsY(m_slider->height()));
    m_fitting = false;
}

// An unloaded form's timer never fires again.
void SliderForm::Form_Unload(int&) { m_timer->setEnabled(false); }

void SliderForm::Form_Activate() { m_slider->track()->setFocus(Qt::OtherFocusReason); }

void SliderForm::changeEvent(QEvent* event) {
    nvforms::Form::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) Hide();
}

bool SliderForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_slider->track()) {
        if (event->type() == QEvent::FocusIn) RestartTimer();
        else if (event->type() == QEvent::FocusOut && isVisible()) Hide();
    }
    return nvforms::Form::eventFilter(watched, event);
}

void SliderForm::RestartTimer() {
    m_timer->setEnabled(false);
    m_timer->setInterval(kCloseDelayMs);
    m_timer->setEnabled(true);
}

void SliderForm::Slider_Change() {
    RestartTimer();
    emit ValueChanged(m_value);
}

void SliderForm::Slider_Scroll() {
    m_timer->setInterval(kCloseDelayMs);
    emit ValueChanged(m_value);
}

void SliderForm::Timer1_Timer() { Unload(); }

}  // namespace zelkit
