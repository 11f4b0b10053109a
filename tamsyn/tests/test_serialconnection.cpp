// Records and part queues of a serial camera arriving as report objects: the ASCII connection on a
// socat pseudo-terminal pair registered as a COM port, the camera simulator on the other end.
#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/cocreate.h"
#include "platform/com/connpoint.h"
#include "platform/com/variant.h"
#include "platform/serial/portnames.h"
#include "testsupport/ptypair.h"
#include "sim/camsim.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/IDvDecodeReport.h"
#include "tamsyn/IDvImageReport.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvConnection.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/testsupport.h"

using namespace tamsyn;

namespace {

// Each test runs the whole link: the simulator serves end b, the connection opens end a, and the
// sink turns incoming events into plain lists. A test sends a command, pumps until the count of
// the awaited event reaches one, then inspects the lists. SetUp builds this from the line upwards,
// and TearDown takes it apart from the connection down.
class SerialReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!serialtest::haveSocat()) GTEST_SKIP() << "socat missing";
        // Registration comes first because the connection is later created by its class id.
        ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
        ASSERT_TRUE(pty.ok());
        // The number must match the name given to Connect below, COM48.
        ASSERT_TRUE(nvserial::RegisterPort(pty.a(), 48));
        camsim::CameraConfig cfg;
        cfg.address = tamsyntest::ownLoopbackAddress();
        cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
        cfg.udp = false;
        cfg.announceIntervalMs = 0;
        cfg.serialPath = pty.b();
        cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 96, 64);
        cfg.record.setDecodeData("ON THE LINE");
        cam = std::make_unique<camsim::Camera>(cfg);
        std::string error;
        ASSERT_TRUE(cam->start(&error)) << error;
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvASCIIConnection, &conn), S_OK);
        sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [this](DISPID id, DISPPARAMS* p) {
            events.push_back(id);
            // Records and part queues share one list, so objects.back() is the latest of either
            // kind and each test asks it for the interface it expects.
            if (id == DISPID_OnNewRecord || id == DISPID_OnPartQueueReceived) objects.push_back(nvcom::eventArg(p, 0)->pdispVal);
            if (id == DISPID_OnDataTransferPercentComplete) percents.push_back(nvcom::eventArg(p, 0)->iVal);
        });
        // The sink is attached before Connect, so events raised while connecting are recorded too.
        ASSERT_EQ(nvcom::adviseSink(conn.get(), IID__IDvConnectionEvents, sink.get(), &cookie), S_OK);
        ASSERT_EQ(conn->Connect(nvcom::Bstr("COM48:")), S_OK);
    }
    // GoogleTest runs this even after SetUp skipped or failed, hence the null check. The sink
    // captures this fixture, so it is detached before the fixture goes away.
    void TearDown() override {
        if (conn) {
            conn->Disconnect();
            nvcom::unadviseSink(conn.get(), IID__IDvConnectionEvents, cookie);
        }
        conn.reset();
        cam.reset();
    }
    int count(DISPID id) const { return int(std::count(events.begin(), events.end(), id)); }
    static std::string decodeData(IDvCycleReport* r) {
        nvcom::ComPtr<IDvDecodeReport> d;
        // The marker keeps a missing decode report apart from one whose text is empty.
        if (FAILED(r->get_ReportDecode(d.put())) || !d) return "<none>";
        BSTR b = nullptr;
        d->get_DecodeData(&b);
        // Attaching hands the returned string to an owner that frees it.
        nvcom::Bstr owned = nvcom::Bstr::attach(b);
        return nvcom::toString(owned.get());
    }
    static std::pair<LONG, LONG> imageSize(IDvCycleReport* r) {
        nvcom::ComPtr<IDvImageReport> i;
        // Without an image report both stay -1, which no expected size equals.
        LONG w = -1, h = -1;
        if (SUCCEEDED(r->get_ReportImage(i.put())) && i) {
            i->get_Width(&w);
            i->get_Height(&h);
        }
        return {w, h};
    }

    // Members are destroyed in reverse order, so the line declared first outlives the camera and
    // connection using it.
    serialtest::PtyPair pty;
    std::unique_ptr<camsim::Camera> cam;
    nvcom::ComPtr<IDvASCIIConnection> conn;
    nvcom::ComPtr<IDispatch> sink;
    DWORD cookie = 0;
    std::vector<DISPID> events;
    std::vector<nvcom::ComPtr<IDispatch>> objects;
    std::vector<SHORT> percents;
};

TEST_F(SerialReportsTest, ABlockCodedRecordArrivesAsAReport) {
    EXPECT_EQ(conn->CommandSend(nvcom::Bstr("REPORTREQ 12 1"), 5000), S_OK);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return count(DISPID_OnNewRecord) == 1; }, 20000));
    auto report = objects.back().as<IDvCycleReport>();
    ASSERT_TRUE(report);
    EXPECT_EQ(decodeData(report.get()), "ON THE LINE");
    EXPECT_EQ(imageSize(report.get()), std::make_pair(LONG(96), LONG(64)));
    EXPECT_EQ(count(DISPID_OnDataTransferStarted), 1);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // Progress may repeat a value but not fall: 50, 50, 100 passes, 50, 40, 100 does not.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(count(DISPID_OnDataTransferAborted), 0);
}

TEST_F(SerialReportsTest, APartQueueArrivesAsACollectionInOrder) {
    std::vector<camsim::CycleRecord> queue;
    for (int i = 0; i < 3; ++i) {
        // Widths 40, 48 and 56 differ, so text and image each show whether a part is in its place.
        camsim::CycleRecord r = camsim::sampleRecord(camsim::kVerifyNone, 40 + 8 * i, 24);
        r.setDecodeData("part " + std::to_string(i + 1));
        queue.push_back(r);
    }
    cam->setPartQueue(queue);
    EXPECT_EQ(conn->CommandSend(nvcom::Bstr("CONTROL"), 5000), S_OK);  // the upload empties the queue
    EXPECT_EQ(conn->CommandSend(nvcom::Bstr("PARTQREQ 255"), 5000), S_OK);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return count(DISPID_OnPartQueueReceived) == 1; }, 20000));
    auto coll = objects.back().as<IDvCycleReportCollection>();
    ASSERT_TRUE(coll);
    LONG n = 0;
    ASSERT_EQ(coll->get_Count(&n), S_OK);
    ASSERT_EQ(n, 3);
    // The collection counts from 1 while the queue was built from 0: item 3 must read "part 3" and
    // be 40 + 8 * 2 = 56 wide.
    for (LONG i = 1; i <= 3; ++i) {
        nvcom::ComPtr<IDvCycleReport> r;
        ASSERT_EQ(coll->get_Item(nvcom::Variant(i), r.put()), S_OK);
        EXPECT_EQ(decodeData(r.get()), "part " + std::to_string(i));
        EXPECT_EQ(imageSize(r.get()).first, 40 + 8 * (i - 1));
    }
}

TEST_F(SerialReportsTest, ACancelledTransferIsReportedAndTheLinkGoesOn) {
    camsim::Fault f;
    f.kind = camsim::FaultKind::Cancel;
    f.block = 2;
    // Nothing clears the fault before the second request below, so the test relies on it striking
    // only once.
    cam->setFault(camsim::Link::Serial, f);
    EXPECT_EQ(conn->CommandSend(nvcom::Bstr("REPORTREQ 0 1"), 5000), S_OK);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return count(DISPID_OnDataTransferAborted) == 1; }, 20000));
    // The part already received must not surface as a record; this zero also lets the later wait
    // for a count of one mean the second request's record.
    EXPECT_EQ(count(DISPID_OnNewRecord), 0);
    // the next command and the next record go through as usual
    EXPECT_EQ(conn->CommandSend(nvcom::Bstr("REPORTREQ 255 1"), 5000), S_OK);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return count(DISPID_OnNewRecord) == 1; }, 20000));
    // A cancelled transfer ends only itself, so the connection must not report a drop.
    EXPECT_EQ(count(DISPID_OnConnectionDropped), 0);
}

}  // namespace
