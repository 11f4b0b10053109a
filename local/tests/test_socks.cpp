// sock_read / sock_write and tal_tcp_socket over socket pairs and a loopback TCP connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "local/socks.h"
#include "local/tests/test_debugmsg_support.h"

using taltest::DebugReceiver;

namespace {

// Our end as a tal_tcp_socket, the peer as a plain descriptor.
struct Pair {
    tal_tcp_socket ours;
    int peer = -1;
    Pair() {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        tal_tcp_socket s(static_cast<unsigned>(sv[0]));
        ours.assume(s);
        peer = sv[1];
    }
    ~Pair() { closePeer(); }
    void send(const std::string& data) { ASSERT_EQ(::write(peer, data.data(), data.size()), ssize_t(data.size())); }
    void closePeer() {
        if (peer >= 0) ::close(peer);
        peer = -1;
    }
};

bool sawText(const std::vector<taltest::Received>& got, DWORD flags, const std::string& text) {
    for (auto& r : got)
        if (r.flags == flags && r.text == text) return true;
    return false;
}

}  // namespace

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
    EXPECT_EQ(sock_read(p.ours, buf, 8, 300), -1000);
    EXPECT_EQ(std::string(buf, 4), "1234");  // what came stays in the buffer
    EXPECT_TRUE(sawText(receiver.pump(), DWM_INFO, "sock_read: socket timeout, exiting"));

    // The socket stays usable.
    p.send("wxyz");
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
    EXPECT_EQ(sock_read(p.ours, buf, 30, 1000), 0);
    feeder.join();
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
    EXPECT_EQ(sock_read(p.ours, buf, 8, 5000), -1);
    feeder.join();
    EXPECT_TRUE(p.ours.eof());
    EXPECT_TRUE(sawText(receiver.pump(), DWM_WARNING, "sock_read: socket at EOF, exiting"));
    // Already at end of file: both calls refuse at once; nothing is written.
    EXPECT_EQ(sock_read(p.ours, buf, 1, 0), -1);
    EXPECT_EQ(sock_write(p.ours, "x", 1, 5000), -1);
}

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
        tal_tcp_socket notSocket2(static_cast<unsigned>(::dup(fd)));
        EXPECT_EQ(sock_write(notSocket2, "abcd", 4, 100), -1);
        EXPECT_TRUE(notSocket2.failed());
    }
    tal_tcp_socket closed(999999u);
    EXPECT_EQ(sock_read(closed, buf, 4, 100), -1);
    EXPECT_EQ(sock_write(closed, buf, 4, 100), -1);
    closed.detach();
}

TEST(SockWrite, WritesEverythingToASlowReader) {
    Pair p;
    std::vector<char> data(4 << 20);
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
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().flags, DWORD(DWM_SERIOUS | DWM_SHOWMSG));
    EXPECT_EQ(got.back().text.rfind("sock_write, error ", 0), 0u) << got.back().text;
}

TEST(TalTcpSocket, ReadStopsWhenPeerHasClosed) {
    Pair p;
    char buf[8];
    EXPECT_EQ(p.ours.read(buf, 0), -1);
    p.send("abcd");
    EXPECT_EQ(p.ours.read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    p.send("xy");
    p.closePeer();
    EXPECT_EQ(p.ours.read(buf, 8), 0);  // also after a part arrived
    EXPECT_EQ(p.ours.read(nullptr, 8), -1);
    EXPECT_EQ(p.ours.read(buf, -3), -1);
}

TEST(TalTcpSocket, AssumeAndDetachHandOverTheDescriptor) {
    Pair p;
    int fd = p.ours.descriptor();
    tal_tcp_socket other;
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
    int lst = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(lst, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lst, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(lst, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ASSERT_EQ(::listen(lst, 1), 0);
    int cli = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(cli, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int srv = ::accept(lst, nullptr, nullptr);
    ASSERT_GE(srv, 0);
    ::close(lst);

    tal_tcp_socket a(static_cast<unsigned>(cli)), b(static_cast<unsigned>(srv));
    const char msg[] = "0123456789";
    EXPECT_EQ(sock_write(a, msg, 10, 5000), 0);
    char buf[10];
    EXPECT_EQ(sock_read(b, buf, 10, 5000), 0);
    EXPECT_EQ(std::memcmp(buf, msg, 10), 0);
    EXPECT_EQ(a.shutdown(SHUT_WR), 0);
    EXPECT_EQ(sock_read(b, buf, 1, 5000), -1);
    EXPECT_TRUE(b.eof());
}

TEST(SockReadWrite, LargestTimeOutIsAccepted) {
    Pair p;
    EXPECT_EQ(sock_write(p.ours, "ab", 2, ULONG_MAX), 0);
    char buf[2];
    ASSERT_EQ(::read(p.peer, buf, 2), 2);
    p.send("cd");
    EXPECT_EQ(sock_read(p.ours, buf, 2, ULONG_MAX), 0);
    EXPECT_EQ(std::string(buf, 2), "cd");
}
