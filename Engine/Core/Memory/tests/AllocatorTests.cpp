// The allocation helpers' header words, release paths and text helpers, checked through a
// recording allocator. These run in every build, the sanitizer builds included.
#include "Engine/Core/Memory/Allocator.h"
#include "RecordingAllocator.h"

#include <gtest/gtest.h>

#include <cstring>

using km::Allocator;
using km::AllocatorFlags_HandlesSizeAndAlignment;
using km::AllocatorFlags_NoFree;
using kmtest::RecordingAllocator;

namespace
{

uint32_t wordAt(const void* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

} // namespace

TEST(Allocator, Alloc10Align4AsksSixteenAndPutsTheHeaderFirst)
{
    RecordingAllocator a;
    uint8_t* block = static_cast<uint8_t*>(a.alloc(10, 4));
    ASSERT_EQ(a.m_allocs.size(), 1u);
    EXPECT_EQ(a.m_allocs[0].size, 16u);
    EXPECT_EQ(a.m_allocs[0].alignment, 4u);
    uint8_t* raw = static_cast<uint8_t*>(a.m_allocs[0].block);
    EXPECT_EQ(block, raw + 4);
    EXPECT_EQ(wordAt(block - 4), 16u);

    a.freeBlock(block);
    ASSERT_EQ(a.m_frees.size(), 1u);
    EXPECT_EQ(a.m_frees[0].block, raw);
    EXPECT_EQ(a.m_frees[0].size, 16u);
}

TEST(Allocator, Alloc10Align16PutsHeaderAndDistanceInTheGap)
{
    RecordingAllocator a;
    uint8_t* block = static_cast<uint8_t*>(a.alloc(10, 16));
    ASSERT_EQ(a.m_allocs.size(), 1u);
    EXPECT_EQ(a.m_allocs[0].size, 32u);
    EXPECT_EQ(a.m_allocs[0].alignment, 16u);
    uint8_t* raw = static_cast<uint8_t*>(a.m_allocs[0].block);
    EXPECT_EQ(block, raw + 16);
    EXPECT_EQ(wordAt(block - 4), 33u);
    EXPECT_EQ(wordAt(block - 8), 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);

    a.freeBlock(block);
    ASSERT_EQ(a.m_frees.size(), 1u);
    EXPECT_EQ(a.m_frees[0].block, raw);
    EXPECT_EQ(a.m_frees[0].size, 32u);
}

TEST(Allocator, HeaderArithmeticTable)
{
    struct Case
    {
        uint32_t size, alignment, rawSize, rawAlignment, offset, header;
    };
    const Case cases[] = {
        {10, 0, 16, 4, 4, 16}, {10, 2, 16, 4, 4, 16},       {10, 4, 16, 4, 4, 16},
        {0, 4, 4, 4, 4, 4},    {12, 4, 16, 4, 4, 16},       {13, 4, 20, 4, 4, 20},
        {1, 8, 16, 8, 8, 17},  {100, 64, 192, 64, 64, 193}, {64, 16, 80, 16, 16, 81},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " / " << c.alignment);
        RecordingAllocator a;
        uint8_t* block = static_cast<uint8_t*>(a.alloc(c.size, c.alignment));
        ASSERT_EQ(a.m_allocs.size(), 1u);
        EXPECT_EQ(a.m_allocs[0].size, c.rawSize);
        EXPECT_EQ(a.m_allocs[0].alignment, c.rawAlignment);
        EXPECT_EQ(block, static_cast<uint8_t*>(a.m_allocs[0].block) + c.offset);
        EXPECT_EQ(wordAt(block - 4), c.header);
        a.freeBlock(block);
        ASSERT_EQ(a.m_frees.size(), 1u);
        EXPECT_EQ(a.m_frees[0].block, a.m_allocs[0].block);
        EXPECT_EQ(a.m_frees[0].size, c.rawSize);
    }
}

TEST(Allocator, HandlesSizeAllocatorGetsTheRequestUnchangedWithAlignmentAtLeastFour)
{
    RecordingAllocator a(AllocatorFlags_HandlesSizeAndAlignment);
    for (uint32_t alignment : {0u, 2u, 4u, 32u})
    {
        a.m_allocs.clear();
        void* block = a.alloc(10, alignment);
        ASSERT_EQ(a.m_allocs.size(), 1u);
        EXPECT_EQ(block, a.m_allocs[0].block);
        EXPECT_EQ(a.m_allocs[0].size, 10u);
        EXPECT_EQ(a.m_allocs[0].alignment, alignment < 4 ? 4u : alignment);
        a.freeBlock(block);
        EXPECT_EQ(a.m_frees.back().block, block);
        EXPECT_EQ(a.m_frees.back().size, 0u);
    }
}

TEST(Allocator, FailedRawAllocationWritesNothing)
{
    RecordingAllocator a;
    a.m_failNext = true;
    EXPECT_EQ(a.alloc(10, 16), nullptr);
    EXPECT_EQ(a.m_allocs.size(), 1u);
}

TEST(Allocator, OverflowingHeaderSizeIsRefusedWithoutAsking)
{
    RecordingAllocator a;
    EXPECT_EQ(a.alloc(0xFFFFFFF0u, 16), nullptr);
    EXPECT_EQ(a.alloc(0xFFFFFFFFu, 4), nullptr);
    EXPECT_TRUE(a.m_allocs.empty());
}

TEST(Allocator, StrdupWithHeader)
{
    RecordingAllocator a;
    char* copy = Allocator::strdup(&a, "abc", 3);
    ASSERT_EQ(a.m_allocs.size(), 1u);
    EXPECT_EQ(a.m_allocs[0].size, 8u);
    EXPECT_EQ(a.m_allocs[0].alignment, 4u);
    const uint8_t* raw = static_cast<const uint8_t*>(a.m_allocs[0].block);
    EXPECT_EQ(copy, reinterpret_cast<const char*>(raw + 4));
    EXPECT_EQ(wordAt(raw), 8u);
    EXPECT_EQ(std::memcmp(raw + 4, "abc", 4), 0);
    a.freeBlock(copy);
    EXPECT_EQ(a.m_frees[0].block, raw);
    EXPECT_EQ(a.m_frees[0].size, 8u);
}

TEST(Allocator, StrdupWithoutHeaderAndNullText)
{
    RecordingAllocator a(AllocatorFlags_HandlesSizeAndAlignment);
    char* copy = Allocator::strdup(&a, "hello", 5);
    ASSERT_EQ(a.m_allocs.size(), 1u);
    EXPECT_EQ(a.m_allocs[0].size, 6u);
    EXPECT_EQ(a.m_allocs[0].alignment, 4u);
    EXPECT_STREQ(copy, "hello");
    EXPECT_EQ(Allocator::strdup(&a, nullptr, 3), nullptr);
    EXPECT_EQ(Allocator::strdupText(&a, nullptr), nullptr);
    char* text = Allocator::strdupText(&a, "four");
    EXPECT_STREQ(text, "four");
    EXPECT_EQ(a.m_allocs.back().size, 5u);
}

TEST(Allocator, AllocCopyCopies)
{
    RecordingAllocator a;
    const uint32_t data[4] = {1, 2, 3, 4};
    auto* copy = static_cast<uint32_t*>(Allocator::allocCopy(&a, data, sizeof(data), 16));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, data, sizeof(data)), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
}

TEST(Allocator, ReallocateCopiesTheSmallerSizeAndReleasesTheOld)
{
    RecordingAllocator a;
    char* old = static_cast<char*>(a.alloc(8, 4));
    std::memcpy(old, "abcdefgh", 8);
    char* grown = static_cast<char*>(Allocator::reallocate(&a, old, 4, 8, 32));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::memcmp(grown, "abcdefgh", 8), 0);
    ASSERT_EQ(a.m_frees.size(), 1u);
    EXPECT_EQ(a.m_frees[0].block, static_cast<void*>(old - 4));

    char* shrunk = static_cast<char*>(Allocator::reallocate(&a, grown, 4, 32, 3));
    EXPECT_EQ(std::memcmp(shrunk, "abc", 3), 0);
}

TEST(Allocator, ReallocateToZeroFreesAndAnswersNull)
{
    RecordingAllocator a;
    void* old = a.alloc(8, 4);
    EXPECT_EQ(Allocator::reallocate(&a, old, 4, 8, 0), nullptr);
    EXPECT_EQ(a.m_allocs.size(), 1u);
    ASSERT_EQ(a.m_frees.size(), 1u);
    EXPECT_EQ(a.m_frees[0].block, static_cast<char*>(old) - 4);
    // A null old block is simply allocated.
    void* fresh = Allocator::reallocate(&a, nullptr, 4, 0, 16);
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(a.m_frees.size(), 1u);
}

TEST(Allocator, ReallocateThatCannotAllocateKeepsTheOldBlock)
{
    RecordingAllocator a;
    char* old = static_cast<char*>(a.alloc(4, 4));
    std::memcpy(old, "keep", 4);
    a.m_failNext = true;
    EXPECT_EQ(Allocator::reallocate(&a, old, 4, 4, 64), nullptr);
    EXPECT_TRUE(a.m_frees.empty());
    EXPECT_EQ(std::memcmp(old, "keep", 4), 0);
}

TEST(Allocator, NullAndNoFreeReleasesDoNothing)
{
    RecordingAllocator a;
    a.freeBlock(nullptr);
    a.free(nullptr);
    a.freeSized(nullptr, 4);
    EXPECT_TRUE(a.m_frees.empty());

    void* block = a.alloc(16, 4);
    a.setFlags(AllocatorFlags_NoFree);
    a.freeBlock(block);
    a.free(block);
    a.freeSized(block, 16);
    EXPECT_TRUE(a.m_frees.empty());

    a.setFlags(AllocatorFlags_NoFree | AllocatorFlags_HandlesSizeAndAlignment);
    a.freeBlock(block);
    EXPECT_TRUE(a.m_frees.empty());
}

TEST(Allocator, FreeOnAnOrdinaryAllocatorReleasesThere)
{
    RecordingAllocator a;
    void* block = a.alloc(16, 4);
    a.free(block);
    ASSERT_EQ(a.m_frees.size(), 1u);
    EXPECT_EQ(a.m_frees[0].block, static_cast<char*>(block) - 4);
}

TEST(Allocator, FreeSizedPassesTheSizeWithoutReadingAHeader)
{
    RecordingAllocator a(AllocatorFlags_HandlesSizeAndAlignment);
    void* block = a.allocRaw(40, 8);
    a.freeSized(block, 40);
    ASSERT_EQ(a.m_frees.size(), 1u);
    EXPECT_EQ(a.m_frees[0].block, block);
    EXPECT_EQ(a.m_frees[0].size, 40u);
}

TEST(Allocator, BaseNameAndNullAllocator)
{
    EXPECT_STREQ(km::g_nullAllocator.getName(), "(unknown)");
    EXPECT_EQ(km::g_nullAllocator.flags(), 0u);
    EXPECT_EQ(km::g_nullAllocator.alloc(16, 4), nullptr);
    EXPECT_EQ(km::g_nullAllocator.allocDirect(16, 4), nullptr);
    km::g_nullAllocator.freeRaw(nullptr, 0);
}

TEST(Allocator, AllocatedBuffer)
{
    RecordingAllocator a;
    km::AllocatedBuffer buffer;
    buffer.init(&a, 300, "Test buffer");
    ASSERT_NE(buffer.m_data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.m_data) % 128, 0u);
    EXPECT_EQ(buffer.m_size, 300u);
    EXPECT_EQ(buffer.m_owned, 1u);
    EXPECT_STREQ(buffer.m_name, "Test buffer");
    ASSERT_EQ(a.m_allocs.size(), 1u);
    EXPECT_EQ(a.m_allocs[0].size, 512u); // 300 rounded to 128, plus 128
    buffer.m_used = 12;
    buffer.reset();
    EXPECT_EQ(buffer.m_used, 0u);
    buffer.release();
    EXPECT_EQ(a.m_frees.size(), 1u);
    buffer.release();
    EXPECT_EQ(a.m_frees.size(), 1u);
}

TEST(Allocator, NormaliseAlignmentTable)
{
    struct Case
    {
        uint32_t alignment;
        uint32_t expected;
    };
    const Case cases[] = {{0, 1},
                          {1, 1},
                          {2, 2},
                          {3, 4},
                          {5, 8},
                          {16, 16},
                          {17, 32},
                          {4095, 4096},
                          {65536, 65536},
                          {0x40000001u, 0x80000000u},
                          {0x80000000u, 0x80000000u},
                          {0x80000001u, 0x80000000u},
                          {0xFFFFFFFFu, 0x80000000u}};
    for (const Case& c : cases)
        EXPECT_EQ(km::normaliseAlignment(c.alignment), c.expected) << c.alignment;
}
