// What every program of the suite does around its first form: answer --help before Qt starts,
// set the screen scale and watch the object model's queue from Qt, run the event loop until the
// form unloads, and let go of the queue again.
#pragma once

#include <QApplication>

namespace nvforms {

class Form;

// True, after printing usage on standard output, when an argument is "--help" (or "-h" where the
// program takes no options of that form).
bool HelpAsked(int argc, char** argv, const char* usage, bool shortForm = true);

// Lives as long as the program's user interface: made after the QApplication, before any form.
class ProgramSession {
public:
    ProgramSession();
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // Shows form and runs the event loop until the form is gone; the loop's exit code.
    int Run(QApplication& app, Form* form);
};

}  // namespace nvforms
