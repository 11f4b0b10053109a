// The normalization utility's rules without a window: light names, reply lines, the calibration
// mode's commands in and out, light switching, the hardware options, histogram statistics, the
// window's place on the screen and the error window's text.
#include <gtest/gtest.h>

#include <cmath>

#include "programs/normalize/normalizelogic.h"

using namespace normalize;

namespace {

// Numbers outside 0 to 9 give the word Error instead of failing. The same names go into the light
// commands, 3 becoming LIGHT_CTL 30T_NS, so a changed spelling here also changes what the camera
// is sent.
TEST(NormalizeLightName, ChannelNamesByNumber) {
    const std::pair<int, const char*> table[] = {
        {0, "90"},    {1, "D"},     {2, "45Q"},   {3, "30T_NS"}, {4, "30T_EW"}, {5, "30Q"},
        {6, "30S_N"}, {7, "30S_E"}, {8, "30S_S"}, {9, "30S_W"},  {10, "Error"}, {-1, "Error"},
    };
    for (const auto& [n, name] : table) EXPECT_EQ(LightName(n), name) << n;
}

// The field ack is what HandleReplyLine returns; replyOK is the flag it sets in the state. The two
// are independent, and a line may set both, one or neither.
struct LineCase {
    const char* line;
    bool ack;
    bool replyOK;
    const char* trigger;
    const char* timeout;
    const char* verify;
    const char* target;
};

// Each line arrives on a fresh state that already holds earlier answers, so "stores nothing" shows.
TEST(NormalizeReplyLines, EachLineKeepsWhatItReports) {
    // Trigger and time-out keep the blank before their value, while verification and target are
    // stored without it. The leaving sequence reads the values in just these forms, so the blank
    // is part of the contract. A report without a value, as in TIMEOUT READ, overwrites the old
    // one with an empty text.
    const LineCase table[] = {
        {"TRIG T", false, false, " T", "old", "OLD", "OLD"},
        {"TRIG C", false, false, " C", "old", "OLD", "OLD"},
        {"TIMEOUT READ 1000", false, false, "old", " 1000", "OLD", "OLD"},
        {"TIMEOUT READ", false, false, "old", "", "OLD", "OLD"},
        {"VERIFY AIM", false, false, "old", "old", "AIM", "OLD"},
        {"TARGET OFF", false, false, "old", "old", "OLD", "OFF"},
        {"!TRIG OK", false, true, "old", "old", "OLD", "OLD"},
        {"TRIG OK", false, true, "old", "old", "OLD", "OLD"},      // an OK line stores nothing
        {"TIMEOUT READ OK", false, true, "old", "old", "OLD", "OLD"},
        {"!VT ACK", true, false, "old", "old", "OLD", "OLD"},
        {"ACK OK", true, true, "old", "old", "OLD", "OLD"},         // both: timer armed and wait ended
        {"!trig ok", false, false, "old", "old", "OLD", "OLD"},     // patterns are case-sensitive
        {"trig C", false, false, "old", "old", "OLD", "OLD"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.line);
        ReplyState state;
        state.savedTrigger = state.savedTimeout = "old";
        state.savedVerify = state.savedTarget = "OLD";
        EXPECT_EQ(HandleReplyLine(state, c.line), c.ack);
        EXPECT_EQ(state.replyOK, c.replyOK);
        EXPECT_EQ(state.savedTrigger, c.trigger);
        EXPECT_EQ(state.savedTimeout, c.timeout);
        EXPECT_EQ(state.savedVerify, c.verify);
        EXPECT_EQ(state.savedTarget, c.target);
        // The last line is recorded for each line, also for those that store nothing else.
        EXPECT_EQ(state.lastLine, c.line);
    }
}

// The camera's photometry as it reports it, kept to be written back; the acknowledgement of a
// PHOTOEX command stores nothing.
TEST(NormalizeReplyLines, PhotometryLinesAreKept) {
    // The command word and the blanks round the value are dropped, so the rest can be sent again
    // after PHOTOEX. A bare PHOTOEX stores an empty value, for which the leaving sequence sends no
    // photometry.
    const std::pair<const char*, const char*> table[] = {
        {"PHOTOEX AUTO 10500 250 100 20000 0 1000", "AUTO 10500 250 100 20000 0 1000"},
        {"PHOTOEX MANUAL 5810 340 30 10030 150 410 ", "MANUAL 5810 340 30 10030 150 410"},
        {"!PHOTOEX OK", "old"},
        {"PHOTOEX", ""},
    };
    for (const auto& [line, kept] : table) {
        ReplyState state;
        state.savedPhotometry = "old";
        HandleReplyLine(state, line);
        EXPECT_EQ(state.savedPhotometry, kept) << line;
    }
}

// An empty optional stands for a query that failed, which is not the same as an empty reply. One
// bad reply is enough to refuse the camera, so each of the three kinds, failed, empty and invalid,
// is tried in both places.
TEST(NormalizeSupportTest, RefusesFailedEmptyAndInvalidReplies) {
    using R = std::optional<std::string>;
    const struct {
        R contrast, light;
        bool refused;
    } table[] = {
        {R("CONTRASTCAL 75 10500 250"), R("XLIGHTCHANNELS 0"), false},
        {R("INVALID COMMAND"), R("XLIGHTCHANNELS 0"), true},
        {R("CONTRASTCAL 75 10500 250"), R("INVALID COMMAND"), true},
        {R(""), R("XLIGHTCHANNELS 0"), true},
        {R("CONTRASTCAL 75 10500 250"), R(""), true},
        {std::nullopt, R("XLIGHTCHANNELS 0"), true},
        {R("CONTRASTCAL 1"), std::nullopt, true},
    };
    for (const auto& c : table)
        EXPECT_EQ(SupportRefused(c.contrast, c.light), c.refused)
            << c.contrast.value_or("(failed)") << " / " << c.light.value_or("(failed)");
    EXPECT_EQ(RefusalText("CAM7"),
              "The software version on camera CAM7 does not support normalization\r\n"
              "Use the Corvane Radizov to update the camera software.\r\n"
              "The connection to this camera will now be closed.");
}

TEST(NormalizeCalibrationMode, EnteringAsksBeforeItChanges) {
    // The four queries must come before the four settings. Asked after TIMEOUT READ 50, the camera
    // would report 50, and its own time-out could not be put back on leaving.
    EXPECT_EQ(EnterCalibrationCommands(),
              (std::vector<std::string>{"CONTROL", "OFFLINE", "TIMEOUT READ ?", "TRIG ?", "VERIFY ?", "TARGET ?",
                                        "VERIFY NONE", "TIMEOUT READ 50", "TRIG C", "TARGET ON"}));
    // The number is passed on as it came, so 2 is returned although no hardware option belongs to
    // it. A reply without a number gives no value, which keeps it apart from type 0.
    const std::pair<const char*, std::optional<int>> table[] = {
        {"XLIGHTCHANNELS 0", 0}, {"XLIGHTCHANNELS 1", 1},   {"XLIGHTCHANNELS 10", 10},
        {"XLIGHTCHANNELS 2", 2}, {"XLIGHTCHANNELS", std::nullopt}, {"XLIGHTCHANNELS X", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [reply, type] : table) EXPECT_EQ(LightHardwareOfReply(reply), type) << reply;
}

TEST(NormalizeCalibrationMode, LeavingRestoresWhatTheCameraReported) {
    ReplyState saved;
    saved.savedTrigger = " C";
    saved.savedTimeout = " 1000";
    saved.savedVerify = "AIM";
    saved.savedTarget = "OFF";
    // A step with an empty command is a pause of the given length. The restored settings all stand
    // before SAVE BOOT, because a save made earlier would keep calibration mode's values as the
    // start-up settings; ONLINE and RELEASE come last.
    const std::vector<LeaveStep> expected = {
        {"CONTROL"}, {"OFFLINE"},      {"TRIG C"},     {"", 200},    {"TIMEOUT READ 1000"}, {"VERIFY AIM"},
        {"TARGET OFF"}, {"", 200}, {"SAVE BOOT"}, {"", 200}, {"ONLINE"},           {"RELEASE"},
    };
    EXPECT_EQ(LeaveCalibrationSteps(saved), expected);
}

// Trigger and time-out lines of the leaving sequence for every combination the camera can report.
TEST(NormalizeCalibrationMode, LeavingTriggerAndTimeoutTable) {
    // Only a reported C goes back as C; another letter or an empty value falls back to T.
    const std::pair<const char*, const char*> triggers[] = {
        {" C", "TRIG C"}, {" T", "TRIG T"}, {" U", "TRIG T"}, {"", "TRIG T"}};
    // A whole number from 601 to 9999 goes back as reported and the other rows end at 600. That
    // includes 50, the value calibration mode itself sets, so a camera that was already left at 50
    // does not keep it.
    const std::pair<const char*, const char*> timeouts[] = {
        {" 1000", "TIMEOUT READ 1000"}, {" 50", "TIMEOUT READ 600"},  {" 2000", "TIMEOUT READ 2000"},
        {"", "TIMEOUT READ 600"},       {" abc", "TIMEOUT READ 600"}, {" 600", "TIMEOUT READ 600"},
        {" 601", "TIMEOUT READ 601"},   {" 9999", "TIMEOUT READ 9999"}, {" 10000", "TIMEOUT READ 600"},
        {" 1.5", "TIMEOUT READ 600"},
    };
    for (const auto& [trig, trigLine] : triggers) {
        for (const auto& [timeout, timeoutLine] : timeouts) {
            SCOPED_TRACE(std::string("trigger '") + trig + "' timeout '" + timeout + "'");
            ReplyState saved;
            saved.savedTrigger = trig;
            saved.savedTimeout = timeout;
            // Called with the saved replies alone, an empty trigger gives TRIG T and is still
            // followed by SAVE BOOT. The longer call in the next test, which is also given what
            // was sent, treats the same empty value differently.
            const auto steps = LeaveCalibrationSteps(saved);
            ASSERT_EQ(steps.size(), 10u) << "nothing reported of verification or target: neither sent";
            // The places are fixed: CONTROL, OFFLINE, trigger, pause, time-out, pause, save. With
            // a verification or a target reported, the save would move down.
            EXPECT_EQ(steps[2].command, trigLine);
            EXPECT_EQ(steps[4].command, timeoutLine);
            EXPECT_EQ(steps[6].command, "SAVE BOOT");
        }
    }
}

// A trigger or read time-out the camera never reported: left alone when calibration mode did not
// change it yet, set to its default without "SAVE BOOT" when it did; one it reported goes back.
TEST(NormalizeCalibrationMode, ASettingNeverReportedIsNeverSaved) {
    // The commands in sent decide between the two treatments of an empty value. With TRIG C among
    // them the trigger has to be undone, so TRIG T is sent, SAVE BOOT is dropped and the trigger
    // is named in unread; without it no trigger command is sent and the save stays.
    struct Case {
        const char* what;
        std::string trigger, timeout;  // as reported; "" never
        std::vector<std::string> sent;  // what the program set since
        std::vector<std::string> commands;
        std::vector<std::string> unread;
    };
    const Case cases[] = {
        {"both reported", " C", " 1000", {"TIMEOUT READ 50", "TRIG C"},
         {"CONTROL", "OFFLINE", "TRIG C", "TIMEOUT READ 1000", "SAVE BOOT", "ONLINE", "RELEASE"}, {}},
        {"closed before TRIG ? was answered", "", " 1000", {},
         {"CONTROL", "OFFLINE", "TIMEOUT READ 1000", "SAVE BOOT", "ONLINE", "RELEASE"}, {}},
        {"closed before either was answered", "", "", {}, {"CONTROL", "OFFLINE", "SAVE BOOT", "ONLINE", "RELEASE"}, {}},
        {"trigger never reported, then changed", "", " 1000", {"TIMEOUT READ 50", "TRIG C"},
         {"CONTROL", "OFFLINE", "TRIG T", "TIMEOUT READ 1000", "ONLINE", "RELEASE"}, {"trigger"}},
        {"neither reported, both changed", "", "", {"TIMEOUT READ 50", "TRIG C"},
         {"CONTROL", "OFFLINE", "TRIG T", "TIMEOUT READ 600", "ONLINE", "RELEASE"}, {"trigger", "read time-out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyState saved;
        saved.savedTrigger = c.trigger;
        saved.savedTimeout = c.timeout;
        SentSettings sent;
        // The settings are recorded by passing each command through NoteSentSetting, the same way
        // a running program's commands would reach the state.
        for (const std::string& cmd : c.sent) NoteSentSetting(sent, cmd);
        // The old entry shows that the list is replaced and not added to: the rows with nothing
        // unread expect it to be empty.
        std::vector<std::string> unread{"stale"};
        std::vector<std::string> commands;
        // Pauses have no command and are filtered out, so the rows compare the commands and their
        // order only.
        for (const LeaveStep& step : LeaveCalibrationSteps(saved, RunStart{}, true, sent, &unread))
            if (!step.command.empty()) commands.push_back(step.command);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(unread, c.unread);
    }
}

TEST(NormalizeCalibrationMode, OnlyAVerificationWordAndOnOrOffGoBack) {
    // Verification goes back only as one word without other signs, and the target only as ON or
    // OFF in either case, sent in capitals. Another value is left out whole rather than sent in
    // part, so AIM;RESET gives no VERIFY line at all.
    const struct {
        const char* verify;
        const char* target;
        std::vector<std::string> sent;  // what comes between the time-out and the pause before SAVE BOOT
    } table[] = {
        {"ISO15415", "ON", {"VERIFY ISO15415", "TARGET ON"}},
        {"NONE", "off", {"VERIFY NONE", "TARGET OFF"}},
        {"AIM;RESET", "", {}},
        {"A B", "MAYBE", {}},
        {"", "ON X", {}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(std::string(c.verify) + "/" + c.target);
        ReplyState saved;
        saved.savedVerify = c.verify;
        saved.savedTarget = c.target;
        const auto steps = LeaveCalibrationSteps(saved);
        std::vector<std::string> between;
        // Index 5 is the first step after CONTROL, OFFLINE, trigger, pause and time-out. The next
        // empty command is the pause before the save and ends the stretch.
        for (size_t i = 5; i < steps.size() && !steps[i].command.empty(); ++i) between.push_back(steps[i].command);
        EXPECT_EQ(between, c.sent);
    }
}

// The photometry of a stopped run goes back before SAVE BOOT, and only a value that can be sent
// as it came.
TEST(NormalizeCalibrationMode, LeavingWritesBackAStoppedRunsPhotometry) {
    ReplyState saved;
    saved.savedTrigger = " C";
    saved.savedTimeout = " 1000";
    // A null command means that nothing is sent for the value. A semicolon, a line break, a double
    // blank or a leading blank each rule it out, since it is sent back unchanged or not at all.
    const std::pair<const char*, const char*> table[] = {
        {"AUTO 10500 250 100 20000 0 1000", "PHOTOEX AUTO 10500 250 100 20000 0 1000"},
        {"MANUAL 1000 200 30 10030 150 410", "PHOTOEX MANUAL 1000 200 30 10030 150 410"},
        {"", nullptr},
        {"AUTO 1;SAVE", nullptr},
        {"AUTO  1", nullptr},
        {" AUTO", nullptr},
        {"AUTO\r\nRESET", nullptr},
    };
    for (const auto& [photometry, command] : table) {
        SCOPED_TRACE(photometry);
        const auto steps = LeaveCalibrationSteps(saved, photometry);
        std::vector<std::string> commands;
        for (const LeaveStep& s : steps)
            if (!s.command.empty()) commands.push_back(s.command);
        std::vector<std::string> expected = {"CONTROL", "OFFLINE", "TRIG C", "TIMEOUT READ 1000"};
        // The test is needed because a std::string must not be made from a null pointer.
        if (command) expected.push_back(command);
        for (const char* c : {"SAVE BOOT", "ONLINE", "RELEASE"}) expected.push_back(c);
        EXPECT_EQ(commands, expected);
    }
}

// A stopped run's coarse offset and light go back as the camera reported them, after its
// photometry and before the save; a value that cannot be sent back as it came goes nowhere.
TEST(NormalizeCalibrationMode, LeavingWritesBackAStoppedRunsOffsetAndLight) {
    ReplyState saved;
    saved.savedTrigger = " C";
    saved.savedTimeout = " 1000";
    // The offset must be 4, a blank, a sign digit 0 or 1 and two hex digits, which go out in
    // capitals: 0ff becomes 0FF, while 205 and 1G0 are dropped. The light must be ILLUM or
    // LIGHT_CTL with one plain value, so TRIG C is refused although it is a valid command
    // elsewhere.
    const struct {
        const char* offset;
        const char* light;
        std::vector<std::string> back;  // between the time-out and the save
    } table[] = {
        {"4 105", "ILLUM ON", {"PHOTOEX AUTO 1", "ADC 4 105", "ILLUM ON"}},
        {"4 0ff", "LIGHT_CTL OFF", {"PHOTOEX AUTO 1", "ADC 4 0FF", "LIGHT_CTL OFF"}},
        {"4 205", "ILLUM", {"PHOTOEX AUTO 1"}},
        {"5 000", "LIGHT_CTL 90;SAVE", {"PHOTOEX AUTO 1"}},
        {"4 1G0", "TRIG C", {"PHOTOEX AUTO 1"}},
        {"", "", {"PHOTOEX AUTO 1"}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(std::string(c.offset) + " / " + c.light);
        std::vector<std::string> commands;
        // The photometry is the same good value in each row, so its place before the offset and
        // light is checked too, and a refused offset or light is seen not to take it along.
        for (const LeaveStep& s : LeaveCalibrationSteps(saved, RunStart{"AUTO 1", c.offset, c.light}))
            if (!s.command.empty()) commands.push_back(s.command);
        std::vector<std::string> expected = {"CONTROL", "OFFLINE", "TRIG C", "TIMEOUT READ 1000"};
        expected.insert(expected.end(), c.back.begin(), c.back.end());
        for (const char* w : {"SAVE BOOT", "ONLINE", "RELEASE"}) expected.push_back(w);
        EXPECT_EQ(commands, expected);
    }
    // The replies that report them.
    ReplyState lines;
    // The offset is kept without its command word, the light with it, because a light can be
    // reported by either of two commands and must go back by the same one. The acknowledgement
    // does not replace ILLUM STROBE; a later LIGHT_CTL report does.
    for (const char* line : {"ADC 4 105", "ILLUM STROBE", "!ILLUM OK"}) HandleReplyLine(lines, line);
    EXPECT_EQ(lines.savedOffset, "4 105");
    EXPECT_EQ(lines.savedLight, "ILLUM STROBE");
    HandleReplyLine(lines, "LIGHT_CTL 30Q");
    EXPECT_EQ(lines.savedLight, "LIGHT_CTL 30Q");
}

// What a leaving sequence that failed part-way left behind, and what the box says of it.
TEST(NormalizeCalibrationMode, WhatAFailedLeavingLeavesBehind) {
    ReplyState saved;
    saved.savedTrigger = " T";
    saved.savedTimeout = " 2000";
    saved.savedVerify = "AIM";
    saved.savedTarget = "OFF";
    // Each value is given and can be sent, so the sequence holds all the restoring commands and a
    // row can name any of them as failed. A failure is matched by the whole text of the command.
    const auto steps = LeaveCalibrationSteps(saved, RunStart{"AUTO 1 2", "4 105", "ILLUM ON"});
    const struct {
        const char* name;
        std::vector<std::string> failed;
        // OFFLINE and RELEASE restore nothing, so their refusal alone does not count as undone. A
        // refused save, photometry, offset, light or ONLINE does count, yet leaves held empty.
        bool undone;
        // Held lists only the four settings that calibration mode changes, by the value it gave
        // them and not by the one that was refused: a failed TIMEOUT READ 2000 leaves TIMEOUT READ
        // 50.
        std::vector<std::string> held;
    } table[] = {
        {"all taken", {}, false, {}},
        {"OFFLINE and RELEASE refused: nothing left behind", {"OFFLINE", "RELEASE"}, false, {}},
        {"every command refused",
         {"CONTROL", "OFFLINE", "TRIG T", "TIMEOUT READ 2000", "VERIFY AIM", "TARGET OFF", "PHOTOEX AUTO 1 2",
          "ADC 4 105", "ILLUM ON", "SAVE BOOT", "ONLINE", "RELEASE"},
         true,
         {"trigger TRIG C", "read time-out TIMEOUT READ 50", "verification VERIFY NONE", "target TARGET ON"}},
        {"the time-out refused", {"TIMEOUT READ 2000"}, true, {"read time-out TIMEOUT READ 50"}},
        {"only the save refused", {"SAVE BOOT"}, true, {}},
        {"only the photometry refused", {"PHOTOEX AUTO 1 2"}, true, {}},
        {"left off line", {"ONLINE"}, true, {}},
        {"the offset and light refused", {"ADC 4 105", "ILLUM ON"}, true, {}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        LeaveOutcome outcome;
        outcome.failed = c.failed;
        outcome.error = "TRIG command error";
        EXPECT_EQ(outcome.Undone(), c.undone);
        EXPECT_EQ(outcome.StillHeld(steps), c.held);
    }
    // Verification and target that the camera did not report are not sent back: still held.
    LeaveOutcome refused;
    refused.failed = {"TRIG T"};
    refused.error = "TRIG command error";
    // With nothing reported the sequence still sends TIMEOUT READ 600, which was taken here, so
    // the time-out is not in the list.
    EXPECT_EQ(refused.StillHeld(LeaveCalibrationSteps(ReplyState{})),
              (std::vector<std::string>{"trigger TRIG C", "verification VERIFY NONE", "target TARGET ON"}));

    LeaveOutcome all;
    // Borrows the row in which every command is refused by its place in the table; a row put in
    // before it would change what this text is built from.
    all.failed = table[2].failed;
    all.error = "TRIG command error";
    // Each kind of failure adds its own sentence, in the order held settings, photometry, offset,
    // light, save. Although ONLINE was refused, nothing is said of being off line, because OFFLINE
    // was refused as well.
    EXPECT_EQ(NotRestoredText("CAM-A", all, steps),
              "Camera CAM-A could not be taken out of calibration mode:\r\nTRIG command error\r\n"
              "It still holds trigger TRIG C, read time-out TIMEOUT READ 50, verification VERIFY NONE and target "
              "TARGET ON.\r\nIts exposure and gain are those of a stopped normalization.\r\n"
              "Its coarse offset is that of a stopped normalization.\r\n"
              "Its light is as a stopped normalization left it, not ILLUM ON.\r\n"
              "Its start-up settings were not saved.\r\n"
              "Retry to try again; Cancel leaves the camera as it is.");
    // What the camera was last sent names what it holds: a run's own trigger, not calibration
    // mode's; a query sets nothing.
    SentSettings sent;
    // The last command for a setting wins, so TRIG T replaces TRIG C, and TRIG ? after it changes
    // nothing. No target command is in the list, and the target then falls back to calibration
    // mode's TARGET ON.
    for (const char* cmd : {"TRIG C", "TIMEOUT READ 50", "TRIG T", "TRIG ?", "PHOTOEX MANUAL 1 2", "VERIFY NONE"})
        NoteSentSetting(sent, cmd);
    EXPECT_EQ(all.StillHeld(steps, sent), (std::vector<std::string>{"trigger TRIG T", "read time-out TIMEOUT READ 50",
                                                                    "verification VERIFY NONE", "target TARGET ON"}));
    // A camera that refused OFFLINE was not taken off line by the leaving steps: a refused ONLINE
    // then does not make the box say it is off line; a refused ONLINE alone does.
    for (const bool offlineRefused : {false, true}) {
        SCOPED_TRACE(offlineRefused ? "OFFLINE refused" : "OFFLINE taken");
        LeaveOutcome online;
        if (offlineRefused) online.failed.push_back("OFFLINE");
        online.failed.push_back("ONLINE");
        online.error = "OFFLINE command error";
        EXPECT_EQ(online.Offline(), !offlineRefused);
        EXPECT_EQ(NotRestoredText("CAM-A", online, steps).find("It is off line.") != std::string::npos, !offlineRefused);
    }
    // Told on standard error when nobody can answer the box: its lines as sentences, and what the
    // end chose in place of the buttons it offers.
    struct Ended {
        std::string text, line;
    } const ended[] = {
        {std::string("Camera CAM-A could not be taken out of calibration mode:\r\nError sending command OFFLINE\r\n"
                     "It is off line.\r\n") + kNotRestoredChoice,
         "Camera Not Restored: Camera CAM-A could not be taken out of calibration mode: Error sending command OFFLINE. "
         "It is off line. The program was ended, so the camera is left as it is."},
        {"One line\r\n\r\nAnother one!\nA third.", "Camera Not Restored: One line. Another one! A third."},
    };
    // Lines are joined by one blank and get a full stop only where they do not already end in a
    // mark such as a colon, an exclamation mark or a full stop. Empty lines vanish, and a bare
    // line feed parts lines as well as a carriage return with one.
    for (const Ended& e : ended) EXPECT_EQ(EndedBoxLine(kNotRestoredTitle, e.text), e.line);
    EXPECT_EQ(NoAnswerText("CAM-A"),
              "Camera CAM-A does not answer.\r\nCheck that it is powered and connected, then choose it again.\r\n"
              "The connection to this camera will now be closed.");
}

TEST(NormalizeImages, SampleCountStartsAgainAfter999) {
    // 1000 is still reached, from 999; the count goes back to 1 only from 1000 or above, and never
    // to 0.
    const std::pair<int, int> table[] = {{0, 1}, {1, 2}, {998, 999}, {999, 1000}, {1000, 1}, {1500, 1}};
    for (const auto& [count, next] : table) EXPECT_EQ(NextSampleCount(count), next) << count;
}

TEST(NormalizeLights, SwitchCommandsByHardware) {
    // Type 0 has one light and ignores the number, type 1 switches on channel 90 whatever the
    // number, and type 10 takes the channel's name. ON and OFF are read in either case. An unknown
    // type or state gives no command, which the caller must check before sending.
    const struct {
        int type;
        const char* state;
        int light;
        std::optional<std::string> command;
    } table[] = {
        {0, "ON", 3, "ILLUM ON"},       {0, "off", 3, "ILLUM OFF"},        {1, "ON", 3, "LIGHT_CTL 90"},
        {1, "OFF", 3, "LIGHT_CTL OFF"}, {10, "On", 3, "LIGHT_CTL 30T_NS"}, {10, "ON", 9, "LIGHT_CTL 30S_W"},
        {10, "OFF", 3, "LIGHT_CTL OFF"}, {2, "ON", 3, std::nullopt},       {0, "DIM", 3, std::nullopt},
    };
    for (const auto& c : table)
        EXPECT_EQ(LightSwitchCommand(c.type, c.state, c.light), c.command) << c.type << " " << c.state;
    EXPECT_EQ(AssignLightOutputCommands().size(), 12u);
    EXPECT_EQ(AssignLightOutputCommands().front(), "CONTROL");
    // The first and last commands frame the assignments: control is taken at the start and the
    // camera is put on line at the end, so new assignments belong between them.
    EXPECT_EQ(AssignLightOutputCommands()[6], "IOASSIGN GPIO_OUT1 LIGHT_CTL_BIT_1");
    EXPECT_EQ(AssignLightOutputCommands().back(), "ONLINE");
}

TEST(NormalizeLights, HardwareOptionsAndQuestion) {
    // Turns the number the camera reports into a place in HardwareOptions: ten channels are type
    // 10 but entry 2. An unknown type gives -1, which must be ruled out before it is used as an
    // index.
    const std::pair<int, int> typeToOption[] = {{0, 0}, {1, 1}, {10, 2}, {2, -1}, {-1, -1}};
    for (const auto& [type, option] : typeToOption) EXPECT_EQ(OptionOfHardware(type), option) << type;
    EXPECT_STREQ(HardwareOptions()[2].caption, "DOZ Urarurid - Multifunction Light");
    EXPECT_EQ(ConfirmLightTypeText(HardwareOptions()[2].description),
              "Light type selected must match lighting hardware.\r\n"
              "Change lighting type to multi function ten channel external light?");
}

// The braces set every level to 0 first, so only the named ones hold pixels. A level named twice
// keeps its last count, and a level is used as an index without a check, so it must lie within the
// histogram.
GreyHistogram levels(std::initializer_list<std::pair<int, int>> bins) {
    GreyHistogram h{};
    for (const auto& [level, count] : bins) h[level] = count;
    return h;
}

struct StatsCase {
    const char* name;
    GreyHistogram histo;
    double dark, light, spread;
    int scale;
};

TEST(NormalizeHistogram, StatisticsOfTheSearchArea) {
    // Passed in as the dark mean of the previous image and expected back when no dark pixels
    // count. A fraction is used so that it cannot be taken for the level of a row with a single
    // grey level.
    constexpr double kPrevious = 12.5;
    // A level counts when its pixels exceed 5 % of the peak, at most 250. In the cap row 5 % would
    // be 500 and level 40 with 251 pixels would drop out, leaving the dark mean at 12.5; the cap
    // lets it in and gives 40. The scale is the peak cut down to whole hundreds plus 100, so 300
    // and 399 both give 400 and an empty area gives 100.
    const StatsCase table[] = {
        // every pixel at one level: all light, no spread, the dark mean kept
        {"uniform", levels({{120, 57600}}), kPrevious, 120, 0, 57700},
        // peak 4000: threshold 200, so 200 pixels are noise on both sides and 201 count
        {"threshold 200", levels({{20, 4000}, {30, 200}, {31, 201}, {200, 4000}, {210, 200}, {211, 201}}),
         (20.0 * 4000 + 31.0 * 201) / 4201, (200.0 * 4000 + 211.0 * 201) / 4201, 0, 4100},
        // peak 10000: 5 % is 500, capped to 250
        {"cap 250", levels({{40, 251}, {41, 250}, {100, 10000}}), 40, 100, 0, 10100},
        // light levels 100, 101 and 140: the spread runs over 100, 101 and 102 (sums 187, 347, 483)
        {"consecutive levels", levels({{10, 1000}, {100, 1000}, {101, 1000}, {140, 1000}}), 10, 341.0 / 3,
         std::sqrt(483.0 / 3), 1100},
        {"peak 300", levels({{50, 300}}), kPrevious, 50, 0, 400},
        {"peak 399", levels({{50, 399}}), kPrevious, 50, 0, 400},
        {"empty", levels({}), kPrevious, 0, 0, 100},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        const HistogramStats s = HistogramStatistics(c.histo, kPrevious);
        EXPECT_DOUBLE_EQ(s.darkMean, c.dark);
        EXPECT_DOUBLE_EQ(s.lightMean, c.light);
        // The running sum of squares is rounded to a whole number after each level: 186.78 becomes
        // 187, adding 160.44 gives 347 and adding 136.11 gives 483. The exact sum, 483.33, would
        // miss the expected spread by far more than this tolerance.
        EXPECT_NEAR(s.lightStdDev, c.spread, 1e-9);
        EXPECT_EQ(s.scale, c.scale);
    }
    // A tenth of the height, with halves going to the even number: 25 gives 2 and 35 gives 4. A
    // height of 0 gives a step of 0, with which a loop over the grid lines would not advance.
    const std::pair<int, int> steps[] = {{400, 40}, {1100, 110}, {25, 2}, {35, 4}, {0, 0}};
    for (const auto& [height, step] : steps) EXPECT_EQ(GridStep(height), step) << height;
}

TEST(NormalizeWindow, PlacementKeptOnTheScreen) {
    // The window is 9000 by 7000 on a screen of 20000 by 15000, so the furthest place that still
    // shows all of it is 11000, 8000. Each direction is corrected on its own: 20000, 200 changes
    // only the left.
    const struct {
        int left, top;
        int expLeft, expTop;
    } table[] = {
        {100, 200, 100, 200},    {20000, 200, 20000 - 9000, 200}, {100, 20000, 100, 15000 - 7000},
        {-500, -10, 0, 0},       {40000, 40000, 11000, 8000},
    };
    for (const auto& c : table) {
        // Copies, because ClampToScreen changes its first two arguments in place.
        int left = c.left, top = c.top;
        ClampToScreen(left, top, 9000, 7000, 20000, 15000);
        EXPECT_EQ(left, c.expLeft) << c.left;
        EXPECT_EQ(top, c.expTop) << c.top;
    }
    // A window wider than the screen goes to the left edge rather than off it.
    int left = 50, top = 50;
    // Fitting the right edge alone would put the window at 20000 - 30000, which is -10000. The
    // limit at 0 has to have the last word, so that the left side stays in reach.
    ClampToScreen(left, top, 30000, 100, 20000, 15000);
    EXPECT_EQ(left, 0);
}

TEST(NormalizeErrorWindow, ReportTextAndTrim) {
    // The report ends in a line break, so a further one would start on its own line.
    EXPECT_EQ(ErrorReport("frmMain Form_Load", 13, "Type mismatch"),
              "Error in frmMain Form_Load\r\nError # 13:Type mismatch\r\n");
    // 1100 characters are over the limit of 1000, and the last 800 are kept: the first 300 go,
    // which leaves 400 of each letter. The cut goes below the limit and takes the start of the
    // text, not its end.
    const std::string longText = std::string(700, 'a') + std::string(400, 'b');
    EXPECT_EQ(TrimErrorText(longText), std::string(400, 'a') + std::string(400, 'b'));
    EXPECT_EQ(TrimErrorText(std::string(1000, 'x')).size(), 1000u) << "at the limit nothing is cut";
}

}  // namespace
