// The utility's settings in the registry: defaults for what is not there, values read whole and
// trimmed, an empty text deleting the value, the write error naming its key, and the root names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "forms/core/runtimeerror.h"
#include "platform/registry/registry.h"
#include "platform/win/runtime.h"
#include "programs/flasher/iniutils.h"

namespace {

using namespace cvflasher;

TEST(FlasherSettings, ReadWholeTrimmedWithDefaults) {
    EXPECT_EQ(GetFlasherSetting("KernelFile", "none"), "none");
    const std::string longPath = "/srv/firmware/" + std::string(400, 'k') + "/kernel.bin";
    struct Case {
        const char* name;
        std::string stored;
        std::string read;
    } const cases[] = {
        {"KernelFile", longPath, longPath},  // longer than any fixed buffer
        {"RegistryFile", "  /tmp/reg.bin  ", "/tmp/reg.bin"},
        {"LoadKernel", "0", "0"},
    };
    for (const Case& c : cases) {
        SaveFlasherSetting(c.name, c.stored);
        EXPECT_EQ(GetFlasherSetting(c.name, "default"), c.read) << c.name;
        EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, kFlasherKey, c.name), c.stored) << c.name;
    }
    // Storing an empty text deletes the value; deleting what is not there is no error.
    SaveFlasherSetting("RegistryFile", "");
    EXPECT_FALSE(nvreg::getString(HKEY_CURRENT_USER, kFlasherKey, "RegistryFile").has_value());
    EXPECT_EQ(GetFlasherSetting("RegistryFile", "d"), "d");
    EXPECT_NO_THROW(SaveFlasherSetting("RegistryFile", ""));
    // A stored empty or blank text reads as itself trimmed only when it has a length.
    ASSERT_EQ(nvreg::setString(HKEY_CURRENT_USER, kFlasherKey, "Blank", "   "), ERROR_SUCCESS);
    EXPECT_EQ(GetFlasherSetting("Blank", "d"), "");
    // A section is a subkey.
    SaveFlasherSetting("Value", "in section", "Sub");
    EXPECT_EQ(nvreg::getString(HKEY_CURRENT_USER, std::string(kFlasherKey) + "\\Sub", "Value"), "in section");
    EXPECT_EQ(GetFlasherSetting("Value", "", "Sub"), "in section");
}

TEST(FlasherSettings, LoginDefaultsToQvx) {
    EXPECT_EQ(GetFlasherSetting(kLoginUserValue, kDefaultLogin), "qvx");
    EXPECT_EQ(GetFlasherSetting(kLoginPasswordValue, kDefaultLogin), "qvx");
}

TEST(FlasherSettings, WriteThatCannotOpenItsKeyRaisesNamingIt) {
    // A registry folder others may write to is refused as a whole.
    const std::string folder = nvrt::RegistryDir();
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    try {
        SaveFlasherSetting("KernelFile", "/tmp/k.bin");
        ADD_FAILURE() << "no error";
    } catch (const nvforms::RuntimeError& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.number()), 0x80004005u);
        EXPECT_EQ(e.description(), "Could not open key HKCU\\SOFTWARE\\Norvale\\CorvaneFlasher for writing (error " +
                                       std::to_string(ERROR_ACCESS_DENIED) + ")");
    }
    ::chmod(folder.c_str(), 0700);
}

TEST(RootKeyName, NamesTheThreeRoots) {
    EXPECT_EQ(RootKeyName(HKEY_CLASSES_ROOT), "HKCR");
    EXPECT_EQ(RootKeyName(HKEY_CURRENT_USER), "HKCU");
    EXPECT_EQ(RootKeyName(HKEY_LOCAL_MACHINE), "HKLM");
    EXPECT_EQ(RootKeyName(nullptr), "");
}

}  // namespace
