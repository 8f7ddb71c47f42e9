// Reads arbitrary bytes as a host text; only the check that runs before any look-up is driven.
#include "Platform/System/HostName.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (Platform::isHostNameText(text.c_str()))
    {
        // An accepted name never holds a character outside letters, digits, '-' and '.'.
        const size_t length = std::strlen(text.c_str());
        if (length == 0 || length > 253 ||
            std::strspn(text.c_str(),
                        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") !=
                length)
            __builtin_trap();
    }
    return 0;
}
