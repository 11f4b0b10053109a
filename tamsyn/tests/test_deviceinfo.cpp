// Device information text: the parser, the datagram rules and the forwarded form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tamsyn/DeviceInfo.h"

using tamsyn::DeviceInfo;
using tamsyn::Ipv4Address;

namespace {

// Checks how a device's text becomes a DeviceInfo record, which datagrams count as such a text,
// and how a text is forwarded with its sender's address in front. The parser tests build a record
// from an address and a text of blank-separated tokens and compare its fields; the address comes
// from the caller, not from the text. The datagram tests pad a text with zeros to a given size.
// addr() dereferences the parsed result unchecked, so it may be given only valid dotted addresses.
Ipv4Address addr(const char* dotted) { return *Ipv4Address::FromDotted(dotted); }

// A text longer than size is cut, a shorter one is followed by zeros: size 9 leaves just
// "DV_DEVICE". Size 0 skips the copy, as an empty vector's data() may be null.
std::vector<uint8_t> datagram(const std::string& text, size_t size) {
    std::vector<uint8_t> d(size, 0);
    if (size > 0) std::memcpy(d.data(), text.data(), std::min(text.size(), size));
    return d;
}

}  // namespace

TEST(TamsynDeviceInfo, FullTextFillsEveryField) {
    // The ten tokens in order: tag, name, status, cycles, passed, alarms, connections, controller,
    // dirty bits, version. The counts differ from one another, so two swapped fields would show.
    DeviceInfo info(addr("10.1.2.3"), "DV_DEVICE CAM-7 1 120 118 2 3 192.168.0.9 1F 5.4.0.12+VERIFY");
    EXPECT_TRUE(info.HasMagic());
    EXPECT_EQ(std::memcmp(info.magic, "YYYY", 4), 0);
    EXPECT_STREQ(info.name, "CAM-7");
    EXPECT_EQ(info.address, addr("10.1.2.3"));
    EXPECT_EQ(info.onlineStatus, ONSTATUS_ONLINE);
    EXPECT_EQ(info.countCycle, 120);
    EXPECT_EQ(info.countPassed, 118);
    EXPECT_EQ(info.countAlarms, 2);
    EXPECT_EQ(info.numNetworkConnections, 3);
    EXPECT_STREQ(info.controller, "192.168.0.9");
    // Read as hexadecimal although the text has no 0x prefix.
    EXPECT_EQ(info.dirtyBits, 0x1Fu);
    EXPECT_STREQ(info.version, "5.4.0.12+VERIFY");
}

TEST(TamsynDeviceInfo, ShortTextKeepsTheResetValues) {
    // Also: a record reused for a second text loses everything the first one set.
    DeviceInfo info(addr("1.2.3.4"), "DV_DEVICE X 2 5 5 5 5 1.1.1.1 ff 9.9");
    // The two blanks act as one separator, so SHORTY is the second token and the name. The tokens
    // from the status on are missing, and their fields must go back to the reset values instead of
    // keeping those of "X".
    info.Parse(addr("127.0.0.2"), "DV_DEVICE  SHORTY");
    EXPECT_STREQ(info.name, "SHORTY");
    EXPECT_EQ(info.address, addr("127.0.0.2"));
    EXPECT_EQ(info.onlineStatus, ONSTATUS_UNKNOWN);
    EXPECT_EQ(info.countCycle, 0);
    EXPECT_EQ(info.countPassed, 0);
    EXPECT_EQ(info.countAlarms, 0);
    EXPECT_EQ(info.numNetworkConnections, 0);
    EXPECT_STREQ(info.controller, "");
    EXPECT_EQ(info.dirtyBits, 0u);
    EXPECT_STREQ(info.version, "0.0.0.0");

    DeviceInfo empty(addr("9.8.7.6"), "");
    // The magic is there even for an empty text, so HasMagic() doesn't tell whether a device text
    // was parsed.
    EXPECT_TRUE(empty.HasMagic());
    EXPECT_EQ(empty.address, addr("9.8.7.6"));
    EXPECT_STREQ(empty.name, "");
}

TEST(TamsynDeviceInfo, TokenRules) {
    struct Case {
        const char* text;
        int32_t status, cycles, passed;
        const char* controller;
        uint32_t dirty;
        const char* version;
    };
    // Each row bends one rule and keeps the other tokens plain. In the status row "12" only the 1
    // counts, giving online; 99999999999 doesn't fit 32 bits and stops at INT32_MAX; in "5\t6 7"
    // the number ends at the tab, so cycles is 5 and passed is 7, not 6.
    const Case cases[] = {
        // status: the first character only; other characters give unknown
        {"DV_DEVICE N 0 1 1 0 0 NONE 0 1.0", ONSTATUS_OFFLINE, 1, 1, "", 0, "1.0"},
        {"DV_DEVICE N 12 1 1 0 0 NONE 0 1.0", ONSTATUS_ONLINE, 1, 1, "", 0, "1.0"},
        {"DV_DEVICE N 2 1 1 0 0 NONE 0 1.0", ONSTATUS_ONLINE_PROTECTED, 1, 1, "", 0, "1.0"},
        {"DV_DEVICE N 3 1 1 0 0 NONE 0 1.0", ONSTATUS_UNKNOWN, 1, 1, "", 0, "1.0"},
        {"DV_DEVICE N X 1 1 0 0 NONE 0 1.0", ONSTATUS_UNKNOWN, 1, 1, "", 0, "1.0"},
        // controller: only the exact upper-case word means nobody
        {"DV_DEVICE N 1 0 0 0 0 none 0 1.0", ONSTATUS_ONLINE, 0, 0, "none", 0, "1.0"},
        {"DV_DEVICE N 1 0 0 0 0 NONEX 0 1.0", ONSTATUS_ONLINE, 0, 0, "NONEX", 0, "1.0"},
        {"DV_DEVICE N 1 0 0 0 0 COM2 0 1.0", ONSTATUS_ONLINE, 0, 0, "COM2", 0, "1.0"},
        // dirty bits: hexadecimal, either case, optional 0x; letters beyond f give 0
        {"DV_DEVICE N 1 0 0 0 0 NONE 1f 1.0", ONSTATUS_ONLINE, 0, 0, "", 31, "1.0"},
        {"DV_DEVICE N 1 0 0 0 0 NONE 1F 1.0", ONSTATUS_ONLINE, 0, 0, "", 31, "1.0"},
        {"DV_DEVICE N 1 0 0 0 0 NONE 0x10 1.0", ONSTATUS_ONLINE, 0, 0, "", 16, "1.0"},
        {"DV_DEVICE N 1 0 0 0 0 NONE ghij 1.0", ONSTATUS_ONLINE, 0, 0, "", 0, "1.0"},
        // counts: digits up to the first other character, a sign, letters give 0
        {"DV_DEVICE N 1 42abc xyz 0 0 NONE 0 1.0", ONSTATUS_ONLINE, 42, 0, "", 0, "1.0"},
        {"DV_DEVICE N 1 -7 +3 0 0 NONE 0 1.0", ONSTATUS_ONLINE, -7, 3, "", 0, "1.0"},
        {"DV_DEVICE N 1 99999999999 0 0 0 NONE 0 1.0", ONSTATUS_ONLINE, INT32_MAX, 0, "", 0, "1.0"},
        // blanks: runs count as one, leading ones are skipped; a tab belongs to the token
        {"  DV_DEVICE   N  1  5   6 0 0 NONE 0 2.0", ONSTATUS_ONLINE, 5, 6, "", 0, "2.0"},
        {"DV_DEVICE N 1 5\t6 7 0 0 NONE 0 2.0", ONSTATUS_ONLINE, 5, 7, "", 0, "2.0"},
        // tokens after the tenth are ignored
        {"DV_DEVICE N 1 0 0 0 0 NONE 0 3.1+AB extra more", ONSTATUS_ONLINE, 0, 0, "", 0, "3.1+AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DeviceInfo info(Ipv4Address{}, c.text);
        // The name is N in all rows, so a wrong split at the start of the text shows here first.
        EXPECT_STREQ(info.name, "N");
        EXPECT_EQ(info.onlineStatus, c.status);
        EXPECT_EQ(info.countCycle, c.cycles);
        EXPECT_EQ(info.countPassed, c.passed);
        EXPECT_STREQ(info.controller, c.controller);
        EXPECT_EQ(info.dirtyBits, c.dirty);
        EXPECT_STREQ(info.version, c.version);
    }
}

TEST(TamsynDeviceInfo, LongTokensAndTextsStayInsideTheirFields) {
    const std::string longWord(80, 'n');
    // The text is 194 characters long, within the 255 that are looked at, so only the field sizes
    // cut it here. An overlong word stays one token: its surplus is dropped and doesn't spill into
    // the next field.
    const std::string text = "DV_DEVICE " + longWord + " 1 0 0 0 0 " + std::string(40, 'c') + " 0 " + std::string(50, 'v');
    DeviceInfo info(Ipv4Address{}, text);
    // 31 characters are kept, with the closing zero after them.
    EXPECT_EQ(std::string(info.name), longWord.substr(0, 31));
    EXPECT_EQ(std::string(info.controller), std::string(31, 'c'));
    EXPECT_EQ(std::string(info.version), std::string(31, 'v'));

    // Only 255 characters are looked at: a version beyond them is not seen.
    std::string padded = "DV_DEVICE N 1 0 0 0 0 NONE 0";
    // The text so far has 28 characters, so 227 blanks are added and "7.7" begins at index 255,
    // the first position that is no longer read.
    padded += std::string(255 - padded.size(), ' ');
    DeviceInfo cut(Ipv4Address{}, padded + "7.7");
    EXPECT_STREQ(cut.version, "0.0.0.0");

    DeviceInfo renamed(Ipv4Address{}, "DV_DEVICE N 1");
    // SetName keeps to the same limit as the parser.
    renamed.SetName(std::string(40, 'p'));
    EXPECT_EQ(std::string(renamed.name), std::string(31, 'p'));
}

TEST(TamsynDeviceInfo, DatagramRules) {
    const std::string text = "DV_DEVICE CAM 1 0 0 0 0 NONE 0 1.0";
    // These two sizes are accepted; the text ends at the first zero byte, so the padding isn't
    // part of it.
    for (size_t size : {size_t{64}, size_t{128}}) {
        auto d = datagram(text, size);
        EXPECT_TRUE(tamsyn::IsDeviceInfoDatagram(d.data(), d.size())) << size;
        EXPECT_EQ(tamsyn::DatagramText(d.data(), d.size()), text);
    }
    // The sizes next to 64 and 128 are refused, and so is 256: the size must match exactly, and
    // being a multiple of 64 isn't enough.
    for (size_t size : {size_t{0}, size_t{9}, size_t{63}, size_t{65}, size_t{100}, size_t{127}, size_t{129}, size_t{256}}) {
        auto d = datagram(text, size);
        EXPECT_FALSE(tamsyn::IsDeviceInfoDatagram(d.data(), d.size())) << size;
    }
    auto wrong = datagram("DV_DEVICX CAM 1", 64);
    EXPECT_FALSE(tamsyn::IsDeviceInfoDatagram(wrong.data(), wrong.size()));
    // The tag is compared with case.
    auto lower = datagram("dv_device CAM 1", 64);
    EXPECT_FALSE(tamsyn::IsDeviceInfoDatagram(lower.data(), lower.size()));
    // The size is a valid one, so the null pointer alone has to give the refusal.
    EXPECT_FALSE(tamsyn::IsDeviceInfoDatagram(nullptr, 64));

    // Without a zero byte the text is the whole datagram.
    std::string full = "DV_DEVICE " + std::string(118, 'A');
    // The 10 characters of the tag and blank plus 118 fill the datagram to its last byte.
    // DatagramText must then stop at the size it was given, as no zero ends the text.
    ASSERT_EQ(full.size(), 128u);
    auto d = datagram(full, 128);
    EXPECT_EQ(tamsyn::DatagramText(d.data(), d.size()), full);
}

TEST(TamsynDeviceInfo, ForwardedTextAndAddresses) {
    const Ipv4Address sender = addr("127.0.0.2");
    // The version holds a colon on purpose, to show that splitting leaves later colons in the
    // text.
    const std::string fwd = tamsyn::FormatForwardedText(sender, "DV_DEVICE CAM 1 0 0 0 0 NONE 0 1.0+X:Y");
    EXPECT_EQ(fwd, "127.0.0.2:DV_DEVICE CAM 1 0 0 0 0 NONE 0 1.0+X:Y");
    Ipv4Address back;
    std::string text;
    ASSERT_TRUE(tamsyn::SplitForwardedText(fwd, &back, &text));
    EXPECT_EQ(back, sender);
    EXPECT_EQ(text, "DV_DEVICE CAM 1 0 0 0 0 NONE 0 1.0+X:Y") << "only the first colon splits";
    EXPECT_FALSE(tamsyn::SplitForwardedText("no colon here", &back, &text));
    // A colon alone isn't enough: what stands before it must be a dotted address.
    EXPECT_FALSE(tamsyn::SplitForwardedText("host:DV_DEVICE", &back, &text));

    struct Case {
        const char* text;
        bool valid;
    };
    // Valid means exactly four decimal parts from 0 to 255, with no empty part and no blanks
    // around them.
    const Case cases[] = {{"0.0.0.0", true},       {"255.255.255.255", true}, {"10.0.0.5", true},
                          {"256.1.1.1", false},     {"1.2.3", false},          {"1.2.3.4.5", false},
                          {"1.2.3.a", false},       {"1..3.4", false},         {"", false},
                          {"reader-7", false},      {" 1.2.3.4", false},       {"1.2.3.4 ", false}};
    for (const Case& c : cases) EXPECT_EQ(Ipv4Address::FromDotted(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(addr("192.168.10.200").ToDotted(), "192.168.10.200");
    // Shows only that the two conversions undo each other; it doesn't pin down the byte order in
    // between.
    EXPECT_EQ(Ipv4Address::FromNetworkOrder(addr("10.20.30.40").ToNetworkOrder()), addr("10.20.30.40"));
}
