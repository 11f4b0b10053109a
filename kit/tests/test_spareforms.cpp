// The spare forms: the login dialog's texts and its two buttons that both only close it; the pop-up
// slider's value holder, its size and its close timer on the stepped clock.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSlider>
#include <QPointer>

#include "kit/spareforms.h"
#include "forms/buttons.h"
#include "forms/core/manualclock.h"
#include "forms/core/twips.h"
#include "forms/labels.h"
#include "forms/slider.h"
#include "forms/textbox.h"
#include "forms/timer.h"
#include "forms/tests/forms_testing.h"

using zelkit::Login;
using zelkit::SliderForm;

namespace {

// The stepped clock for the length of a test.
class SpareForms : public ::testing::Test {
protected:
    void SetUp() override { nvforms::setClock(&m_clock); }
    void TearDown() override {
        for (nvforms::Form* f : nvforms::Forms::loaded()) f->Unload();
        nvforms::setClock(nullptr);
    }
    nvforms::ManualClock m_clock;
};

bool loaded(const char* name) { return nvforms::Forms::find(name) != nullptr; }

}  // namespace

TEST_F(SpareForms, LoginTextsAndBothButtonsClose) {
    for (const char* buttonName : {"Command1", "Command2"}) {
        SCOPED_TRACE(buttonName);
        Login* f = nvforms::Forms::get<Login>(Login::kFormName);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Caption(), "Login to Camera");
        EXPECT_EQ(f->control<nvforms::Label>("Label1")->Caption(), "LOGIN FOR CONTROL");
        EXPECT_EQ(f->control<nvforms::Label>("Label2")->Caption(), "User");
        EXPECT_EQ(f->control<nvforms::Label>("Label3")->Caption(), "Password");
        EXPECT_EQ(f->control<nvforms::CommandButton>("Command1")->Caption(), "Login");
        EXPECT_EQ(f->control<nvforms::CommandButton>("Command2")->Caption(), "Cancel");
        auto* user = f->control<nvforms::TextBox>("Text1");
        auto* password = f->control<nvforms::TextBox>("Text2");
        EXPECT_EQ(qobject_cast<QLineEdit*>(user->inner())->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(qobject_cast<QLineEdit*>(password->inner())->echoMode(), QLineEdit::Password);
        user->setText("operator");
        password->setText("secret");
        f->Show();
        formstest::shot(f, buttonName == std::string("Command1") ? "login.png" : nullptr);
        f->control<nvforms::CommandButton>(buttonName)->press();
        EXPECT_FALSE(loaded(Login::kFormName));
    }
}

// Nothing copies the slider's value into the holder: the event passes what its handlers left.
TEST_F(SpareForms, SliderEventsPassTheHolderByReference) {
    SliderForm* f = nvforms::Forms::get<SliderForm>(SliderForm::kFormName);
    EXPECT_EQ(f->value(), 0);
    EXPECT_FALSE(f->Timer1()->Enabled());
    std::vector<short> passed;
    QObject::connect(f, &SliderForm::ValueChanged, [&](short& v) {
        passed.push_back(v);
        v = static_cast<short>(v + 7);
    });
    f->slider()->setValue(3);       // Change
    emit f->slider()->Scroll();     // a step of a drag
    f->slider()->setValue(9);
    EXPECT_EQ(passed, (std::vector<short>{0, 7, 14}));
    EXPECT_EQ(f->value(), 21);
}

// The form closes half a second after the last restart of its timer: the slider's change, its
// mouse presses and releases, and its focus restart it; a drag step only sets the interval.
TEST_F(SpareForms, SliderClosesHalfASecondAfterTheLastActivity) {
    enum Activity { Change, Scroll, MouseDown, MouseUp, Focus };
    struct Case {
        const char* what;
        std::vector<std::pair<int, Activity>> at;  // time after the previous one, activity
        int closesAfterLast;                         // -1: stays open
    };
    const Case cases[] = {
        {"one change", {{0, Change}}, 500},
        {"change, then a press", {{0, Change}, {300, MouseDown}}, 500},
        {"change, then a release", {{0, Change}, {499, MouseUp}}, 500},
        {"change, then a drag step", {{0, Change}, {200, Scroll}}, 500},
        {"a drag step alone", {{0, Scroll}}, -1},
        {"focus", {{0, Focus}}, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<SliderForm> f = nvforms::Forms::get<SliderForm>(SliderForm::kFormName);
        for (const auto& [after, activity] : c.at) {
            m_clock.advance(after);
            ASSERT_TRUE(loaded(SliderForm::kFormName));
            switch (activity) {
                case Change: f->slider()->setValue(f->slider()->Value() + 1); break;
                case Scroll: emit f->slider()->Scroll(); break;
                case MouseDown: emit f->slider()->MouseDown(1, 0, 10, 10); break;
                case MouseUp: emit f->slider()->MouseUp(1, 0, 10, 10); break;
                case Focus: {
                    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
                    QApplication::sendEvent(f->slider()->track(), &in);
                    break;
                }
            }
        }
        if (c.closesAfterLast < 0) {
            m_clock.advance(5000);
            EXPECT_TRUE(loaded(SliderForm::kFormName));
            f->Unload();
            continue;
        }
        m_clock.advance(c.closesAfterLast - 1);
        EXPECT_TRUE(loaded(SliderForm::kFormName));
        m_clock.advance(1);
        EXPECT_FALSE(loaded(SliderForm::kFormName));
    }
}

// The form takes its slider's size, the slider at its corner, whatever size it is given.
TEST_F(SpareForms, SliderFormFitsItsSlider) {
    SliderForm* f = nvforms::Forms::get<SliderForm>(SliderForm::kFormName);
    f->Show();
    for (const QSize& asked : {QSize(6000, 4000), QSize(300, 200)}) {
        f->Move(0, 0, asked.width(), asked.height());
        EXPECT_EQ(f->slider()->pos(), QPoint(0, 0));
        EXPECT_EQ(f->size(), f->slider()->size());
        EXPECT_EQ(f->ScaleWidth(), nvforms::PixelsToTwipsX(f->slider()->width()));
    }
    formstest::shot(f, "sliderform.png");
}
