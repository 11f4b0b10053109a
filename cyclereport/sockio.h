// Exact-length reads and writes on a stream socket descriptor with the result codes of the
// utility library's socket functions: 0 done, -1000 time-out, -1 closed or failed.
// Internal to cyclereport.
#pragma once
#include <cstddef>

namespace cyclereport {

// Reads exactly len bytes. Every wait for data lasts at most timeoutMs (0: no limit), counted
// afresh after each piece that arrives. A peer that closes, or a shutdown of the socket by
// another thread, ends the wait with -1.
long SockRead(int fd, void* buffer, size_t len, unsigned long timeoutMs);
// Writes exactly len bytes, blocking until the socket has taken them.
long SockWrite(int fd, const void* buffer, size_t len);

}  // namespace cyclereport
