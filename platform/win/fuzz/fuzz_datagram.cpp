// The message channel's datagram reader: any bytes a local process may send to a window's socket
// are checked field by field; what is accepted is exactly what the writer makes of it again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win/msgwire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nvrt::detail::Datagram d;
    if (!nvrt::detail::DecodeDatagram(data, size, &d)) return 0;
    std::string again = nvrt::detail::EncodeDatagram(d);
    if (again.size() != size || again.compare(0, std::string::npos, reinterpret_cast<const char*>(data), size) != 0)
        std::abort();
    return 0;
}
