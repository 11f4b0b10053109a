// Machine-wide 32-bit values: only a four-byte DWORD counts when read; a write that cannot open
// its key raises the exact text the communication dialog shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "forms/core/runtimeerror.h"
#include "forms/tests/registry_snapshot.h"
#include "programs/zelkova/base/regdword.h"

using namespace zelkova;

namespace {

// The machine-wide hive's file as it was, put back (as a new file, so the registry reads it
// afresh) when the test ends: the other tests of the process find it unspoilt.
class HiveFileKept {
public:
    HiveFileKept() : m_path(nvreg::hiveFile(HKEY_LOCAL_MACHINE)) {
        std::ifstream in(m_path, std::ios::binary);
        if (in) m_bytes = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    ~HiveFileKept() {
        if (!m_bytes) {
            std::remove(m_path.c_str());
            return;
        }
        const std::string fresh = m_path + ".kept";
        std::ofstream(fresh, std::ios::binary | std::ios::trunc) << *m_bytes;
        EXPECT_EQ(std::rename(fresh.c_str(), m_path.c_str()), 0) << "the machine-wide hive was not put back";
    }
    HiveFileKept(const HiveFileKept&) = delete;
    HiveFileKept& operator=(const HiveFileKept&) = delete;

private:
    std::string m_path;
    std::optional<std::string> m_bytes;
};

}  // namespace

TEST(RegDword, ReadsOnlyDwordValuesAndWritesThem) {
    formstest::RegistrySnapshot machine(HKEY_LOCAL_MACHINE, kMachineKey);
    const std::string key = std::string(kMachineKey) + "\\Device\\COM3:\\ConnectionParameters\\Serial";
    EXPECT_EQ(GetMachineSetting("BaudRate", 19200, "Device\\COM3:\\ConnectionParameters\\Serial"), 19200);
    SaveMachineSetting("BaudRate", "9600", "Device\\COM3:\\ConnectionParameters\\Serial");
    EXPECT_EQ(nvreg::getDword(HKEY_LOCAL_MACHINE, key, "BaudRate"), std::optional<DWORD>(9600));
    EXPECT_EQ(GetMachineSetting("BaudRate", 19200, "Device\\COM3:\\ConnectionParameters\\Serial"), 9600);
    WriteRegDword(HKEY_LOCAL_MACHINE, key, "Negative", -2);
    EXPECT_EQ(ReadRegDword(HKEY_LOCAL_MACHINE, key, "Negative", 0), -2);
    // A value of another type gives the default.
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, kMachineKey, "AsText", "9600"), ERROR_SUCCESS);
    EXPECT_EQ(GetMachineSetting("AsText", 5), 5);
    try {
        SaveMachineSetting("BaudRate", "fast", "Device\\COM3:\\ConnectionParameters\\Serial");
        ADD_FAILURE() << "a text that is no number was written";
    } catch (const nvforms::RuntimeError& e) {
        EXPECT_EQ(e.number(), 13);
    }
    EXPECT_EQ(GetMachineSetting("BaudRate", 19200, "Device\\COM3:\\ConnectionParameters\\Serial"), 9600);
}

TEST(RegDword, AKeyThatCannotBeWrittenRaisesTheExactText) {
    // A hive file that is not a registry export cannot be read, so no key of it opens for writing.
    const HiveFileKept kept;
    const std::string hive = nvreg::hiveFile(HKEY_LOCAL_MACHINE);
    std::ofstream(hive, std::ios::trunc) << "this is not a registry file\n";
    try {
        WriteRegDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvale", "X", 1);
        ADD_FAILURE() << "the write did not fail";
    } catch (const nvforms::RuntimeError& e) {
        EXPECT_EQ(static_cast<uint32_t>(e.number()), 0x80004005u);
        EXPECT_EQ(e.description().rfind("Could not open key HKLM\\SOFTWARE\\Norvale for writing (error ", 0), 0u)
            << e.description();
        EXPECT_EQ(e.description().back(), ')');
    }
    EXPECT_EQ(GetMachineSetting("X", 77), 77);
}
