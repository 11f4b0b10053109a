// Camera simulator library: a code reader camera that tests start in-process.
//
// camsim::Camera (sim/camera.h) is one simulated camera. Fill a CameraConfig, construct, start():
//   camsim::CameraConfig cfg;
//   cfg.address = "127.0.0.3";          // each camera binds its own loopback address
//   cfg.commandPort = cfg.reportPort = cfg.imagePort = cfg.queryPort = 0;  // 0: free ports, no clashes
//   cfg.announceIntervalMs = 0;         // no announcements unless the test wants them
//   cfg.record = camsim::sampleRecord(camsim::kVerifyISO, 640, 480);
//   camsim::Camera cam(cfg);
//   ASSERT_TRUE(cam.start());
//   int port = cam.port(camsim::Link::Report);
// It then
// - answers "QUERYQUERY" on its UDP query port and announces itself to announceAddress:announcePort
//   with a "DV_DEVICE ..." datagram of exactly 64 or 128 bytes (deviceInfoText/deviceInfoDatagram);
// - on the command link reads 0x0C-framed, CR-ended lines and acknowledges each with
//   "!WORD OK" / "!WORD ERROR". Settings are keyed by their command part of any length ("TRIG",
//   "TRIG U", "SIGOUT GPIO_OUT1"): "KEY ?" answers "KEY p1 p2" first and the acknowledgement after
//   (a key the camera lacks: "!WORD ERROR"); "KEY p1 p2" stores under the longest known key the
//   line begins with, else its first word. The settings are the profile of a firmware level
//   (sim/camera_profiles.h, CameraConfig::level, or the version's level; the default camera keeps
//   every level's). CONTROL / RELEASE give and take control, announced as the controller (a RELEASE
//   from a link that does not hold control is acknowledged and changes nothing); every
//   command that changes the camera (writes, STORE, LOAD, learn, PHOTO AUTO, OFFLINE, ONLINE, SAVE,
//   STATS RESET, CAPTURE, DRIVEDELETE, PARTQREQ, PARTQCLEAR, FLASHUPDATE) needs control by its link,
//   else "!WORD ERROR" and nothing changes (controlCheck off lets any link); queries, listings,
//   requests and cancels do not. Listings come as lines before their acknowledgement: "SHOW CONFIG"
//   (every setting as the line that writes it), "SETTINGS_HARDWARE|CUSTOMER|MANUFACTURING", "DIR"
//   (one "PIDn: ..." line per stored parameter set; "STORE n" / "LOAD n", sets 1-15).
//   "!path" / "!path=value" read and write the parameter tree ("!value" then "!OK", or "!ERR");
//   IMGREQ answers with "!DATAREPORT" and one record; "REPORTREQ code image [NEXTFAIL]" answers at
//   once while the camera runs continuously (TRIG other than T), else with the next cycle, and
//   with NEXTFAIL with the next failed cycle, until REPORTCANCEL; "VT ..." and the user trigger
//   text (the "TRIG U" setting, sent as a line) make a cycle, "TRIG C" cycles continuously
//   (continuousRate) until another TRIG; "STATS RESET" zeroes the counts; "SAVE" and "SAVE BOOT" keep a
//   copy of the settings (savedSettings); "LEARN CALIBRATE" makes the next triggered cycle the
//   selected light's calibration record (setCalibrationOutcome), a pass setting "CALIBRATED" TRUE;
//   "LEARN BOTH", "LEARNEX" and "LEARNASSIST" arm a learn the next cycle carries in its learn status
//   (setLearnResult), "UNLEARN" undoes its "NUMDM" and "POL", "LEARNCANCEL" disarms;
//   "CAPTURE CAMERA|FILES" and "DRIVEDELETE <drive>" act on the RAM drives (after "CAPTURE FILES"
//   the camera's cycles carry the names of the files of drive "files" in turn as their image file
//   name, after "CAPTURE CAMERA" none). PARTQREQ answers with "!PARTQUEUE n" and the stored queue (setPartQueue;
//   samplePartQueue makes one), which it empties, as PARTQCLEAR does; "drivecreate"; 0x14 gets the
//   "DV_DEVICE " line;
// - on the report and image links reads 24-byte control records (controlLog, streamState) and pushes
//   cycle records: reportRate per second, trigger() for one cycle, pushRecord() for an exact record;
//   maximum rate, freeze mode, drop-when-busy and live mode are honoured per connection;
// - on a serial pseudo-terminal (serialPath) speaks the same commands, sends records and part
//   queues by XMODEM-CRC in the serial record form (raw or 8x8 block-coded images) and receives
//   files after "!DATAREPORT path" (receivedFiles).
// - with ftpPort set (21 on a camera, 0 for a free port), receives files for its RAM drives by FTP
//   (login ftpUser/ftpPassword; active or passive; STOR only into a drive made by "drivecreate
//   <drive> <room>", within its room), and takes "!DATAREPORT /bind0/<name>" files there too;
//   "drivecreate" empties the drive;
// - "FLASHUPDATE" (control by that link, offline, files in "bin") flashes the simulated firmware
//   files ("SIMFW REG|KERNEL|BOOT <version>" first) in the order registry, kernel, bootloader;
//   "FLASHUPDATE ?" answers the state line, then the acknowledgement, each state pollsPerState
//   times; "RESET HARD" drops every link and is away for rebootMs (no datagrams, TCP refused,
//   serial bytes dropped), then comes back online, released, drives empty, running the flashed
//   kernel's version. Knobs: flashErrorAt, flashExtraState, flashStallAt, offlineIgnored,
//   receiveCancelAtBlock, receiveStallAtBlock with receiveStallMs, receiveNoiseCanAtBlock,
//   receiveNakFromBlock, rebootMs < 0 (never back), resetIgnored (acknowledged, no restart: the
//   links stay, the camera stays off line on its old version).
// - with photometric set, renders every cycle as a calibration standard whose grey levels follow
//   the coarse offset ("ADC 4 Shh"), the PHOTOEX exposure and gain and the light in effect (ILLUM,
//   LIGHT_CTL, XLIGHTCHANNELS; lights, lightScale, texture), the model in sim/photometric.h;
// Scripted replies: setScriptedReply("WORD", "WORD ?" or a whole "WORD ARGS", {lines, status,
// delayMs}) answers that command as written instead of the camera (a whole command's script
// before its word's); sendUnsolicited(line) writes a line on every command
// link; commandLog() keeps every received line (a control byte inside a line stays in it; the
// framing byte and control bytes before a line are in controlBytes()).
// Faults on demand: setFault(link, {FaultKind::..., afterRecords, ...}), setRefuseConnections,
// dropConnections. waitFor(pred, ms) waits for any condition on the camera's state.
//
// The encoders (sim/record.h) are usable alone: CycleRecord holds every record and verification
// field; encodeStream / appendBufferForm / appendSerialRecord / encodeVerifyBlock write them for any
// revision in either byte order, so a decoder can be checked field by field. sim/blockcode.h has the
// 8x8 block image code, sim/xmodem.h XMODEM-CRC over a file descriptor (byte I/O in sim/fdio.h,
// which never raises SIGPIPE).
#pragma once

#include "sim/blockcode.h"
#include "sim/camera.h"
#include "sim/camera_profiles.h"
#include "sim/photometric.h"
#include "sim/record.h"
#include "sim/xmodem.h"
