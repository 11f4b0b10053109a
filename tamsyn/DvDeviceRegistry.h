// DvDeviceRegistry: up to 1024 camera parameters, each defined once with a number, its camera
// path ("/PID/PID0/max2D"), its kind (text or number) and a default, each with a cached value.
// A read returns the cached value or first asks the camera with "!" + path; a write changes the
// cached value and, when asked, sends "!" + path + "=" + value. The commands go through the
// attached ASCII connection, which waits for the camera's "!OK" or "!ERR".
//
// The texts of a command come from the caller, so they are checked before anything is sent: a
// path or value holding CR, LF or another control character (which would end the command early
// and start a second one), or a path holding "=" (which would turn a read into a write), is
// refused with E_INVALIDARG and nothing is sent or cached.
#pragma once
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvDeviceRegistry.h"

namespace tamsyn {

class DvDeviceRegistry : public nvcom::ComObjectRoot,
                         public nvcom::DispatchImpl<IDvDeviceRegistry>,
                         public ISupportErrorInfo {
public:
    NV_COM_MAP_BEGIN(DvDeviceRegistry)
    NV_COM_ENTRY(IDvDeviceRegistry)
    NV_COM_ENTRY_VIA(IDispatch, IDvDeviceRegistry)
    NV_COM_ENTRY(ISupportErrorInfo)
    NV_COM_MAP_END()

    static constexpr LONG kEntries = 1024;
    // Waits of a read from the camera, for the acknowledgement and then for the value line.
    static constexpr LONG kStringReadTimeoutMs = 8000;
    static constexpr LONG kLongReadTimeoutMs = 2000;

    DvDeviceRegistry();
    void FinalRelease();

    HRESULT DefineString(LONG id, BSTR bstrRegPath, BSTR bstrDefault) override;
    HRESULT DefineLong(LONG id, BSTR bstrRegPath, LONG lDefault) override;
    HRESULT ReadString(LONG id, LONG bFromDevice, BSTR* bstrValue) override;
    HRESULT ReadLong(LONG id, LONG bFromDevice, LONG* pValue) override;
    HRESULT WriteLong(LONG id, LONG lValue, LONG bToDevice) override;
    HRESULT WriteString(LONG id, BSTR bstrValue, LONG bToDevice) override;
    HRESULT Connect(IDvASCIIConnection* objConnection) override;
    HRESULT Disconnect() override;

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

    // A text that may travel inside one command: no control character (below 0x20, or 0x7F).
    static bool IsCommandSafe(const std::string& text);

private:
    enum Kind : uint8_t { KindString = 0, KindLong = 1 };
    struct Entry {
        bool defined = false;
        bool stale = false;
        bool writePending = false;
        Kind kind = KindString;
        std::string path;
        std::string stringValue;
        LONG longValue = 0;
    };
    Entry* At(LONG id);
    HRESULT Define(LONG id, BSTR path, Kind kind, const std::string& text, LONG number);
    HRESULT ReadFromCamera(Entry& e, LONG timeoutMs);
    HRESULT SendValue(Entry& e, const std::string& value);

    std::vector<Entry> m_entries;
    nvcom::ComPtr<IDvASCIIConnection> m_conn;
};

}  // namespace tamsyn
