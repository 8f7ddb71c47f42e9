// The load-grid resource provider: its registration with the resource manager and grids made
// from streams, which go back to their allocator with the last reference.
#include "LoadGridBuilder.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Core/Stream/MemoryStreams.h"
#include "Engine/Core/Text/TextUtil.h"
#include "Engine/Game/Streaming/LoadGridResource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace km;
using km::test::LoadGridBuilder;

namespace
{

class CountingHeap final : public Allocator
{
public:
    CountingHeap() : Allocator(0) {}
    void* allocRaw(uint32_t size, uint32_t alignment) override
    {
        ++allocations;
        return g_defaultAllocator.allocRaw(size, alignment);
    }
    void freeRaw(void* block, uint32_t size) override
    {
        ++frees;
        g_defaultAllocator.freeRaw(block, size);
    }
    int allocations = 0, frees = 0;
};

std::vector<uint8_t> oneCellGrid()
{
    LoadGridBuilder b;
    b.addEntry(0, "Harbour", 0, nullptr);
    b.addList({{0, true, true}});
    b.header[LoadGridResource::WidthInBlocks] = 1;
    b.header[LoadGridResource::DepthInBlocks] = 1;
    b.blocks = {0};
    b.cells = {0};
    return b.build();
}

} // namespace

TEST(LoadGridLoader, RegistersOneTypeWithoutScatteredReads)
{
    LoadGridLoader loader;
    uint32_t count = 0;
    const ResourceTypeRecord* types = loader.typeTable(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(types[0].type, &LoadGridResource::s_typeInfo);
    EXPECT_EQ(types[0].name, nullptr);

    ResourceManager manager(nullptr, "test");
    manager.registerNamedResources(&loader);
    uint32_t scatter = 7, word2 = 7, parts = 7;
    EXPECT_EQ(
        manager.findResourceType(hashStringNoCase("LoadGridResource"), &scatter, &word2, &parts),
        &loader);
    EXPECT_EQ(scatter, 0u);
    EXPECT_EQ(word2, 0u);
    EXPECT_EQ(parts, 1u); // a part count of 0 counts as 1
    EXPECT_EQ(manager.providerOfType("LoadGridResource"), &loader);
    manager.unregisterNamedResources(&loader);
    EXPECT_EQ(manager.findResourceType(hashStringNoCase("LoadGridResource")), nullptr);
}

TEST(LoadGridLoader, PassesAreDoneAtOnce)
{
    LoadGridLoader loader;
    std::atomic<int32_t> outstanding{1};
    ProviderRequest request;
    request.operation = 2;
    request.outstanding = &outstanding;
    loader.post(request);
    EXPECT_EQ(outstanding.load(), 0);
}

TEST(LoadGridLoader, MakesAGridFromAStreamThatTheLastReleaseFrees)
{
    CountingHeap heap;
    LoadGridLoader loader;
    const std::vector<uint8_t> bytes = oneCellGrid();
    MemoryInBuffer in(bytes.data(), bytes.size(), "grid");
    ResourceObject* object = loader.createFromStream(&heap, hashStringNoCase("LoadGridResource"),
                                                     "Levels/Grid", nullptr, in, nullptr);
    ASSERT_NE(object, nullptr);
    auto* grid = static_cast<LoadGridResource*>(object);
    EXPECT_EQ(grid->getType(), &LoadGridResource::s_typeInfo);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grid) % 16, 0u);
    EXPECT_EQ(grid->refCount(), 0u);
    EXPECT_TRUE(grid->isLoaded());
    EXPECT_EQ(grid->findCellList(0.5f, 0.5f), 0);
    EXPECT_EQ(heap.allocations, 2); // the object and its block
    grid->addRef();
    grid->addRef();
    grid->release();
    EXPECT_EQ(heap.frees, 0);
    grid->release();
    EXPECT_EQ(heap.frees, 2);
}

TEST(LoadGridLoader, RefusesACutStreamAndKeepsNothing)
{
    const std::vector<uint8_t> bytes = oneCellGrid();
    for (size_t cut : {size_t(0), size_t(40), size_t(kLoadGridHeaderSize), bytes.size() - 1})
    {
        SCOPED_TRACE(cut);
        CountingHeap heap;
        LoadGridLoader loader;
        MemoryInBuffer in(bytes.data(), cut, "grid");
        EXPECT_EQ(loader.createFromStream(&heap, 0, "cut", nullptr, in, nullptr), nullptr);
        EXPECT_EQ(heap.allocations, heap.frees);
    }
    LoadGridLoader loader;
    MemoryInBuffer in(bytes.data(), bytes.size(), "grid");
    EXPECT_EQ(loader.createFromStream(nullptr, 0, "none", nullptr, in, nullptr), nullptr);
}
