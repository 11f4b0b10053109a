// The camera settings listing's rules without a window: its three blocks (frame, box, command and
// the acknowledgement that ends each reply), and the text a block's reply lines make.
#pragma once

#include <string>
#include <vector>

namespace zelkova {

struct SettingsBlock {
    const char* frame;
    const char* box;
    const char* command;
    const char* acknowledgement;
};

// In the order the window reads them.
inline constexpr SettingsBlock kSettingsBlocks[] = {
    {"HardwareFrame", "HardwareText", "SETTINGS_HARDWARE", "!SETTINGS_HARDWARE OK"},
    {"CustomerFrame", "CustomerText", "SETTINGS_CUSTOMER", "!SETTINGS_CUSTOMER OK"},
    {"ManufacturingFrame", "ManufacturingText", "SETTINGS_MANUFACTURING", "!SETTINGS_MANUFACTURING OK"},
};

// Each command and each of its reply lines may take this long.
inline constexpr long kSettingsTimeoutMs = 8000;

// What a failed command shows: this text, the error's description and ")" (exclamation icon).
inline constexpr const char* kSettingsReadError = "Error reading camera settings (";
inline constexpr const char* kSettingsReadErrorTitle = "Query Error";

// The box's text for a block's reply lines: every line but the acknowledgement, in the order
// received, joined by CR LF (empty when the acknowledgement came alone).
std::string SettingsBlockText(const SettingsBlock& block, const std::vector<std::string>& lines);

}  // namespace zelkova
