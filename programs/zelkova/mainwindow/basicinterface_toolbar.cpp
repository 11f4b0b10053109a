// BasicInterface: the control toolbar's clicks (live video, the serial report and image requests,
// the photometry, learn and region-of-interest tools), the images button's two modes and the two
// lists that shape the serial requests.
#include "forms/core/runtimeerror.h"
#include "forms/lists.h"
#include "forms/toolbar.h"
#include "imageview/DvImageView.h"
#include "platform/com/bstr.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/base/strings.h"
#include "programs/zelkova/controls/overlays.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/basicinterface_common.h"
#include "programs/zelkova/mainwindow/basicinterface_handlers.h"
#include "programs/zelkova/setup/basicphotometry.h"
#include "programs/zelkova/setup/learn.h"
#include "tamsyn/IDvReportConnection.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

// Turns each click on the control toolbar into camera requests and button states. A click is
// dispatched by the button's key to a helper, and the helpers share flags: m_bLive and
// m_bBoxesShown tell StopLive what startLive has to have undone, while clearing m_bReportRequested
// lets the next polling tick ask again. The images button keeps its mode in its picture key, which
// SetImagesButtonMode writes and imagesClicked reads.
const QString kBoxesKey = QStringLiteral("Boxes");


// The shared window of that kind when it is open; asked for the shared instance, the runtime
// would load it, so whether it is open must be known first.
template <class T>
T* openShared() {
    // Null comes back both when no window has that name and when the one found is of another type,
    // so callers need a single test.
    return dynamic_cast<T*>(nvforms::Forms::find(QString::fromUtf8(T::kSpec.name.data(), T::kSpec.name.size())));
}

void press(nvforms::Button* b, bool on) {
    // A null button is skipped, so the result of a lookup can be passed in unchecked.
    if (b) b->setValue(on ? nvforms::tbrPressed : nvforms::tbrUnpressed);
}

}  // namespace

void BasicInterface::wireControlToolbar() {
    using F = BasicInterface;
    nvforms::ConnectGuarded(ControlToolbar, &nvforms::Toolbar::ButtonClick, this, [this](nvforms::Button* b) {
        RunHandler("ControlToolbar_ButtonClick", [&] { ControlToolbar_ButtonClick(b); });
    });
    // The menu entry's key is itself the mode name; a key that SetImagesButtonMode does not know
    // changes nothing.
    nvforms::ConnectGuarded(ControlToolbar, &nvforms::Toolbar::ButtonMenuClick, this,
                            [this](nvforms::ButtonMenu* m) { SetImagesButtonMode(m->Key().toStdString()); });
    nvforms::ConnectGuarded(ReportFilter, &nvforms::ComboBox::Click, this, &F::requestListChanged);
    nvforms::ConnectGuarded(Compression, &nvforms::ComboBox::Click, this, &F::requestListChanged);
}

nvforms::Button* BasicInterface::controlButton(const char* key) const {
    return ControlToolbar->Buttons(QString::fromLatin1(key));
}

void BasicInterface::ControlToolbar_ButtonClick(nvforms::Button* Button) {
    if (m_bUpdatingToolbar || !Button) return;
    const QString key = Button->Key();
    if (key == QLatin1String("live")) {
        // The button's value is read as it stands after the click: pressed means start, released
        // means stop.
        if (pressed(Button)) startLive();
        else StopLive();
    } else if (key == QLatin1String("reports")) {
        SetReportsRequested(pressed(Button));
        // Releasing the reports button releases the images button with it; pressing it leaves the
        // images button as it was.
        if (!pressed(Button)) press(controlButton("images"), false);
        m_bReportRequested = false;
    } else if (key == QLatin1String("images")) {
        imagesClicked(Button);
    } else if (key == QLatin1String("photometry")) {
        BasicPhotometry* open = openShared<BasicPhotometry>();
        if (open && IsWindowLoaded(open)) ShowChildWindow(open, false);
        else ShowChildWindow(shared<BasicPhotometry>(), true);
    } else if (key == QLatin1String("learn")) {
        learnClicked();
    } else if (key == QLatin1String("roi")) {
        // The ROI is queried only when the area is about to be shown, and before it is.
        if (!m_SearchArea) queryWord("ROI");
        ShowSearchArea(!m_SearchArea);
    }
}

void BasicInterface::startLive() {
    ImageCtl->setShowOverlay(false);
    nvcom::ComPtr<IDvImageConnection> images;
    CheckHResult(m_iconn->get_ImageConnection(images.put()));
    // A call can succeed and still hand back no object, so the pointer is tested apart from the
    // result code.
    if (!images) nvforms::Raise(nvforms::kErrObjectNotSet);
    CheckHResult(images->LiveStart());
    // Set once LiveStart has succeeded and before the VERIFY query, so that if the query raises,
    // StopLive still stops the video and restores the overlay.
    m_bLive = true;
    nvcom::ComPtr<IDvASCIIConnection> ascii;
    CheckHResult(m_iconn->get_ASCIIConnection(ascii.put()));
    CheckHResult(appSettings()->Query(ascii.get(), nvcom::Bstr("VERIFY")));
    // The flag keeps a second start from adding another object under the same key.
    if (SettingParam(appSettings(), "VERIFY", 0) == "AIMDPM" && !m_bBoxesShown) {
        ImageCtl->DrawObjAdd(nvforms::ComRef(Boxes::Create().get()), kBoxesKey);
        m_bBoxesShown = true;
    }
}

// "Upload Image" asks for one image and stays pressed until it comes; "Hook Images" keeps asking.
void BasicInterface::imagesClicked(nvforms::Button* images) {
    nvforms::Button* reports = controlButton("reports");
    if (images->Image().key() == QLatin1String("grab")) {
        SetReportsRequested(true);
        // The old state is read once because the presses below change it. From a released button,
        // the grab becomes pending and both buttons go down.
        const bool wasPressed = pressed(images);
        m_bGrabPending = !wasPressed;
        press(reports, !wasPressed);
        press(images, !wasPressed);
    } else {
        press(images, !pressed(images));
        // The line above has already flipped the button, so this passes on the new state.
        SetReportsRequested(pressed(images));
        if (pressed(images)) press(reports, true);
    }
    m_bReportRequested = false;
}

void BasicInterface::learnClicked() {
    Learn* open = openShared<Learn>();
    if (open && IsWindowLoaded(open)) {
        ShowChildWindow(open, false);
        m_learndlg = nullptr;
    } else {
        Learn* learn = shared<Learn>();
        ShowChildWindow(learn, true);
        // Stored only after the window was shown; if showing it raises, the pointer keeps its
        // earlier value.
        m_learndlg = learn;
    }
}

void BasicInterface::SetImagesButtonMode(const std::string& mode) {
    nvforms::Button* images = controlButton("images");
    if (!images) return;
    if (mode == "oneimage") {
        images->setCaption(text(IDS_TB_UPLOAD_IMAGE));
        images->setToolTipText(text(IDS_TIP_UPLOAD_IMAGE));
        // This key is what imagesClicked compares: "grab" selects the single image, and any other
        // key the repeated request.
        images->setImage(QStringLiteral("grab"));
    } else if (mode == "hookimages") {
        images->setCaption(text(IDS_TB_HOOK_IMAGES));
        images->setToolTipText(text(IDS_TIP_HOOK_IMAGES));
        images->setImage(QStringLiteral("live"));
    }
}

// Every step is tried, whatever the one before it did.
void BasicInterface::StopLive() {
    // Without live video only the button is released; the overlay and the boxes are left alone.
    if (m_bLive) {
        ImageCtl->setShowOverlay(true);
        nvcom::ComPtr<IDvImageConnection> images;
        // Failures are passed over here instead of raised, so a lost connection cannot keep the
        // boxes and the button from being reset.
        if (m_iconn && SUCCEEDED(m_iconn->get_ImageConnection(images.put())) && images) images->LiveStop();
        if (m_bBoxesShown) {
            RunHandler("StopLive", [this] { ImageCtl->DrawObjRemove(kBoxesKey); });
            m_bBoxesShown = false;
        }
    }
    m_bLive = false;
    press(controlButton("live"), false);
}

// A request outstanding is cancelled, so the next polling tick asks with the new choice.
void BasicInterface::requestListChanged() {
    // With nothing outstanding there is nothing to cancel.
    if (!m_bReportRequested) return;
    if (m_iconn) m_iconn->CommandSend(nvcom::Bstr("REPORTCANCEL"), kCommandTimeoutMs);
    m_bReportRequested = false;
}

}  // namespace zelkova
