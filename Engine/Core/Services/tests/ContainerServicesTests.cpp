#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Core/Services/ByteSource.h"
#include "Engine/Core/Services/ClassIdList.h"
#include "Engine/Core/Services/RefPtrArray.h"
#include "Platform/System/File.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace km;

namespace
{

struct Counted
{
    int refs = 0;
    int destroyed = 0;
    void addRef() { ++refs; }
    void release()
    {
        if (--refs == 0)
            ++destroyed;
    }
};

} // namespace

TEST(RefPtrArray, GrowthSteps)
{
    TypedRefPtrArray<Counted> array;
    Counted c;
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 9; ++i)
    {
        ASSERT_TRUE(array.pushBack(&c));
        capacities.push_back(array.capacity());
    }
    EXPECT_EQ(capacities[0], 4u);  // 1 item
    EXPECT_EQ(capacities[4], 8u);  // 5 items
    EXPECT_EQ(capacities[8], 16u); // 9 items
    EXPECT_EQ(array.raw().step(), 32u);
    EXPECT_EQ(c.refs, 9);
    array.clear();
    EXPECT_EQ(c.refs, 0);
    EXPECT_EQ(array.capacity(), 0u);
    EXPECT_EQ(array.raw().step(), 4u);
}

TEST(RefPtrArray, InsertEraseResizeReserve)
{
    Counted a, b, c;
    TypedRefPtrArray<Counted> array;
    array.pushBack(&a);
    array.pushBack(&c);
    array.insert(1, &b);
    ASSERT_EQ(array.count(), 3u);
    EXPECT_EQ(array[1], &b);
    EXPECT_EQ(array[2], &c);
    EXPECT_FALSE(array.insert(9, &a));
    array.erase(0, 2);
    EXPECT_EQ(a.refs, 0);
    EXPECT_EQ(b.refs, 0);
    ASSERT_EQ(array.count(), 1u);
    EXPECT_EQ(array[0], &c);

    // Growing by resize: new items are null, storage exactly n when too small.
    ASSERT_TRUE(array.resize(10));
    EXPECT_EQ(array.capacity(), 10u);
    EXPECT_EQ(array[9], nullptr);
    array.resize(0);
    EXPECT_EQ(c.refs, 0);
    EXPECT_EQ(c.destroyed, 1);

    array.pushBack(&a);
    array.pushBack(&b);
    ASSERT_TRUE(array.reserve(1)); // below the count: the tail is released first
    EXPECT_EQ(array.count(), 1u);
    EXPECT_EQ(b.refs, 0);
    EXPECT_EQ(array.capacity(), 1u);
}

TEST(RefPtrArray, AssignTakesNewReferencesFirst)
{
    Counted shared, other;
    TypedRefPtrArray<Counted> x, y;
    x.pushBack(&shared);
    y.pushBack(&shared);
    y.pushBack(&other);
    // shared's only reference in x is replaced by y's: it must not reach 0 on the way.
    x = y;
    EXPECT_EQ(shared.destroyed, 0);
    EXPECT_EQ(shared.refs, 2);
    EXPECT_EQ(other.refs, 2);
    TypedRefPtrArray<Counted> z(x);
    EXPECT_EQ(other.refs, 3);
    x = x;
    EXPECT_EQ(other.refs, 3);
}

TEST(ByteSource, MemoryAndOwnedCopies)
{
    const char text[] = "positioned bytes";
    ByteSource owned = ByteSource::fromBytes(text, sizeof(text));
    EXPECT_TRUE(owned.ownsData());
    EXPECT_NE(owned.data, reinterpret_cast<const uint8_t*>(text));
    ByteSource copy(owned);
    EXPECT_NE(copy.data, owned.data);
    char out[sizeof(text)] = {};
    ASSERT_TRUE(copy.read(out));
    EXPECT_STREQ(out, text);

    ByteSource view = ByteSource::fromMemory(text, 5);
    EXPECT_FALSE(view.ownsData());
    EXPECT_EQ(view.fileOffset, -1);
    ByteSource viewCopy;
    viewCopy = view;
    EXPECT_EQ(viewCopy.data, reinterpret_cast<const uint8_t*>(text));
    copy = view; // frees the owned copy first
    EXPECT_EQ(copy.data, view.data);
    owned.release();
    EXPECT_EQ(owned.data, nullptr);
}

TEST(ByteSource, FileRegionReadsAtItsOffset)
{
    char path[] = "/tmp/km_bytesource_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string content = "0123456789abcdefghij";
    ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    const Platform::FileHandle file = Platform::fileOpen(path, Platform::FileAccess_Read);
    ASSERT_NE(file, Platform::kInvalidFile);

    struct Case
    {
        int64_t offset;
        uint32_t length;
        bool ok;
    };
    const Case cases[] = {
        {10, 5, true}, {0, 20, true}, {15, 10, false}, {100, 1, false}, {-1, 1, false}};
    for (const Case& c : cases)
    {
        ByteSource region = ByteSource::fromFileRegion(file, c.offset, c.length);
        EXPECT_FALSE(region.ownsData());
        std::vector<char> out(c.length);
        ASSERT_EQ(region.read(out.data()), c.ok) << c.offset;
        if (c.ok)
        {
            EXPECT_EQ(std::string(out.data(), c.length),
                      content.substr(size_t(c.offset), c.length));
        }
    }
    // Positioned: the handle's own position is untouched by region reads.
    char first[3] = {};
    ASSERT_EQ(Platform::fileRead(file, first, 2), 2);
    EXPECT_STREQ(first, "01");
    Platform::fileClose(file);
    unlink(path);
}

TEST(FixedBytes64, Assign)
{
    FixedBytes64 bytes;
    uint8_t source[100];
    for (int i = 0; i < 100; ++i)
        source[i] = uint8_t(i);
    EXPECT_EQ(bytes.assign(source, 100), 64u);
    EXPECT_EQ(bytes.count, 64);
    EXPECT_EQ(bytes.bytes[63], 63);
    EXPECT_EQ(bytes.assign(source, 3), 3u);
}

TEST(ClassIdList, InlineThenDoubling)
{
    ClassIdList list;
    EXPECT_TRUE(list.usesInlineStorage());
    for (uint16_t i = 0; i < 16; ++i)
        list.addId(i);
    EXPECT_TRUE(list.usesInlineStorage());
    EXPECT_EQ(list.capacity(), 16u);
    list.addId(16);
    EXPECT_FALSE(list.usesInlineStorage());
    EXPECT_EQ(list.capacity(), 32u);
    for (uint16_t i = 17; i < 33; ++i)
        list.addId(i);
    EXPECT_EQ(list.capacity(), 64u);
    EXPECT_TRUE(list.contains(32));
    EXPECT_FALSE(list.contains(33));
}
