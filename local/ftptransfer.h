// FTP upload of file lists: CFtpTransfer collects local files (single paths or patterns with "*"
// and "?", kept as full paths without duplicates), connects to an FTP server and uploads every
// listed file in binary mode into one remote folder, in blocks of 4096 bytes, while a progress
// window counts the files. The window is made by TransferFiles for the one transfer and destroyed
// at its end: a program with a screen registers the factory that makes it (no toolkit here);
// without one the window's state is kept all the same, as a hidden window would keep it. A file that fails ends the transfer;
// the files before it stay. Its data connection is reset rather than ended (so the server never
// takes the part it got for the whole file, and nothing more of it reaches the server later), then
// the file is deleted on the server until the server says it has no such file. A transfer can be cancelled from any thread (Cancel), or by the user from the
// progress window, which ends it the same way with E_ABORT; so does a request to end the program
// made while it runs (WaitStopRequested, platform/win/messages.h). When the file that failed cannot be
// deleted on the server (it stopped answering), PartialFileLeft names it.
//
// On a thread with an event loop (a wait pump set, as on the user-interface thread of a program
// with windows) Connect and TransferFiles do their network work on a thread of their own and keep
// the caller's events running meanwhile, so its windows stay responsive; the progress window is
// still told, on the caller's thread. Elsewhere everything runs on the caller's thread.
//
// The connection runs over libcurl in active mode (the data connection comes from the server),
// with bounded waits: connecting, each server answer and a stalled transfer end with a failure
// instead of hanging. User names and passwords are never logged.
//
// Results: 0; E_INVALIDARG a missing or empty argument (or one that would change the FTP
// commands: a host that is no host name or address, a CR or LF in a user name or password);
// E_UNEXPECTED a pattern without a match, or a transfer without connection or files;
// E_OUTOFMEMORY; E_FAIL a failed connection or file transfer; E_ABORT a cancelled transfer.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "platform/com/hresult.h"
#include "platform/wintypes.h"

// The progress window of a transfer. TransferFiles calls, in order: Open, SetProgress with the
// number of files, SetHeading ("Copying files to <host>..."), then per file SetFileText with its
// full local path and, once it is on the server, StepIt; Close at the end, also after a failure.
// The calls come on the thread that runs TransferFiles.
class NV_EXPORT CFtpProgressDlg {
public:
    virtual ~CFtpProgressDlg();
    // The window is made for one transfer: visible (not taking the focus) when show is set, else
    // hidden but still kept up to date.
    virtual void Open(bool show) = 0;
    virtual void SetHeading(const std::string& text) = 0;
    virtual void SetFileText(const std::string& path) = 0;
    // Range 0 to nFiles, position 0, step 1.
    virtual void SetProgress(int nFiles) = 0;
    virtual void StepIt() = 0;
    virtual void Close() = 0;
    // Called again and again while a file is on its way, so a window can repaint meanwhile.
    virtual void Pump() {}
    // Whether the user asked the transfer to stop (a window with a way to cancel).
    virtual bool CancelRequested() const { return false; }
};

// The progress window's state: what it shows and whether it is shown. TransferFiles makes one for
// each transfer; a window on the screen derives from it and shows the state.
class NV_EXPORT CFtpProgressState : public CFtpProgressDlg {
public:
    void Open(bool show) override;
    void SetHeading(const std::string& text) override;
    void SetFileText(const std::string& path) override;
    void SetProgress(int nFiles) override;
    // Advances by one step; past the top of the range it starts again at the bottom.
    void StepIt() override;
    void Close() override;
    bool CancelRequested() const override { return m_cancelRequested; }
    // The user's wish to stop the transfer; Open forgets it.
    void RequestCancel() { m_cancelRequested = true; }

    bool Shown() const { return m_shown; }
    const std::string& Heading() const { return m_heading; }
    const std::string& FileText() const { return m_fileText; }
    int RangeMin() const { return m_min; }
    int RangeMax() const { return m_max; }
    int Position() const { return m_position; }

private:
    bool m_shown = false;
    std::string m_heading;
    std::string m_fileText;
    int m_min = 0;
    int m_max = 100;  // the range a new window starts with
    int m_position = 0;
    int m_step = 1;
    bool m_cancelRequested = false;
};

// Makes the progress window of a transfer, on the thread that runs it; null when it cannot be
// made there (the transfer then keeps a plain CFtpProgressState).
using CFtpProgressDlgFactory = std::unique_ptr<CFtpProgressState> (*)();
// Registered once by a program with a screen; null takes it back.
NV_EXPORT void SetFtpProgressDlgFactory(CFtpProgressDlgFactory make);
// The one registered now (null: none).
NV_EXPORT CFtpProgressDlgFactory FtpProgressDlgFactory();
// The progress window of a transfer run on the calling thread: the registered one when it can be
// made there, else the state alone (as a hidden window keeps it). Other transfers to a camera
// (a file over a serial line) show their progress in it the same way.
NV_EXPORT std::unique_ptr<CFtpProgressState> MakeTransferProgressWindow();
// Whether transfers made from now on show their window (so they are unless told otherwise). A
// program that shows a transfer's progress in a window of its own turns it off while that runs:
// the transfer then keeps its state alone, as a hidden window does, and only one window stands.
NV_EXPORT void SetTransferProgressShown(bool shown);

class NV_EXPORT CFtpTransfer {
public:
    CFtpTransfer();
    ~CFtpTransfer();
    CFtpTransfer(const CFtpTransfer&) = delete;
    CFtpTransfer& operator=(const CFtpTransfer&) = delete;

    // Connects and logs in (port 21 unless told otherwise). While a connection is held a further
    // Connect returns 0 and keeps it, whatever host it names. On a thread with an event loop the
    // progress window stands while it connects ("Connecting to <host>..."), so the user can stop
    // a server that does not answer (E_ABORT).
    long Connect(const char* host, const char* user, const char* password, unsigned short port = 21);
    void Disconnect();
    int IsConnected() const;

    long FileListAdd(const char* pathOrPattern);
    // Adds each in order; the first failure ends the loop and is returned.
    long FileListAdd(const std::vector<std::string>& paths);
    void FileListClear();
    unsigned int FileListSize() const;
    // The full path of entry index, or null when there is none.
    const char* File(unsigned int index) const;
    const char* operator[](unsigned int index) const { return File(index); }
    // The part of the path behind its last "/" (empty when the index is out of range).
    std::string FileName(unsigned int index) const;
    // The file's size on disk now; 0 when the index is out of range or the file cannot be examined.
    uint64_t FileListFileSize(unsigned int index) const;
    uint64_t FileListTotalFileSize() const;

    // Uploads every listed file to remoteFolder + "/" + its name. showProgress: whether the
    // progress window is visible.
    long TransferFiles(const char* remoteFolder, int showProgress);

    // Told of the progress of later transfers, after the window (not owned; null: nobody).
    void SetProgressDialog(CFtpProgressDlg* dialog) { m_dialog = dialog; }
    // The window of the transfer under way (or of the connect under way); null otherwise.
    const CFtpProgressState* ProgressWindow() const { return m_window; }
    // Ends a running transfer (from any thread, or from a progress callback): the file being
    // sent is deleted on the server and TransferFiles returns E_ABORT.
    void Cancel() { m_cancel.store(true); }
    // The remote path of the file a failed or cancelled transfer could not delete on the server
    // (the server never said it has no such file); empty when none is left.
    const std::string& PartialFileLeft() const { return m_partialLeft; }
    // Why the last Connect failed, in words (nothing listens on the port, the login was refused,
    // no answer in time, ...); empty after a Connect that did not fail that way.
    const std::string& ConnectFailure() const { return m_connectFailure; }

protected:
    long AddThisFile(const char* path);

private:
    struct ReadState;
    struct Sockets;
    class Relay;
    // The data connection of the upload under way, and the ends it joins.
    struct DataConnection {
        int fd = -1;
        sockaddr_storage local{};
        sockaddr_storage peer{};
    };
    enum class Deletion { Deleted, NoSuchFile, Unknown };
    static int OnProgress(void* self, int64_t, int64_t, int64_t, int64_t);
    void CutDataConnection();
    std::string Url(const std::string& remotePath) const;
    // True once the server said it has no such file (after a delete, or because it never had it).
    bool DeleteRemote(const std::string& remotePath);
    Deletion SendDelete(const std::string& remotePath);
    long Login();
    long SendFiles(const std::string& remoteFolder, ReadState& state, Relay& relay);
    // Runs work, on a thread of its own while the caller's events keep running when the caller
    // has an event loop; after each step of that wait the relay's news reach the windows.
    void RunKeepingEventsGoing(const std::function<void()>& work, Relay& relay);

    std::vector<std::string> m_files;
    void* m_internet = nullptr;  // the libcurl handle; it also keeps the connection
    bool m_connected = false;
    std::string m_host;
    unsigned short m_port = 21;
    CFtpProgressDlg* m_dialog = nullptr;
    CFtpProgressState* m_window = nullptr;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_onWorker{false};  // the network work runs on a thread of its own now
    bool m_deleting = false;              // a clean-up delete runs (on the thread of the work)
    std::mutex m_dataMu;                  // m_data: noted and cut on the thread of the work
    DataConnection m_data;
    std::string m_partialLeft;
    std::string m_connectFailure;
};

// The camera's FTP login for its RAM drive: settings of the current user under
// "SOFTWARE\Norvale", values "CameraFtpUser" (default "target") and "CameraFtpPassword" (default
// "plumwick").
NV_EXPORT std::string CameraFtpUser();
NV_EXPORT std::string CameraFtpPassword();
