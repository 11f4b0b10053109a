// The camsim program's command line: "--opt value" or "--opt=value", numbers read whole and
// checked against their ranges, a bad value named with its option.
#pragma once

#include "sim/camera.h"

#include <string>
#include <utility>
#include <vector>

namespace camsim {

// What the command line asks for.
struct ProgramOptions {
    // The program's camera: its records move as a camera's do (--still-records: they do not).
    CameraConfig cfg = [] {
        CameraConfig c;
        c.movingRecords = true;
        return c;
    }();
    int verify = kVerifyAIM, width = 640, height = 480;
    int partQueue = 0;  // records in the part queue at start
    std::vector<std::pair<Link, Fault>> faults;
    std::vector<std::pair<std::string, ScriptedReply>> replies;  // command, its reply
    bool ftpPortGiven = false;
    // --serial-only: the camera is on its serial line alone (no sockets, no datagrams), so it runs
    // beside a network camera of the same address.
    bool serialOnly = false;
    // 1 (-v): connections, command lines and replies, and the records each link sent in a second
    // whenever that changes; 2 (-vv): that count every second.
    int verbosity = 0;
    std::string writeFirmware;  // a sample firmware file to write instead of starting the camera
};

// The largest picture a record can carry: the record's size word is 32 bits and the rest of the
// record needs room too.
constexpr uint64_t kMaxImageBytes = 0xFFFFFFFFull - (1u << 20);

// Exit status of a command line the program cannot run.
constexpr int kExitUsage = 2;

// Reads the command line into opt. Returns -1 when the camera should start; otherwise the exit
// status, with *text what to print: the help or the version (status 0, standard output) or what
// is wrong (kExitUsage, standard error, naming the option).
int parseProgramOptions(int argc, char** argv, ProgramOptions& opt, std::string* text);

}  // namespace camsim
