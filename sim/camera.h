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
#include <string>
#include <thread>
#include <vector>

namespace camsim {

enum class Link { Command, Report, Image, Serial, Udp };
const char* linkName(Link link);

// Misbehaviour on demand. A fault waits until `afterRecords` records (command link: replies) went
// out well on its link, then strikes; with `once` it is cleared after striking.
enum class FaultKind {
    None,
    CloseLink,       // records: close after `atByte` bytes of the record; command link: close instead of replying
    StallMidRecord,  // send `atByte` bytes, then nothing for `stallMs` (-1: until the fault is cleared)
    WrongTag,        // the record's tag is `value`
    WrongSize,       // the record's size word is `value`
    Garbage,         // `garbageBytes` bytes of noise instead of the record (command link: before the reply)
    BadCrc,          // serial: block `block` goes out once with a wrong CRC
    RepeatBlock,     // serial: block `block` is sent twice
    Cancel,          // serial: CAN instead of block `block`
    Silence,         // nothing goes out on the link while the fault is set (records are dropped)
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

struct CameraConfig {
    std::string address = "127.0.0.2";   // every socket binds here
    // Ports; 0 picks a free one (read it back with Camera::port). Command/report/image < 0: link off.
    int queryPort = 49093, commandPort = 49095, imagePort = 49096, reportPort = 49097;
    bool udp = true;                      // answer QUERYQUERY and announce
    std::string announceAddress = "127.0.0.1";
    int announcePort = 49094;
    int announceIntervalMs = 2000;        // 0: no announcements
    int datagramSize = 0;                 // 0: 64 or 128 as the text needs; else exactly this size

    // The camera itself
    std::string name = "SIMCAM";
    std::string version = "5.4.0.12";
    std::string capability;               // sent after a "+" when not empty, e.g. "VERIFY"
    int onlineStatus = 1;                 // digit sent: 0 offline, 1 online, 2 online and protected
    int32_t countCycle = 0, countPassed = 0, countAlarms = 0;
    uint32_t dirtyBits = 0;
    std::map<std::string, std::string> settings;   // WORD -> parameters; empty: the default profile
    std::map<std::string, std::string> registry;   // "/path" -> value; empty: a small default tree
    bool acceptUnknownWords = true;       // "WORD p1 p2" for a word not in the table is stored
    bool consolePrompt = false;           // answer an empty line with the console prompt "-> "

    // Cycle reports
    CycleRecord record;                   // template of every cycle (see setRecord)
    bool autoCounters = true;             // count triggers/cycles and stamp the time in each cycle
    WireOptions wire;                     // revision and byte order of the report and image links
    bool reportLinkImages = true;         // the report link carries the image too
    double reportRate = 0;                // cycles per second made by the camera; 0 none; < 0 flat out
    int serialImageCode = 0;              // image code of a serial record when the request names none

    // Serial line: the camera end of a pseudo-terminal pair.
    std::string serialPath;               // empty: no serial line
    bool serialCreatePty = false;         // make a pty and link serialPath to its other end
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

class Camera {
public:
    explicit Camera(CameraConfig config = {});
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    bool start(std::string* error = nullptr);
    void stop();
    bool running() const { return running_; }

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
    void setSetting(const std::string& word, const std::string& params);
    std::string setting(const std::string& word) const;   // "" when unknown
    void setRegistry(const std::string& path, const std::string& value);
    std::string registryValue(const std::string& path) const;

    // Records
    void setRecord(const CycleRecord& rec);
    CycleRecord record() const;
    void setWire(const WireOptions& wire);
    void setReportRate(double perSecond);
    void trigger();                                   // one cycle from the template, to every stream
    void pushRecord(const CycleRecord& rec);          // exactly this record, to every stream
    void setPartQueue(std::vector<CycleRecord> queue);
    size_t partQueueSize() const;

    // Faults
    void setFault(Link link, const Fault& fault);
    void clearFault(Link link);
    void setRefuseConnections(Link link, bool refuse);  // closes the listener (TCP) until cleared
    void dropConnections(Link link);                     // closes every open connection of the link

    // What the PC did
    std::vector<ControlLogEntry> controlLog() const;
    std::vector<std::string> commandLog() const;      // command lines as received (control bytes dropped)
    std::vector<std::string> sentLines() const;       // lines the camera wrote on command links
    std::map<std::string, std::vector<uint8_t>> receivedFiles() const;  // "!DATAREPORT path" files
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

    std::shared_ptr<const Cycle> makeCycle(const CycleRecord* exact, bool live);
    void distribute(const std::shared_ptr<const Cycle>& cycle);
    void notifyChange() const;
    // The fault that strikes now, if the link's fault is one of kinds; counts down otherwise.
    bool takeFault(Link link, std::initializer_list<FaultKind> kinds, Fault* out);
    bool faultActive(Link link, FaultKind kind) const;

    void acceptLoop(Listener* l);
    void streamLoop(std::shared_ptr<StreamConn> c);
    void commandLoop(std::shared_ptr<CommandConn> c);
    void udpLoop();
    void cycleLoop();
    void handleLine(CommandConn& c, const std::string& line);
    void reply(CommandConn& c, const std::string& text);
    void sendDataReport(CommandConn& c, const std::vector<CycleRecord>& records, int imageCode, bool withImage,
                        bool partQueue);
    void receiveFile(CommandConn& c, const std::string& path);
    bool openListener(Listener& l);

    CameraConfig cfg_;
    mutable std::mutex mu_;
    mutable std::condition_variable changed_;
    std::atomic<bool> stop_{false};
    bool running_ = false;

    std::unique_ptr<Listener> listeners_[3];  // command, report, image
    int udpFd_ = -1;
    int udpPort_ = 0;
    int serialFd_ = -1, serialSlaveFd_ = -1;
    std::string serialDevice_;
    std::thread udpThread_, cycleThread_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void spawn(std::function<void()> body);  // under mu_
    void reapWorkers();                       // joins finished connection threads, forgets old connections
    std::list<Worker> threads_;
    std::vector<std::shared_ptr<StreamConn>> streams_;
    std::vector<std::shared_ptr<CommandConn>> commands_;
    int nextConnId_[5] = {0, 0, 0, 0, 0};

    std::map<Link, Fault> faults_;
    std::map<Link, int> faultCountdown_;
    std::vector<ControlLogEntry> controlLog_;
    std::vector<std::string> commandLog_, sentLines_;
    std::map<std::string, std::vector<uint8_t>> files_;
    std::map<std::string, int64_t> drives_;
    std::vector<CycleRecord> partQueue_;
    uint64_t sent_[5] = {}, dropped_[5] = {}, datagrams_ = 0;
    std::atomic<bool> announceRequest_{false};
    int32_t triggerCount_ = 0;
    std::string controller_;
};

}  // namespace camsim
