/*
 * Reads the program's arguments into a ProgramOptions and then settles the one rule that spans
 * several options, --serial-only. parseProgramOptions walks the arguments once, splits
 * "--opt=value", asks takesValue whether a value belongs to the name, and hands name and value to
 * valued or the bare name to flag. The parsers of single values check their text and throw
 * BadValue through bad, which ends the walk and becomes the printed message and the exit status.
 * opt is filled while the arguments are read, so after a failure it holds what came before the bad
 * one. A new option with a value has to be entered in valued, takesValue and the help text alike.
 */
#include "sim/camsim_options.h"

#include "sim/camera_profiles.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <set>

#ifndef NORVALE_VERSION
// Stands in when the build passes no version, so the file still compiles and --version still
// prints a line.
#define NORVALE_VERSION "unknown"
#endif

namespace camsim {

namespace {

// One string, joined by the compiler from adjacent literals. Its ranges and defaults are typed by
// hand and are not derived from the constants below or from CameraConfig, so a changed limit or
// default has to be changed here too.
const char* kUsage =
    "Usage: camsim [options]\n"
    "A simulated code reader camera on a loopback address (and, optionally, a serial pseudo-terminal).\n"
    "Runs until stopped with Ctrl-C (SIGINT) or SIGTERM. Options take their value as --opt VALUE or\n"
    "--opt=VALUE.\n"
    "\n"
    "  --address A            IPv4 address every socket binds (default 127.0.0.2)\n"
    "  --name N               camera name (default SIMCAM)\n"
    "  --camera-version V[+CAP]\n"
    "                         the camera's software version and optional capability (default 5.4.0.12)\n"
    "  --level N              firmware level of the settings the camera keeps: 2-10 (a version of that\n"
    "                         level unless --camera-version names one), or 0 for the settings of\n"
    "                         every level (default: the level of the version, 0 for the default)\n"
    "  --no-control-check     any link may change the camera, without CONTROL first\n"
    "  --online DIGIT         online status announced: 0 offline, 1 online, 2 online protected (default 1)\n"
    "  --revision R           record revision: a number (104600000), a text (1.46) or 'legacy'\n"
    "  --legacy-size N        legacy record size, 684 or 676 (default 684)\n"
    "  --big-endian           send records big-endian (revisions 1.39 and later)\n"
    "  --verify T             verification standard 0-6 (0 none, 1 AIM, 2 ANSI, 3 IAQG, 4 DPM, 5 ISO, 6 ISO/AIM)\n"
    "  --image WxH            image size (default 640x480; 0x0 for none; at most 4 GiB less 1 MiB of pixels)\n"
    "  --rate R               cycles per second pushed on the report and image links, 0-1000 (default 1;\n"
    "                         0 none; 'max' as fast as each link takes them)\n"
    "  --no-report-images     the report link carries records without their image\n"
    "  --still-records        every cycle's record carries the same counts and read text (by default\n"
    "                         they move as a camera's: counts grow with the cycles, and the read text\n"
    "                         SIM-0001 takes the cycle's number)\n"
    "  --serial PATH          make a pseudo-terminal and link PATH to the end a PC opens\n"
    "  --serial-device PATH   use an existing terminal device (for example one end of a socat pair)\n"
    "  --serial-only          the camera is on its serial line alone: no network links, no datagrams, no\n"
    "                         FTP receiver (so it runs beside a network camera on the same address)\n"
    "  --image-code N         serial image code 0-255 when a request names none (0/255 raw, else 8x8 block code)\n"
    "  --announce-to A        IPv4 address announcements go to (default 127.0.0.1)\n"
    "  --announce-interval MS interval of announcements, 0-3600000 (default 2000; 0 none)\n"
    "  --query-port P --command-port P --image-port P --report-port P --announce-port P\n"
    "                         ports 1-65535 (defaults 49093, 49095, 49096, 49097, 49094); 0 for the\n"
    "                         query, command, image and report ports picks a free one; the\n"
    "                         announcement port defaults to NORVALE_DISCOVERY_PORT when it is set\n"
    "  --no-udp               no discovery datagrams\n"
    "  --console              answer empty lines with the console prompt\n"
    "  --reply-delay MS       answer every command line MS after it was read, 0-60000 (default 0)\n"
    "  --fault LINK:KIND[:AFTER[:ARG]]\n"
    "                         misbehave on LINK (command, report, image, serial, udp, ftp) after AFTER\n"
    "                         good records (ftp: files), and again after every AFTER more. KIND is one\n"
    "                         of close, stall, wrongtag, wrongsize, garbage, badcrc, repeat, cancel,\n"
    "                         silence, nobang; ARG is the byte offset (close, stall) or block number\n"
    "                         (serial faults); ftp:silence keeps a file and then answers nothing more\n"
    "  --part-queue N         N records (0-100: the most the queue holds, the maximum its PARTQ\n"
    "                         setting names) in the part queue at start, cycle counts 1 to N, each\n"
    "                         with a picture of the --image size\n"
    "  --ftp-port P           FTP receiver of the RAM drives, 0-65535 (default 21; 0 picks a free one); a\n"
    "                         default port that cannot be opened leaves the camera without one\n"
    "  --ftp-user U --ftp-password P\n"
    "                         its login (default target / plumwick)\n"
    "  --polls-per-state N    flash update: each state answers N queries, 1-1000 (default 2)\n"
    "  --reboot-ms MS         after RESET HARD the camera is away MS, 0-3600000, or 'never' (default 3000)\n"
    "  --flash-error-at STATE the flash update fails with EFU_ERROR after STATE (e.g. EFU_VXWWRITING)\n"
    "  --flash-extra-state L  the line L is reported as a state after EFU_INIT (e.g. 'EFU_OK x', READY)\n"
    "  --flash-stall-at STATE the flash update stays at STATE\n"
    "  --offline-ignored      OFFLINE is acknowledged, but the camera stays online\n"
    "  --receive-cancel-at N  a file received on the serial line is cancelled (CAN CAN) at block N\n"
    "  --receive-stall-at N   a file received on the serial line: the camera reads nothing before block N\n"
    "                         for --receive-stall-ms MS (default 20000), then goes on\n"
    "  --receive-noise-can-at N  a file received on the serial line: a stray CAN byte (line noise) goes\n"
    "                         out before the camera acknowledges block N\n"
    "  --receive-nak-from N   a file received on the serial line: block N and every later one are\n"
    "                         answered with NAK, so the sender gives up after its retries\n"
    "  --write-firmware FILE  write a sample firmware file for the camera and exit: a kernel whose version\n"
    "                         is the camera's (as --camera-version and --level give it) with its last\n"
    "                         number raised by one\n"
    "  --photometric          every cycle renders a 660x494 calibration standard (a black square of\n"
    "                         reflectance 0.05 in the middle of one of 0.80) whose grey levels follow\n"
    "                         the coarse offset (ADC 4 Shh: S 0 plus or 1 minus, hh hexadecimal), the\n"
    "                         exposure and gain of PHOTOEX MANUAL e g ... (else 10500 and 250) and the\n"
    "                         light in effect: LIGHT_CTL OFF the camera's own light while ILLUM is one\n"
    "                         of its modes (ON, STROBE, POWER_STROBE, ...; not OFF nor EXTERNAL),\n"
    "                         a channel name that channel when XLIGHTCHANNELS has it; pixel =\n"
    "                         12 + 0.5 offset + R 0.0030 E exposure 10^(0.045 gain / 20), with the\n"
    "                         light's efficiency E: own and 90 1.00, D 0.55, 45Q 0.80, 30T_NS and\n"
    "                         30T_EW 0.70, 30Q 0.90, 30S_N/E/S/W 0.60\n"
    "  --lights N             with --photometric: the light hardware, 0 (the camera's own, ILLUM ON),\n"
    "                         1 (one external light, 90) or 10 (ten channels); default 0\n"
    "  --reply 'CMD|STATUS[|LINE...]'\n"
    "                         answer CMD ('WORD', 'WORD ?', or a whole command 'WORD ARGS', which is\n"
    "                         looked at first) with the LINEs, then '!WORD STATUS' (OK,\n"
    "                         'ERROR text', OKAY; empty: no status line), instead of the camera\n"
    "  -v, --verbose          log each connection, command line received and line sent back, and the\n"
    "                         records each link sent in the last second whenever that count changes\n"
    "  -vv                    as -v, with the records' count every second\n"
    "  --version              the program's version\n"
    "  -h, --help             this text\n"
    "\n"
    "Firmware: the flash update (FLASHUPDATE, after the files were sent to the \"bin\" RAM drive)\n"
    "takes files whose first line is \"SIMFW REG <version>\", \"SIMFW KERNEL <version>\" or\n"
    "\"SIMFW BOOT <version>\" (a registry, kernel or bootloader file; the rest of the file is not\n"
    "read), flashes them in that order and, after RESET HARD, runs the kernel's version. A file of\n"
    "any other form fails the update with EFU_ERROR. --write-firmware writes a kernel file.\n";

// Used both for the check and for the wording of the message in rate(), so the two cannot drift
// apart.
constexpr long kMaxRate = 1000;
// Also the upper bound of --reboot-ms, so changing it moves both limits.
constexpr long kMaxAnnounceIntervalMs = 3600000;
// Bounds the AFTER and ARG parts of --fault and the block numbers of the --receive-... options. It
// has to stay below the largest int (2147483647 where int has 32 bits), because those values are
// narrowed with int() after the check.
constexpr long kMaxFaultCount = 1000000000;
// The largest --receive-stall-ms; like the limits above it must fit an int.
constexpr long kMaxStallMs = 3600000;
// Takes effect only when --receive-stall-at is given while no stall time has been set.
constexpr int kDefaultReceiveStallMs = 20000;
// The camera's part queue holds at most the maximum of its PARTQ setting (the third value, 100 at
// every level): more records at start would have it answer a PARTQCOUNT above its own maximum.
constexpr long kMaxPartQueue = 100;

// A bad value of an option: carries the message the program exits with.
struct BadValue {
    // Holds neither the "camsim: " prefix nor the line end; parseProgramOptions adds both when it
    // catches the exception.
    std::string text;
};

// Builds messages such as "--online: '7' is not a number from 0 to 2", so wanted has to read on
// after "is not". Being noreturn, it lets functions such as revision() and faultLink() end in this
// call without a return value.
[[noreturn]] void bad(const std::string& option, const std::string& value, const std::string& wanted) {
    throw BadValue{option + ": '" + value + "' is not " + wanted};
}

// A whole decimal number from min to max, or BadValue naming the option.
long number(const std::string& option, const std::string& value, long min, long max) {
    // Built before the first check, so that text that is no number and a number out of range give
    // the same message.
    const std::string wanted = "a number from " + std::to_string(min) + " to " + std::to_string(max);
    // strtol would skip leading blanks and accept a plus sign; testing the first character refuses
    // " 5" and "+5". The cast is needed because isdigit is undefined for negative char values
    // other than EOF.
    if (value.empty() || !(std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-')) {
        bad(option, value, wanted);
    }
    // strtol reports overflow through errno but never clears it, so a value left by an earlier
    // call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(value.c_str(), &end, 10);
    // The end test refuses trailing text such as "12x". It also catches a lone "-": nothing is
    // converted, end stays at the start, and *end is the minus sign rather than the terminator.
    if (errno != 0 || *end != '\0' || n < min || n > max) bad(option, value, wanted);
    return n;
}

// With freeAllowed the range starts at 0, which asks for a free port when the socket is opened.
// The announcement port is a destination and not a port to open, so its caller passes false and 0
// is refused.
int port(const std::string& option, const std::string& value, bool freeAllowed) {
    return int(number(option, value, freeAllowed ? 0 : 1, 65535));
}

// inet_pton is used only as a check: the address it fills is dropped and the text goes on
// unchanged. It takes the full dotted form alone, so host names and short forms such as "127.1"
// are refused.
std::string ipv4(const std::string& option, const std::string& value) {
    in_addr a{};
    if (::inet_pton(AF_INET, value.c_str(), &a) != 1) bad(option, value, "an IPv4 address (such as 127.0.0.2)");
    return value;
}

// Returns -1 for "max", a value that cannot clash with a typed rate because those start at 0.
// Fractions are allowed: "0.5" is one cycle every two seconds.
double rate(const std::string& option, const std::string& value) {
    if (value == "max") return -1;
    const std::string wanted = "a rate from 0 to " + std::to_string(kMaxRate) + " or 'max'";
    // strtod also reads "inf", "nan" and signed numbers; asking for a digit first keeps them out.
    // It also means a fraction has to be written "0.5", not ".5".
    if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))) bad(option, value, wanted);
    errno = 0;
    char* end = nullptr;
    double r = std::strtod(value.c_str(), &end);
    // errno catches a value too large for a double, such as "1e999", and the end test catches
    // trailing text such as "5/s".
    if (errno != 0 || *end != '\0' || !std::isfinite(r) || r < 0 || r > kMaxRate) bad(option, value, wanted);
    return r;
}

// Splits at the first 'x' and stores both sides only after every check has passed: "640x480" gives
// 640 and 480, with 307200 pixels counted as one byte each. Either side may be 0, which is how
// "0x0" asks for no picture.
void image(const std::string& option, const std::string& value, ProgramOptions& opt) {
    const std::string wanted = "WxH with a picture of at most " + std::to_string(kMaxImageBytes) + " bytes";
    const size_t x = value.find('x');
    if (x == std::string::npos) bad(option, value, wanted);
    try {
        long w = number(option, value.substr(0, x), 0, INT32_MAX);
        long h = number(option, value.substr(x + 1), 0, INT32_MAX);
        // Each side may be as large as INT32_MAX, so the product needs 64 bits. 70000x70000 is
        // 4900000000 and is refused here; in 32 bits it would wrap to 605032704 and pass.
        if (uint64_t(w) * uint64_t(h) > kMaxImageBytes) bad(option, value, wanted);
        opt.width = int(w);
        opt.height = int(h);
    } catch (const BadValue&) {
        // number() names only the half it was given, so "640x" would be reported as '' and a
        // range. Throwing again puts the whole value and the WxH form in the message.
        bad(option, value, wanted);
    }
}

// Accepts three spellings: the word "legacy", a text with a dot, and a plain number. The dotted
// text gets ": " put in front before revisionFromText reads it, so "1.46" is passed on as ":
// 1.46".
uint32_t revision(const std::string& option, const std::string& value) {
    uint32_t r = 0;
    if (value == "legacy") r = kRevisionLegacy;
    else if (value.find('.') != std::string::npos) r = revisionFromText(": " + value);
    else if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0]))) r = uint32_t(number(option, value, 0, UINT32_MAX));
    // Whatever the spelling, the result has to be in the list of revisions. Text that no branch
    // above takes, such as "abc", arrives here with r still 0.
    for (uint32_t known : allRevisions())
        if (known == r) return r;
    bad(option, value, "a known record revision");
}

// name is the LINK part alone and is what gets compared; value is the whole text of the option and
// serves only the message.
Link faultLink(const std::string& option, const std::string& value, const std::string& name) {
    // These spellings are the ones the help text lists, so a new link needs an entry in both
    // places.
    static const std::pair<const char*, Link> kLinks[] = {
        {"command", Link::Command}, {"report", Link::Report}, {"image", Link::Image},
        {"serial", Link::Serial},   {"udp", Link::Udp},       {"ftp", Link::Ftp}};
    for (const auto& [text, link] : kLinks)
        if (name == text) return link;
    bad(option, value, "LINK:KIND[:AFTER[:ARG]] (unknown link '" + name + "')");
}

// Returns the kind and also writes to *f the setting that comes with it, so the caller must pass
// the Fault it is going to store.
FaultKind faultKind(const std::string& option, const std::string& value, const std::string& name, Fault* f) {
    using K = FaultKind;
    static const std::pair<const char*, K> kKinds[] = {
        {"close", K::CloseLink}, {"stall", K::StallMidRecord}, {"wrongtag", K::WrongTag},
        {"wrongsize", K::WrongSize}, {"garbage", K::Garbage}, {"badcrc", K::BadCrc},
        {"repeat", K::RepeatBlock}, {"cancel", K::Cancel}, {"silence", K::Silence}, {"nobang", K::NoBang}};
    for (const auto& [text, kind] : kKinds) {
        if (name != text) continue;
        // The option has no part for a duration, so a stall gets its 5000 ms here; the other kinds
        // leave stallMs as Fault initialises it.
        if (kind == K::StallMidRecord) f->stallMs = 5000;
        return kind;
    }
    bad(option, value, "LINK:KIND[:AFTER[:ARG]] (unknown kind '" + name + "')");
}

// For example, "report:stall:3:100" becomes a StallMidRecord fault on Link::Report with stallMs
// 5000, afterRecords 3, and both atByte and block 100. It is added to the list only once all its
// parts have been read.
void fault(const std::string& option, const std::string& value, ProgramOptions& opt) {
    std::vector<std::string> parts;
    // The bound is <= so that an empty last part counts: "report:close:" yields three parts, and
    // number() then refuses the empty AFTER. After the last part i is size() + 1, which ends the
    // loop.
    for (size_t i = 0; i <= value.size();) {
        size_t j = value.find(':', i);
        if (j == std::string::npos) j = value.size();
        parts.push_back(value.substr(i, j - i));
        i = j + 1;
    }
    if (parts.size() < 2 || parts.size() > 4) bad(option, value, "LINK:KIND[:AFTER[:ARG]]");
    Fault f;
    Link link = faultLink(option, value, parts[0]);
    f.kind = faultKind(option, value, parts[1], &f);
    // The fault comes back after every further AFTER records rather than striking a single time.
    f.once = false;
    // When AFTER is left out, afterRecords keeps the value Fault starts with.
    if (parts.size() > 2) f.afterRecords = int(number(option + " AFTER", parts[2], 0, kMaxFaultCount));
    if (parts.size() > 3) {
        // What ARG means depends on the kind of fault: a byte offset for close and stall, a block
        // number for the serial faults. It is stored in both fields, so no case has to be chosen
        // here.
        long arg = number(option + " ARG", parts[3], 0, kMaxFaultCount);
        f.atByte = size_t(arg);
        f.block = int(arg);
    }
    // Repeated --fault options add up, and main passes them to the camera in command-line order.
    opt.faults.emplace_back(link, f);
}

// "CMD|STATUS|LINE|LINE...".
void scriptedReply(const std::string& option, const std::string& value, ProgramOptions& opt) {
    // Splits as fault() does, keeping empty parts, because they carry meaning here: "WORD|" has an
    // empty status, which asks for no status line, and "WORD|OK||x" has an empty first line.
    // Unlike there, the number of parts has no upper limit.
    std::vector<std::string> parts;
    for (size_t i = 0; i <= value.size();) {
        size_t j = value.find('|', i);
        if (j == std::string::npos) j = value.size();
        parts.push_back(value.substr(i, j - i));
        i = j + 1;
    }
    if (parts.size() < 2 || parts[0].empty() || parts[0][0] == ' ') bad(option, value, "CMD|STATUS[|LINE...]");
    // A key no command line can match would be taken and never used: registry lines ("!...")
    // are not scripted, and a line holds no control character.
    if (parts[0][0] == '!') bad(option, value, "a camera command, not a registry line (\"!...\")");
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // refused as control characters, and with them any UTF-8 text.
    for (const char ch : parts[0])
        if (static_cast<unsigned char>(ch) < 0x20) bad(option, value, "a command without control characters");
    ScriptedReply r;
    r.status = parts[1];
    // At least two parts were required above, so begin() + 2 is valid; with exactly two it equals
    // end() and the reply has no lines.
    r.lines.assign(parts.begin() + 2, parts.end());
    // The key is kept exactly as typed, so "WORD" and "WORD ?" are separate entries.
    opt.replies.emplace_back(parts[0], r);
}

// Options without a value.
bool flag(const std::string& a, ProgramOptions& opt) {
    // False means that a is no switch and that opt is unchanged; parseProgramOptions relies on
    // this to tell an unknown option from a known one.
    CameraConfig& cfg = opt.cfg;
    // Nearly every switch sets a fixed value, so repeating it changes nothing. Verbosity is the
    // exception: it adds up, so "-v -v" reaches 2 just as "-vv" does.
    if (a == "--big-endian") cfg.wire.bigEndian = true;
    else if (a == "--no-report-images") cfg.reportLinkImages = false;
    else if (a == "--no-udp") cfg.udp = false;
    else if (a == "--serial-only") opt.serialOnly = true;
    else if (a == "--console") cfg.consolePrompt = true;
    else if (a == "--offline-ignored") cfg.offlineIgnored = true;
    else if (a == "-v" || a == "--verbose") opt.verbosity = std::max(opt.verbosity + 1, 1);
    else if (a == "-vv") opt.verbosity = std::max(opt.verbosity + 2, 2);
    else if (a == "--no-control-check") cfg.controlCheck = false;
    else if (a == "--photometric") cfg.photometric = true;
    else if (a == "--still-records") cfg.movingRecords = false;
    else return false;
    return true;
}

// Options with a value; false when a is none of them.
bool valued(const std::string& a, const std::string& v, ProgramOptions& opt) {
    // The names tested here and those in takesValue must match. One missing there never reaches
    // this function, and one missing here would be dropped in silence, because the caller does not
    // look at the result.
    CameraConfig& cfg = opt.cfg;
    if (a == "--address") cfg.address = ipv4(a, v);
    else if (a == "--name") cfg.name = v;
    else if (a == "--camera-version") {
        size_t plus = v.rfind('+');
        cfg.version = v.substr(0, plus);
        cfg.capability = plus == std::string::npos ? "" : v.substr(plus + 1);
    } else if (a == "--online") cfg.onlineStatus = int(number(a, v, 0, 2));
    else if (a == "--revision") cfg.wire.revision = revision(a, v);
    else if (a == "--legacy-size") {
        // Comparing the text itself leaves stoul just two possible inputs, so it cannot throw.
        if (v != "684" && v != "676") bad(a, v, "684 or 676");
        cfg.wire.legacySize = uint32_t(std::stoul(v));
    } else if (a == "--verify") opt.verify = int(number(a, v, kVerifyNone, kVerifyISOAIM));
    else if (a == "--image") image(a, v, opt);
    else if (a == "--rate") cfg.reportRate = rate(a, v);
    else if (a == "--serial") { cfg.serialPath = v; cfg.serialCreatePty = true; }
    else if (a == "--serial-device") { cfg.serialPath = v; cfg.serialCreatePty = false; }
    else if (a == "--image-code") cfg.serialImageCode = int(number(a, v, 0, 255));
    else if (a == "--announce-to") cfg.announceAddress = ipv4(a, v);
    else if (a == "--announce-interval") cfg.announceIntervalMs = int(number(a, v, 0, kMaxAnnounceIntervalMs));
    else if (a == "--query-port") cfg.queryPort = port(a, v, true);
    else if (a == "--command-port") cfg.commandPort = port(a, v, true);
    else if (a == "--image-port") cfg.imagePort = port(a, v, true);
    else if (a == "--report-port") cfg.reportPort = port(a, v, true);
    else if (a == "--announce-port") cfg.announcePort = port(a, v, false);
    else if (a == "--fault") fault(a, v, opt);
    else if (a == "--ftp-port") {
        cfg.ftpPort = port(a, v, true);
        // Remembers that the port was asked for, even if it equals the default. Without this mark,
        // main answers a failed start by trying again with no FTP receiver; with it, the failure
        // ends the program.
        opt.ftpPortGiven = true;
    } else if (a == "--ftp-user") cfg.ftpUser = v;
    else if (a == "--ftp-password") cfg.ftpPassword = v;
    else if (a == "--polls-per-state") cfg.pollsPerState = int(number(a, v, 1, 1000));
    else if (a == "--reboot-ms") cfg.rebootMs = v == "never" ? -1 : int(number(a, v, 0, kMaxAnnounceIntervalMs));
    else if (a == "--flash-error-at") cfg.flashErrorAt = v;
    else if (a == "--flash-extra-state") cfg.flashExtraState = v;
    else if (a == "--flash-stall-at") cfg.flashStallAt = v;
    else if (a == "--receive-cancel-at") cfg.receiveCancelAtBlock = int(number(a, v, 1, kMaxFaultCount));
    else if (a == "--receive-stall-at") {
        cfg.receiveStallAtBlock = int(number(a, v, 1, kMaxFaultCount));
        // Makes the two stall options independent of order. A time given earlier is not 0 and is
        // kept, while one given later overwrites the default; 0 cannot be a typed time, since
        // --receive-stall-ms starts at 1.
        if (cfg.receiveStallMs == 0) cfg.receiveStallMs = kDefaultReceiveStallMs;
    } else if (a == "--receive-stall-ms") cfg.receiveStallMs = int(number(a, v, 1, kMaxStallMs));
    else if (a == "--receive-noise-can-at") cfg.receiveNoiseCanAtBlock = int(number(a, v, 1, kMaxFaultCount));
    else if (a == "--receive-nak-from") cfg.receiveNakFromBlock = int(number(a, v, 1, kMaxFaultCount));
    else if (a == "--reply") scriptedReply(a, v, opt);
    else if (a == "--reply-delay") cfg.replyDelayMs = int(number(a, v, 0, 60000));
    else if (a == "--level") {
        cfg.level = int(number(a, v, 0, kNewestLevel));
        // number() can check only an unbroken range, so the gap at 1 is tested separately, with a
        // message that names the levels really accepted.
        if (cfg.level == 1) bad(a, v, "0 or a level from 2 to " + std::to_string(kNewestLevel));
    } else if (a == "--lights") {
        if (v != "0" && v != "1" && v != "10") bad(a, v, "0, 1 or 10");
        cfg.lights = std::stoi(v);
    } else if (a == "--part-queue") opt.partQueue = int(number(a, v, 0, kMaxPartQueue));
    else if (a == "--write-firmware") {
        // An empty name has to be refused, because main takes a non-empty writeFirmware as the
        // sign to write the file instead of starting the camera.
        if (v.empty()) bad(a, v, "a file name");
        opt.writeFirmware = v;
    }
    else return false;
    return true;
}

// Answers before anything is stored, since the parser must know whether the next argument is a
// value or an option of its own.
bool takesValue(const std::string& a) {
    // Built on the first call and kept, as the lookup runs for nearly every option on the command
    // line.
    static const std::set<std::string> kValued = {
        "--address", "--name", "--camera-version", "--online", "--revision", "--legacy-size", "--verify",
        "--image", "--rate", "--serial", "--serial-device", "--image-code", "--announce-to",
        "--announce-interval", "--query-port", "--command-port", "--image-port", "--report-port",
        "--announce-port", "--fault", "--ftp-port", "--ftp-user", "--ftp-password", "--polls-per-state",
        "--reboot-ms", "--flash-error-at", "--flash-extra-state", "--flash-stall-at", "--receive-cancel-at",
        "--receive-stall-at", "--receive-stall-ms", "--receive-noise-can-at", "--receive-nak-from",
        "--reply", "--reply-delay", "--part-queue", "--level", "--lights", "--write-firmware"};
    return kValued.count(a) != 0;
}

}  // namespace

// Arguments take effect from left to right: a later value replaces an earlier one, while faults,
// scripted replies and verbosity add up. A bad argument ends the walk at once, so "--rate x
// --help" reports the rate and "--help --rate x" prints the help.
int parseProgramOptions(int argc, char** argv, ProgramOptions& opt, std::string* text) {
    try {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            if (a == "--help" || a == "-h") {
                *text = kUsage;
                // Status 0 makes main print the text on standard output; any higher status sends
                // it to standard error.
                return 0;
            }
            if (a == "--version") {
                *text = std::string("camsim ") + NORVALE_VERSION + "\n";
                return 0;
            }
            // "--opt=value" is "--opt value"
            std::string value;
            // Tells "--name=", which gives an empty value, from "--name", whose value is the next
            // argument; value is empty in both cases at this point.
            bool inlineValue = false;
            // Only names starting with "--" are split, and only at the first '=', so a value may
            // contain more of them: "--reply=A=B|OK" gives the name "--reply" and the value
            // "A=B|OK".
            if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
                // Has to come before the resize below, which cuts the value off a.
                value = a.substr(eq + 1);
                a.resize(eq);
                inlineValue = true;
            }
            if (takesValue(a)) {
                if (!inlineValue) {
                    if (i + 1 >= argc) throw BadValue{a + " needs a value"};
                    // The next argument is taken whatever it looks like, even with leading dashes,
                    // and the increment keeps the loop from reading it again as an option.
                    value = argv[++i];
                }
                valued(a, value, opt);
            } else if (inlineValue && flag(a, opt)) {
                // Reached for a known switch written with a value, such as "--console=1". flag()
                // has already applied it by then, which does not matter because the program exits
                // on this error.
                throw BadValue{a + " takes no value"};
            } else if (!flag(a, opt)) {
                // The condition above does the work for ordinary switches: flag() applies the
                // option and its result says whether the name was known. "--foo=1" ends here as
                // well, reported by its name without the value.
                throw BadValue{"unknown option " + a + " (see --help)"};
            }
        }
        // Settled after the loop so that the order of options does not count: --serial-only may
        // stand before --serial, and it overrides network ports given anywhere on the line.
        if (opt.serialOnly) {
            CameraConfig& cfg = opt.cfg;
            if (cfg.serialPath.empty()) throw BadValue{"--serial-only needs --serial or --serial-device"};
            // No port option can produce -1, since port() accepts nothing below 0, so it is free
            // to mean that a link is not there at all, as opposed to 0 for any free port.
            cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
            cfg.udp = false;
            if (!opt.ftpPortGiven) cfg.ftpPort = -1;
        }
    } catch (const BadValue& e) {
        *text = "camsim: " + e.text + "\n";
        return kExitUsage;
    }
    // Differs from every exit status, so main can tell "go on and start" from "print the text and
    // leave" by the sign alone; *text is left untouched.
    return -1;
}

}  // namespace camsim
