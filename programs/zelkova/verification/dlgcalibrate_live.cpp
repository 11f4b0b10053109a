// The calibration dialog's live images: the camera's images run on the main window's image view
// with the calibration target boxes over them while the dialog is idle, and stop during a run and
// at Close. The image connection sends the commands that start and stop them.
#include <string>

#include "forms/comvalue.h"
#include "imageview/DvImageView.h"
#include "programs/zelkova/base/mainservices.h"
#include "programs/zelkova/controls/overlays.h"
#include "programs/zelkova/verification/dlgcalibrate.h"
#include "programs/zelkova/verification/dlgcalibrate_camera.h"
#include "tamsyn/IDvReportConnection.h"

namespace zelkova {
namespace {

constexpr const char* kBoxesKey = "Boxes";

// The main window's image view; none while there is no main window.
tamsynui::DvImageView* imageCtl() {
    MainWindowServices* main = MainServices();
    return main ? main->OwnerForm().findChild<tamsynui::DvImageView*>(QStringLiteral("ImageCtl")) : nullptr;
}

nvcom::ComPtr<IDvImageConnection> imageLink(_ImageConnection* conn) {
    nvcom::ComPtr<IDvImageConnection> link;
    nvforms::CheckHResult(conn->get_ImageConnection(link.put()));
    return link;
}

}  // namespace

void dlgCalibrate::startLive() {
    if (!CalConnected(r_iconn.get())) return;
    if (nvcom::ComPtr<IDvImageConnection> link = imageLink(r_iconn.get())) nvforms::CheckHResult(link->LiveStart());
    if (!m_boxesShown) {
        if (tamsynui::DvImageView* view = imageCtl())
            view->DrawObjAdd(nvforms::ComRef(Boxes::Create().get()), QString::fromLatin1(kBoxesKey));
        m_boxesShown = true;
    }
    CalCommand(r_iconn.get(), "trig c");
    noteSent("trig c");
}

// A slow camera may still owe the answer to the last "trig c": the stop waits for it rather than
// being refused unsent.
void dlgCalibrate::stopLive() {
    if (!CalConnected(r_iconn.get())) return;
    CalRestore(r_iconn.get(), "trig t");
    noteSent("trig t");
    CalRestore(r_iconn.get(), "offline");
    if (nvcom::ComPtr<IDvImageConnection> link = imageLink(r_iconn.get())) nvforms::CheckHResult(link->LiveStop());
    if (m_boxesShown) {
        if (tamsynui::DvImageView* view = imageCtl()) view->DrawObjRemove(QString::fromLatin1(kBoxesKey));
        m_boxesShown = false;
    }
    CalRestore(r_iconn.get(), "online");
}

}  // namespace zelkova
