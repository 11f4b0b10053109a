/*
 * Turns a device's one-line status text into the fields of a DeviceInfo, and converts IPv4
 * addresses between dotted text, octets and network order. For raw datagrams, IsDeviceInfoDatagram
 * tests size and keyword and DatagramText cuts out the text, which Parse can then split at blanks.
 * FormatForwardedText puts the sender's address in front of a text so that it can be passed on,
 * and SplitForwardedText takes the two apart again. Nothing here keeps state between calls except
 * the DeviceInfo being filled.
 */
#include "tamsyn/DeviceInfo.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace tamsyn {

// ---- addresses ----

std::string Ipv4Address::ToDotted() const {
    return std::to_string(octet[0]) + "." + std::to_string(octet[1]) + "." + std::to_string(octet[2]) + "." +
           std::to_string(octet[3]);
}

std::optional<Ipv4Address> Ipv4Address::FromDotted(std::string_view text) {
    Ipv4Address a;
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        size_t start = pos;
        unsigned value = 0;
        // Three digits at most keep value below 1000, so it can't overflow. A fourth digit is left
        // unread and fails the next check: in "1234.0.0.1" the 4 stands where a dot must be.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        if (pos == start || value > 255) return std::nullopt;
        a.octet[i] = static_cast<uint8_t>(value);
    }
    if (pos != text.size()) return std::nullopt;
    return a;
}

// A plain byte copy, without htonl: octet[0] is the first byte in memory, which is already the
// layout of s_addr on any host.
uint32_t Ipv4Address::ToNetworkOrder() const {
    uint32_t v;
    std::memcpy(&v, octet, 4);
    return v;
}

Ipv4Address Ipv4Address::FromNetworkOrder(uint32_t s_addr) {
    Ipv4Address a;
    std::memcpy(a.octet, &s_addr, 4);
    return a;
}

// ---- parsing ----

namespace {

void copyField(char (&field)[DeviceInfo::kTextWidth], std::string_view text) {
    // Longer text is cut to leave room for the terminator, so field always ends as a valid C
    // string. Bytes after the terminator keep what they held before.
    size_t n = std::min(text.size(), DeviceInfo::kTextWidth - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// An optional sign, then decimal digits up to the first other character; no digits gives 0.
// Values beyond 32 bits saturate.
int32_t decimalValue(std::string_view token) {
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    int64_t v = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        v = v * 10 + (token[i] - '0');
        // The cap is one above INT32_MAX so that "-2147483648" still comes out exactly, while the
        // clamp at the end brings "3000000000" down to 2147483647. Capping at each digit also
        // keeps v far from overflowing 64 bits, however long the token.
        if (v > INT64_C(0x80000000)) v = INT64_C(0x80000000);
    }
    if (negative) v = -v;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits with an optional "0x" prefix; a token that does not begin with a hexadecimal
// digit gives 0. Values beyond 32 bits saturate.
uint32_t hexValue(std::string_view token) {
    if (token.empty() || hexDigit(token[0]) < 0) return 0;
    size_t i = 0;
    // The prefix is skipped only when a hexadecimal digit follows it: "0x1F" gives 31, while
    // "0xZZ" is read from its first 0, stops at the x and gives 0.
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X') && hexDigit(token[2]) >= 0) i = 2;
    uint64_t v = 0;
    for (; i < token.size() && hexDigit(token[i]) >= 0; ++i) {
        v = v * 16 + static_cast<uint64_t>(hexDigit(token[i]));
        // Once capped, v stays at the cap, since a further digit can only make it larger again.
        if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(v);
}

// The next blank-separated token of text from pos; empty at the end.
std::string_view nextToken(std::string_view text, size_t& pos) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    size_t start = pos;
    while (pos < text.size() && text[pos] != ' ') ++pos;
    // Moves pos past the token, so the next call goes on from there. Runs of blanks count as one
    // separator, so an empty field can't be expressed: the tokens after it would move up one
    // place.
    return text.substr(start, pos - start);
}

}  // namespace

void DeviceInfo::Parse(const Ipv4Address& from, std::string_view text) {
    // Only the first 255 characters, and nothing beyond a zero byte, are looked at.
    text = text.substr(0, std::min(text.size(), kMaxText));
    // The cut at the zero byte comes after the length limit, so a zero beyond the limit has no
    // effect.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);

    // Every field set below gets its default before any token is read, so a reused object shows
    // nothing from an earlier text. The magic is four bare characters without a terminator and
    // must not be used as a C string.
    std::memcpy(magic, "YYYY", 4);
    name[0] = '\0';
    address = from;
    onlineStatus = ONSTATUS_UNKNOWN;
    countCycle = countPassed = countAlarms = numNetworkConnections = 0;
    controller[0] = '\0';
    dirtyBits = 0;
    copyField(version, "0.0.0.0");

    size_t pos = 0;
    // The position alone tells what a token means, and tokens after the tenth are ignored. For
    // example "KEY cam1 1 500 480 2 1 NONE 0x3 1.2.0" gives name cam1, online, 500 cycles, 480
    // passed, 2 alarms, 1 connection, no controller, dirtyBits 3 and version 1.2.0.
    for (int index = 1; index <= 10; ++index) {
        std::string_view token = nextToken(text, pos);
        // A short text is no error: the fields it doesn't reach keep their defaults.
        if (token.empty()) return;
        switch (index) {
            case 1:  // the keyword: the callers found the text by it
                break;
            case 2:
                copyField(name, token);
                break;
            // Only the first character counts, and any other than 0, 1 or 2 leaves
            // ONSTATUS_UNKNOWN.
            case 3:
                // The digit is the camera's code, not the enumeration's value.
                if (token[0] == '0') onlineStatus = ONSTATUS_OFFLINE;
                else if (token[0] == '1') onlineStatus = ONSTATUS_ONLINE;
                else if (token[0] == '2') onlineStatus = ONSTATUS_ONLINE_PROTECTED;
                break;
            case 4: countCycle = decimalValue(token); break;
            case 5: countPassed = decimalValue(token); break;
            case 6: countAlarms = decimalValue(token); break;
            case 7: numNetworkConnections = decimalValue(token); break;
            case 8:
                // The word NONE holds the place in the text; the field itself then stays empty.
                if (token != "NONE") copyField(controller, token);
                break;
            case 9: dirtyBits = hexValue(token); break;
            case 10: copyField(version, token); break;
        }
    }
}

// True once Parse has run, even for an empty text, so it doesn't tell whether any fields were
// found.
bool DeviceInfo::HasMagic() const { return std::memcmp(magic, "YYYY", 4) == 0; }

void DeviceInfo::SetName(std::string_view newName) { copyField(name, newName); }

// ---- datagrams ----

bool IsDeviceInfoDatagram(const void* data, size_t length) {
    // The length must equal one of the two datagram sizes exactly; a text of any other length is
    // refused even if it starts with the keyword.
    if (!data || (length != kDatagramSmall && length != kDatagramLarge)) return false;
    // The terminator of the keyword is left out of the comparison, so this tests a prefix and says
    // nothing about what follows it.
    return std::memcmp(data, kDeviceInfoKeyword, sizeof kDeviceInfoKeyword - 1) == 0;
}

// The data need not be terminated: the text ends at the first zero byte, or at length when there
// is none.
std::string DatagramText(const void* data, size_t length) {
    if (!data) return {};
    const char* p = static_cast<const char*>(data);
    const void* zero = std::memchr(p, 0, length);
    return std::string(p, zero ? static_cast<const char*>(zero) - p : length);
}

std::string FormatForwardedText(const Ipv4Address& sender, std::string_view text) {
    std::string out = sender.ToDotted();
    out.push_back(':');
    out.append(text);
    return out;
}

bool SplitForwardedText(std::string_view forwarded, Ipv4Address* sender, std::string* text) {
    size_t colon = forwarded.find(':');
    if (colon == std::string_view::npos) return false;
    std::optional<Ipv4Address> a = Ipv4Address::FromDotted(forwarded.substr(0, colon));
    if (!a) return false;
    // Both outputs are optional, and they are written only after the address has parsed, so a
    // false result leaves them unchanged.
    if (sender) *sender = *a;
    if (text) *text = std::string(forwarded.substr(colon + 1));
    return true;
}

}  // namespace tamsyn
