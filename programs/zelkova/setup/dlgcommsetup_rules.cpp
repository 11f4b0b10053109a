/*
 * Turns what the dialog's controls hold into parameter edits for the camera, and turns camera
 * parameters and stored port records into list positions. CheckNetworkEdits compares the typed
 * values with the mirror and gathers edits until a check refuses a value. The serial functions
 * share the same item lists, so a position means the same setting when a list is filled and when
 * its choice is written. No window or camera is touched here.
 */
#include "programs/zelkova/setup/dlgcommsetup_rules.h"

namespace zelkova {

namespace {

constexpr const char* kNameErrorTitle = "Name Error";
constexpr const char* kIpErrorTitle = "IP Error";

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// Takes capitals only, so callers fold the character with upper first. Both are limited to A-Z, so
// an accented letter is refused in a name.
bool isLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string paramAt(const std::vector<std::string>& params, size_t i) {
    return i < params.size() ? params[i] : std::string();
}

int indexOf(const std::vector<std::string>& items, const std::string& text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return static_cast<int>(i);
    return -1;
}

// The list item whose first character is code (the "TTY" letters and digits).
int indexOfCode(const std::vector<std::string>& items, const std::string& code) {
    // "E" finds "Even" at 2. An empty or longer code gives -1, as does an unknown letter. The
    // items must not be empty, and their first characters must differ.
    if (code.size() != 1) return -1;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].front() == code.front()) return static_cast<int>(i);
    return -1;
}

// One address row of the table: a changed value is tested and copied without blanks.
bool checkAddress(const std::string& typed, const std::vector<std::string>& ip, int index, const char* message,
                  NetworkCheck& out) {
    const std::string value = WithoutBlanks(typed);
    if (value == paramAt(ip, static_cast<size_t>(index))) return true;
    if (!IsValidDottedAddress(value)) {
        out.refusal = Refusal{message, kIpErrorTitle};
        return false;
    }
    out.edits.push_back({"IP", index, value});
    return true;
}

}  // namespace

std::optional<Refusal> CheckCameraName(const std::string& name) {
    if (name.empty()) return Refusal{"Camera name must start with a letter", kNameErrorTitle};
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = upper(name[i]);
        // This test runs before the first-letter test and so picks the message: "-cam" is told of
        // a wrong character, "1cam" and "_cam" of a missing first letter.
        if (!isLetter(c) && !isDigit(c) && c != '_')
            return Refusal{"Camera name cannot contain non-alphanumeric characters", kNameErrorTitle};
        if (i == 0 && !isLetter(c)) return Refusal{"Camera name must start with a letter", kNameErrorTitle};
    }
    return std::nullopt;
}

// An empty domain passes, as the loop finds nothing to refuse.
std::optional<Refusal> CheckDomainName(const std::string& domain) {
    for (size_t i = 0; i < domain.size(); ++i) {
        const char c = upper(domain[i]);
        const bool allowed = isLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '-';
        if (!allowed || (i == 0 && isDigit(c)))
            return Refusal{"Domain name must have no spaces and start with a letter", kNameErrorTitle};
    }
    return std::nullopt;
}

std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

bool IsValidDottedAddress(const std::string& text) {
    // Starting with one part gives one more part than there are dots: "1.2.3" has three and fails,
    // "1.2.3." has four and fails on the empty last one.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '.') parts.emplace_back();
        else parts.back() += c;
    }
    if (parts.size() != 4) return false;
    for (const std::string& raw : parts) {
        const size_t first = raw.find_first_not_of(' ');
        if (first == std::string::npos) return false;
        const std::string part = raw.substr(first, raw.find_last_not_of(' ') - first + 1);
        int value = 0;
        for (char c : part) {
            if (!isDigit(c)) return false;
            value = value * 10 + (c - '0');
            // Tested after each digit, which also keeps a long run of digits from overflowing the
            // int: in "300" the value goes 3, 30, 300 and is refused there.
            if (value > 255) return false;
        }
    }
    return true;
}

NetworkCheck CheckNetworkEdits(const NetworkForm& form, const NetworkMirror& mirror) {
    NetworkCheck out;
    if (form.name != paramAt(mirror.ip, 0)) {
        if ((out.refusal = CheckCameraName(form.name))) return out;
        out.edits.push_back({"IP", 0, form.name});
    }
    if (form.domain != mirror.domain) {
        if ((out.refusal = CheckDomainName(form.domain))) return out;
        out.edits.push_back({"DOMAIN", 0, form.domain});
    }
    const std::string dhcp = form.useDhcp ? "Y" : "N";
    if (mirror.dhcp != dhcp) out.edits.push_back({"DHCP", 0, dhcp});
    if (!checkAddress(form.ip, mirror.ip, 1, "Invalid IP address!", out)) return out;
    if (!checkAddress(form.subnet, mirror.ip, 2, "Invalid Subnet mask!", out)) return out;
    if (!checkAddress(form.gateway, mirror.ip, 3, "Invalid Gateway address! (Use 0.0.0.0 to disable)", out))
        return out;
    if (form.eipChecked) {
        // Only a clear "N" or "Y" in the mirror is changed, so an empty mirror value makes no
        // edit.
        if (*form.eipChecked && mirror.eip == "N") out.edits.push_back({"EIPENABLE", 0, "Y"});
        if (!*form.eipChecked && mirror.eip == "Y") out.edits.push_back({"EIPENABLE", 0, "N"});
    }
    return out;
}

const std::vector<std::string>& BaudRateItems() {
    static const std::vector<std::string> items{"600", "1200", "2400", "4800", "9600",
                                                "19200", "38400", "57600", "115200"};
    return items;
}
// The order is part of the data: PortLists and StorePortEdit use the position itself as the
// record's number, and indexOfCode matches the first letter with the camera's code. The flow list
// is bound in the same way.
const std::vector<std::string>& ParityItems() {
    static const std::vector<std::string> items{"None", "Odd", "Even"};
    return items;
}
const std::vector<std::string>& DataBitsItems() {
    static const std::vector<std::string> items{"7", "8"};
    return items;
}
const std::vector<std::string>& StopBitsItems() {
    static const std::vector<std::string> items{"1", "2"};
    return items;
}
const std::vector<std::string>& FlowItems() {
    static const std::vector<std::string> items{"None", "Xon/Xoff", "Hardware"};
    return items;
}

// Parity position 0, "None", gives position 1 ("8"); 1 and 2 give position 0 ("7").
int DataBitsForParity(int parityIndex) { return indexOf(DataBitsItems(), parityIndex == 0 ? "8" : "7"); }

SerialLists CameraSerialLists(const std::vector<std::string>& tty) {
    SerialLists out;
    out.baud = indexOf(BaudRateItems(), paramAt(tty, 0));
    out.parity = indexOfCode(ParityItems(), paramAt(tty, 1));
    out.dataBits = indexOf(DataBitsItems(), paramAt(tty, 2));
    out.stopBits = indexOf(StopBitsItems(), paramAt(tty, 3));
    out.flow = indexOfCode(FlowItems(), paramAt(tty, 4));
    return out;
}

std::vector<ParamEdit> CameraSerialEdits(const std::vector<std::string>& tty, const SerialLists& lists) {
    std::vector<ParamEdit> out;
    if (lists.baud >= 0 && BaudRateItems()[static_cast<size_t>(lists.baud)] != paramAt(tty, 0))
        out.push_back({"TTY", 0, BaudRateItems()[static_cast<size_t>(lists.baud)]});
    const std::pair<int, const std::vector<std::string>*> rest[] = {
        {lists.parity, &ParityItems()}, {lists.dataBits, &DataBitsItems()},
        {lists.stopBits, &StopBitsItems()}, {lists.flow, &FlowItems()}};
    // Unlike the baud rate, these four are added whether they changed or not, each as one
    // character: parity 2 gives "E" at parameter 1, flow 0 gives "N" at parameter 4. A list with
    // nothing selected repeats the mirror's value.
    for (size_t i = 0; i < 4; ++i) {
        const auto& [selected, items] = rest[i];
        const std::string value =
            selected >= 0 ? (*items)[static_cast<size_t>(selected)].substr(0, 1) : paramAt(tty, i + 1);
        out.push_back({"TTY", static_cast<int>(i + 1), value});
    }
    return out;
}

std::string SerialPortKey(const std::string& port) { return "Device\\" + port + "\\ConnectionParameters\\Serial"; }

const std::vector<std::string>& PortValueNames() {
    static const std::vector<std::string> names{"BaudRate", "Parity", "ByteSize", "StopBits", "FlowControl"};
    return names;
}

std::vector<std::string> PortValueTexts(const PortRecord& r) {
    return {std::to_string(r.BaudRate), std::to_string(r.Parity), std::to_string(r.ByteSize),
            std::to_string(r.StopBits), std::to_string(r.FlowControl)};
}

SerialLists PortLists(const PortRecord& r) {
    SerialLists out;
    out.baud = indexOf(BaudRateItems(), std::to_string(r.BaudRate));
    out.parity = (r.Parity >= 0 && r.Parity <= 2) ? r.Parity : -1;
    // Any size but 7 shows as "8", and below any stop bit number but 0 shows as "2", while an
    // unknown parity or flow selects nothing.
    out.dataBits = indexOf(DataBitsItems(), r.ByteSize == 7 ? "7" : "8");
    out.stopBits = indexOf(StopBitsItems(), r.StopBits == 0 ? "1" : "2");
    out.flow = (r.FlowControl >= 0 && r.FlowControl <= 2) ? r.FlowControl : -1;
    return out;
}

bool StorePortEdit(PortRecord& r, PortField field, int index) {
    if (index < 0) return false;
    int32_t* target = nullptr;
    int32_t value = 0;
    switch (field) {
    case PortField::BaudRate:
        if (index >= static_cast<int>(BaudRateItems().size())) return false;
        target = &r.BaudRate;
        value = std::stoi(BaudRateItems()[static_cast<size_t>(index)]);
        break;
    case PortField::Parity: target = &r.Parity; value = index; break;
    case PortField::ByteSize: target = &r.ByteSize; value = index == 0 ? 7 : 8; break;
    // Stop bits are stored as 0 for the item "1" and 2 for the item "2", which PortLists turns
    // back into the same items.
    case PortField::StopBits: target = &r.StopBits; value = index == 0 ? 0 : 2; break;
    case PortField::FlowControl: target = &r.FlowControl; value = index; break;
    }
    // Choosing the stored value again is no change, so the record is not marked and the caller
    // gets false.
    if (*target == value) return false;
    *target = value;
    r.changed = true;
    return true;
}

}  // namespace zelkova
