// Files to a camera's RAM drive ("files" or "bin"): the drive is prepared with the command
// "drivecreate <drive> <room>" (the files' total size plus 32768 bytes), then the files go by FTP
// into /<drive>d0 on a network camera, or one after the other as data reports ("!DATAREPORT
// /<drive>d0/<name>", then XMODEM) over the command link of a serial camera.
//
// The FTP login is the user's setting (CameraFtpUser, CameraFtpPassword of local/ftptransfer.h;
// defaults "target" and "plumwick"); it is never written to any log.
#pragma once
#include <string>

#include "platform/com/variant.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/tamsyn_ids.h"

namespace tamsyn {

struct RamDriveTarget {
    IDvASCIIConnection* ascii = nullptr;  // the camera's command link (not held)
    std::string name;                     // the device name; a COM port name makes a serial camera
    std::string address;                  // dotted address of a network camera
    bool haveControl = false;             // the device's have-control flag
    unsigned short ftpPort = 21;
};

// The device's FilesSend: fileOrList is one text (a path or a wildcard pattern) or a
// one-dimensional array of texts. Failures carry error information for clsid and iid with the
// device's strings (134-143). Every listed file must exist and open for reading before the drive
// command goes (0x80040D48 a missing one, 0x80040D47 one that does not open, naming it): the command
// empties the drive, so it goes only when the files can follow. On a serial camera every listed
// file is sent, in list order; a file
// name that holds a control character (it would end the data-report line early and start a
// second camera command) is refused with E_INVALIDARG before anything is sent. The files go with
// the FTP upload's progress window on either kind of camera; its Cancel ends the send with
// E_ABORT, as a request to end the program made meanwhile does (WaitStopRequested), and only a
// stop of this side does. A serial send that ends otherwise fails with what ended it after the
// file's text: a camera that cancels the file itself (CAN CAN) with E_FAIL ("Failed to transfer
// file <path>: the camera cancelled the transfer"); a single stray cancel byte (line noise) and a
// camera that asked for one block too often with E_FAIL, a camera that stopped answering with
// 0x80040D46, each saying that the camera was told to stop receiving.
HRESULT RamDriveFilesSend(const RamDriveTarget& target, LONG whichDrv, const VARIANT& fileOrList,
                          REFCLSID clsid = CLSID_DvDevice, REFIID iid = IID_IDvDevice);

}  // namespace tamsyn
