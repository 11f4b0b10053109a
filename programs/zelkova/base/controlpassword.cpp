/*
 * Checks a typed password against the stored value and makes new hashes. The stored value's prefix
 * picks the way: a hash is computed again from the typed text, a plain text is compared directly,
 * and both end in the same compare.
 */
#include "programs/zelkova/base/controlpassword.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace zelkova {
namespace {

constexpr const char* kHashPrefix = "$y$";

bool isHash(const std::string& stored) { return stored.compare(0, std::strlen(kHashPrefix), kHashPrefix) == 0; }

// Wipes a text's bytes before its storage is given back.
void wipe(std::string& text) {
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

}  // namespace

bool ControlPasswordIsEmpty(const std::string& stored) { return stored.empty(); }

bool EqualInConstantTime(const std::string& a, const std::string& b) {
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    // The lengths are folded in, so texts of different length differ without an early exit.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < n; ++i) {
        // Past its end the shorter text reads as zeros, so the loop still runs the full n; "ab"
        // and "abc" differ by the length flag and again at the third byte.
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

bool ControlPasswordMatches(const std::string& stored, const std::string& typed) {
    // An empty stored value matches nothing, so a caller must test ControlPasswordIsEmpty first.
    if (stored.empty()) return false;
    if (!isHash(stored)) return EqualInConstantTime(stored, typed);
    auto data = std::make_unique<crypt_data>();
    // The stored hash also serves as the setting, since it carries the method, cost and salt.
    const char* hashed = ::crypt_r(typed.c_str(), stored.c_str(), data.get());
    // A failed hash starts with "*" and never equals a stored hash.
    std::string result = hashed ? std::string(hashed) : std::string("*");
    const bool same = EqualInConstantTime(result, stored);
    wipe(result);
    explicit_bzero(data.get(), sizeof(crypt_data));
    return same;
}

std::optional<std::string> HashControlPassword(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // With no random bytes given, the library draws the salt from the system; count 0 selects its
    // default cost.
    if (!::crypt_gensalt_rn(kHashPrefix, 0, nullptr, 0, salt, sizeof salt)) return std::nullopt;
    auto data = std::make_unique<crypt_data>();
    const char* hashed = ::crypt_r(password.c_str(), salt, data.get());
    std::optional<std::string> result;
    // The hash lies inside data, so it is copied before the wipe below.
    if (hashed && hashed[0] != '*') result = hashed;
    explicit_bzero(data.get(), sizeof(crypt_data));
    return result;
}

}  // namespace zelkova
