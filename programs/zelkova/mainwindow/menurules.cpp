/*
 * Pads toolbar captions to a width and picks the output settings window from a version text. Both
 * functions depend only on their arguments.
 */
#include "programs/zelkova/mainwindow/menurules.h"

#include <charconv>
#include <optional>

namespace zelkova {
namespace {

// Counts every byte except UTF-8 continuation bytes (10xxxxxx).
int characters(std::string_view text) {
    int n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Half of d rounded to the nearest whole number, a half to the even neighbour.
int halfToEven(int d) {
    if (d % 2 == 0) return d / 2;
    const int below = (d - 1) / 2;  // d is odd: d - 1 halves exactly, to floor(d / 2)
    // For d = 5, below is 2 and stays 2; for d = 7, below is 3 and becomes 4.
    return below % 2 == 0 ? below : below + 1;
}

std::optional<int> wholeNumber(std::string_view part) {
    int value = 0;
    const char* end = part.data() + part.size();
    const auto [ptr, ec] = std::from_chars(part.data(), end, value);
    // The whole part must be digits, with a leading minus allowed: "1a", "" and a number too large
    // for int give nothing.
    if (part.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::string CenterText(std::string_view text, int width) {
    const int n = halfToEven(width - characters(text));
    if (n <= 0) return std::string(text);
    std::string out(static_cast<std::size_t>(n), ' ');
    out.append(text);
    out.append(static_cast<std::size_t>(n), ' ');
    // A gap of 5 gets 2 blanks on each side and one more here; a gap of 7 gets 4 on each side and
    // none here.
    if (characters(out) < width) out.push_back(' ');
    return out;
}

OutputWindow OutputWindowFor(std::string_view softwareVersion) {
    const std::size_t dot = softwareVersion.find('.');
    if (dot == std::string_view::npos) return OutputWindow::None;
    const std::string_view rest = softwareVersion.substr(dot + 1);
    const std::optional<int> major = wholeNumber(softwareVersion.substr(0, dot));
    // In "1.0.3" this reads "0"; without a second dot it reads all of the rest.
    const std::optional<int> minor = wholeNumber(rest.substr(0, rest.find('.')));
    if (!major || !minor) return OutputWindow::None;
    return *major == 1 && *minor < 1 ? OutputWindow::Basic : OutputWindow::Current;
}

}  // namespace zelkova
