// The block linear allocator over a recording parent and over system blocks: block sizing,
// alignment, marks, resets, text copies, failed blocks, and the Allocator adapter.
#include "Engine/Core/Memory/Linear/BlockLinearAllocator.h"

#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace km;

namespace
{

constexpr uint32_t kKB = 1024;

// Serves blocks from the C library and records what was asked and given back.
class RecordingParent final : public Allocator
{
public:
    RecordingParent() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}
    ~RecordingParent() override { EXPECT_EQ(live, 0) << "blocks not given back"; }

    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        sizes.push_back(size);
        alignments.push_back(alignment);
        if (failing)
            return nullptr;
        ++live;
        return aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void freeRaw(void* block, uint32_t) override
    {
        --live;
        ++frees;
        ::free(block);
    }

    std::vector<uint32_t> sizes;
    std::vector<uint32_t> alignments;
    int live = 0;
    int frees = 0;
    bool failing = false;
};

uintptr_t dataOffset(BlockLinearAllocator& linear, const void* p)
{
    return reinterpret_cast<uintptr_t>(p) -
           reinterpret_cast<uintptr_t>(linear.currentBlock()->data());
}

} // namespace

TEST(BlockLinearAllocator, SystemBlocksAreWhole64KBReservations)
{
    BlockLinearAllocator linear(65536, nullptr);
    EXPECT_TRUE(linear.systemBlocks());
    EXPECT_EQ(linear.blockCount(), 0u);
    // 100 KB plus the alignment (and the header) rounds up to one 128 KB block.
    void* big = linear.alloc(100 * kKB, 16);
    ASSERT_NE(big, nullptr);
    std::memset(big, 0x5A, 100 * kKB);
    EXPECT_EQ(linear.blockCount(), 1u);
    EXPECT_EQ(linear.totalCapacity(), 128u * kKB - 16);
    Platform::VmRegionInfo info{};
    ASSERT_TRUE(Platform::vmQuery(linear.currentBlock(), info));
    EXPECT_EQ(info.allocationBase, linear.currentBlock());
    EXPECT_EQ(info.allocationSize, 128u * kKB);
    EXPECT_EQ(info.state, Platform::VmState::Committed);

    // A small request takes a 64 KB block; a request of exactly one block's data fits one.
    linear.alloc(30 * kKB, 4);
    EXPECT_EQ(linear.blockCount(), 2u);
    EXPECT_EQ(linear.totalCapacity(), 192u * kKB - 32);
    linear.releaseAll();
    void* whole = linear.alloc(64 * kKB - 17, 1);
    std::memset(whole, 1, 64 * kKB - 17);
    EXPECT_EQ(linear.totalCapacity(), 64u * kKB - 16);
    // Filling a block to its last byte: 1 + 16 header bytes more no longer fit 64 KB.
    linear.releaseAll();
    void* over = linear.alloc(64 * kKB - 16, 1);
    std::memset(over, 2, 64 * kKB - 16);
    EXPECT_EQ(linear.totalCapacity(), 128u * kKB - 16);
}

TEST(BlockLinearAllocator, ParentBlocksHoldTheRequestAndAtLeastTheBlockSize)
{
    RecordingParent parent;
    {
        BlockLinearAllocator linear(4096, &parent);
        EXPECT_FALSE(linear.systemBlocks());
        linear.alloc(10, 4);
        linear.alloc(5000, 8);
        ASSERT_EQ(parent.sizes.size(), 2u);
        EXPECT_EQ(parent.sizes[0], 4096u + 16);
        EXPECT_EQ(parent.sizes[1], 5008u + 16);
        EXPECT_EQ(parent.alignments[0], 16u);
        EXPECT_EQ(linear.totalCapacity(), 4096u + 5008u);
    }
    EXPECT_EQ(parent.frees, 2);
}

TEST(BlockLinearAllocator, Alignment)
{
    RecordingParent parent;
    BlockLinearAllocator linear(8192, &parent);
    void* first = linear.alloc(1, 1);
    EXPECT_EQ(dataOffset(linear, first), 0u);
    void* second = linear.alloc(8, 8);
    EXPECT_EQ(dataOffset(linear, second), 8u);
    EXPECT_EQ(linear.allocBytes(3), static_cast<uint8_t*>(second) + 8);
    for (uint32_t alignment : {2u, 4u, 16u, 64u, 256u, 4096u, 24u, 0u})
    {
        void* p = linear.alloc(5, alignment);
        ASSERT_NE(p, nullptr);
        const uint32_t effective = alignment == 24 ? 32 : alignment == 0 ? 1 : alignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % effective, 0u) << alignment;
    }
}

TEST(BlockLinearAllocator, ResetKeepsOnlyTheFirstBlockWhenAsked)
{
    RecordingParent parent;
    BlockLinearAllocator linear(1024, &parent);
    linear.alloc(100, 4);
    BlockLinearAllocator::BlockHeader* first = linear.currentBlock();
    linear.pushMark();
    linear.alloc(1000, 4);
    linear.alloc(3000, 4);
    EXPECT_EQ(linear.blockCount(), 3u);
    linear.reset(true);
    EXPECT_EQ(linear.blockCount(), 1u);
    EXPECT_EQ(linear.currentBlock(), first);
    EXPECT_EQ(first->used, 0u);
    EXPECT_EQ(first->previous, nullptr);
    EXPECT_EQ(linear.newestMark(), nullptr);
    EXPECT_EQ(parent.live, 1);
    linear.reset(false);
    EXPECT_EQ(linear.blockCount(), 0u);
    EXPECT_EQ(linear.totalCapacity(), 0u);
    EXPECT_EQ(parent.live, 0);
    // Empty allocators reset quietly.
    linear.reset(true);
    EXPECT_EQ(linear.blockCount(), 0u);
}

TEST(BlockLinearAllocator, MarksFreeBackToTheirPosition)
{
    for (uint32_t blockSize : {1024u, 65536u})
    {
        RecordingParent parent;
        BlockLinearAllocator linear(blockSize, &parent);
        linear.alloc(100, 4);
        BlockLinearAllocator::Mark* outer = linear.pushMark();
        ASSERT_NE(outer, nullptr);
        BlockLinearAllocator::BlockHeader* block = linear.currentBlock();
        const uint32_t usedAtOuter = block->used;
        EXPECT_EQ(outer->used, usedAtOuter);
        linear.alloc(200 * kKB, 8);
        BlockLinearAllocator::Mark* inner = linear.pushMark();
        BlockLinearAllocator::BlockHeader* innerBlock = linear.currentBlock();
        const uint32_t usedAtInner = innerBlock->used;
        const uint32_t blocksAtInner = linear.blockCount();
        linear.alloc(300 * kKB, 8);
        EXPECT_EQ(linear.blockCount(), blocksAtInner + 1);
        EXPECT_EQ(linear.newestMark(), inner);

        linear.reset(inner);
        EXPECT_EQ(linear.blockCount(), blocksAtInner);
        EXPECT_EQ(linear.currentBlock(), innerBlock);
        EXPECT_EQ(innerBlock->used, usedAtInner);
        EXPECT_EQ(linear.newestMark(), outer);
        linear.reset(outer);
        EXPECT_EQ(linear.blockCount(), 1u);
        EXPECT_EQ(linear.currentBlock(), block);
        EXPECT_EQ(block->used, usedAtOuter);
        EXPECT_EQ(linear.newestMark(), nullptr);
        // The next allocation continues right after the mark's own memory.
        void* next = linear.alloc(4, 4);
        EXPECT_EQ(dataOffset(linear, next), usedAtOuter);
        if (blockSize != 65536)
        {
            EXPECT_EQ(parent.live, 1);
        }
    }
}

TEST(BlockLinearAllocatorDeathTest, AMarkOfAnotherAllocatorStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            BlockLinearAllocator a(1024, nullptr);
            BlockLinearAllocator b(1024, nullptr);
            a.alloc(1, 1);
            b.reset(a.pushMark());
        },
        "not in its chain");
}

TEST(BlockLinearAllocator, CopyText)
{
    RecordingParent parent;
    BlockLinearAllocator linear(256, &parent);
    linear.allocBytes(1);
    char* empty = linear.copyText("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(empty) % 4, 0u);
    EXPECT_STREQ(linear.copyText("hello"), "hello");
    EXPECT_STREQ(linear.copyText("hello world", 5), "hello");
    const std::string text(1000, 'x');
    char* copy = linear.copyText(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), text);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 4, 0u);
    EXPECT_EQ(linear.copyText(nullptr), nullptr);
}

TEST(BlockLinearAllocator, AFailedBlockAnswersNullAndChangesNothing)
{
    RecordingParent parent;
    BlockLinearAllocator linear(1024, &parent);
    void* first = linear.alloc(100, 4);
    ASSERT_NE(first, nullptr);
    parent.failing = true;
    EXPECT_EQ(linear.alloc(2000, 4), nullptr);
    EXPECT_EQ(linear.copyText(std::string(3000, 'y')), nullptr);
    EXPECT_EQ(linear.blockCount(), 1u);
    // What still fits the current block is served.
    EXPECT_NE(linear.alloc(100, 4), nullptr);
    parent.failing = false;

    BlockLinearAllocator nothing(1024, &g_nullAllocator);
    EXPECT_EQ(nothing.alloc(1, 1), nullptr);
    EXPECT_EQ(nothing.pushMark(), nullptr);
    EXPECT_EQ(nothing.copyText(""), nullptr);
    EXPECT_EQ(nothing.blockCount(), 0u);

    // Sizes that cannot be described are refused before asking anyone.
    BlockLinearAllocator system(65536, nullptr);
    EXPECT_EQ(system.alloc(0xFFFFFFF0u, 16), nullptr);
    EXPECT_EQ(linear.alloc(0xFFFFFFF0u, 16), nullptr);
}

TEST(LinearAllocatorAdapter, AnAllocatorWhoseReleaseDoesNothing)
{
    for (uint32_t blockSize : {4096u, 65536u})
    {
        LinearAllocatorAdapter adapter(blockSize);
        EXPECT_STREQ(adapter.getName(), "(unknown)");
        EXPECT_EQ(adapter.flags(), uint32_t(AllocatorFlags_NoFree));
        EXPECT_EQ(adapter.linear().systemBlocks(), blockSize == 65536);
        char* text = Allocator::strdupText(&adapter, "kept");
        void* block = adapter.alloc(100, 32);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
        adapter.free(block);
        adapter.free(text);
        EXPECT_STREQ(text, "kept");
        EXPECT_EQ(adapter.linear().blockCount(), 1u);
    }
}
