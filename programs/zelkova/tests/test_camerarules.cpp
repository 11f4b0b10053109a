// The camera buttons' rules without a window: serial and network names, dotted addresses, the
// pictures by kind, the older installation's list file, the controller as shown and the captions.
#include <gtest/gtest.h>

#include <fstream>

#include "programs/zelkova/mainwindow/camerarules.h"
#include "testsupport/testsupport.h"

namespace {

using namespace zelkova;

// A name counts as serial when it has a colon anywhere after its first character; the letters in
// front are not looked at, so "COMX:" and even "a:b" are serial while ":COM1" and "com1" are not.
// The three pictures are checked against the same flag, so a change to the rule must keep name and
// pictures in step. The empty name falls to the network side.
TEST(CameraNames, SerialWhenTheFirstColonFollowsTheFirstCharacter) {
    const std::pair<const char*, bool> cases[] = {
        {"COM1:", true},    {"COM10:", true}, {"com1", false},  {"COMX:", true},
        {":COM1", false},   {"CAM-07", false}, {"10.0.0.5", false}, {"a:b", true}, {"", false},
    };
    for (const auto& [name, serial] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(IsSerialCameraName(name), serial);
        EXPECT_STREQ(PicturesFor(name).disconnected, serial ? "serialdisconnected" : "netdisconnected");
        EXPECT_STREQ(PicturesFor(name).connected, serial ? "serialconnected" : "netconnected");
        EXPECT_STREQ(PicturesFor(name).control, serial ? "serialcontrol" : "netcontrol");
    }
}

// Exactly four parts must be there, each a whole number from 0 to 255. Blanks around a part are
// allowed, but an empty part ("10..0.5"), a sign, a letter or a fifth part makes the text no
// address.
TEST(CameraNames, DottedAddressesAreFourPartsOfZeroTo255) {
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.5", true},      {" 10 . 0 . 0 . 5 ", true}, {"255.255.255.255", true}, {"0.0.0.0", true},
        {"192.168.1.300", false}, {"10.0.0", false},         {"10.0.0.5.6", false},     {"10.0.x.5", false},
        {"10..0.5", false},       {"-1.0.0.5", false},       {"CAM-07", false},         {"", false},
    };
    for (const auto& [text, dotted] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(IsDottedIPAddress(text), dotted);
    }
}

// The test is for "COM" in capitals at the front: "COM1" and "COM2:" both become "SERIAL". "com1",
// the too short "CO" and the empty text come back unchanged.
TEST(CameraNames, AControllerOnTheSerialLineIsShownAsSerial) {
    const std::pair<const char*, const char*> cases[] = {
        {"PC-LAB3", "PC-LAB3"}, {"COM1", "SERIAL"}, {"COM2:", "SERIAL"}, {"com1", "com1"}, {"", ""}, {"CO", "CO"},
    };
    for (const auto& [controller, shown] : cases) EXPECT_EQ(ShownController(controller), shown) << controller;
}

TEST(LegacyCameraList, ReadsTheCamerasSectionAsTheOldReaderDid) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        const char* text;
        int count;
        std::vector<std::string> names;
    };
    // One character more than a name may hold: the last case expects the first 99 to be kept and
    // the 100th dropped. The text built from it is a named string because the table keeps just a
    // pointer to its characters.
    const std::string long100(100, 'x');
    const std::string longText = "[Cameras]\nNumCameras=1\n1=" + long100 + "\n";
    // The count is what NumCameras says, while the names end at the last one listed, with "" for a
    // gap: 3 counted with only 1=A and 3=C gives {"A", "", "C"}. Camera n is at index n - 1. The
    // keys "01" and "+3" are not camera numbers, so in their case the list ends at camera 2. An
    // unusable or negative count gives 0 and no names.
    const Case cases[] = {
        {"two cameras", "[Cameras]\r\nNumCameras=2\r\n1=COM1:\r\n2=CAM-07\r\n", 2, {"COM1:", "CAM-07"}},
        {"any case, blanks and quotes", "[cameras]\n numcameras = 2 \n1 = \"10.0.0.5\" \n2=  CAM-07\n", 2,
         {"10.0.0.5", "CAM-07"}},
        {"more counted than listed", "[Cameras]\nNumCameras=3\n1=A\n3=C\n", 3, {"A", "", "C"}},
        {"other sections ignored", "[Other]\n1=X\n[Cameras]\nNumCameras=1\n[More]\n1=Y\n", 1, {}},
        {"names up to the last one listed", "[Cameras]\nNumCameras=5\n2=B\n01=X\n+3=Y\n", 5, {"", "B"}},
        {"count not a number", "[Cameras]\nNumCameras=many\n1=A\n", 0, {}},
        {"no count", "[Cameras]\n1=A\n", 0, {}},
        {"negative count", "[Cameras]\nNumCameras=-2\n1=A\n", 0, {}},
        {"at most 99 characters", longText.c_str(), 1, {long100.substr(0, 99)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/Zelkova.INI";
        // Binary mode keeps the "\r\n" ends as written. The stream is a temporary, so the file is
        // flushed and closed at the end of this statement, before the reader opens it.
        std::ofstream(path, std::ios::binary) << c.text;
        const std::optional<LegacyCameraList> list = ReadLegacyCameraList(path);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->count, c.count);
        EXPECT_EQ(list->names, c.names);
    }
    // Only a file that is not there gives no list at all; one without a usable count still gives a
    // list, with count 0.
    EXPECT_FALSE(ReadLegacyCameraList(dir.path() + "/missing.INI"));
}

// A count no list can have (a 43-byte file asking for 9999999 cameras) is read as the longest list
// a camera toolbar holds; the names go up to the last one the file has within it, and none
// numbered above it is taken.
TEST(LegacyCameraList, ACountPastTheLongestListIsBounded) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/Zelkova.INI";
    const std::string planted = "[Cameras]\r\nNumCameras=9999999\r\n1=10.0.0.5\r\n";
    ASSERT_EQ(planted.size(), 43u);
    struct Case {
        std::string text;
        size_t names;
        std::string first, last;  // the first and the last name
    };
    // Key 32767 is the highest one taken, so 32768=PAST and 99999=PAST leave no trace. The count
    // of 24 digits fits no integer, yet it is bounded like the others and not read as "not a
    // number", which would give 0.
    const Case cases[] = {
        {planted, 1, "10.0.0.5", "10.0.0.5"},
        {"[Cameras]\nNumCameras=40000\n1=A\n32767=LAST\n32768=PAST\n", 32767, "A", "LAST"},
        {"[Cameras]\nNumCameras=999999999999999999999999\n", 0, "", ""},
        {"[Cameras]\nNumCameras=32768\n32767=LAST\n99999=PAST\n", 32767, "", "LAST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        const std::optional<LegacyCameraList> list = ReadLegacyCameraList(path);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->count, kMostCameras);
        ASSERT_EQ(list->names.size(), c.names);
        // front() and back() must not be called on an empty vector.
        if (c.names == 0) continue;
        EXPECT_EQ(list->names.front(), c.first);
        EXPECT_EQ(list->names.back(), c.last);
    }
    // Both ends are held: -5 becomes 0, and one above kMostCameras becomes kMostCameras.
    const std::pair<int, int> counts[] = {{-5, 0}, {0, 0}, {3, 3}, {kMostCameras, kMostCameras}, {kMostCameras + 1, kMostCameras}};
    for (const auto& [stored, bounded] : counts) EXPECT_EQ(BoundedCameraCount(stored), bounded) << stored;
}

TEST(WindowCaptions, TheCameraPartStandsBeforeTheWindowsOwnTitle) {
    struct Case {
        const char* design;
        const char* camera;
        const char* caption;  // nullptr: the caption is left alone
    };
    // The window's own part runs from its separating hyphen on: "Setup - Sub-window" keeps "-
    // Sub-window", and its later hyphen does not cut again. "Preferences" has no such part, so
    // there is nothing to join.
    const Case cases[] = {
        {"- Zelkova\u2122", "(no camera)", "(no camera) - Zelkova\u2122"},
        {"- Zelkova\u2122", "CAM-A-1", "CAM-A-1 - Zelkova\u2122"},
        {"- Terminal", "10.0.0.5 [CTRL]", "10.0.0.5 [CTRL] - Terminal"},
        {"Setup - Sub-window", "COM1:", "COM1: - Sub-window"},
        {"Preferences", "COM1:", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.design);
        const std::optional<std::string> title = DesignTitle(c.design);
        // This has to be an assertion that ends the test, because the next line reads through the
        // optional.
        ASSERT_EQ(title.has_value(), c.caption != nullptr);
        if (c.caption) EXPECT_EQ(CaptionWithCamera(c.camera, *title), c.caption);
    }
}

}  // namespace
