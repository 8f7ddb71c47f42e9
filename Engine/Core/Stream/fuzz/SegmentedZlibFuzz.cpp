// Feeds arbitrary bytes to the compressed-segment reader as its inner stream: every read must
// stay inside the input and the reader's buffers, and malformed segments must fail with -1.
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Stream/SegmentedZlibInStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    km::MemoryInBuffer inner(data, size, "MemoryInBuffer");
    auto stream = std::make_unique<km::SegmentedZlibInStream>(&inner, 1u << 20);
    static uint8_t out[70000];
    // Varying read sizes reach both the partial-block and the multi-segment paths.
    const size_t sizes[] = {1, 4093, 65536, 69999};
    for (size_t i = 0; stream->remaining() > 0; ++i)
    {
        if (stream->read(out, sizes[i % 4]) != 0)
            break;
    }
    return 0;
}
