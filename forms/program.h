// What every program of the suite does around its first form: answer --help and --version and
// refuse an option it does not know before Qt starts, say plainly when an object class it needs is
// not registered, set the screen scale and watch the object model's queue from Qt, run the event
// loop until the form unloads, and let go of the queue again.
#pragma once

#include <QApplication>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "platform/com/comptr.h"

namespace nvforms {

class Form;

// A program's command line as the suite's programs share it.
struct CommandLine {
    const char* name = "";   // the program's file name, as its messages begin ("cv_qview")
    const char* usage = "";  // the whole --help text; its first line is the usage line
    // The program's own options that begin with "--", each followed by its value; the program reads
    // them itself. Tokens that do not begin with "--" are the program's own to read when ownTokens
    // is set, and refused otherwise.
    std::initializer_list<const char*> longOptions = {};
    bool ownTokens = false;
    // "-h" asks for help as "--help" does (not where the program's own tokens begin with "-").
    bool shortHelp = true;
};

// Answers the options every program takes, before any window: "--help" prints the usage on
// standard output, "--version" the program's name and file version; either gives exit code 0.
// An option beginning with "--" that the program does not know, or an argument of a program that
// takes none, is refused on standard error with the usage line: exit code 2. Nothing to answer:
// no value, and the program goes on.
std::optional<int> AnswerCommandLine(int argc, char** argv, const CommandLine& line);

// The running program's file version from the record the build embeds in it: the suite's three
// numbers and the build number joined by "." ("0.0.0.0" for a file without the record).
std::string ProgramFileVersion();

// A class a program needs and the file name of the module that serves it ("libtamsyn.so").
struct NeededClass {
    CLSID clsid;
    const char* module;
};

// Whether every class is registered and its module loads. When one is not, tells so on standard
// error (which class, and the command that registers its module: the module beside the program, as
// in a build, or in the installed prefix's lib/norvale, else its file name) and gives false; the
// program then ends with exit code 1.
bool ClassesRegistered(const char* programName, std::initializer_list<NeededClass> classes);

// Lives as long as the program's user interface: made after the QApplication, before any form.
//
// A request to end the program from outside (SIGTERM, SIGINT, SIGHUP: a logout, a closed
// terminal, Ctrl-C, a script that stops it) ends it as the main form's close box does
// (Form::CloseFromOutside), at a moment its close box could: from the program's own event loop,
// never inside a box's loop, a modal window's or a wait. Whatever stands in the way ends first:
// an open box as its Escape ends it (nobody may be there to answer it; the code that asked goes on
// with that answer, and a box asked for meanwhile answers so at once), a pop-up menu closes, a
// modal window is closed as its close box closes it; a wait is left to end by itself, and long
// work that can end early is asked to (WaitStopRequested), as a close box clicked during the wait
// asks, until the close has run. A main form
// that takes its close during a wait (SetTakesCloseWhileBusy) is told at once as well, so it can
// stop its work or say why it goes on; the close from the program's loop still follows. The form
// saves and lets go of what its close saves and lets go of; one that refuses this close (work it
// must finish) refuses it, and a later signal asks again. A close that is under way is neither
// started again nor cut short by a further signal. The handler only notes the signal (a byte down
// a pipe that the event loop watches); nothing runs inside it. A signal the program was started
// with ignored (nohup) stays ignored.
class ProgramSession {
public:
    ProgramSession();
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // Shows form and runs the event loop until the form is gone; the loop's exit code. The form is
    // the one a signal closes.
    int Run(QApplication& app, Form* form);
    // The form a signal closes, for a program that runs the event loop itself. A signal that came
    // before there was one closes it as soon as it is named.
    void SetMainForm(Form* form);

private:
    class SignalWatch;
    std::unique_ptr<SignalWatch> m_signals;
};

}  // namespace nvforms
