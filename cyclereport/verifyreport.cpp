#include "cyclereport/verifyreport.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// One 32-bit field of a layout: its block offset and the first revision that carries it
// (0: every revision that has a big-endian form).
struct Word {
    uint16_t offset;
    ULONG since;
};

constexpr ULONG kRev1035 = 103500000;
constexpr ULONG kRev1038 = 103800000;
constexpr ULONG kRev1040 = 104000000;
constexpr ULONG kRev1041 = 104100000;
constexpr ULONG kRev1042 = 104200000;
constexpr ULONG kRev1043 = 104300000;
constexpr ULONG kRev1046 = 104600000;

// Collects the 32-bit fields of one standard's layout, group by group.
class Layout {
public:
    Layout& longs(unsigned offset, unsigned count, ULONG since = 0) {
        for (unsigned i = 0; i < count; ++i) m_words.push_back({static_cast<uint16_t>(offset + 4 * i), since});
        return *this;
    }
    Layout& status(unsigned offset) { return longs(offset, 5); }
    Layout& distribution(unsigned offset, ULONG since = 0) { return longs(offset + 4, 5, since); }
    Layout& scaled(unsigned offset, ULONG since = 0) { return longs(offset + 4, 2, since); }
    Layout& ansiScaled(unsigned offset) { return longs(offset + 4, 10); }
    // Every detail record starts with the status and the overall grade.
    Layout& detailHead() { return status(36).distribution(56); }
    Layout& settingsBase(unsigned offset) { return longs(offset, 11, kRev1035); }
    Layout& settingsExt(unsigned offset) {
        static constexpr ULONG since[10] = {kRev1038, kRev1040, kRev1041, kRev1041, kRev1042,
                                            kRev1043, kRev1043, kRev1043, kRev1043, kRev1043};
        for (unsigned i = 0; i < 10; ++i) longs(offset + 4 * i, 1, since[i]);
        return *this;
    }
    const std::vector<Word>& words() const { return m_words; }

private:
    std::vector<Word> m_words;
};

Layout isoCommon() {
    Layout l;
    l.detailHead()
        .distribution(84).scaled(112)     // contrast
        .distribution(124).scaled(152)    // axial nonuniformity
        .distribution(164).scaled(192)    // grid nonuniformity
        .distribution(204).scaled(232)    // unused error correction
        .distribution(244)                // fixed pattern damage
        .distribution(272)                // modulation
        .scaled(300).scaled(312)          // print growth X, Y
        .scaled(324)                      // cell size
        .distribution(336);               // reference decode
    return l;
}

// Index = verification type (1 to 6).
const std::array<std::vector<Word>, 7>& layouts() {
    static const std::array<std::vector<Word>, 7> table = [] {
        std::array<std::vector<Word>, 7> t;
        {
            Layout l;
            l.detailHead()
                .distribution(84).scaled(112)
                .distribution(124).scaled(152)
                .distribution(164).scaled(192).scaled(204)
                .distribution(216).scaled(244)
                .settingsBase(256).settingsExt(300);
            t[VERTYPE_AIM] = l.words();
        }
        {
            Layout l;
            l.longs(4, 5);  // Score, OneXDim, Ratio[3] of the grade record
            l.detailHead();
            for (unsigned off : {124u, 168u, 240u, 300u, 360u, 420u, 480u, 524u, 568u}) l.ansiScaled(off);
            l.settingsBase(612).settingsExt(656);
            t[VERTYPE_ANSI] = l.words();
        }
        {
            Layout l;
            l.detailHead()
                .distribution(84).scaled(112)
                .distribution(124).scaled(152).scaled(164)
                .distribution(176).scaled(204).scaled(216)
                .distribution(228).scaled(256)
                .scaled(268).scaled(280)
                .settingsBase(292)
                .distribution(336).scaled(364)  // ovality insert
                .settingsExt(376);
            t[VERTYPE_IAQG] = l.words();
        }
        {
            Layout l;
            l.detailHead();
            // cell size, center offset, size offset
            l.distribution(84).scaled(112).distribution(124).scaled(152).distribution(164).scaled(192);
            // cell modulation, border match, contrast, axial nonuniformity
            l.distribution(204).scaled(232).scaled(244).distribution(256).scaled(284);
            l.distribution(296).scaled(324).distribution(336).scaled(364);
            // print growth, unused error correction, angle of distortion
            l.distribution(376).scaled(404).scaled(416).distribution(428).scaled(456);
            l.distribution(468).scaled(496);
            l.settingsBase(508).settingsExt(552);
            t[VERTYPE_DPM] = l.words();
        }
        {
            Layout l = isoCommon();
            l.settingsBase(364).settingsExt(412);  // Quality20Z at 408 is a byte field
            t[VERTYPE_ISO] = l.words();
        }
        {
            Layout l = isoCommon();
            l.distribution(364, kRev1043).scaled(392, kRev1043).scaled(404, kRev1043);
            l.longs(416, 1, kRev1046);  // CurrentMeanLight
            l.settingsBase(420).settingsExt(468);  // Quality20Z at 464 is a byte field
            t[VERTYPE_ISOAIM] = l.words();
        }
        return t;
    }();
    return table;
}

// Only these revisions exist in big-endian order.
bool hasBigEndianForm(ULONG v) {
    switch (v) {
    case 103900000: case kRev1040: case kRev1041: case kRev1042: case kRev1043: case kRev1046:
        return true;
    default:
        return false;
    }
}

}  // namespace

size_t VerifyBlockSize(ULONG v) {
    switch (v) {
    case 103000000: return 532;
    case 103200000: return 576;
    case 103300000: case 103400000: return 612;
    case 103500000: case 103600000: case 103700000: return 656;
    case 103800000: case 103900000: return 660;
    case kRev1040: return 664;
    case kRev1041: return 672;
    case kRev1042: return 676;
    case kRev1043: case kRev1046: return 696;
    default: return 0;
    }
}

size_t VerifyLayoutEnd(ULONG v, LONG type) {
    if (!hasBigEndianForm(v) || type < VERTYPE_AIM || type > VERTYPE_ISOAIM) return 0;
    size_t end = 0;
    for (const Word& w : layouts()[type])
        if (w.since <= v && w.offset + 4u > end) end = w.offset + 4u;
    return end;
}

void SwapVerificationBlock(ULONG v, LONG type, void* block) {
    if (!block || !hasBigEndianForm(v) || type < VERTYPE_AIM || type > VERTYPE_ISOAIM) return;
    auto* b = static_cast<BYTE*>(block);
    for (const Word& w : layouts()[type]) {
        if (w.since > v) continue;
        uint32_t x;
        std::memcpy(&x, b + w.offset, 4);
        x = __builtin_bswap32(x);
        std::memcpy(b + w.offset, &x, 4);
    }
}
