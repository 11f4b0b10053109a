// The control password: a stored hash or an older plain value, checked in constant time, set by
// zkpasswd without the password ever reaching the stored value.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "platform/registry/registry.h"
#include "programs/zelkova/base/controlpassword.h"
#include "programs/zelkova/base/regdword.h"
#include "testsupport/testsupport.h"

using namespace zelkova;

TEST(ControlPassword, HashAndPlainValuesAgainstTypedTexts) {
    const std::optional<std::string> hash = HashControlPassword("Line-7 s3cret");
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->rfind("$y$", 0), 0u) << *hash;
    EXPECT_EQ(hash->find("s3cret"), std::string::npos);
    struct Case {
        std::string stored, typed;
        bool matches;
    } cases[] = {
        {*hash, "Line-7 s3cret", true},  {*hash, "line-7 s3cret", false}, {*hash, "Line-7 s3cret ", false},
        {*hash, "", false},              {"plain", "plain", true},        {"plain", "Plain", false},
        {"plain", "plai", false},        {"plain", "plainx", false},      {"", "", false},
        {"$y$broken", "x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ControlPasswordMatches(c.stored, c.typed), c.matches) << c.typed;
    EXPECT_TRUE(ControlPasswordIsEmpty(""));
    EXPECT_FALSE(ControlPasswordIsEmpty(*hash));
    // A fresh salt each time.
    EXPECT_NE(HashControlPassword("Line-7 s3cret"), hash);
}

TEST(ControlPassword, ConstantTimeCompareFoldsInTheLength) {
    EXPECT_TRUE(EqualInConstantTime("", ""));
    EXPECT_TRUE(EqualInConstantTime("abc", "abc"));
    EXPECT_FALSE(EqualInConstantTime("abc", "abd"));
    EXPECT_FALSE(EqualInConstantTime("abc", "ab"));
    EXPECT_FALSE(EqualInConstantTime(std::string("a\0", 2), "a"));
}

namespace {

int runZkpasswd(const std::string& args, const std::string& input) {
    const std::string cmd = "printf '%b' '" + input + "' | '" + testsupport::binDir() + "/zkpasswd' " + args +
                            " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string storedValue() {
    return nvreg::getString(HKEY_LOCAL_MACHINE, kMachineKey, "ZelkovaPassword").value_or("<none>");
}

}  // namespace

TEST(ControlPassword, ZkpasswdStoresASaltedHashAndClearsIt) {
    ASSERT_EQ(runZkpasswd("--stdin", "Line-7 s3cret\\n"), 0);
    const std::string first = storedValue();
    EXPECT_TRUE(ControlPasswordMatches(first, "Line-7 s3cret")) << first;
    EXPECT_EQ(first.find("s3cret"), std::string::npos);
    ASSERT_EQ(runZkpasswd("--stdin", "Line-7 s3cret\\n"), 0);
    EXPECT_NE(storedValue(), first);
    EXPECT_TRUE(ControlPasswordMatches(storedValue(), "Line-7 s3cret"));
    // Nothing of the password in the hive file.
    std::FILE* f = std::fopen(nvreg::hiveFile(HKEY_LOCAL_MACHINE).c_str(), "rb");
    ASSERT_TRUE(f);
    std::string hive(1 << 16, '\0');
    hive.resize(std::fread(hive.data(), 1, hive.size(), f));
    std::fclose(f);
    EXPECT_EQ(hive.find("s3cret"), std::string::npos);

    EXPECT_EQ(runZkpasswd("--stdin", "\\n"), 1);  // an empty password is refused
    EXPECT_TRUE(ControlPasswordMatches(storedValue(), "Line-7 s3cret"));
    EXPECT_EQ(runZkpasswd("--clear", ""), 0);
    EXPECT_EQ(storedValue(), "<none>");
    EXPECT_EQ(runZkpasswd("--bogus", ""), 2);
    EXPECT_EQ(runZkpasswd("--help", ""), 0);
}
