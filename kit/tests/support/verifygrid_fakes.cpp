/*
 * Serves scripted fake cycle reports to code that reads reports through COM interfaces, and
 * records those reads so a test can check them. A FakeSetup describes the answers.
 * MakeFakeCycleReport builds a cycle object from it, which hands out decode, image and verify
 * reports, and the verify report in turn creates grade, scaled and status value objects. All of
 * them share one ReadLog, so positions in the log run across the whole object tree and one
 * injected failure or missing object can hit a read at any depth. Reads go through logRead, which
 * applies the injections and the version gates, or through refuseRead for members that have no
 * answer. Spread and IsoSpread fill a setup with numbers that differ from member to member, so a
 * value shown in the wrong place can be told apart.
 */
#include "kit/tests/support/verifygrid_fakes.h"

#include <algorithm>
#include <cstring>

#include "kit/tests/support/verifygrid_surfaces.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace vgtest {

namespace {

using LogRef = std::shared_ptr<ReadLog>;

// Logs one read and answers what the test injected for it: its failure, or for an object read a
// missing object (*null set); S_OK when the read goes on. A refused read fails with E_FAIL.
HRESULT logRead(ReadLog& log, const std::string& name, bool allowed, bool* null = nullptr) {
    // The name goes in before the position is taken, so failAt and nullAt are compared with a
    // count that includes this read. Refused and failed reads take a position too.
    log.reads.push_back(name);
    const int n = log.count();
    // The injected failure is tested before the gate: a read that is both injected and not allowed
    // returns failWith and is not listed in refused.
    if (n == log.failAt) return log.failWith;
    if (!allowed) {
        log.refused.push_back(name);
        return E_FAIL;
    }
    // Value reads pass no null pointer, so a nullAt that lands on one of them has no effect and
    // the value is handed out as usual.
    if (null) *null = n == log.nullAt;
    return S_OK;
}

// For members with no answer at all. The read still takes a position in the log, but failAt is not
// consulted, so the result is E_FAIL even at the injected position. The suffix in refused tells
// these apart from members that exist but are closed for the report's version or type.
HRESULT refuseRead(ReadLog& log, const char* member) {
    log.reads.push_back(member);
    log.refused.push_back(std::string(member) + " (not served)");
    return E_FAIL;
}

// Hands out a value when the read goes on.
template <class T, class V>
HRESULT give(ReadLog& log, const std::string& name, bool allowed, T* out, V value) {
    // A null out pointer is turned away before logging, so such a call leaves no trace and does
    // not shift later positions.
    if (!out) return E_POINTER;
    const HRESULT hr = logRead(log, name, allowed);
    // On failure *out keeps what the caller had there, unlike in giveObject, which clears it
    // first.
    if (FAILED(hr)) return hr;
    *out = static_cast<T>(value);
    return S_OK;
}

// Hands out a new object made by make() when the read goes on (none when the test said so).
template <class I, class Make>
HRESULT giveObject(ReadLog& log, const std::string& name, bool allowed, I** out, Make make) {
    if (!out) return E_POINTER;
    *out = nullptr;
    bool null = false;
    const HRESULT hr = logRead(log, name, allowed, &null);
    if (FAILED(hr)) return hr;
    // make() runs only once the read has succeeded, so a failed or nulled read creates no object
    // and takes no reference. A nulled read returns S_OK with *out null, a case the caller has to
    // handle separately from a failure.
    if (!null) *out = make();
    return S_OK;
}

// --- value objects ------------------------------------------------------------------------------

// A value object read under a name ("OverallGrade.Grade"): the log, the name and the injected setup
// every such fake holds.
template <class I, class Setup>
class FakeValue : public FakeUnknown<I> {
public:
    // The dot is added here, so getters append just the member: "OverallGrade" plus "Grade" is
    // logged as "OverallGrade.Grade". The setup is copied, and the log is held by shared pointer,
    // so a value object stays usable after the report that made it is gone.
    FakeValue(LogRef log, std::string name, const Setup& setup)
        : m_log(std::move(log)), m_name(std::move(name) + "."), m_setup(setup) {}
    HRESULT _SetFromData(LONG_PTR) override { return refuseRead(*m_log, "_SetFromData"); }

protected:
    LogRef m_log;
    std::string m_name;
    Setup m_setup;
};

// A grade value: its range test members answer from the setup alike for every kind of grade.
template <class I, class Setup>
class FakeGradeValue : public FakeValue<I, Setup> {
public:
    using FakeValue<I, Setup>::FakeValue;
    // The this-> is needed in these getters because the base class depends on the template
    // parameters, and unqualified names would not be looked up in it.
    HRESULT get_RangeTestEnabled(LONG* v) override {
        return give(*this->m_log, this->m_name + "RangeTestEnabled", true, v, this->m_setup.rangeTestEnabled);
    }
    HRESULT get_LowGoodRange(LONG* v) override {
        return give(*this->m_log, this->m_name + "LowGoodRange", true, v, this->m_setup.lowGoodRange);
    }
    HRESULT get_LowFairRange(LONG* v) override {
        return give(*this->m_log, this->m_name + "LowFairRange", true, v, this->m_setup.lowFairRange);
    }
};

// The counts follow the letters A, B, C, D, F as indices 0 to 4; there is no E, so F is index 4.
// Spread fills the array in the same order.
class FakeDistribution final : public FakeGradeValue<IDistributionValue, DistributionSetup> {
public:
    using FakeGradeValue::FakeGradeValue;
    HRESULT get_Grade(LONG* v) override { return give(*m_log, m_name + "Grade", true, v, m_setup.grade); }
    HRESULT get_Average(double* v) override { return give(*m_log, m_name + "Average", true, v, m_setup.average); }
    HRESULT get_ACount(LONG* v) override { return give(*m_log, m_name + "ACount", true, v, m_setup.counts[0]); }
    HRESULT get_BCount(LONG* v) override { return give(*m_log, m_name + "BCount", true, v, m_setup.counts[1]); }
    HRESULT get_CCount(LONG* v) override { return give(*m_log, m_name + "CCount", true, v, m_setup.counts[2]); }
    HRESULT get_DCount(LONG* v) override { return give(*m_log, m_name + "DCount", true, v, m_setup.counts[3]); }
    HRESULT get_FCount(LONG* v) override { return give(*m_log, m_name + "FCount", true, v, m_setup.counts[4]); }
};

class FakeScaled final : public FakeValue<IScaledValue, ScaledSetup> {
public:
    using FakeValue::FakeValue;
    HRESULT get_Value(double* v) override { return give(*m_log, m_name + "Value", true, v, m_setup.value); }
    HRESULT get_Average(double* v) override { return give(*m_log, m_name + "Average", true, v, m_setup.average); }
};

// Derives from FakeUnknown directly because it needs no name of its own: the "Status." prefix is
// fixed in each getter.
class FakeStatus final : public FakeUnknown<IStatusValue> {
public:
    FakeStatus(LogRef log, const StatusSetup& setup) : m_log(std::move(log)), m_setup(setup) {}
    HRESULT _SetFromData(LONG_PTR) override { return refuseRead(*m_log, "_SetFromData"); }
    HRESULT get_CurrentStatus(LONG* v) override { return give(*m_log, "Status.CurrentStatus", true, v, m_setup.current); }
    HRESULT get_TotalCount(LONG* v) override { return give(*m_log, "Status.TotalCount", true, v, m_setup.total); }
    HRESULT get_GoodCount(LONG* v) override { return give(*m_log, "Status.GoodCount", true, v, m_setup.good); }
    HRESULT get_FairCount(LONG* v) override { return give(*m_log, "Status.FairCount", true, v, m_setup.fair); }
    HRESULT get_PoorCount(LONG* v) override { return give(*m_log, "Status.PoorCount", true, v, m_setup.poor); }

private:
    LogRef m_log;
    StatusSetup m_setup;
};

// Hands out a one-dimensional, zero-based array in a VARIANT the caller must clear. T has to be
// the C++ type of vt's elements (double for VT_R8, LONG for VT_I4), since the values are copied as
// raw bytes, and values must hold at least count elements. The gate is passed as true, so members
// served here answer at any version.
template <class T, VARTYPE vt>
HRESULT giveArray(ReadLog& log, const std::string& name, VARIANT* out, const T* values, ULONG count) {
    if (!out) return E_POINTER;
    const HRESULT hr = logRead(log, name, true);
    if (FAILED(hr)) return hr;
    SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, count);
    if (!psa) return E_OUTOFMEMORY;
    std::memcpy(psa->pvData, values, sizeof(T) * count);
    // VariantInit overwrites without releasing, so the caller must not pass a VARIANT that still
    // owns something.
    VariantInit(out);
    out->vt = static_cast<VARTYPE>(VT_ARRAY | vt);
    out->parray = psa;
    return S_OK;
}

class FakeAnsiScaled final : public FakeValue<IANSIScaledValue, AnsiScaledSetup> {
public:
    // length is how many of the ten values are handed out. FakeVerify takes it from arrayLength,
    // which keeps it between 0 and 10, so the copy stays inside the array.
    FakeAnsiScaled(LogRef log, std::string name, const AnsiScaledSetup& setup, ULONG length)
        : FakeValue(std::move(log), std::move(name), setup), m_length(length) {}
    HRESULT get_Value(VARIANT* v) override {
        return giveArray<double, VT_R8>(*m_log, m_name + "Value", v, m_setup.values, m_length);
    }

private:
    ULONG m_length;
};

class FakeAnsiGrade final : public FakeGradeValue<IANSIGradeValue, AnsiGradeSetup> {
public:
    FakeAnsiGrade(LogRef log, std::string name, const AnsiGradeSetup& setup, ULONG length)
        : FakeGradeValue(std::move(log), std::move(name), setup), m_length(length) {
        // Converted one by one into LONGs, because giveArray copies bytes and needs a source whose
        // elements already have the width of VT_I4.
        for (int i = 0; i < 10; ++i) m_grades[i] = m_setup.grades[i];
    }
    HRESULT get_Grade(VARIANT* v) override {
        return giveArray<LONG, VT_I4>(*m_log, m_name + "Grade", v, m_grades, m_length);
    }

private:
    LONG m_grades[10] = {};
    ULONG m_length;
};

// --- verification reports -----------------------------------------------------------------------

struct Gate {
    const char* name;
    // Inclusive: a report of exactly this version answers the member.
    std::int32_t version;
};
// Members of IDvVerifyReport and the version from which they answer (for types 1 to 6).
constexpr Gate kGates[] = {
    {"TargetCalibContrast", 103500000}, {"Aperture", 103500000},     {"Calibrated", 103500000},
    {"CellUnit", 103500000},            {"CellUnitReport", 103500000}, {"ContrastMax", 103500000},
    {"ContrastMin", 103500000},         {"ContrastReport", 103500000}, {"ECCLevel", 103500000},
    {"Height", 103500000},              {"Width", 103500000},          {"Angle", 103800000},
    {"TargetCalibReflectance", 104000000}, {"XDimensionMin", 104100000}, {"XDimensionMax", 104100000},
    {"Wavelength", 104200000},          {"CalMeanLight", 104300000},   {"CalExposure", 104300000},
    {"CalGain", 104300000},             {"CalBlackOffset", 104300000}, {"AperturePercentage", 104300000},
    {"GradeMinReflectance", 104300000}, {"MinReflectance", 104300000}, {"MeanLight", 104300000},
};

// Answers a verification report from the setup, whichever Surface it is built on. The member
// overloads are chosen by the type of the out pointer and each looks in its own map, so one name
// can have two meanings: "GradeModulation" is a distribution when read as IDistributionValue and
// an array of grades when read as IANSIGradeValue.
template <class Surface>
class FakeVerify final : public Surface {
public:
    FakeVerify(LogRef log, const FakeSetup& setup) : m_log(std::move(log)), m_setup(setup) {}

    HRESULT refuse(const char* member) override { return refuseRead(*m_log, member); }

    HRESULT member(const char* name, LONG* value) override {
        const std::string n = name;
        if (n == "Enabled") {
            // From version 103600000 the flag is a bit field, with bit 1 for Enabled and bit 0 for
            // UIDEnabled; before that any non-zero flag means Enabled and UIDEnabled is 0. So flag
            // 1 gives Enabled 0 and UIDEnabled 1 in a new report, but Enabled 1 and UIDEnabled 0
            // in an old one.
            const bool on = m_setup.version >= 103600000 ? ((m_setup.flag >> 1) & 1) != 0 : m_setup.flag != 0;
            return give(*m_log, n, true, value, on ? 1 : 0);
        }
        if (n == "UIDEnabled")
            return give(*m_log, n, true, value, m_setup.version >= 103600000 ? (m_setup.flag & 1) : 0);
        if (n == "ReportType") return give(*m_log, n, true, value, m_setup.type);
        if (n == "CycleReportVersion") return give(*m_log, n, true, value, m_setup.version);
        const auto it = m_setup.numbers.find(n);
        // A name missing from the map is logged as not served, while a name that is present but
        // gated goes through give and is logged as refused under its plain name.
        if (it == m_setup.numbers.end()) return refuse(name);
        return give(*m_log, n, allowed(n), value, it->second);
    }
    HRESULT member(const char* name, double* value) override {
        const auto it = m_setup.doubles.find(name);
        if (it == m_setup.doubles.end()) return refuse(name);
        return give(*m_log, name, true, value, it->second);
    }
    HRESULT member(const char* name, VARIANT* value) override {
        const std::string n = name;
        // Ratio can be shortened through arrayLengths under the key "Ratio"; ScanGrades below is
        // always ten long.
        if (n == "Ratio") return giveArray<double, VT_R8>(*m_log, n, value, m_setup.ratio, arrayLength(n, 3));
        if (n == "ScanGrades") {
            LONG grades[10];
            for (int i = 0; i < 10; ++i) grades[i] = m_setup.scanGrades[i];
            return giveArray<LONG, VT_I4>(*m_log, n, value, grades, 10);
        }
        return refuse(name);
    }
    HRESULT member(const char* name, IStatusValue** value) override {
        return giveObject(*m_log, name, true, value, [&] { return new FakeStatus(m_log, m_setup.status); });
    }
    HRESULT member(const char* name, IDistributionValue** value) override {
        return object(name, m_setup.distributions, value,
                      [&](const DistributionSetup& s) { return new FakeDistribution(m_log, name, s); });
    }
    HRESULT member(const char* name, IScaledValue** value) override {
        return object(name, m_setup.scaled, value, [&](const ScaledSetup& s) { return new FakeScaled(m_log, name, s); });
    }
    HRESULT member(const char* name, IANSIGradeValue** value) override {
        return object(name, m_setup.ansiGrades, value, [&](const AnsiGradeSetup& s) {
            // The key for a shortened array is the full read name, such as "GradeDefects.Grade";
            // for scaled values it ends in ".Value".
            return new FakeAnsiGrade(m_log, name, s, arrayLength(std::string(name) + ".Grade", 10));
        });
    }
    HRESULT member(const char* name, IANSIScaledValue** value) override {
        return object(name, m_setup.ansiScaled, value, [&](const AnsiScaledSetup& s) {
            return new FakeAnsiScaled(m_log, name, s, arrayLength(std::string(name) + ".Value", 10));
        });
    }

private:
    ULONG arrayLength(const std::string& key, int full) const {
        const auto it = m_setup.arrayLengths.find(key);
        // Without an entry the array has its full length. An entry is clamped, so with full 10 a 4
        // stays 4, a 12 becomes 10 and a -1 becomes 0, an empty array.
        return static_cast<ULONG>(it == m_setup.arrayLengths.end() ? full : std::clamp(it->second, 0, full));
    }
    // Decides by type and version whether a member answers. With type 1 and version 103700000,
    // Height (from 103500000) answers and Angle (from 103800000) is refused. A type outside 1 to 6
    // refuses all names in kGates. Names found in no rule answer at any version, so a new gated
    // member has to be added to the table.
    bool allowed(const std::string& name) const {
        const bool typeKnown = m_setup.type >= 1 && m_setup.type <= 6;
        if (name == "Quality20Z") return (m_setup.type == 5 || m_setup.type == 6) && m_setup.version >= 103500000;
        if (name == "CurrentMeanLight") return m_setup.type == 6 && m_setup.version >= 104600000;
        for (const Gate& g : kGates)
            if (name == g.name) return typeKnown && m_setup.version >= g.version;
        return true;
    }
    template <class Map, class I, class Make>
    HRESULT object(const char* name, const Map& map, I** value, Make make) {
        // Looked up before the gate, so an object the setup lacks is refused as not served
        // whatever the version. Each successful read makes a new object.
        const auto it = map.find(name);
        if (it == map.end()) return refuse(name);
        return giveObject(*m_log, name, allowed(name), value, [&] { return make(it->second); });
    }

    LogRef m_log;
    FakeSetup m_setup;
};

// Returns a new object whose reference the caller takes over; FakeCycle attaches it. Types outside
// 1 to 6 get the common surface, and allowed() then refuses their gated members.
IDvVerifyReport* makeVerify(const FakeSetup& setup, const LogRef& log) {
    switch (setup.type) {
        case 1: return new FakeVerify<DvVerifyReportAIMSurface>(log, setup);
        case 2: return new FakeVerify<DvVerifyReportANSISurface>(log, setup);
        case 3: return new FakeVerify<DvVerifyReportIAQGSurface>(log, setup);
        // The cast fixes the path by which the object converts to IDvVerifyReport: through
        // IDvVerifyReportDPM.
        case 4: return static_cast<IDvVerifyReportDPM*>(new FakeVerify<DvVerifyReportDPMSurface>(log, setup));
        case 5: return new FakeVerify<DvVerifyReportISOSurface>(log, setup);
        case 6: return new FakeVerify<DvVerifyReportISOAIMSurface>(log, setup);
        default: return new FakeVerify<DvVerifyReportSurface>(log, setup);
    }
}

// --- cycle, decode and image reports ------------------------------------------------------------

class FakeDecode final : public DvDecodeReportSurface {
public:
    FakeDecode(LogRef log, bool decoded) : m_log(std::move(log)), m_decoded(decoded) {}
    HRESULT refuse(const char* member) override { return refuseRead(*m_log, member); }
    HRESULT get_Decoded(VARIANT_BOOL* v) override {
        return give(*m_log, "ReportDecode.Decoded", true, v, m_decoded ? VARIANT_TRUE : VARIANT_FALSE);
    }

private:
    LogRef m_log;
    bool m_decoded;
};

class FakeImage final : public DvImageReportSurface {
public:
    FakeImage(LogRef log, std::int32_t exposure, std::int32_t gain)
        : m_log(std::move(log)), m_exposure(exposure), m_gain(gain) {}
    HRESULT refuse(const char* member) override { return refuseRead(*m_log, member); }
    HRESULT get_Exposure(LONG* v) override { return give(*m_log, "ReportImage.Exposure", true, v, m_exposure); }
    HRESULT get_Gain(LONG* v) override { return give(*m_log, "ReportImage.Gain", true, v, m_gain); }

private:
    LogRef m_log;
    std::int32_t m_exposure, m_gain;
};

// Creates its decode, image and verify reports once, in the constructor, and hands out the same
// objects on each read, whereas the value objects of a verify report are made anew per read.
class FakeCycle final : public DvCycleReportSurface {
public:
    FakeCycle(LogRef log, const FakeSetup& setup)
        : m_log(std::move(log)),
          m_setup(setup),
          m_decode(nvcom::ComPtr<IDvDecodeReport>::attach(new FakeDecode(m_log, setup.decoded))),
          m_image(nvcom::ComPtr<IDvImageReport>::attach(new FakeImage(m_log, setup.exposure, setup.gain))) {
        // Without a verify report m_verify stays null, and get_VerifyReport succeeds with a null
        // pointer, just as when nullAt hits that read.
        if (setup.hasVerifyReport) m_verify = nvcom::ComPtr<IDvVerifyReport>::attach(makeVerify(setup, m_log));
    }
    HRESULT refuse(const char* member) override { return refuseRead(*m_log, member); }
    HRESULT get_LiveData(VARIANT_BOOL* v) override {
        return give(*m_log, "LiveData", true, v, m_setup.liveData ? VARIANT_TRUE : VARIANT_FALSE);
    }
    HRESULT get_LearnExecuted(VARIANT_BOOL* v) override {
        return give(*m_log, "LearnExecuted", true, v, m_setup.learnExecuted ? VARIANT_TRUE : VARIANT_FALSE);
    }
    HRESULT get_ReportDecode(IDvDecodeReport** v) override { return held(v, "ReportDecode", m_decode); }
    HRESULT get_ReportImage(IDvImageReport** v) override { return held(v, "ReportImage", m_image); }
    HRESULT get_VerifyReport(IDvVerifyReport** v) override { return held(v, "VerifyReport", m_verify); }
    HRESULT get_SelectedLight(LONG* v) override {
        return give(*m_log, "SelectedLight", m_setup.version >= 104100000, v, m_setup.selectedLight);
    }
    HRESULT get_XLightChannels(LONG* v) override {
        return give(*m_log, "XLightChannels", m_setup.version >= 104200000, v, m_setup.xLightChannels);
    }
    HRESULT get_SelectedLightName(BSTR* v) override {
        // Does not use give because the string must be allocated only after the read is allowed:
        // allocated earlier, it would leak on a failed read. The caller frees it.
        if (!v) return E_POINTER;
        const HRESULT hr = logRead(*m_log, "SelectedLightName", m_setup.version >= 104200000);
        if (FAILED(hr)) return hr;
        *v = nvcom::allocBstr(m_setup.selectedLightName);
        return S_OK;
    }

private:
    template <class I>
    HRESULT held(I** out, const char* name, const nvcom::ComPtr<I>& object) {
        return giveObject(*m_log, name, true, out, [&]() -> I* {
            // The caller receives a reference of its own, while m_decode, m_image and m_verify
            // keep theirs. It is taken inside the lambda, so a failed or nulled read adds none.
            if (object) object->AddRef();
            return object.get();
        });
    }

    // Must stay declared before the report members: they are initialised in declaration order and
    // are built from m_log, as the constructor's log argument has been moved from by then.
    LogRef m_log;
    FakeSetup m_setup;
    nvcom::ComPtr<IDvDecodeReport> m_decode;
    nvcom::ComPtr<IDvImageReport> m_image;
    nvcom::ComPtr<IDvVerifyReport> m_verify;
};

// Value members of every standard, in one order: the spread gives member i its own numbers.
const char* const kDistributions[] = {
    "OverallGrade",       "GradeContrast",       "GradeAxialNonuniformity", "GradePrintGrowth",
    "GradeUnusedErrorCorrection", "GradeCellSize", "GradeDotSize",          "GradeDotCenter",
    "GradeAngleOfDistortion", "GradeOvality",    "GradeCenterOffset",       "GradeSizeOffset",
    "GradeCellModulation", "GradeBorderMatch",   "GradeGridNonuniformity",  "GradeFixedPatternDamage",
    "GradeModulation",    "GradeReferenceDecode", "GradeMinReflectance",
};
// A name's position sets its numbers in Spread: Contrast, at 0, gets 300.25 and 400.75, and
// MeanLight, at 21, gets 321.25 and 421.75. Inserting a name shifts the numbers of those after it,
// so tests with literal values depend on this order; the other name lists work the same way.
const char* const kScaled[] = {
    "Contrast",         "AxialNonuniformity", "PrintGrowthX",     "PrintGrowthY",     "UnusedErrorCorrection",
    "CellSize",         "DotSizeOffset1",     "DotSizeOffset2",   "DotCenterOffset1", "DotCenterOffset2",
    "AngleOfDistortion", "CellFillX",         "CellFillY",        "Ovality",          "CenterOffset",
    "SizeOffset",       "CellModulation1",    "CellModulation2",  "BorderMatch",      "GridNonuniformity",
    "MinReflectance",   "MeanLight",
};
const char* const kAnsiGrades[] = {"GradeScanOverall",     "GradeEdgeDeter",      "GradeMinReflect",
                                   "GradeRefDecode",       "GradeMinEdgeContrast", "GradeSymbolContrast",
                                   "GradeModulation",      "GradeDefects",        "GradeDecodability"};
const char* const kAnsiScaled[] = {"PctMaxReflectance", "PctMinReflectance", "PctMinEdgeContrast",
                                   "PctSymbolContrast", "Modulation",        "Defects",
                                   "Decodability",      "StartQuietZone",    "StopQuietZone"};

}  // namespace

// Fills the members of all standards whatever the type; the surface and the gates decide later
// what can be read. Fields not set here, such as flag, decoded, hasVerifyReport and arrayLengths,
// keep FakeSetup's defaults, so a test sets them itself when it needs others.
FakeSetup Spread(std::int32_t type, std::int32_t version, std::int32_t status) {
    FakeSetup s;
    s.type = type;
    s.version = version;
    s.exposure = 2500;
    s.gain = 7;
    s.selectedLight = 3;
    s.xLightChannels = 10;
    s.selectedLightName = "Red";
    // CurrentGrade and FinalGrade are stored as character codes, so a read of 'B' yields 66.
    s.numbers = {{"ContrastMin", 21},       {"ContrastMax", 92},        {"ContrastReport", 2},
                 {"CellUnit", 300},         {"CellUnitReport", 1},      {"Aperture", 15},
                 {"TargetCalibContrast", 73}, {"ECCLevel", 26},         {"Height", 1234},
                 {"Width", 1200},           {"Calibrated", 1},          {"Angle", 37},
                 {"TargetCalibReflectance", 81}, {"XDimensionMin", 5},  {"XDimensionMax", 9},
                 {"Wavelength", 660},       {"CalMeanLight", 128},      {"CalExposure", 1250},
                 {"CalGain", 4},            {"CalBlackOffset", 10},     {"AperturePercentage", 80},
                 {"CurrentMeanLight", 140}, {"Quality20Z", 1},          {"CurrentGrade", 'B'},
                 {"FinalGrade", 'C'}};
    s.doubles = {{"Score", 3.5}, {"OneXDim", 12.5}};
    // The total is the sum of the rest: 4000 good, 700 fair and 300 poor make 5000.
    s.status = {status, 5000, 4000, 700, 300};
    static constexpr char kLetters[] = "ABCDF";
    int i = 0;
    for (const char* name : kDistributions) {
        DistributionSetup d;
        d.grade = kLetters[i % 5];
        d.average = i + 1.1;
        // Each member has a block of ten for its five counts, so no two are equal.
        // GradePrintGrowth, at i = 3, gets grade D, average 4.1 and counts 1031 to 1035. Grades
        // repeat after five members, so only the numbers identify a member.
        for (int j = 0; j < 5; ++j) d.counts[j] = 1000 + 10 * i + j + 1;
        s.distributions[name] = d;
        ++i;
    }
    i = 0;
    for (const char* name : kScaled) {
        // The value comes first, then the average. The different fractions and hundreds keep the
        // two apart even between members.
        s.scaled[name] = {300 + i + 0.25, 400 + i + 0.75};
        ++i;
    }
    i = 0;
    for (const char* name : kAnsiGrades) {
        AnsiGradeSetup g;
        // The letters start one further on for each member: i = 0 gives A B C D F A B C D F, i = 1
        // gives B C D F A B C D F A. From i = 5 the sequences repeat.
        for (int k = 0; k < 10; ++k) g.grades[k] = kLetters[(i + k) % 5];
        s.ansiGrades[name] = g;
        ++i;
    }
    i = 0;
    for (const char* name : kAnsiScaled) {
        AnsiScaledSetup a;
        // Ten values per member in steps of ten do not overlap: i = 2, k = 3 gives 523.5, and the
        // last member ends at 589.5.
        for (int k = 0; k < 10; ++k) a.values[k] = 500 + 10 * i + k + 0.5;
        s.ansiScaled[name] = a;
        ++i;
    }
    s.ratio[0] = 2.5;
    s.ratio[1] = 2.75;
    s.ratio[2] = 3.25;
    for (int k = 0; k < 10; ++k) s.scanGrades[k] = kLetters[k % 5];
    return s;
}

// attach takes over the new object's first reference without adding one. The setup is copied, so
// later changes to it do not reach the report. The log must not be null, since reads dereference
// it; the caller keeps its own pointer to inspect it or to set injections.
nvcom::ComPtr<IDvCycleReport> MakeFakeCycleReport(const FakeSetup& setup, std::shared_ptr<ReadLog> log) {
    return nvcom::ComPtr<IDvCycleReport>::attach(new FakeCycle(std::move(log), setup));
}

// Makes the value object alone, without a report around it. name is the prefix of its log entries:
// reading the average of "X" is logged as "X.Average".
nvcom::ComPtr<IDistributionValue> MakeFakeDistribution(const DistributionSetup& setup, std::shared_ptr<ReadLog> log,
                                                       const std::string& name) {
    return nvcom::ComPtr<IDistributionValue>::attach(new FakeDistribution(std::move(log), name, setup));
}

nvcom::ComPtr<IScaledValue> MakeFakeScaled(const ScaledSetup& setup, std::shared_ptr<ReadLog> log, const std::string& name) {
    return nvcom::ComPtr<IScaledValue>::attach(new FakeScaled(std::move(log), name, setup));
}

// Takes no name, as the entries of a status object start with "Status." in any case.
nvcom::ComPtr<IStatusValue> MakeFakeStatus(const StatusSetup& setup, std::shared_ptr<ReadLog> log) {
    return nvcom::ComPtr<IStatusValue>::attach(new FakeStatus(std::move(log), setup));
}

// --- ISO 15415 and ISO/AIM DPM pages ------------------------------------------------------------

FakeSetup IsoSpread(std::int32_t type, std::int32_t version, std::int32_t status) {
    // Changes five averages and leaves grades and counts as Spread set them.
    // GradeGridNonuniformity, at position 14, goes from 15.1 to 11.5 and keeps its counts 1141 to
    // 1145. The new averages 11.5 to 11.9 lie between Spread's 11.1 and 12.1, so they still differ
    // from all the others.
    FakeSetup s = Spread(type, version, status);
    s.distributions["GradeGridNonuniformity"].average = 11.5;
    s.distributions["GradeFixedPatternDamage"].average = 11.6;
    s.distributions["GradeModulation"].average = 11.7;
    s.distributions["GradeReferenceDecode"].average = 11.8;
    s.distributions["GradeMinReflectance"].average = 11.9;
    return s;
}

}  // namespace vgtest
