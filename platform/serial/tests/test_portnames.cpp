// The map of COM port names to devices in HKEY_LOCAL_MACHINE "Hardware\DEVICEMAP\SERIALCOMM".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/registry/registry.h"
#include "platform/serial/portnames.h"
#include "testsupport/pseudoterminal.h"

using namespace nvserial;

namespace {

using Pty = testsupport::PseudoTerminal;

std::string portOf(const std::string& device) {
    return nvreg::getString(HKEY_LOCAL_MACHINE, kPortMapKey, device).value_or("");
}

TEST(SerialPortNames, ParsedLikeTheWindowsNames) {
    struct Case {
        const char* name;
        bool serial;
        int number;
    };
    const Case cases[] = {{"COM1:", true, 1},   {"com3", true, 3},       {"COM10:", true, 10}, {"Com12:", true, 12},
                          {"COM123", true, 123}, {"COM1X", false, 0}, {"COM1::", false, 0}, {"COM 1", false, 0}, {"COMPUTER", false, 0}, {"COM", false, 0},    {"192.168.0.7", false, 0},
                          {"", false, 0},       {"COM:", false, 0},     {" COM1", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int n = 0;
        EXPECT_EQ(ParsePortName(c.name, &n), c.serial);
        if (c.serial) {
            EXPECT_EQ(n, c.number);
        }
    }
}

TEST(SerialPortNames, RegisteredDevicesAreFoundByAnySpellingOfTheirName) {
    ASSERT_TRUE(RegisterPort("/tmp/some-pty-a", 40));
    ASSERT_TRUE(RegisterPort("/tmp/some-pty-b", 45));
    EXPECT_EQ(DeviceForPortName("COM40:"), "/tmp/some-pty-a");
    EXPECT_EQ(DeviceForPortName("com40"), "/tmp/some-pty-a");
    EXPECT_EQ(DeviceForPortName("COM45:"), "/tmp/some-pty-b");
    EXPECT_EQ(DeviceForPortName("COM46:"), "");
    EXPECT_EQ(DeviceForPortName("COMPUTER"), "");
    // the value name is the device, the data the port name, as Windows keeps them
    EXPECT_EQ(nvreg::getString(HKEY_LOCAL_MACHINE, kPortMapKey, "/tmp/some-pty-a").value_or(""), "COM40");

    const std::vector<std::string> names = PortNames();
    auto at40 = std::find(names.begin(), names.end(), "COM40");
    auto at45 = std::find(names.begin(), names.end(), "COM45");
    ASSERT_NE(at40, names.end());
    ASSERT_NE(at45, names.end());
    EXPECT_LT(at40, at45);
}

TEST(SerialPortNames, ANumberNamesOneDevice) {
    ASSERT_TRUE(RegisterPort("/tmp/first", 42));
    ASSERT_TRUE(RegisterPort("/tmp/second", 42));
    EXPECT_EQ(DeviceForPortName("COM42"), "/tmp/second");
    EXPECT_FALSE(nvreg::getString(HKEY_LOCAL_MACHINE, kPortMapKey, "/tmp/first").has_value());
    // moving a device to another number leaves one value for it
    ASSERT_TRUE(RegisterPort("/tmp/second", 43));
    EXPECT_EQ(DeviceForPortName("COM43"), "/tmp/second");
    EXPECT_EQ(DeviceForPortName("COM42"), "");
}

TEST(SerialPortNames, FillingFromTheDevicesKeepsWhatIsThere) {
    // A value written before the first use stays as it is, and no device gets its number.
    ASSERT_EQ(nvreg::setString(HKEY_LOCAL_MACHINE, kPortMapKey, "/tmp/kept", "COM1"), ERROR_SUCCESS);
    EnsurePortMap();
    EnsurePortMap();
    int holders = 0;
    for (const auto& [dev, port] : PortMap()) {
        int n = 0;
        ASSERT_TRUE(ParsePortName(port, &n)) << dev << "=" << port;
        if (n == 1) ++holders;
        // what the fill adds are devices of the three families
        if (dev != "/tmp/kept") {
            EXPECT_TRUE(dev.rfind("/dev/ttyS", 0) == 0 || dev.rfind("/dev/ttyUSB", 0) == 0 ||
                        dev.rfind("/dev/ttyACM", 0) == 0)
                << dev;
        }
    }
    EXPECT_EQ(holders, 1);
    EXPECT_EQ(DeviceForPortName("COM1:"), "/tmp/kept");
}

// The serial devices present are ports before anything opens one: the kernel's devices of the
// device folder by family (a ttyS only with a UART behind it) and the links to terminals in the
// user's link folder, numbered in that order; a device keeps its number while others come and go.
TEST(SerialPortNames, DevicesPresentAreListedWithNamesThatStay) {
    const char* devices = std::getenv("NORVALE_SERIAL_DEVICE_DIR");
    ASSERT_NE(devices, nullptr) << "every test process has a folder of its own";
    const std::string dev = devices;
    const std::string links = SerialLinkFolder();
    std::filesystem::create_directories(links);
    Pty usb, acm, camera, phantom;
    ASSERT_FALSE(usb.path().empty() || acm.path().empty() || camera.path().empty() || phantom.path().empty());
    std::filesystem::create_symlink(usb.path(), dev + "/ttyUSB0");
    std::filesystem::create_symlink(acm.path(), dev + "/ttyACM2");
    std::filesystem::create_symlink(phantom.path(), dev + "/ttyS99");  // no UART of that name
    std::filesystem::create_symlink(phantom.path(), dev + "/ttyUSBx");
    std::filesystem::create_symlink(camera.path(), links + "/camsim");
    std::filesystem::create_symlink(links + "/nothing", links + "/dangling");
    std::ofstream(links + "/plain") << "not a terminal";

    EXPECT_EQ(PortNames(), (std::vector<std::string>{"COM1", "COM2", "COM3"}));
    EXPECT_EQ(DeviceForPortName("COM1:"), dev + "/ttyUSB0");
    EXPECT_EQ(DeviceForPortName("COM2:"), dev + "/ttyACM2");
    EXPECT_EQ(DeviceForPortName("COM3:"), links + "/camsim");
    for (const char* left : {"/ttyS99", "/ttyUSBx"}) EXPECT_EQ(portOf(dev + left), "") << left;
    for (const char* left : {"/dangling", "/plain"}) EXPECT_EQ(portOf(links + left), "") << left;

    // The next start: the USB device is gone, another one came; names already given stay.
    std::filesystem::remove(dev + "/ttyUSB0");
    std::filesystem::create_symlink(usb.path(), dev + "/ttyUSB1");
    EnsurePortMap();
    EXPECT_EQ(portOf(dev + "/ttyUSB1"), "COM4");
    EXPECT_EQ(portOf(dev + "/ttyACM2"), "COM2");
    EXPECT_EQ(portOf(links + "/camsim"), "COM3");
}

}  // namespace
