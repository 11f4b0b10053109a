// Helpers of the report views' tests: real cycle reports made from records the camera simulator
// encodes, a record whose every shown field has a value of its own, and calls by dispatch id.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/serial/portnames.h"
#include "forms/tests/registry_snapshot.h"
#include "sim/record.h"
#include "tamsyn/tests/tamsyn_reports_testing.h"

namespace rvtest {

// A fixture whose tests make report objects through the object model's registered server.
// The ports a test offers and the settings it stores go back to what they were when it ends.
class ReportViewTest : public ::testing::Test {
protected:
    void SetUp() override { tamsyntest::registerServer(); }

private:
    formstest::RegistrySnapshot m_ports{HKEY_LOCAL_MACHINE, nvserial::kPortMapKey};
    formstest::RegistrySnapshot m_settings{HKEY_CURRENT_USER, "SOFTWARE\\Norvale"};
};

// A record whose counters, times and statistics all differ, decoded, with an AIM grade set in the
// decode part (grades B, C, D, A, F) and an AIM verification block whose Status counts are
// 5000 / 4000 / 700 / 300.
inline camsim::CycleRecord distinctRecord() {
    camsim::CycleRecord r;
    r.CountCycle = 10;
    r.CountPassed = 7;
    r.CountDecodes = 21;
    r.CountDecodeFail = 22;
    r.CountLocated = 31;
    r.CountLocatedFail = 32;
    r.CountMatches = 41;
    r.CountMatchFail = 42;
    r.CountAlarms = 51;
    r.CountRetries = 52;
    r.CountOverrunDecode = 61;
    r.CountOverrunTrigger = 62;
    r.CountTimeoutAcq = 63;
    // Averages: cycle sum / (cycles - 1), the others sum / cycles.
    r.TimeCycle = 100;
    r.TimeCycleSum = 918;  // 102
    r.TimeCycleMax = 103;
    r.TimeDecode = 30;
    r.TimeDecodeSum = 310;  // 31
    r.TimeDecodeMax = 32;
    r.TimeProcessing = 40;
    r.TimeProcessingSum = 410;  // 41
    r.TimeProcessingMax = 42;
    r.TimeAcq = 50;
    r.TimeAcqSum = 510;  // 51
    r.TimeAcqMax = 52;
    r.PartQActive = 1;
    r.PartQCurrentCount = 3;
    r.PartQMax = 50;
    r.Gain = 250;
    r.Exposure = 10500;
    r.MemAvail = 524288;
    r.MemContig = 0;
    r.MemFragments = 71;
    r.ReadRate = 100.0f;
    r.ReadRateWorst = 0.0f;
    r.ReadsPerMin = 600;
    r.ReadsPerMinWorst = 550;
    r.Decoded = 1;
    r.VerificationType = 1;
    r.OverallGrade = 3;
    r.GradePrintGrowth = 2;
    r.GradeContrast = 1;
    r.GradeErrorCorrection = 4;
    r.GradeAxialNu = 0;
    r.Contrast = 77;
    r.VerifyFlag = 2;
    r.VerifyType = camsim::kVerifyAIM;
    r.verify.Status = camsim::StatusValue{1, 5000, 4000, 700, 300};
    return r;
}

// The report the object model makes of the record, as a link hands it on.
inline nvcom::ComPtr<IDvCycleReport> reportOf(const camsim::CycleRecord& rec) { return tamsyntest::reportOf(rec); }

// Calls member id of d with the arguments in natural order; the member's result in *result.
inline HRESULT invoke(IDispatch* d, DISPID id, std::vector<nvcom::Variant> args = {}, nvcom::Variant* result = nullptr,
                      WORD flags = DISPATCH_METHOD) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                      static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    VARIANT out;
    VariantInit(&out);
    const HRESULT hr = d->Invoke(id, GUID_NULL, 0, flags, &params, &out, nullptr, nullptr);
    if (result) {
        result->clear();
        *static_cast<VARIANT*>(result) = out;
    } else {
        VariantClear(&out);
    }
    return hr;
}

}  // namespace rvtest
