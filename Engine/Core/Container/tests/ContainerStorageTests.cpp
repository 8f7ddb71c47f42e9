// Strings, the container allocator handle and the empty array, on the engine heaps: storage
// follows the heap that owns the object holding it.
#include "Engine/Core/Container/Array.h"
#include "Engine/Core/Container/ContainerAllocator.h"
#include "Engine/Core/Container/String.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/OwnerAllocation.h"
#include "Engine/Core/Memory/PageTable.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace km;

namespace
{

Allocator* ownerOf(const void* p)
{
    uintptr_t word = 0;
    return allocatorKindOfPointer(p, word) == PageOwnerKind_Allocator
               ? reinterpret_cast<Allocator*>(word)
               : nullptr;
}

} // namespace

TEST(ContainerAllocator, BindsToTheOwnerOfItsOwnAddress)
{
    ContainerAllocator onStack;
    EXPECT_EQ(onStack.allocator(), nullptr);
    void* p = onStack.allocate(24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(onStack.allocator(), &g_defaultAllocator);
    onStack.deallocate(p, 24);
    onStack.deallocate(nullptr, 0);

    if (kSystemHeap)
        return;
    // A handle inside an object of the level heap allocates from the level heap.
    void* room = g_levelAllocator.alloc(sizeof(ContainerAllocator), 8);
    auto* inLevel = ::new (room) ContainerAllocator();
    void* q = inLevel->allocateAligned(100, 16);
    EXPECT_EQ(inLevel->allocator(), &g_levelAllocator);
    EXPECT_EQ(ownerOf(q), &g_levelAllocator);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 16, 0u);
    inLevel->deallocate(q, 100);
    EXPECT_FALSE(*inLevel == onStack);
    g_levelAllocator.free(room);
}

TEST(ContainerAllocator, UnmanagedMemoryFallsBackToTheDefaultHeap)
{
    void* region = Platform::vmReserve(65536, true);
    ASSERT_NE(region, nullptr);
    registerUnmanagedPages(region, 65536);
    auto* handle = ::new (region) ContainerAllocator();
    void* p = handle->allocate(32);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(handle->allocator(), &g_defaultAllocator);
    handle->deallocate(p, 32);
    void* q = allocFromOwningAllocator(region, 16, 4);
    ASSERT_NE(q, nullptr);
    engineFreeSized(q, 16);
    engineFreeSized(nullptr, 0);
    unregisterPages(region, 65536);
    Platform::vmRelease(region);
}

TEST(CString, EmptyTextsShareOneBuffer)
{
    CString a;
    CString b("", 0);
    CString c(nullptr);
    EXPECT_TRUE(a.usesSharedEmpty());
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a.c_str(), c.c_str());
    EXPECT_STREQ(a.c_str(), "");
    EXPECT_TRUE(a.empty());
}

TEST(CString, AssignCopiesAndTerminates)
{
    CString s("abcdef", 3);
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_EQ(s.length(), 3u);
    EXPECT_FALSE(s.usesSharedEmpty());
    s.assign(s.c_str() + 1, 2); // a part of its own text
    EXPECT_STREQ(s.c_str(), "bc");
    CString t(s);
    EXPECT_STREQ(t.c_str(), "bc");
    EXPECT_NE(t.c_str(), s.c_str());
    t = CString();
    EXPECT_STREQ(t.c_str(), "");
}

TEST(CString, StorageComesFromTheOwnerOfTheCString)
{
    if (kSystemHeap)
        GTEST_SKIP() << "the engine heaps are the C library's in this build";
    void* room = g_serverAllocator.alloc(sizeof(CString), 8);
    auto* text = ::new (room) CString("server text", 11);
    EXPECT_EQ(ownerOf(text->c_str()), &g_serverAllocator);
    text->~CString();
    g_serverAllocator.free(room);
}

TEST(String, GrowthRuleGivesEightNineEighteenThirtySix)
{
    String s;
    EXPECT_TRUE(s.usesSharedEmpty());
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.capacity(), 0u);
    std::vector<size_t> capacities;
    for (int i = 0; i < 37; ++i)
    {
        s.push_back(char('a' + i % 26));
        if (capacities.empty() || capacities.back() != s.capacity())
            capacities.push_back(s.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{8, 9, 18, 36, 72}));
    EXPECT_EQ(s.size(), 37u);
}

TEST(String, SetCapacityAndReserve)
{
    String s("abcdefghi");
    EXPECT_EQ(s.capacity(), 9u); // built from a known text: exactly length + 1 bytes
    s.setCapacity(100);
    EXPECT_EQ(s.capacity(), 100u);
    const char* block = s.data();
    s.setCapacity(100); // equal: untouched
    EXPECT_EQ(s.data(), block);
    s.reserve(50); // fits: nothing
    EXPECT_EQ(s.capacity(), 100u);
    s.setCapacity(String::kShrinkToFit);
    EXPECT_EQ(s.capacity(), 9u);
    EXPECT_STREQ(s.c_str(), "abcdefghi");
    s.setCapacity(4); // below the length: cut
    EXPECT_STREQ(s.c_str(), "abcd");
    EXPECT_EQ(s.capacity(), 4u);
    s.setCapacity(0);
    EXPECT_TRUE(s.usesSharedEmpty());
    EXPECT_STREQ(s.c_str(), "");
    String reserved(size_t(12));
    EXPECT_EQ(reserved.capacity(), 12u);
    EXPECT_TRUE(String(size_t(0)).usesSharedEmpty());
    EXPECT_TRUE(String(size_t(-1)).usesSharedEmpty());
}

TEST(String, AssignmentKeepsTheBlockWhenShorterAndGrowsByTheRule)
{
    String s("0123456789"); // capacity 10
    s.assignCString("abc");
    EXPECT_EQ(s.capacity(), 10u);
    EXPECT_STREQ(s.c_str(), "abc");
    s.assignCString("0123456789abcd"); // 14 > 10: 2 x 10 = 20
    EXPECT_EQ(s.capacity(), 20u);
    String t("xy");
    t = t; // self-assignment
    EXPECT_STREQ(t.c_str(), "xy");
    String sum = t + "zw";
    EXPECT_STREQ(sum.c_str(), "xyzw");
    EXPECT_TRUE(String::equalsCString(sum, "xyzw"));
    EXPECT_TRUE(String::equals(sum, String("xyzw")));
    EXPECT_FALSE(String::equals(sum, String("xyz")));
    s.assignFormat("%d-%s", 42, std::string(300, 'q').c_str());
    EXPECT_EQ(s.size(), 303u);
    EXPECT_STREQ(String::format(int32_t(-17)).c_str(), "-17");
}

TEST(String, CopyKeepsTheSourceAllocator)
{
    if (kSystemHeap)
        GTEST_SKIP() << "the engine heaps are the C library's in this build";
    void* room = g_serverAllocator.alloc(sizeof(String), 8);
    auto* source = ::new (room) String();
    source->appendCString("server text");
    EXPECT_EQ(ownerOf(source->c_str()), &g_serverAllocator);
    String copy(*source); // on the stack, but allocates from the source's allocator
    EXPECT_EQ(ownerOf(copy.c_str()), &g_serverAllocator);
    EXPECT_EQ(copy.capacity(), 11u);
    String sub = source->substr(0, 6);
    EXPECT_EQ(ownerOf(sub.c_str()), &g_serverAllocator);
    source->~String();
    g_serverAllocator.free(room);
}

TEST(String, RangesAndSubstrings)
{
    const char* text = "hello, world";
    String s;
    s.initFromRange(text, text + 5);
    EXPECT_STREQ(s.c_str(), "hello");
    s.appendRange(text + 5, text + 12);
    EXPECT_STREQ(s.c_str(), "hello, world");
    String sub = s.substr(7, 100);
    EXPECT_STREQ(sub.c_str(), "world");
    EXPECT_TRUE(sub.getAllocator() == s.getAllocator());
    EXPECT_STREQ(s.substr(50, 3).c_str(), "");
    s.appendRange(s.data(), s.data() + 5); // its own text, with growth
    EXPECT_STREQ(s.c_str(), "hello, worldhello");
    s.assignRange(s.data() + 7, s.data() + 12); // its own text
    EXPECT_STREQ(s.c_str(), "world");
    s.assignRange(text, text); // empty
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_TRUE(s.empty());
    String copy("copy");
    String other;
    other = copy;
    EXPECT_STREQ(other.c_str(), "copy");
    other.clear();
    EXPECT_TRUE(other.empty());
    String longer(std::string(1000, 'z').c_str());
    EXPECT_EQ(longer.size(), 1000u);
}

TEST(Array, EmptyArraysPointAtTheSentinel)
{
    Array<int> a;
    Array<double> b;
    EXPECT_TRUE(a.usesSentinel());
    EXPECT_EQ(static_cast<void*>(a.data()), static_cast<void*>(b.data()));
    EXPECT_EQ(a.size(), 0u);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.begin(), a.end());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 16, 0u);
}
