// Fuzzes the build-id reader of ELF images with an outside file's bytes: it must never read
// outside the image, and an id it reports must lie inside it.
#include "Platform/System/Debug.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so any read past the end is caught.
    std::vector<uint8_t> image(data, data + size);
    uint8_t id[64];
    uint32_t n = Platform::findElfBuildId(image.data(), image.size(), id, sizeof(id));
    if (n > size)
        __builtin_trap();
    uint8_t small[2];
    if (Platform::findElfBuildId(image.data(), image.size(), small, sizeof(small)) != n)
        __builtin_trap();
    if (n >= 2 && memcmp(small, id, 2) != 0)
        __builtin_trap();
    return 0;
}
