// `AppSetting`: one camera setting of the settings mirror: its command word, its parameters as
// texts and a changed flag. Made only by `Application`.
//
// The reply and command line of a setting is the command word, then each parameter after one
// blank. A parameter is a text without blanks, or a text in double quotes that may hold blanks
// (the quotes belong to the value); a quote without a partner is an ordinary character.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "kit/appsetting_interfaces.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace zelkit {

// Splits a parameter text at the blanks outside double quotes; two blanks in a row give an empty
// parameter, an empty text none.
std::vector<std::string> SplitParams(const std::string& text);

class AppSetting : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<_AppSetting> {
public:
    NV_COM_MAP_BEGIN(AppSetting)
    NV_COM_ENTRY(_AppSetting)
    NV_COM_ENTRY_VIA(IDispatch, _AppSetting)
    NV_COM_MAP_END()

    // Sets the command part, takes the parameters from cmdline (a whole reply line or the
    // parameters alone: a leading command word is dropped) and clears the changed flag.
    HRESULT Init(BSTR Query, BSTR cmdline) override;
    HRESULT ChangeParams(VARIANT ParamsIn) override;
    HRESULT get_Changed(VARIANT_BOOL* pVal) override;
    HRESULT put_Changed(VARIANT_BOOL newVal) override;
    HRESULT get_CommandPart(BSTR* pVal) override;
    HRESULT get_CommandString(BSTR* pVal) override;
    HRESULT get_Params(VARIANT* pVal) override;
    HRESULT SetParam(SHORT i, BSTR val) override;

    // The same for the mirror's own use.
    void init(const std::string& command, const std::string& cmdline);
    const std::string& commandPart() const { return m_command; }
    bool changed() const { return m_changed; }
    void setChanged(bool changed) { m_changed = changed; }
    // The command line; nothing for a setting that was never initialised.
    std::optional<std::string> commandString() const;

private:
    std::string m_command;
    std::optional<std::vector<std::string>> m_params;  // none until initialised
    bool m_changed = false;
};

}  // namespace zelkit
