// Resource compartments: names, ids and paths, the allocator rule, provider passes by priority,
// sign and group with a counter per compartment, chunk reads and deliveries, manifests, and the
// load, post-load and unload phases with the references they hold.
#include "Engine/Core/Partition/ResourceCompartment.h"

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Partition/DatabaseManager.h"
#include "Engine/Core/Partition/Partition.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"
#include "Engine/Core/Serialization/DbObjectBuilder.h"
#include "Engine/Core/Settings/Runtime/CorePaths.h"
#include "Engine/Core/Stream/MemoryStreams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace km
{

KM_DECLARE_REFLECTION_MODULE(CompTest)
KM_REFLECTION_MODULE(CompTest)

class CompLevel : public DataContainer
{
    KM_REFLECTED_CLASS(CompLevel)
public:
    int32_t m_value = 0;
};
KM_CLASS(CompLevel, DataContainer, CompTest, KM_FIELD(m_value, "Value"))

namespace
{

std::vector<std::string> g_events;

class FakeResource : public ResourceObject
{
public:
    explicit FakeResource(std::string name) : m_name(std::move(name)) {}
    void addRef() override { ++count; }
    void release() override
    {
        --count;
        g_events.push_back("release " + m_name);
    }
    int count = 0;

private:
    std::string m_name;
};
class FakeTexture final : public FakeResource
{
public:
    using FakeResource::FakeResource;
};
class FakeMesh final : public FakeResource
{
public:
    using FakeResource::FakeResource;
};

class FakeProvider final : public ResourceProvider
{
public:
    FakeProvider(std::string name, int32_t priority, bool autoFinish = true)
        : ResourceProvider(priority), m_name(std::move(name)), m_autoFinish(autoFinish)
    {
    }
    void post(const ProviderRequest& request) override
    {
        requests.push_back(request);
        g_events.push_back("post " + m_name);
        if (m_autoFinish)
            request.outstanding->fetch_sub(1);
    }
    void finish() { requests.back().outstanding->fetch_sub(1); }
    ResourceObject* create(Allocator*, const char*, const char* name, uint32_t, uint32_t) override
    {
        if (failCreate)
            return nullptr;
        made.push_back(std::make_unique<FakeTexture>(name));
        return made.back().get();
    }
    ResourceObject* createDefault(Allocator*, const char*) override
    {
        made.push_back(std::make_unique<FakeTexture>("default"));
        return made.back().get();
    }
    void onLoaded(ResourceObject*, ResourceHandle*, uint32_t) override
    {
        ++loaded;
        context = getThreadContextIndex();
    }

    std::vector<ProviderRequest> requests;
    std::vector<std::unique_ptr<FakeTexture>> made;
    bool failCreate = false;
    int loaded = 0;
    uint32_t context = 0;

private:
    std::string m_name;
    bool m_autoFinish;
};

// Logs the blocks it frees, so tests can see when handles go. Its blocks come from the level
// heap, which owns their pages (reflected objects go back through the page table).
class LogAllocator final : public Allocator
{
public:
    LogAllocator() : Allocator(AllocatorFlags_HandlesSizeAndAlignment) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        return g_levelAllocator.alloc(size, alignment);
    }
    void freeRaw(void* block, uint32_t) override
    {
        g_events.push_back("free");
        g_levelAllocator.free(block);
    }
};

class FakeRegistry final : public ResourceProviderRegistry
{
public:
    Allocator* levelAllocator() override { return &level; }
    Allocator* defaultAllocator() override { return &g_defaultAllocator; }
    uint32_t providersOfClass(const void* key, ResourceProvider* const** out) override
    {
        auto it = byClass.find(key);
        if (it == byClass.end())
            return 0;
        *out = it->second.data();
        return uint32_t(it->second.size());
    }
    uint32_t allProviders(ResourceProvider* const** out) override
    {
        *out = all.data();
        return uint32_t(all.size());
    }
    ResourceProvider* providerOfType(const char* type) override
    {
        auto it = byType.find(type);
        return it == byType.end() ? nullptr : it->second;
    }
    CriticalSection& globalLock() override { return lock; }

    void add(FakeProvider* provider, const void* key)
    {
        byClass[key].push_back(provider);
        all.push_back(provider);
    }

    LogAllocator level;
    std::map<const void*, std::vector<ResourceProvider*>> byClass;
    std::vector<ResourceProvider*> all;
    std::map<std::string, ResourceProvider*> byType;
    CriticalSection lock{"ResourceManager"};
};

const void* keyOf(const ResourceObject& object)
{
    return &typeid(object);
}

ChunkId chunk(uint8_t n)
{
    ChunkId id{};
    id.bytes[0] = n;
    id.bytes[15] = uint8_t(n ^ 0x5a);
    return id;
}

class Compartments : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TypeInfo::initializeAll();
        if (!CompLevel::s_typeInfo.getDefaultInstance())
            ClassInfo::makeDefaultInstances(&CompLevel::s_typeInfo);
    }
    void SetUp() override { g_events.clear(); }

    FakeRegistry registry;
    DatabaseManager manager{nullptr, nullptr, nullptr, 1, false};
};

} // namespace

TEST_F(Compartments, NamesIdsAndPaths)
{
    struct Case
    {
        int32_t id;
        const char* name;
    };
    for (const Case& c : {Case{0, "Static"}, Case{1, "Frontend"}, Case{2, "LoadingScreen"},
                          Case{3, "Game"}, Case{4, "HUD"}, Case{5, "SubLevelSynchronized"},
                          Case{94, "SubLevelSynchronized"}, Case{95, "<illegal>"},
                          Case{96, "SubLevelNonsynchronized"}, Case{215, "SubLevelNonsynchronized"},
                          Case{216, "<illegal>"}, Case{-1, "<illegal>"}, Case{1000, "<illegal>"}})
        EXPECT_STREQ(ResourceCompartment::idName(c.id), c.name) << c.id;

    ResourceCompartment game(3, 1, &manager, &registry);
    EXPECT_STREQ(game.name().c_str(), "Compartment:Game(3)");
    EXPECT_STREQ(game.outputPath().c_str(), "Output/Win32");
    EXPECT_EQ(game.flagByte(), 0x09);
    ASSERT_EQ(game.searchList().size(), 1u);
    EXPECT_STREQ(game.searchList()[0].name.c_str(), "Compartment:Frontend(1)");
    ASSERT_NE(game.database(), nullptr);
    EXPECT_EQ(manager.databases().size(), 1u);

    ResourceCompartment statics(0, ResourceCompartment::kNoParent, &manager, &registry);
    ASSERT_EQ(statics.searchList().size(), 1u);
    EXPECT_STREQ(statics.searchList()[0].name.c_str(), "Win32");
    ResourceCompartment odd(95, ResourceCompartment::kNoParent, &manager, &registry);
    EXPECT_STREQ(odd.name().c_str(), "Compartment:<illegal>(95)");
    EXPECT_TRUE(odd.searchList().empty());
}

TEST_F(Compartments, TheAllocatorRule)
{
    struct Case
    {
        int32_t id, parent;
        bool level;
    };
    for (const Case& c :
         {Case{3, 216, true}, Case{10, 1, false}, Case{10, 3, true}, Case{100, 216, true},
          Case{1, 216, false}, Case{4, 3, false}, Case{0, 216, false}})
    {
        ResourceCompartment compartment(c.id, c.parent, &manager, &registry);
        EXPECT_EQ(compartment.allocator() == &registry.level, c.level) << c.id << " " << c.parent;
    }
    // The database goes with its compartment.
    EXPECT_EQ(manager.databases().size(), 0u);
}

TEST_F(Compartments, ProviderGroupsRunByPriorityAndSignAndWaitForTheCounter)
{
    FakeProvider high1("high1", 10, false), high2("high2", 10, false), low("low", 5, false);
    FakeTexture texture("t");
    FakeMesh mesh("m");
    registry.add(&high1, keyOf(texture));
    registry.add(&low, keyOf(texture));
    registry.add(&high2, keyOf(mesh));
    ResourceCompartment compartment(3, 216, &manager, &registry);
    Array<PassObject> objects;
    objects.pushBack(PassObject::ofResource(&mesh));
    objects.pushBack(PassObject::ofResource(&texture));
    objects.pushBack(PassObject::ofResource(&texture));

    // A load (operation 2) runs from high to low priority.
    compartment.prepareProviderPass(2, objects);
    ASSERT_EQ(compartment.providerEntries().size(), 3u);
    EXPECT_EQ(compartment.providerEntries()[0].key, -10);
    EXPECT_EQ(compartment.providerEntries()[2].key, -5);
    EXPECT_FALSE(compartment.stepProviderPass(2));
    EXPECT_EQ(g_events, (std::vector<std::string>{"post high1", "post high2"}));
    EXPECT_EQ(compartment.outstanding(), 2);
    ASSERT_EQ(high1.requests.size(), 1u);
    EXPECT_EQ(high1.requests[0].operation, 2u);
    EXPECT_EQ(high1.requests[0].objectCount, 2u);
    EXPECT_EQ(high2.requests[0].objectCount, 1u);
    high1.finish();
    EXPECT_FALSE(compartment.stepProviderPass(2)); // high2 still works
    EXPECT_TRUE(low.requests.empty());
    high2.finish();
    EXPECT_FALSE(compartment.stepProviderPass(2)); // now the lower group starts
    ASSERT_EQ(low.requests.size(), 1u);
    low.finish();
    EXPECT_TRUE(compartment.stepProviderPass(2));

    // A post-load (operation 1) runs from low to high.
    g_events.clear();
    compartment.prepareProviderPass(1, objects);
    EXPECT_EQ(compartment.providerEntries()[0].key, 5);
    EXPECT_FALSE(compartment.stepProviderPass(1));
    EXPECT_EQ(g_events, (std::vector<std::string>{"post low"}));
    low.finish();
    EXPECT_FALSE(compartment.stepProviderPass(1));
    high1.finish();
    high2.finish();
    EXPECT_TRUE(compartment.stepProviderPass(1));
}

TEST_F(Compartments, PassesWithoutProvidersEndAtOnceAndChunksReachEveryProvider)
{
    FakeProvider a("a", 3), zero("zero", 0), b("b", 7);
    registry.all = {&a, &zero, &b};
    ResourceCompartment compartment(3, 216, &manager, &registry);
    Array<PassObject> none;
    compartment.prepareProviderPass(2, none);
    EXPECT_TRUE(compartment.stepProviderPass(2));
    EXPECT_TRUE(g_events.empty());

    const ChunkId chunks[] = {chunk(2), chunk(1)};
    compartment.setChunkList(chunks, 2);
    EXPECT_TRUE(compartment.chunkListFlag());
    EXPECT_EQ(compartment.chunkList()[0].bytes[0], 1); // sorted
    compartment.prepareProviderPass(3, none);
    ASSERT_EQ(compartment.providerEntries().size(), 2u); // priority 0 takes no part
    EXPECT_TRUE(compartment.stepProviderPass(3));
    EXPECT_EQ(g_events, (std::vector<std::string>{"post b", "post a"}));
    EXPECT_EQ(a.requests[0].chunkCount, 2u);
    EXPECT_EQ(a.requests[0].objectCount, 0u);
}

TEST_F(Compartments, EachCompartmentHasItsOwnCounter)
{
    FakeProvider slow("slow", 1, false);
    FakeProvider quick("quick", 1, true);
    FakeTexture texture("t");
    FakeMesh mesh("m");
    registry.add(&slow, keyOf(texture));
    registry.add(&quick, keyOf(mesh));
    ResourceCompartment first(3, 216, &manager, &registry);
    ResourceCompartment second(4, 216, &manager, &registry);
    Array<PassObject> one, two;
    one.pushBack(PassObject::ofResource(&texture));
    two.pushBack(PassObject::ofResource(&mesh));
    first.prepareProviderPass(2, one);
    second.prepareProviderPass(2, two);
    EXPECT_FALSE(first.stepProviderPass(2));
    EXPECT_TRUE(second.stepProviderPass(2)); // done, whatever the first waits for
    EXPECT_FALSE(first.stepProviderPass(2)); // still waiting for its own provider
    EXPECT_EQ(first.outstanding(), 1);
    slow.finish();
    EXPECT_TRUE(first.stepProviderPass(2));
}

TEST_F(Compartments, ManyProvidersOfOneClassAllRun)
{
    std::vector<std::unique_ptr<FakeProvider>> providers;
    FakeTexture texture("t");
    for (int i = 0; i < 40; ++i)
    {
        providers.push_back(std::make_unique<FakeProvider>("p", i % 4 + 1));
        registry.add(providers.back().get(), keyOf(texture));
    }
    ResourceCompartment compartment(3, 216, &manager, &registry);
    Array<PassObject> objects;
    objects.pushBack(PassObject::ofResource(&texture));
    compartment.prepareProviderPass(2, objects);
    EXPECT_EQ(compartment.providerEntries().size(), 40u);
    EXPECT_TRUE(compartment.stepProviderPass(2));
    EXPECT_EQ(g_events.size(), 40u);
}

TEST_F(Compartments, ChunkReadsAndDeliveries)
{
    ResourceCompartment compartment(3, 216, &manager, &registry);
    std::vector<uint8_t> data(40000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + i / 256);
    const uint32_t bias = 1000;

    uint32_t handle = 0;
    uint8_t single[100] = {};
    ASSERT_TRUE(compartment.addChunkRead(&handle, chunk(9), single, bias + 500, 100));
    EXPECT_EQ(handle, 0x04000001u);
    std::vector<uint8_t> a(20000), b(30), c(5000);
    compartment.addChunkRead(&handle, chunk(4), a.data(), bias + 100, 20000);
    compartment.addChunkRead(&handle, chunk(4), b.data(), bias + 16380, 30); // across a block
    compartment.addChunkRead(&handle, chunk(4), c.data(), bias + 35000, 5000);
    ASSERT_EQ(compartment.chunkRecords().size(), 4u);
    EXPECT_EQ(compartment.chunkRecords()[0].id.bytes[0], 4); // sorted by id

    MemoryInBuffer stream(data.data(), data.size(), "chunk");
    ASSERT_TRUE(compartment.deliverChunk(chunk(9), stream, bias));
    EXPECT_EQ(std::memcmp(single, data.data() + 500, 100), 0);

    MemoryInBuffer whole(data.data(), data.size(), "chunk");
    ASSERT_TRUE(compartment.deliverChunk(chunk(4), whole, bias));
    EXPECT_EQ(std::memcmp(a.data(), data.data() + 100, a.size()), 0);
    EXPECT_EQ(std::memcmp(b.data(), data.data() + 16380, b.size()), 0);
    EXPECT_EQ(std::memcmp(c.data(), data.data() + 35000, c.size()), 0);

    EXPECT_FALSE(compartment.deliverChunk(chunk(77), whole, bias)); // nothing queued
}

TEST_F(Compartments, DeliveriesStayInsideTheStreamAndTheDestination)
{
    ResourceCompartment compartment(3, 216, &manager, &registry);
    std::vector<uint8_t> data(1000, 0xAB);
    uint8_t past[64];
    std::memset(past, 0x11, sizeof past);
    uint32_t handle = 0;
    compartment.addChunkRead(&handle, chunk(1), past, 980, 64); // ends past the stream
    MemoryInBuffer stream(data.data(), data.size(), "chunk");
    EXPECT_FALSE(compartment.deliverChunk(chunk(1), stream, 0));
    EXPECT_EQ(past[0], 0x11);

    uint8_t before[8] = {};
    compartment.addChunkRead(&handle, chunk(2), before, 10, 8); // before the bias
    MemoryInBuffer second(data.data(), data.size(), "chunk");
    EXPECT_FALSE(compartment.deliverChunk(chunk(2), second, 100));
    EXPECT_EQ(before[0], 0);

    uint8_t huge[4];
    compartment.addChunkRead(&handle, chunk(3), huge, 0xFFFFFFF0u, 0x20); // offset + size wraps
    MemoryInBuffer third(data.data(), data.size(), "chunk");
    EXPECT_FALSE(compartment.deliverChunk(chunk(3), third, 0));
}

TEST_F(Compartments, ManifestEntriesSortedByHashAndFiltered)
{
    DbObjectBuilder list;
    for (uint32_t h : {30u, 10u, 20u, 40u})
    {
        DbObjectBuilder item;
        item.appendInt("h32", int32_t(h));
        if (h != 40)
        {
            DbObjectBuilder meta;
            meta.appendInt("size", int32_t(h * 2));
            item.appendObject("meta", meta.finish());
        }
        list.appendObject(nullptr, item.finish());
    }
    const DbObjectRef document = list.finishArray();
    ResourceCompartment compartment(3, 216, &manager, &registry);
    ASSERT_TRUE(compartment.setManifest(document.data(), uint32_t(document.size())));
    ASSERT_EQ(compartment.manifestEntries().size(), 3u); // 40 has no "meta"
    EXPECT_EQ(compartment.manifestEntries()[0].h32, 10u);
    EXPECT_EQ(compartment.manifestEntries()[1].h32, 20u);
    EXPECT_EQ(compartment.manifestEntries()[2].h32, 30u);
    int32_t size = 0;
    DbMemberRange meta = DbElement(compartment.manifestEntries()[1].meta).members();
    DbElement first;
    ASSERT_TRUE(meta.next(first));
    ASSERT_TRUE(first.asInt32(size));
    EXPECT_EQ(size, 40);

    const uint32_t wanted[] = {30, 99};
    compartment.setWantedHashes(wanted, 2);
    ASSERT_TRUE(compartment.setManifest(document.data(), uint32_t(document.size())));
    ASSERT_EQ(compartment.manifestEntries().size(), 1u);
    EXPECT_EQ(compartment.manifestEntries()[0].h32, 30u);
    compartment.clearWantedHashes();

    // Bytes that are no document give no entries.
    const uint8_t junk[] = {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01};
    EXPECT_FALSE(compartment.setManifest(junk, sizeof junk));
    EXPECT_TRUE(compartment.manifestEntries().empty());
}

TEST_F(Compartments, HandlesResourcesAndDefaultObjects)
{
    FakeProvider provider("textures", 1);
    registry.byType["Texture"] = &provider;
    ResourceCompartment compartment(3, 216, &manager, &registry);
    ResourceHandle* handle = nullptr;
    ResourceObject* object = compartment.createResource("Car", "Texture", 0, 0, &handle);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(static_cast<FakeResource*>(object)->count, 2); // the handle and the object list
    EXPECT_EQ(handle->flags(), uint32_t(ResourceHandle::Flag_Listed));
    EXPECT_EQ(compartment.findObject("Car"), object);
    EXPECT_EQ(compartment.findObject("car"), nullptr);
    EXPECT_EQ(compartment.createResource("Car", "Texture", 0, 0, nullptr), object);

    provider.failCreate = true;
    ResourceHandle* failed = nullptr;
    ResourceObject* standIn = compartment.createResource("Broken", "Texture", 0, 0, &failed);
    ASSERT_NE(standIn, nullptr);
    EXPECT_TRUE(failed->flags() & ResourceHandle::Flag_DefaultObject);
    EXPECT_EQ(compartment.createResource("X", "NoSuchType", 0, 0, nullptr), nullptr);
    EXPECT_EQ(compartment.handleCount(), 2u);
}

TEST_F(Compartments, PhasesHoldEachPrimaryInstanceThreeTimes)
{
    FakeProvider provider("p", 1);
    registry.byType["Texture"] = &provider;
    registry.add(&provider, &CompLevel::s_typeInfo);
    auto compartment = std::make_unique<ResourceCompartment>(3, 216, &manager, &registry);
    const std::string withPrimary =
        "<partition guid=\"bbbbbbbb-0000-0000-0000-00000000000a\" primaryInstance=\"aaaaaaaa-0000-"
        "0000-0000-000000000001\"><instance guid=\"aaaaaaaa-0000-0000-0000-000000000001\" "
        "type=\"CompTest.CompLevel\"/></partition>";
    const std::string withoutPrimary =
        "<partition guid=\"bbbbbbbb-0000-0000-0000-00000000000b\"><instance guid=\"aaaaaaaa-0000-"
        "0000-0000-000000000002\" type=\"CompTest.CompLevel\"/></partition>";
    MemoryInBuffer first(withPrimary.data(), withPrimary.size(), "a");
    MemoryInBuffer second(withoutPrimary.data(), withoutPrimary.size(), "b");
    ASSERT_TRUE(compartment->loadPartition("Level", first, false, true));
    ASSERT_TRUE(compartment->loadPartition("Loose", second, false, false));
    DataContainer* primary =
        compartment->database()->findPartitionByName("Level")->primaryInstance();
    ASSERT_NE(primary, nullptr);
    primary->addRef(); // the test's own
    const int base = primary->getRefCount();

    ResourceHandle* handle = nullptr;
    ResourceObject* texture = compartment->createResource("Tex", "Texture", 0, 0, &handle);
    auto* fresh = new FakeTexture("fresh");
    compartment->addNewResource(fresh);

    compartment->beginLoad();
    EXPECT_TRUE(compartment->isLoading());
    EXPECT_EQ(primary->getRefCount(), base + 3);
    ASSERT_EQ(compartment->loadInstances().size(), 2u); // the new resource, then the primary
    EXPECT_EQ(compartment->loadInstances()[0].object, fresh);
    EXPECT_EQ(compartment->loadInstances()[1].object, primary);
    EXPECT_EQ(compartment->heldInstances().size(), 1u);
    EXPECT_EQ(fresh->count, 2);
    Array<DatabasePartition*> recent;
    compartment->database()->takeRecentlyLoaded(recent);
    EXPECT_TRUE(recent.empty()); // drained by the load
    EXPECT_TRUE(compartment->stepLoad());
    compartment->completeLoad();
    EXPECT_FALSE(compartment->isLoading());
    EXPECT_EQ(primary->getRefCount(), base + 2);
    EXPECT_EQ(provider.loaded, 1);   // the handle, once
    EXPECT_EQ(provider.context, 3u); // told while working for the compartment
    EXPECT_TRUE(handle->flags() & ResourceHandle::Flag_Notified);
    EXPECT_EQ(fresh->count, 1);

    compartment->beginPostLoad();
    EXPECT_TRUE(compartment->stepPostLoad());
    compartment->finishPostLoad();
    EXPECT_EQ(primary->getRefCount(), base + 1);
    EXPECT_EQ(fresh->count, 0);

    // A later load notifies nothing again.
    compartment->beginLoad();
    EXPECT_TRUE(compartment->stepLoad());
    compartment->completeLoad();
    compartment->beginPostLoad();
    compartment->finishPostLoad();
    EXPECT_EQ(provider.loaded, 1);

    compartment->beginUnload();
    ASSERT_EQ(compartment->unloadInstances().size(), 2u); // the handle's object and the list's
    EXPECT_EQ(compartment->unloadInstances()[0].object, texture);
    EXPECT_TRUE(compartment->stepUnload());
    g_events.clear();
    compartment->finishUnload();
    EXPECT_EQ(primary->getRefCount(), 1); // the test's own: the partition went as well
    EXPECT_TRUE(compartment->database()->partitions().empty());
    EXPECT_EQ(compartment->handleCount(), 0u);
    EXPECT_EQ(static_cast<FakeResource*>(texture)->count, 0);
    // Every object was released before the handle was freed (the database's own blocks go
    // before both).
    size_t lastRelease = 0;
    for (size_t i = 0; i < g_events.size(); ++i)
        if (g_events[i].rfind("release", 0) == 0)
            lastRelease = i;
    size_t freesAfter = 0;
    for (size_t i = lastRelease; i < g_events.size(); ++i)
        freesAfter += g_events[i] == "free";
    EXPECT_GE(freesAfter, 1u);
    primary->release();
    compartment.reset();
    delete fresh;
}

TEST_F(Compartments, AnEmptyLoadSchedulesNothingAndAnEmptyUnloadStillEmpties)
{
    FakeProvider provider("p", 1);
    registry.add(&provider, &CompLevel::s_typeInfo);
    ResourceCompartment compartment(3, 216, &manager, &registry);
    compartment.beginLoad();
    EXPECT_TRUE(compartment.providerEntries().empty());
    EXPECT_TRUE(compartment.stepLoad());
    compartment.completeLoad();
    EXPECT_TRUE(g_events.empty());

    const std::string text = "<partition guid=\"bbbbbbbb-0000-0000-0000-00000000000a\"/>";
    MemoryInBuffer in(text.data(), text.size(), "a");
    ASSERT_TRUE(compartment.loadPartition("Empty", in, false, false));
    compartment.beginUnload();
    EXPECT_TRUE(compartment.stepUnload());
    compartment.finishUnload();
    EXPECT_TRUE(compartment.database()->partitions().empty());
    EXPECT_TRUE(compartment.heldInstances().empty());
}

} // namespace km
