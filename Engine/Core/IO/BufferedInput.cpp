// Construction of a block-buffered stream reader over an allocator's block.
#include "Engine/Core/IO/BufferedInput.h"

#include "Engine/Core/Memory/Allocator.h"

namespace km
{

bool openBufferedStreamReader(BufferedStreamReader& reader, Stream* stream, Allocator& allocator,
                              uint32_t capacity)
{
    uint8_t* block = capacity ? static_cast<uint8_t*>(allocator.alloc(capacity, 4)) : nullptr;
    reader.attach(stream, block, capacity);
    return block != nullptr;
}

} // namespace km
