// The ASCII connection on a serial camera: the simulator on a pseudo-terminal offered as a COM
// port, reached through the registered server with its serial transport.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"
#include "platform/serial/portnames.h"
#include "sim/camsim.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/comerror.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/testsupport.h"

using namespace tamsyn;

namespace {

// Drives the ASCII connection against a simulated camera over a pseudo-terminal registered as
// COM7. Each test calls start() first, which sets up server, camera, port, connection and event
// sink in that order, and then connects. Commands go through the connection to the camera; what
// comes back shows up as events, which the sink logs in m_events, keeping the latest report and
// part queue. The tests pump until the awaited event is there and then look at that shared state.
// Faults set on the camera's serial link spoil transfers in a chosen way.
class AsciiSerialCameraTest : public ::testing::Test {
protected:
    void start(bool console) {
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
        camsim::CameraConfig cfg;
        cfg.address = tamsyntest::ownLoopbackAddress();
        cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
        cfg.udp = false;
        cfg.announceIntervalMs = 0;
        cfg.serialPath = m_dir.file("ttyCAM");
        cfg.serialCreatePty = true;
        cfg.consolePrompt = console;
        cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 32, 16);
        m_cam = std::make_unique<camsim::Camera>(cfg);
        std::string error;
        ASSERT_TRUE(m_cam->start(&error)) << error;
        // The device name is read from the started camera and bound to port number 7, so "COM7:"
        // in the tests leads to this pseudo-terminal.
        ASSERT_TRUE(nvserial::RegisterPort(m_cam->serialDevice(), 7));
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &m_conn), S_OK);
        // The sink captures this and writes into the fixture, so it must be unadvised before the
        // fixture goes away. The object in argument 0 is kept because the tests query it after the
        // event has returned.
        m_sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [this](DISPID id, DISPPARAMS* p) {
            m_events.push_back(id);
            if (id == DISPID_OnNewRecord) m_report = nvcom::eventArg(p, 0)->pdispVal;
            if (id == DISPID_OnPartQueueReceived) m_queue = nvcom::eventArg(p, 0)->pdispVal;
        });
        ASSERT_EQ(nvcom::adviseSink(m_conn.get(), IID__IDvConnectionEvents, m_sink.get(), &m_cookie), S_OK);
    }
    void TearDown() override {
        // start() can stop at a failed ASSERT before m_conn is set, and TearDown still runs then.
        // The connection is closed and released before the camera at the other end of its line is
        // destroyed.
        if (m_conn) {
            m_conn->Disconnect();
            nvcom::unadviseSink(m_conn.get(), IID__IDvConnectionEvents, m_cookie);
        }
        m_conn.reset();
        m_cam.reset();
    }
    // Counts since m_events was last cleared, so a test that loops over cases must clear it to get
    // numbers for one case.
    int count(DISPID id) const { return static_cast<int>(std::count(m_events.begin(), m_events.end(), id)); }

    testsupport::TempDir m_dir;
    std::unique_ptr<camsim::Camera> m_cam;
    nvcom::ComPtr<IDvASCIIConnection> m_conn;
    nvcom::ComPtr<IDispatch> m_sink;
    DWORD m_cookie = 0;
    std::vector<DISPID> m_events;
    nvcom::ComPtr<IDispatch> m_report;
    nvcom::ComPtr<IDispatch> m_queue;
};

}  // namespace

TEST_F(AsciiSerialCameraTest, ConsolePromptAnsweringTheProbeIsReported) {
    start(true);
    // Connect returns an error here although the link is open and OnConnected has fired: a caller
    // can't take this code to mean that there is nothing to disconnect.
    EXPECT_EQ(m_conn->Connect(nvcom::Bstr("COM7:")), DV_E_CONSOLE_PROMPT);
    nvcom::ErrorDetails d;
    ASSERT_TRUE(nvcom::takeErrorInfo(&d));
    EXPECT_EQ(d.description, "Error: VxWorks console detected on COM7:");
    VARIANT_BOOL connected = VARIANT_FALSE;
    m_conn->get_Connected(&connected);
    EXPECT_EQ(connected, VARIANT_TRUE) << "the link stays open";
    EXPECT_EQ(count(DISPID_OnConnected), 1);
}

TEST_F(AsciiSerialCameraTest, CommandsAndRecordsOverTheSerialLine) {
    start(false);
    ASSERT_EQ(m_conn->Connect(nvcom::Bstr("COM7:")), S_OK);
    EXPECT_EQ(m_conn->CommandSend(nvcom::Bstr("TRIG"), 5000), S_OK);
    EXPECT_EQ(m_cam->commandLog().back(), "TRIG");
    nvcom::ComPtr<IDvLineQueue> q;
    m_conn->get_LineQueue(q.put());
    nvcom::Bstr ack;
    // CommandSend has already returned S_OK for this acknowledgement, yet the line can still be
    // read from the line queue, as item 1.
    q->get_Item(1, ack.put());
    EXPECT_EQ(ack.str(), "!TRIG OK");

    // A record comes after "!DATAREPORT" by XMODEM, with transfer progress.
    EXPECT_EQ(m_conn->ImageUploadStart(0, VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE, 250, 10500), S_OK);
    // Asserted rather than expected, because m_report is set only by this event and is used below.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return count(DISPID_OnNewRecord) == 1; }, 20000));
    // Lower bounds only: the test doesn't fix how many progress events a transfer gives.
    EXPECT_GE(count(DISPID_OnDataTransferStarted), 1);
    EXPECT_GE(count(DISPID_OnDataTransferPercentComplete), 1);
    auto report = m_report.as<IDvCycleReport>();
    ASSERT_TRUE(report);
    LONG cycles = 0;
    report->get_CountCycle(&cycles);
    EXPECT_GT(cycles, 0);
}

// A record that arrives whole but cannot be read (its tag or its size word is wrong) is lost: the
// client hears of it once, as of an aborted transfer, so it asks again, and the next record comes.
TEST_F(AsciiSerialCameraTest, UnreadableRecordEndsItsRequestAsAnAbortedTransfer) {
    start(false);
    ASSERT_EQ(m_conn->Connect(nvcom::Bstr("COM7:")), S_OK);
    const struct {
        const char* what;
        camsim::FaultKind kind;
    } cases[] = {{"wrong tag", camsim::FaultKind::WrongTag}, {"wrong size", camsim::FaultKind::WrongSize}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The counts below are exact, so events of the previous case must not be left in the log.
        m_events.clear();
        camsim::Fault f;
        f.kind = c.kind;
        // No clearFault comes before the second request, so the test relies on the fault spoiling
        // one transfer and leaving the next alone.
        m_cam->setFault(camsim::Link::Serial, f);
        EXPECT_EQ(m_conn->ImageUploadStart(0, VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE, 250, 10500), S_OK);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return count(DISPID_OnDataTransferAborted) >= 1; }, 20000));
        EXPECT_EQ(count(DISPID_OnNewRecord), 0);

        EXPECT_EQ(m_conn->ImageUploadStart(0, VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE, 250, 10500), S_OK);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return count(DISPID_OnNewRecord) == 1; }, 20000));
        // Checked only after the next record has come, so that a late second abort event for the
        // lost record would be counted too.
        EXPECT_EQ(count(DISPID_OnDataTransferAborted), 1) << "told once";
    }
}

// A part-queue transfer cut short still hands over the records that came whole before the cut, and
// only those: the camera emptied its queue as it sent them. The cut falls inside record 3.
TEST_F(AsciiSerialCameraTest, APartQueueTransferCutShortDeliversTheRecordsThatCameWhole) {
    start(false);
    ASSERT_EQ(m_conn->Connect(nvcom::Bstr("COM7:")), S_OK);
    ASSERT_EQ(m_conn->CommandSend(nvcom::Bstr("CONTROL"), 5000), S_OK);
    const std::vector<camsim::CycleRecord> queue = camsim::samplePartQueue(5, camsim::kVerifyNone, 64, 48);
    std::vector<uint8_t> file;
    std::vector<size_t> ends;  // where each record ends in the transfer
    // Builds the transfer's bytes locally to learn where the records end. The 27 matches the one
    // in "PARTQREQ 27" below; the two have to stay the same for the offsets to hold.
    for (const camsim::CycleRecord& r : queue) {
        camsim::appendSerialRecord(file, r, camsim::WireOptions{}, 27);
        ends.push_back(file.size());
    }
    // The first block holding bytes of record 3 only: the blocks before it carry records 1 and 2.
    const int cutBlock = int((ends[1] + 127) / 128) + 1;
    // Blocks count from 1 and carry 128 bytes. If record 2 ended at byte 1000, (1000 + 127) / 128
    // gives 8 blocks, so the cut is at block 9, which starts at offset 1024. That offset must lie
    // before the end of record 3, or record 3 would be whole as well.
    ASSERT_LT(size_t(cutBlock - 1) * 128, ends[2]) << "record 3 spans the cut";
    const struct {
        const char* what;
        camsim::FaultKind kind;
    } cases[] = {{"the camera stops sending", camsim::FaultKind::CloseLink},
                 {"the camera cancels", camsim::FaultKind::Cancel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The wait below ends as soon as m_queue is set; without this reset the second case would
        // pass on the first case's collection.
        m_queue.reset();
        m_cam->setSetting("PARTQ", "Y 0 100");
        // Filled again for each case, since the transfer of the case before has taken records out
        // of the camera's queue.
        m_cam->setPartQueue(queue);
        camsim::Fault f;
        f.kind = c.kind;
        f.block = cutBlock;
        m_cam->setFault(camsim::Link::Serial, f);
        // The command itself succeeds even though the transfer that follows is cut: S_OK says
        // nothing about the records.
        EXPECT_EQ(m_conn->CommandSend(nvcom::Bstr("PARTQREQ 27"), 5000), S_OK);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return m_queue != nullptr; }, 30000));
        const auto coll = m_queue.as<IDvCycleReportCollection>();
        ASSERT_TRUE(coll);
        LONG n = -1;
        coll->get_Count(&n);
        ASSERT_EQ(n, 2) << "records 1 and 2 came whole, record 3 did not";
        // Collection items count from 1, the vector from 0. Comparing cycle numbers shows that the
        // records come in the order sent, not just that there are two.
        for (LONG i = 1; i <= n; ++i) {
            nvcom::ComPtr<IDvCycleReport> r;
            coll->get_Item(nvcom::Variant(i), r.put());
            LONG cycle = 0;
            if (r) r->get_CountCycle(&cycle);
            EXPECT_EQ(cycle, queue[size_t(i - 1)].CountCycle) << "record " << i;
        }
        m_cam->clearFault(camsim::Link::Serial);
    }
}
