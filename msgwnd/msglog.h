// The message scroll control's log file: every added message as one line, written through at
// once so that a crash of the host loses nothing already shown. The file is private to the user
// (0600), opened only in a folder of the user that nobody else may write and never through a
// link; lines end in a line feed.
#pragma once
#include <string>

namespace zkmsgwnd {

class MsgLog {
public:
    enum Result { kOk, kPathEmpty, kCannotOpen, kNoFileToWrite, kNoFile, kWriteFailed };

    MsgLog() = default;
    ~MsgLog() { close(); }
    MsgLog(const MsgLog&) = delete;
    MsgLog& operator=(const MsgLog&) = delete;

    // Opens path for writing, creating it when missing; append keeps the content and writes at the
    // end, otherwise the file is emptied.
    Result open(const std::string& path, bool append);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // Writes text unchanged and a line feed after it unless it ends in one. kNoFileToWrite while
    // no file is open; kWriteFailed (the file then closed) when the line was not written whole.
    Result write(const std::string& text);
    // Empties the open file (it stays open); kNoFile while none is.
    Result clear();

    // The error description of a result, the path completing the open failure.
    static std::string describe(Result r, const std::string& path);

private:
    int m_fd = -1;
};

}  // namespace zkmsgwnd
