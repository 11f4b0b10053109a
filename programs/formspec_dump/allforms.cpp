/*
 * Fills the form runtime's registry with the kinds and windows of the libraries and programs, then
 * walks that registry to build one text listing. The two steps are separate calls: DumpAllForms
 * registers nothing itself, so it lists only what has been registered by the time it runs.
 */
#include "programs/formspec_dump/allforms.h"

#include "forms/formbuilder.h"
#include "imageview/imageviewkinds.h"
#include "kit/kitkinds.h"
#include "lightctl/lightctlkinds.h"
#include "programs/flasher/frmmain.h"
#include "programs/normalize/frmmain.h"
#include "programs/qview/frmmain.h"
#include "programs/zelkova/setup/editformatstring.h"
#include "programs/zelkova/controls/zkstatusbar.h"
#include "programs/zelkova/mainwindow/addcamera.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/frmabout.h"
#include "programs/zelkova/mainwindow/frmoptions.h"
#include "programs/zelkova/mainwindow/setupwindows.h"

namespace formspecall {

void RegisterAllForms() {
    zelkit::RegisterKitKinds();
    tamsynui::RegisterImageViewKinds();
    lightctl::RegisterLightControlKinds();
    zelkit::RegisterKitForms();
    cvflasher::RegisterFlasherForms();
    normalize::RegisterNormalizeForms();
    cvqview::RegisterViewerForms();
    zelkova::RegisterAboutBox();
    zelkova::RegisterOptionsWindow();
    zelkova::RegisterSetupWindows();
    zelkova::RegisterStatusBarKind();
    zelkova::RegisterEditFormatStringKind();
    zelkova::RegisterMainWindowForms();
    zelkova::RegisterSmallWindows();
}

std::string DumpAllForms() {
    std::string out = nvforms::dumpHeader();
    for (const nvforms::RegisteredForm& f : nvforms::RegisteredFormSpecs()) {
        const nvforms::FormSpec& spec = *f.spec;
        // The label joins module and form name, so the two frmMain windows of cv_flasher and
        // cv_qview stay apart. Captions are looked up by id through the same spec that supplies
        // the rows.
        out += nvforms::dumpSpec(f.module + "/" + std::string(spec.name), spec,
                                 [&spec](int id) { return nvforms::LoadCaption(spec, id, {}).toStdString(); });
    }
    return out;
}

}  // namespace formspecall
