// Packfile loading over arbitrary bytes: the first word splits the input into a packfile and
// its separate fix-up tables; the whole input is also loaded as a packfile with appended
// fix-ups. Whatever loads is walked in full.
#include "Platform/Physics/Packfile/Packfile.h"
#include "Platform/Physics/Packfile/PackfileWalk.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Platform::Physics::Packfile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 20))
        return 0;
    uint32_t split;
    std::memcpy(&split, data, 4);
    const uint8_t* body = data + 4;
    const size_t bodySize = size - 4;
    split = bodySize ? split % uint32_t(bodySize + 1) : 0;

    std::vector<uint32_t> whole((bodySize + 3) / 4 + 1);
    std::memcpy(whole.data(), body, bodySize);
    walkPackfile(loadInPlace(whole.data(), uint32_t(bodySize)));

    std::vector<uint32_t> part((split + 3) / 4 + 1);
    std::memcpy(part.data(), body, split);
    std::vector<uint8_t> fixups(body + split, body + bodySize);
    LoadedPackfile loaded =
        loadInPlaceWithFixups(part.data(), split, fixups.data(), uint32_t(fixups.size()));
    walkPackfile(loaded);
    if (loaded.valid())
        unloadInPlace(part.data(), split);
    return 0;
}
