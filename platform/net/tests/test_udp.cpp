// The UDP socket on loopback: a datagram and its sender, time-outs, cut datagrams, a close that
// wakes a waiting receive (also one that comes before the open), shared ports, and the interface
// addresses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "platform/net/udp.h"

namespace {

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

uint32_t address(const char* dotted) { return ::inet_addr(dotted); }

}  // namespace

TEST(UdpSocket, CarriesADatagramAndTellsItsSender) {
    nvnet::UdpSocket receiver, sender;
    ASSERT_TRUE(receiver.open(kLoopback, 0));
    ASSERT_TRUE(sender.open(address("127.0.0.7"), 0));
    const uint16_t port = receiver.localPort();
    ASSERT_NE(port, 0);

    const std::string text = "QUERYQUERY";
    EXPECT_EQ(sender.sendTo(text.data(), text.size(), kLoopback, port), static_cast<long>(text.size()));
    char buf[64] = {};
    nvnet::UdpDatagram got;
    ASSERT_EQ(receiver.receive(buf, sizeof buf, 10000, &got), nvnet::UdpWait::Received);
    EXPECT_EQ(std::string(buf, got.length), text);
    EXPECT_EQ(got.fullLength, text.size());
    EXPECT_EQ(got.address, address("127.0.0.7"));
    EXPECT_EQ(got.port, sender.localPort());

    // An answer goes back to where the datagram came from.
    EXPECT_EQ(receiver.sendTo("ok", 2, got.address, got.port), 2);
    ASSERT_EQ(sender.receive(buf, sizeof buf, 10000, &got), nvnet::UdpWait::Received);
    EXPECT_EQ(std::string(buf, got.length), "ok");
    EXPECT_EQ(got.address, kLoopback);
}

TEST(UdpSocket, TimesOutAndCutsALongDatagram) {
    nvnet::UdpSocket receiver, sender;
    ASSERT_TRUE(receiver.open(kLoopback, 0));
    ASSERT_TRUE(sender.open(kLoopback, 0));
    char buf[130] = {};
    nvnet::UdpDatagram got;
    EXPECT_EQ(receiver.receive(buf, sizeof buf, 0, &got), nvnet::UdpWait::TimedOut) << "nothing waits";
    EXPECT_EQ(receiver.receive(buf, sizeof buf, 50, &got), nvnet::UdpWait::TimedOut);

    const std::string big(2000, 'x');
    ASSERT_EQ(sender.sendTo(big.data(), big.size(), kLoopback, receiver.localPort()), 2000);
    ASSERT_EQ(receiver.receive(buf, sizeof buf, 10000, &got), nvnet::UdpWait::Received);
    EXPECT_EQ(got.length, sizeof buf);
    EXPECT_EQ(got.fullLength, 2000u);
    // The rest of a cut datagram is gone; the next receive waits for the next one.
    EXPECT_EQ(receiver.receive(buf, sizeof buf, 0, &got), nvnet::UdpWait::TimedOut);
}

TEST(UdpSocket, CloseWakesAReceiveWaitingWithoutLimit) {
    nvnet::UdpSocket s;
    ASSERT_TRUE(s.open(kLoopback, 0));
    std::atomic<int> result{-1};
    std::atomic<bool> started{false};
    std::thread waiter([&] {
        char buf[16];
        started = true;
        result = static_cast<int>(s.receive(buf, sizeof buf, -1, nullptr));
    });
    while (!started) std::this_thread::yield();
    s.close();  // returns once the receive has let go of the socket
    waiter.join();
    EXPECT_EQ(result.load(), static_cast<int>(nvnet::UdpWait::Closed));
    EXPECT_FALSE(s.isOpen());
    char buf[16];
    EXPECT_EQ(s.receive(buf, sizeof buf, 1000, nullptr), nvnet::UdpWait::Closed);
    EXPECT_EQ(s.sendTo("x", 1, kLoopback, 9), -1);
    EXPECT_EQ(s.lastError(), EBADF);
}

TEST(UdpSocket, ACloseBeforeTheOpenIsNotMissed) {
    nvnet::UdpSocket s;
    s.close();
    EXPECT_FALSE(s.open(kLoopback, 0));
    EXPECT_EQ(s.lastError(), ECANCELED);
    char buf[16];
    EXPECT_EQ(s.receive(buf, sizeof buf, -1, nullptr), nvnet::UdpWait::Closed);
}

TEST(UdpSocket, SharedPortsOnlyWhenAsked) {
    nvnet::UdpSocket first, second, third;
    nvnet::UdpOptions shared;
    shared.reuseAddress = true;
    ASSERT_TRUE(first.open(address("127.0.0.8"), 0, shared));
    const uint16_t port = first.localPort();
    EXPECT_TRUE(second.open(address("127.0.0.8"), port, shared));
    EXPECT_FALSE(third.open(address("127.0.0.8"), port));
    EXPECT_EQ(third.lastError(), EADDRINUSE);
    // A socket opens once.
    EXPECT_FALSE(first.open(address("127.0.0.8"), 0));
    EXPECT_TRUE(first.isOpen());
}

TEST(UdpSocket, BroadcastNeedsItsOption) {
    nvnet::UdpSocket plain, loud;
    ASSERT_TRUE(plain.open(kLoopback, 0));
    nvnet::UdpOptions o;
    o.broadcast = true;
    ASSERT_TRUE(loud.open(kLoopback, 0, o));
    const uint32_t everyone = htonl(INADDR_BROADCAST);
    EXPECT_EQ(plain.sendTo("x", 1, everyone, 9), -1);
    EXPECT_EQ(plain.lastError(), EACCES);
    // With the option the system takes it (where it goes depends on the machine's routes).
    const long sent = loud.sendTo("x", 1, everyone, 9);
    EXPECT_TRUE(sent == 1 || loud.lastError() != EACCES);
}

TEST(UdpSocket, InterfaceAddressesIncludeLoopbackOnce) {
    const auto all = nvnet::LocalInterfaceAddresses();
    EXPECT_EQ(std::count(all.begin(), all.end(), kLoopback), 1);
}
