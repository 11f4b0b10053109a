// The object model's FilesSend as a peer of the camera's FTP receiver, on the camera's own ports
// (command 49095, FTP 21) in a network of the test's own: "drivecreate", then the files byte for
// byte in the drive, and a later send that finds the drive emptied.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/com/bstr.h"
#include "platform/win/messages.h"
#include "platform/com/variant.h"
#include "sim/camsim.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/ramdrive.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/privatenet.h"
#include "testsupport/testsupport.h"

namespace {

std::string bytesOf(const std::map<std::string, std::vector<uint8_t>>& files, const std::string& path) {
    auto it = files.find(path);
    return it == files.end() ? "<missing>" : std::string(it->second.begin(), it->second.end());
}

std::string errorText() {
    nvcom::ErrorDetails d;
    return nvcom::takeErrorInfo(&d) ? d.description : "<none>";
}

TEST(CamsimFilesSend, ObjectModelFilesArriveByFtp) {
    TEST_PRIVATE_NETWORK();
    tamsyntest::registerServer();
    camsim::CameraConfig cfg;
    cfg.ftpPort = 21;
    cfg.udp = false;
    cfg.reportPort = cfg.imagePort = -1;
    camsim::Camera cam(cfg);
    std::string err;
    ASSERT_TRUE(cam.start(&err)) << err;

    testsupport::TempDir local;
    std::string reg = "SIMFW REG 1.0\r\n", kernel = "SIMFW KERNEL 6.0.0.1\r\n";
    for (int i = 0; i < 5000; ++i) reg.push_back(char(i * 31));
    for (int i = 0; i < 90000; ++i) kernel.push_back(char(i * 17 + (i >> 9)));
    testsupport::writeFile(local.file("reg.bin"), reg);
    testsupport::writeFile(local.file("kernel.bin"), kernel);

    nvcom::ComPtr<IDvASCIIConnection> link;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &link), S_OK);
    ASSERT_EQ(link->Connect(nvcom::Bstr(cfg.address)), S_OK);
    const tamsyn::RamDriveTarget target{link.get(), "SIMCAM", cfg.address, true};
    EXPECT_EQ(tamsyn::RamDriveFilesSend(target, 1, nvcom::Variant(local.file("*.bin"))), S_OK) << errorText();
    EXPECT_EQ(cam.drives()["bin"], int64_t(reg.size() + kernel.size() + 32768));
    auto files = cam.receivedFiles();
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(bytesOf(files, "/bind0/reg.bin"), reg);
    EXPECT_EQ(bytesOf(files, "/bind0/kernel.bin"), kernel);

    // the next send prepares the drive afresh
    EXPECT_EQ(tamsyn::RamDriveFilesSend(target, 1, nvcom::Variant(local.file("reg.bin"))), S_OK) << errorText();
    files = cam.receivedFiles();
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(bytesOf(files, "/bind0/reg.bin"), reg);
    link->Disconnect();
}

// A send stopped while the camera is slow to read, as the end of a program stops an update: the
// camera has read the first megabyte and reads nothing more until the send has ended (its
// clean-up's delete included). What the camera got never becomes a file on its drive, however it
// goes on reading: in ten runs of ten.
TEST(CamsimFilesSend, AStoppedSendLeavesNoPartOfTheFile) {
    TEST_PRIVATE_NETWORK();
    tamsyntest::registerServer();
    const std::string path = "/bind0/fw.bin";
    // Uploads of the file the camera has finished with, stored or not: kept by the camera's hook,
    // which runs as long as the camera does.
    struct Ends {
        std::mutex mu;
        size_t n = 0;
    };
    const auto ends = std::make_shared<Ends>();
    camsim::CameraConfig cfg;
    cfg.ftpPort = 21;
    cfg.udp = false;
    cfg.reportPort = cfg.imagePort = -1;
    cfg.activity = [path, ends](const std::string& line) {
        // The camera stops reading: the send is stopped as the program's end stops it.
        if (line.find("reading of " + path + " pauses") != std::string::npos) SetWaitStopRequested(true);
        if (line.find("stored " + path) != std::string::npos || line.find(path + " not stored") != std::string::npos) {
            std::lock_guard<std::mutex> lk(ends->mu);
            ++ends->n;
        }
    };
    camsim::Camera cam(cfg);
    std::string err;
    ASSERT_TRUE(cam.start(&err)) << err;
    testsupport::TempDir local;
    std::string firmware(32 << 20, '\0');
    for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = char(i * 7 + (i >> 12));
    testsupport::writeFile(local.file("fw.bin"), firmware);

    nvcom::ComPtr<IDvASCIIConnection> link;
    ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &link), S_OK);
    ASSERT_EQ(link->Connect(nvcom::Bstr(cfg.address)), S_OK);
    const tamsyn::RamDriveTarget target{link.get(), "SIMCAM", cfg.address, true};
    constexpr int kRuns = 10;
    int clean = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        camsim::Fault slow;
        slow.kind = camsim::FaultKind::StallMidRecord;
        slow.atByte = 1 << 20;
        slow.stallMs = -1;  // until the fault is cleared
        cam.setFault(camsim::Link::Ftp, slow);
        const HRESULT hr = tamsyn::RamDriveFilesSend(target, 1, nvcom::Variant(local.file("fw.bin")));
        SetWaitStopRequested(false);
        EXPECT_EQ(hr, E_ABORT) << errorText();
        cam.clearFault(camsim::Link::Ftp);  // the camera reads on
        ASSERT_TRUE(cam.waitFor(
            [&] {
                std::lock_guard<std::mutex> lk(ends->mu);
                return ends->n == size_t(run + 1);
            },
            20000))
            << "the camera never finished with the upload";
        if (cam.receivedFiles().count(path) == 0) ++clean;
    }
    EXPECT_EQ(clean, kRuns) << "a part of the file was left on the camera";
    link->Disconnect();
}

}  // namespace
