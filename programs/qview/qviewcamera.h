// The viewer's camera exchanges that need no window: one command with its reply check and the
// program's settings in the settings store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "forms/core/runtimeerror.h"
#include "settingsstore/zktalreghelper.h"
#include "tamsyn/IDvASCIIConnection.h"

namespace cvqview {

// How long a command waits for its reply.
inline constexpr int kCommandTimeoutMs = 10000;
// The object model's time-out code and text, for a command the camera did not acknowledge.
inline constexpr std::int32_t kCommandTimeoutError = static_cast<std::int32_t>(0x80040C71u);

struct CommandResult {
    bool ok = false;
    std::vector<std::string> errors;                 // reply lines without "!"
    std::optional<nvforms::RuntimeError> failure;    // the error sending raised (time-out, error reply)
};
// Sends cmd on the link and judges the lines received for it (JudgeReply). An error of the link
// (an error status, no link) fails the command and is handed back for the caller's box; so does a
// time-out, which the link itself does not raise: no acknowledgement among the lines.
CommandResult SendCommand(IDvASCIIConnection* conn, const std::string& cmd, int timeoutMs = kCommandTimeoutMs);

// The lines in the link's queue, oldest first.
std::vector<std::string> QueuedLines(IDvASCIIConnection& conn);

// The viewer's values in the settings store (application "ZavudEzed", no section).
class ViewerSettings {
public:
    // Creates the store; without a registered store every value reads its default and nothing is kept.
    ViewerSettings();
    explicit ViewerSettings(nvcom::ComPtr<_CRegHelper> store);
    ~ViewerSettings();
    ViewerSettings(const ViewerSettings&) = delete;
    ViewerSettings& operator=(const ViewerSettings&) = delete;

    bool SaveAsTif() const;
    void SetSaveAsTif(bool tif);
    // The stored placement text ("" when none).
    std::string PlacementText() const;
    void SetPlacementText(const std::string& text);
    // The login for a camera's command link; both default to "qvx". Never logged.
    std::string LoginUser() const;
    std::string LoginPassword() const;
    // Writes the cached values (also done when the object goes).
    void Flush();

    static constexpr const char* kAppName = "ZavudEzed";

private:
    std::string query(const char* name, const char* defaultValue) const;
    void set(const char* name, const std::string& value);

    nvcom::ComPtr<_CRegHelper> m_store;
};

}  // namespace cvqview
