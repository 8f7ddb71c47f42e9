// The pipelines over bundles and chunks in a memory file system: the state order per bundle
// name, both partition kinds, resources and disabled types, chunk reads attached to a bundle,
// missing bundles, bundle mode around a run of loads, unloads and chunk-file reads.
#include "Engine/Core/Resource/ResourceLoader.h"

#include "BundleWriter.h"
#include "Engine/Core/FileSystem/MemoryFileSystem.h"
#include "Engine/Core/FileSystem/SuperBundleManager.h"
#include "Engine/Core/FileSystem/VirtualFileSystem.h"
#include "Engine/Core/Jobs/JobScheduler.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Core/Stream/Stream.h"
#include "Engine/Core/Text/Guid.h"
#include "Engine/Core/Text/TextUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace km
{
namespace
{

class OwnedChunks final : public SuperBundleManager
{
public:
    uint32_t getChunkOwnerValue(const Guid&) override { return 0; }
    void registerSuperBundleName(const char*) override {}
    bool hasSuperBundleName(const char*) override { return false; }
};

std::string readAll(Stream& stream)
{
    std::string out(stream.remaining(), '\0');
    if (!out.empty())
        stream.read(out.data(), out.size());
    return out;
}

class RecordingTarget final : public CompartmentLoad
{
public:
    void takeExtraWords(const uint32_t*, uint32_t count) override
    {
        events.push_back("extra " + std::to_string(count));
    }
    void announceBundle(const char* name) override
    {
        events.push_back(std::string("bundle ") + name);
    }
    void acceptHeader(const BundleView& view) override
    {
        events.push_back("header " + std::to_string(view.chunkCount));
        if (onHeader)
            onHeader(view);
    }
    bool loadPartition(const char* name, Stream& stream, const uint8_t*, bool whole) override
    {
        partitions.push_back(readAll(stream));
        events.push_back(std::string(whole ? "dbx " : "ebx ") + name);
        return true;
    }
    void loadResource(ResourceProvider*, const char* name, uint32_t, const uint8_t* meta,
                      Stream& stream, uint32_t size, const uint8_t*) override
    {
        streamNames.push_back(stream.getName());
        resources.push_back(readAll(stream));
        events.push_back(std::string("res ") + name + " " + std::to_string(size) + " " +
                         std::to_string(meta[0]));
    }
    bool beginStreamedPartition(const char* name, uint32_t size, const uint8_t*) override
    {
        events.push_back(std::string("ebx ") + name);
        streamed.clear();
        streamedSize = size;
        return !skipStreamed;
    }
    bool feedStreamedPartition(const void* data, uint32_t size) override
    {
        pieces.push_back(size);
        streamed.append(static_cast<const char*>(data), size);
        return refuseAfter == 0 || streamed.size() < refuseAfter;
    }
    void endStreamedPartition(bool failed) override
    {
        if (failed)
            events.push_back("failed");
        EXPECT_TRUE(failed || streamed.size() == streamedSize);
        partitions.push_back(streamed);
    }
    void createEntries(ResourceProvider*, uint32_t count, const char* const* names,
                       ResourceHandle** entries) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            entryNames.push_back(names[i]);
            entries[i] = reinterpret_cast<ResourceHandle*>(uintptr_t(entryNames.size()));
        }
    }
    void takeResources(uint32_t count, ResourceHandle* const* entries,
                       ResourceObject* const* objects) override
    {
        events.push_back("take " + std::to_string(count));
        for (uint32_t i = 0; i < count; ++i)
            taken.emplace_back(uintptr_t(entries[i]), objects[i]);
    }
    void setChunkMetadata(const void*, uint32_t size) override
    {
        events.push_back("meta " + std::to_string(size));
    }
    void startSync(uint32_t op) override { events.push_back("sync " + std::to_string(op)); }
    bool pollSync(uint32_t) override { return true; }
    void finishSync(uint32_t op) override { events.push_back("done " + std::to_string(op)); }
    void bundleEnd() override { events.push_back("bundleEnd"); }
    void loadEnd() override { events.push_back("loadEnd"); }

    std::vector<std::string> events;
    std::vector<std::string> partitions;
    std::vector<std::string> resources;
    std::vector<std::string> entryNames;
    std::vector<std::string> streamNames;
    std::string streamed;
    uint32_t streamedSize = 0;
    std::vector<uint32_t> pieces;
    bool skipStreamed = false;
    size_t refuseAfter = 0;
    std::vector<std::pair<uintptr_t, ResourceObject*>> taken;
    std::function<void(const BundleView&)> onHeader;
};

// Wants every resource whole in a plain buffer and keeps the bytes that arrived.
class NamedProvider final : public ResourceProvider
{
public:
    NamedProvider() : ResourceProvider(0) {}
    void post(const ProviderRequest&) override {}
    const ResourceTypeRecord* typeTable(uint32_t* count) override
    {
        *count = 2;
        return records;
    }
    uint32_t fillReadItems(const ResourceBatch& batch, ResourceReadItem* items,
                           uint32_t room) override
    {
        return fillPlainBuffers(batch, items, room);
    }
    void finish(const ResourceBatch& batch, const ResourceReadItem* items, uint32_t count,
                ResourceHandle* const*, ResourceObject** out) override
    {
        batches.push_back(batch.count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const auto* bytes = static_cast<const uint8_t*>(items[i].destination);
            received.emplace_back(bytes, bytes + items[i].size);
            meta.push_back(batch.metadata[items[i].entry * 16]);
            names.push_back(batch.names[items[i].entry]);
            batch.allocator->free(items[i].destination);
            out[items[i].entry] = nullptr;
        }
    }
    ResourceTypeRecord records[2] = {{nullptr, "Texture", 1, 0, 1}, {nullptr, "Mesh", 1, 0, 1}};
    std::vector<std::string> received;
    std::vector<uint8_t> meta;
    std::vector<std::string> names;
    std::vector<uint32_t> batches;
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(seed * 31 + i * 7 + (i >> 9));
    return out;
}

std::string text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

test::TestChunk makeChunk(uint32_t word, bool compressed, size_t size)
{
    test::TestChunk c{};
    std::memcpy(c.guid, &word, 4);
    c.guid[9] = 0x42;
    c.guid[15] = compressed ? 1 : 0;
    c.data = pattern(size, uint8_t(word));
    return c;
}

ChunkId idOf(const test::TestChunk& c)
{
    ChunkId id;
    std::memcpy(id.bytes, c.guid, 16);
    return id;
}

class Loader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setSuperBundleManager(&superBundles);
        vfs = std::make_unique<VirtualFileSystem>(&g_defaultAllocator);
        vfs->mount(&bundles, "/bundles");
        vfs->mount(&chunks, "/chunks");
        manager = std::make_unique<ResourceManager>(nullptr, "test");
        loader = std::make_unique<ResourceLoader>(
            manager.get(), vfs.get(),
            [](int32_t slot, void* user) -> CompartmentLoad*
            { return slot == 216 ? nullptr : &static_cast<Loader*>(user)->target; },
            this);
        loader->setStateListener([](uint32_t pipe, uint32_t state, void* user)
                                 { static_cast<Loader*>(user)->states[pipe].push_back(state); },
                                 this);
    }
    void TearDown() override
    {
        loader.reset();
        manager.reset();
        vfs->unmount("/bundles");
        vfs->unmount("/chunks");
        setSuperBundleManager(nullptr);
    }

    void write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::unique_ptr<Stream> s(vfs->open(kBcfWriteFile, path.c_str()));
        ASSERT_TRUE(s) << path;
        ASSERT_EQ(s->write(bytes.data(), bytes.size()), 0);
    }
    void writeBundle(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        write("/bundles/win32/" + name, bytes);
    }
    void writeChunk(const test::TestChunk& c)
    {
        Guid guid;
        std::memcpy(&guid, c.guid, 16);
        char t[64];
        Guid::toString(guid, t);
        write(std::string("/chunks/") + t,
              (c.guid[15] & 1) ? test::compressBlocks(c.data) : c.data);
    }
    bool load(std::vector<const char*> names)
    {
        uint32_t handle = 0;
        manager->requestLoad(&handle, 3, names.data(), uint32_t(names.size()), nullptr, 0, false);
        return manager->waitLoad(handle);
    }

    OwnedChunks superBundles;
    MemoryFileSystem bundles{&g_defaultAllocator};
    MemoryFileSystem chunks{&g_defaultAllocator};
    std::unique_ptr<VirtualFileSystem> vfs;
    std::unique_ptr<ResourceManager> manager;
    std::unique_ptr<ResourceLoader> loader;
    RecordingTarget target;
    std::vector<uint32_t> states[2];
};

} // namespace

TEST_F(Loader, AStreamedBundleWalksTheStatesInOrder)
{
    NamedProvider provider;
    manager->registerNamedResources(&provider);
    const auto part = pattern(300, 1);
    writeBundle("level",
                test::writeBundle({{"p/one", part}},
                                  {{"t/a", pattern(70000, 2), hashStringNoCase("Texture")}},
                                  {makeChunk(0x100, false, 64)}, false));
    ResourceCompartment* during = nullptr;
    target.onHeader = [&](const BundleView&) { during = manager->loadingCompartment(); };
    ASSERT_TRUE(load({"level"}));
    EXPECT_EQ(during, manager->compartment(3));
    EXPECT_EQ(manager->loadingCompartment(), nullptr);
    const std::vector<std::string> expected = {"extra 0", "bundle level", "header 1", "ebx p/one",
                                               "take 1",  "sync 1",       "done 1",   "sync 2",
                                               "done 2",  "bundleEnd",    "loadEnd"};
    EXPECT_EQ(target.events, expected);
    ASSERT_EQ(target.partitions.size(), 1u);
    EXPECT_EQ(target.partitions[0], text(part));
    // The provider was given the resource's bytes and metadata.
    ASSERT_EQ(provider.received.size(), 1u);
    EXPECT_EQ(provider.received[0], text(pattern(70000, 2)));
    EXPECT_EQ(provider.meta[0], 160);
    EXPECT_EQ(provider.names[0], "t/a");
    EXPECT_EQ(target.entryNames, std::vector<std::string>{"t/a"});
    const std::vector<uint32_t> order = {1,  3,  5,  8,  9,  8,  10, 11, 13,
                                         11, 14, 15, 16, 15, 17, 20, 2};
    ASSERT_GE(states[0].size(), order.size());
    EXPECT_EQ(std::vector<uint32_t>(states[0].begin(), states[0].begin() + order.size()), order);
}

TEST_F(Loader, WholeBufferPartitionsAreInflated)
{
    const auto part = pattern(150000, 3); // three blocks
    writeBundle("dbx",
                test::writeBundle({{"p/big", part}, {"p/small", pattern(10, 4)}}, {}, {}, true));
    ASSERT_TRUE(load({"dbx"}));
    ASSERT_EQ(target.partitions.size(), 2u);
    EXPECT_EQ(target.partitions[0], text(part));
    EXPECT_EQ(target.partitions[1], text(pattern(10, 4)));
    EXPECT_EQ(target.events[3], "dbx p/big");
    ASSERT_GT(states[0].size(), 3u);
    EXPECT_EQ(states[0][2], uint32_t(ResourceLoader::State_LoadManifest));
    EXPECT_EQ(states[0][3], uint32_t(ResourceLoader::State_InitDbx));
}

TEST_F(Loader, DisabledAndUnregisteredTypesAreReadAndDropped)
{
    NamedProvider provider;
    manager->registerNamedResources(&provider);
    manager->disableResourceType("Mesh");
    writeBundle("res", test::writeBundle({},
                                         {{"m/a", pattern(20, 1), hashStringNoCase("Mesh")},
                                          {"x/a", pattern(20, 2), hashStringNoCase("Other")},
                                          {"t/a", pattern(30, 3), hashStringNoCase("Texture")}},
                                         {}, false));
    ASSERT_TRUE(load({"res"}));
    // The unregistered type is streamed alone to the compartment (which has no maker for it);
    // the disabled one reaches nobody.
    ASSERT_EQ(target.resources.size(), 1u);
    EXPECT_EQ(target.resources[0], text(pattern(20, 2)));
    ASSERT_EQ(provider.received.size(), 1u);
    EXPECT_EQ(provider.received[0], text(pattern(30, 3)));
    EXPECT_EQ(provider.names, std::vector<std::string>{"t/a"});
}

TEST_F(Loader, AMissingBundleFailsItsRequestAndThePipelineGoesOn)
{
    writeBundle("a", test::writeBundle({{"p/a", pattern(16, 1)}}, {}, {}, false));
    writeBundle("b", test::writeBundle({{"p/b", pattern(16, 2)}}, {}, {}, false));
    EXPECT_FALSE(load({"a", "missing"}));
    EXPECT_FALSE(load({"missing", "b"}));
    EXPECT_TRUE(load({"a", "b"}));
    EXPECT_EQ(target.partitions.size(), 4u);

    // A broken header fails the bundle the same way.
    std::vector<uint8_t> broken = test::writeBundle({{"p/c", pattern(16, 3)}}, {}, {}, false);
    broken[4 + 11] = 9; // more partitions than the header holds
    writeBundle("broken", broken);
    EXPECT_FALSE(load({"broken"}));
    // An entry larger than the file fails without memory being taken for it.
    std::vector<uint8_t> huge = test::writeBundle({{"p/d", pattern(16, 4)}}, {}, {}, false);
    huge[4 + 32 + 20 + 4] = 0xF0; // the stored size, big-endian
    writeBundle("huge", huge);
    EXPECT_FALSE(load({"huge"}));
    EXPECT_TRUE(load({"/bundles/win32/a"})); // a path is used as it is
}

TEST_F(Loader, MoreThanThirtyTwoTypeRunsFailTheBundle)
{
    std::vector<test::TestEntry> resources;
    for (uint32_t i = 0; i < 33; ++i)
        resources.push_back({"r" + std::to_string(i), pattern(4, uint8_t(i)), 1000 + i});
    writeBundle("runs", test::writeBundle({}, resources, {}, false));
    EXPECT_FALSE(load({"runs"}));
}

TEST_F(Loader, ChunkReadsAttachToTheBundleBeingLoaded)
{
    const test::TestChunk raw = makeChunk(0x5000, false, 4000);
    const test::TestChunk packed = makeChunk(0x6001, true, 100000);
    writeBundle("chunks", test::writeBundle({}, {}, {raw, packed}, false));
    std::vector<uint8_t> first(10), second(200);
    uint32_t h1 = 0, h2 = 0;
    target.onHeader = [&](const BundleView&)
    {
        manager->requestRead(&h1, idOf(raw), first.data(), 5, 10, 0, 2, nullptr, nullptr);
        ReadRange ranges[2] = {{second.data(), 90000, 50, 2, 100},
                               {second.data() + 50, 10, 50, 1, 50}};
        manager->requestReadRanges(&h2, idOf(packed), 2, ranges, 0, 2, nullptr, nullptr);
    };
    struct Probe
    {
        ResourceManager* manager;
        std::vector<std::string> seen;
    } probe{manager.get(), {}};
    loader->setStateListener(
        [](uint32_t pipe, uint32_t state, void* user)
        {
            auto* p = static_cast<Probe*>(user);
            if (pipe == 0 && state == ResourceLoader::State_InitChunk)
                p->seen.push_back(std::to_string(p->manager->isLoaded(0x4000000u)) +
                                  std::to_string(p->manager->isLoaded(0x4000001u)));
        },
        &probe);
    ASSERT_TRUE(load({"chunks"}));
    EXPECT_EQ(h1, 0x4000000u);
    EXPECT_EQ(h2, 0x4000001u);
    // Before the chunks, and after both: one read list holds the items of both chunks.
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"00", "11"}));
    EXPECT_EQ(0, std::memcmp(first.data(), raw.data.data() + 5, 10));
    EXPECT_EQ(0, std::memcmp(second.data(), packed.data.data() + 90000, 50));
    EXPECT_EQ(0, std::memcmp(second.data() + 100, packed.data.data() + 90050, 50));
    EXPECT_EQ(0, std::memcmp(second.data() + 50, packed.data.data() + 10, 50));
    EXPECT_FALSE(manager->isLoaded(0x4000000u)); // the bitmap belonged to the load
}

TEST_F(Loader, ChunkFilesAreReadByRangeOrWhole)
{
    const test::TestChunk raw = makeChunk(0x7000, false, 1000);
    const test::TestChunk packed = makeChunk(0x8001, true, 90000);
    writeChunk(raw);
    writeChunk(packed);
    std::vector<uint8_t> a(10), b(64);
    uint32_t ha = 0, hb = 0, missing = 0, cancelled = 0;
    manager->requestRead(&ha, idOf(raw), a.data(), 5, 10, 0, 0, nullptr, nullptr);
    ReadRange ranges[1] = {{b.data(), 80000, 16, 2, 32}};
    manager->requestReadRanges(&hb, idOf(packed), 1, ranges, 1, 0, nullptr, nullptr);
    manager->requestRead(&missing, idOf(makeChunk(0x9000, false, 1)), a.data(), 0, 1, 0, 0, nullptr,
                         nullptr);
    manager->requestRead(&cancelled, idOf(raw), a.data(), 0, 1, 0, 0, nullptr, nullptr);
    manager->cancelRead(cancelled);
    EXPECT_TRUE(manager->waitUntilLoaded(ha));
    EXPECT_TRUE(manager->waitUntilLoaded(hb));
    EXPECT_FALSE(manager->waitUntilLoaded(missing));
    EXPECT_FALSE(manager->waitUntilLoaded(cancelled));
    EXPECT_EQ(0, std::memcmp(a.data(), raw.data.data() + 5, 10));
    EXPECT_EQ(0, std::memcmp(b.data(), packed.data.data() + 80000, 16));
    EXPECT_EQ(0, std::memcmp(b.data() + 32, packed.data.data() + 80016, 16));
    const std::vector<uint32_t> order = {1, 3, 18, 19, 20, 0};
    ASSERT_GE(states[1].size(), order.size());
    EXPECT_EQ(std::vector<uint32_t>(states[1].begin(), states[1].begin() + order.size()), order);
}

TEST_F(Loader, BundleModeSpansARunOfLoads)
{
    ResourceSystem client(nullptr, nullptr);
    manager->setLoaderStarted(); // only this test steps
    writeBundle("a", test::writeBundle({{"p/a", pattern(16, 1)}}, {}, {}, false));
    uint32_t handles[3];
    const char* names[] = {"a"};
    for (uint32_t& h : handles)
        manager->requestLoad(&h, 3, names, 1, nullptr, 0, false);
    loader->step();
    EXPECT_EQ(client.pendingOperation(), uint32_t(ResourceOperation_EnterBundleMode));
    EXPECT_EQ(target.events.size(), 0u); // waiting for the client
    client.completeOperation();
    // Files open and arrive without the pipeline waiting for them: it yields meanwhile.
    for (int pass = 0; pass < 5000 && !manager->isRequestDone(handles[2]); ++pass)
    {
        loader->step();
        if (!manager->isRequestDone(handles[2]))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (uint32_t h : handles)
        EXPECT_TRUE(manager->isRequestDone(h));
    EXPECT_TRUE(manager->bundleMode());
    EXPECT_EQ(client.pendingOperation(), 0u); // entered once for all three
    loader->step();
    loader->step();
    EXPECT_EQ(client.pendingOperation(), 0u); // grace passes
    loader->step();
    EXPECT_EQ(client.pendingOperation(), uint32_t(ResourceOperation_LeaveBundleMode));
    client.completeOperation();
    loader->step();
    EXPECT_FALSE(manager->bundleMode());
    EXPECT_EQ(loader->state(0), uint32_t(ResourceLoader::State_Idle));
    for (uint32_t h : handles)
        EXPECT_TRUE(manager->waitLoad(h));
}

TEST_F(Loader, AnUnloadSynchronisesTheCompartment)
{
    uint32_t handle = 0;
    manager->requestUnload(&handle, 3);
    EXPECT_TRUE(manager->waitRequest(handle));
    EXPECT_EQ(target.events, (std::vector<std::string>{"sync 3", "done 3"}));
    const std::vector<uint32_t> order = {1, 3, 4, 2};
    ASSERT_GE(states[0].size(), order.size());
    EXPECT_EQ(std::vector<uint32_t>(states[0].begin(), states[0].begin() + order.size()), order);
}

TEST_F(Loader, TheBudgetYieldsAndTheNextRunResumesInTheSameState)
{
    std::vector<test::TestEntry> parts;
    for (int i = 0; i < 5; ++i)
        parts.push_back({"p/" + std::to_string(i), pattern(64, uint8_t(i))});
    writeBundle("many", test::writeBundle(parts, {}, {}, false));
    manager->setLoaderStarted();
    uint32_t handle = 0;
    const char* names[] = {"many"};
    manager->requestLoad(&handle, 3, names, 1, nullptr, 0, false);
    // The bundle opens and its header arrives while the runs yield.
    for (int pass = 0; pass < 5000 && target.partitions.empty(); ++pass)
    {
        loader->runBudgeted(0);
        if (target.partitions.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(target.partitions.size(), 1u);
    for (size_t run = 2; run <= 3; ++run)
    {
        loader->runBudgeted(0); // spent at once: one entry per run
        EXPECT_EQ(target.partitions.size(), run);
        EXPECT_EQ(loader->state(0), uint32_t(ResourceLoader::State_InitEbx));
    }
    loader->runBudgeted(ResourceLoader::budgetTicks(true));
    EXPECT_EQ(target.partitions.size(), 5u);
    EXPECT_TRUE(manager->waitLoad(handle));
    EXPECT_EQ(ResourceLoader::budgetTicks(true), ResourceLoader::budgetTicks(false) / 3 * 20);
}

class LoaderJobs : public Loader
{
protected:
    void SetUp() override
    {
        startJobScheduler(0);
        Loader::SetUp();
    }
    void TearDown() override
    {
        loader->waitForJob();
        Loader::TearDown();
        stopJobScheduler();
    }
};

TEST_F(LoaderJobs, TheIoLoopRunsThePipelinesAsAJob)
{
    writeBundle("a", test::writeBundle({{"p/a", pattern(100, 1)}}, {}, {}, false));
    uint32_t handle = 0;
    const char* names[] = {"a"};
    globalCounterAdd(1);
    manager->requestLoad(&handle, 3, names, 1, nullptr, 0, false);
    loader->ioLoop();
    EXPECT_TRUE(manager->loaderStarted());
    while (!manager->isRequestDone(handle))
    {
        loader->ioLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    globalCounterAdd(-1);
    EXPECT_TRUE(manager->waitLoad(handle));
    ASSERT_EQ(target.partitions.size(), 1u);
}

TEST_F(LoaderJobs, ScatterJobsInflateTheBlocksOfAnEntry)
{
    const auto big = pattern(600000, 7); // ten blocks
    writeBundle("dbx", test::writeBundle({{"p/big", big}}, {}, {}, true));
    std::vector<uint8_t> broken = test::writeBundle({{"p/bad", big}}, {}, {}, true);
    broken[broken.size() - 40] ^= 0x5A; // inside the last block
    broken[broken.size() - 41] ^= 0xA5;
    writeBundle("bad", broken);
    const char* names[] = {"dbx", "bad"};
    uint32_t good = 0, bad = 0;
    manager->requestLoad(&good, 3, names, 1, nullptr, 0, false);
    manager->requestLoad(&bad, 3, names + 1, 1, nullptr, 0, false);
    while (!manager->isRequestDone(bad))
    {
        loader->ioLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(manager->waitLoad(good));
    EXPECT_FALSE(manager->waitLoad(bad)); // a block that does not inflate fails the request
    ASSERT_EQ(target.partitions.size(), 1u);
    EXPECT_EQ(target.partitions[0], text(big));
}

TEST_F(LoaderJobs, ReadsCancelledWhileTheLoaderRuns)
{
    const test::TestChunk raw = makeChunk(0x7100, false, 4096);
    writeChunk(raw);
    constexpr int kReads = 64;
    std::vector<std::vector<uint8_t>> out(kReads, std::vector<uint8_t>(16));
    std::vector<uint32_t> handles(kReads);
    for (int i = 0; i < kReads; ++i)
        manager->requestRead(&handles[i], idOf(raw), out[i].data(), uint32_t(i * 16), 16, 0, 0,
                             nullptr, nullptr);
    std::atomic<bool> stop{false};
    std::thread frames(
        [&]
        {
            while (!stop.load())
            {
                loader->ioLoop();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (int i = 0; i < kReads; i += 2)
        manager->cancelRead(handles[i]);
    int succeeded = 0;
    for (int i = 0; i < kReads; ++i)
        if (manager->waitUntilLoaded(handles[i]))
        {
            ++succeeded;
            EXPECT_EQ(0, std::memcmp(out[i].data(), raw.data.data() + i * 16, 16)) << i;
        }
    stop.store(true);
    frames.join();
    EXPECT_GE(succeeded, kReads / 2);
}

TEST_F(Loader, TheManagersOwnLoaderFillsItsCompartments)
{
    loader.reset();
    manager.reset();
    class Counted final : public ResourceObject
    {
    public:
        void addRef() override { ++count; }
        void release() override { --count; }
        int count = 0;
    };
    static Counted s_object;
    class Maker final : public ResourceProvider
    {
    public:
        Maker() : ResourceProvider(0) {}
        void post(const ProviderRequest& request) override
        {
            if (request.outstanding)
                request.outstanding->fetch_sub(1);
        }
        void finish(const ResourceBatch& batch, const ResourceReadItem*, uint32_t,
                    ResourceHandle* const*, ResourceObject** out) override
        {
            for (uint32_t i = 0; i < batch.count; ++i)
                out[i] = &s_object;
        }
        const ResourceTypeRecord* typeTable(uint32_t* count) override
        {
            *count = 1;
            return &record;
        }
        ResourceTypeRecord record{nullptr, "Texture", 1, 0, 1};
    } maker;
    manager = std::make_unique<ResourceManager>(vfs.get(), "test");
    manager->registerNamedResources(&maker);
    writeBundle("own",
                test::writeBundle({}, {{"t/own", pattern(40, 5), hashStringNoCase("Texture")}},
                                  {makeChunk(0x4444, false, 32)}, false));
    ASSERT_TRUE(load({"own"}));
    ResourceHandle* handle = manager->findResource(3, "t/own");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->object(), &s_object);
    ASSERT_EQ(manager->compartment(3)->chunkList().size(), 1u);
    uint32_t unload = 0;
    manager->requestUnload(&unload, 3);
    EXPECT_TRUE(manager->waitRequest(unload));
    manager.reset();
}

} // namespace km

namespace km
{
namespace
{

class Counted final : public ResourceObject
{
public:
    void addRef() override { ++count; }
    void release() override { --count; }
    int count = 0;
};

// Takes two pieces of each resource (bytes 4-11 and from 20 to the end) without scattered
// reading, so its resources come through a stream one at a time.
class PieceProvider final : public ResourceProvider
{
public:
    PieceProvider() : ResourceProvider(0) {}
    void post(const ProviderRequest& request) override
    {
        if (request.outstanding)
            request.outstanding->fetch_sub(1);
    }
    const ResourceTypeRecord* typeTable(uint32_t* count) override
    {
        *count = 1;
        return &record;
    }
    uint32_t fillReadItems(const ResourceBatch& batch, ResourceReadItem* items,
                           uint32_t room) override
    {
        EXPECT_EQ(batch.count, 1u);
        EXPECT_NE(batch.lastWord, nullptr);
        sizes.push_back(batch.sizes[0]);
        tail.assign(batch.sizes[0] - 20, 0);
        EXPECT_GE(room, 2u);
        items[0] = ResourceReadItem{0, 4, 8, head};
        items[1] = ResourceReadItem{0, 20, kReadToEnd, tail.data()};
        return 2;
    }
    void finish(const ResourceBatch& batch, const ResourceReadItem*, uint32_t count,
                ResourceHandle* const* entries, ResourceObject** out) override
    {
        EXPECT_EQ(count, 2u);
        names.push_back(batch.names[0]);
        pieces.push_back(std::string(head, head + 8) + std::string(tail.begin(), tail.end()));
        EXPECT_NE(entries[0], nullptr);
        out[0] = &object;
    }
    ResourceTypeRecord record{nullptr, "Sound", 0, 0, 1};
    uint8_t head[8] = {};
    std::vector<uint8_t> tail;
    std::vector<uint32_t> sizes;
    std::vector<std::string> names;
    std::vector<std::string> pieces;
    Counted object;
};

// A stream loader of one kind, "Attrib", keeping what it was handed.
class KindLoader final : public StreamLoaderBase
{
public:
    const ResourceKind* getResourceKinds(uint32_t* count) override
    {
        *count = 1;
        return &kind;
    }
    ResourceObject* createFromStream(Allocator*, uint32_t, uint32_t, uint32_t, Stream* stream,
                                     uint32_t size) override
    {
        sizes.push_back(size);
        bytes.push_back(readAll(*stream));
        return &object;
    }
    void finishLoading(uint32_t, uint32_t, uint32_t) override { ++finished; }
    ResourceKind kind{nullptr, "Attrib", {0, 0, 0, 0}};
    int finished = 0;
    std::vector<uint32_t> sizes;
    std::vector<std::string> bytes;
    Counted object;
};

} // namespace

// Resources of types without scattered reading reach their provider as a stream: the default
// stream load fills the provider's read items from it in order.
TEST_F(Loader, StreamedResourcesFillTheProvidersReadItems)
{
    loader.reset();
    manager.reset();
    PieceProvider provider;
    manager = std::make_unique<ResourceManager>(vfs.get(), "test");
    manager->registerNamedResources(&provider);
    const auto a = pattern(100, 1);
    const auto b = pattern(70000, 2);
    writeBundle("snd", test::writeBundle({},
                                         {{"s/a", a, hashStringNoCase("Sound")},
                                          {"s/b", b, hashStringNoCase("Sound")}},
                                         {}, false));
    ASSERT_TRUE(load({"snd"}));
    ASSERT_EQ(provider.pieces.size(), 2u);
    EXPECT_EQ(provider.sizes, (std::vector<uint32_t>{100, 70000}));
    EXPECT_EQ(provider.names, (std::vector<std::string>{"s/a", "s/b"}));
    EXPECT_EQ(provider.pieces[0], text(a).substr(4, 8) + text(a).substr(20));
    EXPECT_EQ(provider.pieces[1], text(b).substr(4, 8) + text(b).substr(20));
    ResourceHandle* handle = manager->findResource(3, "s/b");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->object(), &provider.object);
    handle->object()->release();
    manager.reset();
}

// A stream loader registered through NamedResourceRegistry builds its kind's resources from
// their bytes; references reach them by name and by file reference.
TEST_F(Loader, StreamLoadersRegisteredByKindBuildTheirResources)
{
    loader.reset();
    manager.reset();
    KindLoader kinds;
    manager = std::make_unique<ResourceManager>(vfs.get(), "test");
    NamedResourceRegistry& registry = *manager;
    EXPECT_TRUE(registry.registerNamedResources(kinds));
    StreamLoaderBase none;
    EXPECT_FALSE(registry.registerNamedResources(none));
    EXPECT_EQ(manager->findStreamLoader(hashStringNoCase("attrib")), &kinds);
    EXPECT_EQ(manager->findResourceType(hashStringNoCase("attrib")), nullptr);
    const auto data = pattern(5000, 7);
    writeBundle("att",
                test::writeBundle({}, {{"a/db", data, hashStringNoCase("Attrib")}}, {}, false));
    ASSERT_TRUE(load({"att"}));
    EXPECT_EQ(kinds.bytes, std::vector<std::string>{text(data)});
    EXPECT_EQ(kinds.sizes, std::vector<uint32_t>{5000});
    EXPECT_EQ(kinds.finished, 1); // once, after the bundle's resources

    {
        FileRef file("a/db");
        ResourceRef ref(3, &file);
        EXPECT_EQ(ref.object(), &kinds.object);
        ResourceRef copy(ref);
        EXPECT_EQ(copy.object(), &kinds.object);
        FileRef missing("a/none");
        copy.assignFromFileRef(3, &missing);
        EXPECT_TRUE(copy.empty());
        ref.assignFromFileRef(3, nullptr);
        EXPECT_TRUE(ref.empty());
    }

    // Registering again replaces the loader's kinds rather than adding them twice.
    EXPECT_TRUE(registry.registerNamedResources(kinds));
    manager->unregisterNamedResources(kinds);
    EXPECT_EQ(manager->findStreamLoader(hashStringNoCase("attrib")), nullptr);
    manager.reset();
}

// A batch holds at most 2,048 resources and 5,600 read items (parts count per resource); the
// rest follows in the next batch.
TEST_F(Loader, ResourceBatchesStopAtTheirLimits)
{
    NamedProvider provider;
    provider.records[1].partsCount = 3;
    manager->registerNamedResources(&provider);
    std::vector<test::TestEntry> resources;
    for (uint32_t i = 0; i < 2050; ++i)
        resources.push_back(
            {"t/" + std::to_string(i), pattern(8, uint8_t(i)), hashStringNoCase("Texture")});
    for (uint32_t i = 0; i < 1900; ++i)
        resources.push_back(
            {"m/" + std::to_string(i), pattern(4, uint8_t(i)), hashStringNoCase("Mesh")});
    writeBundle("many", test::writeBundle({}, resources, {}, false));
    ASSERT_TRUE(load({"many"}));
    // Textures: 2,048 then 2 (with 1,866 meshes: 5,600 / 3 items); then the other 34 meshes.
    EXPECT_EQ(provider.batches, (std::vector<uint32_t>{2048, 2, 1866, 34}));
    ASSERT_EQ(provider.received.size(), 3950u);
    EXPECT_EQ(provider.received[2049], text(pattern(8, uint8_t(2049))));
    EXPECT_EQ(provider.names[2050], "m/0");
    EXPECT_EQ(provider.received[3949], text(pattern(4, uint8_t(1899))));
    EXPECT_EQ(target.entryNames.size(), 3950u);
}

// Streamed partitions reach the compartment in pieces of at most 64 KB; a skipped partition
// and the rest of a refused one are read and dropped, and the bundle goes on.
TEST_F(Loader, StreamedPartitionsAreFedInPieces)
{
    const auto big = pattern(200000, 1);
    const auto small = pattern(40, 2);
    writeBundle("ebx", test::writeBundle({{"p/big", big}, {"p/small", small}}, {}, {}, false));
    ASSERT_TRUE(load({"ebx"}));
    EXPECT_EQ(target.pieces, (std::vector<uint32_t>{65536, 65536, 65536, 3392, 40}));
    ASSERT_EQ(target.partitions.size(), 2u);
    EXPECT_EQ(target.partitions[0], text(big));
    EXPECT_EQ(target.partitions[1], text(small));

    target.partitions.clear();
    target.pieces.clear();
    target.refuseAfter = 65536;
    ASSERT_TRUE(load({"ebx"}));
    EXPECT_EQ(target.pieces, (std::vector<uint32_t>{65536, 40}));
    ASSERT_EQ(target.partitions.size(), 2u);
    EXPECT_EQ(target.partitions[1], text(small));

    target.partitions.clear();
    target.pieces.clear();
    target.skipStreamed = true;
    ASSERT_TRUE(load({"ebx"}));
    EXPECT_TRUE(target.pieces.empty());
    EXPECT_TRUE(target.partitions.empty());
}

// Resources of types without scattered reading are streamed one at a time by the retro thread
// while pipeline 0 waits in loadRetroResource; a broken block fails the request.
TEST_F(Loader, TypesWithoutScatteredReadingGoThroughTheRetroThread)
{
    NamedProvider provider;
    provider.records[0].scatter = 0;
    manager->registerNamedResources(&provider);
    const auto a = pattern(150000, 1); // three blocks
    const auto b = pattern(10, 2);
    writeBundle("retro", test::writeBundle({},
                                           {{"t/a", a, hashStringNoCase("Texture")},
                                            {"t/b", b, hashStringNoCase("Texture")}},
                                           {}, false));
    ASSERT_TRUE(load({"retro"}));
    EXPECT_EQ(target.resources, (std::vector<std::string>{text(a), text(b)}));
    EXPECT_EQ(target.streamNames, (std::vector<std::string>{"RetroBuffer", "RetroBuffer"}));
    EXPECT_TRUE(provider.received.empty());
    const std::vector<uint32_t> order = {10, 11, 12, 11, 12, 11, 14};
    auto at = std::search(states[0].begin(), states[0].end(), order.begin(), order.end());
    EXPECT_NE(at, states[0].end());

    std::vector<uint8_t> broken =
        test::writeBundle({}, {{"t/c", pattern(3000, 3), hashStringNoCase("Texture")}}, {}, false);
    for (size_t i = broken.size() - 4; i < broken.size(); ++i)
        broken[i] ^= 0x5A; // the block's checksum
    writeBundle("broken", broken);
    EXPECT_FALSE(load({"broken"}));
    // The pipeline goes on.
    EXPECT_TRUE(load({"retro"}));
}

} // namespace km

namespace km
{
namespace
{

// Bytes that barely compress: their blocks are about as large stored as inflated.
std::vector<uint8_t> noise(size_t n, uint32_t seed)
{
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        out[i] = uint8_t(seed >> 24);
    }
    return out;
}

// Asks for the listed pieces of its one resource.
class RangeProvider final : public ResourceProvider
{
public:
    RangeProvider() : ResourceProvider(0) {}
    void post(const ProviderRequest&) override {}
    const ResourceTypeRecord* typeTable(uint32_t* count) override
    {
        *count = 1;
        return &record;
    }
    uint32_t fillReadItems(const ResourceBatch&, ResourceReadItem* items, uint32_t) override
    {
        for (size_t i = 0; i < wanted.size(); ++i)
        {
            const uint32_t size = wanted[i].second;
            buffers.emplace_back(size == kReadToEnd ? 1 << 20 : size, uint8_t(0xEE));
            items[i] = ResourceReadItem{0, wanted[i].first, size, buffers.back().data()};
        }
        return uint32_t(wanted.size());
    }
    void finish(const ResourceBatch&, const ResourceReadItem*, uint32_t count,
                ResourceHandle* const*, ResourceObject** out) override
    {
        finished = count;
        out[0] = nullptr;
    }
    ResourceTypeRecord record{nullptr, "Blob", 1, 0, 1};
    std::vector<std::pair<uint32_t, uint32_t>> wanted;
    std::vector<std::vector<uint8_t>> buffers;
    uint32_t finished = 0;
};

// Holds every open of its files until released.
class GatedFileSystem final : public MemoryFileSystem
{
public:
    GatedFileSystem() : MemoryFileSystem(&g_defaultAllocator) {}
    Stream* open(uint32_t flags, const FileSystemPath& path) override
    {
        if (!(flags & kBcfWriteFile))
            for (int i = 0; i < 10000 && !released.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return MemoryFileSystem::open(flags, path);
    }
    std::atomic<bool> released{true};
};

} // namespace

// Read items take their bytes block by block as the blocks arrive: pieces that cross block
// boundaries, blocks that cross from one 256 KB disc piece into the next (compressed ones
// inflate over both segments), the rest of the resource, and nothing for bytes outside it.
TEST_F(Loader, ItemsTakeTheirBytesBlockByBlockAcrossPieces)
{
    RangeProvider provider;
    manager->registerNamedResources(&provider);
    const auto blob = noise(600000, 1); // ten blocks over three pieces
    provider.wanted = {{0, 10},     {65530, 20}, {262000, 70000}, {599990, kReadToEnd},
                       {600001, 5}, {599999, 2}, {131072, 1},     {1000, 0}};
    const test::TestChunk raw{{0x11, 0x22, 0, 0, 0, 0, 0, 0, 0, 0x42}, noise(700000, 2)};
    writeBundle("blocks",
                test::writeBundle({}, {{"b/one", blob, hashStringNoCase("Blob")}}, {raw}, false));
    std::vector<uint8_t> whole(raw.data.size());
    uint32_t read = 0;
    target.onHeader = [&](const BundleView&)
    {
        manager->requestRead(&read, idOf(raw), whole.data(), 0, uint32_t(whole.size()), 0, 2,
                             nullptr, nullptr);
    };
    ASSERT_TRUE(load({"blocks"}));
    EXPECT_EQ(provider.finished, 8u);
    const auto& b = provider.buffers;
    EXPECT_EQ(std::vector<uint8_t>(b[0].begin(), b[0].end()),
              std::vector<uint8_t>(blob.begin(), blob.begin() + 10));
    EXPECT_EQ(std::vector<uint8_t>(b[1].begin(), b[1].end()),
              std::vector<uint8_t>(blob.begin() + 65530, blob.begin() + 65550));
    EXPECT_EQ(std::vector<uint8_t>(b[2].begin(), b[2].end()),
              std::vector<uint8_t>(blob.begin() + 262000, blob.begin() + 332000));
    EXPECT_EQ(std::vector<uint8_t>(b[3].begin(), b[3].begin() + 10),
              std::vector<uint8_t>(blob.end() - 10, blob.end()));
    EXPECT_EQ(b[3][10], 0xEE);                      // the rest of the resource, no more
    EXPECT_EQ(b[4], std::vector<uint8_t>(5, 0xEE)); // outside: nothing
    EXPECT_EQ(b[5], std::vector<uint8_t>(2, 0xEE)); // partly outside: nothing
    EXPECT_EQ(b[6][0], blob[131072]);
    EXPECT_TRUE(whole == raw.data);
}

// A read list holds at most 5,600 items and a scatter batch 4,096: the 5,000 blocks of the first
// chunk's read overflow one scatter batch, and the second chunk's 1,000 blocks wait for the next
// read list, so the first read completes before the second chunk is streamed.
TEST_F(Loader, FullReadListsAndScatterBatchesAreBatchBoundaries)
{
    const test::TestChunk a = makeChunk(0x5100, false, 40000);
    const test::TestChunk c = makeChunk(0x5201, true, 90000);
    writeBundle("many", test::writeBundle({}, {}, {a, c}, false));
    std::vector<uint8_t> first(5000 * 8, 0xEE), second(1000 * 8, 0xEE);
    uint32_t h1 = 0, h2 = 0;
    target.onHeader = [&](const BundleView&)
    {
        ReadRange r1[1] = {{first.data(), 0, 4, 5000, 8}};
        manager->requestReadRanges(&h1, idOf(a), 1, r1, 0, 2, nullptr, nullptr);
        ReadRange r2[1] = {{second.data(), 1000, 4, 1000, 8}};
        manager->requestReadRanges(&h2, idOf(c), 1, r2, 0, 2, nullptr, nullptr);
    };
    struct Probe
    {
        ResourceManager* manager;
        std::vector<std::string> seen;
    } probe{manager.get(), {}};
    loader->setStateListener(
        [](uint32_t pipe, uint32_t state, void* user)
        {
            auto* p = static_cast<Probe*>(user);
            if (pipe == 0 && state == ResourceLoader::State_InitChunk)
                p->seen.push_back(std::to_string(p->manager->isLoaded(0x4000000u)) +
                                  std::to_string(p->manager->isLoaded(0x4000001u)));
        },
        &probe);
    ASSERT_TRUE(load({"many"}));
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"00", "10", "11"}));
    for (uint32_t i = 0; i < 5000; ++i)
    {
        ASSERT_EQ(0, std::memcmp(first.data() + i * 8, a.data.data() + i * 4, 4)) << i;
        ASSERT_EQ(first[i * 8 + 4], 0xEE) << i;
    }
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(0, std::memcmp(second.data() + i * 8, c.data.data() + 1000 + i * 4, 4)) << i;
}

class GatedLoader : public Loader
{
protected:
    void SetUp() override
    {
        Loader::SetUp();
        vfs->unmount("/bundles");
        vfs->unmount("/chunks");
        vfs->mount(&gated, "/bundles");
        vfs->mount(&gated, "/chunks");
    }
    void TearDown() override
    {
        gated.released.store(true);
        loader.reset();
        vfs->unmount("/bundles");
        vfs->unmount("/chunks");
        vfs->mount(&bundles, "/bundles");
        vfs->mount(&chunks, "/chunks");
        Loader::TearDown();
    }
    // Steps until the handles are done (reads: loaded), at most five seconds.
    void stepUntil(std::initializer_list<uint32_t> handles)
    {
        const auto done = [&]
        {
            for (uint32_t h : handles)
                if (h >> 24 == 2 ? !manager->isLoaded(h) : !manager->isRequestDone(h))
                    return false;
            return true;
        };
        for (int pass = 0; pass < 5000 && !done(); ++pass)
        {
            loader->runBudgeted(ResourceLoader::budgetTicks(true));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    GatedFileSystem gated;
};

// The chunk range list and its completion bitmap are carved from the loader's I/O block; without
// the loader the chunk reads take memory of their own.
TEST_F(Loader, TheChunkRangeListLivesInTheLoadersBlock)
{
    BundleChunkReads& reads = manager->chunkReads();
    ChunkRangeRecord* inBlock = reads.ranges();
    EXPECT_NE(inBlock, nullptr); // before any bundle
    loader.reset();
    EXPECT_EQ(reads.ranges(), nullptr);
    BundleChunkRecord one{};
    one.id.bytes[0] = 1;
    ASSERT_TRUE(reads.begin(&one, 1));
    EXPECT_NE(reads.ranges(), nullptr);
    EXPECT_NE(reads.ranges(), inBlock);
    reads.end();
}

// A read of a later chunk made while the chunks are being read (after the range list was sorted)
// still gets its bytes when that chunk is streamed.
TEST_F(Loader, ChunkReadsMadeDuringTheChunksReachLaterChunks)
{
    const test::TestChunk a = makeChunk(0x5300, false, 40000);
    const test::TestChunk c = makeChunk(0x5400, false, 3000);
    writeBundle("late", test::writeBundle({}, {}, {a, c}, false));
    std::vector<uint8_t> first(5600 * 8), late(100, 0xEE);
    uint32_t h1 = 0;
    target.onHeader = [&](const BundleView&)
    {
        // Fills the first read list alone.
        ReadRange r1[1] = {{first.data(), 0, 4, 5600, 8}};
        manager->requestReadRanges(&h1, idOf(a), 1, r1, 0, 2, nullptr, nullptr);
    };
    struct Probe
    {
        ResourceManager* manager;
        ChunkId id;
        uint8_t* destination;
        uint32_t handle;
    } probe{manager.get(), idOf(c), late.data(), 0};
    loader->setStateListener(
        [](uint32_t pipe, uint32_t state, void* user)
        {
            auto* p = static_cast<Probe*>(user);
            if (pipe == 0 && state == ResourceLoader::State_LoadChunk && !p->handle)
                p->manager->requestRead(&p->handle, p->id, p->destination, 1000, 100, 0, 2, nullptr,
                                        nullptr);
        },
        &probe);
    ASSERT_TRUE(load({"late"}));
    EXPECT_EQ(probe.handle, 0x4000001u);
    EXPECT_EQ(0, std::memcmp(late.data(), c.data.data() + 1000, 100));
}

// Opening a file and reading a bundle header do not hold the pipeline: it yields until the disc
// thread has them.
TEST_F(GatedLoader, OpensDoNotHoldThePipeline)
{
    writeBundle("a", test::writeBundle({{"p/a", pattern(16, 1)}}, {}, {}, false));
    const test::TestChunk raw = makeChunk(0x7300, false, 100);
    writeChunk(raw);
    manager->setLoaderStarted(); // only this test steps
    gated.released.store(false);
    uint32_t load = 0, read = 0;
    const char* names[] = {"a"};
    std::vector<uint8_t> bytes(10);
    manager->requestLoad(&load, 3, names, 1, nullptr, 0, false);
    manager->requestRead(&read, idOf(raw), bytes.data(), 5, 10, 1, 0, nullptr, nullptr);
    loader->step();
    EXPECT_EQ(loader->state(1), uint32_t(ResourceLoader::State_LoadFsChunk));
    EXPECT_FALSE(manager->isLoaded(read));
    EXPECT_FALSE(manager->isRequestDone(load));
    gated.released.store(true);
    stepUntil({load, read});
    EXPECT_TRUE(manager->waitLoad(load));
    EXPECT_TRUE(manager->waitUntilLoaded(read));
    EXPECT_EQ(0, std::memcmp(bytes.data(), raw.data.data() + 5, 10));
    EXPECT_EQ(target.partitions.size(), 1u);
}

// While a load waits, a normal-priority read opens no file until the loads are done; a
// high-priority read opens at once.
TEST_F(GatedLoader, ReadsOpenWhileLoadsWaitOnlyWhenUrgent)
{
    writeBundle("a", test::writeBundle({{"p/a", pattern(16, 1)}}, {}, {}, false));
    const test::TestChunk raw = makeChunk(0x7400, false, 100);
    writeChunk(raw);
    manager->setLoaderStarted();
    const char* names[] = {"a"};
    std::vector<uint8_t> bytes(10);
    for (uint8_t priority : {0, 1})
    {
        gated.released.store(false);
        uint32_t load = 0, read = 0;
        manager->requestLoad(&load, 3, names, 1, nullptr, 0, false);
        manager->requestRead(&read, idOf(raw), bytes.data(), 5, 10, priority, 0, nullptr, nullptr);
        loader->runBudgeted(ResourceLoader::budgetTicks(true));
        EXPECT_EQ(loader->state(1), priority ? uint32_t(ResourceLoader::State_LoadFsChunk)
                                             : uint32_t(ResourceLoader::State_InitFsChunk));
        gated.released.store(true);
        stepUntil({load, read});
        EXPECT_TRUE(manager->waitLoad(load));
        EXPECT_TRUE(manager->waitUntilLoaded(read));
        EXPECT_EQ(0, std::memcmp(bytes.data(), raw.data.data() + 5, 10));
    }
}

// A streamed resource whose compressed block is larger than the 78,720-byte staging buffer (its
// bytes barely compress) still arrives block by block; a block that would inflate to more than
// the staging buffer fails the request.
TEST_F(Loader, RetroResourcesWithBlocksLargerThanTheStagingBuffer)
{
    NamedProvider provider;
    provider.records[0].scatter = 0;
    manager->registerNamedResources(&provider);
    const auto big = noise(3 * kScatterWorkBufferSize, 3);
    const auto bundle = test::writeBundle({}, {{"t/big", big, hashStringNoCase("Texture")}}, {},
                                          false, 0, kScatterWorkBufferSize);
    // Its blocks are stored larger than they inflate.
    const auto blocks = test::compressBlocks(big, kScatterWorkBufferSize);
    ASSERT_GT(uint32_t(blocks[4]) << 24 | uint32_t(blocks[5]) << 16 | uint32_t(blocks[6]) << 8 |
                  blocks[7],
              kScatterWorkBufferSize);
    writeBundle("big", bundle);
    ASSERT_TRUE(load({"big"}));
    ASSERT_EQ(target.resources.size(), 1u);
    EXPECT_TRUE(target.resources[0] == text(big));

    writeBundle("over", test::writeBundle({}, {{"t/over", big, hashStringNoCase("Texture")}}, {},
                                          false, 0, kScatterWorkBufferSize + 16));
    EXPECT_FALSE(load({"over"}));
}

} // namespace km
