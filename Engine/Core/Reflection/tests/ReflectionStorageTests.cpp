// Strings, the container allocator handle and the empty array, on the engine heaps: storage
// follows the heap that owns the object holding it.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/OwnerAllocation.h"
#include "Engine/Core/Memory/PageTable.h"
#include "Engine/Core/Reflection/Array.h"
#include "Engine/Core/Reflection/ContainerAllocator.h"
#include "Engine/Core/Reflection/String.h"
#include "Platform/System/System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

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

TEST(String, GrowsByDoublingFromEight)
{
    String s;
    EXPECT_TRUE(s.usesSharedEmpty());
    EXPECT_STREQ(s.c_str(), "");
    s.push_back('a');
    EXPECT_EQ(s.capacity(), 8u);
    for (char c = 'b'; c <= 'i'; ++c)
        s.push_back(c);
    EXPECT_EQ(s.size(), 9u);
    EXPECT_EQ(s.capacity(), 9u);
    EXPECT_STREQ(s.c_str(), "abcdefghi");
    s.setCapacity(100);
    EXPECT_EQ(s.capacity(), 100u);
    s.setCapacity(2); // shrinking below the length cuts the text
    EXPECT_EQ(s.capacity(), 2u);
    EXPECT_STREQ(s.c_str(), "ab");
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
