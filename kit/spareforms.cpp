/*
 * Builds two forms from static FormSpec tables: the rows describe the controls, and the lists
 * given to BuildForm tie control events to methods and named controls to member pointers. Login's
 * buttons share one handler that unloads the form. SliderForm lives on its timer: focus on the
 * track, mouse presses and releases, and value changes start the delay anew, and its expiry
 * unloads the form. Losing focus or activation only hides it.
 */
#include "kit/spareforms.h"

#include <QEvent>
#include <QSlider>

#include "forms/core/twips.h"
#include "forms/formbuilder.h"
#include "forms/slider.h"
#include "forms/timer.h"

namespace zelkit {

const char* const Login::kFormName = "Login";
const char* const SliderForm::kFormName = "SliderForm";

// ---------------------------------------------------------------- Login

const nvforms::FormSpec Login::kSpec{
    .name = "Login",
    .caption = "Login to Camera",
    .clientWidth = 4080,
    .clientHeight = 2280,
    .rows = {
        {.name = "Label1", .kind = "Label", .text = "LOGIN FOR CONTROL", .rect = {240, 180, 3600, 255},
         .font = {.name = "MS Sans Serif", .size = 8.25, .bold = true}},
        {.name = "Label2", .kind = "Label", .text = "User", .rect = {240, 660, 1000, 255}},
        {.name = "Label3", .kind = "Label", .text = "Password", .rect = {240, 1140, 1000, 255}},
        {.name = "Text1", .kind = "TextBox", .rect = {1320, 600, 2520, 315}},
        {.name = "Text2", .kind = "TextBox", .rect = {1320, 1080, 2520, 315}, .passwordChar = "*"},
        {.name = "Command1", .kind = "CommandButton", .text = "Login", .rect = {1320, 1680, 1200, 375},
         .defaultButton = true},
        {.name = "Command2", .kind = "CommandButton", .text = "Cancel", .rect = {2640, 1680, 1200, 375},
         .cancelButton = true},
    }};

// Both buttons only close the dialog: what was typed is not read.
Login::Login() {
    nvforms::BuildForm(*this, kSpec,
                       {{"Command1", "Click", &Login::closeDialog}, {"Command2", "Click", &Login::closeDialog}});
}

void Login::closeDialog() { Unload(); }

// ---------------------------------------------------------------- SliderForm

const nvforms::FormSpec SliderForm::kSpec{
    .name = "SliderForm",
    .rows = {
        {.name = "Slider", .kind = "Slider", .rect = {0, 0, 2400, 630}},
        {.name = "Timer1", .kind = "Timer", .hasRect = false, .enabled = false, .interval = kCloseDelayMs},
    }};

SliderForm::SliderForm() {
    setWindowFlag(Qt::FramelessWindowHint);
    nvforms::BuildForm(*this, kSpec,
                       {
                           {"Slider", "Change", &SliderForm::Slider_Change},
                           {"Slider", "Scroll", &SliderForm::Slider_Scroll},
                           {"Slider", "MouseDown", &SliderForm::RestartTimer},
                           {"Slider", "MouseUp", &SliderForm::RestartTimer},
                           {"Timer1", "Timer", &SliderForm::Timer1_Timer},
                           {"Slider", &SliderForm::m_slider},
                           {"Timer1", &SliderForm::m_timer},
                       });
    // Must follow BuildForm, which fills m_slider. The track is watched because it is the part
    // that takes the keyboard focus.
    m_slider->track()->installEventFilter(this);
}

// Leaves the timer off, so no countdown runs until the slider is first used or its track gets the
// focus.
void SliderForm::Form_Load() {
    m_value = 0;
    m_timer->setEnabled(false);
}

// The form is as large as its slider, which sits at its corner.
void SliderForm::Form_Resize() {
    // Fitting the form to the slider can resize the form and so re-enter here; the flag ends that
    // recursion.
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
    // Qt sends ActivationChange on gaining as well as on losing activation, so isActiveWindow
    // tells the two apart.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible()) Hide();
}

bool SliderForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_slider->track()) {
        if (event->type() == QEvent::FocusIn) RestartTimer();
        else if (event->type() == QEvent::FocusOut && isVisible()) Hide();
    }
    // The events are only observed: they go on to the base class, so the track still handles its
    // focus changes.
    return nvforms::Form::eventFilter(watched, event);
}

// Switching off and on again begins a full delay: after calls at 0 and 300 ms, the form closes at
// 800 ms, not at 500.
void SliderForm::RestartTimer() {
    m_timer->setEnabled(false);
    m_timer->setInterval(kCloseDelayMs);
    m_timer->setEnabled(true);
}

void SliderForm::Slider_Change() {
    RestartTimer();
    // What a handler writes stays in m_value and is handed out with the next notification, until
    // Form_Load zeroes it.
    emit ValueChanged(m_value);
}

void SliderForm::Slider_Scroll() {
    m_timer->setInterval(kCloseDelayMs);
    emit ValueChanged(m_value);
}

void SliderForm::Timer1_Timer() { Unload(); }

}  // namespace zelkit
