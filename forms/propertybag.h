// PropertyBag: the named values a control keeps between runs (ReadProperty at start,
// WriteProperty when its host saves it). A value equal to its default is not stored, so a
// later change of the default reaches every control saved with the old one. Names compare
// without regard to case (ASCII).
//
// Saved form (text, one property a line, in the order first written):
//     <name>=<kind>:<value>
// kind is EMPTY, NULL, UI1, I2, I4, R4, R8, DATE, BOOL or BSTR; numbers in the C locale (R4, R8
// and DATE with 17 significant digits), BOOL as -1 or 0, BSTR as its bytes. In names and
// values a backslash, the bytes below 0x20 and 0x7F (and "=" in a name) are written as \xHH.
// Lines that are empty or begin with "#" are skipped.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/variant.h"

namespace nvforms {

class PropertyBag {
public:
    // A copy of the stored value; a copy of defaultValue when the name is not stored.
    nvcom::Variant ReadProperty(std::string_view name, const VARIANT& defaultValue = nvcom::Variant()) const;
    // Stores value, or forgets the name when value equals defaultValue. E_INVALIDARG for a value
    // of a kind the saved form cannot hold (objects, arrays) and for an empty name.
    HRESULT WriteProperty(std::string_view name, const VARIANT& value, const VARIANT& defaultValue = nvcom::Variant());

    bool contains(std::string_view name) const { return find(name) >= 0; }
    int count() const { return static_cast<int>(m_entries.size()); }

    std::string save() const;
    // Replaces the contents; false (and the bag unchanged) when the text is not in the saved form.
    bool load(std::string_view text);

    // Whether two values count as the same for the default rule: both empty, both texts of the
    // same bytes, or both numbers (BOOL as -1/0, DATE as its day number) of the same value.
    static bool sameValue(const VARIANT& a, const VARIANT& b);

private:
    int find(std::string_view name) const;

    std::vector<std::pair<std::string, nvcom::Variant>> m_entries;
};

}  // namespace nvforms
