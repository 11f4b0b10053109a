/*
 * Looks up, checks and lists the control table of a window; the functions keep no state and leave
 * the table as it is. The array helpers split a row name such as "Name(3)" into base and index,
 * and both the array lookup and the check build on them. The check collects its findings as texts
 * and goes on, so one run reports them all. The listing turns each row into one tab-separated line
 * under the columns of the header line.
 */
#include "forms/core/formspec.h"

#include <charconv>
#include <set>

namespace nvforms {

std::string_view baseName(std::string_view rowName) {
    const auto open = rowName.find('(');
    return open == std::string_view::npos ? rowName : rowName.substr(0, open);
}

// "OK(12)" has its bracket at 2 and size 6, so the two characters from 3 on are read and give 12.
// "OK()" is too short, and "OK(1x)" or an index too large for an int fails the parse; these give
// -1, like a name without brackets.
int arrayIndex(std::string_view rowName) {
    const auto open = rowName.find('(');
    if (open == std::string_view::npos || rowName.size() < open + 3 || rowName.back() != ')') return -1;
    const std::string_view digits = rowName.substr(open + 1, rowName.size() - open - 2);
    int index = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (ec != std::errc() || end != digits.data() + digits.size() || index < 0) return -1;
    return index;
}

const ControlRow* findRow(const FormSpec& spec, std::string_view name) {
    for (const ControlRow& row : spec.rows)
        if (row.name == name) return &row;
    return nullptr;
}

bool isArrayName(const FormSpec& spec, std::string_view name) {
    for (const ControlRow& row : spec.rows)
        if (arrayIndex(row.name) >= 0 && baseName(row.name) == name) return true;
    return false;
}

std::vector<std::string> checkSpec(const FormSpec& spec) {
    std::vector<std::string> problems;
    const std::string form = "form " + std::string(spec.name) + ": ";
    // Holds views into the rows' own names, so the table must not change while the check runs.
    std::set<std::string_view> seen;
    for (const ControlRow& row : spec.rows) {
        const std::string at = form + "control '" + std::string(row.name) + "': ";
        if (row.name.empty()) problems.push_back(form + "a row without a name");
        if (row.kind.empty()) problems.push_back(at + "no kind");
        if (row.name.find('(') != std::string_view::npos && arrayIndex(row.name) < 0)
            problems.push_back(at + "the index of an array element is not a whole number of 0 or more");
        // Tested before the row's own name goes into seen, so a row that names itself as container
        // is reported too.
        if (!row.container.empty() && !seen.count(row.container))
            problems.push_back(at + "its container '" + std::string(row.container) + "' is not an earlier row");
        if (!seen.insert(row.name).second) problems.push_back(at + "the name is given twice");
    }
    return problems;
}

namespace {

// Backslashes are doubled as well, so a written \t can be told from a backslash followed by a t.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

}  // namespace

std::string dumpHeader() { return "form\tname\tkind\tstring id\ttext\tleft\ttop\twidth\theight\tfrom\tcontainer\n"; }

std::string dumpSpec(std::string_view form, const FormSpec& spec, const std::function<std::string(int id)>& textOf) {
    std::string out;
    for (const ControlRow& row : spec.rows) {
        out += std::string(form) + '\t' + std::string(row.name) + '\t' + std::string(row.kind) + '\t';
        if (row.captionId != 0) out += std::to_string(row.captionId);
        out += '\t';
        out += escaped(row.captionId != 0 && textOf ? textOf(row.captionId) : std::string(row.text));
        out += '\t';
        if (row.hasRect) {
            out += std::to_string(row.rect.left) + '\t' + std::to_string(row.rect.top) + '\t' +
                   std::to_string(row.rect.width) + '\t' + std::to_string(row.rect.height) + '\t';
            out += row.placed == Placed::Spec ? "spec" : "ours";
        } else {
            // Four empty cells for the rectangle; the tab before the container then closes an
            // empty "from" cell, so the line has as many columns as a placed one.
            out += "\t\t\t\t";
        }
        out += '\t' + std::string(row.container) + '\n';
    }
    return out;
}

}  // namespace nvforms
