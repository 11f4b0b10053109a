/*
 * Runs a Python FTP server as a child process and learns its port through a pipe. Start() writes
 * the script, forks and waits for the port; after that the log file is what Log(), Count() and
 * WaitFor() go by. The destructor ends and reaps the child.
 */
#include "testsupport/ftpserver.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

namespace {

// The argument order must match the execl call in Start(). Port 0 lets the system choose, and the
// flush is needed because Python buffers output to a pipe.
const char* const kServerScript = R"PY(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
host, root, user, password, log = sys.argv[1:6]
logging.basicConfig(filename=log, level=logging.INFO, format='%(message)s')
auth = DummyAuthorizer()
auth.add_user(user, password, root, perm='elradfmwMT')
FTPHandler.authorizer = auth
server = FTPServer((host, 0), FTPHandler)
print(server.address[1], flush=True)
server.serve_forever(timeout=0.5)
)PY";

}  // namespace

bool FtpServer::Available() {
    return run("/usr/bin/python3 -c 'import pyftpdlib' >/dev/null 2>&1") == 0;
}

bool FtpServer::Start(const TempDir& scratch, const std::string& host, const std::string& root,
                      const std::string& user, const std::string& password) {
    const std::string script = scratch.file("ftpserver.py");
    log_ = scratch.file("ftpserver.log");
    writeFile(script, kServerScript);
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl("/usr/bin/python3", "python3", script.c_str(), host.c_str(), root.c_str(), user.c_str(),
              password.c_str(), log_.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this copy closed, a child that dies gives end of file and ends the wait early.
    close(out[1]);
    // The server prints its port once it listens.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    for (int waited = 0; waited < 150 && line.find('\n') == std::string::npos; ++waited) {
        if (poll(&p, 1, 100) > 0) {
            char buf[64];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
    }
    close(out[0]);
    // No output leaves 0, which reports failure; "45123\n" gives 45123.
    port_ = static_cast<unsigned short>(std::atoi(line.c_str()));
    return port_ != 0;
}

// Skips both a server never started and a failed fork, which leave pid_ at -1.
FtpServer::~FtpServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
}

std::string FtpServer::Log() const { return readFile(log_); }

size_t FtpServer::Count(const std::string& what) const {
    const std::string log = Log();
    size_t n = 0;
    // Stepping by one counts overlapping matches too.
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

// Returns fewer than want on timeout, and possibly more on success.
size_t FtpServer::WaitFor(const std::string& what, size_t want) const {
    size_t n = Count(what);
    for (int i = 0; i < 100 && n < want; ++i) {
        usleep(50 * 1000);
        n = Count(what);
    }
    return n;
}

}  // namespace testsupport
