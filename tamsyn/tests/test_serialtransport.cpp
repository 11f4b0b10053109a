// The serial transport over a socat pseudo-terminal pair whose one end is registered as a COM
// port: the factory with the port's registry settings, reads, writes and their wake-ups, XMODEM
// against sx and rx of lrzsz, records and part queues from the camera simulator (with its
// faults), a scripted sender's bad packets, aborts, and two transfers that meet.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "cyclereport/ccyclereport.h"
#include "platform/registry/registry.h"
#include "platform/serial/portnames.h"
#include "platform/win/messages.h"
#include "testsupport/lrzszpeer.h"
#include "testsupport/ptypair.h"
#include "sim/camsim.h"
#include "tamsyn/comerror.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/serialtransport.h"
#include "tamsyn/xmodem.h"

using namespace tamsyn;
using serialtest::PtyPair;

namespace {

bool haveLrzsz() { return testsupport::haveProgram("sx") && testsupport::haveProgram("rx"); }

// rx answers a packet within milliseconds and the EOT after a second's wait for more; a packet
// lost would first stall it for its time-out of several seconds. A peer still running after this
// long, far beyond what a loaded machine needs, has hung: the test ends it and says which size
// and direction.
int peerLimitSeconds(size_t bytes) { return 15 + int((bytes + 127) / 128 / 4); }
// Our side ends this soon after its peer did (its waits for a last answer are bounded).
constexpr int kAfterPeerSeconds = 20;

struct Notes : ConnectionSink {
    std::mutex mu;
    std::vector<int> codes;
    void Notify(int code, void*) override {
        std::lock_guard<std::mutex> lk(mu);
        codes.push_back(code);
    }
    int count(int code) {
        std::lock_guard<std::mutex> lk(mu);
        return int(std::count(codes.begin(), codes.end(), code));
    }
};

std::vector<BYTE> fileBytes(const std::string& path) {
    const std::string s = testsupport::readFile(path);
    return std::vector<BYTE>(s.begin(), s.end());
}

std::vector<BYTE> testData(size_t n) {
    std::vector<BYTE> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = BYTE(i * 7 + (i >> 8));
    return d;
}

// A COM port on end a of a fresh pair, opened through the factory; the test holds end b.
class SerialTransportTest : public ::testing::Test {
protected:
    static constexpr int kPort = 44;
    void SetUp() override {
        if (!serialtest::haveSocat()) GTEST_SKIP() << "socat missing";
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(nvserial::RegisterPort(pty.a(), kPort));
        CDataTransport* t = nullptr;
        ASSERT_EQ(CreateTransport("COM44:", PORT_COMMAND, &t), S_OK);
        transport.reset(dynamic_cast<CSerialTransport*>(t));
        ASSERT_NE(transport, nullptr);
        peer = PtyPair::openRaw(pty.b());
        ASSERT_GE(peer, 0);
    }
    void TearDown() override {
        if (transport) {
            transport->Shutdown();
            transport->Close();
        }
        if (peer >= 0) ::close(peer);
    }
    // One line from the transport (CR ends it, LF is dropped), "" after the time-out.
    std::string readLine(int timeoutMs = 5000) {
        std::string line;
        for (int i = 0; i < 4096; ++i) {
            BYTE b;
            if (FAILED(transport->Read(&b, 1, nullptr, DWORD(timeoutMs)))) return line;
            if (b == '\r') break;
            if (b != '\n') line.push_back(char(b));
        }
        BYTE lf;
        transport->Read(&lf, 1, nullptr, 200);
        return line;
    }
    // The command as the ASCII link frames it.
    void command(const std::string& text) {
        const std::string framed = "\x0c" + text + "\r";
        ASSERT_EQ(transport->Write(framed.data(), DWORD(framed.size())), S_OK);
    }
    PtyPair pty;
    std::unique_ptr<CSerialTransport> transport;
    int peer = -1;
};

TEST_F(SerialTransportTest, FactoryAppliesThePortsRegistrySettings) {
    // This port had no key: it was made with the defaults, which are in force.
    const std::string key = "SOFTWARE\\Norvale\\Device\\COM44:\\ConnectionParameters\\Serial";
    EXPECT_EQ(nvreg::getDword(HKEY_LOCAL_MACHINE, key, "BaudRate").value_or(0), 115200u);
    DCB dcb{};
    ASSERT_EQ(transport->GetLineSettings(&dcb), S_OK);
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.StopBits, 0);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);

    // Reopened with other values in the key, the port runs with them.
    transport->Shutdown();
    transport->Close();
    transport.reset();
    ASSERT_EQ(nvreg::setDword(HKEY_LOCAL_MACHINE, key, "BaudRate", 9600), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setDword(HKEY_LOCAL_MACHINE, key, "StopBits", 2), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setDword(HKEY_LOCAL_MACHINE, key, "FlowControl", 1), ERROR_SUCCESS);
    CDataTransport* t = nullptr;
    ASSERT_EQ(CreateTransport("COM44:", PORT_COMMAND, &t), S_OK);
    transport.reset(static_cast<CSerialTransport*>(t));
    ASSERT_EQ(transport->GetLineSettings(&dcb), S_OK);
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.StopBits, 2);
    EXPECT_EQ(dcb.fOutX, 1u);
    EXPECT_EQ(dcb.fInX, 1u);
    // what the line itself took
    nvserial::SerialPort probe;  // the port is taken: a second opening fails
    EXPECT_EQ(probe.Open("COM44:"), EBUSY);

    // A port that is taken, or unknown, is not opened.
    CDataTransport* second = nullptr;
    EXPECT_EQ(CreateTransport("COM44:", PORT_COMMAND, &second), DV_E_TRANSPORT_OPEN);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(CreateTransport("COM45:", PORT_COMMAND, &second), DV_E_TRANSPORT_OPEN);

    // Settings the line refuses leave the kept ones.
    DCB bad = dcb;
    bad.ByteSize = 9;
    EXPECT_EQ(transport->SetLineSettings(bad), E_FAIL);
    ASSERT_EQ(transport->GetLineSettings(&dcb), S_OK);
    EXPECT_EQ(dcb.ByteSize, 8);
}

TEST_F(SerialTransportTest, ReadsWritesTimeOutsAndShutdown) {
    ASSERT_EQ(transport->Write("hello\r", 6), S_OK);
    EXPECT_EQ(serialtest::readFor(peer, 6, 5000), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\r'}));
    serialtest::writeText(peer, "abc");
    char buf[3];
    DWORD got = 0;
    ASSERT_EQ(transport->Read(buf, 3, &got, 5000), S_OK);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(transport->Read(buf, 1, &got, 50), DV_E_TRANSPORT_TIMEOUT);
    EXPECT_EQ(transport->Read(nullptr, 1, &got, 50), E_INVALIDARG);
    EXPECT_EQ(transport->Write(buf, 0), E_INVALIDARG);

    // A read without time-out (0, and the worker's 0xFFFFFFFF) ends when the transport is shut
    // down from another thread.
    for (DWORD timeout : {DWORD(0), DWORD(0xFFFFFFFF)}) {
        SCOPED_TRACE(timeout);
        if (timeout == 0xFFFFFFFF) {
            transport->Close();
            transport.reset();
            CDataTransport* t = nullptr;
            ASSERT_EQ(CreateTransport("COM44:", PORT_COMMAND, &t), S_OK);
            transport.reset(static_cast<CSerialTransport*>(t));
        }
        auto reader = std::async(std::launch::async, [&] {
            char b;
            return transport->Read(&b, 1, nullptr, timeout);
        });
        EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        transport->Shutdown();
        ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(reader.get(), DV_E_TRANSPORT_CLOSED);
        EXPECT_EQ(transport->Read(buf, 1, &got, 50), DV_E_TRANSPORT_NOTCONNECTED);
        EXPECT_TRUE(transport->IsConnected());  // until Close
    }
}

TEST_F(SerialTransportTest, TheOtherEndHangingUpEndsAReadAsClosed) {
    ::close(peer);
    peer = -1;
    pty.stop();
    char b;
    EXPECT_EQ(transport->Read(&b, 1, nullptr, 0), DV_E_TRANSPORT_CLOSED);
}

TEST_F(SerialTransportTest, ReceivesARecordFromSx) {
    if (!haveLrzsz()) GTEST_SKIP() << "lrzsz missing";
    camsim::CycleRecord rec = camsim::sampleRecord(camsim::kVerifyAIM, 64, 40);
    rec.setDecodeData("FROM SX");
    std::vector<BYTE> payload;
    camsim::appendSerialRecord(payload, rec, camsim::WireOptions{}, 255);
    testsupport::writeFile(pty.dir().file("record.bin"), std::string(payload.begin(), payload.end()));

    Notes notes;
    CCycleReport* holder = new CCycleReport(false);
    auto receiving = std::async(std::launch::async, [&] { return transport->ReceiveRecord(holder, &notes); });
    serialtest::writeText(peer, "!DATAREPORT\r\nXMODEM: 255 " + std::to_string(payload.size()) + "\r\n");
    serialtest::LrzszPeer sx(peer, pty.dir().path(), {"sx", "record.bin"});
    const int rc = sx.wait(peerLimitSeconds(payload.size()));
    ASSERT_EQ(rc, 0) << payload.size() << " bytes from sx to our receiver: " << (rc == 124 ? "sx hung" : "sx failed");
    ASSERT_EQ(receiving.wait_for(std::chrono::seconds(kAfterPeerSeconds)), std::future_status::ready)
        << payload.size() << " bytes from sx to our receiver: our receiver hung after sx ended";
    EXPECT_EQ(receiving.get(), 0);
    const CYCLEREPORT* r = holder->Record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->DecodeData()), "FROM SX");
    EXPECT_EQ(r->ImgReport.Width, 64);
    ASSERT_NE(r->Image(), nullptr);
    EXPECT_TRUE(std::equal(r->Image(), r->Image() + 64 * 40, rec.image->begin()));
    EXPECT_EQ(notes.count(ASCNOTIFY_XFER_START), 1);
    EXPECT_EQ(notes.count(ASCNOTIFY_XFER_BLOCK), int((payload.size() + 127) / 128));
    EXPECT_EQ(notes.count(ASCNOTIFY_XFER_ABORT), 0);
    EXPECT_FALSE(transport->IsTransferBusy());
    holder->Release();
}

// Each packet reaches rx once it reads its line again, past the discard after its answer, and
// each of its answers reaches our sender (see LrzszPeer), so every run must deliver every file
// whole, at the first try, and end as sent.
TEST_F(SerialTransportTest, SendsFilesToRxByteForByte) {
    if (!haveLrzsz()) GTEST_SKIP() << "lrzsz missing";
    for (size_t n : {size_t(1), size_t(300), size_t(20000)}) {
        SCOPED_TRACE(n);
        const std::vector<BYTE> data = testData(n);
        const std::string out = pty.dir().file("got.bin");
        ::unlink(out.c_str());
        Notes notes;
        auto sending = std::async(std::launch::async, [&] { return transport->SendFile(data, &notes); });
        // The announcement is for the camera; rx starts after it (it would take it for noise). It
        // is read up to its line's end, a byte at a time: the sender writes nothing more until
        // asked, so a wait for more than the line would only run out.
        std::string announce;
        while (announce.size() < 64 && !announce.ends_with("\r\n")) {
            const std::vector<uint8_t> b = serialtest::readFor(peer, 1, 5000);
            if (b.empty()) break;
            announce.push_back(char(b[0]));
        }
        EXPECT_EQ(announce, "XMODEM: " + std::to_string(n) + "\r\n");
        serialtest::LrzszPeer rx(peer, pty.dir().path(), {"rx", "-c", "got.bin"});
        const int rc = rx.wait(peerLimitSeconds(n));
        ASSERT_EQ(rc, 0) << n << " bytes from our sender to rx: " << (rc == 124 ? "rx hung" : "rx failed");
        ASSERT_EQ(sending.wait_for(std::chrono::seconds(kAfterPeerSeconds)), std::future_status::ready)
            << n << " bytes from our sender to rx: our sender hung after rx ended";
        // Every byte rx wrote reaches our sender, its answer to the EOT too: the send ends as sent.
        EXPECT_EQ(sending.get(), S_OK);
        const std::vector<BYTE> got = fileBytes(out);
        ASSERT_EQ(got.size(), (n + 127) / 128 * 128);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
        EXPECT_EQ(notes.count(ASCNOTIFY_XFER_BLOCK), int((n + 127) / 128));
        EXPECT_EQ(notes.count(ASCNOTIFY_XFER_RETRY), 0) << "a packet was lost on the way to rx";
        serialtest::drainFd(peer, 50);
    }
}

TEST_F(SerialTransportTest, SixBadPacketsAndACancelEndTheReceive) {
    struct Case {
        const char* what;
        bool cancel;
    };
    for (const Case c : {Case{"six bad packets", false}, Case{"cancel", true}}) {
        SCOPED_TRACE(c.what);
        Notes notes;
        CCycleReport* holder = new CCycleReport(false);
        auto receiving = std::async(std::launch::async, [&] { return transport->ReceiveRecord(holder, &notes); });
        serialtest::writeText(peer, "XMODEM: 0 1000\r\n");
        std::vector<uint8_t> answers;
        auto answer = [&] {
            const std::vector<uint8_t> b = serialtest::readFor(peer, 1, 5000);
            if (!b.empty()) answers.push_back(b[0]);
            return b.empty() ? -1 : int(b[0]);
        };
        EXPECT_EQ(answer(), XMODEM_CRC);
        std::vector<BYTE> data = testData(128);
        BYTE p[XMODEM_PACKET];
        XmodemPacket(1, data.data(), 128, p);
        ASSERT_TRUE(serialtest::writeAllFd(peer, p, sizeof p));
        EXPECT_EQ(answer(), XMODEM_ACK);
        if (c.cancel) {
            serialtest::writeText(peer, "\x18\x18");
        } else {
            XmodemPacket(2, data.data(), 128, p);
            p[100] ^= 1;  // the CRC no longer fits
            for (int i = 1; i <= 6; ++i) {
                ASSERT_TRUE(serialtest::writeAllFd(peer, p, sizeof p));
                EXPECT_EQ(answer(), i < 6 ? XMODEM_NAK : XMODEM_CAN) << i;
            }
        }
        ASSERT_EQ(receiving.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(receiving.get(), XMODEM_FAILED);
        EXPECT_EQ(notes.count(ASCNOTIFY_XFER_RETRY), c.cancel ? 0 : 5);
        EXPECT_EQ(notes.count(ASCNOTIFY_XFER_ABORT), 1);
        if (c.cancel) {
            EXPECT_EQ(answer(), XMODEM_CAN);
        }
        holder->Release();
        serialtest::drainFd(peer, 150);
    }
}

TEST_F(SerialTransportTest, AbortEndsARunningReceiveAtOnce) {
    Notes notes;
    CCycleReport* holder = new CCycleReport(false);
    auto receiving = std::async(std::launch::async, [&] { return transport->ReceiveRecord(holder, &notes); });
    serialtest::writeText(peer, "XMODEM: 0 1000\r\n");
    EXPECT_EQ(serialtest::readFor(peer, 1, 5000), std::vector<uint8_t>{XMODEM_CRC});
    EXPECT_TRUE(transport->IsTransferBusy());
    // a command write waits while the receive holds the port; the link's core aborts first
    transport->AbortTransfer();
    ASSERT_EQ(receiving.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(receiving.get(), XMODEM_FAILED);
    EXPECT_FALSE(transport->IsTransferBusy());
    EXPECT_EQ(serialtest::readFor(peer, 1, 5000), std::vector<uint8_t>{XMODEM_CAN});
    EXPECT_EQ(notes.count(ASCNOTIFY_XFER_ABORT), 1);
    // the abort is spent: a file send right after it runs (and here is cancelled by its peer)
    auto sending = std::async(std::launch::async, [&] { return transport->SendFile(testData(10), nullptr); });
    serialtest::readFor(peer, 12, 5000);  // "XMODEM: 10\r\n"
    serialtest::writeText(peer, "C");
    EXPECT_EQ(serialtest::readFor(peer, 133, 5000).size(), 133u);
    serialtest::writeText(peer, "\x18\x18");
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(sending.get(), E_ABORT);
    holder->Release();
}

TEST_F(SerialTransportTest, AReceiveAndASendThatMeetWaitForEachOther) {
    // The receive starts first and holds the port until its announcement wait runs out; the send
    // started meanwhile from another thread gets the port after it. Neither blocks for good.
    CCycleReport* holder = new CCycleReport(false);
    auto receiving = std::async(std::launch::async, [&] { return transport->ReceiveRecord(holder, nullptr); });
    for (int i = 0; i < 200 && !transport->IsTransferBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto sending = std::async(std::launch::async, [&] { return transport->SendFile(testData(10), nullptr); });
    ASSERT_EQ(receiving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(receiving.get(), XMODEM_FAILED);  // no announcement came
    std::string announce;
    for (BYTE b : serialtest::readFor(peer, 12, 5000)) announce.push_back(char(b));
    EXPECT_EQ(announce, "XMODEM: 10\r\n");
    serialtest::writeText(peer, "\x18\x18");
    ASSERT_EQ(sending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(sending.get(), E_ABORT);
    holder->Release();
}

// ---- the camera simulator on the other end ----

class SerialCameraTest : public SerialTransportTest {
protected:
    void SetUp() override {
        SerialTransportTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ::close(peer);  // the camera takes end b
        peer = -1;
        camsim::CameraConfig cfg;
        cfg.address = "127.0.0.1";
        cfg.udp = false;
        cfg.queryPort = 0;
        cfg.commandPort = cfg.reportPort = cfg.imagePort = -1;
        cfg.announceIntervalMs = 0;
        cfg.autoCounters = false;
        cfg.serialPath = pty.b();
        cfg.record = camsim::sampleRecord(camsim::kVerifyISO, 80, 48);
        cfg.record.setDecodeData("SERIAL-42");
        cam = std::make_unique<camsim::Camera>(cfg);
        std::string err;
        ASSERT_TRUE(cam->start(&err)) << err;
    }
    void TearDown() override {
        SerialTransportTest::TearDown();
        if (cam) cam->stop();
    }
    // Reads lines until one equals want (at most 20 lines).
    bool lineUntil(const std::string& want) {
        for (int i = 0; i < 20; ++i) {
            const std::string l = readLine();
            if (l == want) return true;
            if (l.empty()) return false;
        }
        return false;
    }
    std::unique_ptr<camsim::Camera> cam;
};

TEST_F(SerialCameraTest, RecordsArriveRawAndBlockCoded) {
    struct Case {
        int code;
        bool image;
    };
    for (const Case c : {Case{255, true}, Case{0, true}, Case{12, true}, Case{4, false}}) {
        SCOPED_TRACE(c.code);
        command("REPORTREQ " + std::to_string(c.code) + " " + (c.image ? "1" : "0"));
        ASSERT_TRUE(lineUntil("!DATAREPORT"));
        Notes notes;
        CCycleReport* holder = new CCycleReport(false);
        ASSERT_EQ(transport->ReceiveRecord(holder, &notes), 0);
        const CYCLEREPORT* r = holder->Record();
        EXPECT_EQ(std::string(r->DecodeData()), "SERIAL-42");
        if (c.image) {
            EXPECT_EQ(r->ImgReport.Width, 80);
            EXPECT_EQ(r->ImgReport.Height, 48);
            ASSERT_NE(r->Image(), nullptr);
            std::vector<BYTE> expect(*cam->record().image);
            expect.resize(80 * 48);
            if (c.code != 0 && c.code != 255) {
                const auto coded = camsim::blockImageEncode(c.code, expect.data(), 80, 48);
                expect = camsim::blockImageDecode(coded.data(), coded.size(), 80, 48);
            }
            EXPECT_TRUE(std::equal(expect.begin(), expect.end(), r->Image()));
        } else {
            EXPECT_EQ(r->Image(), nullptr);
        }
        EXPECT_EQ(notes.count(ASCNOTIFY_XFER_START), 1);
        EXPECT_EQ(notes.count(ASCNOTIFY_XFER_ABORT), 0);
        holder->Release();
        ASSERT_TRUE(cam->waitFor([&] { return cam->recordsSent(camsim::Link::Serial) >= 1; }, 5000));
    }
}

TEST_F(SerialCameraTest, AnAbortThatCameWhenNothingRanSparesTheNextTransfer) {
    // The link's core aborts a receive it saw running; when that receive has just ended, the
    // abort lands on nothing and must not cost the next record or file.
    transport->AbortTransfer();
    command("REPORTREQ 255 1");
    ASSERT_TRUE(lineUntil("!DATAREPORT"));
    CCycleReport* holder = new CCycleReport(false);
    EXPECT_EQ(transport->ReceiveRecord(holder, nullptr), 0);
    holder->Release();
    transport->AbortTransfer();
    const std::string line = "!DATAREPORT /filesd0/late.bin\r\n";
    ASSERT_EQ(transport->Write(line.data(), DWORD(line.size())), S_OK);
    EXPECT_EQ(transport->SendFile(testData(200), nullptr), S_OK);
}

// A command made while a file goes (a timer run by the send's own waits) finds no receive and
// the line busy; an abort it made all the same, meant for a receive, is none of the send's: the
// file goes on and arrives whole. Only a stop the send asked for ends it.
CDataTransport* g_abortedTransport = nullptr;
int g_abortsMade = 0;

void abortDuringSend(HWND, UINT, UINT_PTR, DWORD) {
    if (!g_abortedTransport || g_abortsMade >= 3) return;
    g_abortedTransport->AbortTransfer();
    ++g_abortsMade;
}

TEST_F(SerialCameraTest, AnAbortMadeForAReceiveNeverEndsAFileSend) {
    const std::vector<BYTE> data = testData(64 * 128);
    const std::string line = "!DATAREPORT /filesd0/whole.bin\r\n";
    ASSERT_EQ(transport->Write(line.data(), DWORD(line.size())), S_OK);
    g_abortedTransport = transport.get();
    g_abortsMade = 0;
    const UINT_PTR timer = SetTimer(0, 0, 20, &abortDuringSend);
    const HRESULT sent = transport->SendFile(data, nullptr);
    KillTimer(0, timer);
    g_abortedTransport = nullptr;
    EXPECT_EQ(sent, S_OK);
    EXPECT_GT(g_abortsMade, 0) << "the send's waits ran no timer";
    ASSERT_TRUE(cam->waitFor([&] { return cam->receivedFiles().count("/filesd0/whole.bin") == 1; }, 5000));
    const std::vector<uint8_t> got = cam->receivedFiles().at("/filesd0/whole.bin");
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
}

TEST_F(SerialCameraTest, APartQueueArrivesInOrder) {
    camsim::CycleRecord a = camsim::sampleRecord(camsim::kVerifyNone, 16, 16), b = camsim::sampleRecord(camsim::kVerifyDPM, 672, 512),
                        c = camsim::sampleRecord(camsim::kVerifyAIM, 0, 0);
    a.setDecodeData("first");
    b.setDecodeData("second");
    c.setDecodeData("third");
    cam->setPartQueue({a, b, c});
    command("CONTROL");  // the upload empties the queue: the camera wants control first
    ASSERT_TRUE(lineUntil("!CONTROL OK"));
    command("PARTQREQ 9");
    ASSERT_TRUE(lineUntil("!PARTQUEUE 3"));
    PartQueueList* list = new PartQueueList;
    ASSERT_EQ(transport->ReceivePartQueue(list, 3, nullptr), 0);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(std::string((*list)[0]->Record()->DecodeData()), "first");
    EXPECT_EQ(std::string((*list)[1]->Record()->DecodeData()), "second");
    EXPECT_EQ((*list)[1]->Record()->ImgReport.Width, 660);  // the padded sensor format is cut
    EXPECT_EQ((*list)[1]->Record()->ImgReport.Height, 494);
    EXPECT_EQ(std::string((*list)[2]->Record()->DecodeData()), "third");
    FreePartQueue(list);
}

TEST_F(SerialCameraTest, CameraFaultsDuringATransfer) {
    struct Case {
        camsim::FaultKind kind;
        long result;
        int retries;
    };
    const Case cases[] = {{camsim::FaultKind::BadCrc, 0, 1},
                          {camsim::FaultKind::RepeatBlock, 0, 0},  // acknowledged again, not a bad packet
                          {camsim::FaultKind::Cancel, XMODEM_FAILED, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        camsim::Fault f;
        f.kind = c.kind;
        f.block = 3;
        cam->setFault(camsim::Link::Serial, f);
        command("REPORTREQ 0 1");
        ASSERT_TRUE(lineUntil("!DATAREPORT"));
        Notes notes;
        CCycleReport* holder = new CCycleReport(false);
        EXPECT_EQ(transport->ReceiveRecord(holder, &notes), c.result);
        EXPECT_EQ(notes.count(ASCNOTIFY_XFER_RETRY), c.retries);
        EXPECT_EQ(notes.count(ASCNOTIFY_XFER_ABORT), c.result == 0 ? 0 : 1);
        if (c.result == 0) {
            EXPECT_EQ(std::string(holder->Record()->DecodeData()), "SERIAL-42");
            ASSERT_TRUE(cam->waitFor([&] { return cam->recordsSent(camsim::Link::Serial) >= 1; }, 5000));
        }
        holder->Release();
        cam->clearFault(camsim::Link::Serial);
    }
}

TEST_F(SerialCameraTest, AFileGoesToTheCamera) {
    const std::vector<BYTE> data = testData(3000);
    const std::string line = "!DATAREPORT /filesd0/upload.bin\r\n";
    ASSERT_EQ(transport->Write(line.data(), DWORD(line.size())), S_OK);
    Notes notes;
    EXPECT_EQ(transport->SendFile(data, &notes), S_OK);
    EXPECT_EQ(notes.count(ASCNOTIFY_XFER_DONE), 1);
    ASSERT_TRUE(cam->waitFor([&] { return cam->receivedFiles().count("/filesd0/upload.bin") == 1; }, 5000));
    EXPECT_EQ(cam->receivedFiles().at("/filesd0/upload.bin"), data);
}

}  // namespace
