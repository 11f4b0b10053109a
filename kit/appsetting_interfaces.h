// The default interfaces of the camera settings mirror: `Application` (creatable, the library's
// application object) holds an ordered list of `AppSetting` objects, which only it makes. Members
// are in slot order after the dispatch methods; String is a BSTR, Boolean a VARIANT_BOOL, Integer
// a SHORT, Variant a VARIANT.
#pragma once
#include <string>

#include "kit/zelkit_ids.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

struct IDvASCIIConnection;

struct _AppSetting : IDispatch {
    static constexpr IID IID_ = IID__AppSetting;
    virtual HRESULT Init(BSTR Query, BSTR cmdline) = 0;
    virtual HRESULT ChangeParams(VARIANT ParamsIn) = 0;
    virtual HRESULT get_Changed(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT put_Changed(VARIANT_BOOL newVal) = 0;
    virtual HRESULT get_CommandPart(BSTR* pVal) = 0;
    virtual HRESULT get_CommandString(BSTR* pVal) = 0;
    virtual HRESULT get_Params(VARIANT* pVal) = 0;
    virtual HRESULT SetParam(SHORT i, BSTR val) = 0;
};

struct _Application : IDispatch {
    static constexpr IID IID_ = IID__Application;
    virtual HRESULT Clear(VARIANT* pResult) = 0;  // gives an empty Variant
    virtual HRESULT setting(BSTR szCommand, VARIANT_BOOL bShowErrors, _AppSetting** ppResult) = 0;  // bShowErrors defaults to False
    virtual HRESULT get_Settings(VARIANT* pVal) = 0;
    virtual HRESULT CopySettingsFrom(_Application* appFrom) = 0;
    virtual HRESULT CopyChangedSettingsFrom(_Application* appFrom) = 0;
    virtual HRESULT Changed(VARIANT_BOOL* pResult) = 0;
    virtual HRESULT PokeSettingString(BSTR szCommand, BSTR szQuery, VARIANT_BOOL bSetChanged) = 0;
    virtual HRESULT HasBeenQueried(BSTR szCommand, VARIANT_BOOL* pResult) = 0;
    virtual HRESULT Query(IDvASCIIConnection* conn, BSTR szCommand) = 0;
    virtual HRESULT QueryIf(IDvASCIIConnection* conn, BSTR szCommand) = 0;
    virtual HRESULT AddSetting(BSTR szcmd, BSTR Params) = 0;
    virtual HRESULT WriteSettings(IDvASCIIConnection* conn) = 0;
    virtual HRESULT DumpSetting(BSTR cmd) = 0;
};

namespace zelkit {

// How a query of the camera ended, as the program's own code asks it.
enum class QueryOutcome {
    Stored,    // a reply line of the command was stored
    NoReply,   // the camera answered (a status, other lines) but sent no line of the command
    NoAnswer,  // nothing at all came back within the query's wait: the camera did not answer
    NotSent,   // the link was busy with another command for the whole wait: nothing was asked
};

// The mirror's query as the program's own code asks it: the COM `Query` reports nothing, this one
// tells whether the camera's reply was stored, so a caller that needs the setting can say so.
class ReplyQuery {
public:
    // Query's exchange; true when a reply line of the command was stored.
    virtual bool QueryReply(IDvASCIIConnection* conn, const std::string& command) = 0;
    // The same exchange, telling a camera that answered without the setting from one that did not
    // answer at all.
    virtual QueryOutcome QueryAnswer(IDvASCIIConnection* conn, const std::string& command) = 0;
    // After NotSent: the link's own words for it (which command was not sent, and why).
    virtual std::string NotSentText() const = 0;

protected:
    ~ReplyQuery() = default;
};

// What the last failed `WriteSettings` of a mirror refused, as the program's own code asks it.
class WriteRefusal {
public:
    // The command part of the setting whose write the camera did not accept (it was dropped from
    // the mirror's changed settings); empty when the last write refused none.
    virtual std::string RefusedSetting() const = 0;

protected:
    ~WriteRefusal() = default;
};

}  // namespace zelkit
