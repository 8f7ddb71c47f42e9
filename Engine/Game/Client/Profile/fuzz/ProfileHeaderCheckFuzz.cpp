// Checks arbitrary bytes as a stored profile blob (checksum word, then data) and reads the
// version word the loader would see.
#include "Engine/Game/Client/Profile/ProfileSaveData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    volatile bool ok =
        km::checkProfileChecksum(copy.empty() ? nullptr : copy.data(), uint32_t(copy.size()));
    if (ok && copy.size() >= 8)
    {
        uint32_t version = 0;
        std::memcpy(&version, copy.data() + 4, 4);
        volatile bool current = version == km::kProfileFormatVersion;
        (void)current;
    }
    return 0;
}
