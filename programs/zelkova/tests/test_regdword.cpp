// Machine-wide 32-bit values: only a four-byte DWORD counts when read; a write that cannot open
// its key raises the exact text the communication dialog shows.
#include <gtest/gtest.h>

#include <fstream>

#include "forms/core/runtimeerror.h"
#include "programs/zelkova/base/regdword.h"

using namespace zelkova;

TEST(RegDword, ReadsOnlyDwordValuesAndWritesThem) {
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
