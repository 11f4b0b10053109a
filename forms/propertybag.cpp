/*
 * Keeps a control's named values in a list and turns that list into text and back. Writing
 * compares a value with its default and then stores, replaces or drops the entry; reading copies
 * the entry out or falls back to the default. Saving passes the entries in order through
 * escapeInto and valueText, and loading reverses this line by line with unescape and parseValue.
 * Two rules hold throughout: a stored value has a kind from kKinds, and no two names differ only
 * in case.
 */
#include "forms/propertybag.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "platform/nocase.h"

namespace nvforms {

namespace {

struct KindName {
    VARTYPE vt;
    const char* name;
};
// save writes these names and load looks them up. A kind added here also needs a case in numberOf
// or valueText, else it saves as 0, and one in parseValue, else load refuses its lines.
constexpr KindName kKinds[] = {
    {VT_EMPTY, "EMPTY"}, {VT_NULL, "NULL"}, {VT_UI1, "UI1"},   {VT_I2, "I2"},     {VT_I4, "I4"},
    {VT_R4, "R4"},       {VT_R8, "R8"},     {VT_DATE, "DATE"}, {VT_BOOL, "BOOL"}, {VT_BSTR, "BSTR"},
};

const char* kindName(VARTYPE vt) {
    for (const KindName& k : kKinds)
        if (k.vt == vt) return k.name;
    return nullptr;
}

bool isNumberKind(VARTYPE vt) {
    return vt == VT_UI1 || vt == VT_I2 || vt == VT_I4 || vt == VT_R4 || vt == VT_R8 || vt == VT_DATE || vt == VT_BOOL;
}

double numberOf(const VARIANT& v) {
    switch (v.vt) {
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    case VT_DATE: return v.date;
    case VT_BOOL: return v.boolVal ? -1 : 0;
    default: return 0;
    }
}

void escapeInto(std::string& out, std::string_view text, bool isName) {
    for (char c : text) {
        // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative, pass
        // the < 0x20 test and be escaped.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '\\' || (isName && c == '=')) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out += c;
        }
    }
}

bool unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        // An escape takes four characters: in "\x41" i is 0 and i + 3 is the last index. A shorter
        // tail is refused before from_chars can read past the text.
        if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
        unsigned value = 0;
        const auto r = std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
        if (r.ec != std::errc() || r.ptr != text.data() + i + 4) return false;
        *out += static_cast<char>(value);
        i += 3;
    }
    return true;
}

std::string valueText(const VARIANT& v) {
    char buf[40];
    switch (v.vt) {
    case VT_BSTR: {
        std::string s;
        escapeInto(s, nvcom::view(v.bstrVal), false);
        return s;
    }
    case VT_R4: std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v.fltVal)); return buf;
    case VT_R8:
    case VT_DATE: std::snprintf(buf, sizeof buf, "%.17g", numberOf(v)); return buf;
    case VT_EMPTY:
    case VT_NULL: return {};
    default: std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(numberOf(v))); return buf;
    }
}

template <class T>
bool parseWhole(std::string_view text, T* out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
    // The whole text must be used and must fit the type: for UI1 "255" passes, while "256", "12x"
    // and "" fail.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool parseReal(std::string_view text, double* out) {
    // strtod reads nothing from an empty text and leaves end at its start, which is also its end,
    // so the test below would accept it as 0.
    if (text.empty()) return false;
    const std::string s(text);
    char* end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

bool parseValue(VARTYPE vt, std::string_view text, nvcom::Variant* out) {
    out->clear();
    out->vt = vt;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL: return text.empty();
    case VT_UI1: return parseWhole(text, &out->bVal);
    case VT_I2: return parseWhole(text, &out->iVal);
    case VT_I4: return parseWhole(text, &out->lVal);
    case VT_BOOL: {
        int b = 0;
        if (!parseWhole(text, &b) || (b != 0 && b != -1)) return false;
        out->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    }
    case VT_R4: {
        double d = 0;
        if (!parseReal(text, &d)) return false;
        out->fltVal = static_cast<float>(d);
        return true;
    }
    case VT_R8: return parseReal(text, &out->dblVal);
    case VT_DATE: return parseReal(text, &out->date);
    case VT_BSTR: {
        std::string bytes;
        // A variant marked VT_BSTR owns its bstrVal, and no string exists yet. Marked empty, it
        // has nothing to free when unescape fails or the assignment below replaces it.
        out->vt = VT_EMPTY;
        if (!unescape(text, &bytes)) return false;
        *out = nvcom::Variant(std::string_view(bytes));
        return true;
    }
    default: return false;
    }
}

}  // namespace

bool PropertyBag::sameValue(const VARIANT& a, const VARIANT& b) {
    nvcom::Variant x, y;
    if (FAILED(VariantCopyInd(&x, &a)) || FAILED(VariantCopyInd(&y, &b))) return false;
    if (x.vt == VT_EMPTY || y.vt == VT_EMPTY) return x.vt == y.vt;
    if (x.vt == VT_NULL || y.vt == VT_NULL) return x.vt == y.vt;
    if (x.vt == VT_BSTR && y.vt == VT_BSTR) return nvcom::view(x.bstrVal) == nvcom::view(y.bstrVal);
    // The kinds may differ: I2 5 equals R8 5.0, and a true BOOL equals -1. A text never equals a
    // number, nor does EMPTY equal 0.
    if (isNumberKind(x.vt) && isNumberKind(y.vt)) return numberOf(x) == numberOf(y);
    return false;
}

int PropertyBag::find(std::string_view name) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (nvtext::equalsNoCase(m_entries[i].first, name)) return static_cast<int>(i);
    return -1;
}

nvcom::Variant PropertyBag::ReadProperty(std::string_view name, const VARIANT& defaultValue) const {
    const int slot = find(name);
    if (slot >= 0) return m_entries[static_cast<size_t>(slot)].second;
    nvcom::Variant v;
    VariantCopyInd(&v, &defaultValue);
    return v;
}

HRESULT PropertyBag::WriteProperty(std::string_view name, const VARIANT& value, const VARIANT& defaultValue) {
    nvcom::Variant v;
    // Checked before anything changes, so a refused write leaves the bag as it was. save appends
    // kindName's result untested and relies on this to keep a null pointer out.
    if (name.empty() || FAILED(VariantCopyInd(&v, &value)) || !kindName(v.vt)) return E_INVALIDARG;
    const int slot = find(name);
    if (sameValue(v, defaultValue)) {
        if (slot >= 0) m_entries.erase(m_entries.begin() + slot);
    } else if (slot >= 0) {
        m_entries[static_cast<size_t>(slot)].second = std::move(v);
    } else {
        m_entries.emplace_back(std::string(name), std::move(v));
    }
    return S_OK;
}

std::string PropertyBag::save() const {
    std::string out;
    for (const auto& [name, value] : m_entries) {
        escapeInto(out, name, true);
        out += '=';
        out += kindName(value.vt);
        out += ':';
        out += valueText(value);
        out += '\n';
    }
    return out;
}

bool PropertyBag::load(std::string_view text) {
    // Entries gather here and replace m_entries only after the last line has parsed, so a failure
    // anywhere leaves the bag untouched.
    std::vector<std::pair<std::string, nvcom::Variant>> entries;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const size_t eq = line.find('=');
        // The first "=" ends the name, since one inside it is written \x3D, and the first ":"
        // after it ends the kind. So a\x3Db=BSTR:x:y=z gives the name a=b, the kind BSTR and the
        // value x:y=z.
        const size_t colon = eq == std::string_view::npos ? eq : line.find(':', eq);
        if (colon == std::string_view::npos || eq == 0) return false;
        std::string name;
        if (!unescape(line.substr(0, eq), &name)) return false;
        const std::string_view kind = line.substr(eq + 1, colon - eq - 1);
        const KindName* known = nullptr;
        for (const KindName& k : kKinds)
            if (kind == k.name) known = &k;
        nvcom::Variant value;
        if (!known || !parseValue(known->vt, line.substr(colon + 1), &value)) return false;
        for (const auto& e : entries)
            if (nvtext::equalsNoCase(e.first, name)) return false;  // a name is stored once
        entries.emplace_back(std::move(name), std::move(value));
    }
    m_entries = std::move(entries);
    return true;
}

}  // namespace nvforms
