// A request to end the program from outside (SIGTERM, SIGINT, SIGHUP) ends it as its close box
// does, whatever it is doing when the signal comes: a box open (ended as its Escape ends it, the
// code that asked going on with that answer), a modal window with a box in it, a wait (the close
// follows once it is over), a close already under way (not started again). The boxes are the Qt
// prompter's own, shown offscreen; the signal is sent to the test's own process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "forms/form.h"
#include "forms/inputgate.h"
#include "forms/program.h"
#include "forms/prompter.h"
#include "platform/win/messages.h"

namespace {

using nvforms::Form;

constexpr int kEndBudgetMs = 60000;
constexpr int kWaitStepMs = 10;
constexpr int kWaitSteps = 6000;  // 60 s of wait steps at most

// What the program did, kept beyond its windows.
struct Record {
    std::vector<int> closeModes;  // QueryUnload of the main form, each time
    int unloads = 0;              // Unload of the main form
    std::vector<std::string> answers;
    std::vector<int> innerCloseModes;  // QueryUnload of the modal window
    bool closedInsideWait = false;
    int refuseCloses = 0;  // the main form's next closes refused
    std::function<void()> duringClose;
};

Record g_record;

class EndedForm : public Form {
protected:
    void Form_QueryUnload(int& Cancel, int UnloadMode) override {
        g_record.closeModes.push_back(UnloadMode);
        if (g_record.duringClose) std::exchange(g_record.duringClose, nullptr)();
        if (g_record.refuseCloses > 0) {
            --g_record.refuseCloses;
            Cancel = 1;
        }
    }
    void Form_Unload(int& Cancel) override {
        (void)Cancel;
        ++g_record.unloads;
    }
};

class InnerDialog : public Form {
protected:
    void Form_QueryUnload(int& Cancel, int UnloadMode) override {
        (void)Cancel;
        g_record.innerCloseModes.push_back(UnloadMode);
    }
};

void sendSignal(int sig) { ::kill(::getpid(), sig); }

// Sends sig once a visible dialog of type T is on the screen (polled from whatever loop runs).
template <class T>
void signalWhenShown(QObject* owner, int sig) {
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, sig] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!qobject_cast<T*>(w) || !w->isVisible()) continue;
            poll->stop();
            poll->deleteLater();
            sendSignal(sig);
            return;
        }
    });
    poll->start(5);
}

// A wait as a blocking call makes it, until cond holds (bounded).
void waitUntil(const std::function<bool()>& cond) {
    for (int i = 0; i < kWaitSteps && !cond(); ++i) PumpWhileWaitingFor(kWaitStepMs);
}

std::string answerText(int answer) { return "answer " + std::to_string(answer); }

// What the code that asked was answered, and that its window was still there when it was.
void note(const QPointer<Form>& asker, const std::string& answer) {
    g_record.answers.push_back(asker ? answer : "the window went under its box");
}

struct EndCase {
    const char* what;
    // Runs in the program's event loop, on its main form; it ends with the signal sent.
    std::function<void(EndedForm& form, int sig)> act;
    std::vector<std::string> answers;  // what the program's code was answered, in order
    int closes = 1;                    // the main form's QueryUnloads
    std::vector<int> innerCloseModes = {};
};

const EndCase kCases[] = {
    {"a question box",
     [](EndedForm& form, int sig) {
         const QPointer<Form> self(&form);
         signalWhenShown<QMessageBox>(&form, sig);
         const int a = nvforms::MsgBox("Do you wish to control the camera?", nvforms::vbYesNo + nvforms::vbQuestion);
         note(self, answerText(a));
     },
     {answerText(nvforms::vbNo)}},
    {"a password box",
     [](EndedForm& form, int sig) {
         const QPointer<Form> self(&form);
         signalWhenShown<QInputDialog>(&form, sig);
         const nvforms::InputAnswer a = nvforms::askInput("Password:", std::nullopt, "", true);
         note(self, a.status == nvforms::PromptStatus::Cancelled ? "cancelled" : "accepted");
     },
     {"cancelled"}},
    {"an error box",
     [](EndedForm& form, int sig) {
         const QPointer<Form> self(&form);
         signalWhenShown<QMessageBox>(&form, sig);
         const int a = nvforms::MsgBox("TRIGGER command error", nvforms::vbCritical);
         note(self, answerText(a));
         // A box the ended one leads to answers at once: the end does not wait for it either.
         const int next = nvforms::MsgBox("Retry?", nvforms::vbRetryCancel);
         g_record.answers.push_back(answerText(next));
     },
     {answerText(nvforms::vbOK), answerText(nvforms::vbCancel)}},
    {"a box raised by a timer",
     [](EndedForm& form, int sig) {
         signalWhenShown<QMessageBox>(&form, sig);
         auto* timer = new QTimer(&form);
         timer->setSingleShot(true);
         QObject::connect(timer, &QTimer::timeout, &form, [self = QPointer<Form>(&form)] {
             const int a = nvforms::MsgBox("Control Lost", nvforms::vbExclamation + nvforms::vbYesNoCancel);
             note(self, answerText(a));
         });
         timer->start(0);
     },
     {answerText(nvforms::vbCancel)}},
    {"a box inside a modal window",
     [](EndedForm& form, int sig) {
         nvforms::onModal(
             "dlgSignalInner",
             [sig](Form& inner) {
                 const QPointer<Form> self(&inner);
                 signalWhenShown<QMessageBox>(&inner, sig);
                 const int a = nvforms::MsgBox("Confirm application mode changes", nvforms::vbYesNoCancel);
                 note(self, answerText(a));
             },
             kEndBudgetMs);
         nvforms::Forms::get<InnerDialog>("dlgSignalInner")->Show(nvforms::vbModal, &form);
         g_record.answers.push_back("modal window returned");
     },
     {answerText(nvforms::vbCancel), "modal window returned"},
     1,
     {nvforms::vbAppTaskManager}},
    {"a wait",
     [](EndedForm& form, int sig) {
         const QPointer<EndedForm> self(&form);
         sendSignal(sig);
         // The signal is taken inside the wait; the close waits for the wait to end.
         waitUntil([] { return nvforms::PromptsEnding(); });
         for (int i = 0; i < 20; ++i) PumpWhileWaitingFor(kWaitStepMs);
         g_record.closedInsideWait = !self || !g_record.closeModes.empty();
         g_record.answers.push_back("wait over");
     },
     {"wait over"}},
    {"a close already under way",
     [](EndedForm&, int sig) {
         g_record.duringClose = [sig] {
             sendSignal(sig);
             for (int i = 0; i < 20; ++i) PumpWhileWaitingFor(kWaitStepMs);
             const int a = nvforms::MsgBox("Save the changes?", nvforms::vbYesNo);
             g_record.answers.push_back(answerText(a));
         };
         sendSignal(sig);
     },
     {answerText(nvforms::vbNo)}},
    {"a box, a refused close, then a signal again",
     [](EndedForm& form, int sig) {
         g_record.refuseCloses = 1;
         const QPointer<Form> self(&form);
         signalWhenShown<QMessageBox>(&form, sig);
         const int a = nvforms::MsgBox("Do you wish to control the camera?", nvforms::vbYesNo);
         note(self, answerText(a));
         // Once the refusal is done, boxes are the user's again and a later signal still works.
         auto* later = new QTimer(&form);
         QObject::connect(later, &QTimer::timeout, later, [later, sig] {
             if (g_record.closeModes.empty()) return;
             later->stop();
             g_record.answers.push_back(nvforms::PromptsEnding() ? "boxes still ended" : "boxes the user's");
             sendSignal(sig);
         });
         later->start(5);
     },
     {answerText(nvforms::vbNo), "boxes the user's"},
     2},
};

struct SignalCase {
    const char* name;
    int sig;
};
const SignalCase kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

class ProgramEnd : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ProgramEnd, ASignalEndsTheProgramAsItsCloseBoxDoes) {
    const EndCase& c = kCases[std::get<0>(GetParam())];
    const SignalCase& s = kSignals[std::get<1>(GetParam())];
    SCOPED_TRACE(std::string(s.name) + " during " + c.what);
    g_record = {};
    nvforms::ProgramSession session;
    QPointer<EndedForm> form = nvforms::Forms::get<EndedForm>("frmSignalMain");
    ASSERT_TRUE(form);
    form->Show();
    session.SetMainForm(form);
    // The program's own event loop, as QApplication::exec runs it, until its main form is gone.
    QEventLoop loop;
    QObject::connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(kEndBudgetMs);
    QTimer::singleShot(0, form, [&c, &s, form] {
        if (form) c.act(*form, s.sig);
    });
    loop.exec();
    EXPECT_FALSE(form) << "the program did not end";
    ASSERT_FALSE(form) << "the program did not end";
    EXPECT_EQ(g_record.closeModes, std::vector<int>(c.closes, nvforms::vbAppTaskManager));
    EXPECT_EQ(g_record.unloads, 1);
    EXPECT_EQ(g_record.answers, c.answers);
    EXPECT_EQ(g_record.innerCloseModes, c.innerCloseModes);
    EXPECT_FALSE(g_record.closedInsideWait);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && qobject_cast<QDialog*>(w)) << "a box left open";
    nvforms::clearModalHandlers();
}

INSTANTIATE_TEST_SUITE_P(EachMoment, ProgramEnd,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kCases))),
                                            ::testing::Range(0, static_cast<int>(std::size(kSignals)))),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             std::string name = std::string(kSignals[std::get<1>(info.param)].name) + "_during_" +
                                                kCases[std::get<0>(info.param)].what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
