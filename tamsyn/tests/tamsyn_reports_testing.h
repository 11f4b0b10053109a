// Shared by the tests of the report objects: records made by the camera simulator's encoder and
// read back by the record readers, and report objects made around them.
#pragma once
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cyclereport/xfer_report.h"
#include "local/socks.h"
#include "platform/com/cocreate.h"
#include "platform/com/errorinfo.h"
#include "sim/record.h"
#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/DvImageConnection.h"
#include "tamsyn/DvReportConnection.h"
#include "tamsyn/tests/tamsyn_testing.h"

namespace tamsyntest {

// The two links a camera sends records on, for tests that run alike on both.
struct LinkKind {
    const char* what;
    bool image;
    camsim::Link link;
};
inline const LinkKind kLinks[] = {
    {"report link", false, camsim::Link::Report},
    {"image link", true, camsim::Link::Image},
};

// The report tests name these plainly.
using nvcom::ComPtr;
using nvcom::Variant;

// A report or image link made in this program rather than by the registered module, so the test
// sees the same event window and records in flight as the link.
inline nvcom::ComPtr<IDvConnection> makeLinkHere(bool image) {
    IDvReportConnection* link = nullptr;
    if (image) {
        nvcom::ComObject<tamsyn::DvImageConnection>* o = nullptr;
        if (SUCCEEDED(nvcom::makeObject(&o))) link = o;
    } else {
        nvcom::ComObject<tamsyn::DvReportConnection>* o = nullptr;
        if (SUCCEEDED(nvcom::makeObject(&o))) link = o;
    }
    return nvcom::ComPtr<IDvConnection>::attach(link);
}

// How a simulated report reaches the record readers.
enum class Road { Buffer, Stream, Socket };

// Reads the report the simulator encodes for rec into a new holder; null when a reader refused it.
inline CCycleReport* readRecord(const camsim::CycleRecord& rec, const camsim::WireOptions& opt,
                                Road road = Road::Buffer) {
    auto* holder = new CCycleReport(true);
    EXPECT_TRUE(holder->AllocRecord());
    long r = -99;
    if (road == Road::Buffer) {
        // The buffer form carries no image; the pixels follow it, as in a report file.
        std::vector<uint8_t> bytes;
        camsim::appendBufferForm(bytes, rec, opt);
        size_t pos = 0;
        r = BufferToReport(bytes.data(), bytes.size(), pos, holder->Record());
        EXPECT_EQ(pos, bytes.size());
        CYCLEREPORT* record = holder->Record();
        const int64_t n = record->ImageSize();
        if (r == 0 && n > 0 && rec.image) {
            EXPECT_TRUE(record->ImageBuf.allocate(static_cast<size_t>(n), true));
            std::memcpy(record->ImageBuf.data(), rec.image->data(),
                        std::min(static_cast<size_t>(n), rec.image->size()));
        }
    } else if (road == Road::Stream) {
        const std::vector<uint8_t> bytes = camsim::encodeStream(rec, opt).flat();
        MemoryReportReader in(bytes.data(), bytes.size());
        r = ReportRecv(in, holder->Record());
        EXPECT_EQ(in.Position(), bytes.size());
    } else {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        const std::vector<uint8_t> bytes = camsim::encodeStream(rec, opt).flat();
        std::thread writer([&] {
            size_t done = 0;
            while (done < bytes.size()) {
                ssize_t w = ::write(sv[1], bytes.data() + done, bytes.size() - done);
                if (w <= 0) break;
                done += static_cast<size_t>(w);
            }
        });
        {
            tal_tcp_socket reader(static_cast<unsigned int>(sv[0]));  // owns and closes sv[0]
            r = ReportRecv(reader, holder->Record());
        }
        writer.join();
        ::close(sv[1]);
    }
    EXPECT_EQ(r, 0) << "revision " << opt.revision;
    if (r != 0) {
        holder->Release();
        return nullptr;
    }
    return holder;
}

// A cycle report made by the server around the record; the holder is released afterwards.
inline ComPtr<IDvCycleReport> reportOf(const camsim::CycleRecord& rec, const camsim::WireOptions& opt = {},
                                       Road road = Road::Buffer) {
    CCycleReport* holder = readRecord(rec, opt, road);
    if (!holder) return {};
    ComPtr<IDvCycleReport> report = create<IDvCycleReport>(CLSID_DvCycleReport);
    if (report) {
        EXPECT_EQ(report->_SetFromData(reinterpret_cast<LONG_PTR>(holder)), S_OK);
    }
    EXPECT_EQ(holder->Record(), nullptr) << "the report takes the record out of its holder";
    holder->Release();
    return report;
}

inline camsim::WireOptions wire(uint32_t revision, bool bigEndian = false) {
    camsim::WireOptions o;
    o.revision = revision;
    o.bigEndian = bigEndian;
    return o;
}

inline std::string str(BSTR b) {
    std::string s = nvcom::toString(b);
    SysFreeString(b);
    return s;
}

// Elements of a one-dimensional array of T.
template <class T>
std::vector<T> elements(SAFEARRAY* psa) {
    std::vector<T> out;
    if (!psa) return out;
    const ULONG n = SafeArrayElementCount(psa);
    out.assign(static_cast<const T*>(psa->pvData), static_cast<const T*>(psa->pvData) + n);
    return out;
}

}  // namespace tamsyntest
