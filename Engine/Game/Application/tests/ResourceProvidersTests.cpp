#include "Engine/Core/Attrib/Resource/AttribResource.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Game/Application/ResourceProviders.h"
#include "Engine/Game/Streaming/LoadGridResource.h"
#include "Engine/Physics/World/PhysicsResources.h"
#include "Engine/Render/Terrain/TerrainObjectFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace km;

namespace
{

class TestAllocator final : public Allocator
{
public:
    TestAllocator() : Allocator(0) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        if (failAfter == 0)
            return nullptr;
        if (failAfter > 0)
            --failAfter;
        ++live;
        sizes.push_back(size);
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void freeRaw(void* block, uint32_t) override
    {
        --live;
        std::free(block);
    }
    int failAfter = -1; // allocations left before failing; -1 never fails
    int live = 0;
    std::vector<uint32_t> sizes;
};

class RecordingRegistrar final : public ResourceProviderRegistrar
{
public:
    void registerProvider(ResourceProvider& provider) override { order.push_back(&provider); }
    void registerLoader(StreamLoaderBase& loader) override { order.push_back(&loader); }
    std::vector<const void*> order;
};

} // namespace

TEST(RawFileDataProvider, HandlesTheOneTypeRawFileData)
{
    RawFileDataProvider provider;
    uint32_t count = 0;
    const ResourceTypeRecord* types = provider.typeTable(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(types[0].name, "RawFileData");
    EXPECT_EQ(provider.typeTable(nullptr), types); // built once
}

TEST(RawFileDataProvider, BuffersRoundTo16AndObjectsHoldThem)
{
    TestAllocator allocator;
    const uint32_t sizes[3] = {1, 16, 33};
    ResourceBatch batch;
    batch.allocator = &allocator;
    batch.count = 3;
    batch.sizes = sizes;
    RawFileDataProvider provider;
    ResourceReadItem items[3];
    ASSERT_EQ(provider.fillReadItems(batch, items, 3), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(items[i].entry, i);
        EXPECT_EQ(items[i].offset, 0u);
        EXPECT_EQ(items[i].size, sizes[i]);
        ASSERT_NE(items[i].destination, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(items[i].destination) % 16, 0u);
        std::memset(items[i].destination, 0xAB, (sizes[i] + 15) / 16 * 16); // the whole room
    }
    ResourceObject* out[3] = {};
    provider.finish(batch, items, 3, nullptr, out);
    for (uint32_t i = 0; i < 3; ++i)
    {
        auto* data = static_cast<RawFileData*>(out[i]);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->refCount(), 0u);
        EXPECT_EQ(data->size(), sizes[i]);
        EXPECT_EQ(data->data(), items[i].destination);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        data->addRef();
        data->release();
    }
    EXPECT_EQ(allocator.live, 0);
}

TEST(RawFileDataProvider, AFailedAllocationGivesNull)
{
    TestAllocator allocator;
    const uint32_t sizes[2] = {8, 8};
    ResourceBatch batch;
    batch.allocator = &allocator;
    batch.count = 2;
    batch.sizes = sizes;
    RawFileDataProvider provider;
    ResourceReadItem items[2];
    allocator.failAfter = 1; // the second buffer fails
    ASSERT_EQ(provider.fillReadItems(batch, items, 2), 2u);
    EXPECT_EQ(items[1].entry, 1u | kSkipReadItem);
    EXPECT_EQ(items[1].destination, nullptr);
    allocator.failAfter = 0; // the objects fail too
    ResourceObject* out[2] = {reinterpret_cast<ResourceObject*>(1),
                              reinterpret_cast<ResourceObject*>(1)};
    provider.finish(batch, items, 2, nullptr, out);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(allocator.live, 0); // the first buffer was given back
}

TEST(RawFileDataProvider, FillsNoMoreThanTheRoom)
{
    TestAllocator allocator;
    const uint32_t sizes[3] = {4, 4, 4};
    ResourceBatch batch;
    batch.allocator = &allocator;
    batch.count = 3;
    batch.sizes = sizes;
    RawFileDataProvider provider;
    ResourceReadItem items[2];
    ASSERT_EQ(provider.fillReadItems(batch, items, 2), 2u);
    for (auto& item : items)
        allocator.free(item.destination);
    EXPECT_EQ(allocator.live, 0);
}

TEST(GameResourceProviders, RegistersInOrderAndInstallsTheTerrainFactories)
{
    GameResourceProviders providers;
    RecordingRegistrar registrar;
    providers.registerAll(registrar);
    const std::vector<const void*> expected = {
        static_cast<ResourceProvider*>(&providers.physicsData()),
        static_cast<ResourceProvider*>(&providers.ragdolls()),
        static_cast<ResourceProvider*>(&providers.rawFileData()),
        static_cast<StreamLoaderBase*>(&providers.attributes()),
        static_cast<ResourceProvider*>(&providers.loadGrids()),
    };
    EXPECT_EQ(registrar.order, expected);
    EXPECT_FALSE(terrainServerMode());
    for (uint32_t slot = 0; slot < kTerrainFactorySlotCount; ++slot)
    {
        ASSERT_NE(terrainFactory(slot), nullptr) << slot;
        EXPECT_EQ(terrainFactory(slot)->refCount(), 1u);
        EXPECT_FALSE(terrainFactory(slot)->serverMode());
    }
    // A second registration replaces the factories.
    TerrainObjectFactory* first = terrainFactory(0);
    providers.registerAll(registrar);
    EXPECT_NE(terrainFactory(0), first);
    providers.releaseTerrainFactories();
    for (uint32_t slot = 0; slot < kTerrainFactorySlotCount; ++slot)
        EXPECT_EQ(terrainFactory(slot), nullptr);
}
