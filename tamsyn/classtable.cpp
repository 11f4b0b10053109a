#include "tamsyn/classtable.h"

#include "tamsyn/factories.h"
#include "tamsyn/tamsyn_ids.h"

namespace tamsyn {

namespace {

std::vector<nvcom::CoClassEntry> classTable() {
    // Every class registers; a class whose implementation is not part of this build has no
    // factory, so creating it fails with CLASS_E_CLASSNOTAVAILABLE.
    return {
        {&CLSID_ANSIScaledValue, "ANSIScaledValue", "Both", factoryOf(CLSID_ANSIScaledValue)},
        {&CLSID_DvCoordinator, "DvCoordinator", "Apartment", factoryOf(CLSID_DvCoordinator)},
        {&CLSID_DvDevice, "DvDevice", "Apartment", factoryOf(CLSID_DvDevice)},
        {&CLSID_DvASCIIConnection, "DvASCIIConnection", "Apartment", factoryOf(CLSID_DvASCIIConnection)},
        {&CLSID_DvDeviceCollection, "DvDeviceCollection", "Apartment", factoryOf(CLSID_DvDeviceCollection)},
        {&CLSID_DvLineQueue, "DvLineQueue", "Apartment", factoryOf(CLSID_DvLineQueue)},
        {&CLSID_DvDeviceRegistry, "DvDeviceRegistry", "Apartment", factoryOf(CLSID_DvDeviceRegistry)},
        {&CLSID_CV7XX, "CV7XX", "Apartment", factoryOf(CLSID_CV7XX)},
        {&CLSID_DvDecodeReport, "DvDecodeReport", "Apartment", factoryOf(CLSID_DvDecodeReport)},
        {&CLSID_DvImageReport, "DvImageReport", "Apartment", factoryOf(CLSID_DvImageReport)},
        {&CLSID_DvCycleReport, "DvCycleReport", "Apartment", factoryOf(CLSID_DvCycleReport)},
        {&CLSID_DvReportConnection, "DvReportConnection", "Apartment", factoryOf(CLSID_DvReportConnection)},
        {&CLSID_DvImageConnection, "DvImageConnection", "Apartment", factoryOf(CLSID_DvImageConnection)},
        {&CLSID_DvVerificationReport, "DvVerificationReport", "Apartment", factoryOf(CLSID_DvVerificationReport)},
        {&CLSID_DvCycleReportCollection, "DvCycleReportCollection", "Apartment", factoryOf(CLSID_DvCycleReportCollection)},
        {&CLSID_DvVerifyReportAIM, "DvVerifyReportAIM", "Both", factoryOf(CLSID_DvVerifyReportAIM)},
        {&CLSID_DvVerifyReportANSI, "DvVerifyReportANSI", "Both", factoryOf(CLSID_DvVerifyReportANSI)},
        {&CLSID_DvVerifyReportIAQG, "DvVerifyReportIAQG", "Both", factoryOf(CLSID_DvVerifyReportIAQG)},
        {&CLSID_DvVerifyReportQELS, "DvVerifyReportQELS", "Both", factoryOf(CLSID_DvVerifyReportQELS)},
        {&CLSID_DvVerifyReport, "DvVerifyReport", "Both", factoryOf(CLSID_DvVerifyReport)},
        {&CLSID_DistributionValue, "DistributionValue", "Both", factoryOf(CLSID_DistributionValue)},
        {&CLSID_ScaledValue, "ScaledValue", "Both", factoryOf(CLSID_ScaledValue)},
        {&CLSID_ANSIGradeValue, "ANSIGradeValue", "Both", factoryOf(CLSID_ANSIGradeValue)},
        {&CLSID_StatusValue, "StatusValue", "Both", factoryOf(CLSID_StatusValue)},
        {&CLSID_DvVerifyReportISO, "DvVerifyReportISO", "Apartment", factoryOf(CLSID_DvVerifyReportISO)},
        {&CLSID_DvVerifyReportISOAIM, "DvVerifyReportISOAIM", "Apartment", factoryOf(CLSID_DvVerifyReportISOAIM)},
        {&CLSID_DvVerifyReportDPM, "DvVerifyReportDPM", "Both", factoryOf(CLSID_DvVerifyReportDPM)},
    };
}

std::vector<nvcom::InterfaceInfo> interfaceTable() {
    return {
        {&IID_IDvCoordinator, "IDvCoordinator", false},
        {&IID_IDvDevice, "IDvDevice", false},
        {&IID_IDvConnection, "IDvConnection", false},
        {&IID_IDvASCIIConnection, "IDvASCIIConnection", false},
        {&IID_IDvReportConnection, "IDvReportConnection", false},
        {&IID_IDvImageConnection, "IDvImageConnection", false},
        {&IID_IDvLineQueue, "IDvLineQueue", false},
        {&IID_IDvDeviceCollection, "IDvDeviceCollection", false},
        {&IID_IDvDeviceRegistry, "IDvDeviceRegistry", false},
        {&IID_ICV7XX, "ICV7XX", false},
        {&IID_IDvCycleReport, "IDvCycleReport", false},
        {&IID_IDvDecodeReport, "IDvDecodeReport", false},
        {&IID_IDvImageReport, "IDvImageReport", false},
        {&IID_IDvVerificationReport, "IDvVerificationReport", false},
        {&IID_IDvCycleReportCollection, "IDvCycleReportCollection", false},
        {&IID_IDvVerifyReport, "IDvVerifyReport", false},
        {&IID_IDvVerifyReportAIM, "IDvVerifyReportAIM", false},
        {&IID_IDvVerifyReportANSI, "IDvVerifyReportANSI", false},
        {&IID_IDvVerifyReportIAQG, "IDvVerifyReportIAQG", false},
        {&IID_IDvVerifyReportQELS, "IDvVerifyReportQELS", false},
        {&IID_IDvVerifyReportDPM, "IDvVerifyReportDPM", false},
        {&IID_IDvVerifyReportISO, "IDvVerifyReportISO", false},
        {&IID_IDvVerifyReportISOAIM, "IDvVerifyReportISOAIM", false},
        {&IID_IDistributionValue, "IDistributionValue", false},
        {&IID_IScaledValue, "IScaledValue", false},
        {&IID_IStatusValue, "IStatusValue", false},
        {&IID_IANSIScaledValue, "IANSIScaledValue", false},
        {&IID_IANSIGradeValue, "IANSIGradeValue", false},
        {&IID__IDvCoordinatorEvents, "_IDvCoordinatorEvents", true},
        {&IID__IDvDeviceEvents, "_IDvDeviceEvents", true},
        {&IID__IDvConnectionEvents, "_IDvConnectionEvents", true},
    };
}

}  // namespace

nvcom::ComServer& Server() {
    static nvcom::ComServer server("Tamsyn",
                                   {&LIBID_TAMSYNLib, "1.0", "Norvale Corvane Reader Object Type Library"},
                                   classTable(), interfaceTable());
    return server;
}

const char* ClassNameOf(REFCLSID clsid) {
    for (const nvcom::CoClassEntry& c : Server().classes())
        if (*c.clsid == clsid) return c.name;
    return nullptr;
}

}  // namespace tamsyn
