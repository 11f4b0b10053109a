// Stand-ins for the about box and the setup windows until their own files join: plain windows of
// their names.
#include "forms/form.h"
#include "programs/zelkova/mainwindow/frmabout.h"
#include "programs/zelkova/setup/setupwindows.h"

namespace zelkova {
namespace {

constexpr const char* kSetupNames[] = {"BasicOutput", "BeepControl", "BasicPhotometry", "BasicTune",
                                       "VerificationReport"};

}  // namespace

nvforms::Form* LoadAboutBox() { return nvforms::Forms::LoadNew<nvforms::Form>(QStringLiteral("frmAbout")); }

nvforms::Form* SetupWindowByName(const std::string& name) {
    for (const char* known : kSetupNames) {
        if (name != known) continue;
        const QString n = QString::fromStdString(name);
        if (!nvforms::Forms::IsRegistered(n)) nvforms::Forms::Register<nvforms::Form>(n);
        return nvforms::Forms::get(n);
    }
    return nullptr;
}

}  // namespace zelkova
