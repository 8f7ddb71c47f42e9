#include "Engine/Core/App/ContainerInstances.h"
#include "Engine/Core/Math/MathTypes.h"
#include "Engine/Core/Math/Quaternion.h"
#include "Engine/Core/Memory/Allocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

using namespace km;

namespace
{

// Serves blocks from the C library and remembers which blocks are its own. It handles sizes and
// alignment itself (as the engine heaps do): a header-word allocator would place blocks asked
// with the containers' 4-byte alignment off the 8-byte alignment of pointers.
class CountingAllocator final : public Allocator
{
public:
    CountingAllocator() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        void* block = std::aligned_alloc(alignment < 16 ? 16 : alignment, (size + 15) & ~15u);
        m_live.insert(block);
        ++allocations;
        lastSize = size;
        return block;
    }
    void freeRaw(void* block, uint32_t) override
    {
        EXPECT_EQ(m_live.erase(block), 1u) << "a block freed to an allocator that did not make it";
        ++frees;
        std::free(block);
    }
    // Whether a block handed out by alloc (after its header) lies in one of this allocator's
    // blocks.
    bool owns(const void* userBlock) const
    {
        for (void* raw : m_live)
            if (userBlock >= raw &&
                static_cast<const char*>(userBlock) < static_cast<const char*>(raw) + 64 + lastSize)
                return true;
        return false;
    }
    size_t live() const { return m_live.size(); }
    int allocations = 0;
    int frees = 0;
    uint32_t lastSize = 0;

private:
    std::set<void*> m_live;
};

using PointerVector = EngineVector<void*>;

PointerVector on(CountingAllocator& allocator)
{
    return PointerVector(ContainerAllocator(&allocator));
}

} // namespace

TEST(ContainerInstances, AppendGrowth)
{
    CountingAllocator heap;
    {
        PointerVector v = on(heap);
        EXPECT_EQ(v.capacity(), 0u);
        EXPECT_EQ(heap.allocations, 0); // an empty vector owns nothing
        const size_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
        for (size_t i = 0; i < 9; ++i)
        {
            v.push_back(&heap);
            EXPECT_EQ(v.capacity(), expected[i]) << i;
        }
        EXPECT_EQ(heap.live(), 1u);
    }
    EXPECT_EQ(heap.live(), 0u);
}

TEST(ContainerInstances, InsertNGrowth)
{
    CountingAllocator heap;
    struct Case
    {
        size_t n, expected;
    };
    for (const Case c : {Case{3, 10}, Case{20, 25}, Case{0, 5}})
    {
        PointerVector v = on(heap);
        v.reserve(5);
        v.insert(v.end(), 5, nullptr);
        ASSERT_EQ(v.capacity(), 5u);
        v.insert(v.begin() + 2, c.n, &heap);
        EXPECT_EQ(v.capacity(), c.expected) << c.n;
        EXPECT_EQ(v.size(), 5 + c.n);
        if (c.n)
        {
            EXPECT_EQ(v[2], &heap);
            EXPECT_EQ(v[1 + c.n + 1], nullptr);
        }
    }
    PointerVector empty = on(heap);
    empty.insert(empty.end(), 3, nullptr);
    EXPECT_EQ(empty.capacity(), 3u);
}

TEST(ContainerInstances, ResizeAssignAndErase)
{
    CountingAllocator heap;
    EngineVector<uint32_t> numbers{ContainerAllocator(&heap)};
    numbers.resize(4);
    for (uint32_t n : numbers)
        EXPECT_EQ(n, 0u);
    numbers.resize(2);
    EXPECT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers.capacity(), 4u);

    PointerVector big = on(heap), small = on(heap), bigger = on(heap);
    big.insert(big.end(), 10, nullptr);
    small.insert(small.end(), 3, &heap);
    void* const* storage = big.data();
    big = small; // keeps the 10-element storage
    EXPECT_EQ(big.data(), storage);
    EXPECT_EQ(big.size(), 3u);
    EXPECT_EQ(big.capacity(), 10u);
    bigger.insert(bigger.end(), 12, nullptr);
    big = bigger; // exactly the source's count
    EXPECT_EQ(big.capacity(), 12u);

    big.erase(big.begin(), big.begin() + 6);
    EXPECT_EQ(big.capacity(), 12u); // never shrinks
    EXPECT_EQ(big.size(), 6u);

    PointerVector copy = on(heap);
    copyConstructVector(copy, small);
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_EQ(copy.get_allocator().allocator(), &heap);
}

TEST(ContainerInstances, SelfInsertReadsAfterTheShift)
{
    CountingAllocator heap;
    EngineVector<uint32_t> v{ContainerAllocator(&heap)};
    for (uint32_t i = 0; i < 4; ++i)
        v.push_back(i * 10); // full at capacity 4
    v.insert(v.begin(), v[2]);
    EXPECT_EQ(v[0], 20u);
    EXPECT_EQ(v[3], 20u);
    EXPECT_EQ(v.size(), 5u);
}

TEST(ContainerInstances, SimdValuesAreSixteenByteAligned)
{
    CountingAllocator heap;
    EngineVector<Vec3> v{ContainerAllocator(&heap)};
    for (int i = 0; i < 5; ++i)
    {
        v.push_back(Vec3{float(i), 0, 0, 0});
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % 16, 0u);
    }
}

TEST(ContainerInstances, SwapAcrossAllocatorsKeepsEachBlockHome)
{
    CountingAllocator first, second;
    PointerVector a = on(first), b = on(second);
    a.insert(a.end(), 3, &first);
    b.insert(b.end(), 7, &second);
    swapVectors(a, b);
    ASSERT_EQ(a.size(), 7u);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(a[0], &second);
    EXPECT_EQ(b[0], &first);
    EXPECT_EQ(a.get_allocator().allocator(), &first);
    EXPECT_EQ(b.get_allocator().allocator(), &second);
    EXPECT_TRUE(first.owns(a.data()));
    EXPECT_TRUE(second.owns(b.data()));

    // One allocator behind both: the storage itself is exchanged.
    PointerVector c = on(first), d = on(first);
    c.push_back(nullptr);
    d.insert(d.end(), 4, nullptr);
    void* const* cStorage = c.data();
    swapVectors(c, d);
    EXPECT_EQ(d.data(), cStorage);
    EXPECT_EQ(c.size(), 4u);
}

TEST(ContainerInstances, InlinePointerVector)
{
    CountingAllocator heap;
    InlinePointerVector<void> v;
    v.get_allocator().overflowAllocator() = ContainerAllocator(&heap);
    for (int i = 0; i < 16; ++i)
        v.push_back(&heap);
    EXPECT_TRUE(v.uses_inline_buffer());
    EXPECT_EQ(heap.allocations, 0);
    v.push_back(&heap);
    EXPECT_FALSE(v.uses_inline_buffer());
    EXPECT_EQ(v.capacity(), 32u);
    EXPECT_EQ(heap.allocations, 1);
    v.clear();
    EXPECT_EQ(v.capacity(), 32u);
}

TEST(ContainerInstances, NameHashMap)
{
    CountingAllocator heap;
    {
        NameHashMap<int> map{};
        EXPECT_EQ(map.bucket_count(), 1u);
        int one = 1, two = 2;
        map.insert({"Render", &one});
        map.insert({"Physics", &two});
        ASSERT_NE(map.find("RENDER"), map.end());
        EXPECT_EQ(map.find("render")->second, &one);
        EXPECT_EQ(map.find("Audio"), map.end());
        EXPECT_GT(map.bucket_count(), 1u);
        size_t seen = 0;
        for (auto& entry : map)
        {
            (void)entry;
            ++seen;
        }
        EXPECT_EQ(seen, 2u);
    }
}

TEST(ContainerInstances, ListRemovesEveryNodeOfAValue)
{
    CountingAllocator heap;
    int x = 0, y = 0;
    {
        EngineList<int> list{ContainerAllocator(&heap)};
        list.push_back(&x);
        list.push_back(&y);
        list.push_back(&x);
        EXPECT_EQ(heap.live(), 3u);
        list.remove(&x);
        EXPECT_EQ(list.size(), 1u);
        EXPECT_EQ(list.front(), &y);
        EXPECT_EQ(heap.live(), 1u);
    }
    EXPECT_EQ(heap.live(), 0u);
}

TEST(ContainerInstances, QuaternionRotation)
{
    const float h = std::sqrt(0.5f);
    const Quat q{0, h, 0, h}; // 90 degrees about y
    const Vec3 r = q.rotate(Vec3{1, 0, 0, 0});
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 0.0f, 1e-6f);
    EXPECT_NEAR(r.z, -1.0f, 1e-6f);
    EXPECT_EQ(r.w, 0.0f);
}
