#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Render/Terrain/TerrainObjectFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

using namespace km;

namespace
{

class TestAllocator final : public Allocator
{
public:
    TestAllocator() : Allocator(0) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        if (failing)
            return nullptr;
        ++live;
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void freeRaw(void* block, uint32_t) override
    {
        --live;
        std::free(block);
    }
    bool failing = false;
    int live = 0;
};

// Counts its destruction so the tests see the last release.
class CountingFactory final : public TerrainObjectFactory
{
public:
    CountingFactory(bool serverMode, int& destroyed)
        : TerrainObjectFactory(serverMode), m_destroyed(&destroyed)
    {
    }
    TerrainObject* create(Allocator&) override { return nullptr; }

protected:
    void destroy() override
    {
        ++*m_destroyed;
        delete this;
    }

private:
    int* m_destroyed;
};

} // namespace

TEST(TerrainObjectFactory, CreateKeepsTheServerModeAndIsAligned)
{
    TestAllocator allocator;
    for (bool serverMode : {false, true})
    {
        NullTerrainObjectFactory factory(serverMode);
        TerrainObject* object = factory.create(allocator);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
        EXPECT_EQ(object->m_serverMode, serverMode);
        destroyTerrainObject(allocator, object);
    }
    EXPECT_EQ(allocator.live, 0);
}

TEST(TerrainObjectFactory, CreateAnswersNullWhenTheAllocationFails)
{
    TestAllocator allocator;
    allocator.failing = true;
    NullTerrainObjectFactory factory(false);
    EXPECT_EQ(factory.create(allocator), nullptr);
}

TEST(TerrainObjectFactory, InstallReleasesThePreviousAndReferencesTheNew)
{
    int destroyed = 0;
    auto* first = new CountingFactory(false, destroyed);
    auto* second = new CountingFactory(false, destroyed);
    ASSERT_TRUE(installTerrainFactory(2, first));
    EXPECT_EQ(terrainFactory(2), first);
    EXPECT_EQ(first->refCount(), 1u);
    ASSERT_TRUE(installTerrainFactory(2, first)); // the same factory: no change
    EXPECT_EQ(first->refCount(), 1u);
    ASSERT_TRUE(installTerrainFactory(2, second));
    EXPECT_EQ(destroyed, 1); // the slot held the last reference of the first
    EXPECT_EQ(second->refCount(), 1u);
    EXPECT_FALSE(installTerrainFactory(kTerrainFactorySlotCount, second));
    EXPECT_EQ(terrainFactory(kTerrainFactorySlotCount), nullptr);
    clearTerrainFactories();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(terrainFactory(2), nullptr);
}
