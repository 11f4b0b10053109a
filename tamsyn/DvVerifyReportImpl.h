// What every verification report class shares: the report's state (record revision, type, flag
// word and its own copy of the verification block) and the common members of IDvVerifyReport.
// Internal to the server.
#pragma once
#include <cstring>

#include "cyclereport/verifyreport.h"
#include "platform/com/object.h"
#include "platform/com/propout.h"
#include "tamsyn/IDvVerifyReport.h"

namespace tamsyn {

// Places of the settings group, in the group's order (the order of the block, not of the
// interface: XDimensionMin comes before XDimensionMax).
enum SettingsField : int {
    SF_ContrastMin, SF_ContrastMax, SF_ContrastReport, SF_CellUnit, SF_CellUnitReport, SF_Aperture,
    SF_TargetCalibContrast, SF_ECCLevel, SF_Height, SF_Width, SF_Calibrated,  // first part
    SF_Angle, SF_TargetCalibReflectance, SF_XDimensionMin, SF_XDimensionMax, SF_Wavelength, SF_CalMeanLight,
    SF_CalExposure, SF_CalGain, SF_CalBlackOffset, SF_AperturePercentage,  // second part
    SF_Count
};

// Block offset of a settings field for a verification type 1 to 6; 0 for any other type.
size_t SettingsFieldOffset(LONG verifyType, SettingsField field);
// The first record revision that carries the field.
LONG SettingsFieldFirstVersion(SettingsField field);

class VerifyReportState {
public:
    // Fills the report from a record's revision and its DvVerifyHeaderPart; takes the block over.
    HRESULT setFromData(LONG version, LONG_PTR pData);

    HRESULT settingsField(SettingsField field, LONG* out) const;
    HRESULT enabled(LONG* out) const;
    HRESULT uidEnabled(LONG* out) const;
    HRESULT quality20Z(LONG* out) const;
    HRESULT currentMeanLight(LONG* out) const;

    LONG version() const { return m_version; }
    LONG type() const { return m_type; }
    const BYTE* at(size_t offset) const { return m_block + offset; }
    LONG longAt(size_t offset) const {
        LONG v;
        std::memcpy(&v, m_block + offset, sizeof v);
        return v;
    }
    LONG signedByteAt(size_t offset) const { return static_cast<signed char>(m_block[offset]); }

private:
    LONG m_version = 0;
    LONG m_type = 0;
    LONG m_flags = 0;
    BYTE m_block[kVerifyReportSize] = {};
};

#define TAMSYN_SETTINGS_GET(name) \
    HRESULT get_##name(LONG* v) override { return settingsField(SF_##name, v); }

template <class I>
class VerifyReportImpl : public nvcom::ComObjectRoot, public nvcom::DispatchImpl<I>, public VerifyReportState {
public:
    HRESULT get_Enabled(LONG* v) override { return enabled(v); }
    HRESULT get_ReportType(LONG* v) override { return nvcom::outValue<LONG>(type(), v); }
    HRESULT _SetFromData(LONG version, LONG_PTR pData) override { return setFromData(version, pData); }
    TAMSYN_SETTINGS_GET(TargetCalibContrast)
    TAMSYN_SETTINGS_GET(Aperture)
    TAMSYN_SETTINGS_GET(Calibrated)
    TAMSYN_SETTINGS_GET(CellUnit)
    TAMSYN_SETTINGS_GET(CellUnitReport)
    TAMSYN_SETTINGS_GET(ContrastMax)
    TAMSYN_SETTINGS_GET(ContrastMin)
    TAMSYN_SETTINGS_GET(ContrastReport)
    TAMSYN_SETTINGS_GET(ECCLevel)
    TAMSYN_SETTINGS_GET(Height)
    TAMSYN_SETTINGS_GET(Width)
    HRESULT get_CycleReportVersion(LONG* v) override { return nvcom::outValue<LONG>(version(), v); }
    HRESULT get_Quality20Z(LONG* v) override { return quality20Z(v); }
    HRESULT get_UIDEnabled(LONG* v) override { return uidEnabled(v); }
    TAMSYN_SETTINGS_GET(Angle)
    TAMSYN_SETTINGS_GET(TargetCalibReflectance)
    TAMSYN_SETTINGS_GET(XDimensionMax)
    TAMSYN_SETTINGS_GET(XDimensionMin)
    TAMSYN_SETTINGS_GET(Wavelength)
    TAMSYN_SETTINGS_GET(CalMeanLight)
    TAMSYN_SETTINGS_GET(CalExposure)
    TAMSYN_SETTINGS_GET(CalGain)
    TAMSYN_SETTINGS_GET(CalBlackOffset)
    TAMSYN_SETTINGS_GET(AperturePercentage)
    HRESULT get_CurrentMeanLight(LONG* v) override { return currentMeanLight(v); }

protected:
    // A new value object made from the group at a block offset.
    HRESULT dist(size_t offset, IDistributionValue** v) const { return MakeDistributionValue(at(offset), v); }
    HRESULT scaled(size_t offset, IScaledValue** v) const { return MakeScaledValue(at(offset), v); }
    HRESULT status(size_t offset, IStatusValue** v) const { return MakeStatusValue(at(offset), v); }
    HRESULT ansiScaled(size_t offset, IANSIScaledValue** v) const { return MakeANSIScaledValue(at(offset), v); }
    HRESULT ansiGrade(size_t offset, IANSIGradeValue** v) const { return MakeANSIGradeValue(at(offset), v); }
    HRESULT gradeByte(LONG* v) const { return nvcom::outValue<LONG>(signedByteAt(0), v); }
};

#undef TAMSYN_SETTINGS_GET

}  // namespace tamsyn
