#include "Engine/Render/Shader/ParameterBlock.h"

#include "Engine/Core/Memory/Allocator.h"

#include <cstring>

namespace km
{
namespace
{

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kEntrySize = 8;

uint32_t vectorsOf(const ParameterBlockDesc& desc, uint32_t index)
{
    return desc.vectorCounts != nullptr ? desc.vectorCounts[index] : 1u;
}

void putU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t tableEnd(const ParameterBlockDesc& desc)
{
    const uint32_t entries = uint32_t{desc.vectorCount} + desc.textureCount + desc.byteCount;
    uint32_t end = kHeaderSize + kEntrySize * entries;
    if (desc.vectorCount != 0)
    {
        end = (end + 15u) & ~15u;
    }
    return end;
}

} // namespace

uint32_t parameterBlockSize(const ParameterBlockDesc& desc)
{
    if (desc.vectorCount == 0 && desc.textureCount == 0 && desc.byteCount == 0)
    {
        return 0;
    }
    // At most 255 x 65535 vectors of 16 bytes: well inside 64 bits.
    uint64_t size = tableEnd(desc);
    for (uint32_t i = 0; i < desc.vectorCount; ++i)
    {
        size += 16u * uint64_t{vectorsOf(desc, i)};
    }
    size += 4u * uint64_t{desc.textureCount} + desc.byteCount;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

uint8_t* buildParameterBlock(Allocator& allocator, const ParameterBlockDesc& desc)
{
    const uint32_t size = parameterBlockSize(desc);
    if (size == 0 || size > kParameterBlockMaxSize)
    {
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(allocator.alloc(size, 16));
    if (block == nullptr)
    {
        return nullptr;
    }
    std::memset(block, 0, size);

    uint16_t header = static_cast<uint16_t>(size);
    header |= desc.vectorCount != 0 ? kParameterBlockHasVectors : 0;
    header |= desc.textureCount != 0 ? kParameterBlockHasTextures : 0;
    header |= desc.byteCount != 0 ? kParameterBlockHasBytes : 0;
    putU16(block, header);
    putU16(block + 2, static_cast<uint16_t>(size));
    block[4] = desc.vectorCount;
    block[5] = desc.textureCount;
    block[6] = desc.byteCount;

    // Data offsets count from byte 16, where the entry table starts.
    uint32_t data = tableEnd(desc) - kHeaderSize;
    uint8_t* entry = block + kHeaderSize;
    for (uint32_t i = 0; i < desc.vectorCount; ++i, entry += kEntrySize)
    {
        putU16(entry + 4, static_cast<uint16_t>(data));
        putU16(entry + 6, static_cast<uint16_t>(vectorsOf(desc, i)));
        data += 16u * vectorsOf(desc, i);
    }
    for (uint32_t i = 0; i < desc.textureCount; ++i, entry += kEntrySize)
    {
        putU16(entry + 4, static_cast<uint16_t>(data));
        data += 4;
    }
    for (uint32_t i = 0; i < desc.byteCount; ++i, entry += kEntrySize)
    {
        putU16(entry + 4, static_cast<uint16_t>(data));
        data += 1;
    }
    return block;
}

uint16_t parameterBlockHeader(const uint8_t* block)
{
    if (block == nullptr)
    {
        return 0;
    }
    return static_cast<uint16_t>(block[0] | (block[1] << 8));
}

} // namespace km
