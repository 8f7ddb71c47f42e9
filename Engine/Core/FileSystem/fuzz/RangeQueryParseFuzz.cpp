// Feeds arbitrary query texts to the "offset"/"length" parser and cuts a small stream by the
// result: the range always lies inside the stream and reads never pass its end.
#include "Engine/Core/FileSystem/CompositeStreams.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    char query[4097];
    std::memcpy(query, data, size);
    query[size] = 0;
    int64_t offset = 0;
    int64_t length = 0;
    km::parseRangeQuery(query, offset, length);
    if (offset < -1 || length < -1)
        std::abort();
    static const char kData[] = "0123456789abcdefghijklmnopqrstuv";
    km::RangeStream* s = km::RangeStream::create(
        new km::MemoryInBuffer(kData, sizeof(kData) - 1, "fuzz"), offset, length, true);
    const uint64_t left = s->remaining();
    if (left > sizeof(kData) - 1 || s->offset() + s->windowSize() > sizeof(kData) - 1)
        std::abort();
    char buffer[64];
    if (s->read(buffer, left) != 0 || s->read(buffer, 1) == 0)
        std::abort();
    delete s;
    return 0;
}
