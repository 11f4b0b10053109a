#include "local/ftptransfer.h"

#include <curl/curl.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>

#include "platform/registry/registry.h"
#include "platform/win/messages.h"

namespace {

constexpr size_t kBlockSize = 4096;
constexpr long kConnectTimeoutSeconds = 20;
constexpr long kAnswerTimeoutSeconds = 30;
constexpr long kStallSeconds = 30;  // a transfer that moves nothing this long has failed
// The delete after a failed transfer waits less: a server that stopped answering is not waited
// for again as long, and the user is told that the file may be left.
constexpr long kDeleteAnswerSeconds = 5;
constexpr long kDeleteTotalSeconds = 15;
constexpr long kFtpFileUnavailable = 550;  // the server's answer to a delete of no such file
// A server may still store the file of a broken transfer after the first delete: the delete goes
// again until the server says there is no such file, this many times at most.
constexpr int kDeletePasses = 3;

const char* const kSettingsKey = "SOFTWARE\\Norvale";

// Why a connect failed, in words a user can act on.
std::string ConnectFailureText(CURLcode rc, unsigned short port) {
    switch (rc) {
    case CURLE_COULDNT_CONNECT:
        return "nothing accepts connections on its FTP port " + std::to_string(port) + " (no FTP receiver)";
    case CURLE_COULDNT_RESOLVE_HOST: return "its address could not be resolved";
    case CURLE_LOGIN_DENIED: return "the camera refused the FTP login";
    case CURLE_OPERATION_TIMEDOUT: return "the camera's FTP receiver did not answer in time";
    default: return curl_easy_strerror(rc);
    }
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Windows-style wildcard match: "*" any run of characters, "?" one character, nothing else special.
bool WildMatch(const char* pattern, const char* name) {
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*name) {
        if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            starP = pattern++;
            starN = name;
        } else if (starP) {
            pattern = starP + 1;
            name = ++starN;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool HasControlChar(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A host name or a dotted address: letters, digits, "-", "." and "_" only, so the host can never
// reach into the URL's other parts.
bool IsHostName(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

std::string PercentEncode(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string CurrentFolder() {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    return ec ? std::string() : cwd;
}

}  // namespace

CFtpProgressDlg::~CFtpProgressDlg() = default;

void CFtpProgressState::Open(bool show) {
    m_shown = show;
    m_cancelRequested = false;
    m_heading.clear();
    m_fileText.clear();
    m_min = 0;
    m_max = 100;
    m_position = 0;
}

void CFtpProgressState::SetHeading(const std::string& text) { m_heading = text; }

void CFtpProgressState::SetFileText(const std::string& path) { m_fileText = path; }

void CFtpProgressState::SetProgress(int nFiles) {
    m_min = 0;
    m_max = nFiles;
    m_position = 0;
    m_step = 1;
}

void CFtpProgressState::StepIt() {
    m_position += m_step;
    if (m_position > m_max) m_position = m_min + (m_position - m_max);
}

void CFtpProgressState::Close() { m_shown = false; }

namespace {
std::atomic<CFtpProgressDlgFactory> g_progressFactory{nullptr};
std::atomic<bool> g_progressShown{true};
}

void SetFtpProgressDlgFactory(CFtpProgressDlgFactory make) { g_progressFactory.store(make); }
CFtpProgressDlgFactory FtpProgressDlgFactory() { return g_progressFactory.load(); }

void SetTransferProgressShown(bool shown) { g_progressShown.store(shown); }

std::unique_ptr<CFtpProgressState> MakeTransferProgressWindow() {
    std::unique_ptr<CFtpProgressState> window;
    CFtpProgressDlgFactory make = g_progressShown.load() ? g_progressFactory.load() : nullptr;
    if (make) window = make();
    if (!window) window = std::make_unique<CFtpProgressState>();
    return window;
}

struct CFtpTransfer::ReadState {
    int fd = -1;
    uint64_t left = 0;
    bool failed = false;
    CFtpTransfer* owner = nullptr;
    char block[kBlockSize];

    // Hands libcurl at most one block per call.
    static size_t Read(char* dest, size_t size, size_t nitems, void* p) {
        auto* st = static_cast<ReadState*>(p);
        if (st->owner->m_cancel.load()) {
            st->owner->CutDataConnection();
            return CURL_READFUNC_ABORT;
        }
        if (st->left == 0) return 0;
        size_t want = std::min<uint64_t>({static_cast<uint64_t>(kBlockSize), st->left, static_cast<uint64_t>(size) * nitems});
        ssize_t n;
        do {
            n = ::read(st->fd, st->block, want);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {  // the file ended early or cannot be read
            st->failed = true;
            st->owner->CutDataConnection();
            return CURL_READFUNC_ABORT;
        }
        std::memcpy(dest, st->block, static_cast<size_t>(n));
        st->left -= static_cast<uint64_t>(n);
        return static_cast<size_t>(n);
    }
};

static_assert(std::is_same_v<curl_off_t, int64_t>, "the progress callback's numbers are libcurl's");

// News for the progress windows, told by whichever thread does the network work and shown on the
// caller's: passed straight on while the work runs on the caller's thread, else kept until the
// caller looks (flush).
class CFtpTransfer::Relay {
public:
    using Call = std::function<void(CFtpProgressDlg&)>;
    // toFollower: the dialog set with SetProgressDialog hears it too.
    Relay(CFtpTransfer& owner, bool toFollower) : m_owner(owner), m_toFollower(toFollower) {}

    void tell(Call call) {
        if (!m_owner.m_onWorker.load()) return apply(call);
        std::lock_guard<std::mutex> lk(m_mu);
        m_pending.push_back(std::move(call));
    }
    // On the caller's thread: shows what waits and passes on a stop the user asked for.
    void flush() {
        std::vector<Call> calls;
        {
            std::lock_guard<std::mutex> lk(m_mu);
            calls.swap(m_pending);
        }
        for (const Call& c : calls) apply(c);
        if (m_owner.m_window && m_owner.m_window->CancelRequested()) m_owner.Cancel();
    }

private:
    void apply(const Call& call) {
        if (m_owner.m_window) call(*m_owner.m_window);
        if (m_toFollower && m_owner.m_dialog && m_owner.m_window) call(*m_owner.m_dialog);
    }

    CFtpTransfer& m_owner;
    const bool m_toFollower;
    std::mutex m_mu;
    std::vector<Call> m_pending;
};

int CFtpTransfer::OnProgress(void* p, int64_t, int64_t, int64_t, int64_t) {
    auto* self = static_cast<CFtpTransfer*>(p);
    if (self->m_deleting) return 0;  // the clean-up after a failure runs to its own end
    // The user asked the program to end (a close held while this waits): stop, so the close follows.
    if (WaitStopRequested()) self->Cancel();
    // Windows belong to the caller's thread: only work done there paints them.
    if (!self->m_onWorker.load()) {
        if (self->m_window) self->m_window->Pump();
        if (self->m_dialog && self->m_window) self->m_dialog->Pump();
        if (self->m_window && self->m_window->CancelRequested()) self->Cancel();
    }
    if (!self->m_cancel.load()) return 0;
    self->CutDataConnection();
    return 1;
}

// The data connection of an upload: the server's connection to this side (active mode), which
// libcurl accepts. Noted with the ends it joins, so a later cut never touches a socket that took
// its number meanwhile.
struct CFtpTransfer::Sockets {
    static int Opened(void* p, curl_socket_t fd, curlsocktype purpose);
};

int CFtpTransfer::Sockets::Opened(void* p, curl_socket_t fd, curlsocktype purpose) {
    if (purpose != CURLSOCKTYPE_ACCEPT) return CURL_SOCKOPT_OK;
    auto* self = static_cast<CFtpTransfer*>(p);
    DataConnection data;
    socklen_t localLen = sizeof data.local, peerLen = sizeof data.peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&data.local), &localLen) == 0 &&
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&data.peer), &peerLen) == 0) {
        data.fd = fd;
        std::lock_guard<std::mutex> lk(self->m_dataMu);
        self->m_data = data;
    }
    return CURL_SOCKOPT_OK;
}

// A transfer that stops: its data connection is reset when libcurl closes it, not ended. An end
// would tell the server that the file is whole, and whatever still waits in the buffers of the
// connection would go on to the server after the clean-up's delete; a reset drops it, and the
// server sees the transfer broken.
void CFtpTransfer::CutDataConnection() {
    std::lock_guard<std::mutex> lk(m_dataMu);
    if (m_data.fd < 0) return;
    DataConnection now;
    socklen_t localLen = sizeof now.local, peerLen = sizeof now.peer;
    const bool same = ::getsockname(m_data.fd, reinterpret_cast<sockaddr*>(&now.local), &localLen) == 0 &&
                      ::getpeername(m_data.fd, reinterpret_cast<sockaddr*>(&now.peer), &peerLen) == 0 &&
                      std::memcmp(&now.local, &m_data.local, sizeof now.local) == 0 &&
                      std::memcmp(&now.peer, &m_data.peer, sizeof now.peer) == 0;
    if (same) {
        const linger reset{1, 0};
        ::setsockopt(m_data.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    m_data = DataConnection{};
}

void CFtpTransfer::RunKeepingEventsGoing(const std::function<void()>& work, Relay& relay) {
    if (!GetWaitPump()) {
        work();
        return;
    }
    std::atomic<bool> done{false};
    m_onWorker.store(true);
    std::thread worker;
    try {
        worker = std::thread([&] {
            work();
            done.store(true);
        });
    } catch (const std::system_error&) {
        m_onWorker.store(false);
        work();
        return;
    }
    while (!done.load()) {
        PumpWhileWaiting(kMaxWaitStepMs);
        relay.flush();
        if (WaitStopRequested()) Cancel();
    }
    worker.join();
    m_onWorker.store(false);
    relay.flush();
}

CFtpTransfer::CFtpTransfer() = default;

CFtpTransfer::~CFtpTransfer() {
    Disconnect();
    FileListClear();
}

long CFtpTransfer::Connect(const char* host, const char* user, const char* password, unsigned short port) {
    if (!host || !*host || !user || !*user || !password || !*password) return E_INVALIDARG;
    if (!IsHostName(host) || HasControlChar(user) || HasControlChar(password) || port == 0) return E_INVALIDARG;
    if (!m_internet) {
        GlobalInit();
        m_internet = curl_easy_init();
        if (!m_internet) return E_FAIL;
    }
    if (m_connected) return 0;
    CURL* c = static_cast<CURL*>(m_internet);
    m_host = host;
    m_port = port;
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERNAME, user);
    curl_easy_setopt(c, CURLOPT_PASSWORD, password);
    curl_easy_setopt(c, CURLOPT_FTPPORT, "-");  // active mode, on the control connection's address
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kAnswerTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, kConnectTimeoutSeconds * 1000L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CFtpTransfer::OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &Sockets::Opened);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, this);
    // Log in and nothing else; the connection stays with the handle for the transfers.
    const std::string url = Url("");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    m_cancel.store(false);
    // With an event loop going, the window stands while the server is reached, so the user sees
    // what is waited for and can stop it.
    std::unique_ptr<CFtpProgressState> window;
    if (GetWaitPump())
        if (CFtpProgressDlgFactory make = g_progressFactory.load()) window = make();
    m_window = window.get();
    if (m_window) {
        m_window->Open(true);
        m_window->SetHeading("Connecting to " + m_host + "...");
    }
    Relay relay(*this, false);
    CURLcode rc = CURLE_OK;
    RunKeepingEventsGoing([&] { rc = curl_easy_perform(c); }, relay);
    if (m_window) m_window->Close();
    m_window = nullptr;
    window.reset();
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    m_connectFailure.clear();
    if (rc != CURLE_OK) {
        if (!m_cancel.load()) m_connectFailure = ConnectFailureText(rc, m_port);
        m_host.clear();
        return m_cancel.load() ? E_ABORT : E_FAIL;
    }
    m_connected = true;
    return 0;
}

void CFtpTransfer::Disconnect() {
    if (m_internet) curl_easy_cleanup(static_cast<CURL*>(m_internet));
    m_internet = nullptr;
    m_connected = false;
    m_host.clear();
}

int CFtpTransfer::IsConnected() const { return m_connected ? 1 : 0; }

std::string CFtpTransfer::Url(const std::string& remotePath) const {
    std::string path = PercentEncode(remotePath);
    if (!remotePath.empty() && remotePath[0] == '/') path = "%2F" + path.substr(1);  // from the server's root
    return "ftp://" + m_host + ":" + std::to_string(m_port) + "/" + path;
}

long CFtpTransfer::AddThisFile(const char* path) {
    if (!path || !*path) return E_INVALIDARG;
    std::string full = path;
    if (full[0] != '/') {
        const std::string cwd = CurrentFolder();
        if (cwd.empty()) return E_FAIL;
        full = cwd + "/" + full;
    }
    full = std::filesystem::path(full).lexically_normal().string();
    if (full.size() >= PATH_MAX) return E_INVALIDARG;
    // Names are compared as the file system compares them: exactly.
    if (std::find(m_files.begin(), m_files.end(), full) != m_files.end()) return 0;
    try {
        m_files.push_back(full);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return 0;
}

long CFtpTransfer::FileListAdd(const char* text) {
    if (!text || !*text) return E_INVALIDARG;
    const std::string s = text;
    const size_t slash = s.rfind('/');
    const std::string namePattern = slash == std::string::npos ? s : s.substr(slash + 1);
    if (namePattern.find_first_of("*?") == std::string::npos) return AddThisFile(text);
    std::string folder;
    if (slash != std::string::npos) {
        folder = s.substr(0, slash + 1);
    } else {
        folder = CurrentFolder();
        if (folder.empty()) return E_FAIL;
        folder += "/";
    }
    if (folder.size() >= PATH_MAX) return E_INVALIDARG;
    // "*.*" means every name, with or without a full stop, as it always has.
    const std::string pattern = namePattern == "*.*" ? "*" : namePattern;
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            if (WildMatch(pattern.c_str(), e->d_name)) names.push_back(e->d_name);
        }
        ::closedir(d);
    }
    if (names.empty()) return E_UNEXPECTED;
    std::sort(names.begin(), names.end());
    long r = 0;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        r = AddThisFile(path.c_str());
        if (r < 0) break;
    }
    return r;
}

long CFtpTransfer::FileListAdd(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        long r = FileListAdd(p.c_str());
        if (r < 0) return r;
    }
    return 0;
}

void CFtpTransfer::FileListClear() { m_files.clear(); }

unsigned int CFtpTransfer::FileListSize() const { return static_cast<unsigned int>(m_files.size()); }

const char* CFtpTransfer::File(unsigned int index) const {
    return index < m_files.size() ? m_files[index].c_str() : nullptr;
}

std::string CFtpTransfer::FileName(unsigned int index) const {
    if (index >= m_files.size()) return {};
    const std::string& p = m_files[index];
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

uint64_t CFtpTransfer::FileListFileSize(unsigned int index) const {
    if (index >= m_files.size()) return 0;
    struct stat st;
    if (::stat(m_files[index].c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

uint64_t CFtpTransfer::FileListTotalFileSize() const {
    uint64_t total = 0;
    for (unsigned int i = 0; i < m_files.size(); ++i) total += FileListFileSize(i);
    return total;
}

// After a transfer that stopped, its data connection closed: the file goes, and the server is
// asked again until it says there is no such file.
bool CFtpTransfer::DeleteRemote(const std::string& remotePath) {
    for (int pass = 0; pass < kDeletePasses; ++pass) {
        switch (SendDelete(remotePath)) {
        case Deletion::Deleted: continue;
        case Deletion::NoSuchFile: return true;
        case Deletion::Unknown: return false;
        }
    }
    return false;
}

CFtpTransfer::Deletion CFtpTransfer::SendDelete(const std::string& remotePath) {
    CURL* c = static_cast<CURL*>(m_internet);
    if (!c || HasControlChar(remotePath)) return Deletion::Unknown;
    curl_slist* quote = curl_slist_append(nullptr, ("DELE " + remotePath).c_str());
    if (!quote) return Deletion::Unknown;
    m_deleting = true;  // the delete itself must not be cancelled
    const std::string url = Url("");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_QUOTE, quote);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kDeleteAnswerSeconds);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kDeleteAnswerSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kDeleteTotalSeconds);
    const CURLcode rc = curl_easy_perform(c);
    long answer = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, kAnswerTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_slist_free_all(quote);
    m_deleting = false;
    if (rc == CURLE_OK) return Deletion::Deleted;
    return rc == CURLE_QUOTE_ERROR && answer == kFtpFileUnavailable ? Deletion::NoSuchFile : Deletion::Unknown;
}

long CFtpTransfer::TransferFiles(const char* remoteFolder, int showProgress) {
    if (!remoteFolder) return E_INVALIDARG;
    if (!m_connected || m_files.empty()) return E_UNEXPECTED;
    auto* state = new (std::nothrow) ReadState();
    if (!state) return E_OUTOFMEMORY;
    m_cancel.store(false);
    m_partialLeft.clear();
    state->owner = this;

    // The window of this transfer, told first; then whoever follows the progress.
    std::unique_ptr<CFtpProgressState> window = MakeTransferProgressWindow();
    m_window = window.get();
    Relay relay(*this, true);
    relay.tell([&](CFtpProgressDlg& d) { d.Open(showProgress != 0); });
    relay.tell([&](CFtpProgressDlg& d) { d.SetProgress(static_cast<int>(m_files.size())); });
    relay.tell([&](CFtpProgressDlg& d) { d.SetHeading("Copying files to " + m_host + "..."); });
    long result = 0;
    const std::string folder = remoteFolder;
    RunKeepingEventsGoing([&] { result = SendFiles(folder, *state, relay); }, relay);
    relay.tell([](CFtpProgressDlg& d) { d.Close(); });
    m_window = nullptr;
    window.reset();
    delete state;
    return result;
}

long CFtpTransfer::SendFiles(const std::string& remoteFolder, ReadState& state, Relay& relay) {
    CURL* c = static_cast<CURL*>(m_internet);
    for (unsigned int i = 0; i < m_files.size(); ++i) {
        const std::string remote = remoteFolder + "/" + FileName(i);
        const std::string local = m_files[i];
        relay.tell([local](CFtpProgressDlg& d) { d.SetFileText(local); });
        if (m_cancel.load()) {
            DeleteRemote(remote);
            return E_ABORT;
        }
        if (HasControlChar(remote) || remote.size() >= PATH_MAX) return E_FAIL;  // no name the server could be given
        int fd;
        do {
            fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            DeleteRemote(remote);
            return E_FAIL;
        }
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        state.fd = fd;
        state.left = static_cast<uint64_t>(st.st_size);
        state.failed = false;
        const std::string url = Url(remote);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadState::Read);
        curl_easy_setopt(c, CURLOPT_READDATA, &state);
        const CURLcode rc = curl_easy_perform(c);
        {
            std::lock_guard<std::mutex> lk(m_dataMu);
            m_data = DataConnection{};
        }
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        ::close(fd);
        state.fd = -1;
        if (rc != CURLE_OK || state.failed || state.left != 0) {
            const long result = m_cancel.load() ? E_ABORT : E_FAIL;
            // What the server kept of the file goes; when it does not confirm that, the caller
            // can say which file may be left.
            if (!DeleteRemote(remote)) m_partialLeft = remote;
            return result;
        }
        relay.tell([](CFtpProgressDlg& d) { d.StepIt(); });
    }
    return 0;
}

std::string CameraFtpUser() {
    return nvreg::getString(HKEY_CURRENT_USER, kSettingsKey, "CameraFtpUser").value_or("target");
}

std::string CameraFtpPassword() {
    return nvreg::getString(HKEY_CURRENT_USER, kSettingsKey, "CameraFtpPassword").value_or("plumwick");
}
