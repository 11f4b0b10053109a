// The configuration file's rules over a file's text or a camera's listing: the input is the text as
// it comes. Its lines hold no CR or LF and are the text without its line ends; a line sent to the
// camera holds no control character and is no status line; a refusal is a status line holding
// "ERROR"; a file written from the lines splits back into them (writer and reader agree); what the
// log shows of a line holds no control character; the captions carry their counts.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/printable.h"
#include "programs/zelkova/mainwindow/configfile_rules.h"
#include "testsupport/fuzzsupport.h"

namespace {

using fuzzsupport::check;

bool holdsControl(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelkova;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = SplitConfigLines(text);

    std::string joined, ends;
    for (const std::string& line : lines) {
        check(line.find('\r') == std::string::npos && line.find('\n') == std::string::npos);
        joined += line;
    }
    for (const char c : text)
        if (c != '\r' && c != '\n') ends += c;
    check(joined == ends);
    check(text.empty() == lines.empty());

    std::int32_t sent = 0, errors = 0;
    std::vector<std::string> written;
    std::string file;
    for (const std::string& line : lines) {
        switch (ClassifyConfigLine(line)) {
            case ConfigLine::Send:
                check(!line.empty() && line[0] != '!' && !holdsControl(line));
                ++sent;
                break;
            case ConfigLine::Skip:
                check(line.empty() || line[0] == '!');
                break;
            case ConfigLine::Invalid:
                check(!line.empty() && line[0] != '!' && holdsControl(line));
                ++errors;
                break;
        }
        if (IsRefusalLine(line)) {
            // A status line, only bytes that are not printable in front of its "!".
            const size_t bang = line.find('!');
            check(bang != std::string::npos && line.find("ERROR", bang + 1) != std::string::npos);
            for (size_t i = 0; i < bang; ++i)
                check(static_cast<unsigned char>(line[i]) < 0x20 || static_cast<unsigned char>(line[i]) >= 0x7F);
            ++errors;
        }
        check(!holdsControl(nvtext::printable(line)));
        // The save writes each line of the listing that is not empty, ended by CR LF.
        if (!line.empty()) {
            written.push_back(line);
            file += line + "\r\n";
        }
    }
    check(SplitConfigLines(file) == written);

    const std::string progress = LoadProgressCaption(sent, errors);
    check(progress.rfind(std::to_string(sent) + " Lines loaded,  " + std::to_string(errors), 0) == 0);
    const std::optional<std::string> final = LoadFinalCaption(errors);
    check(final.has_value() == (errors != 0));
    return 0;
}
