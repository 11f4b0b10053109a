// The filmstrip recorder's rules that need no window: which filter entries its list offers, the
// flags each entry selects, which records the filter keeps, and which picture each toolbar button
// shows.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "programs/zelkova/base/strings.h"

namespace zelkova {

// What the record filter keeps: cycles by their pass flag, or by their verification grade.
struct FilmstripFilter {
    bool passed = false;
    bool failed = false;
    bool good = false;
    bool fair = false;
    bool poor = false;
    bool verifyFailed = false;
    bool operator==(const FilmstripFilter&) const = default;
};

// The kind of list the filter offers.
enum class FilterListKind { PassFail, Verification };

struct FilterEntry {
    StringId text;
    FilmstripFilter flags;
};

// Every filter entry: the three pass/fail entries, then the nine verification entries.
std::span<const FilterEntry> AllFilterEntries();
// The entries of a list, in the list's order.
std::span<const FilterEntry> FilterEntries(FilterListKind kind);

// The list the filter should offer: the verification entries from camera software level 4 on
// while verification is on.
FilterListKind WantedFilterList(int16_t firmwareLevel, bool verificationOn);

// What the filter reads of a cycle. status is the verification report's current status as its
// standard reads it (3 good, 2 fair, 1 poor, anything else failed).
struct FilmstripRecordFacts {
    bool passed = false;
    bool decoded = false;
    bool verifyEnabled = false;
    int32_t reportType = 0;  // 1 AIM ... 6 ISO/AIM
    int32_t status = 0;
};

// The cycle's verification status: its status when decoded, verified and of a known standard
// (types 1 to 6); else 0.
int32_t FilmstripVerificationStatus(const FilmstripRecordFacts& facts);

// Whether the filter keeps the cycle. With the pass/fail list: passed and "passed" set, or failed
// and "failed" set. With the verification list: failed and "verify-failed" set, or a status of 3,
// 2, 1 with good, fair, poor set, or any other status with "verify-failed" set.
bool FilmstripKeepsRecord(const FilmstripFilter& filter, FilterListKind built, const FilmstripRecordFacts& facts);

// A toolbar button's state and the key of its picture.
struct FilmstripButtonLook {
    bool pressed = false;
    std::string image;
};

// The buttons after a change of state, from the picture each shows now: "go" and "stop" by
// stopped, "record" by recording.
FilmstripButtonLook GoButtonLook(bool stopped, const std::string& shown);
FilmstripButtonLook StopButtonLook(bool stopped, const std::string& shown);
FilmstripButtonLook RecordButtonLook(bool recording, const std::string& shown);
// The record button's next picture while it blinks: "rec-lit" becomes "rec-red", anything else
// "rec-lit".
std::string BlinkedRecordImage(const std::string& shown);

}  // namespace zelkova
