// A simulated code reader camera: discovery datagrams, the command link, the report and image
// links and a serial line, all on loopback or a pseudo-terminal. See sim/camsim.h for an overview.
#pragma once

#include "sim/record.h"
#include "sim/xmodem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nvnet {
class UdpSocket;
}

namespace camsim {

enum class Link { Command, Report, Image, Serial, Udp, Ftp };
const char* linkName(Link link);

// Misbehaviour on demand. A fault waits until `afterRecords` records (command link: replies) went
// out well on its link, then strikes; with `once` it is cleared after striking.
enum class FaultKind {
    None,
    CloseLink,       // records: close after `atByte` bytes of the record; command link: close instead of
                     // replying, or after `atByte` bytes of a record of a data report (replies and
                     // records count alike); serial line: the transfer stops at block `block`, the
                     // line stays
    StallMidRecord,  // send `atByte` bytes, then nothing for `stallMs` (-1: until the fault is cleared); FTP:
                     // an upload is read to `atByte` bytes, then not for as long
    WrongTag,        // the record's tag is `value`
    WrongSize,       // the record's size word is `value`
    Garbage,         // `garbageBytes` bytes of noise instead of the record (command link: before the reply)
    BadCrc,          // serial: block `block` goes out once with a wrong CRC
    RepeatBlock,     // serial: block `block` is sent twice
    Cancel,          // serial: CAN instead of block `block`
    Silence,         // nothing goes out on the link while the fault is set (records are dropped); FTP:
                     // after storing a file (`afterRecords` files in) the camera answers nothing more
                     // on that connection until the client closes it
    NoBang,          // command link: acknowledgements without their leading "!"
};
struct Fault {
    FaultKind kind = FaultKind::None;
    int afterRecords = 0;
    size_t atByte = 100;
    int stallMs = -1;
    size_t garbageBytes = 64;
    uint32_t value = 0xDEADBEEF;
    int block = 1;
    bool once = true;
};

// The port announcements go to unless a configuration names one.
int DefaultAnnouncePort();

struct CameraConfig {
    std::string address = "127.0.0.2";   // every socket binds here
    // Ports; 0 picks a free one (read it back with Camera::port). Command/report/image < 0: link off.
    int queryPort = 49093, commandPort = 49095, imagePort = 49096, reportPort = 49097;
    bool udp = true;                      // answer QUERYQUERY and announce
    std::string announceAddress = "127.0.0.1";
    // 49094, or NORVALE_DISCOVERY_PORT when set: the port the object model's listener takes from
    // the same variable, so a camera and the programs moved together keep hearing each other.
    int announcePort = DefaultAnnouncePort();
    int announceIntervalMs = 2000;        // 0: no announcements
    int datagramSize = 0;                 // 0: 64 or 128 as the text needs; else exactly this size

    // The camera itself
    std::string name = "SIMCAM";
    std::string version = "5.4.0.12";     // kDefaultVersion; see level
    std::string capability;               // sent after a "+" when not empty, e.g. "VERIFY"
    int onlineStatus = 1;                 // digit sent: 0 offline, 1 online, 2 online and protected
    int32_t countCycle = 0, countPassed = 0, countAlarms = 0;
    uint32_t dirtyBits = 0;
    // Firmware level of the settings profile (sim/camera_profiles.h): 2-10, or 0 for every setting of
    // every level; -1: the level of version (the default version's is 0). A level 2-10 with the
    // default version reports a version of that level instead.
    int level = -1;
    // Command part ("TRIG", "TRIG U") -> parameters; empty: the profile of the level
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> registry;   // "/path" -> value; empty: a small default tree
    bool acceptUnknownWords = true;       // "WORD p1 p2" for a word not in the table is stored
    bool consolePrompt = false;           // answer an empty line with the console prompt "-> "
    int replyDelayMs = 0;                 // every command line is answered this long after it was read
                                          // (one at a time, in order: a slow camera)
    // Commands that change the camera need control by their link ("CONTROL" on it first); false:
    // every link may change it, as a camera without the check would let it.
    bool controlCheck = true;
    double continuousRate = 10;           // cycles per second after "TRIG C" (while reportRate is 0)

    // Cycle reports
    CycleRecord record;                   // template of every cycle (see setRecord)
    bool autoCounters = true;             // count triggers/cycles and stamp the time in each cycle
    // With autoCounters: the record's located, decode and match counts and its grade counts grow with
    // the cycles, and the number that ends its read text and image file name is the cycle's
    // (MoveWithCycle); off, every cycle carries the template's as it is.
    bool movingRecords = false;
    WireOptions wire;                     // revision and byte order of the report and image links
    bool reportLinkImages = true;         // the report link carries the image too
    double reportRate = 0;                // cycles per second made by the camera; 0 none; < 0 flat out
    int serialImageCode = 0;              // image code of a serial record when the request names none

    // Serial line: the camera end of a pseudo-terminal pair.
    std::string serialPath;               // empty: no serial line
    bool serialCreatePty = false;         // make a pty and link serialPath to its other end

    // RAM drives by FTP (port 21 on a camera; < 0: no receiver, 0: a free port) and their login.
    int ftpPort = -1;
    std::string ftpUser = "target", ftpPassword = "plumwick";

    // Flash update and reset. Each flash state is answered pollsPerState times before the next.
    int pollsPerState = 2;
    int rebootMs = 3000;                  // after "RESET HARD"; < 0: the camera never comes back
    std::string flashErrorAt;             // after this state the update fails with EFU_ERROR
    std::string flashExtraState;          // a state line reported after EFU_INIT, e.g. "EFU_OK x"
    std::string flashStallAt;             // the update stays at this state
    bool offlineIgnored = false;          // "OFFLINE" is acknowledged but the camera stays online
    bool resetIgnored = false;            // "RESET HARD" is acknowledged but the camera does not restart
    int receiveCancelAtBlock = 0;         // a file received on the serial line: CAN CAN at this block
    int receiveStallAtBlock = 0;          // ... or the camera stops reading before this block (as if
    int receiveStallMs = 0;               // paused) for this long, then goes on where it stopped
    int receiveNoiseCanAtBlock = 0;       // ... a stray CAN goes out before the ACK of this block
    int receiveNakFromBlock = 0;          // ... this block and all after it are answered with NAK

    // The photometric camera (sim/photometric.h): every cycle renders a calibration standard whose
    // grey levels follow the coarse offset ("ADC 4 Shh"), the PHOTOEX exposure and gain and the
    // light in effect (ILLUM, LIGHT_CTL, XLIGHTCHANNELS). Off: the record's own picture, and "ADC"
    // is a word like any other.
    bool photometric = false;
    int lights = 0;            // XLIGHTCHANNELS at start: 0 the camera's own light (ILLUM ON), 1 or 10
    double lightScale = 1.0;   // every light's efficiency times this
    int texture = 0;           // amplitude of the texture added to every pixel (0: none)

    // Activity for a person watching: each connection, command line received and line sent back.
    // Called on the camera's threads, one line at a time, until the camera stops (which may be
    // after the locals of whoever set it: it holds what it uses); empty: nothing is told.
    std::function<void(const std::string&)> activity;
};

// A reply written by the test for one command, in place of the camera's own handling: nothing
// the command would do happens. `lines` go out as given, then "!WORD " + `status` with the word
// as it was typed ("OK", "ERROR <text>", "OKAY"; empty: no status line), all after `delayMs`;
// with `lineGapMs`, a line at a time, that long apart (a slow line, a camera busy writing).
struct ScriptedReply {
    std::vector<std::string> lines;
    std::string status = "OK";
    int delayMs = 0;
    int lineGapMs = 0;
};

// A control byte (below 0x20, not CR or LF) as it arrived on a command link or the serial line.
struct ReceivedControlByte {
    Link link;
    int connection;
    uint8_t byte;
};

struct ControlLogEntry {
    Link link;
    int connection;          // number of the connection on that link (1, 2, ...)
    ControlRecord record;
};

// The state of one report or image connection as its control records set it.
struct StreamState {
    int32_t maxRate = 0;     // records per second, 0 no limit
    int32_t freezeMode = 0;  // 0 all, 1 failed, 2 freeze this, 3 freeze next failed, 4 failed
    int32_t failFlags = -1;
    bool dropWhenBusy = true;
    bool live = false;
    bool frozen = false;
    uint64_t sent = 0, dropped = 0;
};

// What calibrating one light gives (sim/camera_calibration.cpp): the verification status of the
// calibration record (0 passes), whether its symbol was decoded (the fail text when not), and the
// values the record carries and the selected light's queries answer.
struct CalibrationOutcome {
    int32_t status = 0;
    bool decoded = true;
    std::string failText;
    int32_t cellUnit = 0, contrastMax = 0, contrastMin = 0, calMeanLight = 0;
};
// The outcome of light 0 (the camera's own lighting) .. 10 (the external channels) until a test
// sets another: a pass, with values of the light's own.
CalibrationOutcome defaultCalibrationOutcome(int light);

// A firmware file the flash update takes (sim/camera_flash.cpp): a kernel, after which the camera
// runs version.
std::string sampleKernelFile(const std::string& version);

class Camera {
public:
    explicit Camera(CameraConfig config = {});
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    bool start(std::string* error = nullptr);
    void stop();
    bool running() const { return m_running; }

    int port(Link link) const;            // bound port (after start)
    std::string serialDevice() const;     // the device a PC opens (serialPath or the pty's name)

    // State announced and answered
    std::string deviceInfoText() const;   // "DV_DEVICE name status ... version"
    std::vector<uint8_t> deviceInfoDatagram() const;
    void setName(const std::string& name);
    void setVersion(const std::string& version, const std::string& capability);
    void setOnlineStatus(int digit);
    int onlineStatus() const;
    void setController(const std::string& controller);  // "" or "NONE": nobody
    std::string controller() const;
    void setDirtyBits(uint32_t bits);
    void setCounters(int32_t cycles, int32_t passed, int32_t alarms);
    void announceNow();

    // Settings and parameter tree
    // word is a command part of any length ("TRIG U"), in any case
    void setSetting(const std::string& word, const std::string& params);
    std::string setting(const std::string& word) const;   // "" when unknown
    std::map<std::string, std::string> settings() const;  // every setting by its upper-case key
    // The settings as the last "SAVE" or "SAVE BOOT" kept them (what the camera starts with);
    // nothing before the first save.
    std::optional<std::map<std::string, std::string>> savedSettings() const;
    void setRegistry(const std::string& path, const std::string& value);
    std::string registryValue(const std::string& path) const;

    // Records
    void setRecord(const CycleRecord& rec);
    CycleRecord record() const;
    void setWire(const WireOptions& wire);
    void setReportRate(double perSecond);
    void trigger();                                   // one cycle from the template, to every stream
    void pushRecord(const CycleRecord& rec);          // exactly this record, to every stream
    void setPartQueue(std::vector<CycleRecord> queue);  // camera_partqueue.cpp
    size_t partQueueSize() const;

    // The learn (camera_learn.cpp). "LEARN BOTH", "LEARNEX <BOTH|NONE> <PHOTO|NONE>" and
    // "LEARNASSIST" with its eleven fields arm a learn; the next cycle the camera makes carries it:
    // its learn status is the decoder result (set here, default 2, a two-dimensional success; 0 for
    // a learn that leaves the decoder alone) plus 4 when the photometry was learned. A decoder
    // learn that succeeds changes "NUMDM" and "POL" (the polarity of the assisted learn, else
    // "DL"); "UNLEARN" puts back what they were before the first learn. "LEARNCANCEL" disarms.
    // On the serial line the learn's record goes out unasked.
    void setLearnResult(int decoderStatus);
    bool learnArmed() const;

    // The calibration learn: what the next triggered cycle after "LEARN CALIBRATE" reports for a
    // light (camera_calibration.cpp); light is 0..10.
    void setCalibrationOutcome(int light, const CalibrationOutcome& outcome);
    CalibrationOutcome calibrationOutcome(int light) const;

    // Faults
    void setFault(Link link, const Fault& fault);
    void clearFault(Link link);
    void setRefuseConnections(Link link, bool refuse);  // closes the listener (TCP) until cleared
    void dropConnections(Link link);                     // closes every open connection of the link

    // Scripted replies (camera_script.cpp). command is "WORD" (every line of that word but its
    // query) or "WORD ?" (the query alone), in any case; a later script for it replaces the earlier.
    void setScriptedReply(const std::string& command, const ScriptedReply& reply);
    void clearScriptedReply(const std::string& command);
    void clearScriptedReplies();
    // Every command line from now on is answered ms after the camera read it (0: at once).
    void setReplyDelay(int ms);
    // One line sent now on every open command link and the serial line, unasked.
    void sendUnsolicited(const std::string& line);
    // Bytes the line puts in front of the "!" of every status line of word ("" : none any more), on
    // the camera's own answers and scripted ones alike (noise, a control byte of the line).
    void setStatusNoise(const std::string& word, const std::string& bytes);

    // Flash update and reset (camera_flash.cpp)
    std::string flashState() const;       // the state the next query answers; "" when no update ran
    // From "RESET HARD" until the camera listens again.
    bool rebooting() const { return m_rebooting; }
    int resets() const;                   // "RESET HARD" commands obeyed

    // What the PC did. Each log keeps its newest entries: at least kLogLimit / 2, at most kLogLimit.
    static constexpr size_t kLogLimit = 8192;
    std::vector<ControlLogEntry> controlLog() const;
    std::vector<std::string> commandLog() const;      // command lines as received (control bytes dropped)
    std::vector<std::string> sentLines() const;       // lines the camera wrote on command links
    std::vector<ReceivedControlByte> controlBytes() const;  // control bytes the command links received
    // Files in: "!DATAREPORT path" on the serial line and FTP uploads ("/bind0/name")
    std::map<std::string, std::vector<uint8_t>> receivedFiles() const;
    // How each file received on the serial line ended: "ok", or why it failed ("cancelled by
    // sender (CAN CAN)", ...: sim/xmodem.h)
    std::vector<std::string> receiveOutcomes() const;
    std::map<std::string, int64_t> drives() const;    // "drivecreate" drive -> size
    int connections(Link link) const;                 // open connections now
    StreamState streamState(Link link, int connection = 0) const;  // 0: the newest connection
    uint64_t recordsSent(Link link) const;
    uint64_t recordsDropped(Link link) const;
    uint64_t datagramsSent() const;
    // Waits until pred() holds (checked at every change and every 20 ms), at most timeoutMs.
    bool waitFor(const std::function<bool()>& pred, int timeoutMs) const;

private:
    struct Cycle;
    struct StreamConn;
    struct CommandConn;
    struct Listener;
    class StreamSession;  // one report or image connection (camera_stream.cpp)
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    // Life of the camera (camera.cpp)
    bool openListener(Listener& l);
    bool openListeners(std::string* error);
    bool openSerial(std::string* error);
    bool openUdp(std::string* error);  // camera_udp.cpp
    void startSerialLine();
    void spawn(std::function<void()> body);  // under m_mu
    void reapWorkers();                       // joins finished connection threads, forgets old connections
    void acceptLoop(Listener* l);
    void acceptConnection(Listener* l, int fd, const std::string& peer);
    // Takes every connection the report and image listeners hold but have not taken yet.
    void acceptWaiting();
    bool acceptOne(Listener* l);  // under l->acceptMu; false when none was waiting
    void notifyChange() const;
    void tell(const std::string& line) const;  // the activity callback, when there is one

    // Cycles (camera.cpp)
    std::shared_ptr<const Cycle> makeCycle(const CycleRecord* exact, bool live);
    void distribute(const std::shared_ptr<const Cycle>& cycle);
    void cycleLoop();

    // Faults (camera_faults.cpp). The fault that strikes now, if the link's fault is one of kinds;
    // counts down otherwise.
    bool takeFault(Link link, std::initializer_list<FaultKind> kinds, Fault* out);
    bool faultActive(Link link, FaultKind kind) const;

    // Report and image links (camera_stream.cpp)
    void streamLoop(const std::shared_ptr<StreamConn>& c);

    // Command link and serial line (camera_command.cpp)
    void commandLoop(const std::shared_ptr<CommandConn>& c);
    void handleLine(CommandConn& c, const std::string& line);
    void handleRegistryLine(CommandConn& c, const std::string& body);
    bool handleAction(CommandConn& c, const std::string& word, const std::vector<std::string>& args);
    bool handleRequest(CommandConn& c, const std::string& word, const std::vector<std::string>& args);
    void reply(CommandConn& c, const std::string& text);
    // Control (camera_control.cpp): the link that sent "CONTROL" holds it until "RELEASE".
    void takeControl(const CommandConn& c);
    void releaseControl(const CommandConn& c);  // only the holder's link (any link without the check)
    bool controlHolderGone() const;              // under m_mu: the holder's link ended or its client closed it
    bool hasControl(const CommandConn& c) const;  // true as well when the check is off
    void forgetControlOf(const CommandConn& c);   // the link closed: its control goes with it
    // The part queue (camera_partqueue.cpp): true when the line was "PARTQREQ" or "PARTQCLEAR".
    bool handlePartQueue(CommandConn& c, const std::string& word, const std::vector<std::string>& args);
    // Settings by command part (camera_settings.cpp); settingKey under m_mu.
    std::string settingKey(const std::string& line, std::string* params) const;
    void answerSettingQuery(CommandConn& c, const std::string& line, const std::string& word);
    void writeSetting(CommandConn& c, const std::string& line, const std::string& word);
    // Listings and stored parameter sets (camera_listings.cpp): true when the line was one of them.
    bool handleListing(CommandConn& c, const std::string& word, const std::vector<std::string>& args);
    // Cycles on demand (camera_cycles.cpp)
    bool handleCycleCommand(CommandConn& c, const std::string& word, const std::vector<std::string>& args);
    void requestReport(CommandConn& c, const std::string& word, const std::vector<std::string>& args);
    void answerPendingRequests(const std::shared_ptr<const Cycle>& cycle);
    void sendDueReport(CommandConn& c);  // on the connection's own thread
    void setContinuous(bool on);
    bool isUserTrigger(const std::string& line) const;
    bool driveHasFiles(const std::string& drive) const;  // under m_mu
    // The calibration learn (camera_calibration.cpp): a cycle made while it is armed becomes the
    // selected light's calibration record; the light's queries answer its values. Under m_mu.
    void finishCalibration(CycleRecord& rec);
    int selectedLight() const;
    // True when the line was a calibration query it answered; a write it watches returns false
    // after noting it, so the write is stored as usual.
    bool handleCalibration(CommandConn& c, const std::string& line, const std::string& word, const std::string& rest);
    // The names of the images a cycle takes from the RAM drive (camera_capture.cpp), under m_mu:
    // a "CAPTURE" obeyed chooses the source, and every cycle made after it carries the name.
    void captureChosen(const std::string& source);
    void nameCapturedImage(CycleRecord& rec);
    // text with the status noise set for its status lines' words in front of them.
    std::string withStatusNoise(const std::string& text) const;
    // Scripted replies (camera_script.cpp): true when a script answered the line.
    bool handleScripted(CommandConn& c, const std::string& word, const std::string& rest);
    void logControlByte(const CommandConn& c, int byte);

    // RAM drives by FTP (camera_ftp.cpp)
    struct FtpState;
    void ftpSession(const std::shared_ptr<CommandConn>& c);
    std::string ftpReply(FtpState& st, const std::string& verb, const std::string& arg);
    std::string ftpStore(FtpState& st, const std::string& arg);
    void emptyDrive(const std::string& drive);  // under m_mu

    // Flash update and reset (camera_flash.cpp): true when the line was one of theirs.
    bool handleFlash(CommandConn& c, const std::string& word, const std::string& rest);
    void startFlash(CommandConn& c, const std::string& word);
    void answerFlashQuery(CommandConn& c, const std::string& word);
    void resetHard(CommandConn& c, const std::string& word);
    void rebootLoop();
    bool listenersOpen(bool open) const;  // every listener is open (or closed)
    void closeCommand(CommandConn& c);
    void sendDataReport(CommandConn& c, const std::vector<CycleRecord>& records, int imageCode, bool withImage,
                        bool partQueue);
    void sendSerialRecords(CommandConn& c, const std::string& announce, const std::vector<CycleRecord>& records,
                           const WireOptions& opt, int imageCode);
    void sendLinkRecords(CommandConn& c, const std::string& announce, const std::vector<CycleRecord>& records,
                         const WireOptions& opt);
    void closeInRecord(CommandConn& c, std::vector<uint8_t>& bytes, const std::vector<uint8_t>& one, size_t atByte);
    void stallInRecord(CommandConn& c, std::vector<uint8_t>& bytes, std::vector<uint8_t>& one, const Fault& f);
    void receiveFile(CommandConn& c, const std::string& path);

    // The photometric camera (camera_photometric.cpp): true when the line was its "ADC".
    bool handlePhotometric(CommandConn& c, const std::string& word, const std::string& rest);
    void renderCycle(CycleRecord& rec) const;  // under m_mu

    // The learn (camera_learn.cpp): true when the line was one of its commands.
    bool handleLearn(CommandConn& c, const std::string& word, const std::vector<std::string>& args);
    bool takeLearn(CycleRecord& rec);  // under m_mu: an armed learn goes into the cycle being made
    void sendLearnRecord(const std::shared_ptr<const Cycle>& cycle);  // unasked, on the serial line

    // Discovery datagrams (camera_udp.cpp)
    void answerQuery(int waitMs);
    void udpLoop();

    CameraConfig m_cfg;
    mutable std::mutex m_mu;
    mutable std::condition_variable m_changed;
    std::atomic<bool> m_stop{false};
    bool m_running = false;

    std::unique_ptr<Listener> m_listeners[4];  // command, report, image, FTP
    std::unique_ptr<nvnet::UdpSocket> m_udp;  // null while the camera does not speak UDP
    int m_udpPort = 0;
    int m_serialFd = -1, m_serialSlaveFd = -1;
    std::string m_serialDevice;
    std::thread m_udpThread, m_cycleThread;
    std::list<Worker> m_workers;
    std::vector<std::shared_ptr<StreamConn>> m_streams;
    std::vector<std::shared_ptr<CommandConn>> m_commands;
    int m_nextConnId[6] = {0, 0, 0, 0, 0, 0};

    std::map<Link, Fault> m_faults;
    std::map<Link, int> m_faultCountdown;
    std::vector<ControlLogEntry> m_controlLog;
    std::vector<std::string> m_commandLog, m_sentLines;
    std::map<std::string, ScriptedReply> m_scripts;  // upper-case "WORD" or "WORD ?"
    std::map<std::string, std::string> m_statusNoise;  // upper-case word -> bytes before its "!"
    std::vector<ReceivedControlByte> m_controlBytes;
    // the flash update: its states, where it stands, and the kernel version each state wrote
    std::vector<std::string> m_flashStates, m_flashVersions;
    size_t m_flashIndex = 0;
    int m_flashReports = 0;
    std::string m_flashedVersion;        // the kernel's version after a reset, "" when none was written
    int m_resets = 0;
    std::atomic<bool> m_rebooting{false};
    std::atomic<bool> m_down{false};  // rebooting and not up yet: what a link reads is dropped
    std::atomic<bool> m_listenersDown{false};  // while rebooting, until the camera listens again
    std::map<std::string, std::vector<uint8_t>> m_files;
    std::vector<std::string> m_receiveOutcomes;
    std::map<std::string, int64_t> m_drives;
    std::vector<CycleRecord> m_partQueue;
    uint64_t m_sent[6] = {}, m_dropped[6] = {}, m_datagrams = 0;
    std::atomic<bool> m_announceRequest{false};
    int32_t m_triggerCount = 0;
    std::string m_controller;
    std::pair<int, int> m_controlHolder{-1, 0};  // link and connection number of the holder
    std::map<int, std::map<std::string, std::string>> m_parameterSets;  // "STORE n" / "LOAD n"
    std::optional<std::map<std::string, std::string>> m_savedSettings;  // "SAVE", "SAVE BOOT"
    int m_adcOffset = 0;           // the photometric camera's coarse offset
    bool m_continuous = false;     // cycling after "TRIG C"
    bool m_calibrating = false;    // "LEARN CALIBRATE": the next cycle calibrates
    std::map<int, CalibrationOutcome> m_calOutcomes;  // lights a test set; the others the default
    std::string m_captureSource = "CAMERA";
    // The learn: what the armed one learns, and the decoder settings an undo puts back.
    struct LearnState {
        bool armed = false;
        bool decoder = false, photometry = false;
        std::string polarity;
        int decoderResult = 2;
        std::map<std::string, std::string> beforeLearn;  // empty: nothing learned since the last undo
    };
    LearnState m_learn;
    bool m_captureChosen = false;  // a "CAPTURE" was obeyed: cycles name their image file (or none)
    size_t m_captureTurn = 0;      // the drive's file the next cycle takes
};

// count records for a part queue: cycle (and trigger) counts 1..count, each with its own pattern
// picture of width x height (0 x 0: none) and a verification block of verifyType.
std::vector<CycleRecord> samplePartQueue(int count, int32_t verifyType, int32_t width, int32_t height);

}  // namespace camsim
