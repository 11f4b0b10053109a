// A pseudo-terminal of the test's own: its device (/dev/pts/N) is there while the object lives, so
// a test can offer it as a machine's serial device without socat.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace testsupport {

class PseudoTerminal {
public:
    PseudoTerminal() : m_fd(::posix_openpt(O_RDWR | O_NOCTTY)) {
        if (m_fd >= 0 && ::grantpt(m_fd) == 0 && ::unlockpt(m_fd) == 0)
            if (const char* name = ::ptsname(m_fd)) m_path = name;
    }
    ~PseudoTerminal() {
        if (m_fd >= 0) ::close(m_fd);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    // The device's path; empty when the system gave none.
    const std::string& path() const { return m_path; }

private:
    int m_fd;
    std::string m_path;
};

}  // namespace testsupport
