// Base addresses from outside text: an accepted address has a host and a non-zero port, and a
// refused one leaves the empty host and path with port 80.
#include "Engine/Core/FileSystem/HttpFileSystem.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    km::HttpAddress address;
    const bool ok = km::parseHttpAddress(text.c_str(), address);
    if (ok && (address.host.empty() || address.port == 0))
        std::abort();
    if (!ok && (!address.host.empty() || !address.path.empty() || address.port != 80))
        std::abort();
    if (ok && !address.path.empty() && address.path.c_str()[0] != '/')
        std::abort();
    return 0;
}
