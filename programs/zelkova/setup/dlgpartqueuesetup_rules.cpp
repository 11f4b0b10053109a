/*
 * Turns the part queue dialog's control values into camera parameter edits, and the camera's
 * replies into list positions, enabled states and text. List positions tie the two directions
 * together: a table row gives the word for a position, and QueueWordIndex finds the position for a
 * word. One level test decides the FTP setting's name, its parameter count and whether a record
 * limit is written, so the three cannot disagree. CollectQueueOk gathers the edits in order,
 * leaves the FTP part to collectFtp, and returns either edits or a refusal. No state is kept
 * between calls.
 */
#include "programs/zelkova/setup/dlgpartqueuesetup_rules.h"

#include "forms/core/lang.h"
#include "programs/zelkova/base/setupcommon.h"

namespace zelkova {

namespace {

// Row order is part of the contract: QueueForm::qualifier is a position in this table, and
// "FAILED" has to stay at position 2 to match kFailedQualifierIndex.
constexpr QueueListEntry kQualifiers[] = {
    {IDS_LIST_FILTER_ALL, "ALL"},
    {IDS_LIST_PASSED, "PASSED"},
    {IDS_LIST_FAILED, "FAILED"},
    {IDS_FILTER_GOOD_FAIR_POOR_FAILED, "VER_GOOD_FAIR_POOR_FAILED"},
    {IDS_FILTER_GOOD_FAIR_POOR, "VER_GOOD_FAIR_POOR"},
    {IDS_FILTER_GOOD_FAIR, "VER_GOOD_FAIR"},
    {IDS_FILTER_GOOD, "VER_GOOD"},
    {IDS_FILTER_FAIR, "VER_FAIR"},
    {IDS_FILTER_POOR, "VER_POOR"},
    {IDS_FILTER_VERIFY_FAILED, "VER_FAILED"},
    {IDS_FILTER_POOR_FAILED, "VER_POOR_FAILED"},
    {IDS_FILTER_FAIR_POOR_FAILED, "VER_FAIR_POOR_FAILED"},
};

constexpr QueueListEntry kFailures[] = {
    {IDS_LIST_FILTER_ALL, "ALL"},
    {IDS_PQ_LOCATION_FAILURE, "LOCFL"},
    {IDS_PQ_DECODE_FAILURE, "DECFL"},
    {IDS_PQ_MATCH_FAILURE, "MATCHFL"},
    {IDS_PQ_RUNTIME_ERROR, "RTE"},
};

constexpr int kFtpLimitLevel = 7;
constexpr int kCapacityLevel = 4;
constexpr int kLargestFtpRecords = 9999;
constexpr size_t kPartQueueParams = 3;  // mode, qualifier, maximum records

// Any position but "Yes" gives "N", including -1 for no selection.
const char* yesNo(int index) { return index == kYesIndex ? "Y" : "N"; }

// The FTP setting's edits for the FTP save method, or the first refusal.
void collectFtp(const QueueForm& f, const char* ftp, QueueOk& out) {
    // Records the refusal but leaves edits already pushed in out; CollectQueueOk clears them at
    // its end.
    auto refuse = [&out](QueueRefusal why, QueueField field) {
        out.refusal = why;
        out.focus = field;
    };
    // Either text may be the empty one, so no single field is named for the focus.
    if (f.host.empty() || f.path.empty()) return refuse(QueueRefusal::HostAndPathNeeded, QueueField::None);
    if (!CameraTextOk(f.host)) return refuse(QueueRefusal::HostText, QueueField::Host);
    if (!CameraTextOk(f.path)) return refuse(QueueRefusal::PathText, QueueField::Path);
    out.edits.push_back({ftp, 0, Quote(f.host)});
    out.edits.push_back({ftp, 1, Quote(f.path)});
    out.edits.push_back({ftp, 2, yesNo(f.saveResults)});
    out.edits.push_back({ftp, 3, yesNo(f.saveImages)});
    if (HasFtpRecordLimit(f.level)) {
        const std::optional<int> records = FtpRecordsValue(f.ftpSize);
        // With "10000" the four edits above are already in out when this refuses, which is
        // harmless only because the caller clears them.
        if (!records) return refuse(QueueRefusal::MaxFtpRecords, QueueField::FtpSize);
        out.edits.push_back({ftp, 4, std::to_string(*records)});
    }
    if (f.saveResults == kNoIndex && f.saveImages == kNoIndex) refuse(QueueRefusal::NothingToSave, QueueField::None);
}

}  // namespace

std::span<const QueueListEntry> QualifierEntries() { return kQualifiers; }
std::span<const QueueListEntry> SpecificFailureEntries() { return kFailures; }

int QueueWordIndex(std::span<const QueueListEntry> list, const std::string& word) {
    for (size_t i = 0; i < list.size(); ++i)
        if (word == list[i].word) return static_cast<int>(i);
    return -1;
}

bool HasFtpRecordLimit(int level) { return level >= kFtpLimitLevel; }
const char* FtpSettingFor(int level) { return HasFtpRecordLimit(level) ? "PARTQFTPEX" : "PARTQFTP"; }
size_t FtpParamCount(int level) { return HasFtpRecordLimit(level) ? 5 : 4; }
bool AsksCapacity(int level) { return level >= kCapacityLevel; }

// "PARTQ" is tested first, so when both replies come short it is the one named; nullptr means both
// are complete.
const char* IncompleteQueueSetting(const std::vector<std::string>& partq, const std::vector<std::string>& partqfail) {
    if (partq.size() < kPartQueueParams) return kPartQueue;
    if (partqfail.empty()) return kPartQueueFail;
    return nullptr;
}

bool FtpReplyComplete(const std::vector<std::string>& ftp, int level) { return ftp.size() >= FtpParamCount(level); }

// For a reply of "120", "900" the text is "Capacity = ~ 120" with images saved and "Capacity = ~
// 900" without.
std::string CapacityText(const std::vector<std::string>& capacity, bool imagesSaved) {
    const size_t i = imagesSaved ? 0 : 1;
    return i < capacity.size() ? "Capacity = ~ " + capacity[i] : std::string();
}

QueueControlStates QueueControlStatesFor(const QueueStateInputs& in) {
    QueueControlStates s;
    s.ok = s.onOff = in.control;
    s.qualifier = in.control && in.on;
    // Built on s.qualifier, so it needs control, "On" and the "Failed" qualifier together.
    s.specificFailure = s.qualifier && in.failed;
    s.ftpRecords = HasFtpRecordLimit(in.level) && in.control && in.ftp;
    s.disableSaving = !in.control;
    return s;
}

std::optional<int> QueueSizeValue(const std::string& text) {
    const std::optional<int16_t> value = nvforms::TryCInt(text);
    // The sign is tested on the converted number, not on the text.
    if (!value || *value < 0) return std::nullopt;
    return *value;
}

std::optional<int> FtpRecordsValue(const std::string& text) {
    const std::optional<int> value = QueueSizeValue(text);
    // 10000 is refused here although QueueSizeValue accepts it; the queue's own size may go up to
    // 32767.
    if (!value || *value > kLargestFtpRecords) return std::nullopt;
    return value;
}

std::string QueueOnMode(int saveImages, const std::string& cameraMode) {
    if (saveImages == kYesIndex) return "Y";
    // Reached with -1 or "No"; only -1 may keep the camera's "Y". With -1 and a camera mode of
    // "N", the queue is being turned on and gets "R".
    if (saveImages < 0 && cameraMode == "Y") return "Y";
    return "R";
}

QueueOk CollectQueueOk(const QueueForm& f) {
    QueueOk out;
    // Turning the queue off writes the mode alone and runs no check, so a bad size or host text
    // cannot block it. A position of -1 counts as off too.
    if (f.onOff != kOnIndex) {
        out.edits.push_back({kPartQueue, 0, "N"});
        return out;
    }
    out.edits.push_back({kPartQueue, 0, QueueOnMode(f.saveImages, f.cameraMode)});
    const std::optional<int> size = QueueSizeValue(f.size);
    if (!size) {
        out.refusal = QueueRefusal::MaxRecords;
        out.focus = QueueField::Size;
    } else {
        out.edits.push_back({kPartQueue, 2, std::to_string(*size)});
        const std::span<const QueueListEntry> qualifiers = QualifierEntries();
        if (f.qualifier >= 0 && f.qualifier < static_cast<int>(qualifiers.size()))
            out.edits.push_back({kPartQueue, 1, qualifiers[static_cast<size_t>(f.qualifier)].word});
        const std::span<const QueueListEntry> failures = SpecificFailureEntries();
        // With another qualifier the failure word gets no edit, even if the disabled list still
        // shows a selection.
        if (f.qualifier == kFailedQualifierIndex && f.specificFailure >= 0 &&
            f.specificFailure < static_cast<int>(failures.size()))
            out.edits.push_back({kPartQueueFail, 0, failures[static_cast<size_t>(f.specificFailure)].word});
        // While the save method is disabled the FTP setting gets no edits, so the camera's values
        // are not overwritten from controls the user could not change.
        if (f.saveMethodEnabled) {
            const char* ftp = FtpSettingFor(f.level);
            if (f.saveMethod == kFtpIndex) {
                collectFtp(f, ftp, out);
            } else {
                // Choosing camera memory resets each FTP parameter the level has, so that no
                // earlier host or path stays behind; the fifth exists only from level 7 on.
                out.edits.push_back({ftp, 0, Quote("")});
                out.edits.push_back({ftp, 1, Quote("")});
                out.edits.push_back({ftp, 2, "N"});
                out.edits.push_back({ftp, 3, "N"});
                if (HasFtpRecordLimit(f.level)) out.edits.push_back({ftp, 4, "0"});
            }
        }
    }
    // A refused OK copies nothing: what it would have set must not ride along with a later one.
    if (out.refusal != QueueRefusal::None) out.edits.clear();
    return out;
}

}  // namespace zelkova
