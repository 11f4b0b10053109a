// The tellings of input that did nothing, as the program writes them to its log, kept in order
// while this object lives: wherever the words showed (a window's line, a tool tip over a box),
// every telling also goes to the log.
#pragma once

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

namespace nvforms::testing {

class LoggedTellings final {
public:
    LoggedTellings() {
        s_kept = &told;
        s_previous = qInstallMessageHandler(&LoggedTellings::keep);
    }
    ~LoggedTellings() {
        qInstallMessageHandler(s_previous);
        s_kept = nullptr;
    }
    LoggedTellings(const LoggedTellings&) = delete;
    LoggedTellings& operator=(const LoggedTellings&) = delete;

    std::vector<std::string> told;

private:
    static void keep(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (s_kept && text.startsWith(QLatin1String("Your "))) s_kept->push_back(text.toStdString());
        if (s_previous) s_previous(type, context, text);
    }
    static inline std::vector<std::string>* s_kept = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

}  // namespace nvforms::testing
