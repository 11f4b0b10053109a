// The object model's FilesSend as a peer of the camera's FTP receiver, on the camera's own ports
// (command 49095, FTP 21) in a network of the test's own: "drivecreate", then the files byte for
// byte in the drive, and a later send that finds the drive emptied.
#include <gtest/gtest.h>

#include "platform/com/bstr.h"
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

}  // namespace
