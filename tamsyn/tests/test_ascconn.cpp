// The ASCII connection core against a scripted camera: how the byte stream is cut into lines, the
// two announcements of binary records, the 10-line flow control, how lines are written, and the
// bounded stop of the worker.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "cyclereport/ccyclereport.h"
#include "sim/record.h"
#include "tamsyn/asc_conn.h"
#include "tamsyn/comerror.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/tests/asc_testutil.h"
#include "testsupport/testsupport.h"

using namespace tamsyn;

namespace {

// Keeps what the worker reports; gives each line's credit back unless told not to.
class RecordingSink : public ConnectionSink {
public:
    explicit RecordingSink(AscConnection& core) : core_(core) {}
    ~RecordingSink() override {
        for (CCycleReport* h : records) h->Release();
        for (PartQueueList* l : queues) FreePartQueue(l);
    }

    void Notify(int code, void* data) override {
        std::lock_guard<std::mutex> lk(mu_);
        codes.push_back(code);
        if (code == ASCNOTIFY_LINE) {
            lines.emplace_back(static_cast<const char*>(data));
            if (autoCredit) core_.GiveLineCredit();
        } else if (code == ASCNOTIFY_DATAREPORT) {
            auto* h = static_cast<CCycleReport*>(data);
            h->AddRef();  // the reader releases its own reference after the call
            records.push_back(h);
        } else if (code == ASCNOTIFY_PARTQUEUE) {
            queues.push_back(static_cast<PartQueueList*>(data));
        } else if (code == ASCNOTIFY_THREAD_END) {
            ended = true;
        }
        cv_.notify_all();
    }

    bool waitFor(const std::function<bool()>& pred, int ms) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(ms), pred);
    }
    bool waitLines(size_t n, int ms) {
        return waitFor([&] { return lines.size() >= n; }, ms);
    }
    size_t lineCount() {
        std::lock_guard<std::mutex> lk(mu_);
        return lines.size();
    }

    std::atomic<bool> autoCredit{true};
    std::vector<int> codes;
    std::vector<std::string> lines;
    std::vector<CCycleReport*> records;
    std::vector<PartQueueList*> queues;
    bool ended = false;

private:
    AscConnection& core_;
    std::mutex mu_;
    std::condition_variable cv_;
};

std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string streamRecord(int32_t countCycle) {
    camsim::CycleRecord rec = camsim::sampleRecord(camsim::kVerifyNone, 4, 2);
    rec.CountCycle = countCycle;
    return bytesOf(camsim::encodeStream(rec, {}).flat());
}

// A core connected to a scripted camera on the command port of this test's own address.
class AscCoreTest : public ::testing::Test {
protected:
    AscCoreTest() : peer_(asctest::ownLoopbackAddress(), PORT_COMMAND), sink_(core_) {}
    void SetUp() override {
        ASSERT_TRUE(peer_.ok());
        ASSERT_EQ(core_.Open(peer_.address().c_str(), &sink_), S_OK);
        ASSERT_TRUE(peer_.waitAccepted(1, 5000));
    }
    void TearDown() override { core_.Close(); }

    asctest::ScriptedPeer peer_;
    AscConnection core_;
    RecordingSink sink_;
};

}  // namespace

TEST_F(AscCoreTest, StreamIsCutIntoLinesAtCarriageReturns) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\rB\r", {"A", "B"}},                // the byte after B's CR comes with the next case
        {"\nA\n\nB\r\n", {"AB"}},              // LF is never part of a line
        {"A\r\r\nZ\r\n", {"A", "\rZ"}},         // a second CR begins the next line
        {"\r\n", {""}},                         // an empty line is a line too
        {std::string("\xB0\xE9 8-bit\x01\r\n"), {"\xB0\xE9 8-bit\x01"}},
    };
    size_t expected = 0;
    std::vector<std::string> all;
    for (const Case& c : cases) {
        ASSERT_TRUE(peer_.send(c.bytes));
        all.insert(all.end(), c.lines.begin(), c.lines.end());
        expected += c.lines.size();
        if (c.bytes == "A\rB\r") {
            ASSERT_TRUE(sink_.waitLines(expected - 1, 5000));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(sink_.lineCount(), expected - 1) << "B's end is known only with the byte after its CR";
            continue;
        }
        ASSERT_TRUE(sink_.waitLines(expected, 5000)) << expected;
    }
    EXPECT_EQ(sink_.lines, all);
}

TEST_F(AscCoreTest, DataReportAnnouncementIsFollowedByItsRecord) {
    ASSERT_TRUE(peer_.send("!DATAREPORTX\r\n!DATAREPORT\r\n" + streamRecord(77) + "after\r\n"));
    ASSERT_TRUE(sink_.waitLines(3, 5000));
    EXPECT_EQ(sink_.lines, (std::vector<std::string>{"!DATAREPORTX", "!DATAREPORT", "after"}));
    ASSERT_EQ(sink_.records.size(), 1u);
    EXPECT_EQ(sink_.records[0]->Record()->SystemInfo.CountCycle, 77);
    EXPECT_EQ(sink_.records[0]->RefCount(), 1) << "only the sink's own reference is left";
    // The line came first, then the record.
    EXPECT_EQ(sink_.codes[0], ASCNOTIFY_LINE);
    EXPECT_EQ(sink_.codes[1], ASCNOTIFY_LINE);
    EXPECT_EQ(sink_.codes[2], ASCNOTIFY_DATAREPORT);
}

TEST_F(AscCoreTest, BrokenRecordReportsNothingAndReadingGoesOn) {
    std::string bad = streamRecord(1);
    bad[0] ^= 0x55;
    ASSERT_TRUE(peer_.send("!DATAREPORT\r\n" + bad.substr(0, 8)));
    ASSERT_TRUE(peer_.send("\r\nnext\r\n"));
    ASSERT_TRUE(sink_.waitFor([&] { return !sink_.lines.empty() && sink_.lines.back() == "next"; }, 5000));
    EXPECT_TRUE(sink_.records.empty());
}

TEST_F(AscCoreTest, PartQueueAnnouncementBringsItsRecords) {
    asctest::DebugCapture debug;
    ASSERT_TRUE(peer_.send("!PARTQUEUE 2\r\n" + streamRecord(5) + streamRecord(6)));
    ASSERT_TRUE(sink_.waitFor([&] { return sink_.queues.size() == 1; }, 5000));
    ASSERT_EQ(sink_.queues[0]->size(), 2u);
    EXPECT_EQ(sink_.queues[0]->at(0)->Record()->SystemInfo.CountCycle, 5);
    EXPECT_EQ(sink_.queues[0]->at(1)->Record()->SystemInfo.CountCycle, 6);

    // No count (or 0): reported as an assertion, and an empty queue all the same.
    ASSERT_TRUE(peer_.send("!PARTQUEUE\r\n!PARTQUEUE 0\r\n!PARTQUEU\r\nend\r\n"));
    ASSERT_TRUE(sink_.waitLines(5, 5000));
    EXPECT_EQ(sink_.lines, (std::vector<std::string>{"!PARTQUEUE 2", "!PARTQUEUE", "!PARTQUEUE 0", "!PARTQUEU", "end"}));
    ASSERT_EQ(sink_.queues.size(), 3u);
    EXPECT_TRUE(sink_.queues[1]->empty());
    EXPECT_TRUE(sink_.queues[2]->empty());
    asctest::pumpUntil([&] { return debug.count("nExpected != 0") >= 1; }, 2000);
    EXPECT_GE(debug.count("nExpected != 0"), 1);
}

TEST_F(AscCoreTest, AtMostTenLinesWaitForTheOwner) {
    sink_.autoCredit = false;
    std::string many;
    for (int i = 0; i < 25; ++i) many += "L" + std::to_string(i) + "\r\n";
    ASSERT_TRUE(peer_.send(many));
    ASSERT_TRUE(sink_.waitLines(10, 5000));
    EXPECT_FALSE(sink_.waitLines(11, 300)) << "the eleventh waits for a credit";
    EXPECT_EQ(sink_.lineCount(), 10u);
    for (int i = 0; i < 5; ++i) core_.GiveLineCredit();
    ASSERT_TRUE(sink_.waitLines(15, 5000));
    EXPECT_FALSE(sink_.waitLines(16, 300));
    sink_.autoCredit = true;
    for (int i = 0; i < 10; ++i) core_.GiveLineCredit();
    ASSERT_TRUE(sink_.waitLines(25, 5000));
    for (int i = 0; i < 25; ++i) EXPECT_EQ(sink_.lines[static_cast<size_t>(i)], "L" + std::to_string(i));
}

TEST_F(AscCoreTest, OverlongLineIsCutAndTheNextLineIsWhole) {
    const std::string longLine(AscConnection::kMaxLineLength + 1000, 'x');
    ASSERT_TRUE(peer_.send(longLine + "\r\nNEXT\r\n"));
    ASSERT_TRUE(sink_.waitLines(2, 20000));
    EXPECT_EQ(sink_.lines[0], std::string(AscConnection::kMaxLineLength, 'x'));
    EXPECT_EQ(sink_.lines[1], "NEXT");
}

TEST_F(AscCoreTest, CameraClosingTheLinkEndsTheWorkerWithItsCode) {
    peer_.closeNewest();
    ASSERT_TRUE(sink_.waitFor([&] { return sink_.ended; }, 5000));
    EXPECT_EQ(core_.LastError(), DV_E_SOCKET_CLOSED);
    EXPECT_EQ(core_.LastErrorExtra(), 0);
    EXPECT_EQ(sink_.codes.back(), ASCNOTIFY_THREAD_END);
    EXPECT_TRUE(core_.IsOpen()) << "open until the owner closes it";
}

TEST_F(AscCoreTest, LinesAreWrittenWithACarriageReturnUnlessControlLed) {
    struct Case {
        std::string text;
        std::string wire;
    };
    const std::vector<Case> cases = {
        {"ON", "ON\r"},
        {"ON\r", "ON\r"},
        {"\x0f\r\n", "\x0f\r\n"},
        {"\x18", "\x18"},
        {"\xB0" "ABC", "\xB0" "ABC\r"},  // 8-bit text, not a control character
        {"\x7f", "\x7f\r"},
    };
    std::string expected;
    for (const Case& c : cases) {
        EXPECT_EQ(core_.SendLine(c.text), S_OK) << c.text;
        expected += c.wire;
    }
    EXPECT_EQ(core_.SendLine(static_cast<const char*>(nullptr)), S_OK);
    expected += "\r";
    EXPECT_EQ(core_.SendLine(""), E_INVALIDARG) << "an empty text reaches the transport with no bytes";
    EXPECT_TRUE(peer_.waitReceived([&](const std::string& in) { return in == expected; }, 5000))
        << "got: " << peer_.received();
}

TEST_F(AscCoreTest, OpenTwiceStartsNoSecondWorker) {
    EXPECT_EQ(core_.Open(peer_.address().c_str(), &sink_), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(peer_.accepted(), 1);
}

TEST_F(AscCoreTest, CloseEndsAWorkerThatWaitsForACreditOrForData) {
    sink_.autoCredit = false;
    std::string many;
    for (int i = 0; i < 12; ++i) many += "W\r\n";
    ASSERT_TRUE(peer_.send(many));
    ASSERT_TRUE(sink_.waitLines(10, 5000));
    core_.Close();
    EXPECT_FALSE(core_.IsOpen());
    EXPECT_FALSE(core_.WorkerRunning());
    EXPECT_TRUE(sink_.ended) << "the worker reported its end before it stopped";
    EXPECT_TRUE(peer_.waitPeerClosed(5000));
    EXPECT_EQ(core_.SendLine("X"), DV_E_NOTCONNECTED);
}

TEST(AscCore, CloseOfANeverOpenedCoreAndAFailedOpen) {
    AscConnection core;
    core.Close();
    EXPECT_FALSE(core.IsOpen());
    EXPECT_EQ(core.SendLine("X"), DV_E_NOTCONNECTED);
    RecordingSink sink(core);
    // Nobody listens on the command port of this address.
    EXPECT_EQ(core.Open(asctest::ownLoopbackAddress().c_str(), &sink), DV_E_TRANSPORT_OPEN);
    EXPECT_FALSE(core.IsOpen());
    EXPECT_EQ(core.Transport(), nullptr);
    EXPECT_STREQ(core.Name(), "");
    EXPECT_FALSE(core.WorkerRunning());
}

TEST_F(AscCoreTest, EveryOpenStartsWithTenCredits) {
    // Credits a closed link left behind, or extra ones, do not carry over to the next link.
    core_.Close();
    for (int i = 0; i < 3; ++i) core_.GiveLineCredit();
    ASSERT_EQ(core_.Open(peer_.address().c_str(), &sink_), S_OK);
    ASSERT_TRUE(peer_.waitAccepted(2, 5000));
    sink_.autoCredit = false;
    std::string many;
    for (int i = 0; i < 15; ++i) many += "C\r\n";
    ASSERT_TRUE(peer_.send(many));
    ASSERT_TRUE(sink_.waitLines(10, 5000));
    EXPECT_FALSE(sink_.waitLines(11, 300));
}

TEST(AscCore, DataReportFileMustExist) {
    testsupport::TempDir dir;
    AscConnection core;
    EXPECT_EQ(core.SendDataReportFile(dir.file("missing.bin").c_str(), "/ram"), DV_E_DATAFILE_MISSING);
    testsupport::writeFile(dir.file("job.cfg"), "LIGHT 1\r\n");
    EXPECT_EQ(core.SendDataReportFile(dir.file("job.cfg").c_str(), "/ram"), DV_E_NOTCONNECTED);
}
