// Resource requests: handle layouts, ids and their wrap, the signed 16-bit done test, FIFO
// completion, picking order, cancellation, results collected once, the bundle-chunk read index,
// and waits that step the pipelines themselves before the loader has started.
#include "Engine/Core/Resource/ResourceManager.h"

#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Memory/QuitFlag.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace km
{
namespace
{

class OwningSuperBundles final : public SuperBundleManager
{
public:
    uint32_t getChunkOwnerValue(const Guid& id) override { return id.data4[7] == 0xEE ? 2 : 0; }
    void registerSuperBundleName(const char*) override {}
    bool hasSuperBundleName(const char*) override { return false; }
};

ChunkId chunkOf(uint32_t word, uint8_t last = 0)
{
    ChunkId id{};
    std::memcpy(id.bytes, &word, 4);
    id.bytes[15] = last;
    return id;
}

// Completes (as its flags say) whatever the pipelines pick, one request per call.
void completePicked(ResourceManager* manager, void* user)
{
    auto* calls = static_cast<std::atomic<int>*>(user);
    calls->fetch_add(1);
    for (uint32_t p = 0; p < 2; ++p)
        while (ResourceRequest* request = manager->requests(p).pick())
            if (!manager->requests(p).complete(request))
                break;
}

class Requests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setSuperBundleManager(&superBundles);
        manager = std::make_unique<ResourceManager>(nullptr, "test");
        // These tests carry requests out themselves.
        manager->setPipelineStepper(nullptr, nullptr);
    }
    void TearDown() override
    {
        manager.reset();
        setSuperBundleManager(nullptr);
        g_quitFlag.store(0);
    }

    OwningSuperBundles superBundles;
    std::unique_ptr<ResourceManager> manager;
};

} // namespace

TEST_F(Requests, HandleLayoutsAndTheFirstId)
{
    const char* names[] = {"levels/one", nullptr};
    uint32_t load = 0, high = 0, unload = 0, read = 0;
    manager->requestLoad(&load, 3, names, 2, nullptr, 0, false);
    manager->requestLoad(&high, 3, names, 1, nullptr, 0, true);
    manager->requestUnload(&unload, 5);
    EXPECT_EQ(load, 0x1000000u | 0xF801u);
    EXPECT_EQ(high, 0x1100000u | 0xF802u);
    EXPECT_EQ(unload, 0x1000000u | 0xF803u);
    EXPECT_EQ(manager->outstandingLoads(), 2);
    char buffer[16];
    manager->requestRead(&read, chunkOf(7), buffer, 5, 10, 1, 0, "label", "name");
    EXPECT_EQ(read, 0x2000000u | 1u << 20 | 1u << 16 | 0xF801u);

    // A chunk no mounted super-bundle lists gives handle 0 and queues nothing.
    uint32_t none = 99;
    manager->requestRead(&none, chunkOf(8, 0xEE), buffer, 0, 4, 0, 0, nullptr, nullptr);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(manager->requests(1).pendingCount(), 1u);

    // Bundle-chunk reads with no bundle being loaded.
    ReadRange range{buffer, 0, 4, 1, 4};
    manager->requestReadRanges(&none, chunkOf(9), 1, &range, 0, 2, nullptr, nullptr);
    EXPECT_EQ(none, kRefusedChunkReadHandle);
    manager->requestRead(&none, chunkOf(9), buffer, 0, 4, 0, 2, nullptr, nullptr);
    EXPECT_EQ(handleFamily(none), 2u); // the ordinary path
}

TEST_F(Requests, IdsWrapAndTheDoneTestIsSigned16Bit)
{
    RequestQueue& queue = manager->requests(0);
    std::vector<ResourceRequest*> made;
    for (uint32_t i = 0; i < 2046; ++i)
        made.push_back(queue.queueUnload(1));
    EXPECT_EQ(made.front()->id, 0xF801);
    EXPECT_EQ(made.back()->id, 0xFFFE);
    ResourceRequest* last = queue.queueUnload(1); // the 2,047th
    EXPECT_EQ(last->id, 0xFFFF);
    ResourceRequest* wrapped = queue.queueUnload(1);
    EXPECT_EQ(wrapped->id, 0);

    // Complete everything up to the one before the wrap.
    for (ResourceRequest* request : made)
    {
        const uint16_t id = request->id;
        EXPECT_EQ(queue.pick(), request);
        ASSERT_TRUE(queue.complete(request)); // frees the record
        queue.collect(0, id);
    }
    EXPECT_FALSE(queue.isDone(0, 0xFFFF));
    EXPECT_FALSE(queue.isDone(0, 0));
    EXPECT_TRUE(queue.isDone(0, 0xFFFE)); // behind the front
    ASSERT_TRUE(queue.complete(queue.pick()));
    // The front (id 0) has moved past 0xFFFF: done by the signed difference.
    EXPECT_TRUE(queue.isDone(0, 0xFFFF));
    EXPECT_FALSE(queue.isDone(0, 0));
    EXPECT_TRUE(queue.collect(0, 0xFFFF));
    EXPECT_FALSE(queue.collect(0, 0xFFFF)); // collected once
    ASSERT_TRUE(queue.complete(queue.pick()));
    EXPECT_TRUE(queue.isDone(0, 0));
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_EQ(queue.requestCount(), 2048u);
}

TEST_F(Requests, CompletionFollowsTheFifoAndHighPriorityIsPickedFirst)
{
    RequestQueue& queue = manager->requests(0);
    ResourceRequest* normal[3];
    for (ResourceRequest*& r : normal)
        r = queue.queueLoad(3, nullptr, 0, nullptr, 0, 0);
    ResourceRequest* high1 = queue.queueLoad(3, nullptr, 0, nullptr, 0, 1);
    ResourceRequest* high2 = queue.queueLoad(3, nullptr, 0, nullptr, 0, 1);

    EXPECT_FALSE(queue.complete(normal[1])); // not at the front: refused
    EXPECT_EQ(queue.pendingCount(), 5u);

    EXPECT_EQ(queue.pick(), high1);
    EXPECT_EQ(queue.pick(), high1); // left as the handover request
    normal[2]->flags |= RequestFlag_Cancelled;
    const uint16_t ids[] = {normal[0]->id, normal[1]->id, normal[2]->id, high1->id, high2->id};
    ASSERT_TRUE(queue.complete(high1));
    EXPECT_EQ(queue.pick(), high2);
    ASSERT_TRUE(queue.complete(high2));
    EXPECT_EQ(queue.pick(), normal[0]);
    ASSERT_TRUE(queue.complete(normal[0]));
    EXPECT_EQ(queue.pick(), normal[1]);
    ASSERT_TRUE(queue.complete(normal[1]));
    EXPECT_EQ(queue.pick(), normal[2]);
    ASSERT_TRUE(queue.complete(normal[2]));
    EXPECT_EQ(queue.pick(), nullptr);

    EXPECT_TRUE(queue.collect(1, ids[3]));
    EXPECT_TRUE(queue.collect(1, ids[4]));
    EXPECT_TRUE(queue.collect(0, ids[0]));
    EXPECT_TRUE(queue.collect(0, ids[1]));
    EXPECT_FALSE(queue.collect(0, ids[2])); // cancelled: failed
    EXPECT_EQ(queue.statusEntries(), 0u);
}

TEST_F(Requests, CancelReadTouchesOnlyQueuedReads)
{
    char buffer[8];
    uint32_t a = 0, b = 0, load = 0;
    manager->requestRead(&a, chunkOf(1), buffer, 0, 8, 0, 0, nullptr, nullptr);
    manager->requestRead(&b, chunkOf(2), buffer, 0, 8, 0, 0, nullptr, nullptr);
    manager->requestLoad(&load, 3, nullptr, 0, nullptr, 0, false);
    RequestQueue& reads = manager->requests(1);
    ResourceRequest* first = reads.pick(); // a is in progress now
    ASSERT_NE(first, nullptr);

    manager->cancelRead(a); // started: unchanged
    manager->cancelRead(b);
    manager->cancelRead(load); // not a read handle
    manager->cancelRead(0);
    manager->cancelRead(0x4000000u);
    EXPECT_EQ(first->flags & RequestFlag_Cancelled, 0);
    ASSERT_TRUE(reads.complete(first));
    ResourceRequest* second = reads.pick();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->flags & RequestFlag_Cancelled, 0);
    ASSERT_TRUE(reads.complete(second));
    EXPECT_TRUE(manager->waitUntilLoaded(a));
    EXPECT_FALSE(manager->waitUntilLoaded(b)); // cancelled reads complete as failed
    ResourceRequest* queuedLoad = manager->requests(0).pick();
    EXPECT_EQ(queuedLoad->flags & RequestFlag_Cancelled, 0);
}

TEST_F(Requests, ReadRequestsCopyTheirRanges)
{
    ReadRange ranges[2] = {{nullptr, 10, 4, 3, 8}, {nullptr, 40, 2, 1, 2}};
    uint32_t handle = 0;
    manager->requestReadRanges(&handle, chunkOf(3, 1), 2, ranges, 0, 0, nullptr, nullptr);
    ranges[0].sourceOffset = 999;
    ResourceRequest* request = manager->requests(1).pick();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->kind, uint32_t(RequestKind_Read));
    EXPECT_EQ(request->compartment, 216);
    ASSERT_EQ(request->rangeCount, 2u);
    EXPECT_EQ(request->ranges[0].sourceOffset, 10u);
    EXPECT_EQ(request->chunk->bytes[15], 1);
}

TEST_F(Requests, WaitsStepThePipelinesUntilTheLoaderStarts)
{
    std::atomic<int> calls{0};
    manager->setPipelineStepper(completePicked, &calls);
    uint32_t handle = 0;
    const char* names[] = {"a"};
    manager->requestLoad(&handle, 3, names, 1, nullptr, 0, false);
    EXPECT_TRUE(manager->waitLoad(handle));
    EXPECT_EQ(manager->outstandingLoads(), 0);
    EXPECT_GE(calls.load(), 1);

    // Once the loader runs, only it steps: a wait does not.
    manager->setLoaderStarted();
    manager->requestUnload(&handle, 5);
    const int before = calls.load();
    EXPECT_FALSE(manager->isRequestDone(handle));
    EXPECT_EQ(calls.load(), before);

    // While the engine quits waits answer false, unloads give handle 0.
    g_quitFlag.store(1);
    EXPECT_FALSE(manager->waitRequest(handle));
    uint32_t unload = 7;
    manager->requestUnload(&unload, 5);
    EXPECT_EQ(unload, 0u);
    EXPECT_FALSE(manager->waitUntilLoaded(handle));
}

TEST_F(Requests, TwoEarlyWaitersStepOneAtATime)
{
    struct Guard
    {
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::atomic<int> calls{0};
    } guard;
    manager->setPipelineStepper(
        [](ResourceManager* m, void* user)
        {
            auto* g = static_cast<Guard*>(user);
            if (g->inside.fetch_add(1) != 0)
                g->overlaps.fetch_add(1);
            std::atomic<int> calls{0};
            completePicked(m, &calls);
            g->calls.fetch_add(1);
            g->inside.fetch_sub(1);
        },
        &guard);
    std::vector<uint32_t> handles(40);
    const char* names[] = {"x"};
    for (uint32_t& h : handles)
        manager->requestLoad(&h, 3, names, 1, nullptr, 0, false);
    std::atomic<int> succeeded{0};
    auto waiter = [&](uint32_t from)
    {
        for (uint32_t i = from; i < handles.size(); i += 2)
            if (manager->waitLoad(handles[i]))
                succeeded.fetch_add(1);
    };
    std::thread one(waiter, 0), two(waiter, 1);
    one.join();
    two.join();
    EXPECT_EQ(succeeded.load(), 40);
    EXPECT_EQ(guard.overlaps.load(), 0);
    EXPECT_EQ(manager->outstandingLoads(), 0);
}

TEST_F(Requests, BundleChunkReadsFindTheirChunkAndMarkCompletion)
{
    BundleChunkReads& reads = manager->chunkReads();
    std::vector<BundleChunkRecord> chunks(40);
    for (uint32_t i = 0; i < chunks.size(); ++i)
    {
        // Many share their low bits, so the probes step on.
        chunks[i].id = chunkOf(i * 64 + 5, uint8_t(i));
        chunks[i].rangeStart = 0;
        chunks[i].rangeEnd = 100;
    }
    ASSERT_TRUE(reads.begin(chunks.data(), uint32_t(chunks.size())));
    EXPECT_EQ(reads.tableSize(), 64u);
    for (uint32_t i = 0; i < chunks.size(); ++i)
        EXPECT_EQ(reads.find(chunks[i].id), int32_t(i));
    EXPECT_EQ(reads.find(chunkOf(5, 0xAB)), -1); // absent, probes bounded
    BundleChunkReads small(&g_defaultAllocator);
    BundleChunkRecord one{chunkOf(1), 0, 10, 0};
    ASSERT_TRUE(small.begin(&one, 1));
    EXPECT_EQ(small.tableSize(), 16u);

    char buffer[32];
    uint32_t handle = 0;
    manager->requestRead(&handle, chunks[7].id, buffer, 0, 8, 0, 2, nullptr, nullptr);
    EXPECT_EQ(handle, 0x4000000u);
    ReadRange two[2] = {{buffer, 8, 4, 1, 4}, {buffer + 4, 16, 4, 1, 4}};
    manager->requestReadRanges(&handle, chunks[2].id, 2, two, 0, 2, nullptr, nullptr);
    EXPECT_EQ(handle, 0x4000001u);
    manager->requestReadRanges(&handle, chunkOf(3, 0x77), 1, two, 0, 2, nullptr, nullptr);
    EXPECT_EQ(handle, kRefusedChunkReadHandle);

    EXPECT_FALSE(manager->isLoaded(0x4000000u));
    reads.sortByChunk();
    EXPECT_EQ(reads.ranges()[0].chunkIndex, 2);
    reads.markBelow(3); // chunk 2 streamed past
    EXPECT_TRUE(manager->isLoaded(0x4000001u));
    EXPECT_TRUE(manager->isLoaded(0x4000002u));
    EXPECT_FALSE(manager->isLoaded(0x4000000u));
    reads.markBelow(8);
    EXPECT_TRUE(manager->isLoaded(0x4000000u));
    EXPECT_TRUE(manager->waitUntilLoaded(0x4000000u));
    reads.end(); // the bitmap belongs to the load
    EXPECT_FALSE(manager->isLoaded(0x4000000u));
}

TEST_F(Requests, TheChunkRangeListRefusesWhatWouldPassItsCapacity)
{
    BundleChunkReads& reads = manager->chunkReads();
    // Four chunks: each chunk's reads must fit in one read list.
    BundleChunkRecord chunks[4] = {{chunkOf(1), 0, 10, 0},
                                   {chunkOf(2), 0, 10, 0},
                                   {chunkOf(3), 0, 10, 0},
                                   {chunkOf(4), 0, 10, 0}};
    ASSERT_TRUE(reads.begin(chunks, 4));
    std::vector<ReadRange> ranges(kMaxChunkRanges / 4, ReadRange{nullptr, 0, 1, 1, 1});
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(reads.add(chunks[i].id, ranges.data(), uint32_t(ranges.size())),
                  0x4000000u | (i * kMaxChunkRanges / 4));
    EXPECT_EQ(reads.add(chunks[3].id, ranges.data(), uint32_t(ranges.size()) - 1),
              0x4000000u | (3 * kMaxChunkRanges / 4));
    EXPECT_EQ(reads.add(chunks[3].id, ranges.data(), 2), kRefusedChunkReadHandle);
    EXPECT_EQ(reads.rangeCount(), kMaxChunkRanges - 1);
    EXPECT_EQ(reads.add(chunks[3].id, ranges.data(), 1), 0x4000000u | (kMaxChunkRanges - 1));
    EXPECT_EQ(reads.add(chunks[3].id, ranges.data(), 1), kRefusedChunkReadHandle);
}

// A chunk is streamed once, so its reads must fit in one read list of 5,600 items: blocks
// spaced apart count one each, blocks one after the other in both places once per range.
TEST_F(Requests, AChunksReadsMustFitOneReadList)
{
    BundleChunkReads& reads = manager->chunkReads();
    BundleChunkRecord chunks[2] = {{chunkOf(1), 0, 10, 0}, {chunkOf(2), 0, 10, 0}};
    ASSERT_TRUE(reads.begin(chunks, 2));
    const ReadRange spaced{nullptr, 0, 4, kMaxReadItems - 10, 8};
    const ReadRange packed{nullptr, 0, 4, 1000000, 4};
    EXPECT_EQ(reads.add(chunks[0].id, &spaced, 1), 0x4000000u);
    EXPECT_EQ(reads.add(chunks[0].id, &spaced, 1), kRefusedChunkReadHandle);
    const std::vector<ReadRange> ten(10, packed);
    EXPECT_EQ(reads.add(chunks[0].id, ten.data(), 10), 0x4000001u);
    EXPECT_EQ(reads.add(chunks[0].id, &packed, 1), kRefusedChunkReadHandle);
    // The other chunk has its own count; a refused read takes nothing.
    const ReadRange tooMany{nullptr, 0, 4, kMaxReadItems + 1, 8};
    EXPECT_EQ(reads.add(chunks[1].id, &tooMany, 1), kRefusedChunkReadHandle);
    EXPECT_EQ(reads.add(chunks[1].id, &spaced, 1), 0x4000000u | 11);
    EXPECT_EQ(reads.rangeCount(), 12u);
}

} // namespace km
