/*
 * Answers the flasher's questions about text, files and timing with almost no state: the functions
 * work from their arguments and return a value, and only FlashStateFilter remembers something
 * between calls. Camera entries, versions, addresses and the command line all go through one
 * splitter that keeps empty pieces, and the callers rely on that. An update run takes its target
 * from AddressOfEntry, checks its files with CheckFirmwareFile, feeds polled lines to the filter
 * and ends in RunReconnectSchedule, which acts only through the clock and the steps it is handed.
 */
#include "programs/flasher/flashlogic.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "forms/core/clock.h"
#include "platform/nocase.h"

namespace cvflasher {
namespace {

// The result always holds at least one piece, so callers may use back() unchecked: "COM1:" gives
// "COM1" and "", and an empty text gives one empty piece. The pieces are views into s and must not
// outlive its characters.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

struct StateRow {
    const char* word;
    FlashState state;
    const char* message;
};
// The order in which a state line is tested.
constexpr StateRow kStates[] = {
    {"EFU_REGTOMEM", FlashState::RegToMem, "Reading registry file to memory..."},
    {"EFU_REGWRITING", FlashState::RegWriting, "Writing registry to flash..."},
    {"EFU_VXWTOMEM", FlashState::VxwToMem, "Reading kernel file to memory..."},
    {"EFU_VXWWRITING", FlashState::VxwWriting, "Writing kernel to flash..."},
    {"EFU_OK", FlashState::Ok, "Flash update complete"},
    {"EFU_ERROR", FlashState::Error, "Error occurred updating the flash!"},
    {"EFU_BTLTOMEM", FlashState::BtlToMem, "Reading bootloader file to memory..."},
    {"EFU_BTLWRITING", FlashState::BtlWriting, "Writing bootloader to flash..."},
};

}  // namespace

bool IsValidIP(std::string_view text) {
    const auto pieces = split(text, '.');
    if (pieces.size() != 4) return false;
    for (std::string_view p : pieces) {
        // Runs before the conversion so that from_chars, whose result is not checked, sees one to
        // three digits: it can neither fail nor overflow. Leading zeros pass, so "010" counts as
        // 10.
        if (p.size() > 3 || !isDigits(p)) return false;
        int v = 0;
        std::from_chars(p.data(), p.data() + p.size(), v);
        if (v > 255) return false;
    }
    return true;
}

FileCheck CheckFirmwareFile(const std::string& path) {
    struct stat st {};
    // Any failure of stat lands here, so a file in a folder that may not be searched is also
    // reported as Missing.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return FileCheck::Missing;
    if (!S_ISREG(st.st_mode) || st.st_size <= 0) return FileCheck::Unusable;
    // The cast is sound only after the test above has ruled out negative sizes. Exactly
    // kMaxFirmwareBytes still passes.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFirmwareBytes) return FileCheck::Unusable;
    return FileCheck::Usable;
}

bool BootloaderAllowed(const std::optional<std::string>& version) {
    if (!version) return false;
    const auto pieces = split(*version, '.');
    if (pieces.size() < 4) return false;
    // The fourth piece as a 16-bit whole number.
    const std::string_view fourth = pieces[3];
    int v = 0;
    const auto [end, ec] = std::from_chars(fourth.data(), fourth.data() + fourth.size(), v);
    // from_chars stops at the first character that is no digit, so the end test is what refuses
    // "58b". A leading minus is read as a sign.
    if (fourth.empty() || ec != std::errc() || end != fourth.data() + fourth.size() || v < -32768 || v > 32767)
        return false;
    const bool early = pieces[0] == "1" && pieces[1] == "0" && pieces[2] == "0";
    return !(early && v < 59);
}

ControlsDecision DecideControls(const ControlsInput& in) {
    // A part whose box is off never holds the update back; only a chosen part needs a usable file.
    auto ready = [&](FirmwarePart p) {
        const int i = static_cast<int>(p);
        return in.load[i] != 1 || in.usable[i];
    };
    ControlsDecision d;
    int bootloaderBox = in.load[static_cast<int>(FirmwarePart::Bootloader)];
    bool bootloaderReady = true;
    if (in.cameraSelected && BootloaderAllowed(in.version)) {
        d.bootloaderEnabled = true;
        bootloaderReady = ready(FirmwarePart::Bootloader);
    } else {
        // The input still holds the old box value, so the local copy is zeroed to match the box
        // about to be cleared. With only the bootloader chosen, Update is therefore disabled at
        // once, while a bad bootloader path cannot block the other parts.
        d.clearBootloader = true;
        bootloaderBox = 0;
    }
    const bool anyOn = in.load[static_cast<int>(FirmwarePart::Registry)] == 1 ||
                       in.load[static_cast<int>(FirmwarePart::Kernel)] == 1 || bootloaderBox == 1;
    d.updateEnabled = anyOn && in.cameraSelected && ready(FirmwarePart::Kernel) &&
                      ready(FirmwarePart::Registry) && bootloaderReady;
    return d;
}

std::string Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(' ');
    return std::string(s.substr(first, last - first + 1));
}

EntryAddress AddressOfEntry(std::string_view entry) {
    const auto pieces = split(entry, ':');
    std::string last = Trim(pieces.back());
    if (last.empty()) return {std::string(entry), true};
    return {std::move(last), false};
}

namespace {

// A static address entry is known by its address: the placeholder before it names no camera.
std::string staticAddressOr(std::string name, std::string_view entry) {
    if (name != kStaticEntry || entry.find(':') == std::string_view::npos) return name;
    return AddressOfEntry(entry).address;
}

}  // namespace

std::string NameOfEntry(std::string_view entry) {
    // Without " : " find gives npos and the whole entry is kept, so "COM1:" stays "COM1:" here
    // while StoredNameOfEntry cuts it to "COM1".
    return staticAddressOr(Trim(entry.substr(0, entry.find(" : "))), entry);
}

std::string StoredNameOfEntry(std::string_view entry) {
    return staticAddressOr(Trim(entry.substr(0, entry.find(':'))), entry);
}

std::string FilesProblem(const int load[kFirmwarePartCount], const std::string paths[kFirmwarePartCount]) {
    static constexpr const char* kNames[kFirmwarePartCount] = {"Registry", "Kernel", "Bootloader"};
    bool any = false;
    for (int i = 0; i < kFirmwarePartCount; ++i) {
        if (load[i] != 1) continue;
        any = true;
        switch (CheckFirmwareFile(paths[i])) {
        case FileCheck::Missing:
            return std::string(kNames[i]) + " file does not exist: " + paths[i];
        case FileCheck::Unusable:
            return std::string(kNames[i]) + " file is not a usable firmware file: " + paths[i];
        case FileCheck::Usable:
            break;
        }
    }
    return any ? std::string() : std::string("No firmware file is chosen to load");
}

bool EntryMatchesStoredName(std::string_view entry, std::string_view stored) {
    // rfind from position 0 tests only the start of the entry. A static entry without a colon has
    // no address yet and matches nothing, not even a stored placeholder.
    if (entry.rfind(kStaticEntry, 0) == 0)
        return entry.find(':') != std::string_view::npos && StoredNameOfEntry(entry) == stored;
    return entry.substr(0, entry.find(':')) == stored;
}

std::string JoinArguments(const std::vector<std::string>& args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) line += ' ';
        line += args[i];
    }
    return line;
}

CommandLine ParseCommandLine(std::string_view line) {
    CommandLine cl;
    if (line.empty()) return cl;
    cl.empty = false;
    struct BoxRow {
        const char* token;
        FirmwarePart part;
        int value;
    };
    static constexpr BoxRow kBoxes[] = {
        {"-NOREG", FirmwarePart::Registry, 0},     {"-DOREG", FirmwarePart::Registry, 1},
        {"-NOKERNEL", FirmwarePart::Kernel, 0},    {"-DOKERNEL", FirmwarePart::Kernel, 1},
        {"-NOBTL", FirmwarePart::Bootloader, 0},   {"-DOBTL", FirmwarePart::Bootloader, 1},
    };
    const auto tokens = split(line, ' ');
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string token = nvtext::toUpperAscii(tokens[i]);
        bool matched = false;
        for (const BoxRow& row : kBoxes) {
            if (token == row.token) {
                // Repeated or contradicting options are all recorded: "-NOREG -DOREG" leaves two
                // records, 0 and then 1, for the caller to apply.
                cl.boxes.push_back({row.part, row.value});
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (token == "-QUIT") {
            cl.quit = true;
        } else if (token == "-CAM" && i + 1 < tokens.size()) {
            // The increment consumes the name, so it is not tested as an option itself: "-CAM
            // -QUIT" asks for a camera "-QUIT" and leaves quit unset.
            cl.camera = nvtext::toUpperAscii(tokens[++i]);
        }
        // "-CAM" as the last token names nobody: the stored camera stays.
    }
    return cl;
}

const char* FlashStateMessage(FlashState state) {
    for (const StateRow& row : kStates)
        if (row.state == state) return row.message;
    return "";
}

std::string CamsimBeside(const std::string& programPath) {
    return (std::filesystem::path(programPath).parent_path() / "camsim").lexically_normal().string();
}

std::string RunningProgramPath() {
    std::error_code ec;
    // The error_code overload reports a failed read through ec instead of throwing.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

std::string NoFtpReceiverRemedy(const std::string& camsim) {
    return "The camera has no FTP receiver, so it cannot take firmware over the network. A simulated camera has one "
           "only when it may open port 21: give it the right with \"sudo setcap cap_net_bind_service=+ep " +
           camsim + "\" (again each time that file is built or installed anew) and start it again.";
}

std::optional<FlashState> FlashStateFilter::feed(const std::string& line) {
    // Polling returns the same line many times; comparing with the last one reports a state once
    // per change. A first "EFU_INIT" is swallowed too, being the starting value.
    if (line.rfind("EFU_", 0) != 0 || line == m_last) return std::nullopt;
    // Stored before the lookup, so an unknown "EFU_" word also yields Other once and not on every
    // poll.
    m_last = line;
    for (const StateRow& row : kStates)
        if (line == row.word) return row.state;
    return FlashState::Other;
}

bool RunReconnectSchedule(nvforms::Clock& clock, std::int64_t resetStamp, const ReconnectSteps& steps) {
    const std::int64_t firstTry = resetStamp + kFirstTryMs;
    // A caller that arrives later than the first try time goes straight on.
    if (clock.now() < firstTry) clock.wait(static_cast<int>(firstTry - clock.now()));
    for (;;) {
        if (steps.pump) steps.pump();
        // Checked after pump, which may itself take time, and before each try. With instant steps,
        // tries fall at 15000, 17000 and so on up to 45000 ms, 16 in all, and the pass at 47000
        // gives up. A try begun in time may end past the limit and still count.
        if (clock.now() - resetStamp > kGiveUpMs) return false;
        if (steps.announce) steps.announce();
        if (steps.tryOnce()) return true;
        clock.wait(kTryGapMs);
    }
}

}  // namespace cvflasher
