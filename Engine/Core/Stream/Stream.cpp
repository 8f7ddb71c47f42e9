// The non-virtual helpers of the byte-stream interface.
#include "Engine/Core/Stream/Stream.h"

#include <cstring>

namespace km
{

int Stream::skipByReading(uint64_t count)
{
    uint8_t block[8192];
    int result = 0;
    while (count > 0)
    {
        const uint64_t chunk = count < sizeof(block) ? count : sizeof(block);
        result = read(block, chunk);
        if (result != 0)
            return result;
        count -= chunk;
    }
    return result;
}

int Stream::readThroughScratch(void* dst, uint64_t count)
{
    // The per-thread scratch stack does not exist yet: a heap block of the same size stands in
    // for it and goes back when the read ends.
    constexpr uint64_t kScratchSize = 32768;
    if (count == 0)
        return 0;
    uint8_t* scratch = new uint8_t[kScratchSize];
    uint8_t* out = static_cast<uint8_t*>(dst);
    int result = 0;
    while (count > 0)
    {
        const uint64_t chunk = count < kScratchSize ? count : kScratchSize;
        result = read(scratch, chunk);
        if (result != 0)
            break;
        std::memcpy(out, scratch, size_t(chunk));
        out += chunk;
        count -= chunk;
    }
    delete[] scratch;
    return result;
}

} // namespace km
