#include "External/Qv/QvIO/MemoryStream.h"
#include "External/Qv/QvIO/SmallStreams.h"
#include "TestAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <istream>
#include <sstream>
#include <vector>

using namespace Qv::IO;

namespace
{
MemoryStream* makeStream(QvIOTest::CountingAllocator& allocator, uint32_t size, bool resizable)
{
    MemoryStream* stream = new MemoryStream(nullptr, size, false, true, &allocator);
    stream->SetOption(MemoryStream::OptionResizable, resizable ? 1.0f : 0.0f);
    return stream;
}
} // namespace

TEST(QvIOMemoryStream, GrowthByFactorAndIncrement)
{
    QvIOTest::CountingAllocator allocator;
    std::vector<uint8_t> ten(10, 1);
    {
        MemoryStream stream(nullptr, 100, false, true, &allocator);
        stream.SetOption(MemoryStream::OptionResizable, 1.0f);
        stream.SetPosition(95);
        EXPECT_TRUE(stream.Write(ten.data(), 10));
        EXPECT_EQ(stream.GetCapacity(), 150u);
        EXPECT_EQ(stream.GetSize(), 105u);
        EXPECT_EQ(allocator.lastLabel, "QvIO/QvStreamMemory/ptr");
    }
    {
        MemoryStream stream(nullptr, 100, false, true, &allocator);
        stream.SetOption(MemoryStream::OptionResizable, 1.0f);
        stream.SetOption(MemoryStream::OptionGrowthFactor, 0.5f); // raised to 1.0
        EXPECT_EQ(stream.GetOption(MemoryStream::OptionGrowthFactor), 1.0f);
        stream.SetPosition(95);
        EXPECT_TRUE(stream.Write(ten.data(), 10));
        EXPECT_EQ(stream.GetCapacity(), 105u);
    }
    EXPECT_EQ(allocator.live, 0);
}

TEST(QvIOMemoryStream, FixedSizeWritesStopAtTheSize)
{
    QvIOTest::CountingAllocator allocator;
    std::vector<uint8_t> ten(10, 1);
    MemoryStream* stream = makeStream(allocator, 100, false);
    stream->SetPosition(95);
    EXPECT_FALSE(stream->Write(ten.data(), 10));
    EXPECT_EQ(stream->GetPosition(), 100);
    EXPECT_EQ(stream->GetSize(), 100u);
    EXPECT_FALSE(stream->SetSize(50)); // not resizable: any other size is refused
    EXPECT_FALSE(stream->SetPosition(101));
    EXPECT_EQ(stream->GetPosition(), 100);
    stream->Release();
    EXPECT_EQ(allocator.live, 0);
}

TEST(QvIOMemoryStream, SeekingPastTheEndGrowsCapacityNotSize)
{
    QvIOTest::CountingAllocator allocator;
    MemoryStream* stream = makeStream(allocator, 100, true);
    std::memset(stream->GetData(), 0xCC, 100);
    EXPECT_TRUE(stream->SetPosition(200));
    EXPECT_EQ(stream->GetCapacity(), 201u);
    EXPECT_EQ(stream->GetSize(), 100u);
    uint8_t byte;
    EXPECT_EQ(stream->Read(&byte, 1), 0u);

    // Writing there makes the gap part of the data, and it reads as zero.
    const uint8_t mark = 0x55;
    EXPECT_TRUE(stream->Write(&mark, 1));
    EXPECT_EQ(stream->GetSize(), 201u);
    stream->SetPosition(100);
    std::vector<uint8_t> gap(101);
    EXPECT_EQ(stream->Read(gap.data(), 101), 101u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(gap[i], 0) << i;
    EXPECT_EQ(gap[100], 0x55);
    EXPECT_FALSE(stream->SetPosition(-1));
    stream->Release();
    EXPECT_EQ(allocator.live, 0);
}

TEST(QvIOMemoryStream, SharedBlocksFreeWithTheirLastUser)
{
    QvIOTest::CountingAllocator allocator;
    MemoryStream* first = makeStream(allocator, 16, false);
    std::memcpy(first->GetData(), "shared block....", 16);
    MemoryStream* second = new MemoryStream(*first);
    EXPECT_EQ(second->GetBlock(), first->GetBlock());
    first->Release();
    EXPECT_EQ(allocator.live, 2); // data and block object stay for the second stream
    char text[7] = {};
    EXPECT_EQ(second->Read(text, 6), 6u);
    EXPECT_STREQ(text, "shared");
    second->Release();
    EXPECT_EQ(allocator.live, 0);

    // Caller memory wrapped directly is never freed by the stream.
    uint8_t mine[8] = {1, 2, 3};
    MemoryStream* wrap = new MemoryStream(mine, 8, true, false, &allocator);
    EXPECT_EQ(wrap->GetData(), mine);
    wrap->Release();
    EXPECT_EQ(allocator.live, 0);
}

TEST(QvIOMemoryStream, FailedAllocationsLeaveTheStreamUsable)
{
    QvIOTest::CountingAllocator allocator;
    MemoryStream stream(nullptr, 0, false, true, &allocator);
    allocator.failAfter = 1; // the data succeeds, the block object fails
    EXPECT_FALSE(stream.SetData("abcd", 4, false, true));
    EXPECT_EQ(stream.GetBlock(), nullptr);
    EXPECT_EQ(stream.GetSize(), 0u);
    EXPECT_EQ(allocator.live, 0);
}

TEST(QvIOMemoryStream, Options)
{
    MemoryStream stream;
    EXPECT_EQ(stream.GetOption(MemoryStream::OptionResizable), 0.0f);
    stream.SetOption(MemoryStream::OptionGrowthIncrement, -5.0f);
    EXPECT_EQ(stream.GetOption(MemoryStream::OptionGrowthIncrement), 0.0f);
    stream.SetOption(MemoryStream::OptionGrowthIncrement, 7.9f);
    EXPECT_EQ(stream.GetOption(MemoryStream::OptionGrowthIncrement), 7.0f);
    EXPECT_EQ(stream.GetOption(99), 0.0f);
    EXPECT_EQ(stream.GetType(), 0x347223D2u);
}

TEST(QvIOSmallStreams, FixedMemoryBounds)
{
    uint8_t memory[8] = {};
    FixedMemoryStream stream(memory, 8);
    stream.SetPosition(6);
    const uint8_t four[4] = {9, 9, 9, 9};
    EXPECT_FALSE(stream.Write(four, 4));
    EXPECT_EQ(stream.GetPosition(), 8);
    EXPECT_EQ(memory[7], 9);

    uint8_t big[16] = {};
    FixedMemoryStream source(big, 16);
    source.SetSize(4);
    FixedMemoryStream copy(source);
    EXPECT_FALSE(copy.SetSize(5));
    copy.SetPosition(4);
    EXPECT_FALSE(copy.Write(four, 1));
    EXPECT_FALSE(stream.SetPosition(9));
    EXPECT_EQ(stream.GetPosition(), 8);
}

TEST(QvIOSmallStreams, ChildRegions)
{
    uint8_t memory[30];
    for (int i = 0; i < 30; ++i)
        memory[i] = uint8_t(i);
    FixedMemoryStream parent(memory, 30);
    ChildStream ok;
    EXPECT_TRUE(ok.Open(&parent, 10, 20));
    ChildStream tooLong;
    EXPECT_FALSE(tooLong.Open(&parent, 10, 21));
    ChildStream wraps;
    EXPECT_FALSE(wraps.Open(&parent, 10, 0xFFFFFFFFu));

    ChildStream child(&parent, 10, 20);
    EXPECT_TRUE(child.SetPosition(15));
    uint8_t out[50];
    EXPECT_EQ(child.Read(out, 50), 5u);
    EXPECT_EQ(out[0], 25);
    EXPECT_EQ(child.Read(out, 50), 0u);
    EXPECT_TRUE(child.SetPosition(0));
    const uint8_t bytes[30] = {};
    EXPECT_TRUE(child.Write(bytes, 30)); // only the 20 bytes of the region are written
    EXPECT_EQ(memory[29], 0);
    EXPECT_EQ(memory[9], 9);
    EXPECT_FALSE(child.SetPosition(21));
    EXPECT_TRUE(child.Close());
    EXPECT_EQ(child.Read(out, 1), 0xFFFFFFFFu);

    struct WriteOnly : NullStream
    {
        uint32_t GetAccessFlags() const override { return AccessWrite; }
        uint32_t GetSize() const override { return 100; }
    } writeOnly;
    ChildStream refused;
    EXPECT_FALSE(refused.Open(&writeOnly, 0, 10));
}

TEST(QvIOSmallStreams, NullStreamAnswers)
{
    NullStream null;
    uint8_t byte;
    EXPECT_EQ(null.Read(&byte, 100), 100u);
    EXPECT_EQ(null.GetAvailable(), 0x0FFFFFFFu);
    EXPECT_TRUE(null.Write(&byte, 5));
    EXPECT_EQ(null.GetSize(), 0u);
}

TEST(QvIOSmallStreams, StandardLibraryAdapter)
{
    std::istringstream input("hello world");
    std::ostringstream output;
    StdStreamAdapter adapter(&input, &output);
    EXPECT_EQ(adapter.GetAccessFlags(), 3u);
    EXPECT_EQ(adapter.GetSize(), 11u);
    char text[6] = {};
    EXPECT_EQ(adapter.Read(text, 5), 5u);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(adapter.GetPosition(PositionBegin), 5);
    EXPECT_EQ(adapter.GetPosition(PositionEnd), -6);
    EXPECT_EQ(adapter.GetAvailable(), 6u);
    EXPECT_TRUE(adapter.SetPosition(-5, PositionEnd));
    EXPECT_EQ(adapter.Read(text, 5), 5u);
    EXPECT_STREQ(text, "world");
    EXPECT_EQ(adapter.Read(text, 5), 0u); // at the end
    adapter.ClearErrors(true, false);
    EXPECT_TRUE(adapter.Write("abc", 3));
    EXPECT_EQ(output.str(), "abc");
    EXPECT_TRUE(adapter.SetOutputPosition(1));
    EXPECT_TRUE(adapter.Write("X", 1));
    EXPECT_EQ(output.str(), "aXc");
    StdStreamAdapter empty;
    EXPECT_EQ(empty.GetSize(), 0xFFFFFFFFu);
    EXPECT_FALSE(empty.Write("a", 1));
}
