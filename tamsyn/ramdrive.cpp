#include "tamsyn/ramdrive.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "local/ftptransfer.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/nocase.h"
#include "platform/win/messages.h"
#include "tamsyn/asc_conn.h"
#include "tamsyn/comerror.h"
#include "tamsyn/connection.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/strings.h"

namespace tamsyn {

namespace {

constexpr UINT IDS_NO_CONTROL = 134;
constexpr UINT IDS_ADD_FILE = 135;
constexpr UINT IDS_ARRAY_DIMS = 136;
constexpr UINT IDS_ADD_FROM_ARRAY = 137;
constexpr UINT IDS_VARIANT_TYPE = 138;
constexpr UINT IDS_DRIVE_COMMAND = 139;
constexpr UINT IDS_FILE_TRANSFER = 140;
constexpr UINT IDS_FTP_CONNECT = 141;
constexpr UINT IDS_FTP_TRANSFER = 142;
constexpr UINT IDS_INVALID_DRIVE = 143;
constexpr UINT IDS_MISSING_CONNECTION = 131;
constexpr uint64_t kDriveRoomExtra = 32768;

// What ended a serial file send that this side did not stop, in the words of the upload's box; null
// where the failure's own code says it (a line that failed).
const char* SendEndText(SendEnd why) {
    switch (why) {
    case SendEnd::ReceiverCancelled: return "the camera cancelled the transfer";
    case SendEnd::StrayCancel:
        return "a stray cancel byte came over the line (line noise), so the transfer was broken off and the "
               "camera told to stop receiving";
    case SendEnd::RetriesSpent:
        return "the camera asked for the same block more than 10 times, so the transfer was given up and the "
               "camera told to stop receiving";
    case SendEnd::ChecksumAsked:
        return "the camera asked for the checksum variant of XMODEM, which is not sent; it was told to stop "
               "receiving";
    case SendEnd::NoAnswer: return "the camera did not answer, so it was told to stop receiving";
    // Not this side's stop (the caller asks that first): the link was closed under the send.
    case SendEnd::Stopped: return "the link to the camera was closed, so the transfer was broken off";
    case SendEnd::Sent:
    case SendEnd::LineFailed: break;
    }
    return nullptr;
}

// Counts the files the FTP receiver confirmed: the transfer steps once for each.
class StoredFileCount : public CFtpProgressDlg {
public:
    void Open(bool) override {}
    void SetHeading(const std::string&) override {}
    void SetFileText(const std::string&) override {}
    void SetProgress(int) override {}
    void StepIt() override { ++m_count; }
    void Close() override {}
    unsigned count() const { return m_count; }

private:
    unsigned m_count = 0;
};

// The names of files [from, to) of the list, joined by ", ".
std::string FileNames(const CFtpTransfer& files, unsigned from, unsigned to) {
    std::string text;
    for (unsigned i = from; i < to; ++i) text += (i > from ? ", " : "") + files.FileName(i);
    return text;
}

// A network upload that failed at a file: the files before it are on the camera, that one and the
// ones after it are not, and the drive command emptied the drive of what it held before.
std::string FtpOutcome(const CFtpTransfer& files, unsigned stored) {
    const unsigned n = files.FileListSize();
    std::string text = stored == 0 ? "no file stored" : FileNames(files, 0, stored) + " stored";
    if (stored < n) text += "; " + files.FileName(stored) + " failed";
    if (stored + 1 < n) text += "; " + FileNames(files, stored + 1, n) + " not sent";
    return text + ". The camera's drive was emptied when the upload began: the files it held before are gone";
}

// Whether a listed file can go: it is a file and opens for reading. 0 when it can, else the code a
// send of it would have failed with.
HRESULT FileUnreadable(const char* path) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0) return DV_E_DATAFILE_MISSING;
    if (!S_ISREG(st.st_mode)) return DV_E_DATAFILE_OPEN;
    std::ifstream in(path, std::ios::binary);
    return in ? S_OK : DV_E_DATAFILE_OPEN;
}

bool HasControlCharacter(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The camera's answer to a command just sent: the newest line of the link's queue that begins
// with "!" and the command's word; empty when there is none.
std::string CameraAnswer(IDvASCIIConnection* ascii, const std::string& word) {
    nvcom::ComPtr<IDvLineQueue> queue;
    LONG count = 0;
    if (FAILED(ascii->get_LineQueue(queue.put())) || !queue || FAILED(queue->Count(&count))) return {};
    const std::string lead = "!" + word;
    for (LONG i = count; i >= 1; --i) {
        nvcom::Bstr line;
        if (FAILED(queue->get_Item(i, line.put()))) continue;
        const std::string text = line.str();
        if (nvtext::startsWithNoCase(text, lead) && (text.size() == lead.size() || text[lead.size()] == ' '))
            return text;
    }
    return {};
}

// The progress window of the files going over a serial line, in the FTP upload's window: the
// heading names the camera, the second line the file on its way, and the bar how much of all the
// files the camera has taken (in at most kSteps steps, so a large file does not repaint it for
// every block). Its Cancel stops the send.
class SerialUploadWatch : public FileSendWatch {
public:
    SerialUploadWatch(const CFtpTransfer& files, const std::string& camera)
        : m_window(MakeTransferProgressWindow()), m_total(files.FileListTotalFileSize()) {
        m_window->Open(true);
        m_range = int(std::min<uint64_t>(kSteps, std::max<uint64_t>(1, (m_total + 127) / 128)));
        m_window->SetProgress(m_range);
        // A port's name ends in its colon ("COM2:"), which the heading leaves out.
        std::string name = camera;
        if (!name.empty() && name.back() == ':') name.pop_back();
        m_window->SetHeading("Copying files to " + name + "...");
    }
    ~SerialUploadWatch() override { m_window->Close(); }
    SerialUploadWatch(const SerialUploadWatch&) = delete;
    SerialUploadWatch& operator=(const SerialUploadWatch&) = delete;

    // The next file: its path shows, and what the files before it held counts as taken.
    void NextFile(const char* path, uint64_t bytesBefore) {
        m_window->SetFileText(path ? path : "");
        m_before = bytesBefore;
    }
    void Started(uint64_t, uint32_t) override {}
    void BlockTaken(uint32_t block) override {
        const uint64_t taken = std::min<uint64_t>(m_total, m_before + uint64_t(block) * 128);
        const int position = m_total ? int(taken * uint64_t(m_range) / m_total) : m_range;
        for (; m_position < position; ++m_position) m_window->StepIt();
    }
    // The user's Cancel, or the user asking the program to end (a close held while the file goes).
    bool StopAsked() override {
        if (m_window->CancelRequested() || WaitStopRequested()) m_stopped = true;
        return m_stopped;
    }
    void Ended(SendEnd why) override { m_end = why; }
    // Whether this side asked the send to stop (else an abort is the camera's or the line's doing).
    bool Stopped() const { return m_stopped; }
    // Why the last file's send ended.
    SendEnd End() const { return m_end; }

private:
    static constexpr uint64_t kSteps = 200;
    std::unique_ptr<CFtpProgressState> m_window;
    uint64_t m_total;
    uint64_t m_before = 0;
    int m_range = 1;
    int m_position = 0;
    bool m_stopped = false;
    SendEnd m_end = SendEnd::Sent;
};

}  // namespace

HRESULT RamDriveFilesSend(const RamDriveTarget& target, LONG whichDrv, const VARIANT& fileOrList, REFCLSID clsid,
                          REFIID iid) {
    if (!target.haveControl) return ReportComError(clsid, iid, E_UNEXPECTED, IDS_NO_CONTROL);
    const bool serial = IsSerialPortName(target.name.c_str());

    CFtpTransfer files;
    const VARTYPE vt = fileOrList.vt;
    if (vt == VT_BSTR) {
        const std::string text = nvcom::toString(fileOrList.bstrVal);
        const long r = files.FileListAdd(text.c_str());
        if (r < 0) return ReportComError(clsid, iid, r, IDS_ADD_FILE, text.c_str());
    } else if (vt == (VT_ARRAY | VT_BSTR) && fileOrList.parray) {
        SAFEARRAY* psa = fileOrList.parray;
        if (SafeArrayGetDim(psa) != 1) return ReportComError(clsid, iid, E_INVALIDARG, IDS_ARRAY_DIMS);
        LONG lb = 0, ub = -1;
        SafeArrayGetLBound(psa, 1, &lb);
        SafeArrayGetUBound(psa, 1, &ub);
        // Every element, on a serial camera too: each of them is sent.
        std::vector<std::string> paths;
        for (LONG i = lb; i <= ub; ++i) {
            BSTR b = nullptr;
            if (FAILED(SafeArrayGetElement(psa, &i, &b))) b = nullptr;
            paths.push_back(nvcom::toString(b));
            SysFreeString(b);
        }
        const long r = files.FileListAdd(paths);
        if (r < 0) return ReportComError(clsid, iid, r, IDS_ADD_FROM_ARRAY);
    } else {
        return ReportComError(clsid, iid, E_INVALIDARG, IDS_VARIANT_TYPE);
    }
    if (serial) {
        for (unsigned i = 0; i < files.FileListSize(); ++i)
            if (HasControlCharacter(files.FileName(i)))
                return ReportComError(clsid, iid, E_INVALIDARG, IDS_ADD_FILE, files[i]);
    }

    // The drive command empties the camera's drive: it goes only once every file can follow it.
    for (unsigned i = 0; i < files.FileListSize(); ++i)
        if (const HRESULT unreadable = FileUnreadable(files[i]))
            return ReportComError(clsid, iid, unreadable, IDS_FILE_TRANSFER, files[i]);

    const uint64_t room = files.FileListTotalFileSize() + kDriveRoomExtra;
    const char* drive = whichDrv == 0 ? "files" : whichDrv == 1 ? "bin" : nullptr;
    if (!drive) return ReportComError(clsid, iid, E_INVALIDARG, IDS_INVALID_DRIVE);
    const std::string remoteFolder = std::string("/") + drive + "d0";
    const std::string command = std::string("drivecreate ") + drive + " " + std::to_string(room);

    if (!target.ascii) return ReportComError(clsid, iid, E_UNEXPECTED, IDS_MISSING_CONNECTION);
    // A missing answer is no failure of the send: the files go on. A camera that refuses to
    // prepare the drive would refuse every file too, so the send stops there with its answer.
    HRESULT hr = target.ascii->CommandSend(nvcom::Bstr(command).get(), 0);
    if (FAILED(hr)) return ReportComError(clsid, iid, hr, IDS_DRIVE_COMMAND);
    if (hr == S_FALSE) {
        std::string answer = CameraAnswer(target.ascii, "drivecreate");
        if (answer.empty()) answer = "drivecreate command error";
        return ReportComErrorText(clsid, iid, E_FAIL, "%s: %s", LoadTamsynString(IDS_DRIVE_COMMAND), answer.c_str());
    }

    if (serial) {
        LONG_PTR address = 0;
        hr = target.ascii->get__Connection(&address);
        AscConnection* core = reinterpret_cast<AscConnection*>(address);
        if (FAILED(hr) || !core) return ReportComError(clsid, iid, FAILED(hr) ? hr : E_UNEXPECTED, IDS_MISSING_CONNECTION);
        SerialUploadWatch watch(files, target.name);
        uint64_t before = 0;
        for (unsigned i = 0; i < files.FileListSize(); ++i) {
            watch.NextFile(files[i], before);
            hr = core->SendDataReportFile(files[i], remoteFolder.c_str(), &watch);
            // A stop of this side (the user's Cancel) stays E_ABORT and is told by the caller, if at
            // all. Every other end is a failure told with what ended it; an abort that this side
            // did not ask for becomes E_FAIL, so no caller takes it for the user's Cancel.
            const char* why = FAILED(hr) && !watch.Stopped() ? SendEndText(watch.End()) : nullptr;
            if (why)
                return ReportComErrorText(clsid, iid, hr == E_ABORT ? E_FAIL : hr,
                                          (std::string(LoadTamsynString(IDS_FILE_TRANSFER)) + ": " + why).c_str(),
                                          files[i]);
            if (FAILED(hr)) return ReportComError(clsid, iid, hr, IDS_FILE_TRANSFER, files[i]);
            before += files.FileListFileSize(i);
        }
        return S_OK;
    }

    const long c = files.Connect(target.address.c_str(), CameraFtpUser().c_str(), CameraFtpPassword().c_str(),
                                 target.ftpPort);
    if (c < 0 && !files.ConnectFailure().empty())
        return ReportComErrorText(clsid, iid, c, (std::string(LoadTamsynString(IDS_FTP_CONNECT)) + ": %s").c_str(),
                                  target.name.c_str(), target.address.c_str(), files.ConnectFailure().c_str());
    if (c < 0) return ReportComError(clsid, iid, c, IDS_FTP_CONNECT, target.name.c_str(), target.address.c_str());
    StoredFileCount stored;
    files.SetProgressDialog(&stored);
    const long t = files.TransferFiles(remoteFolder.c_str(), 1);
    files.SetProgressDialog(nullptr);
    // A file the camera did not confirm deleting after the failure may be left there in part.
    const std::string left = files.PartialFileLeft().empty()
                                 ? std::string()
                                 : "; part of " + files.PartialFileLeft() + " may remain on the camera";
    // The user's stop says no more than that; a failure says what the camera holds now.
    if (t == E_ABORT && !left.empty())
        return ReportComErrorText(clsid, iid, t, "%s%s", LoadTamsynString(IDS_FTP_TRANSFER), left.c_str());
    if (t == E_ABORT) return ReportComError(clsid, iid, t, IDS_FTP_TRANSFER);
    if (t < 0)
        return ReportComErrorText(clsid, iid, t, "%s: %s%s", LoadTamsynString(IDS_FTP_TRANSFER),
                                  FtpOutcome(files, stored.count()).c_str(), left.c_str());
    return S_OK;
}

}  // namespace tamsyn
