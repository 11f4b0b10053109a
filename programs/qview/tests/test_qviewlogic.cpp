// The viewer's decisions as tables: saved file names, the upload request, the reply rule, the queue
// status, the enabling table, the stored values and the texts of a stopped upload and of closing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "programs/qview/qviewcamera.h"
#include "programs/qview/qviewlogic.h"

namespace {

using namespace cvqview;

// Pins down the viewer's decision functions by feeding them literal rows and comparing the
// returned text, flag or struct exactly, with no window, camera or stored setting involved. Some
// results pass through a second function, as the viewer's wording depends on both: the errors
// JudgeReply collects go to JoinCommandErrors, and the status ApplyQueueStatus changes goes to
// QueueFillText. The tests share no state, so they can run in any order. Since wording is compared
// to the letter, a changed message has to be changed here too.
TEST(ImageFileName, FolderCameraCycleAndFormat) {
    struct Case {
        const char* folder;
        std::string camera;
        // Nine digits is a minimum width filled with zeros, not a limit: 42 becomes 000000042,
        // while 1234567890 keeps all ten digits.
        std::int32_t cycle;
        bool tif;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/img", "COM1:", 42, true, "/data/img/COM1_000000042.tif"},
        {"/data/img/", "COM1:", 42, false, "/data/img/COM1_000000042.bmp"},
        {"/data", "SIMCAM", 0, true, "/data/SIMCAM_000000000.tif"},
        {"/data", "SIMCAM", 1234567890, true, "/data/SIMCAM_1234567890.tif"},
        {"/data", "10.0.0.5", 7, false, "/data/10.0.0.5_000000007.bmp"},
        // Nothing of the camera's name leads out of the folder or into another one.
        {"/data", "../../etc/cam", 1, true, "/data/etccam_000000001.tif"},
        {"/data", "a\\b/c", 1, true, "/data/abc_000000001.tif"},
        {"/data", "....", 1, true, "/data/_000000001.tif"},
        {"/data", "cam:a:", 1, true, "/data/cama_000000001.tif"},
        {"/data", std::string("ca\x01m\t\x7f\n", 7), 1, true, "/data/cam_000000001.tif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeImageFileName(c.folder, c.camera, c.cycle, c.tif), c.expected) << testing::PrintToString(c.camera);
}

TEST(UploadRequest, SerialCamerasByTheObjectModelsRule) {
    // Serial means "COM" in either case, then digits, then at most one closing colon. "COM"
    // without a number, "COMPASS" and "COM1:x" fail that and get the bare request, as does an
    // empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"COM1:", "PARTQREQ 27"}, {"com3:", "PARTQREQ 27"}, {"COM12", "PARTQREQ 27"},
        {"COMPASS", "PARTQREQ"},   {"10.0.0.5", "PARTQREQ"},  {"COM", "PARTQREQ"},
        {"COM1:x", "PARTQREQ"},    {"", "PARTQREQ"},
    };
    for (const auto& [name, request] : cases) EXPECT_EQ(UploadRequest(name), request) << name;
}

TEST(CommandReply, SuccessNeedsAnOkLineAndNoStrayLines) {
    struct Case {
        std::vector<std::string> lines;
        bool ok;
        const char* errors;
    };
    // Lines starting with "!" are the camera's answer and other lines are errors, which spoil the
    // reply even beside an OK. "OK" must be the whole word, so "OKAY" fails. One stray control or
    // non-ASCII byte before the "!" is skipped, but a printable "x" makes the line an error. The
    // row with a NUL byte gives its length, 12, because a plain literal would end at that byte.
    const Case cases[] = {
        {{"!CONTROL OK"}, true, ""},
        {{"Camera busy", "!CONTROL OK"}, false, "Camera busy"},
        {{"first", "second", "!PARTQCLEAR OK"}, false, "first\r\nsecond"},
        {{"!PARTQCLEAR ERROR"}, false, ""},
        {{"!PARTQUEUE 3", "!PARTQREQ OK"}, true, ""},
        {{"!PARTQREQ OKAY"}, false, ""},
        {{}, false, ""},
        {{std::string("\0!CONTROL OK", 12)}, true, ""},
        {{"\x06!CONTROL OK"}, true, ""},
        {{"\xff!PARTQCLEAR OK"}, true, ""},
        {{"x!CONTROL OK"}, false, "x!CONTROL OK"},
    };
    for (const Case& c : cases) {
        const ReplyVerdict v = JudgeReply(c.lines);
        // A reply can fail with no error text, as "!PARTQCLEAR ERROR" and the empty reply do, so
        // success has to be read from ok and not from an empty error list.
        EXPECT_EQ(v.ok, c.ok) << testing::PrintToString(c.lines);
        // The errors keep their order and are joined by CR LF, with none after the last.
        EXPECT_EQ(JoinCommandErrors(v.errors), c.errors) << testing::PrintToString(c.lines);
    }
}

TEST(CommandReply, AcknowledgementNamesTheCommandsWord) {
    const std::vector<std::string> lines = {"PARTQ 0 0 100", "!PARTQUEUE 3", "!partq OK"};
    // Only the command's first word counts, and case is ignored: "PARTQ ?" is answered by "!partq
    // OK", not by the "PARTQ 0 0 100" line, which has no "!".
    EXPECT_TRUE(HasAcknowledgement(lines, "PARTQ ?"));
    // An ERROR answer is an acknowledgement too: the function tells that the camera answered, not
    // that the command succeeded.
    EXPECT_TRUE(HasAcknowledgement({"!CONTROL ERROR"}, "CONTROL"));
    EXPECT_FALSE(HasAcknowledgement(lines, "PARTQREQ 27"));  // "!PARTQUEUE" is no acknowledgement
    // The word must match to its end, so "!CONTROLX" does not answer "CONTROL".
    EXPECT_FALSE(HasAcknowledgement({"CONTROL OK", "!CONTROLX OK"}, "CONTROL"));
    EXPECT_FALSE(HasAcknowledgement({}, "RELEASE"));
    // The NUL is built by count, since std::string("\0") would be empty and the row would test no
    // stray byte at all.
    for (const std::string stray : {std::string(1, '\0'), std::string("\x06"), std::string("\xff")})
        EXPECT_TRUE(HasAcknowledgement({stray + "!CONTROL OK"}, "CONTROL")) << int(static_cast<unsigned char>(stray[0]));
    EXPECT_FALSE(HasAcknowledgement({"x!CONTROL OK"}, "CONTROL"));
}

TEST(InterruptedUpload, TheCountTheCameraAnnouncedLast) {
    struct Case {
        std::vector<std::string> lines;
        std::optional<std::int32_t> announced;
    };
    // The last announcement wins, so a count of 2 left from before the request gives way to the 10
    // after it. A count that is missing, not a number or too large for 32 bits (99999999999)
    // yields no value instead of a wrong one.
    const Case cases[] = {
        {{"!PARTQREQ OK", "!PARTQUEUE 6"}, 6},
        {{"!PARTQUEUE 2", "!PARTQREQ OK", "!PARTQUEUE 10"}, 10},
        {{"!PARTQREQ OK"}, std::nullopt},
        {{"!PARTQUEUE x"}, std::nullopt},
        {{"!PARTQUEUE "}, std::nullopt},
        {{"!PARTQUEUE 99999999999"}, std::nullopt},
        {{"PARTQUEUE 3"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(AnnouncedRecords(c.lines), c.announced) << testing::PrintToString(c.lines);
    // The number lost is the difference, 6 - 1 = 5; the next check has 5 - 4 = 1 and needs the
    // singular "is" and "it".
    EXPECT_EQ(InterruptedUploadText(1, 6),
              "PartQueue upload interrupted: 1 of 6 records received. The other 5 are lost: the camera cleared them "
              "with the request.");
    EXPECT_EQ(InterruptedUploadText(4, 5),
              "PartQueue upload interrupted: 4 of 5 records received. The other 1 is lost: the camera cleared it with "
              "the request.");
}

// "RELEASE" that did not go through is told in words: why, and that the camera may stay controlled.
TEST(ReleaseFailed, SaysWhyInWords) {
    const std::string stays = " It may stay controlled by this program until it is reset or released by other means.";
    // Either error holds a code with its description, or it is empty and refusal holds the
    // camera's own answer. The code picks the sentence: two codes mean a lost connection, two mean
    // no answer, 0x80004005 is told as a refusal, and another one falls back to its description.
    struct Case {
        std::optional<std::int32_t> error;
        std::string description, refusal, text;
    } const cases[] = {
        {static_cast<std::int32_t>(0x80040120u), "Object not connected for data transfer", "",
         "Camera COM27: could not be released: the connection to it is lost, so \"RELEASE\" could not be sent."},
        {static_cast<std::int32_t>(0x80040C70u), "Connection closed", "",
         "Camera COM27: could not be released: the connection to it is lost, so \"RELEASE\" could not be sent."},
        {static_cast<std::int32_t>(0x80040C71u), "Timed out waiting for response from device", "",
         "Camera COM27: did not answer \"RELEASE\"."},
        {static_cast<std::int32_t>(0x80040190u), "Line wait timed out", "", "Camera COM27: did not answer \"RELEASE\"."},
        {std::nullopt, "", "RELEASE ERROR", "Camera COM27: refused \"RELEASE\" (RELEASE ERROR)."},
        {static_cast<std::int32_t>(0x80004005u), "RELEASE command error", "",
         "Camera COM27: refused \"RELEASE\" (RELEASE command error)."},
        {static_cast<std::int32_t>(0x8007000Eu), "Out of memory", "", "Camera COM27: could not be released: Out of memory."},
    };
    for (const Case& c : cases) {
        const std::string text = ReleaseFailedText("COM27:", c.error, c.description, c.refusal);
        // The warning about staying controlled follows every cause, so the rows hold only the part
        // that differs.
        EXPECT_EQ(text, c.text + stays);
        EXPECT_EQ(text.find("0x"), std::string::npos) << "no code: " << text;
        EXPECT_EQ(text.find("8004"), std::string::npos) << "no code: " << text;
    }
}

// A stopped upload tells what came and what the camera cleared; one whose records all came tells
// nothing. The caption names the records' camera; closing asks only when something would be lost.
TEST(StoppedUpload, SaysWhatCameAndWhatTheCameraCleared) {
    // With an announced count the text gives the remainder, 100 - 11 = 89. Without one no
    // remainder can be worked out, so the text only says that the camera may have cleared its
    // queue. UploadStop::None gives no text even at 1 of 3.
    const struct {
        UploadStop why;
        std::int32_t received;
        std::optional<std::int32_t> announced;
        const char* text;
    } cases[] = {
        {UploadStop::CameraChanged, 11, 100,
         "PartQueue upload stopped by the change of camera: 11 of 100 records from CAMA received; the remaining 89 "
         "were cleared on the camera with the request."},
        {UploadStop::Cancelled, 0, 3,
         "PartQueue upload cancelled: 0 of 3 records from CAMA received; the remaining 3 were cleared on the camera "
         "with the request."},
        {UploadStop::Cancelled, 0, std::nullopt,
         "PartQueue upload cancelled: no records from CAMA received; the camera may have cleared its queue with the "
         "request."},
        {UploadStop::CameraChanged, 2, std::nullopt,
         "PartQueue upload stopped by the change of camera: 2 records from CAMA received; the camera may have cleared "
         "the rest of its queue with the request."},
        {UploadStop::Cancelled, 3, 3, ""},
        {UploadStop::None, 1, 3, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(StoppedUploadText(c.why, "CAMA", c.received, c.announced), c.text);

    // Without records the caption leaves the camera out, even though a name is passed.
    EXPECT_EQ(ViewerCaption(0, "CAMA"), "Corvane\u2122 ZavudEzed");
    EXPECT_EQ(ViewerCaption(1, "COM3:"), "Corvane\u2122 ZavudEzed - 1 record from COM3:");
    EXPECT_EQ(ViewerCaption(11, "CAMA"), "Corvane\u2122 ZavudEzed - 11 records from CAMA");

    // An empty question means there is nothing to ask. A running upload asks even at 0 records,
    // because the camera clears its queue while sending.
    EXPECT_EQ(CloseQuestion(false, "CAMA", 0), "");
    EXPECT_EQ(CloseQuestion(true, "CAMA", 0),
              "The part queue of CAMA is being uploaded. Closing stops the upload, and the records not yet received "
              "are lost: the camera clears its queue as it sends it. Close anyway?");
    EXPECT_EQ(CloseQuestion(false, "CAMA", 1),
              "1 record uploaded from CAMA is not saved, and the camera no longer holds it. Close anyway?");
    EXPECT_EQ(CloseQuestion(false, "CAMA", 11),
              "11 records uploaded from CAMA are not saved, and the camera no longer holds them. Close anyway?");
}

// A save that failed on a disk without room for the image says so; with room, the cause is
// another one.
TEST(SaveFailure, AFullDiskIsToldAsOne) {
    EXPECT_EQ(NoRoomText("/media/stick", 4096, 327000),
              "The disk holding /media/stick is full: 4096 bytes are free there, and the image needs about 327000. "
              "Make room on it, or save into another folder (\"Select Image Folder...\" under \"Save\").");
    // Exactly enough space counts as room, so the function returns nothing and the cause of the
    // failure has to be told by other means.
    EXPECT_EQ(NoRoomText("/home/u/Pictures", 327000, 327000), std::nullopt);
}

TEST(ErrorBox, TextBlankHexDashDescription) {
    // The code is printed as unsigned upper-case hex with no prefix or padding: the negative
    // 32-bit value shows as 80040D40, and 91 (5 * 16 + 11) as 5B.
    EXPECT_EQ(ErrorText("Cannot connect to device!", static_cast<std::int32_t>(0x80040D40u), "Open failed"),
              "Cannot connect to device! 80040D40 - Open failed");
    EXPECT_EQ(ErrorText("Error saving image!", 91, "Object variable not set"),
              "Error saving image! 5B - Object variable not set");
}

TEST(QueueStatus, TakenFromTheSettingsAsFarAsTheyGo) {
    // The starting maximum 50 and count 3 differ from the values in the rows, so a field that was
    // wrongly overwritten or wrongly kept shows up.
    const QueueStatus before{true, 50, 3};
    struct Case {
        std::vector<std::string> partq;
        std::vector<std::string> count;
        bool raises;
        QueueStatus after;
        const char* tip;
    };
    // The fields are taken in the order mode, maximum, count, and the first one missing or
    // unreadable raises and ends the update. With {"Y", "1", "80"} and no count, the maximum is
    // already 80 while the count stays 3. A maximum of "0" is read as 100.
    const Case cases[] = {
        {{"Y", "1", "200"}, {"5"}, false, {true, 200, 5}, "5/200 Records"},
        {{"N", "1", "200"}, {"5"}, false, {false, 200, 5}, "Part Queue Not Active"},
        {{"Y", "1", "0"}, {"7"}, false, {true, 100, 7}, "7/100 Records"},
        // The mode is taken over; the maximum and the count keep their old values.
        {{"N", "1"}, {"9"}, true, {false, 50, 3}, "Part Queue Not Active"},
        {{"Y", "1", "many"}, {"9"}, true, {true, 50, 3}, "3/50 Records"},
        {{"Y", "1", "80"}, {}, true, {true, 80, 3}, "3/80 Records"},
        {{}, {"9"}, true, before, "3/50 Records"},
    };
    for (const Case& c : cases) {
        QueueStatus s = before;
        bool raised = false;
        try {
            // A raise leaves the status partly updated rather than rolled back, so the checks
            // below run after the catch as well.
            ApplyQueueStatus(s, c.partq, c.count);
        } catch (const nvforms::RuntimeError&) {
            raised = true;
        }
        EXPECT_EQ(raised, c.raises) << testing::PrintToString(c.partq);
        EXPECT_EQ(s, c.after) << testing::PrintToString(c.partq);
        EXPECT_EQ(QueueFillText(s), c.tip) << testing::PrintToString(c.partq);
    }
}

TEST(Buttons, EnabledByConnectionQueueAndSelection) {
    struct Case {
        ButtonInput in;
        ButtonStates out;
    };
    // refresh, upload, clear, back, forward, save, verify
    const Case cases[] = {
        {{false, {}, 0, 0}, {false, false, false, false, false, false, false}},
        {{true, {true, 100, 0}, 0, 0}, {true, false, false, false, false, false, false}},
        {{true, {true, 100, 4}, 0, 0}, {true, true, true, false, false, false, false}},
        {{true, {false, 100, 4}, 0, 0}, {true, false, false, false, false, false, false}},
        {{false, {true, 100, 4}, 1, 3}, {false, true, true, false, true, true, true}},
        {{true, {}, 2, 3}, {true, false, false, true, true, true, true}},
        {{true, {}, 3, 3}, {true, false, false, true, false, true, true}},
        // An index left from an earlier upload selects nothing in an empty one.
        {{true, {}, 2, 0}, {true, false, false, false, false, false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideButtons(c.in), c.out) << c.in.connected << " " << c.in.queue.count << " " << c.in.index
                                              << "/" << c.in.records;
}

// The empty queue is said only for a camera that answered with an active queue of no record, and
// only while nothing uploaded is shown.
TEST(Buttons, TheEmptyQueueIsSaidOnlyWhenKnown) {
    struct Case {
        ButtonInput in;
        bool empty;
    };
    // The rows after the first each break a condition the first one meets, so dropping a condition
    // from the rule makes a row fail.
    const Case cases[] = {
        {{true, {true, 100, 0}, 0, 0}, true},
        {{false, {true, 100, 0}, 0, 0}, false},  // no camera
        {{true, {}, 0, 0}, false},               // not read yet, or not active
        {{true, {false, 100, 0}, 0, 0}, false},  // off: the gauge's tip says so
        {{true, {true, 100, 3}, 0, 0}, false},
        {{true, {true, 100, 0}, 1, 3}, false},   // just uploaded: the records are shown
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueueShownEmpty(c.in), c.empty) << c.in.connected << " " << c.in.queue.active << " "
                                                  << c.in.queue.count << " " << c.in.records;
}

// The silence a camera that accepted the upload's request may keep once the program is being
// ended: the bound its link puts on a record that is due.
TEST(UploadSilence, TheLinksOwnBound) {
    struct Case {
        bool serial;
        std::optional<std::uint32_t> reportTimeout;
        std::int64_t bound;
    } const cases[] = {
        {true, std::nullopt, 3000},  {true, 1500u, 3000},     // the XMODEM announcement's silence
        {false, std::nullopt, 64000}, {false, 0u, 64000},     // no report time-out: the default
        {false, 1500u, 1500},         {false, 60000u, 60000}, {false, 60001u, 64000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadSilenceBoundMs(c.serial, c.reportTimeout), c.bound)
            << c.serial << " " << c.reportTimeout.value_or(0);
}

TEST(StoredValues, SaveAsTifAndPlacement) {
    // Only a zero, with or without blanks around it, turns TIFF off. An empty or unreadable text
    // leaves it on, and "0.5" is not cut down to 0.
    const std::pair<const char*, bool> tif[] = {{"1", true}, {"0", false}, {"", true},     {"2", true},
                                                {"-1", true}, {"tiff", true}, {"0.5", true}, {" 0 ", false}};
    for (const auto& [text, expected] : tif) EXPECT_EQ(SaveAsTifFromText(text), expected) << '"' << text << '"';

    // The first four numbers count and further ones are ignored; with fewer than four, or one that
    // is no number, there is no placement at all. Negative positions are valid.
    const std::pair<const char*, std::optional<Placement>> placements[] = {
        {"1200,900,9000,7000", Placement{1200, 900, 9000, 7000}},
        {"1200,900,9000,7000,5", Placement{1200, 900, 9000, 7000}},
        {"-300,0,6000,4500", Placement{-300, 0, 6000, 4500}},
        {"1200,900,9000", std::nullopt},
        {"1200,x,9000,7000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : placements) EXPECT_EQ(ParsePlacement(text), expected) << text;
    EXPECT_EQ(FormatPlacement({1200, 900, 9000, 7000}), "1200,900,9000,7000");
    // What is written must read back unchanged, including a negative position and six-digit sizes.
    EXPECT_EQ(ParsePlacement(FormatPlacement({-45, 15, 100005, 64005})), (Placement{-45, 15, 100005, 64005}));
}

}  // namespace
