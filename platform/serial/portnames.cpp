/*
 * Gives serial devices Windows-style COM names and keeps the pairs in the registry, one value per
 * device with the device path as its name and "COMn" as its data. EnsurePortMap scans for devices
 * and adds those not yet listed; PortNames and DeviceForPortName run it first and then read the
 * pairs through PortMap, which itself adds nothing. RegisterPort sets a pair directly and takes
 * the number from whichever other device held it. A device that disappears keeps its entry, so it
 * has the same number when it returns.
 */
#include "platform/serial/portnames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/nocase.h"
#include "platform/registry/registry.h"
#include "platform/win/runtime.h"

namespace nvserial {

namespace {

// "COMn" data of a value; 0 when it is none.
int numberOfData(const std::string& data) {
    int n = 0;
    return ParsePortName(data, &n) ? n : 0;
}

// $NORVALE_SERIAL_DEVICE_DIR, else /dev.
std::string deviceFolder() {
    // A variable that is set but empty counts as unset.
    const char* d = std::getenv("NORVALE_SERIAL_DEVICE_DIR");
    return d && *d ? d : "/dev";
}

// Devices of one family (<folder>/<prefix><number>), by number: their names.
std::vector<std::string> family(const std::string& folder, const char* prefix) {
    // Paired with the number so that the sort is numeric: ttyUSB2 comes before ttyUSB10, which
    // sorting by name would reverse.
    std::vector<std::pair<long, std::string>> found;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return {};
    const size_t plen = std::char_traits<char>::length(prefix);
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() <= plen || name.compare(0, plen, prefix) != 0) continue;
        const std::string digits = name.substr(plen);
        // Names with more than digits after the prefix belong to other drivers, as ttySAC0 does
        // for the prefix ttyS. At most six digits keep atol in range.
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            digits.size() > 6)
            continue;
        found.emplace_back(std::atol(digits.c_str()), name);
    }
    ::closedir(d);
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

// A ttyS node is a placeholder unless the kernel found a UART behind it.
bool uartPresent(const std::string& name) {
    // Type 0 means no known UART. If the file is missing or unreadable the extraction fails, and
    // the port counts as absent.
    std::ifstream in("/sys/class/tty/" + name + "/type");
    int type = 0;
    return in >> type && type != 0;
}

// The symbolic links of the link folder that lead to a terminal (a character device), by name.
std::vector<std::string> terminalLinks(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string path = folder + "/" + e->d_name;
        // lstat looks at the link itself and stat at what it leads to, so a dangling link fails
        // the second call and is left out.
        struct stat link {}, target {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(path.c_str(), &target) == 0 &&
            S_ISCHR(target.st_mode))
            out.push_back(path);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> devicesPresent() {
    const std::string folder = deviceFolder();
    // The order here decides the numbers of new devices: with an empty map, ttyS0 and ttyUSB0
    // become COM1 and COM2.
    std::vector<std::string> out;
    for (const std::string& n : family(folder, "ttyS"))
        if (uartPresent(n)) out.push_back(folder + "/" + n);
    for (const char* p : {"ttyUSB", "ttyACM"})
        for (const std::string& n : family(folder, p)) out.push_back(folder + "/" + n);
    for (std::string& link : terminalLinks(SerialLinkFolder())) out.push_back(std::move(link));
    return out;
}

}  // namespace

// Case does not matter and one colon may follow the digits: "com3:" gives 3, while "COM" and
// "COM3x" are refused. On failure *number is left alone, and it may be null when only the check is
// wanted.
bool ParsePortName(const std::string& name, int* number) {
    // The whole name: a device is opened by exactly the port it names.
    const std::string u = nvtext::toUpperAscii(name);
    if (u.size() < 4 || u.compare(0, 3, "COM") != 0) return false;
    size_t i = 3;
    // The bound on i allows seven digits, so the value is at most 9999999 and fits an int. An
    // eighth digit stays unread and fails the end check below.
    long n = 0;
    while (i < u.size() && std::isdigit(static_cast<unsigned char>(u[i])) && i < 10) n = n * 10 + (u[i++] - '0');
    if (i == 3) return false;
    if (i < u.size() && u[i] == ':') ++i;
    if (i != u.size()) return false;
    if (number) *number = int(n);
    return true;
}

void EnsurePortMap() {
    static std::mutex fill;
    // Held from reading the map to writing it; otherwise two threads could choose the same free
    // number.
    std::lock_guard<std::mutex> lk(fill);
    const std::vector<std::string> present = devicesPresent();
    if (present.empty()) return;
    std::set<int> used;
    std::set<std::string> listed;
    // Includes devices that are not present now, so a new device never takes the number of an
    // unplugged one.
    for (const auto& [dev, port] : PortMap()) {
        listed.insert(dev);
        if (int n = numberOfData(port)) used.insert(n);
    }
    int next = 1;
    for (const std::string& dev : present) {
        if (listed.count(dev)) continue;
        while (used.count(next)) ++next;
        // The lowest free number: with 1 and 3 in use, the first new device gets COM2 and the next
        // COM4.
        nvreg::setString(HKEY_LOCAL_MACHINE, kPortMapKey, dev, "COM" + std::to_string(next));
        used.insert(next);
    }
}

std::string SerialLinkFolder() { return nvrt::RegistryDir() + "/serial"; }

std::vector<std::pair<std::string, std::string>> PortMap() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& dev : nvreg::valueNames(HKEY_LOCAL_MACHINE, kPortMapKey)) {
        // A value that does not hold a string is skipped.
        if (auto data = nvreg::getString(HKEY_LOCAL_MACHINE, kPortMapKey, dev)) out.emplace_back(dev, *data);
    }
    return out;
}

std::vector<std::string> PortNames() {
    EnsurePortMap();
    // The set drops duplicates and sorts by number, so COM2 is listed before COM10.
    std::set<int> numbers;
    for (const auto& entry : PortMap())
        if (int n = numberOfData(entry.second)) numbers.insert(n);
    std::vector<std::string> out;
    for (int n : numbers) out.push_back("COM" + std::to_string(n));
    return out;
}

std::string DeviceForPortName(const std::string& name) {
    int wanted = 0;
    if (!ParsePortName(name, &wanted)) return {};
    EnsurePortMap();
    for (const auto& [dev, port] : PortMap())
        if (numberOfData(port) == wanted) return dev;
    return {};
}

bool RegisterPort(const std::string& devicePath, int number) {
    if (devicePath.empty() || number < 1) return false;
    // The number names one device: whatever held it gives it up.
    for (const auto& [dev, port] : PortMap()) {
        // The device's own entry is left for the write below to overwrite. A device that loses its
        // number here gets the lowest free one at the next EnsurePortMap, if it is present.
        if (numberOfData(port) == number && dev != devicePath) {
            HKEY key = nullptr;
            if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kPortMapKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValue(key, dev.c_str());
                RegCloseKey(key);
            }
        }
    }
    return nvreg::setString(HKEY_LOCAL_MACHINE, kPortMapKey, devicePath, "COM" + std::to_string(number)) ==
           ERROR_SUCCESS;
}

}  // namespace nvserial
