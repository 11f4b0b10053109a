// Stopping a report or image link while its own news still waits in the event window: the stop
// runs messages while it waits, and none of them may reopen the link it closes. A drop the camera
// caused just before Disconnect or Reconnect is stale once the close has begun; a Reconnect asked
// for from an event run inside Disconnect is refused; a Disconnect run inside Reconnect wins.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/camera.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/notifyrecord.h"
#include "tamsyn/tamsyn_enums.h"
#include "tamsyn/tamsyn_ids.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/privatenet.h"

using tamsyntest::EventLog;
using tamsyntest::kLinks;
using tamsyntest::kWait;
using tamsyntest::LinkKind;
using tamsyn::NotifyRecord;

namespace {

constexpr int kRounds = 100;

camsim::CameraConfig quietCamera() {
    camsim::CameraConfig cfg;
    cfg.address = "127.0.0.2";
    cfg.udp = false;
    cfg.announceIntervalMs = 0;
    cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 64, 48);
    return cfg;
}

// Waits, without running any message, until the worker's news is posted and waits in the queue.
bool waitQueued(size_t n) {
    for (int i = 0; i < kWait / 2; ++i) {
        if (NotifyRecord::Outstanding() >= n) return true;
        ::usleep(2000);
    }
    return false;
}

// Runs messages until every posted record was handled or discarded.
bool drainQueue() { return testsupport::pumpUntil([] { return NotifyRecord::Outstanding() == 0; }, kWait); }

bool connected(IDvConnection* link) {
    VARIANT_BOOL b = VARIANT_FALSE;
    link->get_Connected(&b);
    return b == VARIANT_TRUE;
}

class ReportLinkStop : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(tamsyntest::registerTamsyn(), S_OK); }
};

}  // namespace

TEST_F(ReportLinkStop, DisconnectOrReconnectWithTheDropStillQueuedNeverReopensOrReportsIt) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(quietCamera());
    ASSERT_TRUE(cam.start());
    const nvcom::Bstr address("127.0.0.2");
    for (const LinkKind& kind : kLinks) {
        for (bool reconnect : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) + (reconnect ? ", Reconnect" : ", Disconnect"));
            nvcom::ComPtr<IDvConnection> link = tamsyntest::makeLinkHere(kind.image);
            ASSERT_TRUE(link);
            EventLog log(IID__IDvConnectionEvents);
            ASSERT_EQ(log.advise(link.get()), S_OK);
            for (int round = 0; round < kRounds; ++round) {
                SCOPED_TRACE(round);
                if (!connected(link.get())) {
                    ASSERT_EQ(link->Connect(address), S_OK);
                }
                ASSERT_TRUE(cam.waitFor([&] { return cam.connections(kind.link) == 1; }, kWait));
                // The camera closes the link; its worker ends and posts the drop, which nobody runs.
                cam.dropConnections(kind.link);
                ASSERT_TRUE(waitQueued(1));
                // The camera's side of the dropped link is gone before the next round counts the
                // links again: a dropped link still ending would pass for the next round's new one.
                ASSERT_TRUE(cam.waitFor([&] { return cam.connections(kind.link) == 0; }, kWait));
                log.clear();
                if (reconnect) {
                    ASSERT_EQ(link->Reconnect(), S_OK);
                    EXPECT_TRUE(connected(link.get()));
                } else {
                    ASSERT_EQ(link->Disconnect(), S_OK);
                    EXPECT_FALSE(connected(link.get()));
                }
                ASSERT_TRUE(drainQueue());
                const std::vector<DISPID> expected{reconnect ? tamsyn::DISPID_OnConnected
                                                             : tamsyn::DISPID_OnDisconnected};
                ASSERT_EQ(log.ids(), expected) << "no drop event, no reconnect of its own";
                EXPECT_EQ(connected(link.get()), reconnect);
            }
            EXPECT_EQ(link->Disconnect(), S_OK);
            EXPECT_TRUE(cam.waitFor([&] { return cam.connections(kind.link) == 0; }, kWait));
        }
    }
}

TEST_F(ReportLinkStop, AnEventRunInsideTheStopCannotReopenTheLink) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(quietCamera());
    ASSERT_TRUE(cam.start());
    const nvcom::Bstr address("127.0.0.2");
    struct Case {
        const char* what;
        bool outerReconnect;    // the client's call: Reconnect, else Disconnect
        bool innerReconnect;    // what a sink calls when the queued record arrives inside it
        HRESULT outer, inner;
    };
    const Case cases[] = {
        {"Reconnect inside Disconnect", false, true, S_OK, E_UNEXPECTED},
        {"Connect inside Disconnect", false, false, S_OK, E_UNEXPECTED},
        {"Disconnect inside Reconnect", true, false, E_ABORT, S_OK},
    };
    for (const LinkKind& kind : kLinks) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.what) + ", " + c.what);
            nvcom::ComPtr<IDvConnection> link = tamsyntest::makeLinkHere(kind.image);
            ASSERT_TRUE(link);
            bool inside = false, ran = false;
            HRESULT inner = S_FALSE;
            IDvConnection* raw = link.get();  // the sink holds no reference back
            auto sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [&](DISPID id, DISPPARAMS*) {
                if (id != tamsyn::DISPID_OnNewRecord || ran) return;
                ran = inside;
                if (!inside) return;
                if (!c.innerReconnect && !c.outerReconnect) inner = raw->Connect(nvcom::Bstr("127.0.0.2"));
                else inner = c.innerReconnect ? raw->Reconnect() : raw->Disconnect();
            });
            DWORD cookie = 0;
            ASSERT_EQ(nvcom::adviseSink(link.get(), IID__IDvConnectionEvents, sink.get(), &cookie), S_OK);
            const size_t controlsBefore = cam.controlLog().size();
            ASSERT_EQ(link->Connect(address), S_OK);
            // The camera sends cycles to the links whose settings it has taken in.
            ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= controlsBefore + 3; }, kWait));
            // A record waits in the queue; the stop runs it while it waits for the worker.
            cam.trigger();
            ASSERT_TRUE(waitQueued(1));
            inside = true;
            const HRESULT outer = c.outerReconnect ? link->Reconnect() : link->Disconnect();
            inside = false;
            ASSERT_TRUE(ran) << "the record ran inside the stop";
            EXPECT_EQ(outer, c.outer);
            EXPECT_EQ(inner, c.inner);
            EXPECT_FALSE(connected(link.get()));
            ASSERT_TRUE(drainQueue());
            EXPECT_FALSE(connected(link.get()));
            EXPECT_TRUE(cam.waitFor([&] { return cam.connections(kind.link) == 0; }, kWait));
            nvcom::unadviseSink(link.get(), IID__IDvConnectionEvents, cookie);
        }
    }
}

// The camera drops one link and refuses it again; while the drop handling tries to reopen it, a
// record of the other link runs a client's Disconnect or Reconnect of the dropped one. The
// client's call has the last word: the handling makes no try of its own after it and fires no
// drop event. The stop of the first try runs one message and the pause between the tries one
// more, so the client's call lands inside the first try (a Reconnect there is refused, and the
// try goes on) or between the tries.
TEST_F(ReportLinkStop, AClientsCloseOrReconnectEndsTheTriesOfTheDropHandling) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(quietCamera());
    ASSERT_TRUE(cam.start());
    const nvcom::Bstr address("127.0.0.2");
    struct Case {
        const char* what;
        int at;          // the record of the other link that makes the client's call
        bool reconnect;  // Reconnect once the camera takes the link again, else Disconnect
        HRESULT inner;
    };
    const Case cases[] = {
        {"Disconnect inside the first try", 1, false, S_OK},
        {"Disconnect between the tries", 2, false, S_OK},
        {"Reconnect inside the first try", 1, true, E_UNEXPECTED},
        {"Reconnect between the tries", 2, true, S_OK},
    };
    for (const LinkKind& kind : kLinks) {
        const LinkKind& other = kLinks[kind.image ? 0 : 1];
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.what) + ", " + c.what);
            nvcom::ComPtr<IDvConnection> dropped = tamsyntest::makeLinkHere(kind.image);
            // Two links of the other kind: a cycle gives each a record, and each link's record
            // comes in a message of its own (records of one link wait behind one message).
            nvcom::ComPtr<IDvConnection> sources[2] = {tamsyntest::makeLinkHere(other.image),
                                                       tamsyntest::makeLinkHere(other.image)};
            ASSERT_TRUE(dropped && sources[0] && sources[1]);
            for (const auto& source : sources) {
                // The other links pass on every cycle: both records reach the queue.
                nvcom::ComPtr<IDvReportConnection> settings =
                    other.image ? nvcom::ComPtr<IDvReportConnection>(source.as<IDvImageConnection>().get())
                                : source.as<IDvReportConnection>();
                ASSERT_TRUE(settings);
                ASSERT_EQ(settings->put_MaxRate(0), S_FALSE);
                ASSERT_EQ(settings->put_DropWhenBusy(VARIANT_FALSE), S_FALSE);
            }
            EventLog log(IID__IDvConnectionEvents);
            ASSERT_EQ(log.advise(dropped.get()), S_OK);
            int records = 0;
            bool beforeDropEvent = false;
            HRESULT inner = S_FALSE;
            IDvConnection* raw = dropped.get();  // the sink holds no reference back
            auto sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [&](DISPID id, DISPPARAMS*) {
                if (id != tamsyn::DISPID_OnNewRecord || ++records != c.at) return;
                beforeDropEvent = log.count(tamsyn::DISPID_OnConnectionDropped) == 0;
                log.clear();
                if (c.reconnect) {
                    cam.setRefuseConnections(kind.link, false);
                    inner = raw->Reconnect();
                } else {
                    inner = raw->Disconnect();
                }
            });
            DWORD cookies[2] = {0, 0};
            for (int k = 0; k < 2; ++k)
                ASSERT_EQ(nvcom::adviseSink(sources[k].get(), IID__IDvConnectionEvents, sink.get(), &cookies[k]), S_OK);
            const size_t controlsBefore = cam.controlLog().size();
            ASSERT_EQ(dropped->Connect(address), S_OK);
            for (const auto& source : sources) ASSERT_EQ(source->Connect(address), S_OK);
            ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= controlsBefore + 9; }, kWait));

            cam.setRefuseConnections(kind.link, true);
            cam.dropConnections(kind.link);
            ASSERT_TRUE(waitQueued(1));
            cam.trigger();
            ASSERT_TRUE(waitQueued(3)) << "the drop, then a record of each other link";
            ASSERT_TRUE(drainQueue());
            ASSERT_EQ(records, 2);
            EXPECT_TRUE(beforeDropEvent) << "the client's call ran while the drop handling tried";
            EXPECT_EQ(inner, c.inner);
            const std::vector<DISPID> expected{c.reconnect ? tamsyn::DISPID_OnConnected
                                                           : tamsyn::DISPID_OnDisconnected};
            EXPECT_EQ(log.ids(), expected) << "no try after the client's call, no drop event";
            EXPECT_EQ(connected(dropped.get()), c.reconnect);
            EXPECT_TRUE(cam.waitFor([&] { return cam.connections(kind.link) == (c.reconnect ? 1 : 0); }, kWait));

            for (int k = 0; k < 2; ++k) {
                nvcom::unadviseSink(sources[k].get(), IID__IDvConnectionEvents, cookies[k]);
                EXPECT_EQ(sources[k]->Disconnect(), S_OK);
            }
            EXPECT_EQ(dropped->Disconnect(), S_OK);
            cam.setRefuseConnections(kind.link, false);
            EXPECT_TRUE(cam.waitFor([&] { return cam.connections(kind.link) + cam.connections(other.link) == 0; }, kWait));
            ASSERT_TRUE(drainQueue());
        }
    }
}
