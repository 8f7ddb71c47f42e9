#include "External/Qv/zwcore/Stream.h"
#include "TestSupport.h"

#include <chrono>

using namespace zw::core::filesystem;
using ZwTest::ManagerTest;

namespace
{

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(i * 13 + i / 256);
    return out;
}

bool waitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Takes every packet the reader has, releasing each; answers their sizes and appends the bytes.
std::vector<uint32_t> drain(StreamReader* reader, std::vector<uint8_t>* bytes = nullptr)
{
    std::vector<uint32_t> sizes;
    while (Packet* packet = Stream::getPacket(reader))
    {
        sizes.push_back(packet->size);
        if (bytes)
            bytes->insert(bytes->end(), packet->data, packet->data + packet->size);
        Stream::releasePacket(reader, packet);
    }
    return sizes;
}

class StreamTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        driver = addMemoryDevice();
    }
    ZwTest::MemoryDriver* driver = nullptr;
    std::vector<uint8_t> ring = std::vector<uint8_t>(100000);
};

} // namespace

TEST(ZwStream, GranularityFollowsTheRing)
{
    EXPECT_EQ(Stream::defaultGranularity(100000), 18432u);
    EXPECT_EQ(Stream::defaultGranularity(614400), 102400u);
}

TEST_F(StreamTest, DefaultParserCutsPacketsAndALastOne)
{
    driver->files["mem:f"] = pattern(5000);
    for (const bool dropTail : {false, true})
    {
        StreamReader* reader = Stream::create(6, ring.data(), uint32_t(ring.size()));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(Stream::getGranularity(reader), 18432u);
        EXPECT_EQ(Stream::getPacket(reader), nullptr); // nothing pending
        const uint32_t source =
            Stream::queueFile(reader, "mem:f", 0, nullptr, nullptr, dropTail ? 2u : 0u);
        ASSERT_NE(source, 0u);
        ASSERT_TRUE(waitUntil([&] { return Stream::getState(reader) == Stream::Idle; }));
        EXPECT_EQ(Stream::getCurrentSourceSize(reader), 5000u);
        EXPECT_EQ(Stream::getSourceOfNextPacket(reader), source);
        std::vector<uint8_t> bytes;
        const std::vector<uint32_t> sizes = drain(reader, &bytes);
        if (dropTail)
            EXPECT_EQ(sizes, (std::vector<uint32_t>{2048, 2048}));
        else
        {
            EXPECT_EQ(sizes, (std::vector<uint32_t>{2048, 2048, 904}));
            EXPECT_EQ(bytes, pattern(5000));
        }
        EXPECT_TRUE(Stream::isIdle(reader));
        Stream::destroy(reader);
    }
}

TEST_F(StreamTest, SlotsRunOutAndStaleHandlesAreRefused)
{
    StreamReader* reader = Stream::create(6, ring.data(), uint32_t(ring.size()));
    const std::vector<uint8_t> block = pattern(100);
    uint32_t handles[6];
    for (uint32_t& handle : handles)
    {
        handle = Stream::queueMemory(reader, block.data(), 100);
        ASSERT_NE(handle, 0u);
    }
    // Each block became one packet still in the ring, so no slot is free.
    EXPECT_EQ(Stream::queueMemory(reader, block.data(), 100), 0u);
    EXPECT_EQ(Stream::getPendingBytes(reader), 600u);
    EXPECT_EQ(drain(reader), std::vector<uint32_t>(6, 100));

    // Once the data left the ring the slots are free again, under new handles.
    const uint32_t fresh = Stream::queueMemory(reader, block.data(), 100);
    ASSERT_NE(fresh, 0u);
    uint32_t reused = 0;
    for (uint32_t handle : handles)
        if ((handle & 0xFF) == (fresh & 0xFF))
            reused = handle;
    ASSERT_NE(reused, 0u);
    EXPECT_EQ(Stream::getSourceState(reader, reused), 0);
    Stream::cancelSource(reader, reused); // stale: ignored
    EXPECT_EQ(Stream::getPendingBytes(reader), 100u);
    drain(reader);
    Stream::destroy(reader);
}

TEST_F(StreamTest, AFullRingResumesWhenPacketsAreReleased)
{
    driver->files["mem:big"] = pattern(100000);
    std::vector<uint8_t> small(16384);
    StreamReader* reader = Stream::create(2, small.data(), uint32_t(small.size()));
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(Stream::queueFile(reader, "mem:big"), 0u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(waitUntil(
        [&]
        {
            drain(reader, &bytes);
            return Stream::getState(reader) == Stream::Idle && Stream::getPendingBytes(reader) == 0;
        }));
    drain(reader, &bytes);
    EXPECT_EQ(bytes.size(), 100000u);
    EXPECT_TRUE(bytes == pattern(100000));
    Stream::destroy(reader);
}

TEST_F(StreamTest, ConsumersRoutePacketsToTheirReaders)
{
    // Packets of 10 bytes; the first byte's parity picks the consumer (and so the reader).
    auto parser = [](const uint8_t* bytes, uint32_t available, uint32_t, void*, ConsumerFunction,
                     void* consumerContext, uint32_t* outSize) -> int32_t
    {
        if (available < 10)
            return 0;
        if (uintptr_t(consumerContext) != bytes[0] % 2)
            return 0;
        *outSize = 10;
        return 1;
    };
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i / 10);
    StreamReader* first = Stream::create(4, ring.data(), uint32_t(ring.size()), 0, parser);
    StreamReader* second = Stream::addReader(first);
    EXPECT_EQ(Stream::getReaderNumber(second), 2u);
    EXPECT_TRUE(Stream::addCallback(first, nullptr, reinterpret_cast<void*>(0)));
    EXPECT_TRUE(Stream::addCallback(second, nullptr, reinterpret_cast<void*>(1)));
    ASSERT_NE(Stream::queueMemory(first, data.data(), 100), 0u);
    std::vector<uint8_t> even, odd;
    EXPECT_EQ(drain(first, &even).size(), 5u);
    EXPECT_EQ(drain(second, &odd).size(), 5u);
    for (size_t i = 0; i < even.size(); i += 10)
        EXPECT_EQ(even[i] % 2, 0);
    for (size_t i = 0; i < odd.size(); i += 10)
        EXPECT_EQ(odd[i] % 2, 1);
    Stream::destroy(first);
}

TEST_F(StreamTest, CancelAndDestroyLeaveNoWorkerActivity)
{
    driver->files["mem:big"] = pattern(400000);
    std::vector<uint8_t> small(16384);
    StreamReader* reader = Stream::create(3, small.data(), uint32_t(small.size()));
    const uint32_t first = Stream::queueFile(reader, "mem:big");
    const uint32_t second = Stream::queueFile(reader, "mem:big", 100);
    ASSERT_NE(second, 0u);
    ASSERT_TRUE(waitUntil([&] { return Stream::getPendingBytes(reader) > 0; }));
    Stream::cancelSource(reader, second);
    EXPECT_EQ(Stream::getSourceState(reader, second), 0); // a queued source goes back at once
    Packet* taken = Stream::getPacket(reader);
    ASSERT_NE(taken, nullptr);
    Stream::cancelAll(reader);
    EXPECT_EQ(Stream::getPendingBytes(reader), 0u);
    EXPECT_EQ(Stream::getBufferedBytes(reader), 0u);
    Stream::releasePacket(reader, taken);
    Stream::destroy(reader);
    driver->takeLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(driver->takeLog().empty());
    (void)first;
}

TEST_F(StreamTest, StreamsOverDriveFiles)
{
    // Several streams at once on the drive device and a memory device, destroyed mid-read.
    driver->files["mem:big"] = pattern(300000);
    std::vector<std::vector<uint8_t>> rings(4, std::vector<uint8_t>(32768));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 5; ++round)
                {
                    StreamReader* reader =
                        Stream::create(4, rings[t].data(), uint32_t(rings[t].size()));
                    Stream::queueFile(reader, "mem:big", uint64_t(round) * 1001);
                    for (int i = 0; i < 3 + round; ++i)
                    {
                        if (Packet* packet = Stream::getPacket(reader))
                            Stream::releasePacket(reader, packet);
                        std::this_thread::yield();
                    }
                    Stream::destroy(reader);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
}

TEST_F(StreamTest, TakenPacketsSurviveCancelAll)
{
    driver->files["mem:f"] = pattern(20000);
    StreamReader* reader = Stream::create(4, ring.data(), uint32_t(ring.size()));
    ASSERT_NE(Stream::queueFile(reader, "mem:f"), 0u);
    ASSERT_TRUE(waitUntil([&] { return Stream::getState(reader) == Stream::Idle; }));
    Packet* taken = Stream::getPacket(reader);
    ASSERT_NE(taken, nullptr);
    Stream::cancelAll(reader);
    // A new source fills the ring again; the taken packet's record and bytes stay valid.
    const std::vector<uint8_t> block = pattern(5000);
    ASSERT_NE(Stream::queueMemory(reader, block.data(), 5000), 0u);
    EXPECT_EQ(taken->state, Packet::Taken);
    EXPECT_EQ(taken->size, 2048u);
    EXPECT_TRUE(std::equal(taken->data, taken->data + 2048, pattern(20000).begin()));
    Stream::releasePacket(reader, taken);
    drain(reader);
    Stream::destroy(reader);
}
