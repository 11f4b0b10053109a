// The state a camera reports about itself, as one line of text beginning "DV_DEVICE", and the
// fixed record every path (announcement, UDP reply, serial reply) parses it into.
//
// Text: blank-separated tokens (the space character only; runs of blanks count as one):
//   DV_DEVICE <name> <status digit> <cycles> <passed> <alarms> <connections> <controller>
//             <dirty bits, hex> <version[+capability]>
// A missing token leaves that field and all later ones at their reset values; tokens after the
// tenth are ignored; only the first 255 characters of a text are looked at.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tamsyn/tamsyn_enums.h"


namespace tamsyn {

// An IPv4 address, first octet first.
struct Ipv4Address {
    uint8_t octet[4] = {0, 0, 0, 0};

    friend bool operator==(const Ipv4Address& a, const Ipv4Address& b) {
        return a.octet[0] == b.octet[0] && a.octet[1] == b.octet[1] && a.octet[2] == b.octet[2] &&
               a.octet[3] == b.octet[3];
    }
    // "%d.%d.%d.%d"
    std::string ToDotted() const;
    // Four decimal numbers 0-255 separated by points, nothing else; nullopt otherwise.
    static std::optional<Ipv4Address> FromDotted(std::string_view text);
    // Network-order 32-bit value (as in sockaddr_in::sin_addr.s_addr) and back.
    uint32_t ToNetworkOrder() const;
    static Ipv4Address FromNetworkOrder(uint32_t s_addr);
    bool IsLoopback() const { return octet[0] == 127; }
};

struct DeviceInfo {
    static constexpr size_t kTextWidth = 32;  // name, controller and version: 31 characters and a zero
    static constexpr size_t kMaxText = 255;   // characters of a text that are looked at

    char magic[4];
    char name[kTextWidth];
    Ipv4Address address;
    int32_t onlineStatus;  // EOnlineStatus
    int32_t countCycle;
    int32_t countPassed;
    int32_t countAlarms;
    int32_t numNetworkConnections;
    char controller[kTextWidth];  // empty when nobody holds control
    uint32_t dirtyBits;
    char version[kTextWidth];     // version, optionally "+" and a capability text

    DeviceInfo(const Ipv4Address& from, std::string_view text) { Parse(from, text); }

    // Resets every field, sets the address and fills the rest from the text. Never fails.
    void Parse(const Ipv4Address& from, std::string_view text);
    bool HasMagic() const;
    // Replaces the name (cut to 31 characters), as the serial path does with the port name.
    void SetName(std::string_view newName);
};

// ---- datagrams ----

constexpr const char kDeviceInfoKeyword[] = "DV_DEVICE";
constexpr const char kDeviceQuery[] = "QUERYQUERY";  // sent without terminator (10 bytes)
constexpr int kDeviceQueryPort = 49093;
constexpr int kDiscoveryPort = 49094;
constexpr size_t kDatagramSmall = 64;
constexpr size_t kDatagramLarge = 128;

// A datagram carries device information when it is exactly 64 or 128 bytes long and begins with
// "DV_DEVICE". Anything else (other sizes, other beginnings) is not one.
bool IsDeviceInfoDatagram(const void* data, size_t length);
// The text of such a datagram: up to its first zero byte or its end.
std::string DatagramText(const void* data, size_t length);

// What the listener hands to every process: "%d.%d.%d.%d:%s" of the sender and the text.
std::string FormatForwardedText(const Ipv4Address& sender, std::string_view text);
// Splits a forwarded text at its first colon. False without a colon or when the part before it is
// not a dotted address.
bool SplitForwardedText(std::string_view forwarded, Ipv4Address* sender, std::string* text);

}  // namespace tamsyn
