// Hive files written by hand or damaged: what regedit writes reads correctly, anything else
// gives ERROR_BADDB and stays exactly as it is.
#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_testing.h"
#include "testsupport/testsupport.h"

using namespace std::string_literals;

namespace {

// Ends in a bare line feed, while the regedit sample in the first test uses CRLF, so both line
// ends are read.
const std::string kHeader = "Windows Registry Editor Version 5.00\n";

// The raw bytes on disk, so a comparison also catches a rewrite that would parse to the same tree.
std::string hiveText(HKEY root) { return testsupport::readFile(nvreg::hiveFile(root)); }

TEST(registryFile, ReadsWhatRegeditWrites) {
    // The sample names one key twice in different case. The second section must merge into the
    // first, not make a second key or replace what the first one held.
    regtest::replaceHive(HKEY_CURRENT_USER,
                         "Windows Registry Editor Version 5.00\r\n"
                         "\r\n"
                         "; saved by hand\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Norvale\\Cam 1]\r\n"
                         "@=\"front\"\r\n"
                         "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
                         "  17,18,19\r\n"
                         "\"Port\"=hex(4):39,c0,00,00\r\n"
                         "\"Speed\"=dword:0001c200\r\n"
                         "\"Words\"=hex(7):61,00,62,00,00\r\n"
                         "\r\n"
                         "[hkey_current_user\\SOFTWARE\\norvale\\cam 1]\r\n"
                         "\"Speed\"=dword:00002580\r\n"
                         "\"Empty\"=hex:\r\n"
                         "\"Text\"=hex(1):41,00\r\n");
    const std::string key = "Software\\Norvale\\Cam 1";
    EXPECT_EQ(nvreg::subKeys(HKEY_CURRENT_USER, "software\\norvale"), std::vector<std::string>{"Cam 1"});
    // "Speed" occurs in both sections and keeps the place it got in the first; "Empty" and "Text",
    // new in the second, go to the end.
    EXPECT_EQ(nvreg::valueNames(HKEY_CURRENT_USER, key),
              (std::vector<std::string>{"", "Blob", "Port", "Speed", "Words", "Empty", "Text"}));
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, key, ""), "front");
    // 0x0001c200 is 115200 from the first section; 0x00002580 is 9600 from the second.
    EXPECT_EQ(nvreg::getDword(HKEY_CURRENT_USER, key, "Speed"), 9600u) << "a later line wins";
    // hex(4) is a REG_DWORD given as bytes, lowest first: 39,c0,00,00 is 0x0000c039, which is
    // 49209.
    EXPECT_EQ(nvreg::getDword(HKEY_CURRENT_USER, key, "Port"), 49209u);
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, key, "Text"), "A");
    nvreg::Key k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, k.put()), ERROR_SUCCESS);
    std::string blob;
    for (int i = 0; i < 26; ++i) blob += static_cast<char>(i);
    EXPECT_EQ(regtest::query(k.get(), "Blob"), blob);
    DWORD type = 0;
    EXPECT_EQ(regtest::query(k.get(), "Words", &type), "a\0b\0\0"s);
    EXPECT_EQ(type, REG_MULTI_SZ);
    // An empty hex list is a value that exists with no data, and hex without a type number is
    // REG_BINARY.
    EXPECT_EQ(regtest::query(k.get(), "Empty", &type), "");
    EXPECT_EQ(type, REG_BINARY);

    // Written back, the same tree reads again.
    const std::string before = regtest::dump(HKEY_CURRENT_USER);
    // Creating and deleting a key leaves the tree as it was but makes the registry write the file
    // twice, so the dump below compares its own output with the hand-written input.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "Other", "v", "1"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Other"), ERROR_SUCCESS);
    regtest::reparse(HKEY_CURRENT_USER);
    EXPECT_EQ(regtest::dump(HKEY_CURRENT_USER), before);
}

TEST(registryFile, EmptyOrMissingFileIsAnEmptyHive) {
    // Relies on the test starting with no hive file: a missing file reads as a hive without keys.
    EXPECT_TRUE(nvreg::subKeys(HKEY_LOCAL_MACHINE, "").empty());
    regtest::replaceHive(HKEY_LOCAL_MACHINE, "");
    EXPECT_TRUE(nvreg::subKeys(HKEY_LOCAL_MACHINE, "").empty());
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, "", "top", "1"), ERROR_SUCCESS);
    // A value set on the root itself gives the root a section of its own. A root without values
    // gets none, as the export form test shows.
    EXPECT_EQ(hiveText(HKEY_LOCAL_MACHINE), kHeader + "\n[HKEY_LOCAL_MACHINE]\n\"top\"=\"1\"\n\n");
}

// Something other than a file where the hive belongs is an error, never a wait.
TEST(registryFile, NoFileInPlaceOfHiveIsRefusedWithoutWaiting) {
    const std::string path = nvreg::hiveFile(HKEY_LOCAL_MACHINE);
    // Round 0 puts a FIFO at the hive's path, round 1 a directory. A plain blocking open of a FIFO
    // for reading waits until a writer comes, so a hive opened that way would hang the test here.
    for (int kind = 0; kind < 2; ++kind) {
        ASSERT_EQ(kind == 0 ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0);
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, &k), ERROR_CANTREAD);
        EXPECT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, "A", "v", "1"), ERROR_CANTREAD);
        EXPECT_FALSE(nvreg::getString(HKEY_LOCAL_MACHINE, "A", "v"));
        // The path must be free again, or mkdir in the next round and the final write would fail.
        ASSERT_EQ(kind == 0 ? unlink(path.c_str()) : rmdir(path.c_str()), 0);
    }
    // The refusal is not remembered: once the path is free, the next write makes a new hive.
    EXPECT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, "A", "v", "1"), ERROR_SUCCESS);
}

// One broken file: its label serves as trace text and as the data written to the other hive, and
// the text is the whole file content.
struct Damage {
    const char* what;
    std::string text;
};

std::vector<Damage> damagedFiles() {
    // Ends inside an open section, so an entry built on it adds one bad line to an otherwise valid
    // file.
    const std::string key = kHeader + "\n[HKEY_CURRENT_USER\\A]\n";
    std::string deep = kHeader + "[HKEY_CURRENT_USER";
    // 600 levels exceed the 512 that a key path may have, so the reader must hold to the same
    // bound as the calls.
    for (int i = 0; i < 600; ++i) deep += "\\k";
    deep += "]\n";
    // The s suffix on the binary entry keeps its leading zeros; as a plain literal it would be
    // empty, and an empty file is a valid hive. The two deletion forms are import syntax that
    // regedit knows, but a stored hive may not contain them.
    return {
        {"no header", "[HKEY_CURRENT_USER\\A]\n\"v\"=\"x\"\n"},
        {"other header", "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n"},
        {"binary junk", "\0\0\xff\x01garbage"s},
        {"stray line", key + "not a value\n"},
        {"indented value", key + "  \"v\"=\"x\"\n"},
        {"value before any key", kHeader + "\"v\"=\"x\"\n"},
        {"key of another hive", kHeader + "[HKEY_LOCAL_MACHINE\\A]\n"},
        {"unclosed key", kHeader + "[HKEY_CURRENT_USER\\A\n"},
        {"empty key part", kHeader + "[HKEY_CURRENT_USER\\A\\\\B]\n"},
        {"bracket in key", kHeader + "[HKEY_CURRENT_USER\\A]B]\n"},
        {"deletion of key", kHeader + "[-HKEY_CURRENT_USER\\A]\n"},
        {"deletion of value", key + "\"v\"=-\n"},
        {"unterminated string", key + "\"v\"=\"abc\n"},
        {"unterminated name", key + "\"v=\"abc\"\n"},
        {"unknown escape", key + "\"v\"=\"a\\qb\"\n"},
        {"text after string", key + "\"v\"=\"x\" y\n"},
        {"no equals", key + "\"v\" \"x\"\n"},
        {"dword too long", key + "\"v\"=dword:123456789\n"},
        {"dword not hex", key + "\"v\"=dword:0000000g\n"},
        {"dword empty", key + "\"v\"=dword:\n"},
        {"bad hex byte", key + "\"v\"=hex:01,zz\n"},
        {"three-digit byte", key + "\"v\"=hex:001\n"},
        {"empty byte", key + "\"v\"=hex:01,,02\n"},
        {"continued past end", key + "\"v\"=hex:01,\\\n"},
        {"bad type", key + "\"v\"=hex(zz):01\n"},
        {"type too long", key + "\"v\"=hex(123456789):01\n"},
        {"unknown form", key + "\"v\"=qword:01\n"},
        {"too deep", deep},
    };
}

// Every call on the hive reports the damage, and nothing writes over the file.
TEST(registryFile, DamagedHiveGivesBadDbAndStaysUntouched) {
    // Key and handle are made while the file is still good, so the calls through the handle below
    // fail because of the hive and not because of the handle.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "A", "v", "x"), ERROR_SUCCESS);
    nvreg::Key open;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A", 0, KEY_ALL_ACCESS, open.put()), ERROR_SUCCESS);
    const std::string good = hiveText(HKEY_CURRENT_USER);
    for (const Damage& d : damagedFiles()) {
        SCOPED_TRACE(d.what);
        regtest::replaceHive(HKEY_CURRENT_USER, d.text);
        HKEY k = nullptr;
        DWORD cb = 0, cch = 8, one = 1;
        char name[8];
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A", 0, KEY_READ, &k), ERROR_BADDB);
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "New", KEY_ALL_ACCESS, &k, nullptr), ERROR_BADDB);
        EXPECT_EQ(RegQueryValueEx(open.get(), "v", nullptr, nullptr, &cb), ERROR_BADDB);
        EXPECT_EQ(RegEnumKeyEx(HKEY_CURRENT_USER, 0, name, &cch), ERROR_BADDB);
        EXPECT_EQ(RegEnumValue(open.get(), 0, name, &cch, nullptr, nullptr, nullptr), ERROR_BADDB);
        // Four bytes is the right size for REG_DWORD, so the error can't come from the size check.
        EXPECT_EQ(RegSetValueEx(open.get(), "w", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_BADDB);
        EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, "w", REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_BADDB);
        EXPECT_EQ(nvreg::setString(HKEY_CURRENT_USER, "A", "w", "1"), ERROR_BADDB);
        EXPECT_EQ(RegDeleteValue(open.get(), "v"), ERROR_BADDB);
        EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "A"), ERROR_BADDB);
        EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, nullptr), ERROR_BADDB);
        EXPECT_FALSE(nvreg::getString(HKEY_CURRENT_USER, "A", "v"));
        // Read after all the refused writes and deletes, so one that touched the file shows here.
        EXPECT_EQ(hiveText(HKEY_CURRENT_USER), d.text) << "the damaged file is left byte for byte";
        // The other hives are not concerned.
        EXPECT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, "A", "v", d.what), ERROR_SUCCESS);
        // The label differs from round to round, so a value left from an earlier round would not
        // pass.
        EXPECT_EQ(nvreg::getString(HKEY_LOCAL_MACHINE, "A", "v"), d.what);
    }
    // Once repaired, the hive and the handle opened before work again.
    regtest::replaceHive(HKEY_CURRENT_USER, good);
    // The handle was opened before the damage and needs no reopening. The raw query shows two
    // bytes because the stored string carries its terminating zero.
    EXPECT_EQ(regtest::query(open.get(), "v"), "x\0"s);
    EXPECT_EQ(nvreg::setString(HKEY_CURRENT_USER, "A", "w", "1"), ERROR_SUCCESS);
}

// Whatever a file says, reading it neither crashes nor hangs; a file that reads is written back
// without loss, and one that does not is never written over.
TEST(registryFile, MangledFilesReadCleanlyOrAreLeftAlone) {
    nvreg::Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Norvale\\M", KEY_ALL_ACCESS, k.put(), nullptr), ERROR_SUCCESS);
    std::string bin;
    // The cast wraps at 256: the last byte is 89 * 7 = 623, stored as 111. Ninety bytes make a
    // long hex value for the edits to hit.
    for (int i = 0; i < 90; ++i) bin += static_cast<char>(i * 7);
    ASSERT_EQ(RegSetValueEx(k.get(), "bin", REG_BINARY, reinterpret_cast<const BYTE*>(bin.data()), 90), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "Software\\Norvale\\M", "", "de\"fa\\ult"), ERROR_SUCCESS);
    // The line end inside this string forces the hex(1) form, so the file holds quoted, hex,
    // hex(1) and dword data before it is mangled.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "Software\\Norvale\\M\\Sub", "lines", "a\r\nb"), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setDword(HKEY_CURRENT_USER, "Software\\Norvale\\N", "n", 42), ERROR_SUCCESS);
    const std::string original = hiveText(HKEY_CURRENT_USER);
    // Characters that mean something to the parser. Two edits in three draw from here, since
    // random bytes alone would rarely produce near-valid syntax.
    const std::string syntax = "\"\\[]=,:@;-\r\n0fx(7) hexdword";

    // The seed is fixed and the standard defines this generator's output, so a failing round can
    // be repeated exactly.
    std::mt19937 rng(20240611);
    int accepted = 0;
    for (int round = 0; round < 300; ++round) {
        std::string text = original;
        int edits = 1 + static_cast<int>(rng() % 4);
        // Erasing can use up the text, and rng() % 0 is undefined, so the loop stops on an empty
        // string.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            size_t at = rng() % text.size();
            char c = (rng() % 3) ? syntax[rng() % syntax.size()] : static_cast<char>(rng() & 0xff);
            switch (rng() % 3) {
                case 0: text[at] = c; break;
                case 1: text.erase(at, 1 + rng() % 3); break;
                default: text.insert(at, 1, c); break;
            }
        }
        SCOPED_TRACE(testing::PrintToString(text));
        regtest::replaceHive(HKEY_CURRENT_USER, text);
        std::string seen = regtest::dump(HKEY_CURRENT_USER);
        if (seen.find("ERROR") != std::string::npos) {
            // 1009 is ERROR_BADDB. The exact match shows that a refused file yields no keys or
            // values before the error, so no half-read tree gets out.
            EXPECT_EQ(seen, "K \nERROR 1009\n");
            EXPECT_EQ(nvreg::setString(HKEY_CURRENT_USER, "Probe", "v", "1"), ERROR_BADDB);
            EXPECT_EQ(hiveText(HKEY_CURRENT_USER), text);
            continue;
        }
        // Counted so that the check after the loop can fail: a reader that refused every file
        // would otherwise pass.
        ++accepted;
        // Two writes rewrite the file from what was read; read again, the tree is the same.
        ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "~probe~", "v", "1"), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "~probe~"), ERROR_SUCCESS);
        regtest::reparse(HKEY_CURRENT_USER);
        EXPECT_EQ(regtest::dump(HKEY_CURRENT_USER), seen);
    }
    EXPECT_GT(accepted, 0) << "some edits (inside names and data) leave a readable file";
}

}  // namespace
