// The add-camera dialog's rules without a window: which typed texts name a camera at a static
// address and the name they give, what OK does with each kind of entry, and the list's order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "programs/zelkova/mainwindow/addcamerarules.h"

namespace {

using zelkova::AddCameraOutcome;
using Action = AddCameraOutcome::Action;

TEST(StaticAddressName, AcceptsFourPartsOfZeroTo255AndDropsTheBlanksAroundThem) {
    struct Case {
        const char* typed;
        std::optional<std::string> name;
    } const cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {" 10.0.0.1 ", "10.0.0.1"},
        {"\t192. 168 .0 .7\t", "192.168.0.7"},
        {"010.001.000.009", "010.001.000.009"},  // three digits are still one part
        {"192.168.0.300", std::nullopt},
        {"256.1.1.1", std::nullopt},
        {"10.0.0", std::nullopt},
        {"10.0.0.1.5", std::nullopt},
        {"10..0.1", std::nullopt},
        {"10.0.0.", std::nullopt},
        {".10.0.0", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"...", std::nullopt},
        {"0010.0.0.1", std::nullopt},  // four digits, though the value fits
        {"1 0.0.0.1", std::nullopt},   // a blank inside a part
        {"10.0.0.1a", std::nullopt},
        {"-1.0.0.1", std::nullopt},
        {"+1.0.0.1", std::nullopt},
        {"1.5.0.0.1", std::nullopt},
        {"10,0,0,1", std::nullopt},
        {"1e2.0.0.1", std::nullopt},
        {"camera.example.com.x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        EXPECT_EQ(zelkova::StaticAddressName(c.typed), c.name);
    }
}

TEST(ChooseCamera, RaisesTheEntryOrTheTypedAddressAndRefusesANonAddress) {
    struct Case {
        int index;
        const char* entry;
        const char* typed;
        Action action;
        const char* name;
    } const cases[] = {
        {0, "<Static IP Address>", " 10.0.0.1 ", Action::Raise, "10.0.0.1"},
        {0, "<Static IP Address>", "192.168.0.300", Action::InvalidAddress, ""},
        {0, "<Static IP Address>", "", Action::InvalidAddress, ""},
        // Another entry is raised as listed, whatever the address box holds.
        {1, "COM1:", "not an address", Action::Raise, "COM1:"},
        {3, "CAM-B", "10.0.0.1", Action::Raise, "CAM-B"},
        {-1, "", "10.0.0.1", Action::Nothing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.entry + " / " + c.typed);
        const AddCameraOutcome outcome = zelkova::ChooseCamera(c.index, c.entry, c.typed);
        EXPECT_EQ(outcome.action, c.action);
        EXPECT_EQ(outcome.name, c.name);
    }
}

TEST(CameraListEntries, StaticEntryThenPortsWhenCountedThenCameras) {
    using List = std::vector<std::string>;
    struct Case {
        int portCount;
        List ports;
        List cameras;
        List expected;
    } const cases[] = {
        {0, {}, {}, {"<S>"}},
        {2, {"COM1:", "COM3:"}, {"CAM-A", "CAM-B"}, {"<S>", "COM1:", "COM3:", "CAM-A", "CAM-B"}},
        {0, {}, {"CAM-A"}, {"<S>", "CAM-A"}},
        // The ports are listed only when the coordinator counts some.
        {0, {"COM1:"}, {"CAM-A"}, {"<S>", "CAM-A"}},
        {1, {"COM1:"}, {}, {"<S>", "COM1:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.size());
        EXPECT_EQ(zelkova::CameraListEntries("<S>", c.portCount, c.ports, c.cameras), c.expected);
    }
}

}  // namespace
