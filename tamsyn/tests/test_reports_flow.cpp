// How records of a report or image link flow when the apartment thread keeps up and when it does
// not: a few records at most wait in the event window (within the link's memory budget, texts
// counted as much as images), the rest stay in the socket and the camera (nothing is dropped on
// the PC), a record that arrived whole is never held back for one still on its way, a stop
// during such a stall ends at once, and the image buffers of a stream are reused rather than
// allocated for every record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim/camera.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/DvReportConnection.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/connection.h"
#include "tamsyn/tamsyn_ids.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/pump.h"
#include "testsupport/privatenet.h"

using tamsyntest::kLinks;
using tamsyntest::kWait;
using tamsyntest::LinkKind;

namespace {

camsim::CameraConfig imageCamera(int width = 640, int height = 480) {
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.2";
    cfg.udp = false;
    cfg.announceIntervalMs = 0;
    cfg.reportLinkImages = true;
    cfg.record = camsim::sampleRecord(camsim::kVerifyNone, width, height);
    return cfg;
}

// The records a link posts before it waits, for records of the image camera's size.
constexpr int creditsFor(int width, int height) {
    return tamsyn::LinkCreditLimit(kCycleReportSize + size_t(width) * size_t(height));
}
constexpr int kCredits = creditsFor(640, 480);

tamsyn::ReportWorker* workerOf(IDvConnection* link) {
    LONG_PTR address = 0;
    EXPECT_EQ(link->get__Connection(&address), S_OK);
    return reinterpret_cast<tamsyn::ReportWorker*>(address);
}

// Asks the camera for every record at any rate, kept while the PC is busy.
void everyRecord(IDvConnection* link, bool image) {
    nvcom::ComPtr<IDvReportConnection> rl;
    if (image) {
        nvcom::ComPtr<IDvImageConnection> il;
        link->QueryInterface(IID_IDvImageConnection, il.putVoid());
        rl = il.get();
    } else {
        link->QueryInterface(IID_IDvReportConnection, rl.putVoid());
    }
    ASSERT_TRUE(rl);
    EXPECT_EQ(rl->put_DropWhenBusy(VARIANT_FALSE), S_FALSE) << "stored for the connect";
    EXPECT_EQ(rl->put_MaxRate(0), S_FALSE);
}

// The CountCycle of every record delivered, in order; the reports are let go at once, as a view
// that only shows the latest one does.
struct CycleSink {
    std::shared_ptr<std::vector<LONG>> cycles = std::make_shared<std::vector<LONG>>();
    nvcom::ComPtr<IDispatch> sink;
    DWORD cookie = 0;

    HRESULT advise(IUnknown* link) {
        auto store = cycles;
        sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [store](DISPID id, DISPPARAMS* p) {
            if (id != tamsyn::DISPID_OnNewRecord || !p || p->cArgs < 1 || p->rgvarg[0].vt != VT_DISPATCH) return;
            nvcom::ComPtr<IDvCycleReport> r;
            if (FAILED(p->rgvarg[0].pdispVal->QueryInterface(IID_IDvCycleReport, r.putVoid()))) return;
            LONG cycle = -1;
            r->get_CountCycle(&cycle);
            store->push_back(cycle);
        });
        return nvcom::adviseSink(link, IID__IDvConnectionEvents, sink.get(), &cookie);
    }
};

// Waits, without running any message, until pred() holds.
template <class Pred>
bool waitUnpumped(Pred pred) {
    for (int i = 0; i < kWait / 2; ++i) {
        if (pred()) return true;
        ::usleep(2000);
    }
    return false;
}

class ReportLinkFlow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(tamsyntest::registerTamsyn(), S_OK); }
};

}  // namespace

TEST_F(ReportLinkFlow, AStalledApartmentLeavesTheBacklogInTheSocketAndLosesNothing) {
    TEST_PRIVATE_NETWORK();
    // Small records get more room than large ones, within the same memory.
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{160, 120}, Size{640, 480}, Size{1280, 1024}})
    for (const LinkKind& kind : kLinks) {
        SCOPED_TRACE(std::string(kind.what) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
        const int credits = creditsFor(size.width, size.height);
        const int kRecords = credits + 28;  // far more than the credits
        camsim::Camera cam(imageCamera(size.width, size.height));
        ASSERT_TRUE(cam.start());
        nvcom::ComPtr<IDvConnection> link = tamsyntest::makeLinkHere(kind.image);
        ASSERT_TRUE(link);
        CycleSink sink;
        ASSERT_EQ(sink.advise(link.get()), S_OK);
        everyRecord(link.get(), kind.image);  // the camera keeps what the PC cannot take yet
        ASSERT_EQ(link->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
        ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 3; }, kWait));
        tamsyn::ReportWorker* worker = workerOf(link.get());

        for (int i = 0; i < kRecords; ++i) cam.trigger();
        // No message runs: the worker posts as many records as it has credits, then stops reading.
        ASSERT_TRUE(waitUnpumped([&] { return worker->PostedRecords() == credits; }));
        // The camera writes what the socket takes; the worker, waiting for a credit, takes no more.
        ASSERT_TRUE(cam.waitFor([&] { return cam.recordsSent(kind.link) >= uint64_t(credits + 2); }, kWait));
        EXPECT_EQ(worker->PostedRecords(), credits);
        ASSERT_TRUE(worker->BufferPool());
        EXPECT_LE(worker->BufferPool()->freshAllocations(), size_t(credits + 1))
            << "one record read and waiting for a credit, the others posted";

        // Once messages run, every record arrives, in order, and none was dropped on either side.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return sink.cycles->size() >= size_t(kRecords); }, 4 * kWait));
        EXPECT_EQ(cam.recordsDropped(kind.link), 0u);
        ASSERT_EQ(sink.cycles->size(), size_t(kRecords));
        for (size_t i = 1; i < sink.cycles->size(); ++i)
            ASSERT_EQ((*sink.cycles)[i], (*sink.cycles)[i - 1] + 1) << "record " << i;
        EXPECT_LE(worker->PostedRecords(), credits);
        link->Disconnect();
        nvcom::unadviseSink(link.get(), IID__IDvConnectionEvents, sink.cookie);
    }
}

TEST_F(ReportLinkFlow, ClosingDuringAStallEndsTheWorkerWithinTheFirstWaitOfTheStop) {
    TEST_PRIVATE_NETWORK();
    for (const LinkKind& kind : kLinks) {
        SCOPED_TRACE(kind.what);
        camsim::Camera cam(imageCamera());
        ASSERT_TRUE(cam.start());
        nvcom::ComPtr<IDvConnection> link = tamsyntest::makeLinkHere(kind.image);
        ASSERT_TRUE(link);
        CycleSink sink;
        ASSERT_EQ(sink.advise(link.get()), S_OK);
        everyRecord(link.get(), kind.image);
        ASSERT_EQ(link->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
        ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 3; }, kWait));
        tamsyn::ReportWorker* worker = workerOf(link.get());
        for (int i = 0; i < 3 * kCredits; ++i) cam.trigger();
        ASSERT_TRUE(waitUnpumped([&] { return worker->PostedRecords() == kCredits; }));

        // The stop waits up to 3 s for the worker before it closes the socket under it; a worker
        // waiting for a credit is woken by the stop itself and never needs that.
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(link->Disconnect(), S_OK);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_LT(took, std::chrono::milliseconds(3000));
        VARIANT_BOOL connected = VARIANT_TRUE;
        link->get_Connected(&connected);
        EXPECT_EQ(connected, VARIANT_FALSE);

        // What was posted before the stop still reaches the clients, and nothing more does.
        testsupport::pumpFor(200);
        EXPECT_LE(sink.cycles->size(), size_t(kCredits));
        nvcom::unadviseSink(link.get(), IID__IDvConnectionEvents, sink.cookie);
    }
}

TEST_F(ReportLinkFlow, AStreamReusesItsImageBuffers) {
    TEST_PRIVATE_NETWORK();
    constexpr int kRecords = 100;
    camsim::Camera cam(imageCamera());
    ASSERT_TRUE(cam.start());
    nvcom::ComPtr<IDvConnection> link = tamsyntest::makeLinkHere(false);
    ASSERT_TRUE(link);
    CycleSink sink;
    ASSERT_EQ(sink.advise(link.get()), S_OK);
    everyRecord(link.get(), false);
    ASSERT_EQ(link->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
    ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 3; }, kWait));
    for (int i = 0; i < kRecords; ++i) cam.trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return sink.cycles->size() >= size_t(kRecords); }, 4 * kWait));

    // A buffer is fresh only when every one allocated before is still in use: by the record being
    // read, or by a record posted and not yet handled.
    const RecordBufferPool* pool = workerOf(link.get())->BufferPool();
    ASSERT_TRUE(pool);
    EXPECT_LE(pool->freshAllocations(), size_t(kCredits + 1));
    EXPECT_GE(pool->freshAllocations(), 1u);
    link->Disconnect();
    nvcom::unadviseSink(link.get(), IID__IDvConnectionEvents, sink.cookie);
}

// ---------------------------------------------------------------------------------------------
// Batches: the records that arrive while the apartment thread is busy wait behind one message.

namespace {

// A link connected to cam that asks for every record, with sink advised; the worker waits with a
// full batch (as many records as it has credits) once kRecords were triggered and no message ran.
struct StalledLink {
    nvcom::ComPtr<IDvConnection> link;
    tamsyn::ReportWorker* worker = nullptr;

    void open(camsim::Camera& cam, const LinkKind& kind, CycleSink& sink, int records) {
        link = tamsyntest::makeLinkHere(kind.image);
        ASSERT_TRUE(link);
        ASSERT_EQ(sink.advise(link.get()), S_OK);
        everyRecord(link.get(), kind.image);
        ASSERT_EQ(link->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
        ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 3; }, kWait));
        worker = workerOf(link.get());
        for (int i = 0; i < records; ++i) cam.trigger();
        ASSERT_TRUE(waitUnpumped([&] { return worker->PostedRecords() == kCredits; }));
    }
};

}  // namespace

TEST_F(ReportLinkFlow, RecordsArrivingWhileTheApartmentIsBusyWaitBehindOneMessage) {
    TEST_PRIVATE_NETWORK();
    for (const LinkKind& kind : kLinks) {
        SCOPED_TRACE(kind.what);
        camsim::Camera cam(imageCamera());
        ASSERT_TRUE(cam.start());
        CycleSink sink;
        StalledLink s;
        const size_t before = tamsyn::NotifyRecord::Outstanding();
        s.open(cam, kind, sink, kCredits);
        // A full batch of records, and one message of the event window for all of them. The
        // worker takes the last record's credit before it posts the batch's message.
        EXPECT_TRUE(waitUnpumped([&] { return tamsyn::NotifyRecord::Outstanding() > before; }));
        EXPECT_EQ(tamsyn::NotifyRecord::Outstanding() - before, 1u);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return sink.cycles->size() >= size_t(kCredits); }, kWait));
        for (size_t i = 1; i < sink.cycles->size(); ++i) EXPECT_EQ((*sink.cycles)[i], (*sink.cycles)[i - 1] + 1);
        s.link->Disconnect();
        nvcom::unadviseSink(s.link.get(), IID__IDvConnectionEvents, sink.cookie);
    }
}

// What a client does inside OnNewRecord of a batch's first record: the records behind it come as
// they did when each had a message of its own.
TEST_F(ReportLinkFlow, AClientActingInsideABatchSeesTheRestInOrderOrNotAtAll) {
    TEST_PRIVATE_NETWORK();
    enum class Act { RunMessages, Disconnect, Release };
    const struct {
        const char* what;
        Act act;
    } cases[] = {{"runs messages", Act::RunMessages}, {"disconnects", Act::Disconnect}, {"lets go", Act::Release}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        camsim::Camera cam(imageCamera());
        ASSERT_TRUE(cam.start());
        // The sink acts on the first record; the link is held here only until it lets go.
        auto cycles = std::make_shared<std::vector<LONG>>();
        auto events = std::make_shared<std::vector<DISPID>>();
        nvcom::ComPtr<IDvConnection> link = tamsyntest::makeLinkHere(false);
        ASSERT_TRUE(link);
        bool acted = false;
        auto sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [&, cycles, events](DISPID id, DISPPARAMS* p) {
            events->push_back(id);
            if (id != tamsyn::DISPID_OnNewRecord || !p || p->cArgs < 1 || p->rgvarg[0].vt != VT_DISPATCH) return;
            nvcom::ComPtr<IDvCycleReport> r;
            p->rgvarg[0].pdispVal->QueryInterface(IID_IDvCycleReport, r.putVoid());
            LONG cycle = -1;
            if (r) r->get_CountCycle(&cycle);
            cycles->push_back(cycle);
            if (acted) return;
            acted = true;
            if (c.act == Act::RunMessages) testsupport::pumpFor(100);
            if (c.act == Act::Disconnect) link->Disconnect();
            if (c.act == Act::Release) link = nullptr;
        });
        DWORD cookie = 0;
        ASSERT_EQ(nvcom::adviseSink(link.get(), IID__IDvConnectionEvents, sink.get(), &cookie), S_OK);
        everyRecord(link.get(), false);
        ASSERT_EQ(link->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
        ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 3; }, kWait));
        tamsyn::ReportWorker* worker = workerOf(link.get());
        constexpr int kRecords = 3 * kCredits;
        for (int i = 0; i < kRecords; ++i) cam.trigger();
        ASSERT_TRUE(waitUnpumped([&] { return worker->PostedRecords() == kCredits; }));
        events->clear();

        switch (c.act) {
        case Act::RunMessages:
            // The records read meanwhile come after the batch's, every one in order.
            ASSERT_TRUE(testsupport::pumpUntil([&] { return cycles->size() >= size_t(kRecords); }, 4 * kWait));
            ASSERT_EQ(cycles->size(), size_t(kRecords));
            for (size_t i = 1; i < cycles->size(); ++i) ASSERT_EQ((*cycles)[i], (*cycles)[i - 1] + 1) << "record " << i;
            for (DISPID id : *events) EXPECT_EQ(id, tamsyn::DISPID_OnNewRecord);
            link->Disconnect();
            break;
        case Act::Disconnect: {
            // The batch already read still arrives, in order; nothing more, and one OnDisconnected.
            testsupport::pumpFor(300);
            ASSERT_EQ(cycles->size(), size_t(kCredits));
            for (size_t i = 1; i < cycles->size(); ++i) EXPECT_EQ((*cycles)[i], (*cycles)[i - 1] + 1);
            EXPECT_EQ(std::count(events->begin(), events->end(), tamsyn::DISPID_OnDisconnected), 1);
            EXPECT_EQ(std::count(events->begin(), events->end(), tamsyn::DISPID_OnNewRecord), kCredits);
            EXPECT_EQ(events->size(), size_t(kCredits + 1));
            break;
        }
        case Act::Release:
            // The final release stopped the link: the rest of the batch reaches nobody.
            testsupport::pumpFor(300);
            EXPECT_EQ(cycles->size(), 1u);
            break;
        }
        if (link) nvcom::unadviseSink(link.get(), IID__IDvConnectionEvents, cookie);
    }
}

// ---------------------------------------------------------------------------------------------
// What the link holds back and for how long.

// The camera sends a record, then only the first bytes of the next (many more than the whole
// first one) and stalls. The record that arrived whole reaches the clients while the rest of the
// next one is never sent; the next follows once the camera sends its rest. A few rounds, since a
// reader that held the first back would be seen only when it looks after the next one's start
// arrived.
TEST_F(ReportLinkFlow, ARecordThatArrivedWholeIsDeliveredWhileTheNextIsStillOnItsWay) {
    TEST_PRIVATE_NETWORK();
    constexpr size_t kStallAt = 16384;
    constexpr int kRounds = 3;
    for (const LinkKind& kind : kLinks) {
        SCOPED_TRACE(kind.what);
        camsim::Camera cam(imageCamera(16, 16));
        ASSERT_TRUE(cam.start());
        nvcom::ComPtr<IDvConnection> link = tamsyntest::makeLinkHere(kind.image);
        ASSERT_TRUE(link);
        CycleSink sink;
        ASSERT_EQ(sink.advise(link.get()), S_OK);
        everyRecord(link.get(), kind.image);
        ASSERT_EQ(link->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
        ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 3; }, kWait));
        ASSERT_LT(camsim::encodeStream(cam.record(), {}).size(), kStallAt);

        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            camsim::Fault stall;
            stall.kind = camsim::FaultKind::StallMidRecord;
            stall.afterRecords = 1;
            stall.atByte = kStallAt;
            stall.stallMs = -1;
            cam.setFault(kind.link, stall);
            cam.trigger();
            camsim::CycleRecord next = camsim::sampleRecord(camsim::kVerifyNone, 640, 480);
            next.CountCycle = 1000 + round;
            cam.pushRecord(next);

            const size_t before = sink.cycles->size();
            ASSERT_TRUE(testsupport::pumpUntil([&] { return sink.cycles->size() > before; }, kWait))
                << "a whole record waits for the next one";
            // The camera counts a record once its last byte is written, which the reader may see first.
            ASSERT_TRUE(cam.waitFor([&] { return cam.recordsSent(kind.link) >= uint64_t(2 * round + 1); }, kWait));
            EXPECT_EQ(cam.recordsSent(kind.link), uint64_t(2 * round + 1)) << "the next record is still cut short";

            cam.clearFault(kind.link);
            ASSERT_TRUE(testsupport::pumpUntil([&] { return sink.cycles->size() > before + 1; }, kWait));
            EXPECT_EQ(sink.cycles->back(), 1000 + round);
        }
        link->Disconnect();
        nvcom::unadviseSink(link.get(), IID__IDvConnectionEvents, sink.cookie);
    }
}

// Records whose two texts hold 1 MiB each and no image, while no message runs: the link posts
// as many as its budget counts for records of that size (every part of a record counts, so
// kLinkCredits of them, not kLinkCreditsMax as for 720 bytes), and then leaves the rest in the
// socket; once messages run, every one arrives.
TEST_F(ReportLinkFlow, RecordsWithLargeTextsHoldNoMoreThanTheBudgetWhileTheApartmentIsBusy) {
    TEST_PRIVATE_NETWORK();
    constexpr size_t kText = size_t{1} << 20;
    constexpr int kRecords = 12;
    for (const LinkKind& kind : kLinks) {
        SCOPED_TRACE(kind.what);
        camsim::CameraConfig cfg = imageCamera(0, 0);
        cfg.record.setDecodeData(std::string(kText, 'D'));
        cfg.record.setFormattedData(std::string(kText, 'F'));
        camsim::Camera cam(cfg);
        ASSERT_TRUE(cam.start());
        nvcom::ComPtr<IDvConnection> link = tamsyntest::makeLinkHere(kind.image);
        ASSERT_TRUE(link);
        CycleSink sink;
        ASSERT_EQ(sink.advise(link.get()), S_OK);
        everyRecord(link.get(), kind.image);
        ASSERT_EQ(link->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
        ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 3; }, kWait));
        tamsyn::ReportWorker* worker = workerOf(link.get());

        const int credits = tamsyn::LinkCreditLimit(2 * kText);
        ASSERT_EQ(credits, tamsyn::kLinkCredits);
        for (int i = 0; i < kRecords; ++i) cam.trigger();
        // The worker has posted what it may and read one more, and the camera has sent it more still.
        ASSERT_TRUE(waitUnpumped([&] { return worker->PostedRecords() == credits; }));
        ASSERT_TRUE(cam.waitFor([&] { return cam.recordsSent(kind.link) >= uint64_t(credits + 2); }, kWait));
        EXPECT_EQ(worker->PostedRecords(), credits);
        const size_t held = worker->PostedBytes();
        EXPECT_GE(held, size_t(credits) * 2 * kText) << "both texts of every record posted count";
        EXPECT_LE(held, std::max(tamsyn::kLinkCreditBytes, size_t(tamsyn::kLinkCredits) * (2 * kText + 4096)));

        ASSERT_TRUE(testsupport::pumpUntil([&] { return sink.cycles->size() >= size_t(kRecords); }, 4 * kWait));
        EXPECT_EQ(cam.recordsDropped(kind.link), 0u);
        for (size_t i = 1; i < sink.cycles->size(); ++i) EXPECT_EQ((*sink.cycles)[i], (*sink.cycles)[i - 1] + 1);
        // The worker lets go of its reference to a record after posting it, maybe after the record
        // was handled: then the record's share of the budget comes back.
        EXPECT_TRUE(waitUnpumped([&] { return worker->PostedBytes() == 0; })) << "nothing held once all were handled";
        link->Disconnect();
        nvcom::unadviseSink(link.get(), IID__IDvConnectionEvents, sink.cookie);
    }
}
