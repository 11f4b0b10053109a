// The control library's two spare forms, which no code of the system opens: `Login`, a login
// dialog whose texts are never read, and `SliderForm`, a small pop-up slider that closes itself
// half a second after the last activity.
#pragma once
#include "forms/core/formspec.h"
#include "forms/form.h"

namespace nvforms {
class Slider;
class TimerControl;
}  // namespace nvforms

namespace zelkit {

class Login : public nvforms::Form {
    Q_OBJECT
public:
    static const char* const kFormName;  // "Login"
    static const nvforms::FormSpec kSpec;
    Login();

private:
    void closeDialog();
};

class SliderForm : public nvforms::Form {
    Q_OBJECT
public:
    static const char* const kFormName;  // "SliderForm"
    static constexpr int kCloseDelayMs = 500;
    static const nvforms::FormSpec kSpec;

    SliderForm();

    // The value holder handed to ValueChanged (nothing here copies the slider's value into it).
    short value() const { return m_value; }
    nvforms::Slider* slider() const { return m_slider; }
    nvforms::TimerControl* Timer1() const { return m_timer; }

signals:
    // Raised on each value notification of the slider with the value holder, by reference: a
    // handler may change the holder.
    void ValueChanged(short& value);

protected:
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Activate() override;
    void Form_Unload(int& Cancel) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RestartTimer();
    void Slider_Change();
    void Slider_Scroll();
    void Timer1_Timer();

    nvforms::Slider* m_slider = nullptr;
    nvforms::TimerControl* m_timer = nullptr;
    short m_value = 0;
    bool m_fitting = false;
};

}  // namespace zelkit
