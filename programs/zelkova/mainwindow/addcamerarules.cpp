/*
 * Works on indexes and text alone, so the dialog's decisions need neither a window nor a
 * coordinator. CameraListEntries puts the static entry first, and ChooseCamera relies on that
 * place to decide whether the list text or the typed address names the camera.
 */
#include "programs/zelkova/mainwindow/addcamerarules.h"

namespace zelkova {
namespace {

constexpr int kStaticEntryIndex = 0;
constexpr int kAddressParts = 4;
constexpr std::size_t kMaxPartDigits = 3;
constexpr int kMaxPartValue = 255;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view withoutBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// One address part: its digits when it is a number of 0 to 255 written with one to three digits.
std::optional<std::string_view> addressPart(std::string_view raw) {
    const std::string_view part = withoutBlanks(raw);
    // The length limit also keeps the sum below small: three digits reach at most 999, so value
    // cannot overflow. Leading zeros count as digits and are kept, so "010" stays "010".
    if (part.empty() || part.size() > kMaxPartDigits) return std::nullopt;
    int value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > kMaxPartValue) return std::nullopt;
    return part;
}

}  // namespace

std::vector<std::string> CameraListEntries(std::string_view staticEntry, int detectedPortCount,
                                           const std::vector<std::string>& detectedPorts,
                                           const std::vector<std::string>& cameraNames) {
    std::vector<std::string> entries{std::string(staticEntry)};
    if (detectedPortCount >= 1) entries.insert(entries.end(), detectedPorts.begin(), detectedPorts.end());
    entries.insert(entries.end(), cameraNames.begin(), cameraNames.end());
    return entries;
}

std::optional<std::string> StaticAddressName(std::string_view typed) {
    std::string name;
    int parts = 0;
    for (;;) {
        const std::size_t dot = typed.find('.');
        // Without a further dot, substr takes all the remaining text. In "1.2.3.4." the last dot
        // leaves an empty fifth piece, which addressPart refuses.
        const std::optional<std::string_view> part = addressPart(typed.substr(0, dot));
        if (!part || ++parts > kAddressParts) return std::nullopt;
        if (!name.empty()) name += '.';
        name += *part;
        if (dot == std::string_view::npos) break;
        typed.remove_prefix(dot + 1);
    }
    // Too few parts end here: "10.0.1" leaves the loop with parts at 3.
    if (parts != kAddressParts) return std::nullopt;
    return name;
}

AddCameraOutcome ChooseCamera(int selectedIndex, std::string_view selectedText, std::string_view typedAddress) {
    using Action = AddCameraOutcome::Action;
    // A negative index means that no entry is selected.
    if (selectedIndex < 0) return {Action::Nothing, {}};
    if (selectedIndex != kStaticEntryIndex) return {Action::Raise, std::string(selectedText)};
    if (std::optional<std::string> name = StaticAddressName(typedAddress)) return {Action::Raise, *name};
    return {Action::InvalidAddress, {}};
}

}  // namespace zelkova
