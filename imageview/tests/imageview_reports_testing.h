// Cycle reports for the image view's tests: records written by the camera simulator, read back by
// the record reader and wrapped by the object model's registered report class, as a connection
// hands them to the view.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cyclereport/ccyclereport.h"
#include "cyclereport/xfer_report.h"
#include "platform/com/cocreate.h"
#include "sim/record.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/tamsyn_ids.h"
#include "testsupport/testsupport.h"

namespace ivtest {

// The object model's server, registered for the test process.
inline void registerObjectModel() {
    ASSERT_EQ(nvcom::callModuleEntry(testsupport::binDir() + "/libtamsyn.so", "DllRegisterServer"), S_OK);
}

template <class I>
nvcom::ComPtr<I> createObject(REFCLSID clsid) {
    nvcom::ComPtr<I> p;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::IID_, p.putVoid()), S_OK);
    return p;
}

// The report of rec as the image stream carries it (with its pixels).
inline nvcom::ComPtr<IDvCycleReport> reportOf(const camsim::CycleRecord& rec) {
    auto* holder = new CCycleReport(false);
    EXPECT_TRUE(holder->AllocRecord());
    const std::vector<uint8_t> bytes = camsim::encodeStream(rec, camsim::WireOptions()).flat();
    MemoryReportReader in(bytes.data(), bytes.size());
    EXPECT_EQ(ReportRecv(in, holder->Record()), 0);
    auto report = createObject<IDvCycleReport>(CLSID_DvCycleReport);
    if (report) {
        EXPECT_EQ(report->_SetFromData(reinterpret_cast<LONG_PTR>(holder)), S_OK);
    }
    holder->Release();
    return report;
}

// A decoded, passed record with a flat grey image of width x height (none at 0 x 0), no search
// region or corners unless set.
inline camsim::CycleRecord plainRecord(int32_t width, int32_t height, uint8_t grey = 128) {
    camsim::CycleRecord r;
    r.Version = static_cast<int32_t>(camsim::kRevisionCurrent);
    if (width > 0 && height > 0)
        r.setImage(width, height,
                   std::make_shared<const std::vector<uint8_t>>(static_cast<size_t>(width) * height, grey));
    return r;
}

}  // namespace ivtest
