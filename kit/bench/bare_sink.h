// What the live stream benchmarks share: a round's figures (records, seconds, resident memory at
// its start and end, processor time), the event loop run for a while, and the bare sink: a data
// link of the object model whose sink only reads one figure of each record, the reference the
// windows are measured against.
#pragma once

#include <string>

#include "tamsyn/IDvReportConnection.h"

namespace livebench {

struct Sample {
    double seconds = 0;
    long records = 0;
    long rssStartKb = 0;  // at the first record of the round
    long rssEndKb = 0;
    double cpuSeconds = 0;  // the process's user and system time over the round
    long rssGrowthKb() const { return rssEndKb - rssStartKb; }
    double rate() const { return seconds > 0 ? double(records) / seconds : 0; }
    double growthPer1000() const { return records > 0 ? double(rssGrowthKb()) * 1000.0 / double(records) : 0; }
    double cpuMicrosecondsPerRecord() const { return records > 0 ? cpuSeconds * 1e6 / double(records) : 0; }
};

long rssKb();
double cpuSeconds();
// Runs the event loop for ms.
void runFor(int ms);

// Measures from the first record for seconds: the caller's counter of records received.
class Round {
public:
    explicit Round(const long& received) : m_received(received) {}
    // Waits (up to 5 s) for the first record, then runs the event loop for seconds.
    Sample run(int seconds);

private:
    const long& m_received;
};

// Connects link (a report link, or an image link through its report face) to the camera at
// address and counts its records for seconds.
Sample readBare(IDvReportConnection* link, const std::string& address, int seconds);

}  // namespace livebench
