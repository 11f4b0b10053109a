// The decisions of the utility without a window, as tables: the static address check, the
// firmware file checks, the enabling rule, the camera list's entry texts, the command line, the
// flash-state words and the reconnect schedule on a stepped clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "programs/flasher/flashlogic.h"
#include "programs/flasher/tests/flasher_testing.h"

namespace {

using namespace cvflasher;

TEST(IsValidIP, TakesFourPiecesOfOneToThreeDigitsUpTo255) {
    struct Case {
        const char* text;
        bool valid;
    } const cases[] = {
        {"192.0.2.10", true},    {"0.0.0.0", true},        {"255.255.255.255", true}, {"010.0.2.001", true},
        {"192.0.2", false},      {"192.0.2.10.1", false},  {"192.0.2.256", false},    {"192.0.abc.10", false},
        {"192.0..10", false},    {"", false},              {"1.2.3.-4", false},       {"1.2.3.+4", false},
        {"1.2.3. 4", false},     {"1.2.3.4 ", false},      {"&H10.0.0.1", false},     {"1.2.3.0004", false},
        {"1.2.3.4e0", false},    {"...", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidIP(c.text), c.valid) << '"' << c.text << '"';
}

TEST(CheckFirmwareFile, TakesOnlyNonEmptyRegularFilesUpToTheLimit) {
    char templ[] = "/tmp/flasher-files-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string dir = templ;
    auto make = [&](const char* name, std::uintmax_t size) {
        const std::string path = dir + "/" + name;
        // The temporary stream closes at the end of this statement, so the byte is in the file
        // before resize_file sets the length: cut to 0 for empty.bin, or grown to the limit
        // without writing the data out.
        std::ofstream(path, std::ios::binary).put('x');
        std::filesystem::resize_file(path, size);
        return path;
    };
    const std::string good = make("good.bin", 1), atLimit = make("limit.bin", kMaxFirmwareBytes),
                      over = make("over.bin", kMaxFirmwareBytes + 1), empty = make("empty.bin", 0);
    const std::string link = dir + "/link.bin";
    std::filesystem::create_symlink(good, link);
    // Missing is kept for paths that name nothing, the empty path among them. The folder and
    // /dev/null exist but are not regular files, so they count as unusable. The link counts by its
    // target, a regular file of one byte.
    struct Case {
        std::string path;
        FileCheck want;
    } const cases[] = {
        {good, FileCheck::Usable},   {atLimit, FileCheck::Usable},    {link, FileCheck::Usable},
        {over, FileCheck::Unusable}, {empty, FileCheck::Unusable},    {dir, FileCheck::Unusable},
        {"/dev/null", FileCheck::Unusable}, {dir + "/none.bin", FileCheck::Missing}, {"", FileCheck::Missing},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckFirmwareFile(c.path), c.want) << c.path;
    std::filesystem::remove_all(dir);
}

TEST(DecideControls, FollowsTheCameraVersionTheBoxesAndTheFiles) {
    struct Case {
        const char* name;
        bool selected;
        std::optional<std::string> version;
        int reg, kernel, btl;
        bool usable;  // every path names a usable file
        bool btlEnabled, btlCleared, update;
    } const cases[] = {
        // first start: no camera, kernel box on, no paths
        {"first start", false, std::nullopt, 0, 1, 1, false, false, true, false},
        {"no camera, files ready", false, std::nullopt, 0, 1, 0, true, false, true, false},
        {"1.0.0.58", true, "1.0.0.58", 0, 1, 1, true, false, true, true},
        {"1.0.0.59", true, "1.0.0.59", 0, 1, 1, true, true, false, true},
        {"1.1.0.0", true, "1.1.0.0", 1, 1, 1, true, true, false, true},
        {"2.0", true, "2.0", 0, 1, 1, true, false, true, true},
        {"fourth piece not a number", true, "1.0.0.x", 0, 1, 0, true, false, true, true},
        {"version unreadable", true, std::nullopt, 0, 1, 0, true, false, true, true},
        {"bootloader path missing", true, "1.1.0.0", 0, 1, 1, false, true, false, false},
        {"kernel path missing", true, "1.1.0.0", 0, 1, 0, false, true, false, false},
        {"all boxes off", true, "1.1.0.0", 0, 0, 0, true, true, false, false},
        {"only the cleared bootloader on", true, "1.0.0.58", 0, 0, 1, true, false, true, false},
    };
    for (const Case& c : cases) {
        ControlsInput in;
        in.cameraSelected = c.selected;
        in.version = c.version;
        in.load[0] = c.reg;
        in.load[1] = c.kernel;
        in.load[2] = c.btl;
        for (bool& u : in.usable) u = c.usable;
        const ControlsDecision d = DecideControls(in);
        EXPECT_EQ(d.bootloaderEnabled, c.btlEnabled) << c.name;
        EXPECT_EQ(d.clearBootloader, c.btlCleared) << c.name;
        EXPECT_EQ(d.updateEnabled, c.update) << c.name;
    }
}

// An entry is a bare name or "name : address". AddressOfEntry gives the part behind the separator,
// or the whole text when there is none. The colon of a serial port belongs to its address and
// name, and only the stored form drops it: "COM1:" is stored as "COM1".
TEST(CameraEntries, AddressNameAndStoredName) {
    struct Case {
        const char* entry;
        const char* address;
        bool serial;
        const char* name;    // IsSelectedCamera compares this
        const char* stored;  // "LastCameraUsed" stores this
    } const cases[] = {
        {"<Static IP Address>", "<Static IP Address>", false, "<Static IP Address>", "<Static IP Address>"},
        {"COM1:", "COM1:", true, "COM1:", "COM1"},
        {"cam7 : 192.0.2.7", "192.0.2.7", false, "cam7", "cam7"},
        // a static address is known and stored by its address, never by the placeholder
        {"<Static IP Address> : 192.0.2.9", "192.0.2.9", false, "192.0.2.9", "192.0.2.9"},
    };
    for (const Case& c : cases) {
        const EntryAddress a = AddressOfEntry(c.entry);
        EXPECT_EQ(a.address, c.address) << c.entry;
        EXPECT_EQ(a.serial, c.serial) << c.entry;
        EXPECT_EQ(NameOfEntry(c.entry), c.name) << c.entry;
        EXPECT_EQ(StoredNameOfEntry(c.entry), c.stored) << c.entry;
    }
    // The load's choice keeps blanks: a network entry never matches its trimmed name.
    EXPECT_TRUE(EntryMatchesStoredName("COM1:", "COM1"));
    EXPECT_FALSE(EntryMatchesStoredName("cam7 : 192.0.2.7", "cam7"));
    EXPECT_TRUE(EntryMatchesStoredName("<Static IP Address> : 192.0.2.9", "192.0.2.9"));
    // The placeholder in front of the address must not match, or one stored placeholder would fit
    // static entries of different addresses alike.
    EXPECT_FALSE(EntryMatchesStoredName("<Static IP Address> : 192.0.2.9", "<Static IP Address>"));
    // a placeholder stored by an earlier version chooses nothing (it named no address)
    EXPECT_FALSE(EntryMatchesStoredName("<Static IP Address>", "<Static IP Address>"));
}

// Parts are checked in the order registry, kernel, bootloader, and only where the box is on: the
// first row passes with two empty paths since their boxes are off. With kernel and bootloader both
// bad, the kernel is the one reported.
TEST(FilesProblem, NamesTheFirstChosenFileThatCannotBeSent) {
    char templ[] = "/tmp/flasher-problem-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string dir = templ;
    const std::string good = dir + "/good.bin", empty = dir + "/empty.bin", none = dir + "/none.bin";
    std::ofstream(good, std::ios::binary) << "SIMFW KERNEL 6.0.0.1\r\n";
    std::ofstream(empty, std::ios::binary).flush();
    struct Case {
        int load[kFirmwarePartCount];
        std::string paths[kFirmwarePartCount];
        std::string problem;
    };
    // The table comes after the paths because its expected texts contain the temporary folder's
    // name. An empty path on a chosen part counts as missing, which leaves the last message ending
    // in the blank after its colon.
    const Case cases[] = {
        {{0, 1, 0}, {"", good, ""}, ""},
        {{0, 0, 0}, {good, good, good}, "No firmware file is chosen to load"},
        {{1, 1, 0}, {none, good, ""}, "Registry file does not exist: " + none},
        {{0, 1, 1}, {"", empty, none}, "Kernel file is not a usable firmware file: " + empty},
        {{0, 1, 1}, {"", good, ""}, "Bootloader file does not exist: "},
    };
    for (const Case& c : cases) EXPECT_EQ(FilesProblem(c.load, c.paths), c.problem);
    std::filesystem::remove_all(dir);
}

// Box options are kept in the order given, repeats included, and not folded into a final value:
// "-NOREG -DOREG" yields registry 0 and then registry 1.
TEST(CommandLine, TokensAreUpperCasedAndMatchedWhole) {
    using Boxes = std::vector<std::pair<FirmwarePart, int>>;
    struct Case {
        const char* line;
        bool empty;
        Boxes boxes;
        bool quit;
        // No value and an empty value differ: nullopt means no "-CAM" had a token behind it, ""
        // means that token was empty. The line "-quit  -CAM  cam7" splits at each blank into
        // -QUIT, "", -CAM, "", CAM7, so the name is "" and CAM7 is left over as an unknown token
        // that sets nothing.
        std::optional<std::string> camera;
    } const cases[] = {
        {"", true, {}, false, std::nullopt},
        {"-dokernel -cam com1:", false, {{FirmwarePart::Kernel, 1}}, false, "COM1:"},
        {"-NOREG -DOREG -NOKERNEL -DOBTL -NOBTL", false,
         {{FirmwarePart::Registry, 0}, {FirmwarePart::Registry, 1}, {FirmwarePart::Kernel, 0},
          {FirmwarePart::Bootloader, 1}, {FirmwarePart::Bootloader, 0}},
         false, std::nullopt},
        {"-QUIT", false, {}, true, std::nullopt},
        {"-quit  -CAM  cam7", false, {}, true, ""},  // doubled blanks: "-CAM" takes the empty token
        {"-CAM cam7 -CAM", false, {}, false, "CAM7"},          // "-CAM" last names nobody
        {"-CAM", false, {}, false, std::nullopt},
        {"-cam -quit", false, {}, false, "-QUIT"},               // the next token is the name, whatever it is
        {"-DOKERNELS DOKERNEL /QUIT -NOKERNEL=1", false, {}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const CommandLine cl = ParseCommandLine(c.line);
        EXPECT_EQ(cl.empty, c.empty) << c.line;
        Boxes got;
        for (const BoxOption& b : cl.boxes) got.emplace_back(b.part, b.value);
        EXPECT_EQ(got, c.boxes) << c.line;
        EXPECT_EQ(cl.quit, c.quit) << c.line;
        EXPECT_EQ(cl.camera, c.camera) << c.line;
    }
    // Joining puts one blank between arguments and leaves their case alone. A second blank would
    // give the parser an empty token, which "-CAM" would take as its name.
    EXPECT_EQ(JoinArguments({"-cam", "com1:", "-QUIT"}), "-cam com1: -QUIT");
}

TEST(FlashStateFilter, ShowsChangesOnlyAndIgnoresOtherLines) {
    struct Step {
        const char* line;
        std::optional<FlashState> shown;
    } const steps[] = {
        {"EFU_INIT", std::nullopt},                   // the starting word: silent
        {"EFU_REGTOMEM", FlashState::RegToMem},
        {"EFU_REGTOMEM", std::nullopt},               // a repeat shows once
        {"!FLASHUPDATE OK", std::nullopt},            // not a state line
        {"READY", std::nullopt},
        {"efu_regwriting", std::nullopt},             // case counts
        {"EFU_REGWRITING", FlashState::RegWriting},
        {"EFU_OK x", FlashState::Other},              // a new word, but no state of the table
        {"EFU_VXWTOMEM", FlashState::VxwToMem},
        {"EFU_VXWWRITING", FlashState::VxwWriting},
        {"EFU_BTLTOMEM", FlashState::BtlToMem},
        {"EFU_BTLWRITING", FlashState::BtlWriting},
        {"EFU_ERROR", FlashState::Error},
        {"EFU_OK", FlashState::Ok},
    };
    // One filter goes through the whole table, so a row depends on those before it: the second
    // EFU_REGTOMEM is silent only because the first has just been shown. Adding or moving a row
    // can change what later rows must expect.
    FlashStateFilter filter;
    for (const Step& s : steps) EXPECT_EQ(filter.feed(s.line), s.shown) << s.line;
    EXPECT_STREQ(FlashStateMessage(FlashState::Other), "");
    EXPECT_STREQ(FlashStateMessage(FlashState::BtlWriting), "Writing bootloader to flash...");
}

// The simulated camera a remedy names is the one beside the program: in an installed prefix the
// prefix's, not a build tree's.
TEST(CamsimBeside, IsInTheProgramsFolder) {
    EXPECT_EQ(CamsimBeside("/opt/norvale/bin/cv_flasher"), "/opt/norvale/bin/camsim");
    EXPECT_EQ(CamsimBeside("/home/u/clone/build/bin/cv_flasher"), "/home/u/clone/build/bin/camsim");
    EXPECT_EQ(CamsimBeside(""), "camsim");
    EXPECT_NE(NoFtpReceiverRemedy("/opt/norvale/bin/camsim").find("setcap cap_net_bind_service=+ep /opt/norvale/bin/camsim\""),
              std::string::npos);
}

// Tries that each take 3 s (as a real one does) on a stepped clock, starting at the reset.
TEST(ReconnectSchedule, FirstTryAfter15sTriesApartNoneAfter45s) {
    // Times count from the reset. A try at 15000 ends at 18000 and the next starts 2000 later, at
    // 20000, so the starts lie 5000 apart. A start at exactly 45000 is still allowed, 50000 is
    // not. A schedule begun at 16000 tries at once and stops after 41000, since 46000 is past the
    // limit.
    struct Case {
        const char* name;
        int succeedsOnTry;  // 0: never
        std::int64_t startOffsetMs;  // clock time when the schedule starts, after the reset
        std::vector<std::int64_t> tries;
        // The last row would succeed on its first try, so its false shows that the limit is
        // checked before the first try as well.
        bool result;
    } const cases[] = {
        {"never", 0, 0, {15000, 20000, 25000, 30000, 35000, 40000, 45000}, false},
        {"third", 3, 0, {15000, 20000, 25000}, true},
        {"late start", 0, 16000, {16000, 21000, 26000, 31000, 36000, 41000}, false},
        {"past the limit", 1, 46000, {}, false},
    };
    for (const Case& c : cases) {
        flashertest::ManualClockScope scope;
        nvforms::ManualClock& clock = scope.clock();
        // Read before the offset is added, so the difference stands for time lost between the
        // reset and the start of the schedule. The tries are noted relative to it, which makes the
        // clock's starting value irrelevant.
        const std::int64_t reset = clock.now();
        clock.advance(c.startOffsetMs);
        std::vector<std::int64_t> tries;
        int announced = 0;
        ReconnectSteps steps;
        steps.announce = [&] { ++announced; };
        steps.tryOnce = [&] {
            // Noted before the clock moves, so the list holds when tries begin, not when they end.
            // It also makes size() the number of the current try, counted from 1, which is why
            // succeedsOnTry = 0 never matches.
            tries.push_back(clock.now() - reset);
            clock.advance(3000);
            return static_cast<int>(tries.size()) == c.succeedsOnTry;
        };
        EXPECT_EQ(RunReconnectSchedule(clock, reset, steps), c.result) << c.name;
        EXPECT_EQ(tries, c.tries) << c.name;
        EXPECT_EQ(announced, static_cast<int>(c.tries.size())) << c.name;
    }
}

}  // namespace
