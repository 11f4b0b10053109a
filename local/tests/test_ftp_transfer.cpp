// FTP upload of file lists, against a real FTP server (pyftpdlib) on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "local/ftptransfer.h"
#include "platform/registry/registry.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testsupport.h"

using testsupport::TempDir;

namespace {

using testsupport::FtpServer;

std::string Data(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Records what the transfer shows.
class RecordingDialog : public CFtpProgressDlg {
public:
    std::vector<std::string> calls;
    std::function<void(const std::string&)> onFile;
    void Open(bool show) override { calls.push_back(show ? "open shown" : "open hidden"); }
    void SetHeading(const std::string& text) override { calls.push_back("heading " + text); }
    void SetFileText(const std::string& path) override {
        calls.push_back("file " + path);
        if (onFile) onFile(path);
    }
    void SetProgress(int n) override { calls.push_back("progress " + std::to_string(n)); }
    void StepIt() override { calls.push_back("step"); }
    void Close() override { calls.push_back("close"); }
    void Pump() override { ++pumps; }
    int pumps = 0;
};

}  // namespace

TEST(FtpFileList, PathsPatternsAndDuplicates) {
    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("only.dirs").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("sub/folder.bin").c_str(), 0700), 0);
    testsupport::writeFile(dir.file("a.bin"), "aaaa");
    testsupport::writeFile(dir.file("b.bin"), "bb");
    testsupport::writeFile(dir.file("c.txt"), "c");
    testsupport::writeFile(dir.file("sub/x1.dat"), "x1");
    testsupport::writeFile(dir.file("sub/x22.dat"), "x22");

    CFtpTransfer ftp;
    EXPECT_EQ(ftp.FileListAdd(static_cast<const char*>(nullptr)), E_INVALIDARG);
    EXPECT_EQ(ftp.FileListAdd(""), E_INVALIDARG);
    // A pattern without a folder part lists the matching files of the current folder.
    ASSERT_EQ(ftp.FileListAdd("*.bin"), 0);
    ASSERT_EQ(ftp.FileListSize(), 2u);
    EXPECT_STREQ(ftp.File(0), dir.file("a.bin").c_str());
    EXPECT_STREQ(ftp[1], dir.file("b.bin").c_str());
    // The same file again, by another spelling of its path, is listed once.
    EXPECT_EQ(ftp.FileListAdd("a.bin"), 0);
    EXPECT_EQ(ftp.FileListAdd((dir.path() + "/sub/../a.bin").c_str()), 0);
    EXPECT_EQ(ftp.FileListAdd("./b.bin"), 0);
    EXPECT_EQ(ftp.FileListSize(), 2u);
    // A name that differs in case is another file here.
    EXPECT_EQ(ftp.FileListAdd("A.BIN"), 0);
    EXPECT_EQ(ftp.FileListSize(), 3u);
    // "?" is one character; folders that match are left out.
    EXPECT_EQ(ftp.FileListAdd((dir.path() + "/sub/x?.dat").c_str()), 0);
    EXPECT_EQ(ftp.FileListSize(), 4u);
    EXPECT_EQ(ftp.FileName(3), "x1.dat");
    EXPECT_EQ(ftp.FileListAdd((dir.path() + "/sub/*.bin").c_str()), 0);  // only a folder matches
    EXPECT_EQ(ftp.FileListAdd("only*"), 0);
    EXPECT_EQ(ftp.FileListSize(), 4u);
    EXPECT_EQ(ftp.FileListAdd("*.none"), E_UNEXPECTED);
    EXPECT_EQ(ftp.FileListAdd((dir.path() + "/missing/*.bin").c_str()), E_UNEXPECTED);
    EXPECT_EQ(ftp.File(4), nullptr);
    EXPECT_EQ(ftp.FileName(4), "");
    // Sizes as they are on disk now; a file that is not there counts 0.
    EXPECT_EQ(ftp.FileListFileSize(0), 4u);
    EXPECT_EQ(ftp.FileListFileSize(2), 0u);  // A.BIN does not exist
    EXPECT_EQ(ftp.FileListFileSize(9), 0u);
    EXPECT_EQ(ftp.FileListTotalFileSize(), 4u + 2u + 0u + 2u);
    // A list of paths stops at its first failure.
    CFtpTransfer list;
    EXPECT_EQ(list.FileListAdd(std::vector<std::string>{"c.txt", "", "b.bin"}), E_INVALIDARG);
    EXPECT_EQ(list.FileListSize(), 1u);
    EXPECT_EQ(list.FileListAdd(std::vector<std::string>{"b.bin", "sub/x*.dat"}), 0);
    EXPECT_EQ(list.FileListSize(), 4u);
    list.FileListClear();
    EXPECT_EQ(list.FileListSize(), 0u);
}

TEST(FtpConnect, ArgumentsAndRefusedConnections) {
    CFtpTransfer ftp;
    EXPECT_EQ(ftp.Connect(nullptr, "u", "p"), E_INVALIDARG);
    EXPECT_EQ(ftp.Connect("127.0.0.1", "", "p"), E_INVALIDARG);
    EXPECT_EQ(ftp.Connect("127.0.0.1", "u", nullptr), E_INVALIDARG);
    // Nothing outside a host name reaches the URL, and no line break reaches the commands.
    EXPECT_EQ(ftp.Connect("127.0.0.1/evil", "u", "p"), E_INVALIDARG);
    EXPECT_EQ(ftp.Connect("user@127.0.0.1", "u", "p"), E_INVALIDARG);
    EXPECT_EQ(ftp.Connect("127.0.0.1", "u\r\nDELE x", "p"), E_INVALIDARG);
    EXPECT_EQ(ftp.Connect("127.0.0.1", "u", "p\nQUIT"), E_INVALIDARG);
    // A port where nobody listens: a failure, not a hang.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    close(s);  // the port is free and closed now
    EXPECT_EQ(ftp.Connect("127.0.0.1", "u", "p", ntohs(a.sin_port)), E_FAIL);
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_EQ(ftp.TransferFiles("/", 0), E_UNEXPECTED);
}

TEST(FtpTransfer, UploadsEveryFileByteForByte) {
    if (!FtpServer::Available()) GTEST_SKIP() << "pyftpdlib is not installed";
    TempDir dir;
    const std::string root = dir.file("server");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/drive").c_str(), 0700), 0);
    FtpServer server;
    ASSERT_TRUE(server.Start(dir, "127.0.0.1", root, "target", "plumwick"));

    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.bin", ""}, {"block.bin", Data(4096, 1)}, {"three.bin", Data(4096 * 3 + 17, 2)},
        {"big file.bin", Data(1 << 20, 3)}};
    CFtpTransfer ftp;
    for (const auto& [name, data] : files) {
        testsupport::writeFile(dir.file(name), data);
        ASSERT_EQ(ftp.FileListAdd(dir.file(name).c_str()), 0);
    }
    RecordingDialog dialog;
    ftp.SetProgressDialog(&dialog);
    EXPECT_EQ(ftp.TransferFiles("/drive", 1), E_UNEXPECTED);  // not connected
    EXPECT_TRUE(dialog.calls.empty());
    EXPECT_EQ(ftp.Connect("127.0.0.1", "target", "wrong", server.port()), E_FAIL);
    ASSERT_EQ(ftp.Connect("127.0.0.1", "target", "plumwick", server.port()), 0);
    EXPECT_TRUE(ftp.IsConnected());
    EXPECT_EQ(ftp.Connect("127.0.0.2", "other", "other", 1), 0);  // the first connection stays
    ASSERT_EQ(ftp.TransferFiles("/drive", 1), 0);
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Exists(root + "/drive/" + name));
        EXPECT_EQ(testsupport::readFile(root + "/drive/" + name), data);
        EXPECT_EQ(server.WaitFor("STOR " + root + "/drive/" + name + " completed=1 bytes=" + std::to_string(data.size()),
                                 1),
                  1u)
            << server.Log();
    }
    EXPECT_EQ(server.Count("DELE"), 0u);
    std::vector<std::string> expect = {"open shown", "progress 4", "heading Copying files to 127.0.0.1..."};
    for (const auto& f : files) {
        expect.push_back("file " + dir.file(f.first));
        expect.push_back("step");
    }
    expect.push_back("close");
    EXPECT_EQ(dialog.calls, expect);
    EXPECT_EQ(server.Log().find("plumwick"), std::string::npos);

    // A relative remote folder lies under the login folder; the list stays for another transfer.
    dialog.calls.clear();
    ASSERT_EQ(ftp.TransferFiles("drive", 0), 0);
    EXPECT_EQ(dialog.calls.front(), "open hidden");
    EXPECT_EQ(server.WaitFor("STOR " + root + "/drive/block.bin completed=1", 2), 2u);
    ftp.Disconnect();
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_EQ(ftp.TransferFiles("drive", 0), E_UNEXPECTED);
    ftp.FileListClear();
    ASSERT_EQ(ftp.Connect("127.0.0.1", "target", "plumwick", server.port()), 0);
    EXPECT_EQ(ftp.TransferFiles("drive", 0), E_UNEXPECTED);  // nothing listed
}

TEST(FtpTransfer, FailedFileIsDeletedAndEndsTheTransfer) {
    if (!FtpServer::Available()) GTEST_SKIP() << "pyftpdlib is not installed";
    TempDir dir;
    const std::string root = dir.file("server");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    FtpServer server;
    ASSERT_TRUE(server.Start(dir, "127.0.0.1", root, "u", "pw"));
    // A stale copy of the failing file on the server goes too: no partial or old file remains.
    testsupport::writeFile(root + "/second.bin", "old contents");
    CFtpTransfer ftp;
    for (const char* name : {"first.bin", "second.bin", "third.bin"}) {
        testsupport::writeFile(dir.file(name), Data(5000, name[0]));
        ASSERT_EQ(ftp.FileListAdd(dir.file(name).c_str()), 0);
    }
    ASSERT_EQ(unlink(dir.file("second.bin").c_str()), 0);  // gone before the transfer
    RecordingDialog dialog;
    ftp.SetProgressDialog(&dialog);
    ASSERT_EQ(ftp.Connect("127.0.0.1", "u", "pw", server.port()), 0);
    EXPECT_EQ(ftp.TransferFiles("", 0), E_FAIL);
    EXPECT_EQ(testsupport::readFile(root + "/first.bin"), Data(5000, 'f'));
    EXPECT_FALSE(Exists(root + "/second.bin"));
    EXPECT_FALSE(Exists(root + "/third.bin"));
    // Deleted, then asked again until the server says it has no such file.
    EXPECT_EQ(server.WaitFor("DELE " + root + "/second.bin 250", 1), 1u) << server.Log();
    EXPECT_EQ(server.WaitFor("DELE " + root + "/second.bin 550", 1), 1u) << server.Log();
    EXPECT_EQ(server.WaitFor("STOR", 1), 1u) << server.Log();
    EXPECT_EQ(dialog.calls.back(), "close");
    EXPECT_EQ(std::count(dialog.calls.begin(), dialog.calls.end(), "step"), 1);
    // The connection stays for the caller.
    EXPECT_TRUE(ftp.IsConnected());
    ftp.FileListClear();
    ASSERT_EQ(ftp.FileListAdd(dir.file("third.bin").c_str()), 0);
    EXPECT_EQ(ftp.TransferFiles("", 0), 0);
    EXPECT_TRUE(Exists(root + "/third.bin"));
}

TEST(FtpTransfer, CancelDeletesTheFileBeingSent) {
    if (!FtpServer::Available()) GTEST_SKIP() << "pyftpdlib is not installed";
    TempDir dir;
    const std::string root = dir.file("server");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    FtpServer server;
    ASSERT_TRUE(server.Start(dir, "127.0.0.1", root, "u", "pw"));
    CFtpTransfer ftp;
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
        testsupport::writeFile(dir.file(name), Data(300000, name[1]));
        ASSERT_EQ(ftp.FileListAdd(dir.file(name).c_str()), 0);
    }
    RecordingDialog dialog;
    // The user cancels as the second file comes up.
    dialog.onFile = [&](const std::string& path) {
        if (path == dir.file("two.bin")) ftp.Cancel();
    };
    ftp.SetProgressDialog(&dialog);
    ASSERT_EQ(ftp.Connect("127.0.0.1", "u", "pw", server.port()), 0);
    EXPECT_EQ(ftp.TransferFiles("/", 0), E_ABORT);
    EXPECT_TRUE(Exists(root + "/one.bin"));
    EXPECT_FALSE(Exists(root + "/two.bin"));
    EXPECT_FALSE(Exists(root + "/three.bin"));
    EXPECT_EQ(server.WaitFor("DELE " + root + "/two.bin", 1), 1u) << server.Log();
    // A later transfer is not cancelled by the earlier request.
    dialog.onFile = nullptr;
    EXPECT_EQ(ftp.TransferFiles("/", 0), 0);
    EXPECT_EQ(testsupport::readFile(root + "/three.bin"), Data(300000, 'h'));
}

namespace {

// A window made by the registered factory: it says when it is made and destroyed.
std::vector<std::string> g_windowLife;
class CountedWindow : public CFtpProgressState {
public:
    CountedWindow() { g_windowLife.push_back("made"); }
    ~CountedWindow() override { g_windowLife.push_back("destroyed"); }
};

}  // namespace

// The window of a transfer keeps its state shown or hidden, with or without a factory; it lives
// only while TransferFiles runs and sees the transfer pumped while a file is on its way.
TEST(FtpTransfer, ProgressWindowLivesForOneTransfer) {
    if (!FtpServer::Available()) GTEST_SKIP() << "pyftpdlib is not installed";
    TempDir dir;
    const std::string root = dir.file("server");
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    FtpServer server;
    ASSERT_TRUE(server.Start(dir, "127.0.0.1", root, "u", "pw"));
    const std::vector<std::string> names = {"a.bin", "large.bin", "c.bin"};
    testsupport::writeFile(dir.file("a.bin"), Data(100, 1));
    testsupport::writeFile(dir.file("large.bin"), Data(4 << 20, 2));
    testsupport::writeFile(dir.file("c.bin"), Data(10, 3));
    const struct {
        int show;
        bool factory;
    } cases[] = {{1, false}, {0, false}, {1, true}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.show) + (c.factory ? " with a factory" : " without one"));
        g_windowLife.clear();
        SetFtpProgressDlgFactory(c.factory ? +[]() -> std::unique_ptr<CFtpProgressState> {
            return std::make_unique<CountedWindow>();
        }
                                           : nullptr);
        CFtpTransfer ftp;
        for (const std::string& n : names) ASSERT_EQ(ftp.FileListAdd(dir.file(n).c_str()), 0);
        RecordingDialog follower;
        std::vector<std::string> seen;  // the window's state as each file comes up
        int pumpsBefore = 0;
        follower.onFile = [&](const std::string& path) {
            const CFtpProgressState* w = ftp.ProgressWindow();
            ASSERT_TRUE(w);
            seen.push_back(std::to_string(w->Position()) + "/" + std::to_string(w->RangeMax()) + " " +
                           (w->Shown() ? "shown " : "hidden ") + w->Heading() + " " + w->FileText());
            EXPECT_EQ(w->FileText(), path);
            if (path == dir.file("c.bin")) {
                EXPECT_GT(follower.pumps, pumpsBefore);  // pumped while large.bin was on its way
            }
            pumpsBefore = follower.pumps;
        };
        ftp.SetProgressDialog(&follower);
        ASSERT_EQ(ftp.Connect("127.0.0.1", "u", "pw", server.port()), 0);
        EXPECT_EQ(ftp.ProgressWindow(), nullptr);
        ASSERT_EQ(ftp.TransferFiles("/", c.show), 0);
        EXPECT_EQ(ftp.ProgressWindow(), nullptr);
        const std::string how = c.show ? "shown " : "hidden ";
        std::vector<std::string> expect;
        for (size_t i = 0; i < names.size(); ++i)
            expect.push_back(std::to_string(i) + "/3 " + how + "Copying files to 127.0.0.1... " + dir.file(names[i]));
        EXPECT_EQ(seen, expect);
        const std::vector<std::string> life = c.factory ? std::vector<std::string>{"made", "destroyed"}
                                                        : std::vector<std::string>{};
        EXPECT_EQ(g_windowLife, life);
    }
    SetFtpProgressDlgFactory(nullptr);
}

TEST(FtpSettings, CameraLoginComesFromTheUsersSettings) {
    EXPECT_EQ(CameraFtpUser(), "target");
    EXPECT_EQ(CameraFtpPassword(), "plumwick");
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "SOFTWARE\\Norvale", "CameraFtpUser", "service"), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "SOFTWARE\\Norvale", "CameraFtpPassword", "s3cret"), ERROR_SUCCESS);
    EXPECT_EQ(CameraFtpUser(), "service");
    EXPECT_EQ(CameraFtpPassword(), "s3cret");
}
