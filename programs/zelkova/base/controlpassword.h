// The control password: what the machine-wide value "ZelkovaPassword" holds and how a typed
// password is checked against it. The value is a salted hash made by zkpasswd (the "$y$" form of
// the system's crypt); any other non-empty value is a password of an older installation kept as
// typed, still accepted. Both compares take the same time whatever the texts hold, and neither the
// typed text nor the value is ever logged or shown.
#pragma once

#include <optional>
#include <string>

namespace zelkova {

// True when no password is configured (the value is empty): control is taken without asking.
bool ControlPasswordIsEmpty(const std::string& stored);

// Whether typed is the password the stored value stands for.
bool ControlPasswordMatches(const std::string& stored, const std::string& typed);

// A new salted hash of password (a fresh salt each time); nothing when the system cannot make one.
std::optional<std::string> HashControlPassword(const std::string& password);

// Equal texts, compared in a time that depends only on the longer one's length.
bool EqualInConstantTime(const std::string& a, const std::string& b);

}  // namespace zelkova
