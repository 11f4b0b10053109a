// The ASCII connection on a serial camera: the simulator on a pseudo-terminal offered as a COM
// port, reached through the registered server with its serial transport.
#include <gtest/gtest.h>

#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "platform/serial/portnames.h"
#include "sim/camsim.h"
#include "tamsyn/DvCycleReport.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/comerror.h"
#include "tamsyn/tests/asc_testutil.h"
#include "testsupport/testsupport.h"

using namespace tamsyn;

namespace {

class AsciiSerialCameraTest : public ::testing::Test {
protected:
    void start(bool console) {
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
        camsim::CameraConfig cfg;
        cfg.address = asctest::ownLoopbackAddress();
        cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
        cfg.udp = false;
        cfg.announceIntervalMs = 0;
        cfg.serialPath = dir_.file("ttyCAM");
        cfg.serialCreatePty = true;
        cfg.consolePrompt = console;
        cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 32, 16);
        cam_ = std::make_unique<camsim::Camera>(cfg);
        std::string error;
        ASSERT_TRUE(cam_->start(&error)) << error;
        ASSERT_TRUE(nvserial::RegisterPort(cam_->serialDevice(), 7));
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &conn_), S_OK);
        sink_ = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [this](DISPID id, DISPPARAMS* p) {
            events_.push_back(id);
            if (id == DISPID_OnNewRecord) report_ = nvcom::eventArg(p, 0)->pdispVal;
        });
        ASSERT_EQ(nvcom::adviseSink(conn_.get(), IID__IDvConnectionEvents, sink_.get(), &cookie_), S_OK);
    }
    void TearDown() override {
        if (conn_) {
            conn_->Disconnect();
            nvcom::unadviseSink(conn_.get(), IID__IDvConnectionEvents, cookie_);
        }
        conn_.reset();
        cam_.reset();
    }
    int count(DISPID id) const { return static_cast<int>(std::count(events_.begin(), events_.end(), id)); }

    testsupport::TempDir dir_;
    std::unique_ptr<camsim::Camera> cam_;
    nvcom::ComPtr<IDvASCIIConnection> conn_;
    nvcom::ComPtr<IDispatch> sink_;
    DWORD cookie_ = 0;
    std::vector<DISPID> events_;
    nvcom::ComPtr<IDispatch> report_;
};

}  // namespace

TEST_F(AsciiSerialCameraTest, ConsolePromptAnsweringTheProbeIsReported) {
    start(true);
    EXPECT_EQ(conn_->Connect(nvcom::Bstr("COM7:")), DV_E_CONSOLE_PROMPT);
    nvcom::ErrorDetails d;
    ASSERT_TRUE(nvcom::takeErrorInfo(&d));
    EXPECT_EQ(d.description, "Error: VxWorks console detected on COM7:");
    VARIANT_BOOL connected = VARIANT_FALSE;
    conn_->get_Connected(&connected);
    EXPECT_EQ(connected, VARIANT_TRUE) << "the link stays open";
    EXPECT_EQ(count(DISPID_OnConnected), 1);
}

TEST_F(AsciiSerialCameraTest, CommandsAndRecordsOverTheSerialLine) {
    start(false);
    ASSERT_EQ(conn_->Connect(nvcom::Bstr("COM7:")), S_OK);
    EXPECT_EQ(conn_->CommandSend(nvcom::Bstr("TRIG"), 5000), S_OK);
    EXPECT_EQ(cam_->commandLog().back(), "TRIG");
    nvcom::ComPtr<IDvLineQueue> q;
    conn_->get_LineQueue(q.put());
    nvcom::Bstr ack;
    q->get_Item(1, ack.put());
    EXPECT_EQ(ack.str(), "!TRIG OK");

    // A record comes after "!DATAREPORT" by XMODEM, with transfer progress.
    EXPECT_EQ(conn_->ImageUploadStart(0, VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE, 250, 10500), S_OK);
    ASSERT_TRUE(asctest::pumpUntil([&] { return count(DISPID_OnNewRecord) == 1; }, 20000));
    EXPECT_GE(count(DISPID_OnDataTransferStarted), 1);
    EXPECT_GE(count(DISPID_OnDataTransferPercentComplete), 1);
    auto report = report_.as<IDvCycleReport>();
    ASSERT_TRUE(report);
    LONG cycles = 0;
    report->get_CountCycle(&cycles);
    EXPECT_GT(cycles, 0);
}
