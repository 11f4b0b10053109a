// The hives decide which library a class loads, so the registry reads only what this user alone
// can change: a registry folder or hive file that another account owns or may write is refused
// (ERROR_ACCESS_DENIED, a line on stderr), nothing of it is read and nothing is written there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_testing.h"
#include "testsupport/testsupport.h"

namespace {

const char* const kClassKey = "CLSID\\{6C0F3F10-2B61-4B9B-9A51-0D1C9E7E0003}\\InprocServer32";
const char* const kUserKey = "SOFTWARE\\Norvale\\Zelkova";

// Points the registry at a fresh folder of its own for the life of the object, so each case
// starts from nothing and its refusal is reported afresh.
class OwnRegistry {
public:
    OwnRegistry() {
        if (const char* saved = std::getenv("NORVALE_REGISTRY_DIR")) m_saved = saved;
        ::setenv("NORVALE_REGISTRY_DIR", m_dir.path().c_str(), 1);
    }
    ~OwnRegistry() {
        ::chmod(m_dir.path().c_str(), 0700);  // so the folder can be removed whatever a case did
        if (m_saved.empty()) ::unsetenv("NORVALE_REGISTRY_DIR");
        else ::setenv("NORVALE_REGISTRY_DIR", m_saved.c_str(), 1);
    }
    OwnRegistry(const OwnRegistry&) = delete;
    OwnRegistry& operator=(const OwnRegistry&) = delete;
    const std::string& dir() const { return m_dir.path(); }

private:
    std::string m_saved;
    testsupport::TempDir m_dir;
};

struct Opening {
    const char* name;
    bool needsRoot;                                 // chown to another account needs privilege
    std::function<int(const std::string& dir)> open;  // opens the registry to others; 0 on success
    std::function<int(const std::string& dir)> close;
    const char* reason;                             // what the stderr line says
};

std::string hive(const std::string& dir, const char* name) { return dir + "/" + name + ".reg"; }

const Opening kOpenings[] = {
    {"FolderWritableByGroup", false, [](const std::string& d) { return ::chmod(d.c_str(), 0770); },
     [](const std::string& d) { return ::chmod(d.c_str(), 0700); }, "other accounts may write it (mode 0770)"},
    {"FolderWritableByAll", false, [](const std::string& d) { return ::chmod(d.c_str(), 0757); },
     [](const std::string& d) { return ::chmod(d.c_str(), 0700); }, "other accounts may write it (mode 0757)"},
    {"HiveWritableByGroup", false,
     [](const std::string& d) {
         return ::chmod(hive(d, "HKEY_CLASSES_ROOT").c_str(), 0620) | ::chmod(hive(d, "HKEY_CURRENT_USER").c_str(), 0620);
     },
     [](const std::string& d) {
         return ::chmod(hive(d, "HKEY_CLASSES_ROOT").c_str(), 0600) | ::chmod(hive(d, "HKEY_CURRENT_USER").c_str(), 0600);
     },
     "other accounts may write it (mode 0620)"},
    {"HiveWritableByAll", false,
     [](const std::string& d) {
         return ::chmod(hive(d, "HKEY_CLASSES_ROOT").c_str(), 0646) | ::chmod(hive(d, "HKEY_CURRENT_USER").c_str(), 0646);
     },
     [](const std::string& d) {
         return ::chmod(hive(d, "HKEY_CLASSES_ROOT").c_str(), 0600) | ::chmod(hive(d, "HKEY_CURRENT_USER").c_str(), 0600);
     },
     "other accounts may write it (mode 0646)"},
    {"HiveOfAnotherAccount", true,
     [](const std::string& d) {
         return ::chown(hive(d, "HKEY_CLASSES_ROOT").c_str(), 65534, 65534) |
                ::chown(hive(d, "HKEY_CURRENT_USER").c_str(), 65534, 65534);
     },
     [](const std::string& d) {
         return ::chown(hive(d, "HKEY_CLASSES_ROOT").c_str(), ::geteuid(), ::getegid()) |
                ::chown(hive(d, "HKEY_CURRENT_USER").c_str(), ::geteuid(), ::getegid());
     },
     "it belongs to another account (uid 65534)"},
};

void PrintTo(const Opening& o, std::ostream* os) { *os << o.name; }

class Refused : public ::testing::TestWithParam<Opening> {};

TEST_P(Refused, NothingIsReadNorWrittenUntilClosedAgain) {
    const Opening& o = GetParam();
    if (o.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "giving a file to another account needs root";
    OwnRegistry registry;
    ASSERT_EQ(nvreg::setString(HKEY_CLASSES_ROOT, kClassKey, "", "/usr/lib/libgood.so"), ERROR_SUCCESS);
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kUserKey, "Mode", "fast"), ERROR_SUCCESS);
    // Read once while trusted, so a cached hive must not answer afterwards.
    ASSERT_EQ(nvreg::getString(HKEY_CLASSES_ROOT, kClassKey, ""), "/usr/lib/libgood.so");
    const std::string before = testsupport::readFile(hive(registry.dir(), "HKEY_CLASSES_ROOT"));

    ASSERT_EQ(o.open(registry.dir()), 0);
    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, kClassKey, 0, KEY_QUERY_VALUE, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(nvreg::getString(HKEY_CLASSES_ROOT, kClassKey, ""), std::nullopt) << "the class's module is not named";
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, kUserKey, "Mode"), std::nullopt);
    DWORD cch = 64;
    char name[64];
    EXPECT_EQ(RegEnumKeyEx(HKEY_CLASSES_ROOT, 0, name, &cch), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "Other", KEY_ALL_ACCESS, &key, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(nvreg::setString(HKEY_CLASSES_ROOT, kClassKey, "", "/tmp/libevil.so"), ERROR_ACCESS_DENIED);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("registry: refusing "), std::string::npos) << said;
    EXPECT_NE(said.find(o.reason), std::string::npos) << said;

    ASSERT_EQ(o.close(registry.dir()), 0);
    EXPECT_EQ(testsupport::readFile(hive(registry.dir(), "HKEY_CLASSES_ROOT")), before) << "a refused hive is never written";
    EXPECT_EQ(nvreg::getString(HKEY_CLASSES_ROOT, kClassKey, ""), "/usr/lib/libgood.so");
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, kUserKey, "Mode"), "fast");
}

INSTANTIATE_TEST_SUITE_P(RegistryOwnership, Refused, ::testing::ValuesIn(kOpenings),
                         [](const ::testing::TestParamInfo<Opening>& info) { return std::string(info.param.name); });

// Reading a hive that others may read (but not write) is fine: only writing is a way in.
TEST(RegistryOwnership, HiveReadableByOthersIsRead) {
    OwnRegistry registry;
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kUserKey, "Mode", "fast"), ERROR_SUCCESS);
    ASSERT_EQ(::chmod(registry.dir().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(hive(registry.dir(), "HKEY_CURRENT_USER").c_str(), 0644), 0);
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, kUserKey, "Mode"), "fast");
    EXPECT_EQ(nvreg::setString(HKEY_CURRENT_USER, kUserKey, "Mode", "slow"), ERROR_SUCCESS);
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, kUserKey, "Mode"), "slow");
}

}  // namespace
