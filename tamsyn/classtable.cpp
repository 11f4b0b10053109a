/*
 * Builds the module's one COM server object from two tables, the creatable classes and the
 * interfaces described in the type library, and looks up class names in it. The first call of
 * Server() builds both tables and hands them over with the library's identity and enumerations;
 * later calls return the same object. The tables are joined by interface identifier: a class row
 * names its default and event interface, and an interface row gives the base and members for that
 * identifier. A new class with an interface of its own therefore needs a row in both tables.
 */
#include "tamsyn/classtable.h"

#include "tamsyn/IDvCycleReport.h"
#include "tamsyn/IDvCycleReportCollection.h"
#include "tamsyn/IDvDecodeReport.h"
#include "tamsyn/IDvImageReport.h"
#include "tamsyn/IDvReportValues.h"
#include "tamsyn/IDvVerificationReport.h"
#include "tamsyn/IDvVerifyReport.h"
#include "tamsyn/ICV7XX.h"
#include "tamsyn/IDvASCIIConnection.h"
#include "tamsyn/IDvCoordinator.h"
#include "tamsyn/IDvDevice.h"
#include "tamsyn/IDvDeviceCollection.h"
#include "tamsyn/IDvDeviceRegistry.h"
#include "tamsyn/IDvLineQueue.h"
#include "tamsyn/IDvReportConnection.h"
#include "tamsyn/factories.h"
#include "tamsyn/tamsyn_ids.h"
#include "tamsyn/typelib.h"

namespace tamsyn {

namespace {

// The rows hold addresses of the class and interface identifiers, not copies, so those must be
// objects that live as long as the server. factoryOf runs for each row while the table is being
// built, which fixes the factories when the server is first made. "Apartment" and "Both" are COM
// threading models: the first ties an object to a single-threaded apartment, the second lets it be
// created in either kind. Rows that stop before the hidden column leave it at its default; only
// DvVerifyReportQELS sets it. Classes may share an event interface, as the ASCII, report and image
// connections do.
std::vector<nvcom::CoClassEntry> classTable() {
    // Every class registers; a class whose implementation is not part of this build has no
    // factory, so creating it fails with CLASS_E_CLASSNOTAVAILABLE. The last columns are the
    // type library's: default interface, event interface, hidden.
    return {
        {&CLSID_ANSIScaledValue, "ANSIScaledValue", "Both", factoryOf(CLSID_ANSIScaledValue), &IID_IANSIScaledValue, nullptr},
        {&CLSID_DvCoordinator, "DvCoordinator", "Apartment", factoryOf(CLSID_DvCoordinator), &IID_IDvCoordinator, &IID__IDvCoordinatorEvents},
        {&CLSID_DvDevice, "DvDevice", "Apartment", factoryOf(CLSID_DvDevice), &IID_IDvDevice, &IID__IDvDeviceEvents},
        {&CLSID_DvASCIIConnection, "DvASCIIConnection", "Apartment", factoryOf(CLSID_DvASCIIConnection), &IID_IDvASCIIConnection, &IID__IDvConnectionEvents},
        {&CLSID_DvDeviceCollection, "DvDeviceCollection", "Apartment", factoryOf(CLSID_DvDeviceCollection), &IID_IDvDeviceCollection, nullptr},
        {&CLSID_DvLineQueue, "DvLineQueue", "Apartment", factoryOf(CLSID_DvLineQueue), &IID_IDvLineQueue, nullptr},
        {&CLSID_DvDeviceRegistry, "DvDeviceRegistry", "Apartment", factoryOf(CLSID_DvDeviceRegistry), &IID_IDvDeviceRegistry, nullptr},
        {&CLSID_CV7XX, "CV7XX", "Apartment", factoryOf(CLSID_CV7XX), &IID_ICV7XX, nullptr},
        {&CLSID_DvDecodeReport, "DvDecodeReport", "Apartment", factoryOf(CLSID_DvDecodeReport), &IID_IDvDecodeReport, nullptr},
        {&CLSID_DvImageReport, "DvImageReport", "Apartment", factoryOf(CLSID_DvImageReport), &IID_IDvImageReport, nullptr},
        {&CLSID_DvCycleReport, "DvCycleReport", "Apartment", factoryOf(CLSID_DvCycleReport), &IID_IDvCycleReport, nullptr},
        {&CLSID_DvReportConnection, "DvReportConnection", "Apartment", factoryOf(CLSID_DvReportConnection), &IID_IDvReportConnection, &IID__IDvConnectionEvents},
        {&CLSID_DvImageConnection, "DvImageConnection", "Apartment", factoryOf(CLSID_DvImageConnection), &IID_IDvImageConnection, &IID__IDvConnectionEvents},
        {&CLSID_DvVerificationReport, "DvVerificationReport", "Apartment", factoryOf(CLSID_DvVerificationReport), &IID_IDvVerificationReport, nullptr},
        {&CLSID_DvCycleReportCollection, "DvCycleReportCollection", "Apartment", factoryOf(CLSID_DvCycleReportCollection), &IID_IDvCycleReportCollection, nullptr},
        {&CLSID_DvVerifyReportAIM, "DvVerifyReportAIM", "Both", factoryOf(CLSID_DvVerifyReportAIM), &IID_IDvVerifyReportAIM, nullptr},
        {&CLSID_DvVerifyReportANSI, "DvVerifyReportANSI", "Both", factoryOf(CLSID_DvVerifyReportANSI), &IID_IDvVerifyReportANSI, nullptr},
        {&CLSID_DvVerifyReportIAQG, "DvVerifyReportIAQG", "Both", factoryOf(CLSID_DvVerifyReportIAQG), &IID_IDvVerifyReportIAQG, nullptr},
        {&CLSID_DvVerifyReportQELS, "DvVerifyReportQELS", "Both", factoryOf(CLSID_DvVerifyReportQELS), &IID_IDvVerifyReportQELS, nullptr, true},
        {&CLSID_DvVerifyReport, "DvVerifyReport", "Both", factoryOf(CLSID_DvVerifyReport), &IID_IDvVerifyReport, nullptr},
        {&CLSID_DistributionValue, "DistributionValue", "Both", factoryOf(CLSID_DistributionValue), &IID_IDistributionValue, nullptr},
        {&CLSID_ScaledValue, "ScaledValue", "Both", factoryOf(CLSID_ScaledValue), &IID_IScaledValue, nullptr},
        {&CLSID_ANSIGradeValue, "ANSIGradeValue", "Both", factoryOf(CLSID_ANSIGradeValue), &IID_IANSIGradeValue, nullptr},
        {&CLSID_StatusValue, "StatusValue", "Both", factoryOf(CLSID_StatusValue), &IID_IStatusValue, nullptr},
        {&CLSID_DvVerifyReportISO, "DvVerifyReportISO", "Apartment", factoryOf(CLSID_DvVerifyReportISO), &IID_IDvVerifyReportISO, nullptr},
        {&CLSID_DvVerifyReportISOAIM, "DvVerifyReportISOAIM", "Apartment", factoryOf(CLSID_DvVerifyReportISOAIM), &IID_IDvVerifyReportISOAIM, nullptr},
        {&CLSID_DvVerifyReportDPM, "DvVerifyReportDPM", "Both", factoryOf(CLSID_DvVerifyReportDPM), &IID_IDvVerifyReportDPM, nullptr},
    };
}

// Each interface with its base and the table of its members (the dispatch table of a dual
// interface, the event table of an event interface).
std::vector<nvcom::InterfaceInfo> interfaceTable() {
    // The third column is true for the event interfaces and the fourth points to the base
    // interface's identifier, null where none is named. A base has its own row above the rows that
    // derive from it; keep that order when adding one. Chains can be longer than one step:
    // IDvImageConnection names IDvReportConnection, which names IDvConnection, and
    // IDvVerifyReportDPM reaches IDvVerifyReport through IDvVerifyReportQELS. IDvConnection is
    // listed although no class has it as default interface, because two other rows refer to it.
    // The hidden mark on IDvVerifyReportQELS matches the one on its class row, so change them
    // together.
    return {
        {&IID_IDvCoordinator, "IDvCoordinator", false, nullptr, &nvcom::dispatchTableOf<IDvCoordinator>},
        {&IID_IDvDevice, "IDvDevice", false, nullptr, &nvcom::dispatchTableOf<IDvDevice>},
        {&IID_IDvConnection, "IDvConnection", false, nullptr, &nvcom::dispatchTableOf<IDvConnection>},
        {&IID_IDvASCIIConnection, "IDvASCIIConnection", false, &IID_IDvConnection, &nvcom::dispatchTableOf<IDvASCIIConnection>},
        {&IID_IDvReportConnection, "IDvReportConnection", false, &IID_IDvConnection, &nvcom::dispatchTableOf<IDvReportConnection>},
        {&IID_IDvImageConnection, "IDvImageConnection", false, &IID_IDvReportConnection, &nvcom::dispatchTableOf<IDvImageConnection>},
        {&IID_IDvLineQueue, "IDvLineQueue", false, nullptr, &nvcom::dispatchTableOf<IDvLineQueue>},
        {&IID_IDvDeviceCollection, "IDvDeviceCollection", false, nullptr, &nvcom::dispatchTableOf<IDvDeviceCollection>},
        {&IID_IDvDeviceRegistry, "IDvDeviceRegistry", false, nullptr, &nvcom::dispatchTableOf<IDvDeviceRegistry>},
        {&IID_ICV7XX, "ICV7XX", false, nullptr, &nvcom::dispatchTableOf<ICV7XX>},
        {&IID_IDvCycleReport, "IDvCycleReport", false, nullptr, &nvcom::dispatchTableOf<IDvCycleReport>},
        {&IID_IDvDecodeReport, "IDvDecodeReport", false, nullptr, &nvcom::dispatchTableOf<IDvDecodeReport>},
        {&IID_IDvImageReport, "IDvImageReport", false, nullptr, &nvcom::dispatchTableOf<IDvImageReport>},
        {&IID_IDvVerificationReport, "IDvVerificationReport", false, nullptr, &nvcom::dispatchTableOf<IDvVerificationReport>},
        {&IID_IDvCycleReportCollection, "IDvCycleReportCollection", false, nullptr, &nvcom::dispatchTableOf<IDvCycleReportCollection>},
        {&IID_IDvVerifyReport, "IDvVerifyReport", false, nullptr, &nvcom::dispatchTableOf<IDvVerifyReport>},
        {&IID_IDvVerifyReportAIM, "IDvVerifyReportAIM", false, &IID_IDvVerifyReport, &nvcom::dispatchTableOf<IDvVerifyReportAIM>},
        {&IID_IDvVerifyReportANSI, "IDvVerifyReportANSI", false, &IID_IDvVerifyReport, &nvcom::dispatchTableOf<IDvVerifyReportANSI>},
        {&IID_IDvVerifyReportIAQG, "IDvVerifyReportIAQG", false, &IID_IDvVerifyReport, &nvcom::dispatchTableOf<IDvVerifyReportIAQG>},
        {&IID_IDvVerifyReportQELS, "IDvVerifyReportQELS", false, &IID_IDvVerifyReport, &nvcom::dispatchTableOf<IDvVerifyReportQELS>, true},
        {&IID_IDvVerifyReportDPM, "IDvVerifyReportDPM", false, &IID_IDvVerifyReportQELS, &nvcom::dispatchTableOf<IDvVerifyReportDPM>},
        {&IID_IDvVerifyReportISO, "IDvVerifyReportISO", false, &IID_IDvVerifyReport, &nvcom::dispatchTableOf<IDvVerifyReportISO>},
        {&IID_IDvVerifyReportISOAIM, "IDvVerifyReportISOAIM", false, &IID_IDvVerifyReport, &nvcom::dispatchTableOf<IDvVerifyReportISOAIM>},
        {&IID_IDistributionValue, "IDistributionValue", false, nullptr, &nvcom::dispatchTableOf<IDistributionValue>},
        {&IID_IScaledValue, "IScaledValue", false, nullptr, &nvcom::dispatchTableOf<IScaledValue>},
        {&IID_IStatusValue, "IStatusValue", false, nullptr, &nvcom::dispatchTableOf<IStatusValue>},
        {&IID_IANSIScaledValue, "IANSIScaledValue", false, nullptr, &nvcom::dispatchTableOf<IANSIScaledValue>},
        {&IID_IANSIGradeValue, "IANSIGradeValue", false, nullptr, &nvcom::dispatchTableOf<IANSIGradeValue>},
        {&IID__IDvCoordinatorEvents, "_IDvCoordinatorEvents", true, nullptr, &CoordinatorEventTable},
        {&IID__IDvDeviceEvents, "_IDvDeviceEvents", true, nullptr, &DeviceEventTable},
        {&IID__IDvConnectionEvents, "_IDvConnectionEvents", true, nullptr, &ConnectionEventTable},
    };
}

}  // namespace

// The server is a local static, so it is constructed on the first call and not during the start-up
// of the module, where the order against statics of other source files would be undefined. The
// language also makes concurrent first calls wait until one of them has finished the construction.
nvcom::ComServer& Server() {
    // The arguments are evaluated only when the object is constructed, so the tables are built
    // once per process. Nothing called from here, factoryOf and EnumerationTable included, may
    // call Server() or ClassNameOf: entering the initialisation again from the same thread is
    // undefined behaviour.
    static nvcom::ComServer server("Tamsyn",
                                   {&LIBID_TAMSYNLib, "1.0", "Norvale Corvane Reader Object Type Library", "TAMSYNLib",
                                    EnumerationTable()},
                                   classTable(), interfaceTable());
    // The caller gets a reference to the shared object and does not own it.
    return server;
}

// Searches the class rows in table order, building the server first if this is the earliest use.
// The returned pointer is the name held by the row, a string literal of the class table, so it
// stays valid and must not be freed.
const char* ClassNameOf(REFCLSID clsid) {
    // The identifiers are compared by value through the row's pointer, because the caller's
    // reference may be to a copy at another address. Every row therefore needs a non-null class
    // identifier.
    for (const nvcom::CoClassEntry& c : Server().classes())
        if (*c.clsid == clsid) return c.name;
    // An identifier outside the table is an ordinary result, so callers must test for null before
    // they use the name as text.
    return nullptr;
}

}  // namespace tamsyn
