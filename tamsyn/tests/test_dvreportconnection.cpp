// Report and image links against the camera simulator: control records sent at every connect
// and on change, records and live images arriving as OnNewRecord, reconnects after a dropped link
// and the drop event when the camera refuses, and the refusals of a link that is not open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "sim/camera.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvImageReport.h"
#include "tamsyn/DvReportConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/eventwindow.h"
#include "tamsyn/notifyrecord.h"
#include "tamsyn/tamsyn_enums.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"
#include "tamsyn/tests/tamsyn_testing.h"
#include "testsupport/privatenet.h"
#include "testsupport/process.h"

using tamsyntest::EventLog;
using tamsyntest::kWait;

namespace {

// Builds a simulator that tests reach by its loopback address alone: UDP is off and the announce
// interval is 0. The sample record's 640 by 480 image is what the width and height checks in the
// tests below compare with.
camsim::CameraConfig reportCameraAt(const std::string& address, const std::string& name = "SIMCAM") {
    camsim::CameraConfig cfg;
    cfg.address = address;
    cfg.name = name;
    cfg.udp = false;
    cfg.announceIntervalMs = 0;
    cfg.record = camsim::sampleRecord(camsim::kVerifyNone, 640, 480);
    return cfg;
}

// The control records one connection of a link received, as (code, arg1, arg2).
std::vector<std::vector<int32_t>> controls(const camsim::Camera& cam, camsim::Link link, int connection) {
    // Keeps the order in which the camera logged the records. Connections are numbered from 1 for
    // a link, so after a drop the records of the new connection are found under 2 and do not mix
    // with the first set.
    std::vector<std::vector<int32_t>> out;
    for (const camsim::ControlLogEntry& e : cam.controlLog())
        if (e.link == link && e.connection == connection) {
            // A wrong tag is a non-fatal failure: the record is still added, so the caller's
            // comparison shows the whole sequence as well.
            EXPECT_EQ(e.record.tag, tamsyn::REPORT_CONTROL_TAG);
            out.push_back({e.record.code, e.record.arg1, e.record.arg2});
        }
    return out;
}

// Common fixture of the link tests: registers the classes, then lets a test create them by CLSID
// as a client would. The coordinator is optional, and a test that wants one calls startCoordinator
// itself.
class LinkTest : public ::testing::Test {
protected:
    // Registration has to succeed before make or startCoordinator can create anything. A fatal
    // failure here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(tamsyntest::registerTamsyn(), S_OK); }

    // The process's coordinator owns the event window that carries the links' news.
    void startCoordinator() {
        // Held in the fixture and not in the test body, so the coordinator outlives the links,
        // logs and cameras that the body declares as locals.
        ASSERT_EQ(nvcom::createByClsid(CLSID_DvCoordinator, &coordinator), S_OK);
    }
    template <class I>
    nvcom::ComPtr<I> make(const CLSID& clsid) {
        // A failed creation is recorded but does not stop the test, and the pointer comes back as
        // it is. Callers that go on to use it without a check rely on creation having worked.
        nvcom::ComPtr<I> p;
        EXPECT_EQ(nvcom::createByClsid(clsid, &p), S_OK);
        return p;
    }
    bool waitEvents(const EventLog& log, DISPID id, size_t n) {
        // Runs messages while it waits, because the events come through the event window's queue
        // and would stay there during a plain sleep. The count runs from the log's creation or its
        // last clear, so n includes earlier events of the same id.
        return testsupport::pumpUntil([&] { return log.count(id) >= n; }, kWait);
    }

    nvcom::ComPtr<IDvCoordinator> coordinator;
};

using TamsynReportConnection = LinkTest;
using TamsynImageConnection = LinkTest;

// The report time-out is read when the module loads: these tests set it before.
class TamsynReportTimeout : public LinkTest {
protected:
    // Keeps the base fixture from registering the classes, so the test body can write its registry
    // value first and call registerTamsyn afterwards.
    void SetUp() override {}
};

}  // namespace

// Runs without a camera. It takes in turn the defaults, the refusals with their codes and texts,
// the values kept after a refusal, the interfaces answered, and the event and late-bound paths.
TEST_F(TamsynReportConnection, DefaultsAndRefusalsOfALinkThatIsNotOpen) {
    auto report = make<IDvReportConnection>(CLSID_DvReportConnection);
    auto image = make<IDvImageConnection>(CLSID_DvImageConnection);
    ASSERT_TRUE(report && image);

    // Starts at a value that no getter here should give, so a getter that returns S_OK without
    // writing its result fails the first comparison.
    LONG v = -99;
    VARIANT_BOOL b = VARIANT_FALSE;
    EXPECT_EQ(report->get_MaxRate(&v), S_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(image->get_MaxRate(&v), S_OK);
    // The two links differ in this default: 0 for the report link, 2 for the image link. The same
    // numbers show up as the first control record at connect, {100, 0, 0} and {100, 2, 0}.
    EXPECT_EQ(v, 2);
    EXPECT_EQ(report->get_FreezeMode(&v), S_OK);
    EXPECT_EQ(v, FM_ALL);
    EXPECT_EQ(report->get_FailFlags(&v), S_OK);
    EXPECT_EQ(v, FAIL_ANY);
    EXPECT_EQ(report->get_DropWhenBusy(&b), S_OK);
    EXPECT_EQ(b, VARIANT_TRUE);
    EXPECT_EQ(report->get_Connected(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);
    EXPECT_EQ(image->get_LiveEnabled(&b), S_OK);
    EXPECT_EQ(b, VARIANT_FALSE);

    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT hr;
        std::string text;
    };
    // The rows run from top to bottom on the same two objects, so their order matters. The first
    // two store values that are read back after the loop. Reconnect comes after the refused
    // Connect calls on the report link and still finds no name, which shows that a refused name is
    // not remembered.
    const Case cases[] = {
        {"FreezeModeSet", [&] { return report->FreezeModeSet(FM_FAILED, FAIL_DECODE); }, S_FALSE,
         "Object not connected for data transfer, info stored for later connection"},
        {"MaxRate", [&] { return report->put_MaxRate(7); }, S_FALSE,
         "Object not connected for data transfer, new rate stored"},
        {"DropWhenBusy", [&] { return image->put_DropWhenBusy(VARIANT_FALSE); }, S_FALSE,
         "Object not connected for data transfer, info stored for later connection"},
        {"Connect COM1", [&] { return report->Connect(nvcom::Bstr("COM1")); }, E_UNEXPECTED,
         "Cannot connect reports to a serial port"},
        {"Connect com3:", [&] { return image->Connect(nvcom::Bstr("com3:")); }, E_UNEXPECTED,
         "Cannot connect reports to a serial port"},
        {"Connect empty", [&] { return report->Connect(nvcom::Bstr("")); }, E_INVALIDARG, "Invalid connection name"},
        {"Reconnect without a name", [&] { return report->Reconnect(); }, E_UNEXPECTED,
         "Unexpected call to Reconnect() -- name is not set"},
        {"LiveStart", [&] { return image->LiveStart(); }, E_FAIL, "Object not connected for data transfer"},
        {"LiveStop", [&] { return image->LiveStop(); }, E_FAIL, "Object not connected for data transfer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.hr);
        // The S_FALSE rows are successes by HRESULT rules, yet they too leave a text that tells
        // the client the value was stored and not sent.
        EXPECT_EQ(tamsyntest::errorText(), c.text);
    }
    // The values are kept for the next connect.
    EXPECT_EQ(report->get_FreezeMode(&v), S_OK);
    EXPECT_EQ(v, FM_FAILED);
    EXPECT_EQ(report->get_FailFlags(&v), S_OK);
    EXPECT_EQ(v, FAIL_DECODE);
    EXPECT_EQ(report->get_MaxRate(&v), S_OK);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(image->get_LiveEnabled(&b), S_OK);
    // The refused LiveStart must not leave the flag set.
    EXPECT_EQ(b, VARIANT_FALSE);

    // Error information names the class; the interfaces answered are those of the class table.
    EXPECT_EQ(report->Connect(nvcom::Bstr("COM1")), E_UNEXPECTED);
    nvcom::ErrorDetails d;
    ASSERT_TRUE(nvcom::takeErrorInfo(&d));
    EXPECT_EQ(d.source, "Tamsyn.DvReportConnection.1");
    EXPECT_EQ(d.guid, IID_IDvReportConnection);
    EXPECT_FALSE(image.as<IDvReportConnection>()) << "the image link does not answer IDvReportConnection";
    EXPECT_TRUE(image.as<IDvConnection>());
    EXPECT_TRUE(report.as<IDvConnection>());
    EXPECT_TRUE(report.as<IConnectionPointContainer>());
    // S_OK means the interface reports rich errors. IDvDevice is not one of the image link's
    // interfaces, so the last of these three checks expects S_FALSE.
    EXPECT_EQ(report.as<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IDvConnection), S_OK);
    EXPECT_EQ(image.as<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IDvImageConnection), S_OK);
    EXPECT_EQ(image.as<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IDvDevice), S_FALSE);

    // Disconnect on a closed link still tells the clients.
    EventLog log(IID__IDvConnectionEvents);
    ASSERT_EQ(log.advise(report.get()), S_OK);
    EXPECT_EQ(report->Disconnect(), S_OK);
    // No messages are run between Disconnect and this check, so the event has to be fired within
    // the call itself.
    EXPECT_EQ(log.ids(), (std::vector<DISPID>{tamsyn::DISPID_OnDisconnected}));

    // Late-bound callers reach the same members.
    nvcom::Variant rate;
    ASSERT_EQ(nvcom::invokeByName(image.as<IDispatch>().get(), "MaxRate", DISPATCH_PROPERTYGET, {}, &rate), S_OK);
    // Still the image link's default, because the 7 stored above went to the report link.
    EXPECT_EQ(rate.lVal, 2);
}

TEST(TamsynReportControlRecord, LayoutOfTheTwentyFourBytes) {
    uint8_t rec[tamsyn::kReportControlSize];
    tamsyn::BuildReportControlRecord(rec, tamsyn::REPREQ_DROP_WHEN_BUSY, -1, 0, 0, 0);
    // Six little-endian fields of four bytes: the tag, the code 104, then four arguments. The
    // first argument, -1, fills bytes 8 to 11 with 0xFF; the other three are zero.
    const uint8_t expected[] = {0x00, 0x00, 0x43, 0x43, 104, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                0,    0,    0,    0,    0,   0, 0, 0, 0,    0,    0,    0};
    EXPECT_EQ(std::vector<uint8_t>(rec, rec + 24), std::vector<uint8_t>(expected, expected + 24));
    tamsyn::BuildReportControlRecord(rec, tamsyn::REPREQ_FREEZE_MODE, FM_FAILED, FAIL_DECODE, 0, 0);
    // Looking at the low byte is enough for these small values: the code is at offset 4, the first
    // argument at 8 and the second at 12.
    EXPECT_EQ(rec[4], 101);
    EXPECT_EQ(rec[8], 1);
    EXPECT_EQ(rec[12], 1);
}

// Follows one connection from stored settings to close. The camera's control log is never cleared,
// so the expected totals add up: 3 records at connect, 5 after two changes, 8 after three more.
TEST_F(TamsynReportConnection, SettingsGoOutAtConnectAndOnChangeAndRecordsArrive) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(reportCameraAt("127.0.0.2"));
    ASSERT_TRUE(cam.start());
    startCoordinator();
    auto report = make<IDvReportConnection>(CLSID_DvReportConnection);
    EventLog log(IID__IDvConnectionEvents);
    ASSERT_EQ(log.advise(report.get()), S_OK);

    // Stored while closed; all three go out, in this order, when the link opens.
    EXPECT_EQ(report->FreezeModeSet(FM_FAILED, FAIL_DECODE), S_FALSE);
    ASSERT_EQ(report->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
    // Checked before any message is run, so OnConnected has to come from within Connect.
    EXPECT_EQ(log.ids(), (std::vector<DISPID>{tamsyn::DISPID_OnConnected}));
    // Connect can return before the camera has read the records from the socket, hence the wait
    // before comparing.
    ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 3; }, kWait));
    // The default rate 0, then mode FM_FAILED (1) with flag FAIL_DECODE (1), then DropWhenBusy as
    // VARIANT_TRUE, which travels as -1.
    EXPECT_EQ(controls(cam, camsim::Link::Report, 1),
              (std::vector<std::vector<int32_t>>{{100, 0, 0}, {101, 1, 1}, {104, -1, 0}}));

    // Every cycle, and every record kept while the PC is busy.
    EXPECT_EQ(report->FreezeModeSet(FM_ALL, FAIL_ANY), S_OK);
    EXPECT_EQ(report->put_DropWhenBusy(VARIANT_FALSE), S_OK);
    // The camera must have both changes before it is triggered. Under the earlier settings it
    // could hold back cycles, and the wait for three records would then fail.
    ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 5; }, kWait));

    // Records become DvCycleReports, in order, with their images.
    for (int i = 0; i < 3; ++i) cam.trigger();
    ASSERT_TRUE(waitEvents(log, tamsyn::DISPID_OnNewRecord, 3));
    // Below zero, so a first cycle count of 0 passes too. The check asks for rising counts, not
    // for consecutive ones.
    LONG previous = -1;
    for (const tamsyntest::Event& e : log.events()) {
        // The log also holds the OnConnected event from Connect, which carries no report to look
        // at.
        if (e.id != tamsyn::DISPID_OnNewRecord) continue;
        nvcom::ComPtr<IDvCycleReport> r;
        ASSERT_TRUE(e.object(0));
        ASSERT_EQ(e.object(0)->QueryInterface(IID_IDvCycleReport, r.putVoid()), S_OK);
        LONG cycle = 0;
        r->get_CountCycle(&cycle);
        EXPECT_GT(cycle, previous);
        previous = cycle;
        nvcom::ComPtr<IDvImageReport> img;
        ASSERT_EQ(r->get_ReportImage(img.put()), S_OK);
        LONG w = 0, h = 0;
        img->get_Width(&w);
        img->get_Height(&h);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
    }

    // A change while open goes out at once.
    EXPECT_EQ(report->put_MaxRate(5), S_OK);
    // The two flags combine to 5, seen below as {101, 1, 5}: FAIL_DECODE is 1 and FAIL_MATCH adds
    // 4.
    EXPECT_EQ(report->FreezeModeSet(FM_FAILED, FAIL_DECODE | FAIL_MATCH), S_OK);
    EXPECT_EQ(report->put_DropWhenBusy(VARIANT_TRUE), S_OK);
    ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 8; }, kWait));
    // The complete history in order. The middle pair comes from the changes before the triggers:
    // FM_ALL with FAIL_ANY is {101, 0, -1}, and DropWhenBusy switched off is {104, 0, 0}.
    EXPECT_EQ(controls(cam, camsim::Link::Report, 1),
              (std::vector<std::vector<int32_t>>{{100, 0, 0},
                                                 {101, 1, 1},
                                                 {104, -1, 0},
                                                 {101, 0, -1},
                                                 {104, 0, 0},
                                                 {100, 5, 0},
                                                 {101, 1, 5},
                                                 {104, -1, 0}}));

    // Another name while open changes nothing.
    EXPECT_EQ(report->Connect(nvcom::Bstr("127.0.0.9")), S_OK);
    // S_OK alone would not tell whether the link had moved to the other address, so the camera's
    // own count and the Connected flag are checked as well.
    EXPECT_EQ(cam.connections(camsim::Link::Report), 1);
    VARIANT_BOOL connected = VARIANT_FALSE;
    report->get_Connected(&connected);
    EXPECT_EQ(connected, VARIANT_TRUE);

    // Our own close is no drop.
    log.clear();
    EXPECT_EQ(report->Disconnect(), S_OK);
    // Gives a mistaken drop notice time to arrive. Without the pumping it could sit unseen in the
    // queue and the comparison would pass wrongly.
    testsupport::pumpFor(300);
    EXPECT_EQ(log.ids(), (std::vector<DISPID>{tamsyn::DISPID_OnDisconnected}));
    EXPECT_TRUE(cam.waitFor([&] { return cam.connections(camsim::Link::Report) == 0; }, kWait));
}

// The image link sends the same three settings at connect as the report link, but frames are
// expected from LiveStart until LiveStop, without any trigger.
TEST_F(TamsynImageConnection, LiveImagesArriveBetweenStartAndStop) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(reportCameraAt("127.0.0.2"));
    ASSERT_TRUE(cam.start());
    // No coordinator here: the link makes the event window it needs.
    auto image = make<IDvImageConnection>(CLSID_DvImageConnection);
    EventLog log(IID__IDvConnectionEvents);
    ASSERT_EQ(log.advise(image.get()), S_OK);
    ASSERT_EQ(image->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
    ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 3; }, kWait));
    EXPECT_EQ(controls(cam, camsim::Link::Image, 1),
              (std::vector<std::vector<int32_t>>{{100, 2, 0}, {101, 0, -1}, {104, -1, 0}}));

    // This change is the fourth control record. It puts the start at index 4 and the stop at index
    // 5 of the log checked below.
    ASSERT_EQ(image->put_MaxRate(20), S_OK);
    ASSERT_EQ(image->LiveStart(), S_OK);
    VARIANT_BOOL live = VARIANT_FALSE;
    image->get_LiveEnabled(&live);
    EXPECT_EQ(live, VARIANT_TRUE);
    ASSERT_TRUE(waitEvents(log, tamsyn::DISPID_OnNewRecord, 3));
    nvcom::ComPtr<IDvCycleReport> frame;
    // Live frames come as the same event and the same IDvCycleReport type as triggered records.
    // The wait before has counted three of them, so last has an event to return.
    ASSERT_EQ(log.last(tamsyn::DISPID_OnNewRecord)->object(0)->QueryInterface(IID_IDvCycleReport, frame.putVoid()), S_OK);
    nvcom::ComPtr<IDvImageReport> img;
    ASSERT_EQ(frame->get_ReportImage(img.put()), S_OK);
    LONG w = 0;
    img->get_Width(&w);
    EXPECT_EQ(w, 640);

    ASSERT_EQ(image->LiveStop(), S_OK);
    image->get_LiveEnabled(&live);
    EXPECT_EQ(live, VARIANT_FALSE);
    // Three records at connect, then the new rate, the start and the stop make six.
    ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 6; }, kWait));
    auto log1 = controls(cam, camsim::Link::Image, 1);
    ASSERT_EQ(log1.size(), 6u);
    EXPECT_EQ(log1[4], (std::vector<int32_t>{102, 0, 0}));
    EXPECT_EQ(log1[5], (std::vector<int32_t>{103, 0, 0}));
    // Once the stop has gone through, frames end.
    testsupport::pumpFor(300);
    // The first pause lets frames already under way arrive. The count taken here must then stay
    // the same through a second, longer pause.
    const size_t frames = log.count(tamsyn::DISPID_OnNewRecord);
    testsupport::pumpFor(400);
    EXPECT_EQ(log.count(tamsyn::DISPID_OnNewRecord), frames);
    EXPECT_EQ(image->Disconnect(), S_OK);
}

// A drop that the link can repair shows to the client as a second OnConnected, with neither a drop
// event nor OnDisconnected.
TEST_F(TamsynReportConnection, ReconnectsAfterTheCameraDropsTheLink) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(reportCameraAt("127.0.0.2"));
    ASSERT_TRUE(cam.start());
    startCoordinator();
    auto report = make<IDvReportConnection>(CLSID_DvReportConnection);
    EventLog log(IID__IDvConnectionEvents);
    ASSERT_EQ(log.advise(report.get()), S_OK);
    // A rate other than the default 0 lets the check on the second connection tell the client's
    // stored setting from a fresh default. S_FALSE is expected because the link is still closed.
    ASSERT_EQ(report->put_MaxRate(9), S_FALSE);
    ASSERT_EQ(report->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
    ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 3; }, kWait));

    cam.dropConnections(camsim::Link::Report);
    // The first of the two came from Connect, the second from the link's own reconnect.
    ASSERT_TRUE(waitEvents(log, tamsyn::DISPID_OnConnected, 2));
    EXPECT_EQ(log.count(tamsyn::DISPID_OnConnectionDropped), 0u);
    // The new link got the settings again.
    ASSERT_TRUE(cam.waitFor([&] { return controls(cam, camsim::Link::Report, 2).size() >= 3; }, kWait));
    EXPECT_EQ(controls(cam, camsim::Link::Report, 2),
              (std::vector<std::vector<int32_t>>{{100, 9, 0}, {101, 0, -1}, {104, -1, 0}}));

    cam.trigger();
    ASSERT_TRUE(waitEvents(log, tamsyn::DISPID_OnNewRecord, 1));
    EXPECT_EQ(log.count(tamsyn::DISPID_OnDisconnected), 0u);
}

// Here the reconnect cannot succeed, so the client gets one OnConnectionDropped with code and
// text, and the object ends up closed and ready for a new Connect.
TEST_F(TamsynReportConnection, DropEventWhenTheCameraRefusesToReconnect) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(reportCameraAt("127.0.0.2"));
    ASSERT_TRUE(cam.start());
    startCoordinator();
    tamsyntest::DebugCatcher debug;
    auto report = make<IDvReportConnection>(CLSID_DvReportConnection);
    EventLog log(IID__IDvConnectionEvents);
    ASSERT_EQ(log.advise(report.get()), S_OK);
    ASSERT_EQ(report->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
    // The camera must have taken the link in before it is told to drop it, or there might be
    // nothing to drop.
    ASSERT_TRUE(cam.waitFor([&] { return cam.connections(camsim::Link::Report) == 1; }, kWait));

    // Refusal is switched on before the drop. In the other order the link could reconnect in
    // between and no drop event would come.
    cam.setRefuseConnections(camsim::Link::Report, true);
    cam.dropConnections(camsim::Link::Report);
    ASSERT_TRUE(waitEvents(log, tamsyn::DISPID_OnConnectionDropped, 1));
    const tamsyntest::Event* drop = log.last(tamsyn::DISPID_OnConnectionDropped);
    // Argument 0 of the event is the HRESULT as a signed LONG, hence the cast; argument 1 is the
    // text.
    EXPECT_EQ(drop->number(0), static_cast<LONG>(0x80040C70));
    EXPECT_EQ(drop->text(1), "Socket closed unexpectedly");
    EXPECT_EQ(log.count(tamsyn::DISPID_OnConnected), 1u) << "no reconnect succeeded";
    // The result is not checked here: if the texts do not come in time, the two checks that follow
    // fail and name the missing one.
    testsupport::pumpUntil([&] { return debug.texts().size() >= 2; }, 2000);
    EXPECT_TRUE(debug.contains("Report Connection unexpectedly dropped, trying to reconnect (2 tries)"));
    EXPECT_TRUE(debug.contains("Report Connection cannot be re-established, hErr = 80040D40"));

    // The failed tries left the link closed; once the camera takes links again, Connect works.
    VARIANT_BOOL connected = VARIANT_TRUE;
    report->get_Connected(&connected);
    EXPECT_EQ(connected, VARIANT_FALSE);
    cam.setRefuseConnections(camsim::Link::Report, false);
    EXPECT_EQ(report->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
    ASSERT_TRUE(cam.waitFor([&] { return cam.connections(camsim::Link::Report) == 1; }, kWait));
    // The new link is connection 2, so the tries the camera refused have not used up a number.
    ASSERT_TRUE(cam.waitFor([&] { return controls(cam, camsim::Link::Report, 2).size() >= 3; }, kWait));
    cam.trigger();
    EXPECT_TRUE(waitEvents(log, tamsyn::DISPID_OnNewRecord, 1));
}

// Unlike a closed socket, a stalled or malformed record is reported at once as a drop and no
// reconnect is tried. Connected stays true until the client calls Disconnect.
TEST_F(TamsynReportTimeout, TimeOutOrRecordsOutOfStepEndTheLinkWithoutReconnect) {
    TEST_PRIVATE_NETWORK();
    ASSERT_EQ(nvreg::setDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "CV_ReportTimeoutDefault", 300), ERROR_SUCCESS);
    ASSERT_EQ(tamsyntest::registerTamsyn(), S_OK);
    startCoordinator();
    struct Case {
        const char* address;
        camsim::FaultKind fault;
        HRESULT code;
        const char* text;
    };
    // A wrong tag and a wrong size share one code and text; a stall has its own. Each case has its
    // own address, camera and link, so nothing carries over from the case before.
    const Case cases[] = {
        {"127.0.0.2", camsim::FaultKind::StallMidRecord, HR(0x80040C71), "Socket timeout receiving or sending data"},
        {"127.0.0.3", camsim::FaultKind::WrongTag, HR(0x80040C72),
         "Size and/or tag of Report from camera is out of sync with PC libraries"},
        {"127.0.0.4", camsim::FaultKind::WrongSize, HR(0x80040C72),
         "Size and/or tag of Report from camera is out of sync with PC libraries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        camsim::Camera cam(reportCameraAt(c.address));
        ASSERT_TRUE(cam.start());
        camsim::Fault f;
        f.kind = c.fault;
        f.atByte = 300;
        f.stallMs = -1;
        f.value = 0x12345678;
        // Set before Connect, so the first record sent on the link already meets the fault.
        cam.setFault(camsim::Link::Report, f);
        auto report = make<IDvReportConnection>(CLSID_DvReportConnection);
        EventLog log(IID__IDvConnectionEvents);
        ASSERT_EQ(log.advise(report.get()), S_OK);
        ASSERT_EQ(report->Connect(nvcom::Bstr(c.address)), S_OK);
        // The camera sends cycles to the links it has taken in.
        ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 3; }, kWait));
        cam.trigger();
        ASSERT_TRUE(waitEvents(log, tamsyn::DISPID_OnConnectionDropped, 1));
        EXPECT_EQ(log.last(tamsyn::DISPID_OnConnectionDropped)->number(0), static_cast<LONG>(c.code));
        EXPECT_EQ(log.last(tamsyn::DISPID_OnConnectionDropped)->text(1), c.text);
        EXPECT_EQ(log.count(tamsyn::DISPID_OnConnected), 1u) << "no reconnect for this failure";
        EXPECT_EQ(log.count(tamsyn::DISPID_OnNewRecord), 0u);
        // Without a reconnect the object stays open until the client acts.
        VARIANT_BOOL connected = VARIANT_FALSE;
        report->get_Connected(&connected);
        EXPECT_EQ(connected, VARIANT_TRUE);
        cam.clearFault(camsim::Link::Report);
        // The link still counts as open at this point, so it is closed before the camera of this
        // round goes away.
        report->Disconnect();
    }
}

// Fills the event window's queue with record notices, releases the connection, and only then runs
// the messages: the handler must cope with notices whose connection is gone.
TEST_F(TamsynReportConnection, RecordsQueuedForAReleasedConnectionAreDropped) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera cam(reportCameraAt("127.0.0.2"));
    ASSERT_TRUE(cam.start());
    startCoordinator();
    auto report = make<IDvReportConnection>(CLSID_DvReportConnection);
    // A sink the connection keeps to its end (no reference from the sink back to it).
    auto records = std::make_shared<int>(0);
    auto sink = nvcom::makeDispatchSink(IID__IDvConnectionEvents, [records](DISPID id, DISPPARAMS*) {
        if (id == tamsyn::DISPID_OnNewRecord) ++*records;
    });
    DWORD cookie = 0;
    ASSERT_EQ(nvcom::adviseSink(report.get(), IID__IDvConnectionEvents, sink.get(), &cookie), S_OK);
    // With dropping left on, records could be skipped while none are being handled, and the queue
    // might not fill.
    ASSERT_EQ(report->put_DropWhenBusy(VARIANT_FALSE), S_FALSE);
    ASSERT_EQ(report->Connect(nvcom::Bstr("127.0.0.2")), S_OK);
    ASSERT_TRUE(cam.waitFor([&] { return cam.controlLog().size() >= 3; }, kWait));
    for (int i = 0; i < 5; ++i) cam.trigger();
    // Without running messages, the records wait in the event window's queue.
    ASSERT_TRUE(cam.waitFor([&] { return cam.recordsSent(camsim::Link::Report) >= 5; }, kWait));
    ::usleep(200000);
    report = nullptr;  // its final release stops the worker; what is queued must not reach it
    testsupport::pumpFor(300);
    EXPECT_EQ(*records, 0);
}

// ---------------------------------------------------------------------------------------------
// Posts from other processes

namespace {

// The values a stranger posts: numbers that name nothing, and addresses that once named or still
// name something of the receiver that is no record of its range.
std::string joinValues(const std::vector<LPARAM>& values) {
    // Written as unsigned decimals: -1 becomes 18446744073709551615, which the helper reads back
    // and casts to the same LPARAM.
    std::ostringstream out;
    for (LPARAM v : values) out << static_cast<unsigned long long>(v) << ' ';
    return out.str();
}

// The window's user data is the address of the caller's bool, so that variable must outlive the
// window.
LRESULT markerProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_USER) *static_cast<bool*>(GetWindowUserData(hwnd)) = true;
    return 0;
}

}  // namespace

// Run in a second process: posts every value of NORVALE_TEST_VALUES under every code of the
// report and image ranges to NORVALE_TEST_WINDOW, then WM_USER to NORVALE_TEST_MARKER.
TEST(ReportLinkHelper, DISABLED_PostMadeUpValues) {
    // Depends on the three environment variables that the parent test sets. The DISABLED_ prefix
    // keeps this helper out of an ordinary run.
    const HWND window = std::strtoull(std::getenv("NORVALE_TEST_WINDOW"), nullptr, 10);
    const HWND marker = std::strtoull(std::getenv("NORVALE_TEST_MARKER"), nullptr, 10);
    std::istringstream values(std::getenv("NORVALE_TEST_VALUES"));
    unsigned long long v = 0;
    // The codes include both ends of the report range (1700, 1799) and of the image range (1800,
    // 1899). With the ten values of the parent test this makes 70 posts.
    while (values >> v)
        for (UINT code : {1700u, 1701u, 1702u, 1799u, 1800u, 1801u, 1899u})
            EXPECT_TRUE(PostMessage(window, WM_COMMAND, code, static_cast<LPARAM>(v))) << code;
    EXPECT_TRUE(PostMessage(marker, WM_USER, 0, 0));
}

TEST_F(TamsynReportConnection, MadeUpValuesPostedByAnotherProcessAreIgnored) {
    // Made here: the test sees the links' own event window and records in flight.
    auto report = tamsyntest::makeLinkHere(false);
    auto image = tamsyntest::makeLinkHere(true);
    ASSERT_TRUE(report && image);
    ASSERT_NE(tamsyn::EventWindow::Handle(), 0u);
    EventLog reportLog(IID__IDvConnectionEvents), imageLog(IID__IDvConnectionEvents);
    ASSERT_EQ(reportLog.advise(report.get()), S_OK);
    ASSERT_EQ(imageLog.advise(image.get()), S_OK);

    // A live record of another range, and one of this range that was already taken back.
    auto anchor = std::make_shared<tamsyn::NotifyAnchor>(nullptr);
    tamsyn::NotifyRecord* ascii = tamsyn::NotifyRecord::Create(tamsyn::EVW_ASCII_BASE, anchor);
    tamsyn::NotifyRecord* gone = tamsyn::NotifyRecord::Create(tamsyn::EVW_REPORT_BASE, anchor);
    ASSERT_TRUE(ascii && gone);
    // Read before Release, while the record still exists; afterwards the number is just a stale
    // value to post.
    const LPARAM goneParam = gone->Param();
    gone->Release();
    // Counted after one record was released and while the other is still held, so the final
    // comparison notices a record wrongly freed as well as one wrongly made.
    const size_t outstanding = tamsyn::NotifyRecord::Outstanding();
    int local = 0;
    const std::vector<LPARAM> values{0,
                                     1,
                                     0x1000,
                                     -1,
                                     static_cast<LPARAM>(0x7FFFFFFFFFFFFFFFLL),
                                     static_cast<LPARAM>(0xDEADBEEF),
                                     ascii->Param(),
                                     goneParam,
                                     reinterpret_cast<LPARAM>(report.get()),
                                     reinterpret_cast<LPARAM>(&local)};

    bool markerSeen = false;
    // Made on the same thread as the event window, so one pump serves both windows.
    const HWND marker = CreateHiddenWindow(&markerProc, &markerSeen);
    const pid_t child = testsupport::spawnHelperTest(
        "ReportLinkHelper.DISABLED_PostMadeUpValues",
        {{"NORVALE_TEST_WINDOW", std::to_string(tamsyn::EventWindow::Handle())},
         {"NORVALE_TEST_MARKER", std::to_string(marker)},
         {"NORVALE_TEST_VALUES", joinValues(values)}});
    ASSERT_GT(child, 0);
    // The posts simply queue up while this process waits. A failed post makes the helper's test
    // fail and its exit code nonzero.
    EXPECT_EQ(testsupport::waitChild(child, 20000), 0) << "every post went out";
    // The marker comes after every post of the other process.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return markerSeen; }, kWait));
    testsupport::pumpFor(50);
    EXPECT_TRUE(reportLog.events().empty());
    EXPECT_TRUE(imageLog.events().empty());
    EXPECT_EQ(tamsyn::NotifyRecord::Outstanding(), outstanding) << "no record made, none freed";
    // Released after the count was compared, because the count includes it.
    ascii->Release();
    DestroyWindow(marker);
}
