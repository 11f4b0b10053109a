// A real FTP server for tests: pyftpdlib (Debian's python3-pyftpdlib, run by /usr/bin/python3)
// serving a folder on a loopback address and a free port, started for one test and stopped with
// it. Its log holds one line per answered command ("STOR <path> completed=1 bytes=N", "DELE ...").
#pragma once
#include <sys/types.h>

#include <string>

#include "testsupport/testsupport.h"

namespace testsupport {

class FtpServer {
public:
    FtpServer() = default;
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // Serves root to one user on host; the script and the log go into scratch. Waits at most 15 s
    // for the server to listen.
    bool Start(const TempDir& scratch, const std::string& host, const std::string& root, const std::string& user,
               const std::string& password);
    unsigned short port() const { return port_; }
    std::string Log() const;
    // How often the log holds `what`.
    size_t Count(const std::string& what) const;
    // The server logs a command after answering it: waits (at most 5 s) until the log shows it
    // `want` times; returns how often it does.
    size_t WaitFor(const std::string& what, size_t want) const;

    static bool Available();

private:
    pid_t pid_ = -1;
    unsigned short port_ = 0;
    std::string log_;
};

}  // namespace testsupport
