// The machine's serial ports by their Windows names. The map lives where Windows keeps it, in
// HKEY_LOCAL_MACHINE "Hardware\DEVICEMAP\SERIALCOMM": one value per port, its name the device
// path, its data the port name without colon ("COM3").
//
// The map is completed from the devices present whenever a port list is read or a port opened
// (EnsurePortMap): every ttyUSB* and ttyACM* of the device folder (/dev, or
// $NORVALE_SERIAL_DEVICE_DIR; such nodes exist only while their device is plugged in), every ttyS*
// there whose UART the kernel found (its sysfs "type" is not 0; the placeholders of absent UARTs
// are left out), and every symbolic link to a terminal in the user's link folder (the registry
// folder's "serial": where the simulated camera's line is linked, camsim --serial
// <folder>/<name>). No device is opened for this, so no modem line of a connected device moves. A
// device not yet listed gets the lowest free COM number, in the order ttyS, ttyUSB, ttyACM, each
// by number, then the links by name; values already there are kept, so a device keeps its name
// from one start to the next. Anything may add a value itself, as tests do to offer a
// pseudo-terminal as a COM port.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/wintypes.h"

namespace nvserial {

inline constexpr char kPortMapKey[] = "Hardware\\DEVICEMAP\\SERIALCOMM";

// "COM", a number and an optional colon, in any case, and nothing else: com1:, COM1 and COM10:
// give 1, 1 and 10. False for anything else.
NV_EXPORT bool ParsePortName(const std::string& name, int* number);

// Completes the map from the devices present.
NV_EXPORT void EnsurePortMap();
// The folder whose links to terminals are ports: RegistryDir()/serial.
NV_EXPORT std::string SerialLinkFolder();
// The map (after EnsurePortMap): (device path, "COMn") pairs in the key's order.
NV_EXPORT std::vector<std::pair<std::string, std::string>> PortMap();
// The port names ("COMn") of the map, ordered by number.
NV_EXPORT std::vector<std::string> PortNames();
// The device behind a port name ("COM3:", "com3" ...), "" when the map has none.
NV_EXPORT std::string DeviceForPortName(const std::string& name);
// Registers a device as port number n (replacing what named that device before).
NV_EXPORT bool RegisterPort(const std::string& devicePath, int number);

}  // namespace nvserial
