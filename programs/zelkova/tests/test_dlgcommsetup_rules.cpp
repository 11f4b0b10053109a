// The communications dialog's rules without a window: the network checks and what OK copies, the
// camera's "TTY" between parameters and lists, and the PC port records between values and lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/zelkova/setup/dlgcommsetup_rules.h"

namespace {

using namespace zelkova;

// The braces hold the four "IP" parameters in index order (name 0, address 1, mask 2, gateway 3).
// The third string after them is the domain, empty here, and the two "N" around it are the DHCP
// and Ethernet/IP switches.
const NetworkMirror kCamera{{"SIMCAM", "127.0.0.2", "255.0.0.0", "0.0.0.0"}, "N", "", "N"};

// A form that agrees with kCamera in each field, so whatever a case then alters is the sole
// difference CheckNetworkEdits can find. The first false is DHCP and the last is Ethernet/IP; both
// match an "N" in the mirror. Change one of the two and the other must follow, or cases report
// edits they did not make.
NetworkForm unchanged() { return {"SIMCAM", "", false, "127.0.0.2", "255.0.0.0", "0.0.0.0", false}; }

TEST(CommSetupRules, EachCheckedFieldRefusesWithItsTextAndTitle) {
    struct Case {
        const char* label;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(NetworkForm&);
        const char* text;  // nullptr: accepted
        const char* title;
    };
    const char* kNonAlnum = "Camera name cannot contain non-alphanumeric characters";
    const char* kLetter = "Camera name must start with a letter";
    const char* kDomain = "Domain name must have no spaces and start with a letter";
    // The rows fix the order of the name checks. "-cam" breaks both name rules and is told the
    // character text, so characters are tested before the first letter. An empty name has no bad
    // character and falls through to the letter rule. An underscore passes as a character but not
    // as the first one. The domain is looser: ".local" is accepted although it starts with a dot,
    // while a leading digit or a space is refused.
    const Case cases[] = {
        {"cam_1", [](NetworkForm& f) { f.name = "cam_1"; }, nullptr, nullptr},
        {"1cam", [](NetworkForm& f) { f.name = "1cam"; }, kLetter, "Name Error"},
        {"_cam", [](NetworkForm& f) { f.name = "_cam"; }, kLetter, "Name Error"},
        {"cam-1", [](NetworkForm& f) { f.name = "cam-1"; }, kNonAlnum, "Name Error"},
        {"cam 1", [](NetworkForm& f) { f.name = "cam 1"; }, kNonAlnum, "Name Error"},
        {"-cam", [](NetworkForm& f) { f.name = "-cam"; }, kNonAlnum, "Name Error"},
        {"cam\"1", [](NetworkForm& f) { f.name = "cam\"1"; }, kNonAlnum, "Name Error"},
        {"empty name", [](NetworkForm& f) { f.name = ""; }, kLetter, "Name Error"},
        {"plant-3.local", [](NetworkForm& f) { f.domain = "plant-3.local"; }, nullptr, nullptr},
        {".local", [](NetworkForm& f) { f.domain = ".local"; }, nullptr, nullptr},
        {"3plant", [](NetworkForm& f) { f.domain = "3plant"; }, kDomain, "Name Error"},
        {"plant 3", [](NetworkForm& f) { f.domain = "plant 3"; }, kDomain, "Name Error"},
        {"256.1.1.1", [](NetworkForm& f) { f.ip = "256.1.1.1"; }, "Invalid IP address!", "IP Error"},
        {"1.2.3", [](NetworkForm& f) { f.ip = "1.2.3"; }, "Invalid IP address!", "IP Error"},
        {"a.b.c.d", [](NetworkForm& f) { f.ip = "a.b.c.d"; }, "Invalid IP address!", "IP Error"},
        {"1..2.3", [](NetworkForm& f) { f.ip = "1..2.3"; }, "Invalid IP address!", "IP Error"},
        {"mask 1.2.3.4.5", [](NetworkForm& f) { f.subnet = "1.2.3.4.5"; }, "Invalid Subnet mask!", "IP Error"},
        {"gateway x", [](NetworkForm& f) { f.gateway = "10.0.0.x"; },
         "Invalid Gateway address! (Use 0.0.0.0 to disable)", "IP Error"},
        {"gateway 0.0.0.0 after edit", [](NetworkForm& f) { f.ip = "10.1.1.1"; }, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NetworkForm form = unchanged();
        c.edit(form);
        const NetworkCheck check = CheckNetworkEdits(form, kCamera);
        // An assertion rather than an expectation, because the lines below dereference the refusal
        // and must not run when it is absent.
        ASSERT_EQ(check.refusal.has_value(), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(check.refusal->text, c.text);
            EXPECT_EQ(check.refusal->title, c.title);
        }
    }
}

// Checks the list of edits itself: each ParamEdit is a setting name, a parameter index within it
// and the new text. The comparison is of whole vectors, so order counts as well as content.
TEST(CommSetupRules, OnlyChangedValuesAreCopiedInTheTablesOrder) {
    struct Case {
        const char* label;
        NetworkForm form;
        std::vector<ParamEdit> edits;
        bool refused;
    };
    const Case cases[] = {
        {"nothing changed", unchanged(), {}, false},
        {"name as typed, lower case kept", {"cam_1", "", false, "127.0.0.2", "255.0.0.0", "0.0.0.0", false},
         {{"IP", 0, "cam_1"}}, false},
        {"address without its blanks", {"SIMCAM", "", false, " 10.0.0.1", "255.0.0.0", "0.0.0.0", false},
         {{"IP", 1, "10.0.0.1"}}, false},
        {"blanks alone change nothing", {"SIMCAM", "", false, " 127.0.0.2 ", "255.0.0.0", "0.0.0.0", false}, {}, false},
        {"DHCP beside an edited address", {"SIMCAM", "", true, "10.0.0.9", "255.0.0.0", "0.0.0.0", false},
         {{"DHCP", 0, "Y"}, {"IP", 1, "10.0.0.9"}}, false},
        {"name kept before a gateway error", {"cam_1", "", false, "127.0.0.2", "255.0.0.0", "300.0.0.1", false},
         {{"IP", 0, "cam_1"}}, true},
        {"Ethernet/IP switched on", {"SIMCAM", "", false, "127.0.0.2", "255.0.0.0", "0.0.0.0", true},
         {{"EIPENABLE", 0, "Y"}}, false},
        {"Ethernet/IP box disabled", {"SIMCAM", "", false, "127.0.0.2", "255.0.0.0", "0.0.0.0", std::nullopt}, {},
         false},
        {"domain", {"SIMCAM", "plant-3.local", false, "127.0.0.2", "255.0.0.0", "0.0.0.0", false},
         {{"DOMAIN", 0, "plant-3.local"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const NetworkCheck check = CheckNetworkEdits(c.form, kCamera);
        EXPECT_EQ(check.edits, c.edits);
        EXPECT_EQ(check.refusal.has_value(), c.refused);
    }
    // An unchanged value is never tested: a value the camera reports goes back only when edited.
    const NetworkMirror odd{{"1bad", "999.0.0.1", "x", "y"}, "N", "3x", "N"};
    // Each text here would be refused if typed as an edit, such as a name starting with a digit or
    // an address part of 999. The form lists the domain and DHCP before the addresses, while the
    // mirror keeps name and addresses together.
    NetworkForm same{"1bad", "3x", false, "999.0.0.1", "x", "y", false};
    EXPECT_FALSE(CheckNetworkEdits(same, odd).refusal);
    EXPECT_TRUE(CheckNetworkEdits(same, odd).edits.empty());
}

// Takes "TTY" parameters 0-4 (rate, parity, data bits, stop bits, flow control) to list indexes
// and back. SerialLists holds its indexes in the same order, with -1 for no selection.
TEST(CommSetupRules, CameraSerialListsAndWhatOkWrites) {
    struct Case {
        std::vector<std::string> tty;
        SerialLists lists;
        SerialLists chosen;  // what the user leaves selected
        std::vector<std::string> written;  // parameters 0-4 after OK
    };
    // In the second row 9600 is baud index 4, "E" parity index 2, "7" data bits index 0, "2" stop
    // bits index 1 and "H" flow index 2. The third row moves the rate from index 4 to 5, which
    // writes "19200" and leaves the rest as read.
    const Case cases[] = {
        {{"115200", "N", "8", "1", "N"}, {8, 0, 1, 0, 0}, {8, 0, 1, 0, 0}, {"115200", "N", "8", "1", "N"}},
        {{"9600", "E", "7", "2", "H"}, {4, 2, 0, 1, 2}, {4, 2, 0, 1, 2}, {"9600", "E", "7", "2", "H"}},
        {{"9600", "O", "8", "1", "X"}, {4, 1, 1, 0, 1}, {5, 1, 1, 0, 1}, {"19200", "O", "8", "1", "X"}},
        // Values outside the lists select nothing and go back as the camera gave them.
        {{"230400", "M", "6", "3", "Q"}, {-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}, {"230400", "M", "6", "3", "Q"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tty[0] + " " + c.tty[1]);
        EXPECT_EQ(CameraSerialLists(c.tty), c.lists);
        std::vector<std::string> after = c.tty;
        const std::vector<ParamEdit> edits = CameraSerialEdits(c.tty, c.chosen);
        // The edits are replayed onto a copy of the camera's values by parameter index, so this
        // compares the final setting and does not depend on the order of the edits.
        for (const ParamEdit& e : edits) after[static_cast<size_t>(e.index)] = e.value;
        EXPECT_EQ(after, c.written);
        // 1-4 always set (so "TTY" is always written); 0 only when the rate differs.
        EXPECT_EQ(edits.size(), c.written[0] == c.tty[0] ? 4u : 5u);
    }
    // DataBitsForParity takes a parity list index and returns an index into DataBitsItems, not a
    // number of bits: no parity leads to "8", odd and even to "7". It is a separate step from
    // reading the camera, since a table row above keeps odd parity with 8 data bits.
    EXPECT_EQ(DataBitsItems()[static_cast<size_t>(DataBitsForParity(0))], "8");
    EXPECT_EQ(DataBitsItems()[static_cast<size_t>(DataBitsForParity(1))], "7");
    EXPECT_EQ(DataBitsItems()[static_cast<size_t>(DataBitsForParity(2))], "7");
}

TEST(CommSetupRules, PortRecordsShownAndEdited) {
    struct Case {
        PortRecord record;
        SerialLists shown;
    };
    // A record lists its changed flag first, then rate, parity, byte size, stop bits and flow
    // control. Stop bits 1 and 2 both show as index 1, and a byte size of 5 shows as index 1, the
    // "8" entry, so the lists cannot reproduce each record exactly.
    const Case shown[] = {
        {{false, 115200, 0, 8, 0, 0}, {8, 0, 1, 0, 0}},
        {{false, 14400, 1, 7, 2, 2}, {-1, 1, 0, 1, 2}},  // 14400: the baud list keeps its selection
        {{false, 9600, 2, 5, 1, 1}, {4, 2, 1, 1, 1}},    // one and a half stop bits show as "2"
        {{false, 600, 7, 8, 0, 9}, {0, -1, 1, 0, -1}},   // parity and flow outside 0-2: nothing
    };
    for (const Case& c : shown) EXPECT_EQ(PortLists(c.record), c.shown) << c.record.BaudRate;

    struct Edit {
        PortField field;
        int index;
        bool changes;
        // A pointer to member lets one loop read whichever field the row edits.
        int32_t PortRecord::*value;
        int32_t stored;
    };
    // Rows marked false choose what a new record already holds, which shows its defaults: 115200,
    // 8 data bits, stop bits 0 and flow control 0. Stored numbers differ from list indexes: data
    // bits index 0 stores 7, and stop bits index 1 stores 2. Index -1 means nothing is selected
    // and leaves the field alone.
    const Edit edits[] = {
        {PortField::BaudRate, 8, false, &PortRecord::BaudRate, 115200},
        {PortField::BaudRate, 4, true, &PortRecord::BaudRate, 9600},
        {PortField::Parity, 1, true, &PortRecord::Parity, 1},
        {PortField::ByteSize, 0, true, &PortRecord::ByteSize, 7},
        {PortField::ByteSize, 1, false, &PortRecord::ByteSize, 8},
        {PortField::StopBits, 1, true, &PortRecord::StopBits, 2},
        {PortField::StopBits, 0, false, &PortRecord::StopBits, 0},
        {PortField::FlowControl, 2, true, &PortRecord::FlowControl, 2},
        {PortField::FlowControl, -1, false, &PortRecord::FlowControl, 0},
    };
    for (const Edit& e : edits) {
        PortRecord r;
        EXPECT_EQ(StorePortEdit(r, e.field, e.index), e.changes) << e.index;
        // The record's own flag must agree with the returned value, so choosing the value already
        // held does not mark the port as changed.
        EXPECT_EQ(r.changed, e.changes);
        EXPECT_EQ(r.*e.value, e.stored);
    }
    PortRecord r{true, 14400, 1, 7, 2, 1};
    // Texts and names must keep the same order, because they are matched by position. The changed
    // flag is not among them.
    EXPECT_EQ(PortValueTexts(r), (std::vector<std::string>{"14400", "1", "7", "2", "1"}));
    EXPECT_EQ(PortValueNames(), (std::vector<std::string>{"BaudRate", "Parity", "ByteSize", "StopBits", "FlowControl"}));
    // The port name goes into the key with its colon. Each doubled backslash in the literal is a
    // single one in the key.
    EXPECT_EQ(SerialPortKey("COM1:"), "Device\\COM1:\\ConnectionParameters\\Serial");
}

}  // namespace
