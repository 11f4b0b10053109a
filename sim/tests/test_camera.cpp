// The simulated camera on loopback: command link, report and image links, discovery datagrams
// and faults, checked from a bare socket.
#include "sim_testing.h"

#include <gtest/gtest.h>

using namespace camsim;
using namespace simtest;

namespace {

// Fixture tests run against a new Camera each time, started in SetUp and reached two ways: as a
// client through plain sockets, and as the host through direct calls on cam such as pushRecord,
// trigger and setFault. The camera works alongside the test, so tests call waitFor until a
// connection, log entry or state has shown up before relying on it. Expected stream bytes come
// from encodeStream, so these checks compare what a link delivers with what the encoder makes.
// Further tests below build their own cameras on other loopback addresses, so they don't collide
// with the fixture's.
class CamsimCameraTest : public ::testing::Test {
protected:
    // The ASSERT leaves only this helper, but googletest skips the test body after a fatal failure
    // during SetUp, so no test runs on a camera that didn't start.
    void startCamera(CameraConfig cfg) {
        cam = std::make_unique<Camera>(std::move(cfg));
        std::string err;
        ASSERT_TRUE(cam->start(&err)) << err;
    }
    void SetUp() override {
        CameraConfig cfg = quietConfig("127.0.0.2");
        cfg.record = sampleRecord(kVerifyAIM, 16, 8);
        startCamera(cfg);
    }
    // Uses EXPECT because ASSERT can't be used in a function that returns a value; a failed
    // connection comes back as -1. The caller owns the descriptor and closes it.
    int command() {
        int fd = connectTcp("127.0.0.2", cam->port(Link::Command));
        EXPECT_GE(fd, 0);
        return fd;
    }
    std::unique_ptr<Camera> cam;
};

struct Exchange {
    std::string command;
    std::vector<std::string> lines;
};

TEST_F(CamsimCameraTest, CommandAcknowledgementsAndSettings) {
    // The order of rows matters, as later rows read what earlier ones stored: TRIG T is read back
    // as T by the lower-case query, whose reply keeps the case it was sent in, and max2D reads
    // 100, is set to 250 and then reads 250.
    const Exchange table[] = {
        {"TRIG ?", {"TRIG C", "!TRIG OK"}},
        {"CONTROL", {"!CONTROL OK"}},  // the writes below need it
        {"TRIG T", {"!TRIG OK"}},
        {"trig ?", {"trig T", "!trig OK"}},
        {"NOSUCHWORD ?", {"!NOSUCHWORD ERROR"}},
        {"NEWWORD 1 \"two words\"", {"!NEWWORD OK"}},
        {"NEWWORD ?", {"NEWWORD 1 \"two words\"", "!NEWWORD OK"}},
        {"!/PID/PID0/max2D", {"!100", "!OK"}},
        {"!/PID/PID0/max2D=250", {"!OK"}},
        {"!/PID/PID0/max2D", {"!250", "!OK"}},
        {"!/no/such/path", {"!ERR"}},
        {"!/no/such/path=1", {"!ERR"}},
        {"drivecreate files 40960", {"!drivecreate OK"}},
        {"drivecreate", {"!drivecreate ERROR"}},
        {"PARTQCOUNT ?", {"PARTQCOUNT 0", "!PARTQCOUNT OK"}},
        {"OFF", {"!OFF OK"}},
    };
    int fd = command();
    // All rows share one connection, so each reply must be read to its last line. A surplus line
    // would turn up as the first line of the next row.
    for (const auto& ex : table) {
        SCOPED_TRACE(ex.command);
        sendCommand(fd, ex.command);
        for (const auto& expected : ex.lines) EXPECT_EQ(readLine(fd, 3000), expected);
    }
    EXPECT_EQ(cam->setting("TRIG"), "T");
    EXPECT_EQ(cam->registryValue("/PID/PID0/max2D"), "250");
    EXPECT_EQ(cam->drives().at("files"), 40960);
    EXPECT_EQ(cam->onlineStatus(), 0);
    // The log holds the bare command text, without the start byte and the CR that sendCommand puts
    // around it.
    EXPECT_EQ(cam->commandLog().front(), "TRIG ?");
    ::close(fd);
}

TEST_F(CamsimCameraTest, ControlAndInformationRequest) {
    int fd = command();
    // This single byte gets the information line with no CR after it, unlike the commands.
    writeText(fd, "\x14");
    std::string info = readLine(fd, 3000);
    EXPECT_EQ(info.rfind("DV_DEVICE SIMCAM 1 ", 0), 0u) << info;
    // NONE fills the controller field until a client takes control; after CONTROL the same field
    // shows that client's address, 127.0.0.1.
    EXPECT_NE(info.find(" NONE "), std::string::npos) << info;
    sendCommand(fd, "CONTROL");
    EXPECT_EQ(readLine(fd, 3000), "!CONTROL OK");
    EXPECT_EQ(cam->controller(), "127.0.0.1");
    EXPECT_NE(cam->deviceInfoText().find(" 127.0.0.1 "), std::string::npos);
    sendCommand(fd, "RELEASE");
    EXPECT_EQ(readLine(fd, 3000), "!RELEASE OK");
    EXPECT_EQ(cam->controller(), "");
    // lines ended with LF alone (typed into nc) work as well
    writeText(fd, "NUMBC ?\n");
    EXPECT_EQ(readLine(fd, 3000), "NUMBC 1");
    ::close(fd);
}

TEST_F(CamsimCameraTest, DataReportAndPartQueueOnCommandLink) {
    // The two records differ in size and PID, so the queue check further down also proves their
    // order.
    CycleRecord a = sampleRecord(kVerifyISO, 8, 3), b = sampleRecord(kVerifyNone, 5, 1);
    b.PID = 99;
    cam->setRecord(a);
    cam->setPartQueue({a, b});
    int fd = command();
    sendCommand(fd, "REPORTREQ  255 1");
    EXPECT_EQ(readLine(fd, 3000), "!REPORTREQ OK");
    // The binary record starts right after this line's LF. readLine takes one byte at a time and
    // stops at that LF, so none of the record is lost to the line reader.
    EXPECT_EQ(readLine(fd, 3000), "!DATAREPORT");
    std::vector<uint8_t> expected = encodeStream(a, WireOptions{}).flat();
    EXPECT_EQ(readBytes(fd, expected.size(), 3000), expected);

    sendCommand(fd, "REPORTREQ  27 0");  // no image
    EXPECT_EQ(readLine(fd, 3000), "!REPORTREQ OK");
    EXPECT_EQ(readLine(fd, 3000), "!DATAREPORT");
    WireOptions noImage;
    noImage.withImage = false;
    expected = encodeStream(a, noImage).flat();
    EXPECT_EQ(readBytes(fd, expected.size(), 3000), expected);

    sendCommand(fd, "CONTROL");  // the upload empties the queue: it needs control
    EXPECT_EQ(readLine(fd, 3000), "!CONTROL OK");
    sendCommand(fd, "PARTQREQ");
    EXPECT_EQ(readLine(fd, 3000), "!PARTQREQ OK");
    EXPECT_EQ(readLine(fd, 3000), "!PARTQUEUE 2");
    // The queue arrives as whole records back to back with nothing between them, a before b; only
    // the count in the PARTQUEUE line tells how many to expect.
    expected = encodeStream(a, WireOptions{}).flat();
    std::vector<uint8_t> second = encodeStream(b, WireOptions{}).flat();
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(readBytes(fd, expected.size(), 3000), expected);
    EXPECT_EQ(cam->partQueueSize(), 0u);
    EXPECT_EQ(drain(fd, 100), 0u);
    ::close(fd);
}

TEST_F(CamsimCameraTest, ControlRecordsAreLoggedAndApplied) {
    int img = connectTcp("127.0.0.2", cam->port(Link::Image));
    ASSERT_GE(img, 0);
    // connect returns once the system has completed the handshake, which can be before the camera
    // has taken the connection, hence the wait on the camera's own count.
    ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Image) == 1; }, 3000));
    const ControlRecord recs[] = {{kReportControlTag, REPREQ_MAX_RATE, 2, 0, 0, 0},
                                  {kReportControlTag, REPREQ_FREEZE_MODE, 1, 1, 0, 0},
                                  {kReportControlTag, REPREQ_DROP_WHEN_BUSY, 0, 0, 0, 0}};
    std::vector<uint8_t> bytes;
    for (const auto& r : recs) {
        auto b = encodeControlRecord(r);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    // split across writes: the camera assembles records from any segmentation
    writeText(img, std::string(bytes.begin(), bytes.begin() + 30));
    writeText(img, std::string(bytes.begin() + 30, bytes.end()));
    ASSERT_TRUE(cam->waitFor([&] { return cam->controlLog().size() == 3; }, 3000));
    auto log = cam->controlLog();
    EXPECT_EQ(log[0].link, Link::Image);
    // Checks the number itself, not REPREQ_MAX_RATE: a changed constant would still agree between
    // sender and receiver, but fails here.
    EXPECT_EQ(log[0].record.code, 100);
    EXPECT_EQ(log[1].record.arg1, 1);
    EXPECT_EQ(log[1].record.arg2, 1);
    // Control records act on the link they arrive on, so the state is read for the image link. The
    // three records set separate fields, and a later one leaves the earlier settings in place.
    StreamState st = cam->streamState(Link::Image);
    EXPECT_EQ(st.maxRate, 2);
    EXPECT_EQ(st.freezeMode, 1);
    EXPECT_EQ(st.failFlags, 1);
    EXPECT_FALSE(st.dropWhenBusy);
    ::close(img);
}

TEST_F(CamsimCameraTest, ReportStreamCarriesTheExactRecord) {
    int rep = connectTcp("127.0.0.2", cam->port(Link::Report));
    ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Report) == 1; }, 3000));
    // Both byte orders go over the same connection. Each record is read in full before setWire
    // changes the format, so the two can't mix.
    for (bool big : {false, true}) {
        WireOptions w;
        w.revision = 104300000;
        w.bigEndian = big;
        cam->setWire(w);
        CycleRecord r = sampleRecord(kVerifyIAQG, 33, 7);
        r.setFormattedData("formatted");
        cam->pushRecord(r);
        std::vector<uint8_t> expected = encodeStream(r, w).flat();
        EXPECT_EQ(readBytes(rep, expected.size(), 3000), expected);
    }
    ::close(rep);
}

// A PC counts its link as open as soon as the connection is made; a record sent at once must
// reach it even when the camera has not taken the connection yet. Several rounds, since the
// accept loop wins the race most of the time.
TEST_F(CamsimCameraTest, RecordSentRightAfterConnectingReachesTheNewLink) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        int rep = connectTcp("127.0.0.2", cam->port(Link::Report));
        ASSERT_GE(rep, 0);
        // The changing image size gives each round a record of its own, so bytes from another
        // round would not match.
        CycleRecord r = sampleRecord(kVerifyIAQG, 100 + round, 7);
        cam->pushRecord(r);
        std::vector<uint8_t> expected = encodeStream(r, WireOptions{}).flat();
        EXPECT_EQ(readBytes(rep, expected.size(), 3000), expected);
        ::close(rep);
        // Waits for the old link to be gone, so the next round starts with no report connection
        // open.
        ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Report) == 0; }, 3000));
    }
}

TEST_F(CamsimCameraTest, FreezeModeFailedDeliversOnlyFailures) {
    int rep = connectTcp("127.0.0.2", cam->port(Link::Report));
    ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Report) == 1; }, 3000));
    // The string is built from the iterator range, so zero bytes inside the control record are
    // sent too instead of ending the text.
    writeText(rep, [] {
        auto b = encodeControlRecord({kReportControlTag, REPREQ_FREEZE_MODE, 1, 1, 0, 0});
        return std::string(b.begin(), b.end());
    }());
    ASSERT_TRUE(cam->waitFor([&] { return cam->streamState(Link::Report).freezeMode == 1; }, 3000));
    CycleRecord good = sampleRecord();
    CycleRecord bad = sampleRecord();
    bad.Decoded = 0;
    bad.Passed = 0;
    bad.PID = 4242;
    // The good record goes first on purpose: if the filter let it through, its bytes would arrive
    // ahead of the bad one and the comparison would fail. The drain afterwards shows that nothing
    // follows.
    cam->pushRecord(good);
    cam->pushRecord(bad);
    std::vector<uint8_t> expected = encodeStream(bad, WireOptions{}).flat();
    EXPECT_EQ(readBytes(rep, expected.size(), 3000), expected);
    EXPECT_EQ(drain(rep, 200), 0u);
    ::close(rep);
}

TEST_F(CamsimCameraTest, RateAndLiveMode) {
    cam->setReportRate(50);
    int rep = connectTcp("127.0.0.2", cam->port(Link::Report));
    // All records sent here come from the same stored record, so they have equal length and record
    // k starts at byte k * size.
    const size_t size = encodeStream(cam->record(), WireOptions{}).size();
    std::vector<uint8_t> got = readBytes(rep, size * 5, 3000);
    EXPECT_EQ(got.size(), size * 5);
    EXPECT_EQ(getLE32(got.data() + size), kRevisionCurrent);  // records back to back
    // The rate goes back to 0 before the live part, so that the records there come from live mode
    // and not from the rate.
    cam->setReportRate(0);
    ::close(rep);

    int img = connectTcp("127.0.0.2", cam->port(Link::Image));
    writeText(img, [] {
        auto b = encodeControlRecord({kReportControlTag, REPREQ_LIVE_START, 0, 0, 0, 0});
        return std::string(b.begin(), b.end());
    }());
    std::vector<uint8_t> live = readBytes(img, size * 2, 3000);
    ASSERT_EQ(live.size(), size * 2);
    // The 8 skips the two leading 32-bit words, tag and size; the field lies 28 bytes into what
    // follows, at byte 36 of the stream.
    EXPECT_EQ(getLE32(live.data() + 8 + 28), 1u);  // LiveData
    writeText(img, [] {
        auto b = encodeControlRecord({kReportControlTag, REPREQ_LIVE_STOP, 0, 0, 0, 0});
        return std::string(b.begin(), b.end());
    }());
    ASSERT_TRUE(cam->waitFor([&] { return !cam->streamState(Link::Image).live; }, 3000));
    // The first drain takes what was already on its way when live mode stopped and returns after
    // 300 ms of quiet; only the second one proves that nothing new is sent.
    drain(img, 300);
    EXPECT_EQ(drain(img, 300), 0u);
    ::close(img);
}

TEST_F(CamsimCameraTest, DropWhenBusyDropsWhileTheReaderIsSlow) {
    CycleRecord big = sampleRecord(kVerifyNone, 1024, 1024);
    cam->setRecord(big);
    int rep = connectTcp("127.0.0.2", cam->port(Link::Report));
    ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Report) == 1; }, 3000));
    // Twenty images of 1024 by 1024 make about 21 million pixels, far more than an unread link is
    // expected to buffer. No control record is sent first, so this also needs dropping to be on by
    // default.
    for (int i = 0; i < 20; ++i) cam->trigger();  // the reader takes nothing meanwhile
    ASSERT_TRUE(cam->waitFor([&] { return cam->recordsDropped(Link::Report) > 0; }, 3000));
    ::close(rep);
}

// Faults on the report link: what the peer sees.
TEST_F(CamsimCameraTest, RecordFaults) {
    const size_t size = encodeStream(cam->record(), WireOptions{}).size();
    for (FaultKind kind : {FaultKind::WrongTag, FaultKind::WrongSize, FaultKind::CloseLink, FaultKind::StallMidRecord,
                           FaultKind::Garbage}) {
        SCOPED_TRACE(int(kind));
        int rep = connectTcp("127.0.0.2", cam->port(Link::Report));
        ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Report) == 1; }, 3000));
        Fault f;
        f.kind = kind;
        // One record passes untouched, then the fault hits the second. That is why each round
        // triggers twice and checks the first record's length before looking at the damage.
        f.afterRecords = 1;
        f.atByte = 100;
        // Must stay longer than the 200 ms read in the stall case, or that read would also catch
        // the rest of the record.
        f.stallMs = 400;
        f.value = 0x12345678;
        f.garbageBytes = 50;
        cam->setFault(Link::Report, f);
        cam->trigger();
        ASSERT_EQ(readBytes(rep, size, 3000).size(), size);  // the first goes out well
        cam->trigger();
        switch (kind) {
        case FaultKind::WrongTag:
        case FaultKind::WrongSize: {
            auto b = readBytes(rep, size, 3000);
            ASSERT_EQ(b.size(), size);
            // The tag is the first 32-bit word and the size the second, so the wrong value shows
            // at offset 0 or 4. The record still has its full length.
            EXPECT_EQ(getLE32(b.data() + (kind == FaultKind::WrongTag ? 0 : 4)), 0x12345678u);
            break;
        }
        case FaultKind::CloseLink: {
            // Asks for a whole record, but the end of the stream stops the read early, leaving the
            // 100 bytes set by atByte.
            auto b = readBytes(rep, size, 3000);
            EXPECT_EQ(b.size(), 100u);  // then end of stream
            break;
        }
        case FaultKind::StallMidRecord: {
            // The short read ends inside the stall with the first 100 bytes; the next one outlasts
            // it and gets the remaining size - 100, so a stall delays bytes without losing them.
            EXPECT_EQ(readBytes(rep, size, 200).size(), 100u);
            EXPECT_EQ(readBytes(rep, size - 100, 3000).size(), size - 100);
            break;
        }
        case FaultKind::Garbage: {
            // The garbage takes the place of the record: 50 bytes arrive and no record after them.
            EXPECT_EQ(readBytes(rep, 50, 3000).size(), 50u);
            EXPECT_EQ(drain(rep, 200), 0u);
            break;
        }
        default: break;
        }
        ::close(rep);
        // Without this wait the old link could satisfy the next round's check for one connection
        // before the new one is taken.
        ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Report) == 0; }, 3000));
    }
}

TEST_F(CamsimCameraTest, RefusedAndDroppedConnections) {
    int rep = connectTcp("127.0.0.2", cam->port(Link::Report));
    ASSERT_GE(rep, 0);
    ASSERT_TRUE(cam->waitFor([&] { return cam->connections(Link::Report) == 1; }, 3000));
    // Refusing comes before dropping, so that no new client can get in between the two calls.
    cam->setRefuseConnections(Link::Report, true);
    cam->dropConnections(Link::Report);
    uint8_t b;
    EXPECT_EQ(readExact(rep, &b, 1, 3000), 0u);  // closed by the camera
    ::close(rep);
    // The connect itself has to fail; accepting and then closing would not pass. After refusal is
    // switched off, the next connect must work at once, since nothing waits in between.
    EXPECT_LT(connectTcp("127.0.0.2", cam->port(Link::Report)), 0);
    cam->setRefuseConnections(Link::Report, false);
    int again = connectTcp("127.0.0.2", cam->port(Link::Report));
    EXPECT_GE(again, 0);
    ::close(again);
}

TEST_F(CamsimCameraTest, CommandLinkFaults) {
    int fd = command();
    Fault f;
    f.kind = FaultKind::NoBang;
    cam->setFault(Link::Command, f);
    sendCommand(fd, "TRIG ?");
    EXPECT_EQ(readLine(fd, 3000), "TRIG C");
    EXPECT_EQ(readLine(fd, 3000), "TRIG OK");
    f.kind = FaultKind::Silence;
    cam->setFault(Link::Command, f);
    sendCommand(fd, "TRIG ?");
    bool ok = true;
    // The time-out is the expected result here, so it is kept short; ok turns false because no
    // line came.
    readLine(fd, 300, &ok);
    EXPECT_FALSE(ok);
    f.kind = FaultKind::CloseLink;
    // On the command link this counts answered commands: the first NUMBC gets both of its lines,
    // and the second finds the link closed.
    f.afterRecords = 1;
    cam->setFault(Link::Command, f);
    sendCommand(fd, "NUMBC ?");
    EXPECT_EQ(readLine(fd, 3000), "NUMBC 1");
    EXPECT_EQ(readLine(fd, 3000), "!NUMBC OK");
    sendCommand(fd, "NUMBC ?");
    uint8_t b;
    EXPECT_EQ(readExact(fd, &b, 1, 3000), 0u);
    ::close(fd);
}

TEST_F(CamsimCameraTest, ConsolePrompt) {
    CameraConfig cfg = quietConfig("127.0.0.3");
    cfg.consolePrompt = true;
    Camera console(cfg);
    ASSERT_TRUE(console.start());
    int fd = connectTcp("127.0.0.3", console.port(Link::Command));
    // Two empty lines give two prompts. Each prompt ends with a CR, otherwise readLine would not
    // return it as a line.
    writeText(fd, "\r\n\r\n");
    EXPECT_EQ(readLine(fd, 3000), "-> ");
    EXPECT_EQ(readLine(fd, 3000), "-> ");
    ::close(fd);
}

// Discovery datagrams: exactly 64 or 128 bytes, text first, zero-filled.
TEST(CamsimCameraUdp, QueryAndAnnouncements) {
    int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // The port is left at 0, so the system picks a free one; getsockname then writes it into a,
    // from where it becomes the camera's announcePort.
    ASSERT_EQ(::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);

    struct Case { std::string name; std::string version; size_t size; };
    // The sizes follow from the text length: the first text has 43 characters and fits in 64
    // bytes, the second has 86 and needs 128.
    const Case cases[] = {{"CAM1", "5.4.0.12", 64},
                          {"A_CAMERA_WITH_A_VERY_LONG_NAME_", "5.4.0.12+VERIFYPLUSEXTRA", 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CameraConfig cfg = quietConfig("127.0.0.4");
        cfg.name = c.name;
        // Splits the version at the plus sign, which the camera puts back when it joins version
        // and capability. Without one, find gives npos, substr keeps the whole text and the
        // capability stays empty.
        size_t plus = c.version.find('+');
        cfg.version = c.version.substr(0, plus);
        cfg.capability = plus == std::string::npos ? "" : c.version.substr(plus + 1);
        cfg.countCycle = 12;
        cfg.countPassed = 11;
        cfg.countAlarms = 1;
        cfg.dirtyBits = 0x1f;
        cfg.announcePort = ntohs(a.sin_port);
        cfg.announceIntervalMs = 100;
        Camera cam(cfg);
        ASSERT_TRUE(cam.start());
        const std::string text = "DV_DEVICE " + c.name + " 1 12 11 1 0 NONE 1f " + c.version;
        uint8_t buf[512];
        sockaddr_in from{};
        socklen_t flen = sizeof from;
        pollfd p{rx, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 3000), 1);
        // The buffer is larger than either size, so a datagram that is too long shows up in n
        // instead of being cut to fit.
        ssize_t n = ::recvfrom(rx, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
        ASSERT_EQ(size_t(n), c.size);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), text);
        for (size_t i = text.size(); i < size_t(n); ++i) EXPECT_EQ(buf[i], 0);
        char fromText[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &from.sin_addr, fromText, sizeof fromText);
        EXPECT_STREQ(fromText, "127.0.0.4");  // the camera's own address

        // QUERYQUERY to the query port is answered to the asking socket
        int q = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(cam.port(Link::Udp)));
        ::inet_pton(AF_INET, "127.0.0.4", &to.sin_addr);
        ::sendto(q, "QUERYQUERY", 10, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd pq{q, POLLIN, 0};
        ASSERT_EQ(::poll(&pq, 1, 3000), 1);
        n = ::recv(q, buf, sizeof buf, 0);
        ASSERT_EQ(size_t(n), c.size);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), text);
        ::close(q);
        // Stops the camera before emptying rx, since the next case would otherwise read a leftover
        // announcement carrying this camera's name.
        cam.stop();
        while (::poll(&p, 1, 50) == 1) ::recv(rx, buf, sizeof buf, 0);  // what was still on its way
    }
    // 128 characters or more: the datagram holds the first 128 without a terminator
    CameraConfig cfg = quietConfig("127.0.0.4");
    cfg.name = std::string(150, 'N');
    Camera longName(cfg);
    std::vector<uint8_t> d = longName.deviceInfoDatagram();
    ASSERT_EQ(d.size(), 128u);
    // "DV_DEVICE " takes 10 characters, leaving room for 118 of the 150 letters. The camera is
    // never started; the datagram is built from the configuration alone.
    EXPECT_EQ(std::string(d.begin(), d.end()), "DV_DEVICE " + std::string(118, 'N'));
    ::close(rx);
}

// Cameras on different loopback addresses share port numbers, as real ones share the standard ports.
TEST(CamsimCameras, SeveralOnTheSamePorts) {
    CameraConfig a = quietConfig("127.0.0.8");
    Camera first(a);
    ASSERT_TRUE(first.start());
    CameraConfig b = quietConfig("127.0.0.9");
    b.name = "SECOND";
    // The first camera's configuration asks for port 0, so the real numbers are known only after
    // it has started and must be read from the camera.
    b.commandPort = first.port(Link::Command);
    b.reportPort = first.port(Link::Report);
    b.imagePort = first.port(Link::Image);
    b.queryPort = first.port(Link::Udp);
    Camera second(b);
    std::string err;
    ASSERT_TRUE(second.start(&err)) << err;
    int fd = connectTcp("127.0.0.9", b.commandPort);
    writeText(fd, "\x14");
    EXPECT_EQ(readLine(fd, 3000).rfind("DV_DEVICE SECOND ", 0), 0u);
    ::close(fd);
    // a third on an address already taken fails to start and says why
    Camera clash(b);
    EXPECT_FALSE(clash.start(&err));
    EXPECT_NE(err.find("127.0.0.9"), std::string::npos) << err;
}
// A host that keeps the default SIGPIPE action (as a test program or a user-interface program
// does) while the camera writes to clients that leave without reading.
[[noreturn]] void serveClientsThatLeave() {
    // With the default action, a write to a connection the peer has closed would end the process
    // by signal, so the camera has to write without raising it.
    std::signal(SIGPIPE, SIG_DFL);
    CameraConfig cfg = quietConfig("127.0.0.10");
    cfg.udp = false;
    cfg.record = sampleRecord(kVerifyISO, 640, 480);
    cfg.reportRate = -1;  // flat out: the report link always has a record on its way
    Camera cam(cfg);
    // The exit codes tell failures apart: 3 when the camera didn't start, 4 when its links were
    // not gone within a minute, 0 when all went well.
    if (!cam.start()) std::_Exit(3);
    for (int i = 0; i < 10; ++i) {
        int rep = connectTcp(cfg.address, cam.port(Link::Report));
        readBytes(rep, 4096, 5000);  // the stream runs
        // more data reports than the socket buffers hold: the camera is still writing when the
        // client goes, and finds the connection reset
        int cmd = connectTcp(cfg.address, cam.port(Link::Command));
        for (int k = 0; k < 8; ++k) sendCommand(cmd, "IMGREQ");
        readBytes(cmd, 4096, 5000);
        ::close(rep);
        ::close(cmd);
    }
    const bool allGone = cam.waitFor(
        [&] { return cam.connections(Link::Report) == 0 && cam.connections(Link::Command) == 0; }, 60000);
    // std::exit does not destroy local objects, so cam's destructor would not run; it is stopped
    // by hand.
    cam.stop();
    std::exit(allGone ? 0 : 4);
}

TEST(CamsimCameraPeers, ClientsThatLeaveMidRecordDoNotEndTheHost) {
    // This style starts the test program anew for the child instead of only forking, which suits a
    // test that runs threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(serveClientsThatLeave(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// The logs of what the PC did keep their newest entries only, in order: a camera that runs for
// days does not grow with every command.
TEST_F(CamsimCameraTest, LogsKeepTheirNewestEntries) {
    int fd = command();
    // Three times the limit, so the oldest entries are certain to be pushed out.
    const int total = int(3 * Camera::kLogLimit);
    std::string burst;
    for (int i = 0; i < total; ++i) burst += "\x0c" "GAIN " + std::to_string(i) + "\r";
    // The replies are read away meanwhile, so neither side's writes ever wait for the other; the
    // link closes when the reader is done.
    struct Reader {
        // Members are initialised in the order they are declared, so fd and done are ready before
        // the thread that uses them starts. Keep thread last.
        explicit Reader(int link) : fd(link), thread([this] {
            while (!done) drain(fd, 50);
        }) {}
        // Joins before closing, so the descriptor isn't closed under a running drain. The thread
        // sees done once the link has been quiet for 50 ms. This also runs when an ASSERT leaves
        // the test early.
        ~Reader() {
            done = true;
            thread.join();
            ::close(fd);
        }
        int fd;
        std::atomic<bool> done{false};
        std::thread thread;
    } reader(fd);
    writeText(fd, burst);
    const std::string last = "GAIN " + std::to_string(total - 1);
    // The last command in the log means that all earlier ones have been handled, as they came over
    // one connection in order.
    ASSERT_TRUE(cam->waitFor([&] { return !cam->commandLog().empty() && cam->commandLog().back() == last; }, 60000));
    const std::vector<std::string> log = cam->commandLog();
    EXPECT_LE(log.size(), Camera::kLogLimit);
    // The log may hold anything from half the limit to the limit, which leaves room for trimming
    // in blocks instead of one entry at a time.
    EXPECT_GE(log.size(), Camera::kLogLimit / 2);
    // The entries must be the unbroken tail of what was sent. With 3000 commands and 600 entries
    // kept, log[0] would be GAIN 2400 and the last one GAIN 2999.
    for (size_t i = 0; i < log.size(); ++i)
        ASSERT_EQ(log[i], "GAIN " + std::to_string(total - int(log.size()) + int(i)));
    EXPECT_LE(cam->sentLines().size(), Camera::kLogLimit);
    EXPECT_LE(cam->controlBytes().size(), Camera::kLogLimit);
}
