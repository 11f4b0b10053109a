// The camera dropdown picker: loading empties the shared device list, picks clear the focus and
// connect (or leave the connecting to the host), typed addresses, serial ports, termination.
#include "kit/cameradropdown.h"
#include "kit/tests/access_testing.h"
#include "kit/versioncheck.h"
#include "forms/lists.h"
#include "forms/propertybag.h"
#include "forms/tests/forms_testing.h"
#include "forms/testing/scriptedprompter.h"
#include "testsupport/privatenet.h"

using namespace accesstest;
using zelkit::CameraDropdown;

namespace {

class AccessDropdown : public AccessTest {
protected:
    void TearDown() override { zelkit::SetOwnFileVersionForTesting(""); }
};

nvforms::ComboBox* boxOf(CameraDropdown& d) { return d.findChild<nvforms::ComboBox*>("ctl"); }

std::vector<std::string> entries(CameraDropdown& d) {
    std::vector<std::string> out;
    nvforms::ComboBox* box = boxOf(d);
    for (int i = 0; i < box->ListCount(); ++i) out.push_back(box->List(i).toStdString());
    return out;
}

void load(CameraDropdown& d, bool autoConnect = true, bool includeSerial = false) {
    nvforms::PropertyBag bag;
    bag.WriteProperty("AutoConnect", nvcom::Variant(autoConnect), nvcom::Variant(true));
    bag.WriteProperty("IncludeSerial", nvcom::Variant(includeSerial), nvcom::Variant(false));
    d.ReadProperties(bag);
}

// The user types a text and leaves the box.
void typeAndLeave(CameraDropdown& d, const std::string& text) {
    boxOf(d)->setText(QString::fromStdString(text));
    bool cancel = true;
    emit boxOf(d)->Validate(cancel);
    EXPECT_FALSE(cancel) << "the focus may always leave";
}

// The texts CameraSelected carried, in order.
struct Selections {
    QStringList texts;
    explicit Selections(CameraDropdown& d) {
        QObject::connect(&d, &CameraDropdown::CameraSelected, [this](const QString& t) { texts << t; });
    }
    void clear() { texts.clear(); }
};
QStringList selections(const Selections& s) { return s.texts; }

}  // namespace

TEST(AccessDropdownAddress, ValidAddressesAreFourPartsOfUpToThreeDigitsToTwoFiftyFive) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"192.168.1.20", true},  {"0.0.0.0", true},      {"255.255.255.255", true}, {"1.2.3.004", true},
        {"192.168.1.256", false}, {"10.0.0", false},     {"abc", false},            {"1..2.3", false},
        {"1.2.3.4.5", false},    {"1234.1.1.1", false},  {"+1.2.3.4", false},       {" 1.2.3.4", false},
        {"1.2.3.4.", false},     {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CameraDropdown::IsValidIPAddress(c.text), c.valid) << c.text;
}

// Loading empties the list every component shares; cameras come back as they announce.
TEST_F(AccessDropdown, LoadingEmptiesTheSharedListAndAnnouncedCamerasAreAppended) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera a(cameraAt("127.0.0.2", "CAM-A")), b(cameraAt("127.0.0.3", "CAM-B"));
    ASSERT_TRUE(a.start() && b.start());
    auto coord = coordinator();
    ASSERT_TRUE(discover(coord.get(), a, "CAM-A"));
    nvforms::ScriptedPrompter prompts;
    CameraDropdown d;
    d.resize(200, 40);
    Selections selected(d);
    load(d, true, true);  // serial ports asked for, none detected
    EXPECT_EQ(entries(d), (std::vector<std::string>{"<Enter_Static_IP_Address>"}));
    EXPECT_FALSE(listed(coord.get(), "CAM-A"));
    EXPECT_EQ(selections(selected), QStringList{""}) << "entry 0 selected by the filling";
    ASSERT_TRUE(discover(coord.get(), b, "CAM-B"));
    ASSERT_TRUE(discover(coord.get(), a, "CAM-A"));
    EXPECT_EQ(entries(d), (std::vector<std::string>{"<Enter_Static_IP_Address>", "CAM-B", "CAM-A"}));
    EXPECT_EQ(boxOf(d)->ToolTipText(), "Enter Static IP Address");
    formstest::shot(&d, "cameradropdown.png");

    // A pick clears the focus, checks the version and connects by the picked name.
    zelkit::SetOwnFileVersionForTesting("1.0.0.0");
    ASSERT_EQ(focus(coord.get(), "127.0.0.3"), S_OK);
    boxOf(d)->setListIndex(2);
    EXPECT_EQ(focusName(coord.get()), "CAM-A");
    EXPECT_EQ(selections(selected), (QStringList{"", "CAM-A"}));
    // Entry 0 clears the focus and connects nothing.
    boxOf(d)->setListIndex(0);
    EXPECT_EQ(focusName(coord.get()), "<none>");
    EXPECT_EQ(selections(selected).back(), "");

    // Clearing the shared list fills the box again.
    ASSERT_EQ(coord->ClearDevices(), S_OK);
    EXPECT_EQ(entries(d), (std::vector<std::string>{"<Enter_Static_IP_Address>"}));
}

// Typed addresses: a valid one is appended once and connected without a version check; anything
// else selects entry 0 and is told.
TEST_F(AccessDropdown, TypedAddresses) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera a(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    a.setVersion("0.9.0.1", "");  // would be refused by the check
    auto coord = coordinator();
    CameraDropdown d;
    Selections selected(d);
    {
        nvforms::ScriptedPrompter prompts;
        load(d);
    }
    zelkit::SetOwnFileVersionForTesting("1.2.0.7");
    struct Case {
        const char* typed;
        bool valid;
        const char* focus;
        std::vector<std::string> entries;
    };
    const std::string first = "<Enter_Static_IP_Address>";
    const Case cases[] = {
        {"127.0.0.2", true, "CAM-A", {first, "127.0.0.2"}},
        {"192.168.1.256", false, "<none>", {first, "127.0.0.2"}},
        {"127.0.0.2", true, "CAM-A", {first, "127.0.0.2"}},  // the existing entry, not a second one
        {"10.0.0", false, "<none>", {first, "127.0.0.2"}},
        {"abc", false, "<none>", {first, "127.0.0.2"}},
        {"192.168.1.20", true, "192.168.1.20", {first, "127.0.0.2", "192.168.1.20"}},  // nobody answers there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        nvforms::ScriptedPrompter prompts;
        if (!c.valid)
            prompts.expectMessage(nvforms::vbOK)
                .title("IP Error")
                .text("Invalid IP address!")
                .style(nvforms::vbOKOnly | nvforms::vbCritical);
        selected.clear();
        typeAndLeave(d, c.typed);
        prompts.checkAllAsked();
        EXPECT_EQ(entries(d), c.entries);
        EXPECT_EQ(focusName(coord.get()), c.focus);
        EXPECT_EQ(selections(selected), QStringList{c.valid ? c.typed : ""});
    }
}

// With auto-connect off a pick only clears the focus and names the entry; the host connects.
TEST_F(AccessDropdown, WithoutAutoConnectAPickOnlyClearsTheFocus) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera a(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    auto coord = coordinator();
    nvforms::ScriptedPrompter prompts;
    CameraDropdown d;
    load(d, false);
    EXPECT_FALSE(d.AutoConnect());
    Selections selected(d);
    ASSERT_TRUE(discover(coord.get(), a, "CAM-A"));
    ASSERT_EQ(focus(coord.get(), "127.0.0.2"), S_OK);
    boxOf(d)->setListIndex(1);
    EXPECT_EQ(focusName(coord.get()), "<none>");
    EXPECT_EQ(selections(selected), QStringList{"CAM-A"});

    nvforms::PropertyBag bag;
    d.setIncludeSerial(true);
    EXPECT_TRUE(d.propertiesChanged());
    d.WriteProperties(bag);
    EXPECT_FALSE(d.propertiesChanged());
    EXPECT_EQ(bag.ReadProperty("AutoConnect").boolVal, VARIANT_FALSE);
    EXPECT_EQ(bag.ReadProperty("IncludeSerial").boolVal, VARIANT_TRUE);
}

// A serial port is listed when asked for; picking it asks the camera through a temporary device
// and connects it; a port with no camera behind it is told and leaves the focus cleared.
TEST_F(AccessDropdown, SerialPortsArePickedThroughATemporaryDevice) {
    TEST_PRIVATE_NETWORK();
    if (!testsupport::haveProgram("socat")) GTEST_SKIP() << "socat is not installed";
    testsupport::TempDir dir;
    camsim::Camera cam(serialCamera("SERCAM", 3, dir));
    std::string error;
    ASSERT_TRUE(cam.start(&error)) << error;
    ASSERT_TRUE(offerAsPort(cam, 3));
    ASSERT_TRUE(nvserial::RegisterPort(dir.file("nothing-here"), 4));
    auto coord = coordinator();
    CameraDropdown d;
    Selections selected(d);
    {
        nvforms::ScriptedPrompter prompts;
        load(d, true, true);
    }
    EXPECT_EQ(entries(d), (std::vector<std::string>{"<Enter_Static_IP_Address>", "COM3:", "COM4:"}));
    zelkit::SetOwnFileVersionForTesting("1.0.0.0");
    {
        nvforms::ScriptedPrompter prompts;
        boxOf(d)->setListIndex(1);
    }
    EXPECT_EQ(focusName(coord.get()), "COM3:");
    EXPECT_EQ(selections(selected).back(), "COM3:");
    {
        nvforms::ScriptedPrompter prompts;
        prompts.expectMessage(nvforms::vbOK).title(nvforms::programTitle()).style(nvforms::vbExclamation);
        boxOf(d)->setListIndex(2);
        prompts.checkAllAsked();
        ASSERT_EQ(prompts.asked().size(), 1u);
        EXPECT_EQ(prompts.asked().at(0).text.rfind("Could Not Connect\r\n", 0), 0u) << prompts.asked().at(0).text;
    }
    EXPECT_EQ(focusName(coord.get()), "<none>");
    EXPECT_EQ(selections(selected).back(), "COM4:");
}

TEST_F(AccessDropdown, TerminationClearsTheFocusAndTheSharedList) {
    TEST_PRIVATE_NETWORK();
    camsim::Camera a(cameraAt("127.0.0.2", "CAM-A"));
    ASSERT_TRUE(a.start());
    auto coord = coordinator();
    nvforms::ScriptedPrompter prompts;
    auto d = std::make_unique<CameraDropdown>();
    load(*d);
    ASSERT_TRUE(discover(coord.get(), a, "CAM-A"));
    ASSERT_EQ(focus(coord.get(), "CAM-A"), S_OK);
    d.reset();
    EXPECT_EQ(focusName(coord.get()), "<none>");
    EXPECT_FALSE(listed(coord.get(), "CAM-A"));
}
