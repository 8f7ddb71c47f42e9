// Parameter blocks built from a description: sizes, header word, entry offsets, zero fill,
// alignment and the refusals.
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Render/Shader/ParameterBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace km
{
namespace
{

class CountingAllocator final : public Allocator
{
public:
    CountingAllocator() : Allocator(0) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        ++allocs;
        return std::aligned_alloc(alignment < 16 ? 16 : alignment, (size + 15u) & ~15u);
    }
    void freeRaw(void* block, uint32_t) override
    {
        ++frees;
        std::free(block);
    }
    int32_t allocs = 0;
    int32_t frees = 0;
};

uint16_t u16At(const uint8_t* p, uint32_t offset)
{
    return static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8));
}

TEST(ParameterBlock, SizesFollowTheLayout)
{
    const uint16_t twoAndThree[] = {2, 3};
    struct Case
    {
        ParameterBlockDesc desc;
        uint32_t size;
    };
    const Case cases[] = {
        {{0, 0, 0, nullptr}, 0},
        // 16 + 8 rounded to 32, one vector.
        {{1, 0, 0, nullptr}, 48},
        // 16 + 16 entries, vectors of 2 and 3.
        {{2, 0, 0, twoAndThree}, 32 + 80},
        // No vectors: the table is not rounded.
        {{0, 1, 1, nullptr}, 16 + 16 + 4 + 1},
        // 16 + 24 rounded to 48, one vector, a texture, a byte.
        {{1, 1, 1, nullptr}, 48 + 16 + 4 + 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(parameterBlockSize(c.desc), c.size);
    }
}

TEST(ParameterBlock, BuildsHeaderAndEntries)
{
    CountingAllocator allocator;
    const uint16_t vectorCounts[] = {2, 1};
    const ParameterBlockDesc desc{2, 1, 2, vectorCounts};
    uint8_t* block = buildParameterBlock(allocator, desc);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);

    const uint32_t size = 16 + 40 + 8 /* rounding */ + 48 + 4 + 2;
    EXPECT_EQ(parameterBlockSize(desc), size);
    EXPECT_EQ(parameterBlockHeader(block), size | 0xE000u);
    EXPECT_EQ(u16At(block, 2), size);
    EXPECT_EQ(block[4], 2);
    EXPECT_EQ(block[5], 1);
    EXPECT_EQ(block[6], 2);

    // Data offsets count from byte 16; the table (40 bytes) is rounded to 48.
    struct Entry
    {
        uint32_t index;
        uint16_t offset;
        uint16_t vectors;
    };
    const Entry entries[] = {{0, 48, 2}, {1, 80, 1}, {2, 96, 0}, {3, 100, 0}, {4, 101, 0}};
    for (const Entry& e : entries)
    {
        const uint8_t* entry = block + 16 + 8 * e.index;
        EXPECT_EQ(u16At(entry, 0), 0) << e.index; // ids are the caller's
        EXPECT_EQ(u16At(entry, 4), e.offset) << e.index;
        EXPECT_EQ(u16At(entry, 6), e.vectors) << e.index;
    }
    for (uint32_t i = 56; i < size; ++i)
    {
        EXPECT_EQ(block[i], 0) << i;
    }
    allocator.free(block);
    EXPECT_EQ(allocator.frees, 1);
}

TEST(ParameterBlock, RefusesEmptyAndOversizedBlocks)
{
    CountingAllocator allocator;
    EXPECT_EQ(buildParameterBlock(allocator, ParameterBlockDesc{}), nullptr);
    // 16 + 8 -> 32, then 512 vectors of 16 bytes: 8224 bytes, past the 13-bit size.
    const uint16_t many[] = {512};
    EXPECT_EQ(parameterBlockSize(ParameterBlockDesc{1, 0, 0, many}), 8224u);
    EXPECT_EQ(buildParameterBlock(allocator, ParameterBlockDesc{1, 0, 0, many}), nullptr);
    // The largest block that fits is built.
    const uint16_t fits[] = {509};
    uint8_t* block = buildParameterBlock(allocator, ParameterBlockDesc{1, 0, 0, fits});
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(parameterBlockHeader(block) & 0x1FFFu, 32u + 509u * 16u);
    allocator.free(block);
    EXPECT_EQ(allocator.allocs, 1);
    EXPECT_EQ(parameterBlockHeader(nullptr), 0);
}

TEST(ParameterBlock, AllocationFailureGivesNull)
{
    EXPECT_EQ(buildParameterBlock(g_nullAllocator, ParameterBlockDesc{0, 1, 0, nullptr}), nullptr);
}

} // namespace
} // namespace km
