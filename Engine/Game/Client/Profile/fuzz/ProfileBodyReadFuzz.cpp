// Reads arbitrary bytes as a saved profile body (as the memory card hands it back) into nine
// stores. Every length and count must be checked against the data; a body that does not parse
// must leave the stores empty.
#include "Engine/Game/Client/Profile/ProfileOptions.h"
#include "Engine/Game/Client/Profile/ProfileSaveData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    std::vector<uint8_t> copy(data, data + size); // exact bounds for the sanitizer
    km::ProfileOptions stores[km::kProfileCategoryCount];
    km::ProfileOptions* pointers[km::kProfileCategoryCount];
    for (uint32_t i = 0; i < km::kProfileCategoryCount; ++i)
        pointers[i] = &stores[i];
    stores[0].setFloat("MasterVolume", 1.0f);
    const bool read = km::readProfileBody(pointers, copy.data(), uint32_t(copy.size()));
    if (!read)
    {
        for (uint32_t i = 1; i < km::kProfileCategoryCount; ++i)
            if (stores[i].size() != 0)
                std::abort();
        if (stores[0].size() != 1)
            std::abort();
    }
    return 0;
}
