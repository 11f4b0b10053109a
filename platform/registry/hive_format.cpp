/*
 * Turns the text of a hive into a tree of Nodes and back. parseHive() checks the header, then goes
 * line by line: a bracketed line selects the current key through enterKey(), and a value line is
 * split into name and data and stored in that key. Two hash maps that live for one parse stand in
 * for the linear searches of Node. writeHive() walks the tree depth first and picks for each value
 * a form that parseData() reads back to the same type and bytes. Any malformed line fails the
 * whole parse, and root may then hold part of the tree.
 */
#include "platform/registry/hive_format.h"

#include <cstring>
#include <unordered_map>

#include "platform/nocase.h"

namespace nvreg {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// Registry type numbers as they appear in the hex(n) form. Other types have no name here and pass
// through as plain bytes.
constexpr DWORD kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    return s.substr(i);
}

std::string_view trimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && isBlank(s[n - 1])) --n;
    return s.substr(0, n);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to 8 hex digits, nothing else.
bool parseHexNumber(std::string_view s, DWORD& out) {
    // Eight digits fill 32 bits, so the shifts below lose nothing. On failure out keeps its old
    // value.
    if (s.empty() || s.size() > 8) return false;
    DWORD v = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<DWORD>(d);
    }
    out = v;
    return true;
}

// A quoted string beginning at s[pos]; only \\ and \" are escapes. pos ends past the closing quote.
bool parseQuoted(std::string_view s, size_t& pos, std::string& out) {
    // Text is appended to out as it is read, so after a failure out may hold the part before the
    // error.
    if (pos >= s.size() || s[pos] != '"') return false;
    ++pos;
    while (pos < s.size()) {
        char c = s[pos++];
        if (c == '"') return true;
        if (c == '\\') {
            if (pos >= s.size()) return false;
            char e = s[pos++];
            if (e != '\\' && e != '"') return false;
            out += e;
        } else {
            out += c;
        }
    }
    return false;
}

// "01,02,ff" (blanks around the bytes allowed); an empty list is no bytes.
bool parseHexList(std::string_view s, std::string& out) {
    s = trimRight(trimLeft(s));
    if (s.empty()) return true;
    out.reserve(s.size() / 3 + 1);
    size_t pos = 0;
    for (;;) {
        size_t comma = s.find(',', pos);
        // A trailing comma leaves an empty last token, so "01," is refused, while a single digit
        // such as "5" is read as byte 05.
        std::string_view tok = trimRight(trimLeft(s.substr(pos, comma == std::string_view::npos ? s.npos : comma - pos)));
        if (tok.empty() || tok.size() > 2) return false;
        int v = 0;
        for (char c : tok) {
            int d = hexDigit(c);
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out += static_cast<char>(v);
        if (comma == std::string_view::npos) return true;
        pos = comma + 1;
    }
}

// substr() clamps to the text's length, so a text shorter than the prefix just compares unequal.
// Case matters: "DWORD:" is not taken for "dword:".
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The data part of a value line (after '='), continuation lines already joined.
bool parseData(std::string_view s, Value& v) {
    if (!s.empty() && s[0] == '"') {
        size_t pos = 0;
        if (!parseQuoted(s, pos, v.data)) return false;
        v.type = kSz;
        // Only blanks may follow the closing quote.
        return trimRight(s.substr(pos)).empty();
    }
    if (startsWith(s, "dword:")) {
        DWORD d = 0;
        if (!parseHexNumber(trimRight(s.substr(6)), d)) return false;
        v.type = kDword;
        v.data.resize(4);
        // Lowest byte first, whatever the host's byte order: dword:00000102 is stored as 02 01 00
        // 00.
        for (int i = 0; i < 4; ++i) v.data[i] = static_cast<char>((d >> (8 * i)) & 0xff);
        return true;
    }
    if (startsWith(s, "hex:")) {
        v.type = kBinary;
        return parseHexList(s.substr(4), v.data);
    }
    if (startsWith(s, "hex(")) {
        size_t close = s.find("):", 4);
        if (close == std::string_view::npos) return false;
        // For "hex(2):41,00" the type is read from the "2" between the parentheses and the bytes
        // from what follows "):". The final 00 is then dropped, which leaves the one byte 41.
        if (!parseHexNumber(s.substr(4, close - 4), v.type)) return false;
        if (!parseHexList(s.substr(close + 2), v.data)) return false;
        // String types carry their terminating zero in the hex form.
        if ((v.type == kSz || v.type == kExpandSz) && !v.data.empty() && v.data.back() == '\0') v.data.pop_back();
        return true;
    }
    return false;
}

// Lines of the text; a trailing CR is dropped (a file saved with CRLF line ends).
class Lines {
public:
    // Keeps a view, so the text must outlive this object and the lines it hands out.
    explicit Lines(std::string_view t) : m_text(t) {}
    bool next(std::string_view& line) {
        if (m_pos >= m_text.size()) return false;
        size_t nl = m_text.find('\n', m_pos);
        size_t end = nl == std::string_view::npos ? m_text.size() : nl;
        line = m_text.substr(m_pos, end - m_pos);
        // Past the last newline the position equals the size, so a text ending in a newline yields
        // no extra empty line.
        m_pos = nl == std::string_view::npos ? m_text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    }
private:
    std::string_view m_text;
    size_t m_pos = 0;
};

// Parse-time indexes, so a file with very many keys or values still reads in linear time.
std::string childKey(const void* parent, std::string_view name) {
    // The parent's address, a fixed number of bytes, comes first, so equal names under different
    // keys stay apart. The name is folded as iequal() folds it, so both agree on which names are
    // the same.
    std::string k(reinterpret_cast<const char*>(&parent), sizeof parent);
    k.reserve(sizeof parent + name.size());
    k += nvtext::toUpperAscii(name);
    return k;
}

// Child nodes are held by unique_ptr and keep their address, so pointers to them can be stored.
// Values sit directly in a vector that moves them as it grows, hence positions instead.
struct ParseIndex {
    std::unordered_map<std::string, Node*> kids;
    std::unordered_map<std::string, size_t> values;
};

Node* enterKey(std::string_view inner, std::string_view hiveName, Node& root, ParseIndex& idx) {
    if (inner.find(']') != std::string_view::npos) return nullptr;
    size_t slash = inner.find('\\');
    // With no backslash the whole text is the hive's name, the loop is skipped and the root itself
    // is returned.
    if (!iequal(inner.substr(0, slash), hiveName)) return nullptr;
    Node* cur = &root;
    size_t depth = 0;
    while (slash != std::string_view::npos) {
        size_t start = slash + 1;
        slash = inner.find('\\', start);
        std::string_view part = inner.substr(start, slash == std::string_view::npos ? inner.npos : slash - start);
        // Refuses doubled and trailing backslashes, which would make a key without a name.
        if (part.empty() || part.find('\r') != std::string_view::npos) return nullptr;
        // The hive's own name is not counted, so 512 parts below it pass and the 513th fails.
        if (++depth > kMaxKeyDepth) return nullptr;
        std::string k = childKey(cur, part);
        auto it = idx.kids.find(k);
        if (it != idx.kids.end()) {
            cur = it->second;
        } else {
            // Missing parents are created on the way, so a file may name a deep key without
            // listing those above it. The spelling met first is the one kept.
            Node& n = cur->addKid(part);
            idx.kids.emplace(std::move(k), &n);
            cur = &n;
        }
    }
    return cur;
}

void putQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

const char kHexChars[] = "0123456789abcdef";

// Bytes as "hex:" lists, wrapped the way regedit wraps them so lines stay short.
void putHexBytes(std::string& out, std::string_view bytes, size_t col) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        out += kHexChars[b >> 4];
        out += kHexChars[b & 15];
        col += 2;
        if (i + 1 < bytes.size()) {
            out += ',';
            ++col;
            // The column starts at what the line already holds. A continuation line starts at 2
            // and gains 3 per byte, so it breaks after 25 bytes at column 77. The test sits behind
            // the comma, so no break follows the last byte.
            if (col >= 76) {
                out += "\\\n  ";
                col = 2;
            }
        }
    }
}

void putValue(std::string& out, const Value& v) {
    size_t lineStart = out.size();
    if (v.name.empty()) out += '@';
    else putQuoted(out, v.name);
    out += '=';
    // A string with a control character cannot stand in quotes, as a line break would split the
    // line. It goes out as bytes instead: "a" and a newline become hex(1):61,0a,00.
    if (v.type == kSz && quotable(v.data)) {
        putQuoted(out, v.data);
    } else if (v.type == kDword && v.data.size() == 4) {
        // Puts the lowest-first bytes back together. A value of this type that is not 4 bytes long
        // takes the hex(4) form below, which keeps its length.
        DWORD d = 0;
        for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<unsigned char>(v.data[i]);
        char buf[16];
        for (int i = 7; i >= 0; --i) buf[7 - i] = kHexChars[(d >> (4 * i)) & 15];
        out += "dword:";
        out.append(buf, 8);
    } else {
        if (v.type == kBinary) {
            out += "hex:";
        } else {
            out += "hex(";
            char buf[16];
            int n = 0;
            DWORD t = v.type;
            // Digits come out lowest first and are copied in reverse. The loop runs at least once,
            // so type 0 gives "0".
            do { buf[n++] = kHexChars[t & 15]; t >>= 4; } while (t);
            while (n) out += buf[--n];
            out += "):";
        }
        if (v.type == kSz || v.type == kExpandSz) {
            // Adds the terminating zero that parseData() takes off again.
            std::string withZero = v.data;
            withZero += '\0';
            putHexBytes(out, withZero, out.size() - lineStart);
        } else {
            putHexBytes(out, v.data, out.size() - lineStart);
        }
    }
    out += '\n';
}

// path is one buffer shared by the whole recursion: each call appends its own name and cuts it off
// before returning. The section is written even for a key without values, since otherwise an empty
// key would be lost.
void putKey(std::string& out, const Node& n, std::string& path) {
    size_t keep = path.size();
    path += '\\';
    path += n.name;
    out += '[';
    out += path;
    out += "]\n";
    for (const Value& v : n.values) putValue(out, v);
    out += '\n';
    for (const auto& k : n.kids) putKey(out, *k, path);
    path.resize(keep);
}

}  // namespace

bool iequal(std::string_view a, std::string_view b) { return nvtext::equalsNoCase(a, b); }

// Bytes from 0x80 up pass, so 8-bit text stays readable in quotes.
bool quotable(std::string_view s) {
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

Node* Node::findKid(std::string_view n) const {
    size_t i = kidIndex(n);
    return i < kids.size() ? kids[i].get() : nullptr;
}

size_t Node::kidIndex(std::string_view n) const {
    for (size_t i = 0; i < kids.size(); ++i)
        if (iequal(kids[i]->name, n)) return i;
    return kids.size();
}

// Does not look for an existing key of that name, so callers must check first. The returned
// reference stays valid while more children are added.
Node& Node::addKid(std::string_view n) {
    kids.push_back(std::make_unique<Node>());
    kids.back()->name = std::string(n);
    return *kids.back();
}

const Value* Node::findValue(std::string_view n) const {
    for (const Value& v : values)
        if (iequal(v.name, n)) return &v;
    return nullptr;
}

// Dropping const is sound because this object is not const. The pointer is good until a value is
// added or removed, which may move the others.
Value* Node::findValue(std::string_view n) {
    return const_cast<Value*>(static_cast<const Node*>(this)->findValue(n));
}

bool parseHive(std::string_view text, std::string_view hiveName, Node& root) {
    root.name = std::string(hiveName);
    if (text.empty()) return true;
    Lines lines(text);
    std::string_view line;
    if (!lines.next(line) || line != kHeader) return false;
    ParseIndex idx;
    Node* cur = nullptr;
    while (lines.next(line)) {
        // The blank test comes first, so line[0] exists in all the checks that follow.
        if (trimRight(line).empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.size() < 2 || line.back() != ']') return false;
            cur = enterKey(line.substr(1, line.size() - 2), hiveName, root, idx);
            if (!cur) return false;
            continue;
        }
        if (line[0] != '"' && line[0] != '@') return false;
        // A value before the first key line has no key to go to.
        if (!cur) return false;
        Value v;
        size_t pos = 0;
        if (line[0] == '@') pos = 1;
        else if (!parseQuoted(line, pos, v.name)) return false;
        // No blank is accepted on either side of the equals sign.
        if (pos >= line.size() || line[pos] != '=') return false;
        std::string_view data = line.substr(pos + 1);
        // Declared outside the branch because data may point into it until parseData() has run.
        std::string joined;
        if (startsWith(data, "hex")) {
            // A long byte list goes on over lines that end in a backslash.
            joined.assign(data);
            for (;;) {
                // Cuts the backslash and any blanks behind it, then adds the next line without its
                // indent: "hex:01,\" and "  02" join to "hex:01,02". A backslash on the last line
                // of the text is an error.
                std::string_view t = trimRight(joined);
                if (t.empty() || t.back() != '\\') break;
                joined.resize(t.size() - 1);
                std::string_view more;
                if (!lines.next(more)) return false;
                joined += trimLeft(more);
            }
            data = joined;
        }
        if (!parseData(data, v)) return false;
        std::string k = childKey(cur, v.name);
        auto it = idx.values.find(k);
        if (it != idx.values.end()) {
            // For a repeated name the later type and data win, but the value keeps its first
            // position and spelling.
            Value& old = cur->values[it->second];
            old.type = v.type;
            old.data = std::move(v.data);
        } else {
            idx.values.emplace(std::move(k), cur->values.size());
            cur->values.push_back(std::move(v));
        }
    }
    return true;
}

std::string writeHive(const Node& root) {
    std::string out;
    out += kHeader;
    out += "\n\n";
    // An empty root needs no section, as parseHive() starts from a root in any case.
    if (!root.values.empty()) {
        out += '[';
        out += root.name;
        out += "]\n";
        for (const Value& v : root.values) putValue(out, v);
        out += '\n';
    }
    std::string path = root.name;
    for (const auto& k : root.kids) putKey(out, *k, path);
    return out;
}

}  // namespace nvreg
