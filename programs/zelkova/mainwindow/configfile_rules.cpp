// The camera configuration file without a window.
#include "programs/zelkova/mainwindow/configfile_rules.h"
#include "tamsyn/IDvStatusLine.h"

#include <filesystem>

namespace zelkova {

// Holds the decisions and texts for saving and loading a configuration file, with no state kept
// between calls. For a load, the text is cut into lines here, ClassifyConfigLine picks those to
// send, and the caption functions report the counts; for a save, ConfigSavePath settles the name
// and ListingEndMessage explains a failure.
std::vector<std::string> SplitConfigLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    bool open = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            open = false;
            // Steps over the LF of a CR LF pair so that it does not end a second, empty line:
            // "a\r\n\r\nb" gives "a", "" and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
            open = true;
        }
    }
    // Text after the last line end still counts, while "a\n" gives just "a" with no empty line
    // behind it.
    if (open) lines.push_back(current);
    return lines;
}

ConfigLine ClassifyConfigLine(const std::string& line) {
    // Tested first, so a "!" line is skipped even when it holds a control character.
    if (line.empty() || line[0] == '!') return ConfigLine::Skip;
    // The cast keeps bytes from 0x80 up from comparing as negative where char is signed; a tab
    // does count as a control character.
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return ConfigLine::Invalid;
    return ConfigLine::Send;
}

const char* ListingEndMessage(ListingEnd end) {
    switch (end) {
        case ListingEnd::Complete: break;
        case ListingEnd::Refused: return kListingRefused;
        case ListingEnd::NotSent: return kListingNotSent;
        case ListingEnd::Busy: return kListingBusy;
        case ListingEnd::FileFailed: return kListingFileFailed;
        case ListingEnd::Abandoned: return kListingAbandoned;
        case ListingEnd::LineCut: return kListingLineCut;
        case ListingEnd::Pending: return kListingPending;
        case ListingEnd::LinkDropped: return kListingLinkDropped;
    }
    // Complete arrives here, so a caller must be ready for null.
    return nullptr;
}

bool IsRefusalLine(const std::string& line) { return tamsyn::IsErrorStatusLine(line); }

std::string ConfigSavePath(const std::string& chosen) {
    const std::filesystem::path path(chosen);
    // "site" becomes "site.ccf", but "site.1" already has an extension and stays, as does a path
    // that ends in a separator.
    if (!path.has_filename() || path.has_extension()) return chosen;
    return chosen + ".ccf";
}

std::string ConfigDialogFolder(const std::string& lastChosen, const std::string& home) {
    const std::filesystem::path path(lastChosen);
    // A bare file name has no parent folder and falls through to the home folder.
    if (!lastChosen.empty() && path.has_parent_path()) return path.parent_path().string();
    return home;
}

std::vector<std::string> LoadStoppedLines(LoadStop why, int32_t linesSent, int32_t linesInFile,
                                          int32_t linesRefused) {
    // The verb follows the file's total, not the number sent: "0 of 1 line was", "1 of 12 lines
    // were".
    const std::string sent = std::to_string(linesSent) + " of " + std::to_string(linesInFile) +
                             (linesInFile == 1 ? " line was" : " lines were") + " sent to the camera.";
    std::vector<std::string> lines;
    switch (why) {
        case LoadStop::LinkLost: lines = {"Load stopped: the link to the camera is lost.", sent}; break;
        case LoadStop::LinkDropped: lines = {"Load stopped: the link dropped, and control went with it.", sent}; break;
        case LoadStop::ControlLost: lines = {"Load stopped: another client took or released control.", sent}; break;
        // These ends share the plain count, with no cause named.
        case LoadStop::None:
        case LoadStop::WindowClosed:
        case LoadStop::CameraChanged:
        case LoadStop::LogClosed: lines = {"Load stopped: " + sent}; break;
    }
    if (linesRefused > 0) lines.push_back("The camera refused " + std::to_string(linesRefused) + " of them.");
    return lines;
}

std::string LoadProgressCaption(int32_t linesSent, int32_t errors) {
    return std::to_string(linesSent) + " Lines loaded,  " + std::to_string(errors) +
           (errors == 1 ? " error reported" : " errors reported");
}

std::optional<std::string> LoadFinalCaption(int32_t errors) {
    if (errors == 0) return std::nullopt;
    if (errors == 1) return std::string("1 error was reported:");
    return std::to_string(errors) + " errors were reported:";
}

}  // namespace zelkova
