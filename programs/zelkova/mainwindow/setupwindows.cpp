#include "programs/zelkova/mainwindow/setupwindows.h"

#include <string_view>

#include "forms/formbuilder.h"
#include "programs/zelkova/setup/basicapplication.h"
#include "programs/zelkova/setup/basicoutput.h"
#include "programs/zelkova/setup/basicphotometry.h"
#include "programs/zelkova/setup/basictune.h"
#include "programs/zelkova/setup/dlgcommsetup.h"
#include "programs/zelkova/setup/dlgpartqueuesetup.h"
#include "programs/zelkova/setup/frmbeep.h"
#include "programs/zelkova/setup/frmioassign.h"
#include "programs/zelkova/setup/frmiosettings.h"
#include "programs/zelkova/setup/frmmatch.h"
#include "programs/zelkova/setup/frmoutput.h"
#include "programs/zelkova/setup/frmpidcopy.h"
#include "programs/zelkova/setup/frmsettings.h"
#include "programs/zelkova/setup/learn.h"
#include "programs/zelkova/verification/dlgaimdpmcompliance.h"
#include "programs/zelkova/verification/dlgcalibrate.h"
#include "programs/zelkova/verification/symbology.h"
#include "programs/zelkova/verification/verificationreport.h"

namespace zelkova {
namespace {

template <class T>
nvforms::Form* sharedInstance() {
    return nvforms::Forms::get<T>(QString::fromUtf8(T::kSpec.name.data(), T::kSpec.name.size()));
}

// The names of the main window's list of windows to reopen that stand for setup windows, and the
// window each gives; two of them name a window of another name.
struct NamedWindow {
    std::string_view name;
    nvforms::Form* (*instance)();
};
constexpr NamedWindow kByName[] = {
    {"BasicOutput", &sharedInstance<frmOutput>},
    {"BeepControl", &sharedInstance<frmBeep>},
    {"BasicPhotometry", &sharedInstance<BasicPhotometry>},
    {"BasicTune", &sharedInstance<BasicTune>},
    {"VerificationReport", &sharedInstance<VerificationReport>},
};

// The application mode dialog and the I/O windows look into each other across their libraries:
// each finds the other's single instance by name (loaded on first use), so the names are known
// from the program's start.
template <class T>
void registerShared() {
    const QString name = QString::fromUtf8(T::kSpec.name.data(), T::kSpec.name.size());
    if (!nvforms::Forms::IsRegistered(name)) nvforms::Forms::Register<T>(name);
}
void registerSharedWindows() {
    registerShared<BasicApplication>();
    registerShared<frmIOSettings>();
    registerShared<frmIOAssign>();
}
const bool kSharedByName = [] {
    registerSharedWindows();
    return true;
}();

template <class T>
void registerSpec() {
    nvforms::RegisterFormSpec("zelkova", T::kSpec, [] { return new T(); });
}

}  // namespace

nvforms::Form* SetupWindowByName(const std::string& name) {
    for (const NamedWindow& w : kByName)
        if (w.name == name) return w.instance();
    return nullptr;
}

void RegisterSetupWindows() {
    registerSharedWindows();
    registerSpec<dlgCommSetup>();
    registerSpec<dlgPartQueueSetup>();
    registerSpec<frmPIDCopy>();
    registerSpec<frmIOSettings>();
    registerSpec<frmIOAssign>();
    registerSpec<frmSettings>();
    registerSpec<BasicApplication>();
    registerSpec<BasicPhotometry>();
    registerSpec<frmOutput>();
    registerSpec<BasicOutput>();
    registerSpec<frmBeep>();
    registerSpec<frmMatch>();
    registerSpec<BasicTune>();
    registerSpec<Learn>();
    registerSpec<Symbology>();
    registerSpec<dlgAIMDPMCompliance>();
    registerSpec<dlgCalibrate>();
    registerSpec<VerificationReport>();
}

}  // namespace zelkova
