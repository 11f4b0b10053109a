/*
 * One table pairs each filter text with six flags, and pure functions choose the part of it to
 * offer, judge a cycle against the chosen flags and work out the toolbar pictures. Nothing here
 * keeps state: the caller passes in the current filter, list kind and shown picture, and stores
 * what comes back. The flags mean something only together with the kind of list they came from.
 */
#include "programs/zelkova/mainwindow/filmstrip_rules.h"

namespace zelkova {
namespace {

// Splits kEntries: indexes 0 to 2 are the pass/fail list, 3 to 11 the verification list. It must
// change if an entry is added to the first group.
constexpr int kPassFailCount = 3;
constexpr int32_t kStatusGood = 3;
constexpr int32_t kStatusFair = 2;
constexpr int32_t kStatusPoor = 1;
constexpr int32_t kFirstReportType = 1;  // AIM
constexpr int32_t kLastReportType = 6;   // ISO/AIM
constexpr int16_t kVerificationLevel = 4;

// Flags: passed, failed, good, fair, poor, verify-failed.
constexpr FilterEntry kEntries[] = {
    {IDS_FILTER_PASSED_FAILED, {true, true, false, false, false, false}},
    {IDS_FILTER_FAILED, {false, true, false, false, false, false}},
    {IDS_FILTER_PASSED, {true, false, false, false, false, false}},
    {IDS_FILTER_GOOD_FAIR_POOR_FAILED, {false, false, true, true, true, true}},
    {IDS_FILTER_GOOD_FAIR_POOR, {false, false, true, true, true, false}},
    {IDS_FILTER_GOOD_FAIR, {false, false, true, true, false, false}},
    {IDS_FILTER_GOOD, {false, false, true, false, false, false}},
    {IDS_FILTER_FAIR, {false, false, false, true, false, false}},
    {IDS_FILTER_POOR, {false, false, false, false, true, false}},
    {IDS_FILTER_VERIFY_FAILED, {false, false, false, false, false, true}},
    {IDS_FILTER_POOR_FAILED, {false, false, false, false, true, true}},
    {IDS_FILTER_FAIR_POOR_FAILED, {false, false, false, true, true, true}},
};

}  // namespace

std::span<const FilterEntry> AllFilterEntries() { return kEntries; }

std::span<const FilterEntry> FilterEntries(FilterListKind kind) {
    const std::span<const FilterEntry> all(kEntries);
    return kind == FilterListKind::PassFail ? all.first(kPassFailCount) : all.subspan(kPassFailCount);
}

// Both conditions are needed: level 3 with verification on, or level 4 with it off, still gives
// the pass/fail list.
FilterListKind WantedFilterList(int16_t firmwareLevel, bool verificationOn) {
    return firmwareLevel >= kVerificationLevel && verificationOn ? FilterListKind::Verification
                                                                 : FilterListKind::PassFail;
}

// 0 lies outside the three grades, so a cycle that could not be graded lands with the failed ones
// in the verification list.
int32_t FilmstripVerificationStatus(const FilmstripRecordFacts& facts) {
    if (!facts.decoded || !facts.verifyEnabled) return 0;
    if (facts.reportType < kFirstReportType || facts.reportType > kLastReportType) return 0;
    return facts.status;
}

// The pass/fail list looks at the pass flag alone. In the verification list one matching condition
// is enough: a cycle that did not pass but has status 3 is kept by "good" and also by
// "verify-failed", while a passed cycle with status 0 is kept only by "verify-failed".
bool FilmstripKeepsRecord(const FilmstripFilter& filter, FilterListKind built, const FilmstripRecordFacts& facts) {
    if (built == FilterListKind::PassFail) return facts.passed ? filter.passed : filter.failed;
    const int32_t status = FilmstripVerificationStatus(facts);
    const bool graded = status == kStatusGood || status == kStatusFair || status == kStatusPoor;
    return (!facts.passed && filter.verifyFailed) || (filter.good && status == kStatusGood) ||
           (filter.fair && status == kStatusFair) || (filter.poor && status == kStatusPoor) ||
           (filter.verifyFailed && !graded);
}

// A picture key outside the plain and lit pair is returned unchanged, and the same holds for the
// stop button.
FilmstripButtonLook GoButtonLook(bool stopped, const std::string& shown) {
    if (stopped) return {false, shown == "go-lit" ? "go" : shown};
    return {true, shown == "go" ? "go-lit" : shown};
}

FilmstripButtonLook StopButtonLook(bool stopped, const std::string& shown) {
    if (stopped) return {true, shown == "stop" ? "stop-lit" : shown};
    return {false, shown == "stop-lit" ? "stop" : shown};
}

// The red blink picture is accepted in both directions, since the state can change at any point of
// the blink.
FilmstripButtonLook RecordButtonLook(bool recording, const std::string& shown) {
    if (recording) return {true, shown == "rec" || shown == "rec-red" ? "rec-lit" : shown};
    return {false, shown == "rec-lit" || shown == "rec-red" ? "rec" : shown};
}

std::string BlinkedRecordImage(const std::string& shown) { return shown == "rec-lit" ? "rec-red" : "rec-lit"; }

std::string FailedSaveText(const std::string& path, const std::string& why) {
    return "The image could not be saved as " + path + ":\r\n" + why +
           "\r\n\r\nRecording goes on. Another image that cannot be saved is not told until recording "
           "is started again.";
}

}  // namespace zelkova
