// The update run against a scripted camera on a stepped clock: the log of a whole network and a
// whole serial run line by line with its colours, the commands the camera was sent, and one table
// of the ways a run ends early, each ending in the clean-up with the window usable again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "programs/flasher/flashrun.h"
#include "programs/flasher/tests/flasher_testing.h"

namespace {

using namespace flashertest;
using cvflasher::FirmwarePart;
using Strings = std::vector<std::string>;

// Sets up a network run with only the kernel chosen; a test changes what it is about and then
// calls run(). The members are public because the lambdas of the failure table, which are not part
// of the class, change them.
class FlashRunTest : public ::testing::Test {
public:
    void SetUp() override {
        char templ[] = "/tmp/flasher-run-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
        reg = write("reg.bin", "SIMFW REG 1.1.0.7");
        kernel = write("kernel.bin", "SIMFW KERNEL 1.1.0.7");
        btl = write("btl.bin", "SIMFW BOOT 1.1.0.7");
        request.entry = "cam1 : 127.0.0.2";
        request.user = request.password = "qvx";
        use(FirmwarePart::Kernel, kernel);
    }
    // Runs even when SetUp stopped at its assertion; m_dir is then empty and nothing is removed.
    // The error_code form keeps a failed removal from throwing out of the fixture.
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string dir() const { return m_dir; }
    // A second call for the same part replaces its path, which is how the failure table swaps the
    // good kernel for a missing one. It does not turn a box off, so the kernel stays chosen in
    // these tests.
    void use(FirmwarePart part, const std::string& path) {
        request.load[static_cast<int>(part)] = true;
        request.paths[static_cast<int>(part)] = path;
    }
    bool run() { return cvflasher::RunUpdate(camera, host, request); }

    // Declared before the camera and the host: members are built in this order and destroyed in
    // reverse, so the stepped clock is in place for their whole life.
    ManualClockScope clockScope;
    // A test that sets no states gets the default script, which finishes a kernel flash in three
    // queries, as the commands expected by EndlessReboot and ResetWithoutRestart show.
    ScriptedCamera camera;
    RecordingHost host;
    cvflasher::RunRequest request;
    std::string reg, kernel, btl;

private:
    std::string m_dir;
};

std::vector<Line> flashLines(const Strings& stateMessages) {
    std::vector<Line> out = {green("Send command to update the flash..."),
                             green("Flash update can take several minutes, please be patient..."),
                             green("Initialize update task...")};
    for (const std::string& m : stateMessages) out.push_back(green(m));
    return out;
}

void append(std::vector<Line>& to, const std::vector<Line>& more) { to.insert(to.end(), more.begin(), more.end()); }

TEST_F(FlashRunTest, NetworkRunFlashesOnceResetsAndReconnects) {
    use(FirmwarePart::Registry, reg);
    // Six answers but five messages: the repeated EFU_REGTOMEM is queried again and not logged
    // again. EFU_OK ends the polling, so the commands below hold exactly six queries.
    camera.states = {"EFU_REGTOMEM", "EFU_REGTOMEM", "EFU_REGWRITING", "EFU_VXWTOMEM", "EFU_VXWWRITING", "EFU_OK"};
    EXPECT_TRUE(run()) << "done";

    std::vector<Line> want = {green("Update camera 127.0.0.2"),
                              green("Connect to camera, take control, and take offline..."),
                              green("Send files to the camera...")};
    append(want, flashLines({"Reading registry file to memory...", "Writing registry to flash...",
                             "Reading kernel file to memory...", "Writing kernel to flash...", "Flash update complete"}));
    want.push_back(green("Resetting the camera, please wait..."));
    // The camera answers again 20 s after the reset: tries at 15, 17, 19 and 21 s.
    for (int i = 0; i < 4; ++i) want.push_back(green("Attempting to reconnect to camera..."));
    want.push_back(green("Camera is running version 1.1.0.7+FW"));
    want.push_back(green("Done."));
    EXPECT_EQ(host.log, want);

    Strings commands = {"CONTROL", "OFFLINE", "FLASHUPDATE"};
    commands.insert(commands.end(), 6, "FLASHUPDATE ?");
    commands.push_back("RESET HARD");
    EXPECT_EQ(camera.commands, commands);
    EXPECT_EQ(camera.sends, (std::vector<Strings>{{reg, kernel}}));  // one transfer, registry first
    EXPECT_EQ(camera.connectedAs, "qvx/qvx");
    EXPECT_EQ(host.events, (Strings{"busy", "confirm 127.0.0.2", "idle"}));
    EXPECT_EQ(host.confirmed, (Strings{reg, kernel}));
    EXPECT_TRUE(camera.released);
    EXPECT_FALSE(camera.holdsDevice());
}

// In a serial run each file has a transfer of its own, so sending, FLASHUPDATE and its query
// repeat for registry, kernel and bootloader, while CONTROL, OFFLINE and RESET HARD are sent once
// for the whole run.
TEST_F(FlashRunTest, SerialRunSendsEachFileWithItsOwnFlashAndOneProgressDialog) {
    request.entry = "COM3:";
    request.confirmed = true;  // as the command line runs it: nobody is asked
    use(FirmwarePart::Registry, reg);
    use(FirmwarePart::Bootloader, btl);
    // The single scripted answer serves all three flashes: each asks once, hears EFU_OK and moves
    // on, which gives three pairs of FLASHUPDATE and its query.
    camera.states = {"EFU_OK"};
    run();

    EXPECT_EQ(camera.sends, (std::vector<Strings>{{reg}, {kernel}, {btl}}));
    EXPECT_TRUE(camera.serialPrepared);
    Strings commands = {"CONTROL", "OFFLINE"};
    for (int i = 0; i < 3; ++i) {
        commands.push_back("FLASHUPDATE");
        commands.push_back("FLASHUPDATE ?");
    }
    commands.push_back("RESET HARD");
    EXPECT_EQ(camera.commands, commands);
    // No "confirm" appears because request.confirmed is set. The dialog opens once before the
    // first file and closes once after the last, not once per file.
    EXPECT_EQ(host.events, (Strings{"busy", "progress shown", "watch", "progress " + reg, "progress " + kernel,
                                    "progress " + btl, "progress closed", "idle"}));
    EXPECT_EQ(host.log.front(), green("Update camera COM3:"));
    EXPECT_EQ(host.log.back(), green("Done."));
}

TEST_F(FlashRunTest, ReconnectTriesKeepTheirSchedule) {
    camera.rebootMs = -1;
    run();
    const std::int64_t reset = camera.resetAt();
    // Both assertions have to stop the test: without a reset the times below mean nothing, and
    // front() and back() on an empty list are undefined.
    ASSERT_GE(reset, 0);
    ASSERT_FALSE(camera.reconnectTries.empty());
    // These are bounds, not exact times, so the duration of a single try may change without
    // breaking the test. The last try may still start at the give-up time itself.
    EXPECT_GE(camera.reconnectTries.front(), reset + cvflasher::kFirstTryMs);
    for (size_t i = 1; i < camera.reconnectTries.size(); ++i)
        EXPECT_GE(camera.reconnectTries[i] - camera.reconnectTries[i - 1], cvflasher::kTryGapMs);
    EXPECT_LE(camera.reconnectTries.back(), reset + cvflasher::kGiveUpMs);
}

// One way a run ends early: what the script changes, the commands the camera saw, and the lines
// the log ends with.
struct FailureCase {
    const char* name;
    // Called in the test body after SetUp, so it may use the folder and files made there. The
    // table itself is built before the first test starts, when no fixture exists yet.
    std::function<void(FlashRunTest&)> arrange;
    // This is the complete list, so one command too many fails the case, whereas the log is
    // compared only at its end. An empty list means the run stopped before it sent CONTROL.
    Strings commands;
    std::vector<Line> tail;
};

// This constant and the two lines defined after it must stay above kFailures: objects at namespace
// scope in one source file are initialised in the order of their definition, and the table copies
// them.
const Strings kTakeOver = {"CONTROL", "OFFLINE"};
// Ends the cases where the camera is off line and no part was written. Cases that fail at CONTROL
// or OFFLINE end with their own abort message instead.
const Line kNothingWritten =
    red("Nothing was written to the flash. The camera stays off line until it is reset (or set on line by other means).");
// The camera went quiet while it flashed the kernel: it may be written or not.
const Line kKernelUnknown =
    red("Whether the kernel was written is not known: the camera did not tell how its flash update ended. The camera "
        "stays off line until it is reset (or set on line by other means).");
// Returns a new list instead of extending head, so calls can be nested inside the table's
// initialisers and kTakeOver stays as it is.
Strings after(const Strings& head, const Strings& more) {
    Strings all = head;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FlashRunFailures : public FlashRunTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FlashRunFailures, EndInTheCleanUpWithTheirMessages) {
    const FailureCase& c = GetParam();
    c.arrange(*this);
    EXPECT_FALSE(run()) << "a run that ends early is not done";
    EXPECT_EQ(camera.commands, c.commands);
    // Guards the next line: with a log shorter than the tail, end() minus the tail's size would
    // point before the beginning.
    ASSERT_GE(host.log.size(), c.tail.size());
    EXPECT_EQ(std::vector<Line>(host.log.end() - static_cast<long>(c.tail.size()), host.log.end()), c.tail);
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.back(), "idle");
    EXPECT_TRUE(camera.released);
    EXPECT_FALSE(camera.holdsDevice());
    // The counts must agree whether the dialog opened or not: 0 and 0 in a network row, 1 and 1 in
    // a serial row whose transfer breaks off, so an early end cannot leave the dialog standing.
    const size_t shown = std::count(host.events.begin(), host.events.end(), "progress shown");
    EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "progress closed"), static_cast<long>(shown));
}

// An acknowledged command can still fail the run: in ControlAnsweredOkay the camera replies, but
// "OKAY" does not count as success, so the reply is logged and the run stops. In NoFinalState the
// number of queries comes from the two constants, 600000 ms / 500 ms = 1200, and follows them when
// they change.
const FailureCase kFailures[] = {
    {"NoDevice", [](FlashRunTest& t) { t.camera.present = false; }, {}, {red("No device at 127.0.0.2")}},
    // a static address where no camera answers: said so, nothing is sent
    {"NoAnswerAtTheAddress", [](FlashRunTest& t) { t.camera.answers = false; }, {},
     {red("No camera answered at 127.0.0.2")}},
    {"ControlRefused", [](FlashRunTest& t) { t.camera.refused.insert("CONTROL"); }, {"CONTROL"},
     {red("Error sending command CONTROL to camera"), red("Cannot take control of the camera, update aborted!")}},
    {"ControlAnsweredOkay", [](FlashRunTest& t) { t.camera.status["CONTROL"] = "OKAY"; }, {"CONTROL"},
     {yellow("!CONTROL OKAY"), red("Cannot take control of the camera, update aborted!")}},
    {"OfflineRefused", [](FlashRunTest& t) { t.camera.refused.insert("OFFLINE"); }, kTakeOver,
     {red("Error sending command OFFLINE to camera"), red("Cannot take camera offline, update aborted!")}},
    {"StaysOnline", [](FlashRunTest& t) { t.camera.ignoresOffline = true; }, kTakeOver,
     {red("Camera did not go offline, update aborted!")}},
    {"KernelMissing", [](FlashRunTest& t) { t.use(FirmwarePart::Kernel, t.dir() + "/none.bin"); }, {},
     {green("Update camera 127.0.0.2"), red("Kernel file does not exist! aborting...")}},
    {"KernelIsAFolder", [](FlashRunTest& t) { t.use(FirmwarePart::Kernel, t.dir()); }, {},
     {red("Kernel file is not a usable firmware file! aborting...")}},
    {"RegistryEmpty", [](FlashRunTest& t) { t.use(FirmwarePart::Registry, t.write("empty.bin", "")); }, {},
     {red("Registry file is not a usable firmware file! aborting...")}},
    {"BootloaderOversized",
     [](FlashRunTest& t) {
         const std::string big = t.write("big.bin", "x");
         std::filesystem::resize_file(big, cvflasher::kMaxFirmwareBytes + 1);  // sparse
         t.use(FirmwarePart::Bootloader, big);
     },
     {}, {red("Bootloader file is not a usable firmware file! aborting...")}},
    {"NotConfirmed", [](FlashRunTest& t) { t.host.answer = false; }, {}, {red("Update cancelled.")}},
    // A serial transfer that breaks off: why (the object model's words), what the flash holds and
    // what the camera needs now.
    {"SerialTransferFails",
     [](FlashRunTest& t) {
         t.request.entry = "COM3:";
         t.use(FirmwarePart::Registry, t.reg);
         // Transfers are counted from 0, so this breaks the first one, the registry's. No
         // FLASHUPDATE has been sent by then, which is why the last line can say that nothing was
         // written.
         t.camera.failingSend = 0;
         t.camera.sendError = "Failed to transfer file reg.bin: a stray cancel byte came over the line (line noise)";
     },
     kTakeOver,
     {green("Send files to the camera..."), red("Transfer cancelled"),
      red("Failed to transfer file reg.bin: a stray cancel byte came over the line (line noise)"), kNothingWritten}},
    {"SecondSerialTransferFails",
     [](FlashRunTest& t) {
         t.request.entry = "COM3:";
         t.use(FirmwarePart::Registry, t.reg);
         t.use(FirmwarePart::Bootloader, t.btl);
         t.camera.states = {"EFU_OK"};
         // Transfer 0, the registry, goes through and is flashed with one query; transfer 1, the
         // kernel, breaks, and the bootloader is not tried. The message therefore names one part
         // as written and two to load again.
         t.camera.failingSend = 1;
     },
     after(kTakeOver, {"FLASHUPDATE", "FLASHUPDATE ?"}),
     {green("Flash update complete"), red("Transfer cancelled"), red("Link closed"),
      red("The registry was written to the flash but is not running yet; the kernel and the bootloader were not "
          "written. The camera stays off line until it is reset (or set on line by other means). Reset the camera "
          "to start what was written, then update it with the kernel and the bootloader again.")}},
    {"BootloaderTransferFails",
     [](FlashRunTest& t) {
         t.request.entry = "COM3:";
         t.use(FirmwarePart::Bootloader, t.btl);
         t.camera.states = {"EFU_OK"};
         // Without the registry the count shifts: transfer 0 is the kernel and transfer 1 the
         // bootloader, so the same index leads to a different message than in the row above.
         t.camera.failingSend = 1;
     },
     after(kTakeOver, {"FLASHUPDATE", "FLASHUPDATE ?"}),
     {green("Flash update complete"), red("Transfer cancelled"), red("Link closed"),
      red("The kernel was written to the flash but is not running yet; the bootloader was not written. The camera "
          "stays off line until it is reset (or set on line by other means). Reset the camera to start what was "
          "written, then update it with the bootloader again.")}},
    // A network camera without an FTP receiver: the cause, what gives a simulated camera one (the
    // one beside the running program), and that the camera holds nothing new.
    {"NoFtpReceiver",
     [](FlashRunTest& t) {
         // The path in the expected remedy is worked out from the location of the running test
         // program, so the row holds in whichever folder the tests are built.
         t.camera.failingSend = 0;
         t.camera.sendError =
             "Failed to connect FTP to cam1(127.0.0.2): nothing accepts connections on its FTP port 21 (no FTP receiver)";
     },
     kTakeOver,
     {red("Error sending files to camera  - 80040D44 : Failed to connect FTP to cam1(127.0.0.2): nothing accepts "
          "connections on its FTP port 21 (no FTP receiver)"),
      red("The camera has no FTP receiver, so it cannot take firmware over the network. A simulated camera has one "
          "only when it may open port 21: give it the right with \"sudo setcap cap_net_bind_service=+ep " +
          cvflasher::CamsimBeside(cvflasher::RunningProgramPath()) +
          "\" (again each time that file is built or installed anew) and start it again."),
      kNothingWritten}},
    {"FlashUpdateRefused", [](FlashRunTest& t) { t.camera.refused.insert("FLASHUPDATE"); },
     after(kTakeOver, {"FLASHUPDATE"}),
     {red("Error sending command FLASHUPDATE to camera"), red("Failed to issue command to update the flash, aborted!"),
      kNothingWritten}},
    {"QueryRefused", [](FlashRunTest& t) { t.camera.refused.insert("FLASHUPDATE ?"); },
     after(kTakeOver, {"FLASHUPDATE", "FLASHUPDATE ?"}),
     {red("Error sending command FLASHUPDATE ? to camera"), red("Failed to read update status, aborting!"),
      kKernelUnknown}},
    {"FlashError", [](FlashRunTest& t) { t.camera.states = {"EFU_VXWTOMEM", "EFU_ERROR"}; },
     after(kTakeOver, {"FLASHUPDATE", "FLASHUPDATE ?", "FLASHUPDATE ?"}),
     {green("Reading kernel file to memory..."), red("Error occurred updating the flash!"), kNothingWritten}},
    // Kernel and bootloader in one network transfer: the kernel's writing ended, the bootloader's failed.
    {"BootloaderFlashErrorAfterTheKernel",
     [](FlashRunTest& t) {
         t.use(FirmwarePart::Bootloader, t.btl);
         // The bootloader states after EFU_VXWWRITING show that the kernel's writing ended, so the
         // error counts against the bootloader alone. In FlashError the error comes while the
         // kernel is only being read to memory, and nothing counts as written.
         t.camera.states = {"EFU_VXWTOMEM", "EFU_VXWWRITING", "EFU_BTLTOMEM", "EFU_BTLWRITING", "EFU_ERROR"};
     },
     after(kTakeOver, after({"FLASHUPDATE"}, Strings(5, "FLASHUPDATE ?"))),
     {green("Writing bootloader to flash..."), red("Error occurred updating the flash!"),
      red("The kernel was written to the flash but is not running yet; the bootloader was not written. The camera "
          "stays off line until it is reset (or set on line by other means). Reset the camera to start what was "
          "written, then update it with the bootloader again.")}},
    {"NoFinalState",
     [](FlashRunTest& t) { t.camera.states = {"EFU_VXWTOMEM", "EFU_OK x", "READY", "EFU_VXWTOMEM"}; },
     // one query every 500 ms for 10 minutes
     after(kTakeOver, after({"FLASHUPDATE"}, Strings(cvflasher::kPollLimitMs / cvflasher::kPollPassMs, "FLASHUPDATE ?"))),
     {green("Reading kernel file to memory..."), red("No flash update result after 10 minutes, aborting!"),
      kKernelUnknown}},
    {"EndlessReboot", [](FlashRunTest& t) { t.camera.rebootMs = -1; },
     after(kTakeOver, {"FLASHUPDATE", "FLASHUPDATE ?", "FLASHUPDATE ?", "FLASHUPDATE ?", "RESET HARD"}),
     {green("Attempting to reconnect to camera..."),
      red("The camera did not answer again after the reset: the update is not confirmed.")}},
    // the reset acknowledged, but the camera never restarted: still off line, on its old firmware
    {"ResetWithoutRestart",
     [](FlashRunTest& t) {
         t.camera.resetIgnored = true;
         // The camera answers again without delay and gives the same version line as a good run,
         // so that line alone is no proof of a restart. The run must still end as failed.
         t.camera.rebootMs = 0;
     },
     after(kTakeOver, {"FLASHUPDATE", "FLASHUPDATE ?", "FLASHUPDATE ?", "FLASHUPDATE ?", "RESET HARD"}),
     {green("Camera is running version 1.1.0.7+FW"),
      red("The camera did not restart: the new firmware is not running, update failed!"),
      red("The kernel was written to the flash but is not running yet. The camera stays off line until it is reset (or "
          "set on line by other means). Reset the camera to start what was written.")}},
};

// The lambda makes the case name part of the test's name. gtest takes only letters, digits and
// underscores there and wants the names unique, so a new row has to keep to that.
INSTANTIATE_TEST_SUITE_P(Table, FlashRunFailures, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A serial transfer the ending program stopped: its progress window goes at once, before the run
// waits for the camera to take ONLINE, which it then tells beyond the window.
TEST_F(FlashRunTest, ATransferStoppedForTheProgramsEndClosesItsProgressBeforeOnline) {
    // Writes the camera's commands into the host's event list, so that dialog events and commands
    // form one sequence whose order can be compared. The pointer has to be set before the run,
    // because commandSend writes through it.
    struct SeenCamera : ScriptedCamera {
        std::vector<std::string>* events = nullptr;
        void commandSend(const std::string& command, int timeoutMs) override {
            events->push_back("command " + command);
            ScriptedCamera::commandSend(command, timeoutMs);
        }
    } seen;
    seen.events = &host.events;
    seen.failingSend = 0;
    request.entry = "COM3:";
    request.confirmed = true;
    // Set from the start, yet the run still takes the camera over and begins the transfer. After
    // the failed send it turns back with ONLINE and RELEASE, instead of leaving the camera off
    // line as in SerialTransferFails.
    host.ending = true;
    EXPECT_FALSE(cvflasher::RunUpdate(seen, host, request));
    const std::string back = "The update was stopped as the program ends: the camera is on line again, with its "
                             "firmware unchanged.";
    EXPECT_EQ(host.events, (Strings{"busy", "command CONTROL", "command OFFLINE", "progress shown", "watch",
                                    "progress " + kernel, "progress closed", "command ONLINE", "command RELEASE",
                                    "told " + back, "idle"}));
    EXPECT_EQ(host.log.back(), green(back));
}

// ONLINE sent as the program ends, answered with a status line that picked up a stray byte in
// front of its "!" (NUL, a control byte, noise): the camera took it, so the run gives up control
// and says the camera is on line again.
TEST_F(FlashRunTest, AnOnlineAnsweredBehindAStrayByteIsTakenAsAnswered) {
    const std::string back = "The update was stopped as the program ends: the camera is on line again, with its "
                             "firmware unchanged.";
    // The NUL is built with a count because std::string("\0") would stop at the terminator and
    // give an empty string, with no stray byte in it.
    for (const std::string stray : {std::string(1, '\0'), std::string("\x06"), std::string("\xff")}) {
        // Names the byte in a failure message. Without the step through unsigned char, 0xff would
        // print as -1 where char is signed.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(stray[0])));
        ScriptedCamera camera;
        camera.failingSend = 0;
        camera.noise["ONLINE"] = stray;
        RecordingHost seen;
        seen.ending = true;
        request.entry = "COM3:";
        request.confirmed = true;
        EXPECT_FALSE(cvflasher::RunUpdate(camera, seen, request));
        // RELEASE behind ONLINE shows that the answer was accepted in spite of the stray byte in
        // front of it.
        EXPECT_EQ(camera.commands, (Strings{"CONTROL", "OFFLINE", "ONLINE", "RELEASE"}));
        ASSERT_FALSE(seen.log.empty());
        EXPECT_EQ(seen.log.back(), green(back));
    }
}

// The state line that changes the state shows once; the failed phase names its error.
TEST_F(FlashRunTest, PhaseErrorShowsTextNumberAndDescription) {
    struct BrokenConnect : ScriptedCamera {
        void connect(const std::string&, const std::string&) override {
            // The number is too large for a signed 32-bit value, so the cast turns 0x80040D40 into
            // -2147218112. The log has to show it as the eight hex digits 80040D40 again.
            throw nvforms::RuntimeError(static_cast<std::int32_t>(0x80040D40u), "Could not open the link");
        }
    } broken;
    cvflasher::RunUpdate(broken, host, request);
    EXPECT_EQ(host.log.back(), red("Error communicating to camera  - 80040D40 : Could not open the link"));
    EXPECT_TRUE(broken.commands.empty());
}

}  // namespace
