// The communications configuration dialog's rules without a window: which network values OK
// copies into the camera settings (and the first check that refuses one), the camera's serial
// setting between its "TTY" parameters and the five lists, and the PC serial port records between
// the machine-wide values and the lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelkova {

// ---- network section ----

// A check's refusal: the box's text and title (critical icon).
struct Refusal {
    std::string text;
    std::string title;
};

// One parameter OK copies into the dialog's mirror.
struct ParamEdit {
    std::string command;
    int index = 0;
    std::string value;
    bool operator==(const ParamEdit&) const = default;
};

// The network controls as the user left them.
struct NetworkForm {
    std::string name, domain;
    bool useDhcp = false;
    std::string ip, subnet, gateway;
    std::optional<bool> eipChecked;  // none while the Ethernet/IP box is disabled
};

// The mirror's current parameters of the network settings (missing ones read as "").
struct NetworkMirror {
    std::vector<std::string> ip;  // "IP": name, address, mask, gateway
    std::string dhcp, domain, eip;
};

// What OK copies, in the table's order: the edits before the first refusal, and that refusal.
struct NetworkCheck {
    std::vector<ParamEdit> edits;
    std::optional<Refusal> refusal;
};

// The name and domain checks: the refusal of a text, or none.
std::optional<Refusal> CheckCameraName(const std::string& name);
std::optional<Refusal> CheckDomainName(const std::string& domain);
// Four parts split at ".", each a whole number 0-255 (blanks around it allowed); never raises.
bool IsValidDottedAddress(const std::string& text);
// The text without its blanks: an address is tested and written so.
std::string WithoutBlanks(const std::string& text);

NetworkCheck CheckNetworkEdits(const NetworkForm& form, const NetworkMirror& mirror);

// ---- camera serial section ----

// The selected item of each list (-1: none), in the order of the "TTY" parameters.
struct SerialLists {
    int baud = -1, parity = -1, dataBits = -1, stopBits = -1, flow = -1;
    bool operator==(const SerialLists&) const = default;
};

// The items of the lists, in order (both sections).
const std::vector<std::string>& BaudRateItems();
const std::vector<std::string>& ParityItems();
const std::vector<std::string>& DataBitsItems();
const std::vector<std::string>& StopBitsItems();
const std::vector<std::string>& FlowItems();
// The parity rule: the data bits item a parity item selects ("8" for None, else "7").
int DataBitsForParity(int parityIndex);

// The lists' selection for the camera's "TTY" parameters; a value outside a list selects nothing.
SerialLists CameraSerialLists(const std::vector<std::string>& tty);
// The parameters OK sets: parameter 0 only when the selected rate differs, 1-4 always, each the
// first character of its item, or the camera's own value while its list has no selection.
std::vector<ParamEdit> CameraSerialEdits(const std::vector<std::string>& tty, const SerialLists& lists);

// ---- PC serial ports ----

// One detected port's line parameters, as the serial transport reads them.
struct PortRecord {
    bool changed = false;
    int32_t BaudRate = 115200;
    int32_t Parity = 0;
    int32_t ByteSize = 8;
    int32_t StopBits = 0;
    int32_t FlowControl = 0;
};

enum class PortField { BaudRate, Parity, ByteSize, StopBits, FlowControl };

// "Device\<port>\ConnectionParameters\Serial", below the machine-wide key.
std::string SerialPortKey(const std::string& port);
// The value names in the order they are written.
const std::vector<std::string>& PortValueNames();
// The record's values in that order, as decimal text.
std::vector<std::string> PortValueTexts(const PortRecord& record);

// The lists' selection showing a record: baud -1 keeps the list's selection; parity and flow -1
// (a stored value outside 0-2) select nothing.
SerialLists PortLists(const PortRecord& record);
// Stores the value of item `index` of the field's list into the record; marks it changed only
// when the value changes. Whether it changed.
bool StorePortEdit(PortRecord& record, PortField field, int index);

}  // namespace zelkova
