// Links and their transports: the serial-name test, the transport factory with the per-port
// serial settings, the link failure texts, and the TCP transport against a scripted peer.
#include <gtest/gtest.h>

#include <thread>

#include "cyclereport/ccyclereport.h"
#include "platform/registry/registry.h"
#include "sim/record.h"
#include "tamsyn/comerror.h"
#include "tamsyn/connection.h"
#include "tamsyn/datatransport.h"
#include "tamsyn/tcptransport.h"
#include "tamsyn/tests/tamsyn_asc_testing.h"

using namespace tamsyn;

namespace {

// Ends in a backslash because settingsKey puts the port name straight after it.
const char* kSettingsRoot = "SOFTWARE\\Norvale\\Device\\";

// The port name goes into the key exactly as given, colon included, so "COM2:" gives
// SOFTWARE\Norvale\Device\COM2:\ConnectionParameters\Serial. A test has to spell the port just as
// it passes it to the code under test: "COM5" and "COM5:" name two different keys.
std::string settingsKey(const std::string& port) {
    return kSettingsRoot + port + "\\ConnectionParameters\\Serial";
}

// Copies by range and not as a C string, so zero bytes inside an encoded record survive.
std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

// The rule behind the table: COM in any case, then at least one decimal digit, then at most one
// colon, with nothing before or after. The number has no upper limit here, so COM123456: counts as
// serial, while COMPUTER1 fails at the letter after COM.
TEST(SerialPortName, ComAndDigitsWithAnOptionalColonInAnyCase) {
    struct Case {
        const char* name;
        bool serial;
    };
    const Case cases[] = {
        {"com1:", true},       {"COM1", true},      {"COM10:", true},   {"Com3:", true},
        {"COM12:", true},      {"COM255:", true},   {"COM1000:", true}, {"COM123456:", true},
        {"COMPUTER", false},   {"COMPUTER1", false}, {"192.168.0.7", false}, {"cam-1", false},
        {"COM", false},        {"COM:", false},     {"COM1X", false},   {"COM1::", false},
        {"COM-1:", false},     {"COM 1", false},    {"", false},        {" COM1", false},
        {"10.0.0.5", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSerialPortName(c.name), c.serial) << c.name;
    // A null name is answered with false, the same as the empty string in the table.
    EXPECT_FALSE(IsSerialPortName(nullptr));
}

TEST(ConnectionErrorText, DescribesTheFourLinkFailures) {
    EXPECT_EQ(ConnectionErrorText(HR(0x80040C70), 0), "Socket closed unexpectedly");
    EXPECT_EQ(ConnectionErrorText(HR(0x80040C71), 0), "Socket timeout receiving or sending data");
    EXPECT_EQ(ConnectionErrorText(HR(0x80040C72), 0),
              "Size and/or tag of Report from camera is out of sync with PC libraries");
    // The second argument shows up in the text of this code, and it is printed signed, as the -1
    // case shows.
    EXPECT_EQ(ConnectionErrorText(HR(0x80040C73), 10054), "General socket error (10054)");
    EXPECT_EQ(ConnectionErrorText(HR(0x80040C73), -1), "General socket error (-1)");
    // A code outside the four gives an empty text, whether it is a failure or a success, and even
    // when a socket error such as 5 comes with it.
    EXPECT_EQ(ConnectionErrorText(E_OUTOFMEMORY, 0), "");
    EXPECT_EQ(ConnectionErrorText(S_OK, 5), "");
    EXPECT_EQ(ConnectionErrorText(S_FALSE, 5), "");
}

TEST(LocalComputerName, IsKeptAndShort) {
    const std::string& a = GetLocalComputerName();
    EXPECT_LE(a.size(), 15u);
    // Compares addresses, not contents: both calls must return a reference to the same stored
    // string.
    EXPECT_EQ(&a, &GetLocalComputerName());
    // No dot means that the name carries no domain part.
    EXPECT_EQ(a.find('.'), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Serial settings

TEST(SerialSettings, FirstUseCreatesTheKeyWithTheDefaults) {
    // The defaults are written when the port has no key yet, so no other test in this program may
    // use COM2: before this one.
    SerialPortSettings s("COM2:");
    s.BaudRate = 1;  // Load starts from the defaults
    s.Load();
    EXPECT_EQ(s.BaudRate, 115200u);
    EXPECT_EQ(s.ByteSize, 8u);
    EXPECT_EQ(s.Parity, 0u);
    EXPECT_EQ(s.StopBits, 0u);
    EXPECT_EQ(s.FlowControl, 0u);
    const std::string key = settingsKey("COM2:");
    EXPECT_EQ(nvreg::getDword(HKEY_LOCAL_MACHINE, key, "BaudRate"), 115200u);
    EXPECT_EQ(nvreg::getDword(HKEY_LOCAL_MACHINE, key, "ByteSize"), 8u);
    EXPECT_EQ(nvreg::getDword(HKEY_LOCAL_MACHINE, key, "Parity"), 0u);
    EXPECT_EQ(nvreg::getDword(HKEY_LOCAL_MACHINE, key, "StopBits"), 0u);
    EXPECT_EQ(nvreg::getDword(HKEY_LOCAL_MACHINE, key, "FlowControl"), 0u);
    // Compares the whole list, so a sixth value or another order fails as well as a missing one.
    EXPECT_EQ(nvreg::valueNames(HKEY_LOCAL_MACHINE, key),
              (std::vector<std::string>{"BaudRate", "ByteSize", "Parity", "StopBits", "FlowControl"}));

    // BuildLineSettings works from the fields that Load has just filled. The checks below cover
    // both the parts that follow the settings and the parts that are fixed.
    const DCB dcb = s.BuildLineSettings();
    // The size of the Win32 DCB structure, which the serial API expects in its first field.
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, 0);
    EXPECT_EQ(dcb.StopBits, 0);
    EXPECT_EQ(dcb.fParity, 0u);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fAbortOnError, 1u);
    EXPECT_EQ(dcb.XonLim, 2048);
    EXPECT_EQ(dcb.XoffLim, 512);
    // 0x11 and 0x13 are the usual XON and XOFF control characters. They are filled in even here,
    // where fOutX and fInX are off.
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_DISABLE);
    EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_DISABLE);
    EXPECT_EQ(dcb.fTXContinueOnXoff, 1u);
}

TEST(SerialSettings, MissingValuesKeepTheirDefaultsAndNothingIsWritten) {
    const std::string key = settingsKey("COM4:");
    // Writing one value also creates the key, and a key that exists makes Load read instead of
    // writing the defaults.
    ASSERT_EQ(nvreg::setDword(HKEY_LOCAL_MACHINE, key, "BaudRate", 9600), ERROR_SUCCESS);
    SerialPortSettings s("COM4:");
    s.Load();
    EXPECT_EQ(s.BaudRate, 9600u);
    EXPECT_EQ(s.ByteSize, 8u);
    EXPECT_EQ(s.FlowControl, 0u);
    // BaudRate is still alone: the defaults for the other four went into the object but not into
    // the registry.
    EXPECT_EQ(nvreg::valueNames(HKEY_LOCAL_MACHINE, key), std::vector<std::string>{"BaudRate"});
    // A value of another size than four bytes is not taken.
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, key, "ByteSize", "seven"), ERROR_SUCCESS);
    s.Load();
    EXPECT_EQ(s.ByteSize, 8u);
}

// Flow control 0 uses no handshake, 1 uses XON/XOFF in both directions, and 2 uses CTS and RTS
// with DTR enabled. A value outside these, 7 here, leaves all the listed flow fields at zero,
// including fTXContinueOnXoff, which the three known modes set to 1.
TEST(SerialSettings, FlowControlAndParityGiveTheirFlags) {
    struct Case {
        // The two inputs; the members on the next line are the DCB fields expected from them.
        DWORD flow, parity;
        unsigned cts, outX, inX, dtr, rts, txContinue, fParity;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 1, 0},
        {1, 1, 0, 1, 1, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 1, 1},
        {2, 2, 1, 0, 0, DTR_CONTROL_ENABLE, RTS_CONTROL_HANDSHAKE, 1, 1},
        {7, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Load is not called, so the flags follow from the two fields set by hand and the registry
        // plays no part.
        SerialPortSettings s("COM9:");
        s.FlowControl = c.flow;
        s.Parity = c.parity;
        const DCB d = s.BuildLineSettings();
        EXPECT_EQ(d.fOutxCtsFlow, c.cts) << c.flow;
        EXPECT_EQ(d.fOutX, c.outX) << c.flow;
        EXPECT_EQ(d.fInX, c.inX) << c.flow;
        EXPECT_EQ(d.fDtrControl, c.dtr) << c.flow;
        EXPECT_EQ(d.fRtsControl, c.rts) << c.flow;
        EXPECT_EQ(d.fTXContinueOnXoff, c.txContinue) << c.flow;
        EXPECT_EQ(d.fOutxDsrFlow, 0u);
        EXPECT_EQ(d.fDsrSensitivity, 0u);
        // fParity only says whether parity is used, while Parity keeps the kind: a setting of 2
        // gives fParity 1 and Parity 2.
        EXPECT_EQ(d.fParity, c.fParity) << c.parity;
        EXPECT_EQ(d.Parity, c.parity);
    }
}

// ---------------------------------------------------------------------------------------------
// The factory

namespace {

// A serial transport stand-in: remembers how it was opened and set up.
struct FakeSerial : CDataTransport {
    // Static because CreateTransport makes the object itself and hands out no pointer when opening
    // fails; the test can still see what happened. The values carry over from one object to the
    // next.
    static inline std::string openedName;
    static inline int openedPort = -1;
    static inline DCB applied{};
    static inline bool failOpen = false;
    // Name and port are noted before the failure check, so a refused open leaves its trace too.
    // The base's own name and connected state change only on success.
    HRESULT Open(const char* name, unsigned short port) override {
        openedName = name;
        openedPort = port;
        if (failOpen) return DV_E_TRANSPORT_OPEN;
        m_name = name;
        m_connected = true;
        return S_OK;
    }
    ~FakeSerial() override { Close(); }
    void Shutdown() override {}
    void Close() override { m_connected = false; }
    // The factory opens a transport and sets it up but moves no data, so the transfer methods
    // exist only to complete the interface and report failure.
    HRESULT Read(void*, DWORD, DWORD*, DWORD) override { return E_NOTIMPL; }
    HRESULT Write(const void*, DWORD) override { return E_NOTIMPL; }
    long ReceiveRecord(CCycleReport*, ConnectionSink*) override { return -1; }
    long ReceivePartQueue(PartQueueList*, long, ConnectionSink*) override { return -1; }
};

}  // namespace

TEST(CreateTransport, RefusesMissingArgumentsAndShortNames) {
    // A marker that is never dereferenced. It tells "left alone", which a refused argument must
    // give, from "set to null", which a failed open gives.
    CDataTransport* sentinel = reinterpret_cast<CDataTransport*>(0x1);
    CDataTransport* t = sentinel;
    EXPECT_EQ(CreateTransport("ab", PORT_COMMAND, &t), E_INVALIDARG);
    EXPECT_EQ(t, sentinel) << "out untouched";
    EXPECT_EQ(CreateTransport(nullptr, PORT_COMMAND, &t), E_INVALIDARG);
    EXPECT_EQ(CreateTransport("127.0.0.1", PORT_COMMAND, nullptr), E_INVALIDARG);
}

TEST(CreateTransport, SerialNamesGoToTheSerialTransportWithThePortsSettings) {
    // Without a serial transport, a serial name cannot be opened.
    const SerialTransportMaker installed = CurrentSerialTransport();
    // An empty entry takes the serial transport away. The registration is shared by the whole
    // program, which is why the earlier one was kept first and is put back at the end.
    RegisterSerialTransport({});
    CDataTransport* t = reinterpret_cast<CDataTransport*>(0x1);
    EXPECT_EQ(CreateTransport("COM3:", PORT_COMMAND, &t), DV_E_TRANSPORT_OPEN);
    EXPECT_EQ(t, nullptr);

    // The entry has two functions: one makes the unopened transport, the other applies the line
    // settings to it. This one copies the DCB so the test can compare it.
    RegisterSerialTransport({[]() -> CDataTransport* { return new FakeSerial; },
                             [](CDataTransport*, const DCB& d) -> HRESULT {
                                 FakeSerial::applied = d;
                                 return S_OK;
                             }});
    // 57600 differs from the default of 115200, so finding it in the applied DCB proves that the
    // registry was read for this very port name. ByteSize is not stored and must come out as the
    // default 8.
    ASSERT_EQ(nvreg::setDword(HKEY_LOCAL_MACHINE, settingsKey("com12:"), "BaudRate", 57600), ERROR_SUCCESS);
    ASSERT_EQ(CreateTransport("com12:", PORT_COMMAND, &t), S_OK);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(FakeSerial::openedName, "com12:");
    EXPECT_EQ(FakeSerial::openedPort, 0) << "a serial transport ignores the port";
    EXPECT_EQ(FakeSerial::applied.BaudRate, 57600u);
    EXPECT_EQ(FakeSerial::applied.ByteSize, 8);
    t->Close();
    // The caller owns the transport that the factory returns.
    delete t;

    FakeSerial::failOpen = true;
    // Set to a non-null value again, so that the null below must have been written by the failed
    // call.
    t = reinterpret_cast<CDataTransport*>(0x1);
    EXPECT_EQ(CreateTransport("COM5", PORT_COMMAND, &t), DV_E_TRANSPORT_OPEN);
    EXPECT_EQ(t, nullptr);
    // Loading the settings of an unknown port would have created its key with the defaults, so a
    // missing BaudRate shows that they were never loaded.
    EXPECT_FALSE(nvreg::getDword(HKEY_LOCAL_MACHINE, settingsKey("COM5"), "BaudRate").has_value())
        << "settings are read only for a port that opened";
    RegisterSerialTransport(installed);
}

TEST(CreateTransport, OtherNamesGiveATcpConnectionToTheLinksPort) {
    tamsyntest::ScriptedPeer peer;
    ASSERT_TRUE(peer.ok());
    CDataTransport* t = nullptr;
    ASSERT_EQ(CreateTransport("127.0.0.1", static_cast<unsigned short>(peer.port()), &t), S_OK);
    ASSERT_NE(t, nullptr);
    // The name is not COM with digits, so the factory must have chosen the TCP transport.
    EXPECT_TRUE(dynamic_cast<CTcpTransport*>(t));
    EXPECT_TRUE(t->IsConnected());
    EXPECT_STREQ(t->Name(), "127.0.0.1");
    EXPECT_EQ(t->Handle(), -1);
    // A TCP connect can succeed before the other side has accepted, so the peer's view is waited
    // for and not read at once.
    EXPECT_TRUE(peer.waitAccepted(1, 5000));
    delete t;  // closes the link
    // The peer sees the end of the connection, which proves that deleting the transport closes the
    // socket without a call to Close.
    EXPECT_TRUE(peer.waitPeerClosed(5000));

    // The port number stays the same but nobody listens on it any more, so the connect itself
    // fails.
    peer.setListening(false);
    t = reinterpret_cast<CDataTransport*>(0x1);
    EXPECT_EQ(CreateTransport("127.0.0.1", static_cast<unsigned short>(peer.port()), &t), DV_E_TRANSPORT_OPEN);
    EXPECT_EQ(t, nullptr) << "nothing left behind";
}

// ---------------------------------------------------------------------------------------------
// TCP transport

class TcpTransportTest : public ::testing::Test {
protected:
    // Every test of this fixture starts with one open and accepted connection. If an assertion
    // fails here, the framework skips the test body.
    void SetUp() override {
        ASSERT_TRUE(m_peer.ok());
        ASSERT_EQ(m_t.Open("127.0.0.1", static_cast<unsigned short>(m_peer.port())), S_OK);
        ASSERT_TRUE(m_peer.waitAccepted(1, 5000));
    }
    // Declared before the transport so that it is destroyed after it: the transport closes while
    // its peer still exists.
    tamsyntest::ScriptedPeer m_peer;
    CTcpTransport m_t;
};

TEST_F(TcpTransportTest, OpenOnAConnectedTransportKeepsTheConnection) {
    EXPECT_EQ(m_t.Open("127.0.0.1", static_cast<unsigned short>(m_peer.port())), S_OK);
    // The name cannot be resolved, so S_OK shows that Open returns early on a connected transport
    // without trying the address. To reach another host, the caller has to close first.
    EXPECT_EQ(m_t.Open("no-such-host.invalid", 1), S_OK);
    EXPECT_EQ(m_peer.accepted(), 1);
}

TEST_F(TcpTransportTest, BytesGoBothWays) {
    // The hex escape ends at T, which is no hex digit, so this is six bytes: 0x0c, the four
    // letters and a carriage return.
    ASSERT_EQ(m_t.Write("\x0cTRIG\r", 6), S_OK);
    // The bytes may arrive in pieces, so the peer is asked until everything it has received
    // matches.
    EXPECT_TRUE(m_peer.waitReceived([](const std::string& in) { return in == "\x0cTRIG\r"; }, 5000));
    ASSERT_TRUE(m_peer.send("!TRIG OK\r\n"));
    char buf[10] = {};
    // A marker: a complete read leaves the count argument as it was, so a caller must go by the
    // result and not by this number.
    DWORD untouched = 77;
    ASSERT_EQ(m_t.Read(buf, 10, &untouched, 5000), S_OK);
    EXPECT_EQ(std::string(buf, 10), "!TRIG OK\r\n");
    EXPECT_EQ(untouched, 77u);
    EXPECT_EQ(m_t.LastError(), 0);
}

TEST_F(TcpTransportTest, ArgumentsAndStateAreChecked) {
    char b;
    // Arguments are refused although the connection is open; after Close the same calls with good
    // arguments fail for the missing connection instead.
    EXPECT_EQ(m_t.Read(nullptr, 1, nullptr, 10), E_INVALIDARG);
    EXPECT_EQ(m_t.Read(&b, 0, nullptr, 10), E_INVALIDARG);
    EXPECT_EQ(m_t.Write(nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(m_t.Write(&b, 0), E_INVALIDARG);
    m_t.Close();
    EXPECT_FALSE(m_t.IsConnected());
    EXPECT_EQ(m_t.Read(&b, 1, nullptr, 10), DV_E_TRANSPORT_NOTCONNECTED);
    EXPECT_EQ(m_t.Write(&b, 1), DV_E_TRANSPORT_NOTCONNECTED);
    m_t.Close();  // nothing to do
}

TEST_F(TcpTransportTest, ReadTimesOutAndStaysUsable) {
    char buf[4];
    EXPECT_EQ(m_t.Read(buf, 4, nullptr, 50), DV_E_TRANSPORT_TIMEOUT);
    // A timeout is recorded as -1000, unlike the -1 for a connection ended by the peer.
    EXPECT_EQ(m_t.LastError(), -1000);
    ASSERT_TRUE(m_peer.send("abcd"));
    // The timed-out read did not harm the connection, and the next one gets all four bytes.
    EXPECT_EQ(m_t.Read(buf, 4, nullptr, 5000), S_OK);
}

TEST_F(TcpTransportTest, PeerClosingDuringAReadEndsIt) {
    // Two of the four bytes wanted, so the read is left waiting for the rest when the peer closes.
    ASSERT_TRUE(m_peer.send("ab"));
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_peer.closeNewest();
    });
    char buf[4];
    // The read has no time limit, so only the closing can end it. The two bytes that did arrive do
    // not turn it into a short success.
    EXPECT_EQ(m_t.Read(buf, 4, nullptr, 0xFFFFFFFF), DV_E_TRANSPORT_CLOSED);
    EXPECT_EQ(m_t.LastError(), -1);
    closer.join();
}

TEST_F(TcpTransportTest, ShutdownOrCloseFromAnotherThreadWakesABlockedRead) {
    for (bool useClose : {false, true}) {
        // Each round gets its own connection because it ends with a closed transport.
        CTcpTransport t;
        ASSERT_EQ(t.Open("127.0.0.1", static_cast<unsigned short>(m_peer.port())), S_OK);
        HRESULT result = S_OK;
        // Atomic because this thread polls it while the reader runs. The plain result is read only
        // after join.
        std::atomic<bool> done{false};
        std::thread reader([&] {
            char b;
            result = t.Read(&b, 1, nullptr, 0xFFFFFFFF);
            done = true;
        });
        // Gives the reader time to enter the blocking read; otherwise the call below could come
        // before it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done);
        if (useClose) t.Close();
        else t.Shutdown();
        const auto start = testsupport::Clock::now();
        while (!done && testsupport::msSince(start) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(done) << (useClose ? "Close" : "Shutdown") << " left the read blocked";
        reader.join();
        // Close only has to make the read fail, while Shutdown has to give the closed code.
        EXPECT_TRUE(FAILED(result));
        if (!useClose) {
            EXPECT_EQ(result, DV_E_TRANSPORT_CLOSED);
            EXPECT_TRUE(t.IsConnected()) << "Shutdown keeps the transport until Close";
        }
        // Ends the connection after the Shutdown round, and does nothing after the Close round.
        t.Close();
    }
}

TEST_F(TcpTransportTest, WriteThatCannotCompleteTimesOut) {
    // Once the socket buffers on both sides are full, no further byte can leave, so the write
    // stalls.
    m_peer.setReading(false);
    std::vector<char> big(64 << 20, 'x');  // far more than the socket buffers hold
    const auto start = testsupport::Clock::now();
    EXPECT_EQ(m_t.Write(big.data(), static_cast<DWORD>(big.size())), DV_E_TRANSPORT_TIMEOUT);
    // Write takes no time limit from its caller; the transport's own must hold for close to five
    // seconds, with 100 ms allowed for timing.
    EXPECT_GE(testsupport::msSince(start), 4900);
    EXPECT_EQ(m_t.LastError(), -1000);
}

TEST_F(TcpTransportTest, ReceivesARecordAndAPartQueueUpToItsFirstBadRecord) {
    camsim::CycleRecord rec = camsim::sampleRecord(camsim::kVerifyNone, 8, 4);
    // The cycle count tells the records apart: 41 is the first good one, 42 the one after the
    // broken one.
    rec.CountCycle = 41;
    const std::string one = bytesOf(camsim::encodeStream(rec, {}).flat());
    rec.CountCycle = 42;
    const std::string two = bytesOf(camsim::encodeStream(rec, {}).flat());
    std::string broken = two;
    broken[0] ^= 0x55;  // a tag of no known revision

    // On the heap because the report is reference counted and goes away through Release.
    auto* holder = new CCycleReport(false);
    ASSERT_TRUE(m_peer.send(one));
    EXPECT_EQ(m_t.ReceiveRecord(holder, nullptr), 0);
    ASSERT_NE(holder->Record(), nullptr);
    EXPECT_EQ(holder->Record()->SystemInfo.CountCycle, 41);
    EXPECT_EQ(holder->Record()->ImgReport.Width, 8);
    holder->Release();

    auto* list = new PartQueueList;
    // Nothing has been sent at this point, so a count of zero or less must return success at once
    // without waiting for data.
    EXPECT_EQ(m_t.ReceivePartQueue(list, 0, nullptr), 0);
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(m_t.ReceivePartQueue(list, -3, nullptr), 0);
    EXPECT_TRUE(list->empty());

    // Good, broken, good: reception must stop at the second record, so the third is not added
    // although it is intact.
    ASSERT_TRUE(m_peer.send(one + broken + two));
    const long r = m_t.ReceivePartQueue(list, 3, nullptr);
    EXPECT_EQ(r, -3) << "the failing record's code";
    EXPECT_EQ(m_t.LastError(), -3);
    // Records received before the failure stay in the list, and the caller has to free them
    // although the call failed.
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front()->Record()->SystemInfo.CountCycle, 41);
    // The list holds the only reference, which FreePartQueue then gives up.
    EXPECT_EQ(list->front()->RefCount(), 1);
    FreePartQueue(list);
}
