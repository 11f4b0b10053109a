// The Symbology window's camera traffic: the read of every setting it shows, the DPM parameters
// read on their own, and the write-back.
#include <string>

#include "forms/core/lang.h"
#include "forms/core/runtimeerror.h"
#include "forms/form.h"
#include "forms/prompter.h"
#include "kit/application.h"
#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/variant.h"
#include "programs/zelkova/base/applysettings.h"
#include "programs/zelkova/base/appstate.h"
#include "programs/zelkova/base/setupcommon.h"
#include "programs/zelkova/verification/selectlist.h"
#include "programs/zelkova/verification/symbology.h"
#include "programs/zelkova/verification/symbologyrules.h"
#include "programs/zelkova/verification/verificationcommon.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkova {
namespace {

using nvforms::CheckHResult;


void showGuardedError(const char* procedure, const nvforms::RuntimeError& e) {
    nvforms::MsgBox(GuardedErrorText(kSymbologyWindowName, procedure, e.number(), e.description()), nvforms::vbOKOnly,
                    GuardedErrorTitle(kSymbologyWindowName, procedure));
}

}  // namespace

bool Symbology::isConnected() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_IsConnected(&v)) && v != VARIANT_FALSE;
}

bool Symbology::haveControl() const {
    VARIANT_BOOL v = VARIANT_FALSE;
    return m_conn && SUCCEEDED(m_conn->get_HaveControl(&v)) && v != VARIANT_FALSE;
}

void Symbology::broadcast(const char* message) {
    if (m_conn) m_conn->BroadcastMessage(nvcom::Bstr(kSymbologyWindowName), nvcom::Bstr(message), nvcom::Bstr(""));
}

void Symbology::setCacheParam(const std::string& command, int index, const std::string& value) {
    nvcom::ComPtr<_AppSetting> setting;
    CheckHResult(m_app->setting(nvcom::Bstr(command), VARIANT_FALSE, setting.put()));
    if (setting) CheckHResult(setting->SetParam(static_cast<SHORT>(index), nvcom::Bstr(value)));
}

// The read. A query that fails is told in the window's error box and ends the read; the controls
// still show what the members hold.
void Symbology::readSettings() {
    EnableEditing(haveControl());
    // Every query waits for the camera, and the window may be closed meanwhile (a camera event or
    // a tick starts the read): it stays until the read returns, and the read ends there.
    nvforms::WaitGuard guard(this);
    if (isConnected()) {
        try {
            nvcom::ComPtr<IDvASCIIConnection> conn;
            CheckHResult(m_conn->get_ASCIIConnection(conn.put()));
            if (!m_app)
                CheckHResult(nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid()));
            for (const char* command : {"NUMDM", "NUMBC", "BARCODE ENABLE"}) QueryRequired(m_app.get(), conn.get(), command);
            if (guard.formGone()) return;
            m_barcodeMask = ParseBarcodeMask(SettingParam(m_app.get(), "BARCODE ENABLE", 0));
            m_numBC = nvforms::CLng(SettingParam(m_app.get(), "NUMBC", 0));
            m_numDM = nvforms::CLng(SettingParam(m_app.get(), "NUMDM", 0));
            QueryRequired(m_app.get(), conn.get(), "VERIFY");
            if (guard.formGone()) return;
            const VerifyRead verify = ReadVerifyWord(SettingParam(m_app.get(), "VERIFY", 0), g_FirmwareLevel);
            m_verify = verify.word;
            g_VerifyType = verify.code;
            m_verifyPrevious = m_verify;
            if (g_FirmwareLevel >= 8) readLightSettings(conn.get());
            if (guard.formGone()) return;
            g_VerificationOn = m_verify != "NONE";
            if (g_FirmwareLevel >= 4) {
                QueryRequired(m_app.get(), conn.get(), "VERSTATUS");
                if (guard.formGone()) return;
                ShowGradeRange(0, SettingParam(m_app.get(), "VERSTATUS", 0) + " " +
                                      SettingParam(m_app.get(), "VERSTATUS", 1));
            }
            broadcast(VerificationBroadcast(g_FirmwareLevel, m_verify));
            DPMFrame->setVisible(false);
            for (int i = 2; i < 7; ++i) Verification[i]->setVisible(g_FirmwareLevel >= 4);
            QualityRangeFrame->setVisible(g_FirmwareLevel >= 4);
            const VerifyDisplay display = DisplayOfVerifyWord(m_verify, g_FirmwareLevel);
            if (display.fallback) {
                m_verify = "NONE";
                setCacheParam("VERIFY", 0, "NONE");
            }
            // Showing what was read is no choice of the user's.
            m_updating = true;
            Verification[display.option]->setValue(true);
            m_updating = false;
            if (display.dpm) {
                DPMFrame->setVisible(true);
                ReadVerEnableSettings();
            }
        } catch (const nvforms::RuntimeError& e) {
            m_updating = false;
            if (guard.formGone()) return;  // a query cut short by the close: nobody to tell
            // A query the busy link did not send is no answer of the camera: no box, and the
            // window reads again at the timer's next tick.
            if (IsLinkBusy(e)) StartUpdateTimer();
            else showGuardedError("m_conn_OnConnectionReset", e);
        }
    }
    if (guard.formGone()) return;
    RefreshControls();
}

void Symbology::readLightSettings(IDvASCIIConnection* conn) {
    for (const char* command : {"XLIGHTCHANNELS", "LIGHT_CTL", "WAVELENGTH", "XLIGHTCHANNEL_0_ALIASNAME",
                                "XLIGHTCHANNEL_1_ALIASNAME"})
        QueryRequired(m_app.get(), conn, command);
    if (g_FirmwareLevel >= 9)
        for (const char* command : {"ILLUM", "MORPH", "NEGATIVE"}) QueryRequired(m_app.get(), conn, command);
    m_xlightChannels = nvforms::CLng(SettingParam(m_app.get(), "XLIGHTCHANNELS", 0));
    const std::string light = SettingParam(m_app.get(), "LIGHT_CTL", 0);
    const std::string illum = g_FirmwareLevel >= 9 ? SettingParam(m_app.get(), "ILLUM", 0) : std::string();
    m_updating = true;
    if (m_xlightChannels == 0) {
        m_wavelength0 = SettingParam(m_app.get(), "WAVELENGTH", 0);
        m_aliasName0 = Unquote(SettingParam(m_app.get(), "XLIGHTCHANNEL_0_ALIASNAME", 0));
        Wavelength0->setText(QString::fromStdString(m_wavelength0));
        AliasName0->setText(QString::fromLatin1(m_aliasName0));
    } else if (m_xlightChannels == 1) {
        m_wavelength1 = SettingParam(m_app.get(), "WAVELENGTH", 0);
        m_aliasName1 = Unquote(SettingParam(m_app.get(), "XLIGHTCHANNEL_1_ALIASNAME", 0));
        Wavelength1->setText(QString::fromStdString(m_wavelength1));
        AliasName1->setText(QString::fromLatin1(m_aliasName1));
        if (const std::optional<int> option = Light1OptionOfWord(light)) Light1Option[*option]->setValue(true);
    } else if (m_xlightChannels == 10) {
        if (const std::optional<int> option = Light10OptionOfWord(light)) Light10Option[*option]->setValue(true);
    }
    m_updating = false;
    showLightFrame();
    // The camera's lighting is put right at once, but only by the computer that controls it.
    const std::string command = LightCommandAfterRead(m_xlightChannels, light, illum);
    if (!command.empty() && haveControl()) m_conn->CommandSend(nvcom::Bstr(command), kLightOffTimeoutMs);
}

void Symbology::ReadVerEnableSettings() {
    if (!isConnected()) return;
    nvcom::ComPtr<IDvASCIIConnection> conn;
    CheckHResult(m_conn->get_ASCIIConnection(conn.put()));
    if (!m_app) CheckHResult(nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid()));
    for (int g = 1; g <= 10; ++g) {
        const char* command = kVerEnableCommands[g - 1];
        QueryRequired(m_app.get(), conn.get(), command);
        ShowVerEnableSetting(g, SettingParam(m_app.get(), command, 0) + " " + SettingParam(m_app.get(), command, 1) +
                                    " " + SettingParam(m_app.get(), command, 2));
    }
}

// False when the camera refused a setting: the window keeps the user's edits (and its changed
// mark) for the next OK or Apply.
bool Symbology::ApplyChanges() {
    bool written = true;
    try {
        SymbologyValues v;
        v.level = g_FirmwareLevel;
        v.numDM = m_numDM;
        v.numBC = m_numBC;
        v.mask = m_barcodeMask;
        v.verify = m_verify;
        v.globalRange = GetGradeRange(0);
        for (int g = 1; g <= 10; ++g) v.parameterTexts[static_cast<std::size_t>(g - 1)] = GetGradeRange(g);
        m_wavelength0 = Wavelength0->Text().toStdString();
        // Validation left only the camera's characters in the name boxes.
        m_aliasName0 = AliasName0->Text().toLatin1().toStdString();
        m_wavelength1 = Wavelength1->Text().toStdString();
        m_aliasName1 = AliasName1->Text().toLatin1().toStdString();
        // A light name goes back in the double quotes the camera gives it in.
        v.light = {.channels = m_xlightChannels,
                   .wavelength0 = m_wavelength0,
                   .aliasName0 = Quote(m_aliasName0),
                   .wavelength1 = m_wavelength1,
                   .aliasName1 = Quote(m_aliasName1)};
        for (int i = 0; i < 2; ++i)
            if (Light1Option[i]->Value()) v.light.light1Option = i;
        for (int i = 0; i < 11; ++i)
            if (Light10Option[i]->Value()) v.light.light10Option = i;
        const WriteBack writeBack = SymbologyWriteBack(v);
        if (!m_app) CheckHResult(nvcom::createInstance<zelkit::Application>(nullptr, _Application::IID_, m_app.putVoid()));
        for (const ParamWrite& w : writeBack.writes) setCacheParam(w.command, w.index, w.value);
        if (writeBack.verifyType) g_VerifyType = *writeBack.verifyType;
        nvcom::ComPtr<IDvASCIIConnection> conn;
        if (m_conn) m_conn->get_ASCIIConnection(conn.put());
        written = ApplySettings(conn.get(), m_app.get());
    } catch (const nvforms::RuntimeError& e) {
        showGuardedError("ApplyChanges", e);
    }
    for (const std::string& message : WriteBackBroadcasts(g_FirmwareLevel)) broadcast(message.c_str());
    // Written: nothing is left to write until the next edit.
    if (written) {
        m_changed = false;
        OK->setEnabled(false);
        Apply->setEnabled(false);
    }
    return written;
}

}  // namespace zelkova
