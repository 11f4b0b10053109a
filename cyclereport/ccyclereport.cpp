/*
 * Holds cycle records and recycles the byte buffers they own. A RecordBuffer draws its bytes from
 * a shared RecordBufferPool when it names one, else from malloc, and returns them the same way
 * when it is reset or its record is deleted. CCycleReport owns at most one record and counts its
 * references; the Release that brings the count to zero frees record and holder. Its lock covers
 * the count alone, so callers must keep threads from changing a record at the same time. The two
 * copy methods reuse destination buffers where they can, which is why they save and restore the
 * destination's own length or size words around the copy of the wire bytes.
 */
#include "cyclereport/ccyclereport.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cyclereport/crdebug.h"

RecordBufferPool::~RecordBufferPool() {
    for (const Kept& k : m_kept) std::free(k.data);
}

BYTE* RecordBufferPool::take(size_t n) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The buffer handed back last is the one most likely still in the processor's caches.
        for (size_t i = m_kept.size(); i-- > 0;) {
            // The size must match exactly, since the buffer's owner notes n as its size and later
            // hands it back under that number.
            if (m_kept[i].size != n) continue;
            BYTE* p = m_kept[i].data;
            m_kept.erase(m_kept.begin() + static_cast<std::ptrdiff_t>(i));
            m_keptBytes -= n;
            return p;
        }
        ++m_fresh;
    }
    // The allocation runs outside the lock, so a slow malloc does not hold up other threads using
    // the pool.
    return static_cast<BYTE*>(std::malloc(n));
}

void RecordBufferPool::give(BYTE* data, size_t n) {
    if (!data) return;
    // Evicted buffers are collected here and freed once the lock is gone, which keeps the time
    // under the lock short.
    std::vector<BYTE*> drop;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Without this exit a pool with a limit of 0 would still keep one buffer, because the loop
        // below stops as soon as the list is empty.
        if (m_keep == 0) {
            std::free(data);
            return;
        }
        // The buffer handed back now is the warmest in the processor's caches and is kept; at the
        // limit, one of another size gives way first (the sizes in use now win over those of
        // before), else the one kept longest, the coldest.
        while (!m_kept.empty() && m_kept.size() >= m_keep && m_keptBytes + n > m_keepBytes) {
            auto out = std::find_if(m_kept.begin(), m_kept.end(), [n](const Kept& k) { return k.size != n; });
            if (out == m_kept.end()) out = m_kept.begin();
            try {
                drop.push_back(out->data);
            } catch (const std::bad_alloc&) {
                std::free(out->data);
            }
            m_keptBytes -= out->size;
            m_kept.erase(out);
        }
        try {
            m_kept.push_back({data, n});
            m_keptBytes += n;
        } catch (const std::bad_alloc&) {
            std::free(data);  // no room to note it: not kept
        }
    }
    for (BYTE* p : drop) std::free(p);
}

size_t RecordBufferPool::freshAllocations() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_fresh;
}

size_t RecordBufferPool::kept() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_kept.size();
}

// The old bytes go back first, so a failure leaves the buffer empty, and a pool can hand the same
// block out again for an equal size. Without zeroFill the contents are whatever the block last
// held.
bool RecordBuffer::allocate(size_t n, bool zeroFill) {
    reset();
    if (n == 0) return false;
    void* p = nullptr;
    if (m_pool) {
        p = m_pool->take(n);
        if (p && zeroFill) std::memset(p, 0, n);
    } else {
        p = zeroFill ? std::calloc(n, 1) : std::malloc(n);
    }
    if (!p) return false;
    m_data = static_cast<BYTE*>(p);
    m_size = n;
    return true;
}

void RecordBuffer::reset() {
    if (m_pool) m_pool->give(m_data, m_size);
    else std::free(m_data);
    m_data = nullptr;
    m_size = 0;
}

void FreeCycleRecord(CYCLEREPORT* record) {
    delete record;  // the buffers go with it
}

// Reuse is decided by the size word and not by the slot's real size, so a caller passing size
// equal to n must have at least n + extra bytes in the slot. The whole range is cleared before the
// copy, which supplies the trailing zeros and leaves all zeros for a null source. On failure slot
// and size are both empty.
HRESULT ReplaceBuffer(RecordBuffer& slot, int64_t& size, const void* source, int64_t n, int64_t extra) {
    if (n < 1) {
        slot.reset();
        size = 0;
        return S_OK;
    }
    if (size != n || !slot) {
        if (!slot.allocate(static_cast<size_t>(n + extra), false)) {
            size = 0;
            return E_OUTOFMEMORY;
        }
        size = n;
    }
    std::memset(slot.data(), 0, static_cast<size_t>(n + extra));
    if (source) std::memcpy(slot.data(), source, static_cast<size_t>(n));
    return S_OK;
}

namespace {

// Copies n bytes of a source text into dst (which holds at least n + 1 zero bytes), never reading
// past the source's own buffer.
void copyText(RecordBuffer& dst, const RecordBuffer& src, int64_t n) {
    // A source buffer shorter than n leaves the rest of dst zero, so the text still ends in a NUL.
    size_t avail = std::min<size_t>(static_cast<size_t>(n), src.size());
    std::memset(dst.data(), 0, static_cast<size_t>(n) + 1);
    if (src) std::memcpy(dst.data(), src.data(), avail);
}

// Makes the verification block of dst a copy of the source's (zero where the source has none).
bool copyBlock(RecordBuffer& dst, const RecordBuffer& src) {
    if (!dst && !dst.allocate(kVerifyReportSize, true)) return false;
    std::memset(dst.data(), 0, dst.size());
    if (src) std::memcpy(dst.data(), src.data(), std::min(dst.size(), src.size()));
    return true;
}

}  // namespace

CCycleReport::CCycleReport(bool noImage) : m_refCount(1), m_noImage(noImage) {}

CCycleReport::CCycleReport(CYCLEREPORT* record) : m_refCount(1), m_noImage(true) {
    AttachRecord(record);
}

CCycleReport::~CCycleReport() {
    // Release brings the count to 0 before it deletes; a holder destroyed in another way still has
    // references and is reported here.
    if (m_refCount != 0) cyclereport::AssertReport("ccyclereport", __LINE__, "m_refCount == 0");
    FreeCycleRecord(m_record);
}

// An existing record is kept with its contents; only an empty holder gets a new one.
bool CCycleReport::AllocRecord() {
    if (!m_record) m_record = new (std::nothrow) CYCLEREPORT();
    return m_record != nullptr;
}

void CCycleReport::AttachRecord(CYCLEREPORT* record) {
    // Attaching the record already held must not free it; that call just works out m_noImage
    // again.
    if (record != m_record) FreeCycleRecord(m_record);
    m_record = record;
    m_noImage = !(record && record->ImageBuf);
}

CYCLEREPORT* CCycleReport::DetachRecord() {
    CYCLEREPORT* r = m_record;
    m_record = nullptr;
    return r;
}

void CCycleReport::FreeRecord() {
    FreeCycleRecord(m_record);
    m_record = nullptr;
}

long CCycleReport::AddRef() {
    m_lock.Take(-1);
    long count = ++m_refCount;
    m_lock.Give();
    return count;
}

void CCycleReport::Release() {
    if (m_lock.Take(-1) != 0) return;
    // A count already at 0 or below is left as it is, so it cannot reach the deletion below a
    // second time.
    if (m_refCount <= 0 || --m_refCount > 0) {
        m_lock.Give();
        return;
    }
    // The count reached zero: nobody else holds a reference, so nobody takes the lock again.
    m_lock.Give();
    // The lock is a member, so it had to be given back before the holder is deleted, and no member
    // may be touched after that.
    FreeRecord();
    delete this;
}

// The result is a snapshot; other threads may have changed the count by the time the caller looks
// at it.
long CCycleReport::RefCount() {
    m_lock.Take(-1);
    long count = m_refCount;
    m_lock.Give();
    return count;
}

HRESULT CCycleReport::CopyWithoutImage(CCycleReport* source) {
    if (!source || !source->m_record || source == this) return S_OK;
    if (!AllocRecord()) return E_OUTOFMEMORY;
    CYCLEREPORT& dst = *m_record;
    const CYCLEREPORT& src = *source->m_record;
    DECODEREPORT& dd = dst.DecodeReport;
    const DECODEREPORT& sd = src.DecodeReport;

    // Keep the text buffers that are large enough for the source's texts, and the block buffer.
    auto keep = [](RecordBuffer& buf, int64_t needed) {
        if (static_cast<int64_t>(buf.size()) < needed) buf.reset();
        return static_cast<LONG>(buf.size());
    };
    LONG keptSize = keep(dst.DecodeDataBuf, int64_t{sd.DecodeDataLen} + 1);
    LONG keptFormattedSize = keep(dst.DecodeDataFormattedBuf, int64_t{sd.DecodeDataFormattedLen} + 1);
    dst.ImageBuf.reset();

    // This overwrites the size words with the source's, so the sizes of the buffers really kept
    // are put back right after it.
    dst.Wire() = src.Wire();
    dd.DecodeDataSize = keptSize;
    dd.DecodeDataFormattedSize = keptFormattedSize;
    dd.DecodeDataPtr = dd.DecodeDataFormattedPtr = 0;
    dst.VerifyHeader.VerifyBlockPtr = 0;

    dst.ImgReport.Width = dst.ImgReport.Height = 0;
    dst.ImgReport.ImagePtr = 0;
    std::memset(dst.ImgReport.ImageFileName, 0, sizeof dst.ImgReport.ImageFileName);

    HRESULT hr = S_OK;
    if (dst.VerifyHeader.VerifyFlag) {
        if (!copyBlock(dst.VerifyBlockBuf, src.VerifyBlockBuf)) hr = E_OUTOFMEMORY;
    } else if (dst.VerifyBlockBuf) {
        // The block buffer is cleared but kept for a later copy, whereas CopyFrom frees it in this
        // case.
        std::memset(dst.VerifyBlockBuf.data(), 0, dst.VerifyBlockBuf.size());
    }

    // A failed allocation sets length and size to 0 and records the error, but the other text is
    // still copied.
    auto copyOne = [&](RecordBuffer& buf, LONG& len, LONG& size, const RecordBuffer& srcBuf) {
        if (len >= 1) {
            if (!buf) {
                if (!buf.allocate(static_cast<size_t>(len) + 1, true)) {
                    size = 0;
                    len = 0;
                    hr = E_OUTOFMEMORY;
                    return;
                }
                size = len + 1;
            }
            copyText(buf, srcBuf, len);
        } else if (buf) {
            len = 0;
            buf.data()[0] = 0;
        }
    };
    copyOne(dst.DecodeDataBuf, dd.DecodeDataLen, dd.DecodeDataSize, src.DecodeDataBuf);
    copyOne(dst.DecodeDataFormattedBuf, dd.DecodeDataFormattedLen, dd.DecodeDataFormattedSize,
            src.DecodeDataFormattedBuf);

    m_noImage = true;
    return hr;
}

HRESULT CCycleReport::CopyFrom(CCycleReport* source) {
    if (!source || !source->m_record || source == this) return S_OK;
    if (!AllocRecord()) return E_OUTOFMEMORY;
    CYCLEREPORT& dst = *m_record;
    const CYCLEREPORT& src = *source->m_record;
    DECODEREPORT& dd = dst.DecodeReport;

    // Everything but the destination's own text lengths and image comes from the source.
    LONG len = dd.DecodeDataLen, flen = dd.DecodeDataFormattedLen;
    LONG width = dst.ImgReport.Width, height = dst.ImgReport.Height;
    dst.Wire() = src.Wire();
    dd.DecodeDataLen = len;
    dd.DecodeDataFormattedLen = flen;
    dst.ImgReport.Width = width;
    dst.ImgReport.Height = height;
    dd.DecodeDataPtr = dd.DecodeDataFormattedPtr = 0;
    dst.ImgReport.ImagePtr = 0;
    dst.VerifyHeader.VerifyBlockPtr = 0;

    HRESULT hr = S_OK;
    if (src.VerifyHeader.VerifyFlag) {
        if (!copyBlock(dst.VerifyBlockBuf, src.VerifyBlockBuf)) hr = E_OUTOFMEMORY;
    } else {
        dst.VerifyBlockBuf.reset();
    }

    // A text buffer always holds its length plus a NUL; copy no more than the source holds.
    auto copyText = [](RecordBuffer& buf, LONG& lenWord, LONG& sizeWord, const RecordBuffer& srcBuf,
                       LONG srcLen) -> HRESULT {
        int64_t size = lenWord;
        int64_t n = srcLen;
        // A source length of 20 over a 15-byte buffer copies 15 bytes, and the destination then
        // gets length 15 and size 16.
        if (n > 0 && srcBuf.size() < static_cast<size_t>(n)) n = static_cast<int64_t>(srcBuf.size());
        HRESULT r = ReplaceBuffer(buf, size, srcBuf.data(), n, 1);
        lenWord = static_cast<LONG>(size);
        sizeWord = buf ? static_cast<LONG>(size + 1) : 0;
        return r;
    };
    HRESULT r = copyText(dst.DecodeDataBuf, dd.DecodeDataLen, dd.DecodeDataSize, src.DecodeDataBuf,
                         src.DecodeReport.DecodeDataLen);
    if (r < 0) return r;
    r = copyText(dst.DecodeDataFormattedBuf, dd.DecodeDataFormattedLen, dd.DecodeDataFormattedSize,
                 src.DecodeDataFormattedBuf, src.DecodeReport.DecodeDataFormattedLen);
    if (r < 0) return r;

    if (src.ImageBuf) {
        // A 640 x 480 image needs 307200 bytes: a destination buffer of that size and dimensions
        // is overwritten in place, while one of 320 x 240 (76800) is replaced. The value -1 never
        // equals n, so it forces the allocation.
        int64_t size = dst.ImageSize();
        int64_t n = std::min<int64_t>(src.ImageSize(), static_cast<int64_t>(src.ImageBuf.size()));
        if (dst.ImageBuf.size() != static_cast<size_t>(size)) size = -1;  // never reuse a buffer of another size
        r = ReplaceBuffer(dst.ImageBuf, size, src.ImageBuf.data(), n, 0);
        if (r < 0) {
            dst.ImgReport.Width = dst.ImgReport.Height = 0;
            hr = E_OUTOFMEMORY;
        } else {
            dst.ImgReport.Width = src.ImgReport.Width;
            dst.ImgReport.Height = src.ImgReport.Height;
        }
    }
    // The flag follows the destination's buffer, as an image may have stayed from before.
    m_noImage = !dst.ImageBuf;
    return hr;
}
