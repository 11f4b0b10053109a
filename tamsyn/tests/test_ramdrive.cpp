// Files to a camera's RAM drive: by FTP into a pyftpdlib folder after "drivecreate" on a network
// camera, by data reports over XMODEM on a serial camera (the simulator on a socat pair registered
// as a COM port), every file of a list in turn, and the refusals before anything is sent.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/serial/portnames.h"
#include "platform/win/messages.h"
#include "testsupport/lineproxy.h"
#include "testsupport/ptypair.h"
#include "sim/camsim.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/comerror.h"
#include "tamsyn/connection.h"
#include "tamsyn/ramdrive.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testsupport.h"

using namespace tamsyn;
using tamsyntest::registerServer;

namespace {

using testsupport::FtpServer;

std::string data(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((seed = seed * 1103515245u + 12345u) >> 16);
    return s;
}

nvcom::Variant stringArray(const std::vector<std::string>& items) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, ULONG(items.size()));
    for (LONG i = 0; i < LONG(items.size()); ++i) {
        nvcom::Bstr b(items[size_t(i)]);
        SafeArrayPutElement(psa, &i, b.get());
    }
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = psa;
    nvcom::Variant out;
    VariantCopy(&out, &v);
    VariantClear(&v);
    return out;
}

std::string lastErrorText() {
    nvcom::ErrorDetails d;
    return nvcom::takeErrorInfo(&d) ? d.description : "<none>";
}

camsim::CameraConfig quietCamera() {
    camsim::CameraConfig cfg;
    cfg.address = tamsyntest::ownLoopbackAddress();
    cfg.reportPort = cfg.imagePort = -1;
    cfg.udp = false;
    cfg.announceIntervalMs = 0;
    return cfg;
}

TEST(RamDriveFilesSend, NetworkCameraGetsTheFilesByFtpAfterDriveCreate) {
    if (!FtpServer::Available()) GTEST_SKIP() << "pyftpdlib missing";
    registerServer();
    camsim::CameraConfig cfg = quietCamera();
    cfg.commandPort = PORT_COMMAND;
    camsim::Camera cam(cfg);
    std::string error;
    ASSERT_TRUE(cam.start(&error)) << error;

    testsupport::TempDir local, served;
    ASSERT_EQ(::mkdir(served.file("bind0").c_str(), 0700), 0);
    // the login is the user's setting; the server knows only that one
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "SOFTWARE\\Norvale", "CameraFtpPassword", "s3cret"), ERROR_SUCCESS);
    FtpServer ftp;
    ASSERT_TRUE(ftp.Start(local, cfg.address, served.path(), "target", "s3cret"));
    const std::string a = data(1000, 1), b = data(2000, 2);
    testsupport::writeFile(local.file("one.bin"), a);
    testsupport::writeFile(local.file("two.bin"), b);

    nvcom::ComPtr<IDvASCIIConnection> link;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &link), S_OK);
    ASSERT_EQ(link->Connect(nvcom::Bstr(cfg.address)), S_OK);
    RamDriveTarget target{link.get(), "SIMCAM", cfg.address, true, ftp.port()};
    EXPECT_EQ(RamDriveFilesSend(target, 1, stringArray({local.file("one.bin"), local.file("two.bin")})), S_OK)
        << lastErrorText();
    EXPECT_EQ(cam.drives().count("bin"), 1u);
    EXPECT_EQ(cam.drives()["bin"], 35768);
    EXPECT_EQ(testsupport::readFile(served.file("bind0/one.bin")), a);
    EXPECT_EQ(testsupport::readFile(served.file("bind0/two.bin")), b);

    // a wildcard pattern to the "files" drive
    ASSERT_EQ(::mkdir(served.file("filesd0").c_str(), 0700), 0);
    EXPECT_EQ(RamDriveFilesSend(target, 0, nvcom::Variant(local.file("*.bin"))), S_OK) << lastErrorText();
    EXPECT_EQ(testsupport::readFile(served.file("filesd0/two.bin")), b);

    // a login the server refuses names the camera and its address
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "SOFTWARE\\Norvale", "CameraFtpPassword", "wrong"), ERROR_SUCCESS);
    EXPECT_EQ(RamDriveFilesSend(target, 0, nvcom::Variant(local.file("one.bin"))), E_FAIL);
    const std::string text = lastErrorText();
    EXPECT_EQ(text, "Failed to connect FTP to SIMCAM(" + cfg.address + "): the camera refused the FTP login");
    EXPECT_EQ(text.find("wrong"), std::string::npos);
    link->Disconnect();
}

// Files to a network camera of which one fails: the error names the files that went, the one that
// failed and those never sent, and that the drive lost what it held before; a camera with no FTP
// receiver at all is told as such.
TEST(RamDriveFilesSend, ANetworkUploadThatFailsAtAFileNamesWhatWentAndWhatDidNot) {
    if (!FtpServer::Available()) GTEST_SKIP() << "pyftpdlib missing";
    registerServer();
    camsim::CameraConfig cfg = quietCamera();
    cfg.commandPort = PORT_COMMAND;
    camsim::Camera cam(cfg);
    std::string error;
    ASSERT_TRUE(cam.start(&error)) << error;
    testsupport::TempDir local, served;
    // A folder where the second file would go: the server cannot store it.
    ASSERT_EQ(::mkdir(served.file("filesd0").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(served.file("filesd0/b.bmp").c_str(), 0700), 0);
    auto ftp = std::make_unique<FtpServer>();
    ASSERT_TRUE(ftp->Start(local, cfg.address, served.path(), "target", "plumwick"));
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"}) testsupport::writeFile(local.file(name), data(700, 3));

    nvcom::ComPtr<IDvASCIIConnection> link;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &link), S_OK);
    ASSERT_EQ(link->Connect(nvcom::Bstr(cfg.address)), S_OK);
    RamDriveTarget target{link.get(), "SIMCAM", cfg.address, true, ftp->port()};
    EXPECT_EQ(RamDriveFilesSend(
                  target, 0, stringArray({local.file("a.bmp"), local.file("b.bmp"), local.file("c.bmp"), local.file("d.bmp")})),
              E_FAIL);
    EXPECT_EQ(lastErrorText(),
              "Failed to transfer all files to the camera: a.bmp stored; b.bmp failed; c.bmp, d.bmp not sent. The "
              "camera's drive was emptied when the upload began: the files it held before are gone");
    EXPECT_EQ(testsupport::readFile(served.file("filesd0/a.bmp")), data(700, 3));
    EXPECT_NE(::access(served.file("filesd0/c.bmp").c_str(), F_OK), 0) << "never sent";

    // The first file failing: none stored.
    EXPECT_EQ(RamDriveFilesSend(target, 0, stringArray({local.file("b.bmp"), local.file("a.bmp")})), E_FAIL);
    EXPECT_EQ(lastErrorText(),
              "Failed to transfer all files to the camera: no file stored; b.bmp failed; a.bmp not sent. The "
              "camera's drive was emptied when the upload began: the files it held before are gone");

    // Nothing listens where the camera's FTP receiver would.
    ftp.reset();
    EXPECT_EQ(RamDriveFilesSend(target, 0, nvcom::Variant(local.file("a.bmp"))), E_FAIL);
    EXPECT_EQ(lastErrorText(), "Failed to connect FTP to SIMCAM(" + cfg.address +
                                   "): nothing accepts connections on its FTP port " + std::to_string(target.ftpPort) +
                                   " (no FTP receiver)");
    link->Disconnect();
}

TEST(RamDriveFilesSend, RefusalsComeBeforeAnythingIsSent) {
    registerServer();
    camsim::CameraConfig cfg = quietCamera();
    cfg.commandPort = PORT_COMMAND;
    camsim::Camera cam(cfg);
    ASSERT_TRUE(cam.start());
    nvcom::ComPtr<IDvASCIIConnection> link;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &link), S_OK);
    ASSERT_EQ(link->Connect(nvcom::Bstr(cfg.address)), S_OK);
    testsupport::TempDir local;
    testsupport::writeFile(local.file("f.bin"), "x");
    RamDriveTarget target{link.get(), "SIMCAM", cfg.address, true};

    SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
    VARIANT twoDims;
    VariantInit(&twoDims);
    twoDims.vt = VT_ARRAY | VT_BSTR;
    twoDims.parray = SafeArrayCreate(VT_BSTR, 2, two);
    VARIANT byRef;
    VariantInit(&byRef);
    nvcom::Bstr text(local.file("f.bin"));
    BSTR raw = text.get();
    byRef.vt = VT_BSTR | VT_BYREF;
    byRef.pbstrVal = &raw;
    struct Case {
        const char* what;
        bool control;
        LONG drive;
        const VARIANT* v;
        HRESULT result;
        const char* message;
    };
    const nvcom::Variant file(local.file("f.bin")), empty(""), number(LONG(5));
    const Case cases[] = {
        {"no control", false, 0, &file, E_UNEXPECTED,
         "Device object must be connected and in control of the camera before files can be transferred"},
        {"two dimensions", true, 0, &twoDims, E_INVALIDARG, "FileSend:: Only single dimensional string arrays are accepted"},
        {"empty text", true, 0, &empty, E_INVALIDARG, "FileSend:: Could not add file . Be sure file exists and is readable"},
        {"a number", true, 0, &number, E_INVALIDARG,
         "FileSend:: Variant must either be a string or an array of strings (wildcards ok)"},
        {"a reference to a text", true, 0, &byRef, E_INVALIDARG,
         "FileSend:: Variant must either be a string or an array of strings (wildcards ok)"},
        {"drive 2", true, 2, &file, E_INVALIDARG, "Invalid ram drive"},
    };
    testsupport::pumpFor(100);
    const size_t before = cam.commandLog().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target.haveControl = c.control;
        EXPECT_EQ(RamDriveFilesSend(target, c.drive, *c.v), c.result);
        EXPECT_EQ(lastErrorText(), c.message);
    }
    testsupport::pumpFor(100);
    EXPECT_EQ(cam.commandLog().size(), before);
    EXPECT_TRUE(cam.drives().empty());
    SafeArrayDestroy(twoDims.parray);
    link->Disconnect();
}

// ---- a serial camera ----

class SerialRamDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!serialtest::haveSocat()) GTEST_SKIP() << "socat missing";
        registerServer();
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(nvserial::RegisterPort(pty.a(), 47));
        camsim::CameraConfig cfg = quietCamera();
        cfg.commandPort = -1;
        cfg.serialPath = pty.b();
        cam = std::make_unique<camsim::Camera>(cfg);
        std::string error;
        ASSERT_TRUE(cam->start(&error)) << error;
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &link), S_OK);
        ASSERT_EQ(link->Connect(nvcom::Bstr("COM47:")), S_OK);
    }
    void TearDown() override {
        if (link) link->Disconnect();
        link.reset();
        cam.reset();
    }
    serialtest::PtyPair pty;
    std::unique_ptr<camsim::Camera> cam;
    nvcom::ComPtr<IDvASCIIConnection> link;
    testsupport::TempDir local;
};

TEST_F(SerialRamDriveTest, EveryFileOfTheListGoesByXmodem) {
    const std::string a = data(300, 3), b = data(5000, 4), c = data(1, 5);
    testsupport::writeFile(local.file("a.bin"), a);
    testsupport::writeFile(local.file("b.bin"), b);
    testsupport::writeFile(local.file("c.bin"), c);
    RamDriveTarget target{link.get(), "COM47:", "", true};
    EXPECT_EQ(RamDriveFilesSend(target, 1, stringArray({local.file("a.bin"), local.file("b.bin"), local.file("c.bin")})),
              S_OK)
        << lastErrorText();
    ASSERT_TRUE(cam->waitFor([&] { return cam->receivedFiles().size() == 3; }, 10000));
    const auto got = cam->receivedFiles();
    EXPECT_EQ(std::string(got.at("/bind0/a.bin").begin(), got.at("/bind0/a.bin").end()), a);
    EXPECT_EQ(std::string(got.at("/bind0/b.bin").begin(), got.at("/bind0/b.bin").end()), b);
    EXPECT_EQ(std::string(got.at("/bind0/c.bin").begin(), got.at("/bind0/c.bin").end()), c);
    EXPECT_EQ(cam->drives()["bin"], 300 + 5000 + 1 + 32768);

    // a wildcard pattern: every match, too
    EXPECT_EQ(RamDriveFilesSend(target, 0, nvcom::Variant(local.file("*.bin"))), S_OK) << lastErrorText();
    ASSERT_TRUE(cam->waitFor([&] { return cam->receivedFiles().size() == 6; }, 10000));
    EXPECT_EQ(cam->receivedFiles().count("/filesd0/b.bin"), 1u);
}

// A file going over the line owns it until its last block. A command made meanwhile (a timer of
// the program, run by the send's own waits) is refused at once as the link being busy: written
// between two blocks, the camera would take it as part of the file and the file would be broken.
IDvASCIIConnection* g_sendingLink = nullptr;
std::vector<std::pair<HRESULT, std::string>> g_commandsDuringSend;  // each result and its error text

void commandDuringSend(HWND, UINT, UINT_PTR, DWORD) {
    if (!g_sendingLink || g_commandsDuringSend.size() >= 3) return;
    const HRESULT hr = g_sendingLink->CommandSend(nvcom::Bstr("TRIG ?").get(), 1000);
    g_commandsDuringSend.emplace_back(hr, FAILED(hr) ? lastErrorText() : std::string());
}

TEST_F(SerialRamDriveTest, ACommandMadeWhileAFileGoesIsRefusedAndTheFileArrivesWhole) {
    const std::string big = data(64 * 1024, 6);
    testsupport::writeFile(local.file("big.bin"), big);
    testsupport::pumpFor(300);
    const size_t before = cam->commandLog().size();
    RamDriveTarget target{link.get(), "COM47:", "", true};
    g_sendingLink = link.get();
    g_commandsDuringSend.clear();
    const UINT_PTR timer = SetTimer(0, 0, 10, &commandDuringSend);
    const HRESULT sent = RamDriveFilesSend(target, 0, nvcom::Variant(local.file("big.bin")));
    KillTimer(0, timer);
    g_sendingLink = nullptr;
    EXPECT_EQ(sent, S_OK) << lastErrorText();
    ASSERT_FALSE(g_commandsDuringSend.empty()) << "the send's waits ran no timer";
    for (const auto& [hr, text] : g_commandsDuringSend) {
        EXPECT_EQ(hr, DV_E_LINK_BUSY);
        EXPECT_NE(text.find("busy sending a file; TRIG ? was not sent"), std::string::npos) << text;
    }
    ASSERT_TRUE(cam->waitFor([&] { return cam->receivedFiles().size() == 1; }, 20000));
    const auto got = cam->receivedFiles();
    EXPECT_EQ(std::string(got.at("/filesd0/big.bin").begin(), got.at("/filesd0/big.bin").end()), big);
    // Only the send's own lines came (the output switches are control bytes, logged as empty lines).
    std::vector<std::string> lines;
    const std::vector<std::string> log = cam->commandLog();
    std::copy_if(log.begin() + long(before), log.end(), std::back_inserter(lines),
                 [](const std::string& l) { return !l.empty(); });
    EXPECT_EQ(lines, (std::vector<std::string>{"drivecreate files " + std::to_string(big.size() + 32768),
                                               "!DATAREPORT /filesd0/big.bin"}));
    // The line is the program's again once the file is there.
    EXPECT_EQ(link->CommandSend(nvcom::Bstr("TRIG ?").get(), 2000), S_OK) << lastErrorText();
}

TEST_F(SerialRamDriveTest, AFileNameThatWouldStartASecondCommandIsRefused) {
    const std::string bad = local.file("x\r\x0c" "RELEASE\r.bin");
    testsupport::writeFile(bad, "payload");
    testsupport::writeFile(local.file("ok.bin"), "fine");
    testsupport::pumpFor(300);
    const size_t before = cam->commandLog().size();
    RamDriveTarget target{link.get(), "COM47:", "", true};
    EXPECT_EQ(RamDriveFilesSend(target, 0, stringArray({local.file("ok.bin"), bad})), E_INVALIDARG);
    testsupport::pumpFor(300);
    EXPECT_EQ(cam->commandLog().size(), before);  // not even the drive command
    EXPECT_TRUE(cam->receivedFiles().empty());
    EXPECT_TRUE(cam->drives().empty());
}

// A file of the list that is not there, or does not open as a file, fails the send before the drive command,
// which would empty the camera's drive: the files the camera has stay.
TEST_F(SerialRamDriveTest, AFileThatCannotGoLeavesTheCamerasFilesAsTheyWere) {
    RamDriveTarget target{link.get(), "COM47:", "", true};
    testsupport::writeFile(local.file("old.bin"), "kept");
    ASSERT_EQ(RamDriveFilesSend(target, 0, nvcom::Variant(local.file("old.bin"))), S_OK) << lastErrorText();
    ASSERT_TRUE(cam->waitFor([&] { return cam->receivedFiles().size() == 1; }, 10000));
    testsupport::writeFile(local.file("ok.bin"), "fine");
    ASSERT_EQ(::mkdir(local.file("folder.bin").c_str(), 0700), 0);
    struct Case {
        const char* name;
        HRESULT code;
    };
    const Case cases[] = {{"gone.bin", HRESULT(0x80040D48)}, {"folder.bin", HRESULT(0x80040D47)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = cam->commandLog().size();
        const std::string path = local.file(c.name);
        EXPECT_EQ(RamDriveFilesSend(target, 0, stringArray({local.file("ok.bin"), path})), c.code);
        EXPECT_EQ(lastErrorText(), "Failed to transfer file " + path);
        testsupport::pumpFor(200);
        EXPECT_EQ(cam->commandLog().size(), before) << "not even the drive command";
        const auto files = cam->receivedFiles();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files.count("/filesd0/old.bin"), 1u);
    }
}

}  // namespace

namespace {

// ---- a serial camera behind a byte proxy ----

// One byte on the line just after the file's EOT is taken as the EOT's answer, and the camera's own
// ACK comes behind it. Whatever comes just after the answer is dropped, so the ACK never runs
// into the next command's status line: the next command is told its status as it comes.
TEST(SerialRamDriveNoise, AByteAfterTheEotLeavesTheNextCommandItsOwnStatus) {
    registerServer();
    testsupport::TempDir dir;
    camsim::CameraConfig cfg = quietCamera();
    cfg.commandPort = -1;
    cfg.serialPath = dir.file("camera");
    cfg.serialCreatePty = true;
    camsim::Camera cam(cfg);
    std::string error;
    ASSERT_TRUE(cam.start(&error)) << error;
    serialtest::LineProxy proxy(cam.serialDevice());
    ASSERT_TRUE(proxy.ok());
    ASSERT_TRUE(nvserial::RegisterPort(proxy.pcDevice(), 48));
    using serialtest::LineProxy;
    const auto struck = proxy.setTap<std::atomic<bool>>(
        [](std::atomic<bool>& done, LineProxy::Way way, const std::vector<uint8_t>& chunk, const LineProxy& p) {
            LineProxy::Noise noise;
            if (!done && way == LineProxy::ToCamera && chunk == std::vector<uint8_t>{0x04} &&
                p.passedInTap(LineProxy::ToCamera).find("XMODEM: ") != std::string::npos) {
                done = true;
                noise.back = {'x'};
            }
            return noise;
        },
        false);
    nvcom::ComPtr<IDvASCIIConnection> link;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &link), S_OK);
    ASSERT_EQ(link->Connect(nvcom::Bstr("COM48:")), S_OK);
    testsupport::TempDir local;
    testsupport::writeFile(local.file("a.bin"), data(1000, 7));
    RamDriveTarget target{link.get(), "COM48:", "", true};
    EXPECT_EQ(RamDriveFilesSend(target, 0, nvcom::Variant(local.file("a.bin"))), S_OK) << lastErrorText();
    EXPECT_TRUE(*struck);
    ASSERT_TRUE(cam.waitFor([&] { return cam.receivedFiles().size() == 1; }, 10000));
    // The status comes at once; a command that missed it would wait out its 3 s.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link->CommandSend(nvcom::Bstr("REPORTCANCEL").get(), 3000), S_OK) << lastErrorText();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    link->Disconnect();
}

}  // namespace
