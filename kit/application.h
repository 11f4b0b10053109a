// `Application`: the camera settings mirror, an ordered list of `AppSetting` objects. A window
// queries the settings it shows, edits their parameters and writes the changed ones back as
// command lines, checking the camera's reply. The list is not keyed: a lookup takes the first
// setting whose command part equals the word exactly.
#pragma once
#include <string>
#include <vector>

#include "kit/appsetting.h"
#include "kit/appsetting_interfaces.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/object.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace zelkit {

class Application : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<_Application>, public ReplyQuery,
                    public WriteRefusal {
public:
    NV_COM_MAP_BEGIN(Application)
    NV_COM_ENTRY(_Application)
    NV_COM_ENTRY_VIA(IDispatch, _Application)
    NV_COM_MAP_END()

    HRESULT Clear(VARIANT* pResult) override;
    HRESULT setting(BSTR szCommand, VARIANT_BOOL bShowErrors, _AppSetting** ppResult) override;
    HRESULT get_Settings(VARIANT* pVal) override;
    HRESULT CopySettingsFrom(_Application* appFrom) override;
    HRESULT CopyChangedSettingsFrom(_Application* appFrom) override;
    HRESULT Changed(VARIANT_BOOL* pResult) override;
    HRESULT PokeSettingString(BSTR szCommand, BSTR szQuery, VARIANT_BOOL bSetChanged) override;
    HRESULT HasBeenQueried(BSTR szCommand, VARIANT_BOOL* pResult) override;
    HRESULT Query(IDvASCIIConnection* conn, BSTR szCommand) override;
    HRESULT QueryIf(IDvASCIIConnection* conn, BSTR szCommand) override;
    HRESULT AddSetting(BSTR szcmd, BSTR Params) override;
    HRESULT WriteSettings(IDvASCIIConnection* conn) override;
    HRESULT DumpSetting(BSTR cmd) override;

    // Query's exchange (without a connection nothing is asked); true when the reply was stored.
    bool QueryReply(IDvASCIIConnection* conn, const std::string& command) override;
    QueryOutcome QueryAnswer(IDvASCIIConnection* conn, const std::string& command) override;
    std::string NotSentText() const override { return m_notSent; }
    std::string RefusedSetting() const override { return m_refused; }

    // Time-outs of the camera exchanges.
    static constexpr LONG kQuerySendTimeoutMs = 10000;
    static constexpr LONG kWriteSendTimeoutMs = 30000;
    static constexpr LONG kLineTimeoutMs = 600;
    // The error a rejected write raises, and its source.
    static constexpr HRESULT kWriteError = HR(0x80004005);
    // The last line of its description when the camera sent no status line for a write.
    static constexpr const char* kNoStatusText = "No status from the camera";

private:
    AppSetting* find(const std::string& command) const;
    void poke(const std::string& command, const std::string& line, bool changed);
    AppSetting* append(const std::string& command, const std::string& line);
    HRESULT copyFrom(_Application* appFrom, bool changedOnly);
    QueryOutcome query(IDvASCIIConnection* conn, const std::string& command);
    HRESULT writeOne(IDvASCIIConnection* conn, size_t index, bool* stop);
    HRESULT refuse(IDvASCIIConnection* conn, const nvcom::ComPtr<nvcom::ComObject<AppSetting>>& s, HRESULT hr,
                   const nvcom::ErrorDetails& error);

    std::vector<nvcom::ComPtr<nvcom::ComObject<AppSetting>>> m_settings;
    std::string m_refused;  // the command part the last write refused
    std::string m_notSent;  // the link's description of the last query it did not send
};

IClassFactory* makeApplicationFactory();

}  // namespace zelkit
