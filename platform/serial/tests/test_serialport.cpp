// Serial ports over a socat pseudo-terminal pair: bytes in both directions unchanged, line
// settings, exclusive opening, time-outs, and the wake-ups that end a blocked read or write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <numeric>
#include <string>
#include <thread>

#include "platform/serial/portnames.h"
#include "platform/serial/serialport.h"
#include "testsupport/ptypair.h"

using namespace nvserial;
using namespace serialtest;

namespace {

// True once thread tid of this process sleeps in the kernel (state S): a reader that announced
// itself and then sleeps is blocked in its read. Bounded by budgetMs.
bool waitUntilSleeping(long tid, int budgetMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = all.rfind(')');
        if (close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'S') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveSocat()) GTEST_SKIP() << "socat missing";
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(RegisterPort(pty.a(), 41));
        ASSERT_EQ(port.Open("COM41:"), 0);
        peer = PtyPair::openRaw(pty.b());
        ASSERT_GE(peer, 0);
    }
    void TearDown() override {
        port.Close();
        if (peer >= 0) ::close(peer);
    }
    PtyPair pty;
    SerialPort port;
    int peer = -1;
};

TEST_F(SerialPortTest, EveryByteValueTravelsUnchangedBothWays) {
    // CR, LF, XON, XOFF, ^C and 0xFF included: the line is binary from the moment it is open.
    std::vector<uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    size_t written = 0;
    ASSERT_EQ(port.Write(all.data(), all.size(), &written, 5000), IoStatus::Ok);
    EXPECT_EQ(written, all.size());
    EXPECT_EQ(readFor(peer, 256, 5000), all);

    ASSERT_TRUE(writeAllFd(peer, all.data(), all.size()));
    std::vector<uint8_t> got;
    for (int i = 0; i < 300 && got.size() < 256; ++i) {
        uint8_t buf[300];
        size_t n = 0;
        ASSERT_EQ(port.Read(buf, sizeof buf, &n, 5000), IoStatus::Ok);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, all);
    // nothing was echoed back to the other side
    EXPECT_TRUE(drainFd(peer, 100).empty());
}

TEST_F(SerialPortTest, ReadTimesOutWithoutData) {
    uint8_t b;
    size_t n = 7;
    EXPECT_EQ(port.Read(&b, 1, &n, 50), IoStatus::Timeout);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(port.WaitReadable(0, false), IoStatus::Timeout);
    writeText(peer, "x");
    EXPECT_EQ(port.WaitReadable(5000, false), IoStatus::Ok);
    EXPECT_EQ(port.InputWaiting(), 1u);
}

TEST_F(SerialPortTest, ShutdownWakesABlockedReadAndFailsLaterCalls) {
    auto reader = std::async(std::launch::async, [&] {
        uint8_t b;
        size_t n = 0;
        return port.Read(&b, 1, &n, -1);  // no time-out: only the shutdown ends it
    });
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    port.Shutdown();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reader.get(), IoStatus::Shutdown);
    size_t n = 0;
    uint8_t b = 0;
    EXPECT_EQ(port.Write(&b, 1, &n, 100), IoStatus::Shutdown);
    EXPECT_EQ(port.ReadSome(&b, 1, &n), IoStatus::Shutdown);
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortTest, CloseWaitsForTheWokenReaderAndFreesThePort) {
    // A port of its own, destroyed as soon as Close returns: if Close returned while the reader
    // was still inside the port, the sanitizer build reports the use of freed memory.
    port.Close();
    auto own = std::make_unique<SerialPort>();
    ASSERT_EQ(own->Open("COM41:"), 0);
    std::atomic<long> readerTid{0};
    std::promise<IoStatus> result;
    std::thread reader([&] {
        uint8_t b;
        size_t n = 0;
        readerTid = static_cast<long>(::syscall(SYS_gettid));
        result.set_value(own->Read(&b, 1, &n, -1));
    });
    // Close only once the reader is blocked in its read (a loaded machine may start it late).
    for (int i = 0; i < 2000 && readerTid.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(waitUntilSleeping(readerTid.load(), 10000));
    SerialPort* raw = own.get();
    raw->Close();
    EXPECT_FALSE(raw->IsOpen());
    own.reset();
    reader.join();
    EXPECT_NE(result.get_future().get(), IoStatus::Ok);
    // the port can be opened again, by another object too
    SerialPort other;
    EXPECT_EQ(other.Open("com41"), 0);
}

TEST_F(SerialPortTest, InterruptIsALevelSeenOnlyByInterruptibleWaits) {
    port.Interrupt();
    EXPECT_EQ(port.WaitReadable(2000, true), IoStatus::Interrupted);
    EXPECT_EQ(port.WaitReadable(2000, true), IoStatus::Interrupted);  // still set
    EXPECT_EQ(port.WaitReadable(20, false), IoStatus::Timeout);
    port.ClearInterrupt();
    EXPECT_EQ(port.WaitReadable(20, true), IoStatus::Timeout);
}

TEST_F(SerialPortTest, NotSharedAndNotOpenedTwice) {
    SerialPort second;
    EXPECT_EQ(second.Open("COM41:"), EBUSY);
    EXPECT_EQ(second.Open(pty.a()), EBUSY);  // the same device by its path
    EXPECT_EQ(port.Open("COM41:"), EALREADY);
}

TEST_F(SerialPortTest, TheOtherEndGoingAwayEndsReads) {
    ::close(peer);
    peer = -1;
    pty.stop();
    uint8_t b;
    size_t n = 0;
    const IoStatus st = port.Read(&b, 1, &n, 5000);
    EXPECT_TRUE(st == IoStatus::Closed || st == IoStatus::Error) << int(st);
}

TEST_F(SerialPortTest, SettingsAreAppliedAndReadBack) {
    struct Case {
        LineSettings in;
        int result;
    };
    LineSettings even;
    even.baudRate = 9600;
    even.dataBits = 7;
    even.parity = Parity::Even;
    even.parityCheck = true;
    even.stopBits = StopBits::Two;
    LineSettings xon;
    xon.baudRate = 19200;
    xon.xonXoffIn = xon.xonXoffOut = true;
    LineSettings hw;
    hw.baudRate = 57600;
    hw.ctsFlow = true;
    hw.rts = LineControl::Handshake;
    hw.parity = Parity::Mark;
    LineSettings oddSpeed;
    oddSpeed.baudRate = 12345;
    LineSettings nineBits;
    nineBits.dataBits = 9;
    LineSettings halfStop;
    halfStop.stopBits = StopBits::OneHalf;
    LineSettings halfStop5 = halfStop;
    halfStop5.dataBits = 5;
    const Case cases[] = {{even, 0},   {xon, 0},           {hw, 0},           {LineSettings{}, 0},
                          {oddSpeed, EINVAL}, {nineBits, EINVAL}, {halfStop, EINVAL}, {halfStop5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.baudRate);
        LineSettings before;
        ASSERT_EQ(port.GetSettings(&before), 0);
        EXPECT_EQ(port.Configure(c.in), c.result);
        LineSettings now;
        ASSERT_EQ(port.GetSettings(&now), 0);
        const LineSettings& expect = c.result == 0 ? c.in : before;
        // A pseudo-terminal keeps speed, stop bits, flow control and parity checking; its driver
        // always reports 8 data bits without parity, whatever was set.
        EXPECT_EQ(now.baudRate, expect.baudRate);
        EXPECT_EQ(now.stopBits != StopBits::One, expect.stopBits != StopBits::One);
        EXPECT_EQ(now.ctsFlow, expect.ctsFlow || expect.rts == LineControl::Handshake);
        EXPECT_EQ(now.xonXoffIn, expect.xonXoffIn);
        EXPECT_EQ(now.xonXoffOut, expect.xonXoffOut);
        if (c.result == 0 && c.in.parity != Parity::None) {
            EXPECT_EQ(now.parityCheck, c.in.parityCheck);
        }
    }
}

TEST_F(SerialPortTest, PurgeDropsWaitingInputAndDrainEnds) {
    writeText(peer, "stale bytes");
    ASSERT_EQ(port.WaitReadable(5000, false), IoStatus::Ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(port.Purge(true, false), 0);
    EXPECT_EQ(port.InputWaiting(), 0u);
    size_t n = 0;
    ASSERT_EQ(port.Write("abc", 3, &n, 1000), IoStatus::Ok);
    EXPECT_EQ(port.Drain(5000), IoStatus::Ok);
    EXPECT_EQ(readFor(peer, 3, 5000), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(SerialPortOpen, UnknownNamesAndNonTerminals) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("plain"), "x");
    SerialPort p;
    EXPECT_EQ(p.Open("COM97:"), ENOENT);
    EXPECT_EQ(p.Open(dir.file("plain")), ENOTTY);
    EXPECT_EQ(p.Open(dir.file("missing")), ENOENT);
    EXPECT_FALSE(p.IsOpen());
    uint8_t b;
    size_t n;
    EXPECT_EQ(p.Read(&b, 1, &n, 10), IoStatus::Shutdown);
    p.Close();  // nothing to close
}

}  // namespace
