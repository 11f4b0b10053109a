/*
 * Maps a numeric string id to its English text through one constant table sorted by id. The lookup
 * does no searching: the distance of an id from the first entry's id is its index, so the ids must
 * run without a gap or duplicate. A compile-time check enforces this, together with the range the
 * header declares, so a table that breaks it doesn't build. Nothing here is written at run time,
 * so calls need no order and no lock.
 */
#include "tamsyn/strings.h"

namespace tamsyn {
namespace {

// The id is stored beside the text although the position already implies it; that copy is what
// lets the compile-time check compare each row with its place.
struct Entry {
    UINT id;
    // May hold printf conversions of differing kinds (%s, %S, %d, %08lX); whoever formats the text
    // must pass arguments matching that entry in number, order and type.
    const char* text;
};

// The component's English string table. Ids 100-102 are kept although no code loads them.
constexpr Entry kStrings[] = {
    {100, "Tamsyn"},
    {101, "\"Object %S Error %08lX - %s\""},
    {102, "Unknown error"},
    {103, "Invalid command"},
    {104, "Object not connected for data transfer"},
    {105, "Failure sending line %s to %s"},
    {106, "Registry command error"},
    {107, "%s command error"},
    {108, "Error: VxWorks console detected on %S"},
    {109, "ASCII Connection unexpectedly dropped, trying to reconnect (2 tries)"},
    {110, "ASCII Connection cannot be re-established, hErr = %08lX"},
    {111, "Could not create the Devices collection object"},
    {112, "Could not allocate SAFEARRAY for serial port list"},
    {113, "Invalid connection name"},
    {114, "Unexpected call to Reconnect() -- name is not set"},
    {115, "Failed connection to %s"},
    {116, "Could not create embedded ImageReport object"},
    {117, "Could not create embedded DecodeReport object"},
    {118, "Could not allocate SAFEARRAY for decode data"},
    {119, "Could not allocate SAFEARRAY for location data"},
    {120, "Could not allocate SAFEARRAY for search ROI data"},
    {121, "Could not create embedded ASCII connection object"},
    {122, "Could not create embedded Report connection object"},
    {123, "Could not create embedded Image connection object"},
    {124, "Device is not connected; cannot change online status"},
    {125, "Invalid online status"},
    {126, "Timed out waiting for online status to change!"},
    {127, "Missing ASCII Connection object, cannot refresh info"},
    {128, "Cannot connect to %S to refresh info, port most likely in use already"},
    {129, "Cannot get info from camera on %s"},
    {130, "Device %s did not send back valid UDP packet"},
    {131, "Missing Connection object"},
    {132, "Name must be set on device before connecting"},
    {133, "IP Address must be set on device before connecting"},
    {134, "Device object must be connected and in control of the camera before files can be transferred"},
    {135, "FileSend:: Could not add file %S. Be sure file exists and is readable"},
    {136, "FileSend:: Only single dimensional string arrays are accepted"},
    {137, "FileSend:: Could not add file from the array. Be sure each file exists and is readable"},
    {138, "FileSend:: Variant must either be a string or an array of strings (wildcards ok)"},
    {139, "RAM drive control command failed, transfer aborted"},
    {140, "Failed to transfer file %s"},
    {141, "Failed to connect FTP to %S(%S)"},
    {142, "Failed to transfer all files to the camera"},
    {143, "Invalid ram drive"},
    {144, "Failure %08lX trying to go to Live mode"},
    {145, "Failure %08lX trying to stop Live mode"},
    {146, "Created bitmap, but could not construct picture object"},
    {147, "Could not construct bitmap"},
    {148, "No image object to be saved"},
    {149, "ImageSave -- Missing or invalid file name"},
    {150, "Error saving image, be sure filename and path are valid"},
    {151, "Could not retrieve DIB section data for image, image not saved"},
    {152, "Picture object does not support IPicture interface, image not saved"},
    {153, "Could not allocate SAFEARRAY for histogram"},
    {154, "Images must be exactly the same size for differencing"},
    {155, "Out of memory"},
    {156, "Could not create difference object"},
    {157, "Error connecting to DvASCIIConnection object events"},
    {158, "Not currently connected, cannot wait for lines"},
    {159, "Timed out waiting for %d lines"},
    {160, "Index must be 1-based"},
    {161, "Cannot connect reports to a serial port"},
    {162, "Object not connected for data transfer, new rate stored"},
    {163, "Failure trying to set connection rate"},
    {164, "Object not connected for data transfer, info stored for later connection"},
    {165, "Failure trying to set report connection options"},
    {166, "Object not connected for data transfer, info stored for later connection"},
    {167, "Failure trying to set report connection options"},
    {168, "Image Connection unexpectedly dropped, trying to reconnect (2 tries)"},
    {169, "Image Connection cannot be re-established, hErr = %08lX"},
    {170, "Report Connection unexpectedly dropped, trying to reconnect (2 tries)"},
    {171, "Report Connection cannot be re-established, hErr = %08lX"},
    {172, "Unknown error"},
    {173, "Object does not support appropriate collection item interface"},
    {174, "DvDevice::RefreshInfo error %d - %s"},
    {175, "Timed out waiting for response from device %s"},
    {176, "Could not send udp query to %s"},
    {177, "Socket closed unexpectedly"},
    {178, "Socket timeout receiving or sending data"},
    {179, "Size and/or tag of Report from camera is out of sync with PC libraries"},
    {180, "General socket error (%d)"},
};

// Evaluated by the compiler over the whole table. If the row of 105 were removed, index 5 would
// hold 106 instead of 100 + 5, and the result would be false.
constexpr bool contiguous() {
    for (UINT i = 0; i < sizeof(kStrings) / sizeof(kStrings[0]); ++i)
        if (kStrings[i].id != IDS_FIRST + i) return false;
    // The loop alone would accept a table cut short at its end: without the row of 180, the
    // remaining 80 rows still count up from 100. Comparing the last id with IDS_LAST catches that,
    // and also a row appended without raising IDS_LAST.
    return kStrings[sizeof(kStrings) / sizeof(kStrings[0]) - 1].id == IDS_LAST;
}
static_assert(contiguous(), "the string table is looked up by position");

}  // namespace

// Returns the table's own literal with its conversions unfilled. It stays valid for the whole run
// and must not be freed or changed.
const char* LoadTamsynString(UINT id) {
    // Both bounds are needed before the subtraction. UINT is unsigned, so 99 - 100 would wrap to a
    // huge index. With 81 rows the upper bound is 100 + 81, so 180 passes and 181 gives null.
    if (id < kStrings[0].id || id >= kStrings[0].id + sizeof(kStrings) / sizeof(kStrings[0])) return nullptr;
    // For example, 105 gives index 5, the text "Failure sending line %s to %s".
    return kStrings[id - kStrings[0].id].text;
}

}  // namespace tamsyn
