// BasicInterface: the load, step by step, and the start-up splash.
#include <QString>
#include <QStringList>

#include <algorithm>
#include <climits>

#include "forms/core/clock.h"
#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "forms/fontmap.h"
#include "forms/imagelist.h"
#include "forms/inputgate.h"
#include "forms/lists.h"
#include "forms/menus.h"
#include "forms/timer.h"
#include "forms/toolbar.h"
#include "kit/connection.h"
#include "kit/zelkit_ids.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/placement.h"
#include "programs/zelkova/mainwindow/basicinterface.h"
#include "programs/zelkova/mainwindow/frmoptions.h"
#include "programs/zelkova/mainwindow/startup.h"
#include "tamsyn/tamsyn_ids.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;

// The splash stays at least this long after it was shown.
constexpr std::uint32_t kSplashHoldMs = 3000;
constexpr int kUpdateIntervalMs = 500;

// The 32-bit tick count of the window's clock: it wraps, so spans are taken modulo 2^32.
std::uint32_t tickCount() { return static_cast<std::uint32_t>(nvforms::clock().now()); }

// "ZkSerialTimerInterval" as milliseconds: the whole text as a number, rounded; empty, no number
// or a negative one gives the default, so a hand-edited value never stops the program or the polling.
int serialInterval(const std::string& text) {
    constexpr std::int32_t kDefaultMs = 2000;
    return nvforms::StoredWhole(text, nvforms::StoredForm::Whole, 0, INT32_MAX).value_or(kDefaultMs);
}

}  // namespace

std::string BasicInterface::machineValue(const char* name) const {
    if (!g_RegHelper) return {};
    nvcom::Bstr value;
    if (FAILED(g_RegHelper->QueryOViewSetting(nvcom::Bstr(name), nvcom::Bstr(""), value.put()))) return {};
    return value.str();
}

void BasicInterface::Form_Load() {
    LoadCaptions();
    showSplash();
    createDrawFont();
    ShowTriggerWait(false);
    resetStatusState();
    startSerialHook();
    createCoordinator();
    startUpdateTimer();
    clearFocus();
    resetToolbarState();
    createConnections();
    EnableCameraMenus(false);
    attachImageLists();
    setButtonImages();
    fillLists();
    disableFileEntries();
    LoadCameraList();
    reopenWindows();
    raiseSplash();
    addOwnOverlay();
    UpdateToolbar();
    restoreOwnPlacement();
    createOptions();
    createHistogramRegion();
    showTestMenu();
    readControlPassword();
    m_iconn_OnConnectionReset();
    holdSplash();
    SetImagesButtonMode("oneimage");
}

void BasicInterface::showSplash() {
    if (!m_splash) return;
    if (auto* ok = m_splash->findChild<QWidget*>(QStringLiteral("cmdOK"))) ok->setVisible(false);
    m_splash->Show(nvforms::vbModeless, this);
    m_splashStart = tickCount();
}

void BasicInterface::createDrawFont() {
    if (!m_drawFont) m_drawFont = nvforms::MapFont(QStringLiteral("Small Fonts"), 7);
}

void BasicInterface::resetStatusState() {
    ClearInfoTimer->setEnabled(false);
    // Input the user made while the program waited and that came to nothing is told in the status
    // bar's information pane, for this window and every window it owns (the setup dialogs).
    // A notice taken back (no longer true) goes while the pane still shows it.
    nvforms::SetDroppedInputNotice(this, [this](const QString& text) {
        if (text.isEmpty()) {
            if (!m_droppedNotice.empty() && m_infoShown == m_droppedNotice) ShowInfoMessage(std::string());
            m_droppedNotice.clear();
            return;
        }
        m_droppedNotice = text.toStdString();
        ShowInfoMessage(m_droppedNotice);
    });
    m_showStatusBar = true;
    m_bReportRequested = false;
}

void BasicInterface::startSerialHook() {
    SerialHook->setInterval(serialInterval(machineValue("ZkSerialTimerInterval")));
    SerialHook->setEnabled(true);
}

void BasicInterface::createCoordinator() {
    CheckHResult(nvcom::createByClsid(CLSID_DvCoordinator, &m_coord));
    m_coordEvents.advise(m_coord.get(), IID__IDvCoordinatorEvents);
}

void BasicInterface::startUpdateTimer() {
    UpdateTimer->setInterval(kUpdateIntervalMs);
    UpdateTimer->setEnabled(true);
}

void BasicInterface::clearFocus() {
    CheckHResult(m_coord->ClearDevices());
    CheckHResult(m_coord->DeviceFocusSet(nvcom::Bstr(""), nvcom::Bstr(""), nvcom::Bstr("")));
}

void BasicInterface::resetToolbarState() {
    m_camButtonCount = 0;
    m_bUpdatingToolbar = false;
    m_bLive = false;
}

void BasicInterface::createConnections() {
    CheckHResult(nvcom::createInstance<zelkit::ImageConnection>(nullptr, _ImageConnection::IID_, m_iconn.putVoid()));
    CheckHResult(nvcom::createInstance<zelkit::ReportConnection>(nullptr, _ReportConnection::IID_, m_rconn.putVoid()));
    m_iconnEvents.advise(m_iconn.get(), IID___ImageConnection);
    m_rconnEvents.advise(m_rconn.get(), IID___ReportConnection);
}

void BasicInterface::attachImageLists() {
    ViewToolbar->setImageList(ImageList1);
    CamToolbar->setImageList(LargeButtonImages);
    CamToolbar->setDisabledImageList(LargeButtonImagesDisabled);
    // One twip wide until the first layout pass gives the view toolbar its width.
    ViewToolbar->resize(1, ViewToolbar->height());
}

void BasicInterface::setButtonImages() {
    for (const char* key : {"addcamera", "control"}) CamToolbar->Buttons(key)->setImage(QString::fromLatin1(key));
    for (const char* key : {"reports", "terminal", "tune", "filmstrip", "chart"})
        ViewToolbar->Buttons(key)->setImage(QString::fromLatin1(key));
}

void BasicInterface::fillLists() {
    // The last compression, the strongest, is the one a serial link can carry at a useful rate.
    for (const std::string& item : m_compressionTexts) Compression->AddItem(QString::fromStdString(item));
    Compression->setListIndex(static_cast<int>(m_compressionTexts.size()) - 1);
    for (const std::string& item : m_reportFilterTexts) ReportFilter->AddItem(QString::fromStdString(item));
    ReportFilter->setListIndex(0);
}

void BasicInterface::disableFileEntries() {
    menu("Burn")->setEnabled(false);
    menu("Restore")->setEnabled(false);
}

void BasicInterface::reopenWindows() {
    const QString own = Name();
    const QStringList names = QString::fromStdString(GetOpenWindowList()).split(QLatin1Char(';'));
    for (const QString& name : names) {
        if (name.isEmpty() || name == own) continue;
        if (nvforms::Form* window = GetWindowByName(name)) ShowChildWindow(window, true);
    }
}

void BasicInterface::raiseSplash() {
    if (m_splash) m_splash->raise();
}


void BasicInterface::restoreOwnPlacement() { RestoreWindowMetrics(this); }

void BasicInterface::createOptions() {
    // Made once and kept: its getters hold the stored preferences from now on.
    m_options = LoadOptionsWindow();
    ApplyDisplayPreferences();
}

void BasicInterface::showTestMenu() {
    const std::string allowed = machineValue("ZelkovaTestMenu");
    if (!allowed.empty() && allowed != "0") menu("TestMenu")->setVisible(true);
}

void BasicInterface::readControlPassword() { g_ControlPassword = machineValue("ZelkovaPassword"); }

void BasicInterface::holdSplash() {
    if (!m_splash) return;
    const std::uint32_t elapsed = tickCount() - m_splashStart;  // modulo 2^32: safe across the wrap
    if (elapsed >= kSplashHoldMs) {
        closeSplash();
        return;
    }
    SplashTimer->setInterval(static_cast<int>(kSplashHoldMs - elapsed));
    SplashTimer->setEnabled(true);
}

void BasicInterface::SplashTimer_Timer() { closeSplash(); }

void BasicInterface::closeSplash() {
    if (m_splash) m_splash->Unload();
    m_splash = nullptr;
    SplashTimer->setEnabled(false);
}

}  // namespace zelkova
