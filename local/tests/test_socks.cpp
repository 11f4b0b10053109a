// sock_read / sock_write and tal_tcp_socket over socket pairs and a loopback TCP connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "local/socks.h"
#include "local/tests/local_testing.h"

using taltest::DebugReceiver;

namespace {

// Our end as a tal_tcp_socket, the peer as a plain descriptor.
struct Pair {
    tal_tcp_socket ours;
    // Set to -1 once closed, which is how closePeer and the destructor know there is nothing left
    // to close.
    int peer = -1;
    Pair() {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        // The descriptor enters through a temporary socket, and assume moves it into ours. The
        // temporary is left without a descriptor, so its end at the close of the constructor
        // cannot take the connection away from ours.
        tal_tcp_socket s(static_cast<unsigned>(sv[0]));
        ours.assume(s);
        peer = sv[1];
    }
    ~Pair() { closePeer(); }
    // The single write must take the whole string, so keep test data far smaller than a socket
    // buffer. A failed ASSERT returns from send alone; the calling test or feeder thread runs on.
    void send(const std::string& data) { ASSERT_EQ(::write(peer, data.data(), data.size()), ssize_t(data.size())); }
    // May be called more than once. Without the reset to -1, a test that closes early would have
    // the destructor close the same number again, by then perhaps belonging to another open file.
    void closePeer() {
        if (peer >= 0) ::close(peer);
        peer = -1;
    }
};

// Flags and text must both match exactly. A message sent with DWM_SERIOUS | DWM_SHOWMSG is not
// found when asking for DWM_SERIOUS alone, nor is a text that merely contains the one asked for.
bool sawText(const std::vector<taltest::Received>& got, DWORD flags, const std::string& text) {
    for (auto& r : got)
        if (r.flags == flags && r.text == text) return true;
    return false;
}

// The local address of a socket.
sockaddr_storage localAddress(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    // A failure is recorded but does not stop the caller, which then gets the zeroed address.
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    return a;
}

// The family is not checked here: the address must be an IPv4 one, otherwise other bytes are shown
// as if they were its address.
std::string ipv4Text(const sockaddr_storage& a) {
    // Zeroed so that a failed conversion gives an empty string rather than leftover bytes.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, text, sizeof text);
    return text;
}

// Returns the port in host byte order, so it can be passed on or compared as a plain number. Zero
// means that no port is bound.
unsigned short portOf(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

// A connected TCP connection over loopback, accepted from a listener on listenFd (bound, not yet
// listening): *client and *server are plain descriptors.
void acceptFrom(int listenFd, int* client, int* server) {
    // The listen must come before the connect. The system completes the handshake from the
    // backlog, so one thread can connect first and accept afterwards without blocking itself.
    ASSERT_EQ(::listen(listenFd, 1), 0);
    // Read back from the socket because listeners here are bound to port 0, and only the system
    // knows which port it picked.
    sockaddr_storage addr = localAddress(listenFd);
    *client = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(*client, 0);
    // The length follows the address family, since sockaddr_storage is larger than either address
    // type it holds.
    const socklen_t len = addr.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    // An ASSERT here leaves this helper but not the test. Callers that must stop on failure wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(::connect(*client, reinterpret_cast<sockaddr*>(&addr), len), 0);
    *server = ::accept(listenFd, nullptr, nullptr);
    ASSERT_GE(*server, 0);
}

// The listener is needed only until the connection is accepted. Closing it afterwards leaves both
// ends of the connection open, and the caller takes over both descriptors.
void loopbackPair(int* client, int* server) {
    int lst = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(lst, 0);
    // The port stays 0, so the system picks a free one and tests running side by side do not
    // collide.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lst, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    acceptFrom(lst, client, server);
    ::close(lst);
}

// Ten bytes each way between a and b.
void roundTrip(tal_tcp_socket& a, tal_tcp_socket& b) {
    // The array has eleven bytes because of the terminating zero; only the ten digits are sent and
    // compared.
    const char msg[] = "0123456789";
    char buf[10];
    // Writing before anyone reads works in a single thread because ten bytes fit in the
    // connection's buffers.
    EXPECT_EQ(sock_write(a, msg, 10, 5000), 0);
    EXPECT_EQ(sock_read(b, buf, 10, 5000), 0);
    EXPECT_EQ(std::memcmp(buf, msg, 10), 0);
    EXPECT_EQ(sock_write(b, msg, 10, 5000), 0);
    EXPECT_EQ(sock_read(a, buf, 10, 5000), 0);
    EXPECT_EQ(std::memcmp(buf, msg, 10), 0);
}

}  // namespace

// One read of 8 bytes has to gather 3 and then 5. The pause makes it likely that the read sees the
// first piece alone and must go back to waiting.
TEST(SockRead, ReadsExactLengthAcrossSeveralSends) {
    Pair p;
    std::thread feeder([&] {
        p.send("abc");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.send("defgh");
    });
    char buf[8];
    EXPECT_EQ(sock_read(p.ours, buf, 8, 5000), 0);
    feeder.join();
    EXPECT_EQ(std::string(buf, 8), "abcdefgh");
    EXPECT_TRUE(p.ours.good());
}

TEST(SockRead, HalfDataThenSilenceTimesOutAfterOneTimeOut) {
    DebugReceiver receiver;
    Pair p;
    p.send("1234");
    char buf[8] = {};
    // Four of eight bytes came, yet the result is only the time-out code -1000. The caller is not
    // told how many bytes arrived.
    EXPECT_EQ(sock_read(p.ours, buf, 8, 300), -1000);
    EXPECT_EQ(std::string(buf, 4), "1234");  // what came stays in the buffer
    EXPECT_TRUE(sawText(receiver.pump(), DWM_INFO, "sock_read: socket timeout, exiting"));

    // The socket stays usable.
    p.send("wxyz");
    // The earlier "1234" was taken from the socket by the read that timed out, so this read starts
    // at "wxyz". A caller that retries after a time-out must carry on behind the bytes it already
    // has.
    EXPECT_EQ(sock_read(p.ours, buf, 4, 300), 0);
    EXPECT_EQ(std::string(buf, 4), "wxyz");
}

TEST(SockRead, TimeOutCountsFromTheLastData) {
    Pair p;
    // 30 bytes 50 ms apart: 1.5 s in all, never 1 s of silence.
    std::thread feeder([&] {
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            p.send(std::string(1, char('a' + i % 26)));
        }
    });
    char buf[30];
    // The limit of 1000 ms is shorter than the 1500 ms the data needs, so a limit on the whole
    // call would fail here. Each byte has to start the wait afresh.
    EXPECT_EQ(sock_read(p.ours, buf, 30, 1000), 0);
    feeder.join();
    // Index 29 wraps round the alphabet: 29 % 26 is 3, so the last byte is 'd'.
    EXPECT_EQ(buf[29], 'a' + 29 % 26);
}

TEST(SockRead, PeerCloseMidReadGivesMinusOne) {
    DebugReceiver receiver;
    Pair p;
    std::thread feeder([&] {
        p.send("half");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        p.closePeer();
    });
    char buf[8];
    // The close comes after about 30 ms, far inside the limit, so the result must be -1 for the
    // end of the connection and not -1000 for silence.
    EXPECT_EQ(sock_read(p.ours, buf, 8, 5000), -1);
    feeder.join();
    EXPECT_TRUE(p.ours.eof());
    EXPECT_TRUE(sawText(receiver.pump(), DWM_WARNING, "sock_read: socket at EOF, exiting"));
    // Already at end of file: both calls refuse at once; nothing is written.
    EXPECT_EQ(sock_read(p.ours, buf, 1, 0), -1);
    // The refused write shows that the end-of-file state found by a read also stops writing on the
    // same object.
    EXPECT_EQ(sock_write(p.ours, "x", 1, 5000), -1);
}

// A time-out of 0 means no limit, and the peer stays open and silent. Only the close can end the
// read, so if it failed to wake the reader this test would hang rather than report a failure.
TEST(SockRead, CloseFromAnotherThreadWakesReadWithoutLimit) {
    Pair p;
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        p.ours.close();
    });
    char buf[4];
    EXPECT_EQ(sock_read(p.ours, buf, 4, 0), -1);
    closer.join();
    EXPECT_EQ(p.ours.descriptor(), -1);
}

// Several parts read as one run of bytes: each part filled in turn, whatever the pieces the peer
// sends; empty parts are passed over; waits, time-out and end of file as sock_read's.
TEST(SockReadv, FillsThePartsInTurnAcrossSends) {
    Pair p;
    std::thread feeder([&] {
        p.send("ab");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.send("cdefg");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.send("hiJK");
    });
    char a[3], c[5], d[1];
    // The parts hold 3 + 0 + 5 + 1 = 9 bytes and the peer sends 11. "ab" and the "c" of the second
    // piece fill a, "defg" and "h" fill c, "i" fills d, and "JK" is left over.
    const iovec parts[] = {{a, 3}, {nullptr, 0}, {c, 5}, {d, 1}};
    EXPECT_EQ(sock_readv(p.ours, parts, 4, 5000), 0);
    feeder.join();
    EXPECT_EQ(std::string(a, 3), "abc");
    EXPECT_EQ(std::string(c, 5), "defgh");
    EXPECT_EQ(d[0], 'i');
    // Nothing past the parts was taken.
    char rest[2];
    EXPECT_EQ(sock_read(p.ours, rest, 2, 5000), 0);
    EXPECT_EQ(std::string(rest, 2), "JK");
}

// Five bytes for two parts of four: the first part is filled, the second gets one byte, and then
// either silence or the close ends the read. The log texts are those of sock_read, with no wording
// of their own.
TEST(SockReadv, SilenceAndPeerCloseEndTheReadAsSockReadDoes) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "peer closes" : "peer goes silent");
        DebugReceiver receiver;
        Pair p;
        p.send("12345");
        // Closing at once does not lose the five bytes: they are delivered first, and the end of
        // file shows only after them.
        if (close) p.closePeer();
        char a[4] = {}, b[4] = {};
        const iovec parts[] = {{a, 4}, {b, 4}};
        EXPECT_EQ(sock_readv(p.ours, parts, 2, 300), close ? -1 : -1000);
        EXPECT_EQ(std::string(a, 4), "1234");  // what came stays where it belongs
        EXPECT_EQ(b[0], '5');
        EXPECT_TRUE(sawText(receiver.pump(), close ? DWM_WARNING : DWM_INFO,
                            close ? "sock_read: socket at EOF, exiting" : "sock_read: socket timeout, exiting"));
    }
}

TEST(SockReadv, UnusablePartsAreRefused) {
    Pair p;
    p.send("xy");
    char buf[2];
    iovec many[kSockMaxParts + 1];
    // The entries have a valid buffer and length 0, so nothing but the count can cause a refusal.
    // That pins the limit: kSockMaxParts is accepted and one more is not.
    for (auto& v : many) v = {buf, 0};
    const iovec noBuffer[] = {{nullptr, 2}};
    const struct {
        const iovec* parts;
        int count;
        long expected;
        const char* what;
    } cases[] = {
        {many, kSockMaxParts + 1, -1, "too many parts"},
        {many, -1, -1, "negative count"},
        {nullptr, 1, -1, "no parts"},
        {noBuffer, 1, -1, "a part without buffer"},
        {many, kSockMaxParts, 0, "only empty parts"},
        {nullptr, 0, 0, "nothing"},
    };
    // The two bytes sent above are already waiting, so a call that went on to read would take them
    // and be caught by the check below.
    for (const auto& c : cases) EXPECT_EQ(sock_readv(p.ours, c.parts, c.count, 100), c.expected) << c.what;
    // None of them took a byte.
    EXPECT_EQ(sock_read(p.ours, buf, 2, 1000), 0);
    EXPECT_EQ(std::string(buf, 2), "xy");
}

// A look ahead waits for data as a read does, copies what is there and leaves it for the next read.
TEST(SockPeek, ShowsWhatIsThereWithoutTakingIt) {
    Pair p;
    std::thread feeder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.send("hello");
    });
    char buf[8] = {};
    // Starts at -1 so that the checks prove the call stored a count.
    long got = -1;
    EXPECT_EQ(sock_peek(p.ours, buf, 8, 5000, &got), 0);  // waits for the first bytes
    feeder.join();
    // A stream may hand over any first piece of the data, so one to five bytes are accepted and
    // compared with the matching start of "hello".
    ASSERT_GE(got, 1);
    ASSERT_LE(got, 5);
    EXPECT_EQ(std::string(buf, size_t(got)), std::string("hello", size_t(got)));
    // All five bytes are there after the join. The count must stop at the three asked for, and
    // showing the start again proves that the first look took nothing.
    EXPECT_EQ(sock_peek(p.ours, buf, 3, 5000, &got), 0);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(sock_read(p.ours, buf, 5, 5000), 0);
    EXPECT_EQ(std::string(buf, 5), "hello");
}

// A receive takes what is there (never more than asked), waits only when nothing is, and without
// its wait gives nothing back at once.
TEST(SockRecv, TakesWhatIsThereAndWaitsOnlyForTheFirstByte) {
    DebugReceiver receiver;
    Pair p;
    char buf[16] = {};
    long got = -1;
    // The last argument turns the wait off. Silence is then a success with a count of 0, while the
    // waiting form below reports it as -1000, so callers without a wait must look at the count.
    EXPECT_EQ(sock_recv(p.ours, buf, sizeof buf, 200, &got, false), 0) << "nothing there, no wait";
    EXPECT_EQ(got, 0);
    EXPECT_EQ(sock_recv(p.ours, buf, sizeof buf, 200, &got), -1000) << "nothing came within the wait";
    EXPECT_EQ(got, 0);

    std::thread feeder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        p.send("abcdefgh");
    });
    EXPECT_EQ(sock_recv(p.ours, buf, 3, 5000, &got), 0);  // waits for the first bytes
    feeder.join();
    ASSERT_EQ(got, 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    // The rest is taken without a wait, in as many calls as the data allows.
    std::string rest;
    // Ten passes bound the loop, because a call without a wait may succeed with nothing and would
    // otherwise allow it to spin for ever.
    for (int i = 0; i < 10 && rest.size() < 5; ++i) {
        ASSERT_EQ(sock_recv(p.ours, buf, sizeof buf, 5000, &got, false), 0);
        rest.append(buf, size_t(got));
    }
    EXPECT_EQ(rest, "defgh");

    p.send("z");
    p.closePeer();
    EXPECT_EQ(sock_recv(p.ours, buf, sizeof buf, 200, &got), 0);
    EXPECT_EQ(std::string(buf, size_t(got)), "z");
    // With the wait off, the end of the connection still gives -1, which tells it apart from an
    // open but silent peer (0 with a count of 0).
    EXPECT_EQ(sock_recv(p.ours, buf, sizeof buf, 200, &got, false), -1) << "the peer has closed";
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(p.ours.eof());
    long ignored = 0;
    EXPECT_EQ(sock_recv(p.ours, nullptr, 4, 200, &ignored), -1);
    EXPECT_EQ(sock_recv(p.ours, buf, -1, 200, &ignored), -1);
}

// The end of a TCP connection is seen at once, before anything that still waits is read, and
// the look takes nothing: silence, data, a half close and a reset each as a reader would find them.
TEST(SockPeerClosed, SeenWithoutWaitingAndWithoutTakingWhatWaits) {
    DebugReceiver receiver;
    for (const char* how : {"close", "half close", "reset"}) {
        SCOPED_TRACE(how);
        int client = -1, server = -1;
        loopbackPair(&client, &server);
        tal_tcp_socket ours(static_cast<unsigned>(client));
        EXPECT_FALSE(sock_peer_closed(ours)) << "a quiet, open connection";
        ASSERT_EQ(::write(server, "ab", 2), 2);
        char buf[4] = {};
        long got = 0;
        // Waits until the sent bytes have really arrived, so that the next check is made with data
        // in the socket. It takes nothing.
        ASSERT_EQ(sock_peek(ours, buf, 1, 5000, &got), 0);
        EXPECT_FALSE(sock_peer_closed(ours)) << "data waiting is no end";
        if (std::string(how) == "half close") {
            ASSERT_EQ(::shutdown(server, SHUT_WR), 0);
        } else if (std::string(how) == "reset") {
            // Linger switched on with a time of 0 makes the close below send a reset.
            linger hard{1, 0};
            ASSERT_EQ(::setsockopt(server, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
        }
        // After a half close the server's descriptor stays open until the end of the pass, so the
        // end is seen from its shutdown alone.
        if (std::string(how) != "half close") ::close(server);
        bool seen = false;
        // The end needs a moment to cross the connection, while the look itself does not wait. It
        // is repeated every 10 ms, for about 5 s at most.
        for (int i = 0; i < 500 && !(seen = sock_peer_closed(ours)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(seen);
        // Nothing is asked of the waiting bytes after a reset; an orderly end must leave them
        // readable.
        if (std::string(how) != "reset") {
            EXPECT_EQ(sock_read(ours, buf, 2, 5000), 0) << "what the peer sent before its end is still there";
            EXPECT_EQ(std::string(buf, 2), "ab");
        }
        if (std::string(how) == "half close") ::close(server);
    }
    tal_tcp_socket none;
    EXPECT_TRUE(sock_peer_closed(none)) << "no descriptor";
}

TEST(SockPeek, SilenceAndEndOfFileGiveSockReadResults) {
    DebugReceiver receiver;
    Pair p;
    char buf[4];
    long got = -1;
    EXPECT_EQ(sock_peek(p.ours, buf, 4, 200, &got), -1000);
    // The count was -1 before: a look that times out sets it to 0 rather than leaving the old
    // value.
    EXPECT_EQ(got, 0);
    p.send("z");
    p.closePeer();
    EXPECT_EQ(sock_peek(p.ours, buf, 4, 200, &got), 0);  // the last byte is still there
    EXPECT_EQ(got, 1);
    EXPECT_EQ(sock_read(p.ours, buf, 1, 200), 0);
    EXPECT_EQ(sock_peek(p.ours, buf, 4, 200, &got), -1);
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(p.ours.eof());
    // Pumped once, so that both messages are looked for in the same list.
    const auto seen = receiver.pump();
    EXPECT_TRUE(sawText(seen, DWM_INFO, "sock_read: socket timeout, exiting"));
    EXPECT_TRUE(sawText(seen, DWM_WARNING, "sock_read: socket at EOF, exiting"));
}

TEST(SockReadWrite, BadInputGivesCodesNotCrashes) {
    DebugReceiver receiver;
    char buf[4];
    tal_tcp_socket none;
    struct Case {
        const char* what;
        tal_tcp_socket* sock;
        void* buffer;
        long length;
        long expected;
    };
    Pair p;
    // Length 0 succeeds even without a socket or a buffer, so it has to be tested before either of
    // them. The other rows each spoil one argument and expect -1 from both directions.
    const Case cases[] = {
        {"length 0 on no socket", &none, buf, 0, 0},
        {"length 0 without buffer", &p.ours, nullptr, 0, 0},
        {"negative length", &p.ours, buf, -5, -1},
        {"no buffer", &p.ours, nullptr, 4, -1},
        {"no descriptor", &none, buf, 4, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sock_read(*c.sock, c.buffer, c.length, 100), c.expected) << "read: " << c.what;
        EXPECT_EQ(sock_write(*c.sock, c.buffer, c.length, 100), c.expected) << "write: " << c.what;
    }
    EXPECT_TRUE(sawText(receiver.pump(), DWM_WARNING, "sock_read: socket not OK, exiting"));

    // A descriptor that is no socket at all, and a number that names nothing open.
    {
        int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        tal_tcp_socket notSocket(static_cast<unsigned>(fd));
        EXPECT_EQ(sock_read(notSocket, buf, 4, 100), -1);
        EXPECT_TRUE(notSocket.failed());
        // The write gets its own object and a duplicate descriptor, so the failure the read left
        // behind cannot decide its result.
        tal_tcp_socket notSocket2(static_cast<unsigned>(::dup(fd)));
        EXPECT_EQ(sock_write(notSocket2, "abcd", 4, 100), -1);
        EXPECT_TRUE(notSocket2.failed());
    }
    tal_tcp_socket closed(999999u);
    EXPECT_EQ(sock_read(closed, buf, 4, 100), -1);
    EXPECT_EQ(sock_write(closed, buf, 4, 100), -1);
    // Takes the made-up number out of the object, so that its destructor has no descriptor to deal
    // with.
    closed.detach();
}

TEST(SockWrite, WritesEverythingToASlowReader) {
    Pair p;
    // 4 MiB is far more than a socket buffer usually holds, so the write has to wait for room and
    // resume many times.
    std::vector<char> data(4 << 20);
    // 7 and 256 share no factor, so the values repeat only after 256 bytes. Swapped or shifted
    // pieces will mostly show up, and lost ones change the length.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    std::vector<char> got;
    std::thread reader([&] {
        char buf[65536];
        while (got.size() < data.size()) {
            ssize_t n = ::read(p.peer, buf, sizeof buf);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
    });
    EXPECT_EQ(sock_write(p.ours, data.data(), long(data.size()), 5000), 0);
    reader.join();
    EXPECT_EQ(got, data);
}

TEST(SockWrite, PeerThatNeverReadsTimesOut) {
    DebugReceiver receiver;
    Pair p;
    std::vector<char> data(16 << 20);
    // The peer is open but takes nothing, so the buffers fill up and the write stalls. That is
    // reported as silence, -1000, and not as a failed connection.
    EXPECT_EQ(sock_write(p.ours, data.data(), long(data.size()), 200), -1000);
    EXPECT_TRUE(sawText(receiver.pump(), DWM_INFO, "sock_write: socket timeout, exiting"));
}

TEST(SockWrite, PeerGoneFailsWithoutSignal) {
    DebugReceiver receiver;
    Pair p;
    p.closePeer();
    EXPECT_EQ(sock_write(p.ours, "hello", 5, 1000), -1);  // no SIGPIPE ends the test
    EXPECT_TRUE(p.ours.failed());
    const auto& got = receiver.pump();
    // Must stop the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().flags, DWORD(DWM_SERIOUS | DWM_SHOWMSG));
    // rfind from position 0 tests for a prefix; what follows the prefix is left open.
    EXPECT_EQ(got.back().text.rfind("sock_write, error ", 0), 0u) << got.back().text;
}

// The member read returns a byte count, unlike sock_read, which returns 0 for success. Length 0
// differs too: -1 here, but 0 from sock_read.
TEST(TalTcpSocket, ReadStopsWhenPeerHasClosed) {
    Pair p;
    char buf[8];
    EXPECT_EQ(p.ours.read(buf, 0), -1);
    p.send("abcd");
    EXPECT_EQ(p.ours.read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    p.send("xy");
    p.closePeer();
    // Two of the eight bytes had come, but the result is 0 and not 2, so a caller cannot learn
    // from it that a part arrived.
    EXPECT_EQ(p.ours.read(buf, 8), 0);  // also after a part arrived
    EXPECT_EQ(p.ours.read(nullptr, 8), -1);
    EXPECT_EQ(p.ours.read(buf, -3), -1);
}

TEST(TalTcpSocket, AssumeAndDetachHandOverTheDescriptor) {
    Pair p;
    int fd = p.ours.descriptor();
    tal_tcp_socket other;
    // The descriptor moves and is not duplicated: the source is left with -1, and other carries
    // the same number.
    other.assume(p.ours);
    EXPECT_EQ(p.ours.descriptor(), -1);
    EXPECT_EQ(other.descriptor(), fd);
    p.send("ok");
    char buf[2];
    EXPECT_EQ(sock_read(other, buf, 2, 1000), 0);
    EXPECT_EQ(other.detach(), fd);
    EXPECT_EQ(other.descriptor(), -1);
    // Detached: still open, ours to close.
    EXPECT_EQ(::write(fd, "z", 1), 1);
    ::close(fd);
}

TEST(SockReadWrite, LoopbackTcpRoundTripAndClose) {
    int cli = -1, srv = -1;
    ASSERT_NO_FATAL_FAILURE(loopbackPair(&cli, &srv));
    tal_tcp_socket a(static_cast<unsigned>(cli)), b(static_cast<unsigned>(srv));
    roundTrip(a, b);
    char buf[10];
    // Ends only a's sending direction. For b that is an end of file, so its read gives -1 with
    // eof() set.
    EXPECT_EQ(a.shutdown(SHUT_WR), 0);
    EXPECT_EQ(sock_read(b, buf, 1, 5000), -1);
    EXPECT_TRUE(b.eof());
}

TEST(SockReadWrite, LargestTimeOutIsAccepted) {
    Pair p;
    // A deadline reckoned as the present time plus this limit could wrap round into the past and
    // time out at once. Room and data are there, so neither call should really wait.
    EXPECT_EQ(sock_write(p.ours, "ab", 2, ULONG_MAX), 0);
    char buf[2];
    ASSERT_EQ(::read(p.peer, buf, 2), 2);
    p.send("cd");
    EXPECT_EQ(sock_read(p.ours, buf, 2, ULONG_MAX), 0);
    EXPECT_EQ(std::string(buf, 2), "cd");
}

// A connection the peer resets: the read itself fails, and says so with the read's count.
TEST(SockRead, ResetByPeerReportsTheFailedRead) {
    DebugReceiver receiver;
    int cli = -1, srv = -1;
    ASSERT_NO_FATAL_FAILURE(loopbackPair(&cli, &srv));
    tal_tcp_socket ours(static_cast<unsigned>(srv));
    const linger abort{1, 0};  // close sends a reset instead of an orderly end
    ASSERT_EQ(::setsockopt(cli, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    ASSERT_EQ(::close(cli), 0);
    char buf[8];
    // A reset is an error and not an end of file: failed() is set, and the message differs from
    // the one for a peer that closed in order.
    EXPECT_EQ(sock_read(ours, buf, 8, 5000), -1);
    EXPECT_TRUE(ours.failed());
    EXPECT_TRUE(sawText(receiver.pump(), DWM_SERIOUS | DWM_SHOWMSG,
                        "sock_read, socket.read returned -1 or socket is no longer good, exiting"));
}

// The address this host's name resolves to, as the bind choice should find it.
std::string hostAddressText() {
    char name[256] = {};
    // One byte is kept back so the name stays terminated even if it is cut. Where the name cannot
    // be found or resolved, loopback is the expected address.
    if (::gethostname(name, sizeof name - 1) != 0) return "127.0.0.1";
    addrinfo hints{};
    // Only IPv4 results are asked for, which makes the cast of the first entry below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return "127.0.0.1";
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, text, sizeof text);
    ::freeaddrinfo(list);
    return text;
}

TEST(TalTcpSocket, BindChoiceBindsToThisHostOrLeavesUnbound) {
    tal_tcp_socket bound(tal_tcp_socket::bind_to_host);
    ASSERT_TRUE(bound.good());
    sockaddr_storage a = localAddress(bound.descriptor());
    EXPECT_EQ(a.ss_family, AF_INET);
    EXPECT_NE(portOf(a), 0) << "the system picked a port";
    const std::string host = ipv4Text(a);
    EXPECT_EQ(host, hostAddressText());
    // Usable as a listener; connections are made only when the host's address is a loopback one.
    if (host.rfind("127.", 0) == 0) {
        int cli = -1, srv = -1;
        ASSERT_NO_FATAL_FAILURE(acceptFrom(bound.descriptor(), &cli, &srv));
        tal_tcp_socket x(static_cast<unsigned>(cli)), y(static_cast<unsigned>(srv));
        roundTrip(x, y);
    }

    // A socket that was never bound reports the wildcard address and port 0, which tells this
    // choice apart from the one above.
    tal_tcp_socket unbound(tal_tcp_socket::leave_unbound);
    ASSERT_TRUE(unbound.good());
    sockaddr_storage u = localAddress(unbound.descriptor());
    EXPECT_EQ(u.ss_family, AF_INET);
    EXPECT_EQ(portOf(u), 0);
    EXPECT_EQ(ipv4Text(u), "0.0.0.0");
}

TEST(TalTcpSocket, LocalAddressIsBoundAndServes) {
    struct Case {
        const char* ip;
        unsigned short port;
    };
    for (const Case& c : {Case{"127.0.0.1", 0}, Case{"127.0.0.2", 0}}) {
        SCOPED_TRACE(c.ip);
        tal_tcp_socket listener{os_socket_address(c.ip, c.port)};
        ASSERT_TRUE(listener.good());
        sockaddr_storage a = localAddress(listener.descriptor());
        EXPECT_EQ(ipv4Text(a), c.ip);
        EXPECT_NE(portOf(a), 0);
        int cli = -1, srv = -1;
        ASSERT_NO_FATAL_FAILURE(acceptFrom(listener.descriptor(), &cli, &srv));
        tal_tcp_socket x(static_cast<unsigned>(cli)), y(static_cast<unsigned>(srv));
        roundTrip(x, y);
    }
    // IPv6 loopback where the machine has it.
    tal_tcp_socket v6{os_socket_address("::1", 0)};
    // A machine without IPv6 passes this part without checking it.
    if (v6.good()) {
        EXPECT_EQ(localAddress(v6.descriptor()).ss_family, AF_INET6);
        int cli = -1, srv = -1;
        ASSERT_NO_FATAL_FAILURE(acceptFrom(v6.descriptor(), &cli, &srv));
        tal_tcp_socket x(static_cast<unsigned>(cli)), y(static_cast<unsigned>(srv));
        roundTrip(x, y);
    }
}

TEST(TalTcpSocket, LocalAddressThatCannotBeBoundFails) {
    tal_tcp_socket first{os_socket_address("127.0.0.1", 0)};
    ASSERT_TRUE(first.good());
    // Listening makes the port firmly taken: Linux can let two merely bound sockets share a port
    // when both allow address reuse, but not when one of them listens.
    ASSERT_EQ(::listen(first.descriptor(), 1), 0);
    const unsigned short taken = portOf(localAddress(first.descriptor()));
    tal_tcp_socket second{os_socket_address("127.0.0.1", taken)};
    EXPECT_TRUE(second.failed()) << "the port is in use";
    char buf[1];
    EXPECT_EQ(sock_read(second, buf, 1, 100), -1);

    tal_tcp_socket none{os_socket_address("not an address", 0)};
    EXPECT_TRUE(none.failed());
    EXPECT_EQ(none.descriptor(), -1);
    // 300 does not fit in one byte of an IPv4 address, so no address is formed and the size stays
    // 0.
    EXPECT_EQ(os_socket_address("300.1.2.3", 1).size(), 0u);
}
