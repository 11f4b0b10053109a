// The Win32-style calls: data of every type kept exactly, names without regard to case, order
// of creation, deletes, refused names and handles.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_testing.h"
#include "testsupport/testsupport.h"

using regtest::query;
using namespace std::string_literals;

namespace {

// Uses EXPECT because ASSERT needs a function returning void; on failure the caller gets a null
// handle. The caller owns the handle and has to close it, mostly by putting it in an nvreg::Key.
HKEY create(HKEY root, const char* path, DWORD* disposition = nullptr) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyEx(root, path, KEY_ALL_ACCESS, &k, disposition), ERROR_SUCCESS) << path;
    return k;
}

// Passes exactly the bytes of the string and counts no terminating zero unless the literal
// contains one: "default" gives 7 bytes, "text\0"s gives 5.
LONG set(HKEY k, const char* name, DWORD type, const std::string& data) {
    return RegSetValueEx(k, name, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
}

std::string fileText() { return testsupport::readFile(nvreg::hiveFile(HKEY_CURRENT_USER)); }

// Wraps after 255: 300 bytes are 0 to 255 followed by 0 to 43, so every byte value occurs.
std::string bytes0To255(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(i & 0xff);
    return s;
}

// The two data fields differ only where a string was given without a zero at its end.
struct TypeCase {
    const char* name;
    DWORD type;
    std::string given;     // as passed to RegSetValueEx
    std::string returned;  // as RegQueryValueEx hands it back
};

// Strings get a zero only if their last byte is not one already: "hello" comes back as 6 bytes, an
// empty string as 1, and "ab" with two zeros stays at 4. Other types come back unchanged. The
// value named "@" must stay apart from the default value, whose name is empty but which the file
// writes as @.
const TypeCase kTypeCases[] = {
    {"plain", REG_SZ, "hello\0"s, "hello\0"s},
    {"no zero counted", REG_SZ, "hello"s, "hello\0"s},
    {"empty", REG_SZ, ""s, "\0"s},
    {"quote and backslash", REG_SZ, "C:\\dir\\\"q\"\\\0"s, "C:\\dir\\\"q\"\\\0"s},
    {"trailing backslash", REG_SZ, "C:\\\\"s, "C:\\\\\0"s},
    {"line ends and controls", REG_SZ, "a\r\nb\tc\x01\x7f"s, "a\r\nb\tc\x01\x7f\0"s},
    {"8-bit text", REG_SZ, "\xe4\xf6\xfc\xdf\xff\x80"s, "\xe4\xf6\xfc\xdf\xff\x80\0"s},
    {"inner zero", REG_SZ, "a\0b\0"s, "a\0b\0"s},
    {"two zeros at end", REG_SZ, "ab\0\0"s, "ab\0\0"s},
    {"expand", REG_EXPAND_SZ, "%TEMP%\\x\0"s, "%TEMP%\\x\0"s},
    {"binary", REG_BINARY, bytes0To255(300), bytes0To255(300)},
    {"binary empty", REG_BINARY, ""s, ""s},
    {"dword", REG_DWORD, "\x0a\0\0\0"s, "\x0a\0\0\0"s},
    {"dword high", REG_DWORD, "\xff\xfe\xfd\xfc"s, "\xff\xfe\xfd\xfc"s},
    {"multi", REG_MULTI_SZ, "a\0bc\0\0"s, "a\0bc\0\0"s},
    {"none", REG_NONE, "xyz"s, "xyz"s},
    {"qword", 11, "\x01\x02\x03\x04\x05\x06\x07\x08"s, "\x01\x02\x03\x04\x05\x06\x07\x08"s},
    {"", REG_SZ, "the default\0"s, "the default\0"s},
    {"@", REG_SZ, "not the default"s, "not the default\0"s},
    {"na\"me\\ [x]=y", REG_DWORD, "\x07\0\0\0"s, "\x07\0\0\0"s},
};

void expectAllTypes(HKEY k, const char* when) {
    for (const TypeCase& c : kTypeCases) {
        DWORD type = 0;
        // Starts at -1, which is not ERROR_SUCCESS, so a query that never sets it fails the check.
        LONG rc = -1;
        std::string got = query(k, c.name, &type, &rc);
        EXPECT_EQ(rc, ERROR_SUCCESS) << when << ": " << c.name;
        EXPECT_EQ(type, c.type) << when << ": " << c.name;
        // Compared as hex so that a failure shows zeros and control bytes in readable form.
        EXPECT_EQ(regtest::hex(got), regtest::hex(c.returned)) << when << ": " << c.name;
    }
}

TEST(registryValues, EveryTypeAndTheDefaultValueComeBackExactly) {
    // The same handle serves all three passes, so it must go on working after the hive has been
    // parsed anew.
    nvreg::Key k(create(HKEY_CURRENT_USER, "SOFTWARE\\Norvale\\Types"));
    for (const TypeCase& c : kTypeCases) ASSERT_EQ(set(k.get(), c.name, c.type, c.given), ERROR_SUCCESS) << c.name;
    expectAllTypes(k.get(), "same process");
    regtest::reparse(HKEY_CURRENT_USER);
    expectAllTypes(k.get(), "parsed from the file");
    // A further write rewrites the whole file from what was parsed.
    ASSERT_EQ(nvreg::setDword(HKEY_CURRENT_USER, "SOFTWARE\\Norvale", "other", 1), ERROR_SUCCESS);
    regtest::reparse(HKEY_CURRENT_USER);
    expectAllTypes(k.get(), "written again");
    // A null name is the default value too.
    EXPECT_EQ(query(k.get(), nullptr), "the default\0"s);
}

TEST(registryValues, HiveFileHasTheRegeditExportForm) {
    nvreg::Key k(create(HKEY_CURRENT_USER, "SOFTWARE\\Norvale"));
    // Given without a zero while "Name" below is given with one; both must appear as plain quoted
    // text with no trace of the difference.
    ASSERT_EQ(set(k.get(), "", REG_SZ, "default"), ERROR_SUCCESS);
    ASSERT_EQ(set(k.get(), "Name", REG_SZ, "text\0"s), ERROR_SUCCESS);
    ASSERT_EQ(set(k.get(), "Path", REG_SZ, "C:\\a \"b\""), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setDword(HKEY_CURRENT_USER, "SOFTWARE\\Norvale", "Count", 10), ERROR_SUCCESS);
    ASSERT_EQ(set(k.get(), "Blob", REG_BINARY, "\x01\x02\xff"s), ERROR_SUCCESS);
    // A quoted string has to fit on one line, so text with a line end is written as hex(1) bytes,
    // its terminating zero included: 61,0d,0a,62,00.
    ASSERT_EQ(set(k.get(), "Lines", REG_SZ, "a\r\nb"s), ERROR_SUCCESS);
    ASSERT_EQ(set(k.get(), "Expand", REG_EXPAND_SZ, "%A%\0"s), ERROR_SUCCESS);
    ASSERT_EQ(set(k.get(), "Multi", REG_MULTI_SZ, "a\0b\0\0"s), ERROR_SUCCESS);
    // 8-bit characters go into the file as they are, neither escaped nor converted.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "SOFTWARE\\Norvale\\Sub Key", "x", "\xe9t\xe9"), ERROR_SUCCESS);
    // Sections come parent first, and SOFTWARE gets one though it holds no value. The root has no
    // values and so no section. Numbers are eight hex digits: 10 is 0000000a.
    EXPECT_EQ(fileText(),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE]\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Norvale]\n"
              "@=\"default\"\n"
              "\"Name\"=\"text\"\n"
              "\"Path\"=\"C:\\\\a \\\"b\\\"\"\n"
              "\"Count\"=dword:0000000a\n"
              "\"Blob\"=hex:01,02,ff\n"
              "\"Lines\"=hex(1):61,0d,0a,62,00\n"
              "\"Expand\"=hex(2):25,41,25,00\n"
              "\"Multi\"=hex(7):61,00,62,00,00\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Norvale\\Sub Key]\n"
              "\"x\"=\"\xe9t\xe9\"\n"
              "\n");
    // Each hive is a file of its own.
    EXPECT_NE(nvreg::hiveFile(HKEY_CURRENT_USER), nvreg::hiveFile(HKEY_LOCAL_MACHINE));
    EXPECT_NE(nvreg::hiveFile(HKEY_CLASSES_ROOT), nvreg::hiveFile(HKEY_LOCAL_MACHINE));
    // The same path in another hive must not see the value.
    EXPECT_FALSE(nvreg::getString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "Name"));
}

TEST(registryValues, WriteReplacesFileWithPrivateModeAndLeavesNoTemporary) {
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, "A", "v", "1"), ERROR_SUCCESS);
    std::string path = nvreg::hiveFile(HKEY_LOCAL_MACHINE);
    // The inode shows how the write was done: renaming a new file over the old one changes it,
    // while writing in place would keep it. Readers thus find either the old or the new content,
    // never half of one.
    struct stat before, after, lock;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, "A", "v", "2"), ERROR_SUCCESS);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "the file is replaced, not rewritten in place";
    // The mask drops the file type bits, leaving the permissions: read and write for the owner
    // only.
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    // The lock file stays beside the hive after the write; only the temporary file must be gone.
    ASSERT_EQ(stat((path + ".lock").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 0777, 0600u);
    EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
}

TEST(registryValues, QueryFollowsWin32SizeRules) {
    nvreg::Key k(create(HKEY_CURRENT_USER, "Q"));
    ASSERT_EQ(set(k.get(), "s", REG_SZ, "abc"), ERROR_SUCCESS);
    DWORD type = 0, cb = 0;
    // With no buffer the call reports type and size and succeeds although cb came in as 0. This is
    // how a caller learns how much to allocate.
    EXPECT_EQ(RegQueryValueEx(k.get(), "s", &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(cb, 4u) << "the terminating zero is counted";
    // With all outputs null the call just tells whether the value exists.
    EXPECT_EQ(RegQueryValueEx(k.get(), "s", nullptr, nullptr, nullptr), ERROR_SUCCESS);

    // Filled with a marker so that a partial copy into a short buffer would show.
    BYTE buf[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    // One byte short of the four needed. The call fails but sets cb to 4, so the caller can retry
    // with the right size.
    cb = 3;
    EXPECT_EQ(RegQueryValueEx(k.get(), "s", &type, buf, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 4u);
    EXPECT_EQ(buf[0], '#') << "nothing written on ERROR_MORE_DATA";
    // Larger than needed, to check that cb comes back as the size of the data and not of the
    // buffer.
    cb = sizeof buf;
    EXPECT_EQ(RegQueryValueEx(k.get(), "s", &type, buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abc\0"s);
    // A buffer without a size can't be bounded, so it is refused even though the value exists.
    EXPECT_EQ(RegQueryValueEx(k.get(), "s", &type, buf, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(k.get(), "missing", &type, buf, &cb), ERROR_FILE_NOT_FOUND);

    DWORD d = 5;
    // REG_DWORD takes exactly four bytes: three and eight are both refused, and "d" is not created
    // by either call.
    EXPECT_EQ(RegSetValueEx(k.get(), "d", REG_DWORD, reinterpret_cast<BYTE*>(&d), 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(k.get(), "d", REG_DWORD, reinterpret_cast<BYTE*>(&d), 8), ERROR_INVALID_PARAMETER);
    // A null pointer is refused when the count says there is data behind it.
    EXPECT_EQ(RegSetValueEx(k.get(), "d", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(k.get(), "d", REG_DWORD, reinterpret_cast<BYTE*>(&d), 4), ERROR_SUCCESS);
    EXPECT_EQ(nvreg::getDword(HKEY_CURRENT_USER, "Q", "d"), 5u);
    EXPECT_FALSE(nvreg::getDword(HKEY_CURRENT_USER, "Q", "s")) << "a string is not a number";
    EXPECT_FALSE(nvreg::getString(HKEY_CURRENT_USER, "Q", "d")) << "a number is not a string";
    EXPECT_FALSE(nvreg::getString(HKEY_CURRENT_USER, "Q\\Missing", "s"));

    // Starts as a non-null value so that the check below proves a failed open sets the handle to
    // null.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "No\\Such", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
}

TEST(registryValues, ConvenienceCallsKeepStringsByteForByte) {
    // 18 bytes with a line end, an inner zero and 0xff. The s suffix keeps what follows the zero,
    // and getString must return all of it without the terminating zero that is stored.
    const std::string text = "line1\r\nline2\0tail\xff"s;
    // Creates C and D in one call, and stores the text as the default value of D.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "C\\D", "", text), ERROR_SUCCESS);
    regtest::reparse(HKEY_CURRENT_USER);
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, "C\\D", ""), text);
    ASSERT_EQ(nvreg::setDword(HKEY_CURRENT_USER, "C", "n", 0xdeadbeef), ERROR_SUCCESS);
    EXPECT_EQ(nvreg::getDword(HKEY_CURRENT_USER, "c", "N"), 0xdeadbeefu);
    EXPECT_EQ(nvreg::subKeys(HKEY_CURRENT_USER, "C"), std::vector<std::string>{"D"});
    // Only C's own value is listed; the default value set above belongs to D.
    EXPECT_EQ(nvreg::valueNames(HKEY_CURRENT_USER, "C"), std::vector<std::string>{"n"});
    // A missing key gives an empty list, so this call can't tell it from a key without subkeys.
    EXPECT_TRUE(nvreg::subKeys(HKEY_CURRENT_USER, "Nope").empty());
}

TEST(registryNames, CompareWithoutCaseAndKeepTheirFirstSpelling) {
    DWORD disp = 0;
    nvreg::Key a(create(HKEY_CURRENT_USER, "Software\\Norvale\\Reader", &disp));
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    // Differs from the first path only in case, so it must open the same key. Handles a and b then
    // name one key, and "SPEED" set through b overwrites "Speed" set through a.
    nvreg::Key b(create(HKEY_CURRENT_USER, "SOFTWARE\\NORVALE\\reader", &disp));
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(set(a.get(), "Speed", REG_SZ, "1"), ERROR_SUCCESS);
    ASSERT_EQ(set(b.get(), "SPEED", REG_SZ, "2"), ERROR_SUCCESS);
    // The first pass looks at the tree as built by the calls, the second at the one parsed from
    // the file, so the first spelling must survive the file too.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(nvreg::subKeys(HKEY_CURRENT_USER, "software"), std::vector<std::string>{"Norvale"});
        EXPECT_EQ(nvreg::subKeys(HKEY_CURRENT_USER, ""), std::vector<std::string>{"Software"});
        EXPECT_EQ(nvreg::valueNames(HKEY_CURRENT_USER, "software\\norvale\\READER"), std::vector<std::string>{"Speed"});
        EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, "Software\\Norvale\\Reader", "speed"), "2");
        regtest::reparse(HKEY_CURRENT_USER);
    }
    // Only ASCII letters fold: 8-bit letters are distinct bytes.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "L\\\xc4", "v", "upper"), ERROR_SUCCESS);
    // 0xc4 and 0xe4 differ by 0x20, just as 'A' (0x41) and 'a' (0x61) do. A fold that took them
    // for letters would merge the two keys, and the count below would be 1.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "L\\\xe4", "v", "lower"), ERROR_SUCCESS);
    EXPECT_EQ(nvreg::subKeys(HKEY_CURRENT_USER, "L").size(), 2u);
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, "l\\\xc4", "V"), "upper");
}

TEST(registryNames, EnumerationFollowsOrderOfCreation) {
    // Creation order here is neither alphabetical nor reversed, so a sorted listing can't pass by
    // chance.
    for (const char* k : {"zeta", "alpha", "Mid"})
        ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, std::string("O\\") + k, "x", k), ERROR_SUCCESS);
    // The default value is set third and must be listed third; it gets no special place at the
    // front.
    for (const char* v : {"z", "a", "", "m"}) ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "O", v, v), ERROR_SUCCESS);
    const std::vector<std::string> keys{"zeta", "alpha", "Mid"};
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(nvreg::subKeys(HKEY_CURRENT_USER, "O"), keys);
        EXPECT_EQ(nvreg::valueNames(HKEY_CURRENT_USER, "O"), (std::vector<std::string>{"z", "a", "", "m"}));
        regtest::reparse(HKEY_CURRENT_USER);
    }
    std::string text = fileText();
    // The closing bracket in the search text makes it match the key's own section line.
    EXPECT_LT(text.find("\\O\\zeta]"), text.find("\\O\\alpha]"));
    EXPECT_LT(text.find("\\O\\alpha]"), text.find("\\O\\Mid]"));

    // A changed value keeps its place; a value made anew goes last.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "O", "A", "changed"), ERROR_SUCCESS);
    nvreg::Key o;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "O", 0, KEY_ALL_ACCESS, o.put()), ERROR_SUCCESS);
    // "z" was first in the list. Deleting it and setting it again moves it to the end, while "a",
    // changed through the name "A", keeps both its place and its spelling.
    ASSERT_EQ(RegDeleteValue(o.get(), "Z"), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "O", "z", "again"), ERROR_SUCCESS);
    EXPECT_EQ(nvreg::valueNames(HKEY_CURRENT_USER, "O"), (std::vector<std::string>{"a", "", "m", "z"}));

    // Index-based enumeration with a short buffer.
    char name[3];
    // On input cch is the buffer size with room for the zero: 3 is too small, as "alpha" needs 6.
    // On return it is 5, so a caller must add one before allocating.
    DWORD cch = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(o.get(), 1, name, &cch), ERROR_MORE_DATA);
    EXPECT_EQ(cch, 5u) << "the length the name needs, without its zero";
    char big[16];
    // The call overwrites cch with the length of the name, so it has to be set again before each
    // call.
    cch = sizeof big;
    EXPECT_EQ(RegEnumKeyEx(o.get(), 1, big, &cch), ERROR_SUCCESS);
    EXPECT_EQ(std::string(big), "alpha");
    EXPECT_EQ(cch, 5u);
    cch = sizeof big;
    // Three subkeys have the indexes 0 to 2, so 3 is the first one past the end, which is how a
    // loop over the keys stops.
    EXPECT_EQ(RegEnumKeyEx(o.get(), 3, big, &cch), ERROR_NO_MORE_ITEMS);
    DWORD type = 0, cb = 0;
    cch = sizeof big;
    EXPECT_EQ(RegEnumValue(o.get(), 0, big, &cch, &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::string(big), "a");
    EXPECT_EQ(type, REG_SZ);
    // "changed" is 7 characters and its terminating zero makes 8 bytes.
    EXPECT_EQ(cb, 8u);
    BYTE small[2];
    cb = sizeof small;
    cch = sizeof big;
    // Here the name fits and only the data does not; cb still reports the full 8 bytes.
    EXPECT_EQ(RegEnumValue(o.get(), 0, big, &cch, &type, small, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, 8u);
    cch = sizeof big;
    EXPECT_EQ(RegEnumValue(o.get(), 4, big, &cch, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST(registryDelete, KeysTreesAndValues) {
    // Setting a value creates the missing parents, so T, T\A and their subkeys all come from these
    // four paths.
    for (const char* p : {"T\\A\\B", "T\\A\\C", "T\\D", "Keep"})
        ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, p, "v", p), ERROR_SUCCESS);
    // RegDeleteKey takes only a key without subkeys, and T\A still has B and C. RegDeleteTree
    // below has no such limit.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "T\\A"), ERROR_KEY_HAS_CHILDREN);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "t\\a\\b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "T\\A\\B"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(nvreg::subKeys(HKEY_CURRENT_USER, "T\\A"), std::vector<std::string>{"C"});
    // Null and the empty string differ here: null is a bad argument, while "" names the key of the
    // handle itself, which for a root may not be deleted.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED) << "a hive's root stays";

    // With a subkey named, the subkey itself goes along with all below it, so the second call
    // finds nothing.
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "T"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "T"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(nvreg::subKeys(HKEY_CURRENT_USER, ""), std::vector<std::string>{"Keep"});
    regtest::reparse(HKEY_CURRENT_USER);
    // A section line for T or a key below it would contain this text, so its absence shows that
    // the delete reached the file.
    EXPECT_EQ(fileText().find("\\T"), std::string::npos);
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, "Keep", "v"), "Keep");

    // With no subkey, RegDeleteTree empties the key and keeps it; RegDeleteKey "" removes it.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "Keep\\Child", "", "c"), ERROR_SUCCESS);
    nvreg::Key keep;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Keep", 0, KEY_ALL_ACCESS, keep.put()), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(keep.get(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(nvreg::subKeys(HKEY_CURRENT_USER, "Keep").empty());
    // The key's own value goes as well as its subkeys, though the key itself stays in the list.
    EXPECT_TRUE(nvreg::valueNames(HKEY_CURRENT_USER, "Keep").empty());
    EXPECT_EQ(nvreg::subKeys(HKEY_CURRENT_USER, ""), std::vector<std::string>{"Keep"});
    // The empty path means the key behind the handle. It has no subkeys by now, which this call
    // requires.
    EXPECT_EQ(RegDeleteKey(keep.get(), ""), ERROR_SUCCESS);
    EXPECT_TRUE(nvreg::subKeys(HKEY_CURRENT_USER, "").empty());

    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "V", "", "default"), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "V", "x", "1"), ERROR_SUCCESS);
    nvreg::Key v;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "V", 0, KEY_ALL_ACCESS, v.put()), ERROR_SUCCESS);
    // Deletes through a name in other case, so the same value is already gone at the next call.
    EXPECT_EQ(RegDeleteValue(v.get(), "X"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(v.get(), "x"), ERROR_FILE_NOT_FOUND);
    // A null name deletes the default value, just as it reads it in a query.
    EXPECT_EQ(RegDeleteValue(v.get(), nullptr), ERROR_SUCCESS);
    regtest::reparse(HKEY_CURRENT_USER);
    EXPECT_TRUE(nvreg::valueNames(HKEY_CURRENT_USER, "V").empty());
}

TEST(registryDelete, HandleOfDeletedKeyReportsKeyDeleted) {
    // A plain holder that closes nothing, which leaves the checked RegCloseKey at the end as the
    // only close of this handle.
    struct Raw { HKEY k; HKEY get() const { return k; } } h{create(HKEY_CURRENT_USER, "A\\B")};
    ASSERT_EQ(set(h.get(), "v", REG_SZ, "1"), ERROR_SUCCESS);
    // Only A is named, but B goes with it, so the handle of a key deleted as part of a tree has to
    // notice too.
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "A"), ERROR_SUCCESS);
    DWORD cb = 0;
    char name[16];
    DWORD cch = sizeof name;
    HKEY sub = nullptr;
    EXPECT_EQ(RegQueryValueEx(h.get(), "v", nullptr, nullptr, &cb), ERROR_KEY_DELETED);
    EXPECT_EQ(set(h.get(), "v", REG_SZ, "2"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyEx(h.get(), "C", KEY_ALL_ACCESS, &sub, nullptr), ERROR_KEY_DELETED);
    // The empty path asks for the handle's own key again, and even that must not bring it back.
    EXPECT_EQ(RegOpenKeyEx(h.get(), "", 0, KEY_READ, &sub), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyEx(h.get(), 0, name, &cch), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumValue(h.get(), 0, name, &cch, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteValue(h.get(), "v"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteTree(h.get(), nullptr), ERROR_KEY_DELETED);
    EXPECT_TRUE(nvreg::subKeys(HKEY_CURRENT_USER, "").empty()) << "nothing was made again";
    // The key is gone but the handle is still valid and has to be closed: ERROR_KEY_DELETED is not
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegCloseKey(h.get()), ERROR_SUCCESS);
}

TEST(registryNames, NamesTheFileCannotHoldAreRefused) {
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "Ok", "v", "1"), ERROR_SUCCESS);
    const std::string before = fileText();
    // A closing bracket or a line end would break the section line in the file. The other entries
    // contain an empty part, from a backslash that is doubled, leading or trailing.
    const char* const badKeys[] = {"a]b", "a\rb", "a\nb", "a\\\\b", "\\a", "a\\", "\\", "Ok\\x]"};
    for (const char* bad : badKeys) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, bad, KEY_ALL_ACCESS, &k, nullptr), ERROR_INVALID_PARAMETER) << bad;
        // The name is checked before the lookup, so a bad path gives ERROR_INVALID_PARAMETER and
        // not ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, bad, 0, KEY_READ, &k), ERROR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(nvreg::setString(HKEY_CURRENT_USER, bad, "v", "x"), ERROR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, bad), ERROR_INVALID_PARAMETER) << bad;
    }
    // Value names are held to less than key names: they stand in escaped quotes, so only line ends
    // are refused, and the odd name below may contain both brackets.
    for (const char* bad : {"a\nb", "a\r", "\n"}) {
        EXPECT_EQ(nvreg::setString(HKEY_CURRENT_USER, "Ok", bad, "x"), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(nvreg::setDword(HKEY_CURRENT_USER, "Ok", bad, 1), ERROR_INVALID_PARAMETER);
    }
    // The file must be identical, so not even the valid first parts of a refused path, such as the
    // "a" of "a\\b]", were created and saved.
    EXPECT_EQ(fileText(), before);

    // Names with the characters that the form escapes or that look like its syntax are fine.
    const std::string oddKey = "[x \"q\" =@;", oddValue = "[x]\\ \"q\" =@;\t";
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, "Ok\\" + oddKey, oddValue, oddValue), ERROR_SUCCESS);
    regtest::reparse(HKEY_CURRENT_USER);
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, "Ok\\" + oddKey, oddValue), oddValue);

    // Depth is bounded.
    std::string deep = "k";
    // One "k" plus 511 more makes 512 levels, the deepest path allowed. The root does not count,
    // and the 513th level is refused.
    for (size_t i = 1; i < 512; ++i) deep += "\\k";
    EXPECT_EQ(nvreg::setString(HKEY_CURRENT_USER, deep, "v", "deep"), ERROR_SUCCESS);
    EXPECT_EQ(nvreg::setString(HKEY_CURRENT_USER, deep + "\\k", "v", "x"), ERROR_INVALID_PARAMETER);
    regtest::reparse(HKEY_CURRENT_USER);
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, deep, "v"), "deep");
}

TEST(registryHandles, NullClosedAndMadeUpHandlesAreRefused) {
    // Its address looks like a handle but points to an int, so a handle has to be checked before
    // anything is read through it.
    int notAKey = 0;
    HKEY closed = create(HKEY_CURRENT_USER, "H");
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    for (HKEY bad : {HKEY(nullptr), closed, reinterpret_cast<HKEY>(&notAKey)}) {
        HKEY out = nullptr;
        DWORD cb = 0, cch = 4;
        char name[4];
        BYTE b = 0;
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyEx(bad, "H", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCreateKeyEx(bad, "H", KEY_ALL_ACCESS, &out, nullptr), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueEx(bad, "v", nullptr, nullptr, &cb), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegSetValueEx(bad, "v", REG_BINARY, &b, 1), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValue(bad, "v"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteKey(bad, "H"), ERROR_INVALID_HANDLE);
        // With a good handle a null subkey gives ERROR_INVALID_PARAMETER; the handle error here
        // shows that the handle is checked first.
        EXPECT_EQ(RegDeleteKey(bad, nullptr), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteTree(bad, "H"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumKeyEx(bad, 0, name, &cch), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumValue(bad, 0, name, &cch, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(nvreg::getString(bad, "H", "v"));
        EXPECT_EQ(nvreg::setString(bad, "H", "v", "x"), ERROR_INVALID_HANDLE);
        // There is no error code to return, so a bad handle gives an empty path.
        EXPECT_EQ(nvreg::hiveFile(bad), "");
    }
    // Closing a predefined root does nothing.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}) {
        EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
        // The write after the close shows that a root stays usable, so code that closes whatever
        // handle it was given does no harm to later callers.
        EXPECT_EQ(nvreg::setString(root, "After Close", "v", "x"), ERROR_SUCCESS);
        EXPECT_EQ(nvreg::getString(root, "after close", "V"), "x");
    }
    // An opened key names its hive.
    nvreg::Key k(create(HKEY_CLASSES_ROOT, "CLSID"));
    // Any open key leads to the file of the root it was opened under.
    EXPECT_EQ(nvreg::hiveFile(k.get()), nvreg::hiveFile(HKEY_CLASSES_ROOT));
    EXPECT_NE(nvreg::hiveFile(HKEY_CLASSES_ROOT).find("HKEY_CLASSES_ROOT.reg"), std::string::npos);
}

}  // namespace
