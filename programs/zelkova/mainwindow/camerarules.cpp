#include "programs/zelkova/mainwindow/camerarules.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

#include "platform/nocase.h"
#include "programs/zelkova/mainwindow/addcamerarules.h"

namespace zelkova {
namespace {

constexpr std::size_t kLegacyValueChars = 99;  // the old reader's buffer of 100 characters

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The leading whole number of a value as the old reader took it: 0 when it starts with none. A
// number past the longest list only needs to be known as such.
int leadingNumber(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long n = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        n = n * 10 + (c - '0');
        if (n > kMostCameras) break;
    }
    return static_cast<int>(negative ? -n : n);
}

// The camera a key of the list names: "1" to "32767" as written by the list's writer (decimal, no
// sign, no leading zero); 0 for any other key.
int cameraNumber(const std::string& key) {
    if (key.empty() || key.size() > 5 || key[0] == '0') return 0;
    int n = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n <= kMostCameras ? n : 0;
}

std::string legacyValue(std::string_view raw) {
    std::string_view v = trimmed(raw);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v.substr(0, kLegacyValueChars));
}

}  // namespace

bool IsSerialCameraName(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon != std::string_view::npos && colon >= 1;
}

bool IsDottedIPAddress(std::string_view text) { return StaticAddressName(text).has_value(); }

CameraPictures PicturesFor(std::string_view name) {
    if (IsSerialCameraName(name)) return {"serialdisconnected", "serialconnected", "serialcontrol"};
    return {"netdisconnected", "netconnected", "netcontrol"};
}

int BoundedCameraCount(int numCameras) { return std::clamp(numCameras, 0, kMostCameras); }

std::optional<LegacyCameraList> ReadLegacyCameraList(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The values of section [Cameras] by upper-case key; the first line of a key counts, as the
    // old reader took it.
    std::map<std::string, std::string> values;
    bool inCameras = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view l = trimmed(line);
        if (l.empty() || l.front() == ';') continue;
        if (l.front() == '[') {
            const std::size_t close = l.find(']');
            inCameras = close != std::string_view::npos &&
                        nvtext::equalsNoCase(trimmed(l.substr(1, close - 1)), "Cameras");
            continue;
        }
        const std::size_t eq = l.find('=');
        if (!inCameras || eq == std::string_view::npos) continue;
        values.try_emplace(nvtext::toUpperAscii(trimmed(l.substr(0, eq))), legacyValue(l.substr(eq + 1)));
    }
    auto lookup = [&values](const std::string& key) -> std::string {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    LegacyCameraList list;
    list.count = BoundedCameraCount(leadingNumber(lookup("NUMCAMERAS")));
    int last = 0;
    for (const auto& entry : values) {
        const int number = cameraNumber(entry.first);
        if (number <= list.count) last = std::max(last, number);
    }
    list.names.reserve(static_cast<size_t>(last));
    for (int i = 1; i <= last; ++i) list.names.push_back(lookup(std::to_string(i)));
    return list;
}

std::string ShownController(std::string_view controller) {
    if (controller.substr(0, 3) == "COM") return "SERIAL";
    return std::string(controller);
}

std::optional<std::string> DesignTitle(std::string_view designCaption) {
    const std::size_t dash = designCaption.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    return std::string(designCaption.substr(dash + 1));
}

std::string CaptionWithCamera(std::string_view cameraPart, std::string_view title) {
    return std::string(cameraPart) + " -" + std::string(title);
}

}  // namespace zelkova
