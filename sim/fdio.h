// Byte I/O on a socket or a terminal with bounded waits. Every write on a socket goes with
// MSG_NOSIGNAL: a peer that hangs up gives an error here, never a SIGPIPE that ends the host.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <sys/uio.h>

namespace camsim {

// Reads one byte with a time-out; -1 on time-out, -2 on end or error, or on stop once nothing that
// already arrived is left to read.
int readByte(int fd, int timeoutMs, const std::atomic<bool>* stop = nullptr);
// Writes all bytes (blocking with poll); false on error.
bool writeAll(int fd, const void* data, size_t n, const std::atomic<bool>* stop = nullptr);
// One write of what the descriptor takes now (socket or not); as write/writev otherwise.
ssize_t writeSome(int fd, const void* data, size_t n);
ssize_t writeSomeV(int fd, const iovec* iov, int count);

void setNonBlocking(int fd);

// Whether the stop flag (if any) is raised.
inline bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

}  // namespace camsim
