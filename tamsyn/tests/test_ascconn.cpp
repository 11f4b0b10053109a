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
#include "tamsyn/tests/tamsyn_asc_testing.h"
#include "testsupport/testsupport.h"

using namespace tamsyn;

namespace {

// Keeps what the worker reports; gives each line's credit back unless told not to.
class RecordingSink : public ConnectionSink {
public:
    // The sink keeps a reference to the core so that it can return credits, so the core must
    // outlive the sink.
    explicit RecordingSink(AscConnection& core) : m_core(core) {}
    // The sink owns one reference to each record and the whole of each part queue list. No lock is
    // taken here, so the worker must have finished reporting by now.
    ~RecordingSink() override {
        for (CCycleReport* h : records) h->Release();
        for (PartQueueList* l : queues) FreePartQueue(l);
    }

    // Runs on the worker's thread, while the test reads from its own, so everything happens under
    // m_mu. The code decides what data points to: a string, a record or a queue list.
    void Notify(int code, void* data) override {
        std::lock_guard<std::mutex> lk(m_mu);
        codes.push_back(code);
        if (code == ASCNOTIFY_LINE) {
            lines.push_back(*static_cast<const std::string*>(data));
            // The credit is given on the worker's own thread with m_mu still held, so
            // GiveLineCredit must not lead back into this sink.
            if (autoCredit) m_core.GiveLineCredit();
        } else if (code == ASCNOTIFY_DATAREPORT) {
            auto* h = static_cast<CCycleReport*>(data);
            h->AddRef();  // the reader releases its own reference after the call
            records.push_back(h);
        } else if (code == ASCNOTIFY_PARTQUEUE) {
            // The list is kept as it is, without a copy or a new reference, and the destructor
            // frees it.
            queues.push_back(static_cast<PartQueueList*>(data));
        } else if (code == ASCNOTIFY_THREAD_END) {
            ended = true;
        }
        m_cv.notify_all();
    }

    // The predicate runs with m_mu held, so it may read the vectors directly but must not call
    // lineCount(), which would lock the same mutex again. The result is false if the predicate
    // still fails when the time is up.
    bool waitFor(const std::function<bool()>& pred, int ms) {
        std::unique_lock<std::mutex> lk(m_mu);
        return m_cv.wait_for(lk, std::chrono::milliseconds(ms), pred);
    }
    // True for n lines or more. To show that no further line comes, a test waits for one more and
    // expects false.
    bool waitLines(size_t n, int ms) {
        return waitFor([&] { return lines.size() >= n; }, ms);
    }
    size_t lineCount() {
        std::lock_guard<std::mutex> lk(m_mu);
        return lines.size();
    }

    // Atomic because a test switches it while the worker may be inside Notify. The fields below
    // are plain and are written under m_mu.
    std::atomic<bool> autoCredit{true};
    std::vector<int> codes;
    std::vector<std::string> lines;
    std::vector<CCycleReport*> records;
    std::vector<PartQueueList*> queues;
    bool ended = false;

private:
    AscConnection& m_core;
    std::mutex m_mu;
    std::condition_variable m_cv;
};

// Built from iterators rather than a C string, so zero bytes inside a record are kept.
std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// CountCycle serves as the mark by which a test recognises its record after the trip through the
// stream.
std::string streamRecord(int32_t countCycle) {
    camsim::CycleRecord rec = camsim::sampleRecord(camsim::kVerifyNone, 4, 2);
    rec.CountCycle = countCycle;
    return bytesOf(camsim::encodeStream(rec, {}).flat());
}

// A core connected to a scripted camera on the command port of this test's own address.
class AscCoreTest : public ::testing::Test {
protected:
    // The peer is set up here, before SetUp opens the core, so the connection finds a listener.
    // The sink just binds to m_core, which is declared before it.
    AscCoreTest() : m_peer(tamsyntest::ownLoopbackAddress(), PORT_COMMAND), m_sink(m_core) {}
    void SetUp() override {
        ASSERT_TRUE(m_peer.ok());
        ASSERT_EQ(m_core.Open(m_peer.address().c_str(), &m_sink), S_OK);
        // A TCP connect can succeed before the other side has accepted it, so the test waits here
        // until the peer has a connection to send on.
        ASSERT_TRUE(m_peer.waitAccepted(1, 5000));
    }
    // The worker must be stopped before the members go: m_sink is destroyed before m_core, and a
    // running worker would still report to it.
    void TearDown() override { m_core.Close(); }

    tamsyntest::ScriptedPeer m_peer;
    AscConnection m_core;
    RecordingSink m_sink;
};

}  // namespace

TEST_F(AscCoreTest, StreamIsCutIntoLinesAtCarriageReturns) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // The cases form one continuous stream. After "A\rB\r" the B is still pending, and the LF that
    // opens the third case completes it. In "A\r\r\nZ\r\n" the second CR is kept as text and the
    // LF after it is dropped, which gives "\rZ". The explicit lengths 12 and 10 keep the zero
    // byte, where a plain C string would end.
    const std::vector<Case> cases = {
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\rB\r", {"A", "B"}},                // the byte after B's CR comes with the next case
        {"\nA\n\nB\r\n", {"AB"}},              // LF is never part of a line
        {"A\r\r\nZ\r\n", {"A", "\rZ"}},         // a second CR begins the next line
        {"\r\n", {""}},                         // an empty line is a line too
        {std::string("\xB0\xE9 8-bit\x01\r\n"), {"\xB0\xE9 8-bit\x01"}},
        {std::string("NAME \"a\0b\"\r\n", 12), {std::string("NAME \"a\0b\"", 10)}},  // a zero byte cuts nothing
    };
    // A running total, since the sink is not emptied between cases: 2 after the first case, 4
    // after the second, 5 after the third.
    size_t expected = 0;
    std::vector<std::string> all;
    for (const Case& c : cases) {
        ASSERT_TRUE(m_peer.send(c.bytes));
        all.insert(all.end(), c.lines.begin(), c.lines.end());
        expected += c.lines.size();
        if (c.bytes == "A\rB\r") {
            ASSERT_TRUE(m_sink.waitLines(expected - 1, 5000));
            // Gives a B reported too early time to show up before the count is checked.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(m_sink.lineCount(), expected - 1) << "B's end is known only with the byte after its CR";
            continue;
        }
        ASSERT_TRUE(m_sink.waitLines(expected, 5000)) << expected;
    }
    EXPECT_EQ(m_sink.lines, all);
}

TEST_F(AscCoreTest, DataReportAnnouncementIsFollowedByItsRecord) {
    // The X makes the first line an ordinary one. If a matching prefix were enough, the worker
    // would take the real announcement for record bytes.
    ASSERT_TRUE(m_peer.send("!DATAREPORTX\r\n!DATAREPORT\r\n" + streamRecord(77) + "after\r\n"));
    ASSERT_TRUE(m_sink.waitLines(3, 5000));
    EXPECT_EQ(m_sink.lines, (std::vector<std::string>{"!DATAREPORTX", "!DATAREPORT", "after"}));
    ASSERT_EQ(m_sink.records.size(), 1u);
    EXPECT_EQ(m_sink.records[0]->Record()->SystemInfo.CountCycle, 77);
    // The line "after" has been reported by the same worker, so the reader's own release has
    // already happened.
    EXPECT_EQ(m_sink.records[0]->RefCount(), 1) << "only the sink's own reference is left";
    // The line came first, then the record.
    EXPECT_EQ(m_sink.codes[0], ASCNOTIFY_LINE);
    EXPECT_EQ(m_sink.codes[1], ASCNOTIFY_LINE);
    EXPECT_EQ(m_sink.codes[2], ASCNOTIFY_DATAREPORT);
}

TEST_F(AscCoreTest, BrokenRecordReportsNothingAndReadingGoesOn) {
    std::string bad = streamRecord(1);
    // Damages the first byte of the record. Only 8 bytes are sent, and the CR LF before "next"
    // ends whatever they leave behind, so "next" stands as a line of its own.
    bad[0] ^= 0x55;
    ASSERT_TRUE(m_peer.send("!DATAREPORT\r\n" + bad.substr(0, 8)));
    ASSERT_TRUE(m_peer.send("\r\nnext\r\n"));
    // Looks at the last line instead of a count, because the test does not fix how many lines the
    // leftover bytes make.
    ASSERT_TRUE(m_sink.waitFor([&] { return !m_sink.lines.empty() && m_sink.lines.back() == "next"; }, 5000));
    EXPECT_TRUE(m_sink.records.empty());
}

TEST_F(AscCoreTest, PartQueueAnnouncementBringsItsRecords) {
    // Must exist before the announcements are sent, since it catches texts only while its window
    // is the debug window.
    tamsyntest::DebugCatcher debug;
    ASSERT_TRUE(m_peer.send("!PARTQUEUE 2\r\n" + streamRecord(5) + streamRecord(6)));
    ASSERT_TRUE(m_sink.waitFor([&] { return m_sink.queues.size() == 1; }, 5000));
    ASSERT_EQ(m_sink.queues[0]->size(), 2u);
    EXPECT_EQ(m_sink.queues[0]->at(0)->Record()->SystemInfo.CountCycle, 5);
    EXPECT_EQ(m_sink.queues[0]->at(1)->Record()->SystemInfo.CountCycle, 6);

    // No count (or 0): reported as an assertion, and an empty queue all the same.
    ASSERT_TRUE(m_peer.send("!PARTQUEUE\r\n!PARTQUEUE 0\r\n!PARTQUEU\r\nend\r\n"));
    // Five lines are the first announcement and these four. Once "end" is in, both empty queues
    // have been reported, making three in all; the misspelt "!PARTQUEU" brings none.
    ASSERT_TRUE(m_sink.waitLines(5, 5000));
    EXPECT_EQ(m_sink.lines, (std::vector<std::string>{"!PARTQUEUE 2", "!PARTQUEUE", "!PARTQUEUE 0", "!PARTQUEU", "end"}));
    ASSERT_EQ(m_sink.queues.size(), 3u);
    EXPECT_TRUE(m_sink.queues[1]->empty());
    EXPECT_TRUE(m_sink.queues[2]->empty());
    // The text arrives as a window message, so this thread has to run its messages before the
    // count can rise.
    testsupport::pumpUntil([&] { return debug.count("nExpected != 0") >= 1; }, 2000);
    EXPECT_GE(debug.count("nExpected != 0"), 1);
}

TEST_F(AscCoreTest, AtMostTenLinesWaitForTheOwner) {
    m_sink.autoCredit = false;
    std::string many;
    for (int i = 0; i < 25; ++i) many += "L" + std::to_string(i) + "\r\n";
    ASSERT_TRUE(m_peer.send(many));
    ASSERT_TRUE(m_sink.waitLines(10, 5000));
    // Passes by letting the 300 ms run out with no eleventh line.
    EXPECT_FALSE(m_sink.waitLines(11, 300)) << "the eleventh waits for a credit";
    EXPECT_EQ(m_sink.lineCount(), 10u);
    for (int i = 0; i < 5; ++i) m_core.GiveLineCredit();
    ASSERT_TRUE(m_sink.waitLines(15, 5000));
    EXPECT_FALSE(m_sink.waitLines(16, 300));
    // Switched on before the credits are given, so lines released by them can return their own.
    // The ten credits alone would cover the last ten lines, 15 + 10 = 25.
    m_sink.autoCredit = true;
    for (int i = 0; i < 10; ++i) m_core.GiveLineCredit();
    ASSERT_TRUE(m_sink.waitLines(25, 5000));
    for (int i = 0; i < 25; ++i) EXPECT_EQ(m_sink.lines[static_cast<size_t>(i)], "L" + std::to_string(i));
}

TEST_F(AscCoreTest, OverlongLineIsCutAndTheNextLineIsWhole) {
    const std::string longLine(AscConnection::kMaxLineLength + 1000, 'x');
    ASSERT_TRUE(m_peer.send(longLine + "\r\nNEXT\r\n"));
    // A megabyte read a byte at a time: slow under the sanitizers on a busy machine.
    ASSERT_TRUE(m_sink.waitLines(2, 90000));
    // The 1000 bytes over the limit are dropped. Were they carried over, the next line would be a
    // run of x instead of "NEXT".
    EXPECT_EQ(m_sink.lines[0], std::string(AscConnection::kMaxLineLength, 'x'));
    EXPECT_EQ(m_sink.lines[1], "NEXT");
}

TEST_F(AscCoreTest, CameraClosingTheLinkEndsTheWorkerWithItsCode) {
    m_peer.closeNewest();
    ASSERT_TRUE(m_sink.waitFor([&] { return m_sink.ended; }, 5000));
    EXPECT_EQ(m_core.LastError(), DV_E_SOCKET_CLOSED);
    EXPECT_EQ(m_core.LastErrorExtra(), 0);
    // The end of the thread is the last thing reported, so an owner can expect no line or record
    // after it.
    EXPECT_EQ(m_sink.codes.back(), ASCNOTIFY_THREAD_END);
    EXPECT_TRUE(m_core.IsOpen()) << "open until the owner closes it";
}

TEST_F(AscCoreTest, LinesAreWrittenWithACarriageReturnUnlessControlLed) {
    struct Case {
        std::string text;
        std::string wire;
    };
    // Text that starts with a control character goes out untouched, and other text gets a CR
    // unless it already ends in one. The byte 0xB0 is negative where char is signed, so a signed
    // comparison would mistake it for a control character. Its literal is split because the hex
    // escape would otherwise swallow ABC.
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
        EXPECT_EQ(m_core.SendLine(c.text), S_OK) << c.text;
        expected += c.wire;
    }
    // A null text sends a lone CR, unlike the empty text below, which is refused and adds nothing
    // to the expected bytes.
    EXPECT_EQ(m_core.SendLine(static_cast<const char*>(nullptr)), S_OK);
    expected += "\r";
    EXPECT_EQ(m_core.SendLine(""), E_INVALIDARG) << "an empty text reaches the transport with no bytes";
    // TCP may join or split the writes, so the whole stream is compared: 18 bytes for these calls.
    EXPECT_TRUE(m_peer.waitReceived([&](const std::string& in) { return in == expected; }, 5000))
        << "got: " << m_peer.received();
}

TEST_F(AscCoreTest, OpenTwiceStartsNoSecondWorker) {
    EXPECT_EQ(m_core.Open(m_peer.address().c_str(), &m_sink), S_OK);
    // Leaves time for a second connection to reach the peer, if one were made.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_peer.accepted(), 1);
}

TEST_F(AscCoreTest, CloseEndsAWorkerThatWaitsForACreditOrForData) {
    m_sink.autoCredit = false;
    std::string many;
    // Two lines more than the ten credits, so the worker is blocked waiting for a credit rather
    // than on the socket, and Close has to wake that wait.
    for (int i = 0; i < 12; ++i) many += "W\r\n";
    ASSERT_TRUE(m_peer.send(many));
    ASSERT_TRUE(m_sink.waitLines(10, 5000));
    m_core.Close();
    EXPECT_FALSE(m_core.IsOpen());
    EXPECT_FALSE(m_core.WorkerRunning());
    EXPECT_TRUE(m_sink.ended) << "the worker reported its end before it stopped";
    EXPECT_TRUE(m_peer.waitPeerClosed(5000));
    EXPECT_EQ(m_core.SendLine("X"), DV_E_NOTCONNECTED);
}

TEST(AscCore, CloseOfANeverOpenedCoreAndAFailedOpen) {
    AscConnection core;
    core.Close();
    EXPECT_FALSE(core.IsOpen());
    EXPECT_EQ(core.SendLine("X"), DV_E_NOTCONNECTED);
    RecordingSink sink(core);
    // Nobody listens on the command port of this address.
    EXPECT_EQ(core.Open(tamsyntest::ownLoopbackAddress().c_str(), &sink), DV_E_TRANSPORT_OPEN);
    EXPECT_FALSE(core.IsOpen());
    EXPECT_EQ(core.Transport(), nullptr);
    // The name is an empty string rather than null after a failed open.
    EXPECT_STREQ(core.Name(), "");
    EXPECT_FALSE(core.WorkerRunning());
}

TEST_F(AscCoreTest, EveryOpenStartsWithTenCredits) {
    // Credits a closed link left behind, or extra ones, do not carry over to the next link.
    m_core.Close();
    // If these three carried over, 13 of the 15 lines below would arrive instead of 10.
    for (int i = 0; i < 3; ++i) m_core.GiveLineCredit();
    ASSERT_EQ(m_core.Open(m_peer.address().c_str(), &m_sink), S_OK);
    // The count includes the connection made in SetUp, so the new link is the second.
    ASSERT_TRUE(m_peer.waitAccepted(2, 5000));
    m_sink.autoCredit = false;
    std::string many;
    for (int i = 0; i < 15; ++i) many += "C\r\n";
    ASSERT_TRUE(m_peer.send(many));
    ASSERT_TRUE(m_sink.waitLines(10, 5000));
    EXPECT_FALSE(m_sink.waitLines(11, 300));
}

TEST_F(AscCoreTest, AnnouncedRecordThatNeverComesEndsTheLinkAfterTheReportTimeOut) {
    // Set before the announcement, so the wait for the record uses it. The 10 s allowed below are
    // well under the default of 64000 ms, so a worker that ignored the short value would fail the
    // test.
    tamsyntest::ShortReportTimeout timeout(300);
    ASSERT_TRUE(m_peer.send("!DATAREPORT\r\n"));
    ASSERT_TRUE(m_sink.waitFor([&] { return m_sink.ended; }, 10000)) << "the worker does not wait for ever";
    EXPECT_EQ(m_core.LastError(), DV_E_SOCKET_TIMEOUT);
    EXPECT_EQ(m_sink.lines, std::vector<std::string>{"!DATAREPORT"});
    EXPECT_TRUE(m_sink.records.empty());
}

namespace {

// A transport whose read wakes neither on Shutdown nor on Close, only when the test lets it go.
struct DeafLine {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    bool reading = false;
    std::atomic<int> alive{0};
};
// Global because the maker passed to RegisterSerialTransport captures nothing. It must stay set
// until the last DeafTransport is destroyed, as the destructor uses it too.
DeafLine* g_deaf = nullptr;

class DeafTransport : public CDataTransport {
public:
    DeafTransport() { ++g_deaf->alive; }
    ~DeafTransport() override {
        m_connected = false;
        --g_deaf->alive;
    }
    HRESULT Open(const char*, unsigned short) override {
        m_connected = true;
        return S_OK;
    }
    void Shutdown() override {}
    void Close() override { m_connected = false; }
    // Ignores the time-out it is given and blocks until released is set. It first raises reading,
    // which tells the test that the worker is really inside the call.
    HRESULT Read(void*, DWORD, DWORD*, DWORD) override {
        std::unique_lock<std::mutex> lk(g_deaf->mu);
        g_deaf->reading = true;
        g_deaf->cv.notify_all();
        g_deaf->cv.wait(lk, [] { return g_deaf->released; });
        return DV_E_TRANSPORT_CLOSED;
    }
    HRESULT Write(const void*, DWORD) override { return S_OK; }
    long ReceiveRecord(CCycleReport*, ConnectionSink*) override { return -1; }
    long ReceivePartQueue(PartQueueList*, long, ConnectionSink*) override { return -1; }
};

}  // namespace

TEST(AscCore, AWorkerThatDoesNotWakeIsLeftToEndByItself) {
    DeafLine deaf;
    g_deaf = &deaf;
    // Kept so that the program's own maker can be put back at the end for later tests.
    const SerialTransportMaker before = CurrentSerialTransport();
    RegisterSerialTransport({[]() -> CDataTransport* { return new DeafTransport; }, nullptr, nullptr});
    tamsyntest::DebugCatcher debug;
    {
        AscConnection core;
        RecordingSink sink(core);
        ASSERT_EQ(core.Open("COM9:", &sink), S_OK);
        {
            // Close must meet a worker already stuck in Read; otherwise it could stop one that had
            // not got that far, and the test would show nothing.
            std::unique_lock<std::mutex> lk(deaf.mu);
            ASSERT_TRUE(deaf.cv.wait_for(lk, std::chrono::seconds(10), [&] { return deaf.reading; }));
        }
        core.Close();  // both steps pass without an end
        EXPECT_FALSE(core.IsOpen());
        // False although the thread still exists: the core has let go of it.
        EXPECT_FALSE(core.WorkerRunning());
        EXPECT_EQ(core.Transport(), nullptr);
        EXPECT_EQ(deaf.alive.load(), 1) << "the worker keeps its transport";
        EXPECT_TRUE(testsupport::pumpUntil([&] { return debug.contains("left to end by itself"); }, 2000));

        // Let it go: it ends by itself, frees its transport and reports nothing to anyone.
        {
            std::lock_guard<std::mutex> lk(deaf.mu);
            // Set under the mutex, so the change cannot fall between Read's check of the flag and
            // its sleep and be missed.
            deaf.released = true;
        }
        deaf.cv.notify_all();
        const auto start = testsupport::Clock::now();
        // The transport's destructor signals nothing, so its end is polled for, at most 10 s.
        while (deaf.alive.load() != 0 && testsupport::msSince(start) < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(deaf.alive.load(), 0);
        EXPECT_FALSE(sink.ended);
        EXPECT_TRUE(sink.codes.empty());
        // The error that Read returned on release is not stored in the core that gave the worker
        // up.
        EXPECT_EQ(core.LastError(), S_OK);
    }
    RegisterSerialTransport(before);
    // Cleared after the wait for alive to reach 0, since the transport's destructor goes through
    // this pointer.
    g_deaf = nullptr;
}

TEST(AscCore, DataReportFileMustExist) {
    testsupport::TempDir dir;
    AscConnection core;
    // The core is not open either, so this result shows that the file is checked before the
    // connection. With the file in place, the same call gets as far as DV_E_NOTCONNECTED.
    EXPECT_EQ(core.SendDataReportFile(dir.file("missing.bin").c_str(), "/ram"), DV_E_DATAFILE_MISSING);
    testsupport::writeFile(dir.file("job.cfg"), "LIGHT 1\r\n");
    EXPECT_EQ(core.SendDataReportFile(dir.file("job.cfg").c_str(), "/ram"), DV_E_NOTCONNECTED);
}
