// The one core behind the three connection wrappers. A wrapper binds to the coordinator's focus
// device (or to a camera its client names), opens the channels it needs on that device, re-raises
// the device, channel and coordinator events as the kit connection events, and rebinds whenever
// the focus device changes. The three faces differ only in the data channel they add to the
// command channel: none, the image channel or the report channel.
#pragma once
#include <memory>
#include <string>

#include "kit/connection_interfaces.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "tamsyn/IDvReportConnection.h"

namespace zelkit {

enum class WrapperKind { Command, Image, Report };

class ConnectionCore {
public:
    // owner: the wrapper object (kept alive while the core handles an event); events: the
    // wrapper's connection point for its kit connection events; className: "CommandConnection" ...
    ConnectionCore(WrapperKind kind, const char* className, IUnknown* owner, nvcom::ConnectionPoint& events);
    ~ConnectionCore();
    ConnectionCore(const ConnectionCore&) = delete;
    ConnectionCore& operator=(const ConnectionCore&) = delete;

    // Creation: the process's coordinator, then the first binding (its failures are shown, not
    // raised). Fails only when the coordinator cannot be had.
    HRESULT create();
    // Release: stops every event and lets go of every object; no channel is disconnected.
    void release();

    HRESULT putDeviceName(BSTR name);
    HRESULT getDeviceName(BSTR* out) const;
    HRESULT putAutoConnect(VARIANT_BOOL value);
    HRESULT getAutoConnect(VARIANT_BOOL* out) const;
    HRESULT putThrowErrors(VARIANT_BOOL value);
    HRESULT getThrowErrors(VARIANT_BOOL* out) const;
    HRESULT getIsConnected(VARIANT_BOOL* out) const;
    HRESULT getHaveControl(VARIANT_BOOL* out) const;
    HRESULT getIsSerial(VARIANT_BOOL* out) const;

    // Commands: each forwards to the bound object, and does nothing when it is not there.
    HRESULT commandSend(BSTR cmd, LONG timeoutMs);
    HRESULT commandQuery(BSTR item, BSTR* result);
    HRESULT imageUploadStart();
    HRESULT freezeModeSet(LONG mode, LONG flags);
    HRESULT disconnectAll();
    HRESULT broadcastMessage(BSTR sender, BSTR message, BSTR param);
    HRESULT getDevice(IDvDevice** out) const;
    HRESULT getASCIIConnection(IDvASCIIConnection** out) const;
    HRESULT getImageConnection(IDvImageConnection** out) const;
    HRESULT getReportConnection(IDvReportConnection** out) const;

    // Closes the channels this wrapper opened on its device (and no other user's).
    void closeOwnChannels();
    // Binds again (see the class comment); raises the binding failure to the caller when errors
    // are thrown rather than shown.
    HRESULT ConnectToFocusDevice();
    // The IP address of the first device of the coordinator's list named exactly name; "0.0.0.0".
    std::string FindDeviceIPAddress(const std::string& name) const;

    // Time-outs of the wrapper's own commands.
    static constexpr LONG kQuerySendTimeoutMs = 10000;
    static constexpr LONG kQueryReadTimeoutMs = 1000;
    // The description of a caller's text refused for a control character inside it.
    static constexpr const char* kEmbeddedControlText = "The command holds a control character and was not sent";

private:
    struct Sinks;
    bool hasDataChannel() const { return m_kind != WrapperKind::Command; }
    IDvReportConnection* dataChannel() const;
    std::string source() const;
    HRESULT refuseEmbeddedControl(const char* member) const;
    void fire(DISPID id, const std::vector<nvcom::Variant>& args = {});
    nvcom::Variant statusArg(LONG status) const;
    void clearFocus();
    bool followsFocus() const { return m_name.empty() || m_autoConnect; }
    void unbind();
    void bindDevice(IDvDevice* device);
    bool chooseCamera(nvcom::ComPtr<IDvDevice>* device);
    bool noCamera(HRESULT* result);
    bool connectDataChannel(nvcom::ErrorDetails* failure, HRESULT* hr);
    HRESULT openCommandChannel(nvcom::ErrorDetails* failure);
    HRESULT failBinding(HRESULT hr, const nvcom::ErrorDetails& failure, bool shownCouldNotConnect);

    // Event handlers.
    void onCoordinatorEvent(DISPID id, DISPPARAMS* params);
    void onDeviceEvent(DISPID id, DISPPARAMS* params);
    void onChannelEvent(bool commandChannel, DISPID id, DISPPARAMS* params);
    void onDropped(bool commandChannel, LONG errCode, const std::string& description);

    WrapperKind m_kind;
    std::string m_className;
    IUnknown* m_owner;
    nvcom::ConnectionPoint& m_events;

    nvcom::ComPtr<IDvCoordinator> m_coord;
    nvcom::ComPtr<IDvDevice> m_device;
    nvcom::ComPtr<IDvASCIIConnection> m_cascii;
    nvcom::ComPtr<IDvImageConnection> m_cimage;
    nvcom::ComPtr<IDvReportConnection> m_creport;
    std::string m_name;
    bool m_autoConnect = true;
    bool m_showErrors = true;
    bool m_commandOpenedHere = false;
    bool m_dataOpenedHere = false;
    // Set while a failed binding of this wrapper clears the focus.
    bool m_clearingAfterFailure = false;
    std::unique_ptr<Sinks> m_sinks;
};

}  // namespace zelkit
