// Small helpers shared by the fuzz targets' own code.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzsupport {

// An invariant of the code under test: a broken one stops the run so libFuzzer keeps the input.
inline void check(bool holds) {
    if (!holds) std::abort();
}

// The input's lines, split at LF only (a CR stays in its line, as a camera's reply may hold one).
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

}  // namespace fuzzsupport
