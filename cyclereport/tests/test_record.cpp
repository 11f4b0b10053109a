// The record holder: reference counting across threads, ownership of the record and its four
// buffers, and the two copy operations.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cyclereport/ccyclereport.h"
#include "fixture.h"

namespace {

// Counts its destructions, so a test sees exactly when the last reference went.
class CountedHolder : public CCycleReport {
public:
    explicit CountedHolder(std::atomic<int>& destroyed) : CCycleReport(true), m_destroyed(destroyed) {}
    ~CountedHolder() override { ++m_destroyed; }

private:
    std::atomic<int>& m_destroyed;
};

void setText(RecordBuffer& buf, LONG& len, LONG& size, const std::string& text) {
    ASSERT_TRUE(buf.allocate(text.size() + 1, true));
    std::memcpy(buf.data(), text.data(), text.size());
    len = static_cast<LONG>(text.size());
    size = static_cast<LONG>(text.size() + 1);
}

void setImage(CYCLEREPORT& r, LONG w, LONG h, BYTE seed) {
    ASSERT_TRUE(r.ImageBuf.allocate(static_cast<size_t>(w) * h, false));
    for (size_t i = 0; i < r.ImageBuf.size(); ++i) r.ImageBuf.data()[i] = static_cast<BYTE>(seed + i);
    r.ImgReport.Width = w;
    r.ImgReport.Height = h;
}

// A full source record: counters, both texts, a block and an image.
CCycleReport* makeSource(bool withImage) {
    auto* h = new CCycleReport(true);
    EXPECT_TRUE(h->AllocRecord());
    CYCLEREPORT& r = *h->Record();
    r.PID = 77;
    r.SystemInfo.CountCycle = 1234;
    r.SystemInfo.ReadRate = 99.5f;
    std::strcpy(r.DecodeReport.DecodeFailString, "no symbol");
    std::strcpy(r.ImgReport.ImageFileName, "img0001.bmp");
    setText(r.DecodeDataBuf, r.DecodeReport.DecodeDataLen, r.DecodeReport.DecodeDataSize, "HELLO");
    setText(r.DecodeDataFormattedBuf, r.DecodeReport.DecodeDataFormattedLen, r.DecodeReport.DecodeDataFormattedSize,
            "<HELLO>");
    r.VerifyHeader.VerifyFlag = 1;
    r.VerifyHeader.VerifyType = VERTYPE_DPM;
    EXPECT_TRUE(r.VerifyBlockBuf.allocate(kVerifyReportSize, true));
    for (size_t i = 0; i < kVerifyReportSize; ++i) r.VerifyBlockBuf.data()[i] = static_cast<BYTE>(i * 3);
    if (withImage) setImage(r, 8, 4, 10);
    return h;
}

TEST(cyclereport_Holder, LastOfManyReleasesFreesExactlyOnce) {
    std::atomic<int> destroyed{0};
    auto* h = new CountedHolder(destroyed);
    ASSERT_TRUE(h->AllocRecord());
    EXPECT_EQ(h->AddRef(), 2);
    EXPECT_EQ(h->AddRef(), 3);
    h->Release();
    h->Release();
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(h->RefCount(), 1);
    h->Release();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(cyclereport_Holder, ConcurrentAddRefAndReleaseFromTwoThreadsFreeOnce) {
    // The worker that read a record and the apartment thread that handles it both release it.
    std::atomic<int> destroyed{0};
    auto* h = new CountedHolder(destroyed);
    constexpr int kRounds = 20000;
    for (int i = 0; i < 2 * kRounds; ++i) h->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([h] {
            for (int i = 0; i < kRounds; ++i) {
                h->AddRef();
                h->Release();
                h->Release();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(h->RefCount(), 1);
    h->Release();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(cyclereport_Holder, DestroyingAHeldHolderReportsTheAssertion) {
    fixture::Messages msgs;
    {
        CCycleReport h(true);
        h.AddRef();  // the count is 2 when the object goes
    }
    EXPECT_TRUE(msgs.Contains("m_refCount == 0"));
    EXPECT_TRUE(msgs.Contains("ccyclereport"));
}

TEST(cyclereport_Holder, AllocAttachDetach) {
    CCycleReport* h = new CCycleReport(true);
    EXPECT_TRUE(h->NoImage());
    ASSERT_TRUE(h->AllocRecord());
    const BYTE* w = h->Record()->WireBytes();
    for (size_t i = 0; i < kCycleReportSize; ++i) ASSERT_EQ(w[i], 0) << i;
    EXPECT_FALSE(h->Record()->DecodeDataBuf || h->Record()->ImageBuf || h->Record()->VerifyBlockBuf);

    auto* rec = new CYCLEREPORT();
    setImage(*rec, 2, 2, 1);
    h->AttachRecord(rec);  // the zero record allocated before is freed
    EXPECT_FALSE(h->NoImage());
    EXPECT_EQ(h->Record(), rec);

    CYCLEREPORT* taken = h->DetachRecord();
    EXPECT_EQ(taken, rec);
    EXPECT_EQ(h->Record(), nullptr);
    h->Release();  // frees nothing of the detached record
    EXPECT_EQ(taken->Image()[3], 4);
    FreeCycleRecord(taken);
    FreeCycleRecord(nullptr);

    CCycleReport* owner = new CCycleReport(new CYCLEREPORT());
    EXPECT_TRUE(owner->NoImage());
    owner->Release();
}

TEST(cyclereport_Holder, BuffersMoveToExactlyOneOwner) {
    CYCLEREPORT r;
    setText(r.DecodeDataBuf, r.DecodeReport.DecodeDataLen, r.DecodeReport.DecodeDataSize, "ABCDE");
    EXPECT_EQ(r.DecodeDataBuf.size(), 6u);
    EXPECT_EQ(r.DecodeData()[5], '\0');
    RecordBuffer taken = std::move(r.DecodeDataBuf);
    EXPECT_FALSE(r.DecodeDataBuf);
    EXPECT_STREQ(reinterpret_cast<const char*>(taken.data()), "ABCDE");
}

TEST(cyclereport_Holder, CopyWithoutImageLeavesNoImageAndCopiesTextsAndBlock) {
    CCycleReport* src = makeSource(true);
    CCycleReport* dst = new CCycleReport(true);
    ASSERT_TRUE(dst->AllocRecord());
    setImage(*dst->Record(), 3, 3, 50);  // an image of its own goes away
    // A formatted buffer too small for the source's text is replaced, a big one kept.
    setText(dst->Record()->DecodeDataBuf, dst->Record()->DecodeReport.DecodeDataLen,
            dst->Record()->DecodeReport.DecodeDataSize, "a much longer old text");
    const BYTE* keptText = dst->Record()->DecodeDataBuf.data();

    ASSERT_EQ(dst->CopyWithoutImage(src), S_OK);
    const CYCLEREPORT& d = *dst->Record();
    EXPECT_TRUE(dst->NoImage());
    EXPECT_FALSE(d.ImageBuf);
    EXPECT_EQ(d.ImgReport.Width, 0);
    EXPECT_EQ(d.ImgReport.Height, 0);
    EXPECT_EQ(d.ImgReport.ImageFileName[0], '\0');
    EXPECT_EQ(d.PID, 77);
    EXPECT_EQ(d.SystemInfo.CountCycle, 1234);
    EXPECT_FLOAT_EQ(d.SystemInfo.ReadRate, 99.5f);
    EXPECT_STREQ(d.DecodeReport.DecodeFailString, "no symbol");
    EXPECT_EQ(d.DecodeReport.DecodeDataLen, 5);
    EXPECT_STREQ(d.DecodeData(), "HELLO");
    EXPECT_EQ(d.DecodeDataBuf.data(), keptText);
    EXPECT_EQ(d.DecodeReport.DecodeDataSize, static_cast<LONG>(d.DecodeDataBuf.size()));
    EXPECT_STREQ(d.DecodeDataFormatted(), "<HELLO>");
    EXPECT_EQ(d.DecodeReport.DecodeDataFormattedSize, 8);
    ASSERT_TRUE(d.VerifyBlockBuf);
    EXPECT_EQ(0, std::memcmp(d.VerifyBlockBuf.data(), src->Record()->VerifyBlockBuf.data(), kVerifyReportSize));
    // Slots carry nothing in the wire bytes.
    EXPECT_EQ(d.DecodeReport.DecodeDataPtr, 0u);
    EXPECT_EQ(d.VerifyHeader.VerifyBlockPtr, 0u);

    // A source without a block and without texts: a kept block is zeroed, kept texts emptied.
    CCycleReport* plain = new CCycleReport(true);
    ASSERT_TRUE(plain->AllocRecord());
    ASSERT_EQ(dst->CopyWithoutImage(plain), S_OK);
    ASSERT_TRUE(d.VerifyBlockBuf);
    for (size_t i = 0; i < kVerifyReportSize; ++i) ASSERT_EQ(d.VerifyBlockBuf.data()[i], 0);
    EXPECT_EQ(d.DecodeReport.DecodeDataLen, 0);
    if (d.DecodeDataBuf) {
        EXPECT_EQ(d.DecodeData()[0], '\0');
    }

    plain->Release();
    src->Release();
    dst->Release();
}

TEST(cyclereport_Holder, CopyFromCopiesEverythingAndKeepsOwnImageWhenSourceHasNone) {
    CCycleReport* src = makeSource(true);
    CCycleReport* dst = new CCycleReport(true);
    ASSERT_EQ(dst->CopyFrom(src), S_OK);  // allocates its record
    const CYCLEREPORT& d = *dst->Record();
    EXPECT_FALSE(dst->NoImage());
    ASSERT_TRUE(d.ImageBuf);
    EXPECT_EQ(d.ImgReport.Width, 8);
    EXPECT_EQ(d.ImgReport.Height, 4);
    EXPECT_EQ(0, std::memcmp(d.Image(), src->Record()->Image(), 32));
    EXPECT_NE(d.Image(), src->Record()->Image());
    EXPECT_STREQ(d.DecodeData(), "HELLO");
    EXPECT_EQ(d.DecodeReport.DecodeDataSize, 6);
    EXPECT_STREQ(d.DecodeDataFormatted(), "<HELLO>");
    EXPECT_STREQ(d.ImgReport.ImageFileName, "img0001.bmp");
    ASSERT_TRUE(d.VerifyBlockBuf);
    EXPECT_EQ(d.VerifyBlockBuf.data()[5], 15);

    // From a source without image, without block and with no texts.
    CCycleReport* other = new CCycleReport(true);
    ASSERT_TRUE(other->AllocRecord());
    other->Record()->PID = 5;
    ASSERT_EQ(dst->CopyFrom(other), S_OK);
    EXPECT_EQ(d.PID, 5);
    EXPECT_FALSE(dst->NoImage());
    EXPECT_EQ(d.ImgReport.Width, 8);
    EXPECT_EQ(d.Image()[0], 10);
    EXPECT_FALSE(d.VerifyBlockBuf);
    EXPECT_FALSE(d.DecodeDataBuf);
    EXPECT_EQ(d.DecodeReport.DecodeDataLen, 0);
    EXPECT_EQ(d.DecodeReport.DecodeDataSize, 0);
    EXPECT_EQ(d.DecodeReport.DecodeDataFormattedSize, 0);

    other->Release();
    src->Release();
    dst->Release();
}

TEST(cyclereport_Holder, ReplaceBuffer) {
    RecordBuffer slot;
    int64_t size = 0;
    ASSERT_EQ(ReplaceBuffer(slot, size, "abc", 3, 1), S_OK);
    EXPECT_EQ(size, 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(slot.data()), "abc");
    const BYTE* first = slot.data();
    ASSERT_EQ(ReplaceBuffer(slot, size, "xyz", 3, 1), S_OK);
    EXPECT_EQ(slot.data(), first);  // same size: reused
    ASSERT_EQ(ReplaceBuffer(slot, size, "hello", 5, 1), S_OK);
    EXPECT_EQ(size, 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(slot.data()), "hello");
    ASSERT_EQ(ReplaceBuffer(slot, size, nullptr, 0, 1), S_OK);
    EXPECT_FALSE(slot);
    EXPECT_EQ(size, 0);
}

TEST(cyclereport_Holder, ImageSizeIsComputedIn64Bits) {
    CYCLEREPORT r;
    struct { LONG w, h; int64_t n; } cases[] = {
        {640, 480, 307200}, {0, 480, 0}, {640, 0, 0}, {-1, 480, 0}, {65536, 65536, int64_t{1} << 32}, {-2, -3, 6}};
    for (auto c : cases) {
        r.ImgReport.Width = c.w;
        r.ImgReport.Height = c.h;
        EXPECT_EQ(r.ImageSize(), c.n) << c.w << "x" << c.h;
    }
}

}  // namespace

// A pool keeps what is handed back, up to its limit, and gives it out again for the same size.
TEST(cyclereport_BufferPool, KeepsBuffersOfTheSizeInUseUpToItsLimit) {
    auto pool = std::make_shared<RecordBufferPool>(2);
    RecordBuffer a, b, c;
    for (RecordBuffer* r : {&a, &b, &c}) r->usePool(pool);
    ASSERT_TRUE(a.allocate(1000, false));
    ASSERT_TRUE(b.allocate(1000, true));
    ASSERT_TRUE(c.allocate(1000, false));
    EXPECT_EQ(pool->freshAllocations(), 3u);
    BYTE* last = c.data();
    a.reset();
    b.reset();
    c.reset();
    EXPECT_EQ(pool->kept(), 2u) << "the one kept longest goes to free";

    // Kept bytes come back, zero-filled when asked; another size is fresh.
    std::memset(last, 0xAB, 1000);
    RecordBuffer d;
    d.usePool(pool);
    for (int round = 0; round < 100; ++round) {
        ASSERT_TRUE(d.allocate(1000, true));
        ASSERT_EQ(d.size(), 1000u);
        ASSERT_EQ(d.data()[999], 0);
        d.data()[999] = 0xCD;
    }
    EXPECT_EQ(pool->freshAllocations(), 3u);
    ASSERT_TRUE(d.allocate(2000, false));
    EXPECT_EQ(pool->freshAllocations(), 4u);

    // A buffer of the new size handed back to a full pool pushes out one of the old size.
    RecordBuffer e;
    e.usePool(pool);
    ASSERT_TRUE(e.allocate(1000, false));
    e.reset();
    d.reset();
    ASSERT_TRUE(d.allocate(2000, false));
    EXPECT_EQ(pool->freshAllocations(), 4u);

    // Moving a pooled buffer takes its pool along; its bytes go back there from the new owner.
    RecordBuffer moved = std::move(d);
    EXPECT_EQ(moved.pool(), pool);
    moved.reset();
    ASSERT_TRUE(moved.allocate(2000, false));
    EXPECT_EQ(pool->freshAllocations(), 4u);
}

// With a byte budget the pool keeps more small buffers than its count, and large ones push the
// small ones out until the count or the budget holds again.
TEST(cyclereport_BufferPool, ABudgetInBytesKeepsManySmallBuffersAndFewLargeOnes) {
    auto pool = std::make_shared<RecordBufferPool>(2, 10000);
    std::vector<RecordBuffer> small(12);
    for (RecordBuffer& b : small) {
        b.usePool(pool);
        ASSERT_TRUE(b.allocate(1000, false));
    }
    for (RecordBuffer& b : small) b.reset();
    EXPECT_EQ(pool->kept(), 10u) << "as many as fit in the budget";
    for (RecordBuffer& b : small) ASSERT_TRUE(b.allocate(1000, false));
    EXPECT_EQ(pool->freshAllocations(), 14u) << "ten came back from the pool";
    for (RecordBuffer& b : small) b.reset();

    RecordBuffer large[3];
    for (RecordBuffer& b : large) {
        b.usePool(pool);
        ASSERT_TRUE(b.allocate(8000, false));
    }
    for (RecordBuffer& b : large) b.reset();
    EXPECT_EQ(pool->kept(), 2u) << "beyond the budget only the count is kept: the newest large ones";
    for (RecordBuffer& b : large) ASSERT_TRUE(b.allocate(8000, false));
    EXPECT_EQ(pool->freshAllocations(), 18u) << "two of the three came back";
}

// The buffer handed back last (the warmest in the caches) is handed out first, and at the limit it
// is kept while the one kept longest goes.
TEST(cyclereport_BufferPool, TheBufferHandedBackLastIsHandedOutFirst) {
    auto pool = std::make_shared<RecordBufferPool>(3);
    RecordBuffer held[4];
    BYTE* bytes[4];
    for (int i = 0; i < 4; ++i) {
        held[i].usePool(pool);
        ASSERT_TRUE(held[i].allocate(4096, false));
        bytes[i] = held[i].data();
    }
    for (int i = 0; i < 4; ++i) held[i].reset();  // 0 is handed back first, 3 last
    EXPECT_EQ(pool->kept(), 3u);
    // Out they come newest first: 3, 2, 1; buffer 0 went to free at the limit.
    for (int i = 3; i >= 1; --i) {
        ASSERT_TRUE(held[i].allocate(4096, false));
        EXPECT_EQ(held[i].data(), bytes[i]) << i;
    }
    EXPECT_EQ(pool->freshAllocations(), 4u);
    // Taken and handed back one at a time, a stream uses one buffer over and over.
    held[1].reset();
    held[2].reset();
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(held[0].allocate(4096, false));
        EXPECT_EQ(held[0].data(), bytes[2]) << round;
        held[0].reset();
    }
    EXPECT_EQ(pool->freshAllocations(), 4u);
}

// A buffer given away with release() is a plain malloc block; the pool outlives nothing it lent.
TEST(cyclereport_BufferPool, ReleasedBytesAreFreedAndThePoolLivesWhileBuffersNameIt) {
    RecordBuffer held;
    {
        auto pool = std::make_shared<RecordBufferPool>();
        held.usePool(pool);
        RecordBuffer other;
        other.usePool(pool);
        ASSERT_TRUE(other.allocate(64, false));
        std::free(other.release());
        ASSERT_TRUE(held.allocate(64, false));
    }
    held.reset();  // the pool is still there: the buffer holds it
    EXPECT_EQ(held.pool()->kept(), 1u);
}
