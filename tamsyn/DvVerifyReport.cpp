// The common members of every verification report, and the generic report made for records
// without verification.
#include "tamsyn/IDvVerifyReport.h"

#include <algorithm>

#include "platform/com/propout.h"
#include "tamsyn/DvReportParts.h"
#include "tamsyn/DvVerifyReportImpl.h"
#include "tamsyn/factories.h"

namespace tamsyn {

namespace {

// Where the settings group of each type begins, and how long the insert between its two parts is
// (IAQG: GradeOvality and Ovality; ISO and ISO/AIM: Quality20Z).
struct TypeLayout {
    // Also the end of the type's own groups in front of the settings: the last AIM group is at 244
    // and 12 bytes long, which gives 256.
    size_t settingsStart;
    size_t insert;
};
// Indexed directly by the verification type, so entry 0 is only a filler.
constexpr TypeLayout kLayouts[7] = {{0, 0}, {256, 0}, {612, 0}, {292, 40}, {508, 0}, {364, 4}, {420, 4}};
// SF_Angle opens the second part, so its value, 11, is the number of fields in the first.
constexpr size_t kFirstPartFields = SF_Angle;

// One entry for each SettingsField, in enum order, so the two have to be edited together. An entry
// left out at the end would be 0 and let any revision read that field.
constexpr LONG kFirstVersion[SF_Count] = {
    103500000, 103500000, 103500000, 103500000, 103500000, 103500000, 103500000, 103500000, 103500000, 103500000,
    103500000,  // first part
    103800000, 104000000, 104100000, 104100000, 104200000, 104300000, 104300000, 104300000, 104300000, 104300000,
};

// Bit meanings of the flag word from this revision on; before, any non-zero word means enabled.
constexpr LONG kFlagBitsVersion = 103600000;
constexpr LONG kQuality20ZVersion = 103500000;
constexpr LONG kCurrentMeanLightVersion = 104600000;

}  // namespace

size_t SettingsFieldOffset(LONG verifyType, SettingsField field) {
    // 0 can stand for "no such field" because the smallest settings start is 256.
    if (verifyType < VERTYPE_AIM || verifyType > VERTYPE_ISOAIM || field < 0 || field >= SF_Count) return 0;
    const TypeLayout& l = kLayouts[verifyType];
    const size_t i = static_cast<size_t>(field);
    if (i < kFirstPartFields) return l.settingsStart + 4 * i;
    // SF_Angle (11) for type 3 gives 292 + 44 + 40 + 0 = 376. Without the insert it would give
    // 336, which is where GradeOvality lies.
    return l.settingsStart + 4 * kFirstPartFields + l.insert + 4 * (i - kFirstPartFields);
}

LONG SettingsFieldFirstVersion(SettingsField field) {
    // An unknown field gets the largest LONG, so that a record's revision compares as too old for
    // it.
    return field >= 0 && field < SF_Count ? kFirstVersion[field] : 0x7FFFFFFF;
}

HRESULT VerifyReportState::setFromData(LONG version, LONG_PTR pData) {
    if (!pData) return E_POINTER;
    // Not const, because the block pointer and size in the caller's part are cleared further down.
    auto* part = reinterpret_cast<DvVerifyHeaderPart*>(pData);
    m_version = version;
    m_flags = part->fields.VerifyFlag;
    m_type = part->fields.VerifyType;
    // Without a block, the revision, type and flags are still replaced, while the block copy keeps
    // what it held: zeros in a new report.
    if (part->block) {
        // The report keeps a copy and frees the record's buffer: the giver owns nothing of it now.
        const size_t n = std::min(part->blockSize, sizeof m_block);
        // n is capped at the size of m_block, so a longer block is cut off.
        std::memcpy(m_block, part->block, n);
        // Clears what a shorter block does not cover, so that no bytes of an earlier record
        // remain. A group in that range has grade 0 and, with its scale byte 0, values of NaN.
        std::memset(m_block + n, 0, sizeof m_block - n);
        // The block must come from malloc or its kin, since free releases it.
        std::free(part->block);
        // With the pointer cleared, a second call with the same part skips the copy and does not
        // free the block twice.
        part->block = nullptr;
        part->blockSize = 0;
    }
    return S_OK;
}

HRESULT VerifyReportState::settingsField(SettingsField field, LONG* out) const {
    // A revision that is too old and an unknown type both end as offset 0, so one test below
    // covers them.
    const size_t offset = m_version < SettingsFieldFirstVersion(field) ? 0 : SettingsFieldOffset(m_type, field);
    // E_FAIL means that this record does not carry the field; *out is not written then.
    if (!offset) return out ? E_FAIL : E_POINTER;
    return nvcom::outValue<LONG>(longAt(offset), out);
}

HRESULT VerifyReportState::enabled(LONG* out) const {
    // A flag word of 1 shows the difference: from kFlagBitsVersion on only bit 1 counts and the
    // result is 0, while an older record gives 1.
    return nvcom::outValue<LONG>(m_version >= kFlagBitsVersion ? (m_flags >> 1) & 1 : (m_flags != 0 ? 1 : 0), out);
}

HRESULT VerifyReportState::uidEnabled(LONG* out) const {
    // An older record gives 0 here and not an error, since its flag word has no separate bits.
    return nvcom::outValue<LONG>(m_version >= kFlagBitsVersion ? m_flags & 1 : 0, out);
}

HRESULT VerifyReportState::quality20Z(LONG* out) const {
    size_t offset = 0;
    if (m_version >= kQuality20ZVersion && m_type == VERTYPE_ISO)
        offset = offsetof(VERIFYREPORT, Detail) + offsetof(VERI_DETAIL_ISO, Quality20Z);
    else if (m_version >= kQuality20ZVersion && m_type == VERTYPE_ISOAIM)
        offset = offsetof(VERIFYREPORT, Detail) + offsetof(VERI_DETAIL_ISOAIM, Quality20Z);
    if (!offset) return out ? E_FAIL : E_POINTER;
    // Only one signed byte is read, although the insert that SettingsFieldOffset steps over is 4
    // bytes long.
    return nvcom::outValue<LONG>(signedByteAt(offset), out);
}

HRESULT VerifyReportState::currentMeanLight(LONG* out) const {
    // The type is tested as well as the revision, because the offset below is taken from the
    // ISO/AIM layout and means nothing in another.
    if (m_version < kCurrentMeanLightVersion || m_type != VERTYPE_ISOAIM) return out ? E_FAIL : E_POINTER;
    return nvcom::outValue<LONG>(longAt(offsetof(VERIFYREPORT, Detail) + offsetof(VERI_DETAIL_ISOAIM, CurrentMeanLight)), out);
}

}  // namespace tamsyn

template <>
const nvcom::DispatchTable& nvcom::dispatchTableOf<IDvVerifyReport>() {
    using I = IDvVerifyReport;
    // Numbering from 1000 leaves the low identifiers to the interfaces that inherit this table and
    // count their own members from 1.
    static const DispatchTable t = DispatchTableBuilder<I>()
                                       .get("Enabled", 1000, &I::get_Enabled)
                                       .get("ReportType", 1001, &I::get_ReportType)
                                       .method("_SetFromData", 1002, &I::_SetFromData)
                                       .get("TargetCalibContrast", 1003, &I::get_TargetCalibContrast)
                                       .get("Aperture", 1004, &I::get_Aperture)
                                       .get("Calibrated", 1005, &I::get_Calibrated)
                                       .get("CellUnit", 1006, &I::get_CellUnit)
                                       .get("CellUnitReport", 1007, &I::get_CellUnitReport)
                                       .get("ContrastMax", 1008, &I::get_ContrastMax)
                                       .get("ContrastMin", 1009, &I::get_ContrastMin)
                                       .get("ContrastReport", 1010, &I::get_ContrastReport)
                                       .get("ECCLevel", 1011, &I::get_ECCLevel)
                                       .get("Height", 1012, &I::get_Height)
                                       .get("Width", 1013, &I::get_Width)
                                       .get("CycleReportVersion", 1014, &I::get_CycleReportVersion)
                                       .get("Quality20Z", 1015, &I::get_Quality20Z)
                                       .get("UIDEnabled", 1016, &I::get_UIDEnabled)
                                       .get("Angle", 1017, &I::get_Angle)
                                       .get("TargetCalibReflectance", 1018, &I::get_TargetCalibReflectance)
                                       .get("XDimensionMax", 1019, &I::get_XDimensionMax)
                                       .get("XDimensionMin", 1020, &I::get_XDimensionMin)
                                       .get("Wavelength", 1021, &I::get_Wavelength)
                                       .get("CalMeanLight", 1022, &I::get_CalMeanLight)
                                       .get("CalExposure", 1023, &I::get_CalExposure)
                                       .get("CalGain", 1024, &I::get_CalGain)
                                       .get("CalBlackOffset", 1025, &I::get_CalBlackOffset)
                                       .get("AperturePercentage", 1026, &I::get_AperturePercentage)
                                       .get("CurrentMeanLight", 1027, &I::get_CurrentMeanLight)
                                       .build();
    return t;
}

namespace {

// The report of a record without verification: the common members only, reading its block copy
// by whatever type the record named.
class DvVerifyReport : public tamsyn::VerifyReportImpl<IDvVerifyReport> {
public:
    NV_COM_MAP_BEGIN(DvVerifyReport)
    NV_COM_ENTRY(IDvVerifyReport)
    NV_COM_ENTRY_VIA(IDispatch, IDvVerifyReport)
    NV_COM_MAP_END()
};

}  // namespace

// The class is local to this file, so it is the CLSID that lets other code create it.
TAMSYN_CLASS_FACTORY(CLSID_DvVerifyReport, tamsyn::makeStandardFactory<DvVerifyReport>);
