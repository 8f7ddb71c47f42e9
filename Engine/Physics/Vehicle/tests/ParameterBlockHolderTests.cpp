// The parameter block holder: rebuild frees the old block first, keeps the new block and its
// header word, and a description of size 0 leaves no block and a header of 0.
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Physics/Vehicle/ParameterBlockHolder.h"
#include "Engine/Render/Shader/ParameterBlock.h"

#include <gtest/gtest.h>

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

TEST(ParameterBlockHolder, RebuildKeepsBlockAndHeader)
{
    CountingAllocator allocator;
    ParameterBlockHolder holder;
    EXPECT_EQ(holder.block(), nullptr);
    EXPECT_EQ(holder.header(), 0);

    holder.rebuild(allocator, ParameterBlockDesc{1, 0, 0, nullptr});
    ASSERT_NE(holder.block(), nullptr);
    EXPECT_EQ(holder.header(), 48u | kParameterBlockHasVectors);
    EXPECT_EQ(holder.header(), parameterBlockHeader(holder.block()));

    holder.rebuild(allocator, ParameterBlockDesc{0, 2, 0, nullptr});
    EXPECT_EQ(allocator.frees, 1);
    EXPECT_EQ(holder.header(), (16u + 16u + 8u) | kParameterBlockHasTextures);
}

TEST(ParameterBlockHolder, SizeZeroFreesTheOldBlockAndLeavesNone)
{
    CountingAllocator allocator;
    {
        ParameterBlockHolder holder;
        holder.rebuild(allocator, ParameterBlockDesc{0, 0, 3, nullptr});
        ASSERT_NE(holder.block(), nullptr);
        holder.rebuild(allocator, ParameterBlockDesc{});
        EXPECT_EQ(allocator.frees, 1);
        EXPECT_EQ(holder.block(), nullptr);
        EXPECT_EQ(holder.header(), 0);
    }
    EXPECT_EQ(allocator.allocs, 1);
    EXPECT_EQ(allocator.frees, 1);
}

TEST(ParameterBlockHolder, DestructionReturnsTheBlock)
{
    CountingAllocator allocator;
    {
        ParameterBlockHolder holder;
        holder.rebuild(allocator, ParameterBlockDesc{2, 0, 0, nullptr});
    }
    EXPECT_EQ(allocator.frees, allocator.allocs);
}

} // namespace
} // namespace km
