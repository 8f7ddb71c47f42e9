#include "Engine/Game/Application/ResourceProviders.h"

#include "Engine/Core/Attrib/Resource/AttribResource.h"
#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Resource/ResourceManager.h"
#include "Engine/Game/Streaming/LoadGridResource.h"
#include "Engine/Physics/World/PhysicsResources.h"
#include "Engine/Render/Terrain/TerrainObjectFactory.h"

#include <new>

namespace km
{

// ---- RawFileData ------------------------------------------------------------------------------

RawFileData* RawFileData::create(Allocator& allocator, void* buffer, uint32_t size)
{
    void* block = allocator.alloc(sizeof(RawFileData), 16);
    if (!block)
        return nullptr;
    return new (block) RawFileData(allocator, buffer, size);
}

void RawFileData::addRef()
{
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void RawFileData::release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    Allocator* allocator = m_allocator;
    if (m_buffer)
        allocator->free(m_buffer);
    this->~RawFileData();
    allocator->free(this);
}

void RawFileDataProvider::post(const ProviderRequest& request)
{
    // Raw files take no part in the compartments' passes.
    if (request.outstanding)
        request.outstanding->fetch_sub(1);
}

const ResourceTypeRecord* RawFileDataProvider::typeTable(uint32_t* count)
{
    static const ResourceTypeRecord s_types[1] = {{nullptr, "RawFileData", 0, 0, 0}};
    if (count)
        *count = 1;
    return s_types;
}

uint32_t RawFileDataProvider::fillReadItems(const ResourceBatch& batch, ResourceReadItem* items,
                                            uint32_t room)
{
    const uint32_t count = batch.count < room ? batch.count : room;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t size = batch.sizes ? batch.sizes[i] : 0;
        const uint64_t rounded = (uint64_t(size) + 15u) & ~uint64_t(15);
        void* buffer = nullptr;
        if (batch.allocator && rounded <= 0xFFFFFFF0ull)
            buffer = batch.allocator->alloc(uint32_t(rounded == 0 ? 16 : rounded), 16);
        items[i].entry = buffer ? i : (i | kSkipReadItem);
        items[i].offset = 0;
        items[i].size = size;
        items[i].destination = buffer;
    }
    return count;
}

void RawFileDataProvider::finish(const ResourceBatch& batch, const ResourceReadItem* items,
                                 uint32_t itemCount, ResourceHandle* const*, ResourceObject** out)
{
    for (uint32_t i = 0; i < itemCount; ++i)
    {
        const uint32_t index = items[i].entry & ~kSkipReadItem;
        if (index >= batch.count)
            continue;
        RawFileData* object = nullptr;
        if (!(items[i].entry & kSkipReadItem) && batch.allocator)
        {
            object = RawFileData::create(*batch.allocator, items[i].destination, items[i].size);
            if (!object && items[i].destination)
                batch.allocator->free(items[i].destination);
        }
        out[index] = object;
    }
}

// ---- Registration -----------------------------------------------------------------------------

void ResourceManagerRegistrar::registerProvider(ResourceProvider& provider)
{
    if (ResourceManager* manager = ResourceManager::instance())
        manager->registerNamedResources(&provider);
}

void ResourceManagerRegistrar::registerLoader(StreamLoaderBase& loader)
{
    if (ResourceManager* manager = ResourceManager::instance())
        manager->registerNamedResources(loader);
}

GameResourceProviders::GameResourceProviders()
    : m_physicsData(new HavokPhysicsDataLoader()), m_ragdolls(new RagdollResourceLoader()),
      m_rawFileData(new RawFileDataProvider()), m_attributes(new Attrib::AttribProvider()),
      m_loadGrids(new LoadGridLoader())
{
}

GameResourceProviders::~GameResourceProviders()
{
    if (ResourceManager* manager = ResourceManager::instance())
    {
        manager->unregisterNamedResources(m_physicsData);
        manager->unregisterNamedResources(m_ragdolls);
        manager->unregisterNamedResources(m_rawFileData);
        manager->unregisterNamedResources(*m_attributes);
        manager->unregisterNamedResources(m_loadGrids);
    }
    delete m_loadGrids;
    delete m_attributes;
    delete m_rawFileData;
    delete m_ragdolls;
    delete m_physicsData;
}

void GameResourceProviders::registerAll(ResourceProviderRegistrar& registrar)
{
    registrar.registerProvider(*m_physicsData);
    registrar.registerProvider(*m_ragdolls);
    registrar.registerProvider(*m_rawFileData);
    registrar.registerLoader(*m_attributes);
    registrar.registerProvider(*m_loadGrids);

    setTerrainServerMode(false);
    for (uint32_t slot = 0; slot < kTerrainFactorySlotCount; ++slot)
        installTerrainFactory(slot, new NullTerrainObjectFactory(terrainServerMode()));
}

void GameResourceProviders::releaseTerrainFactories()
{
    clearTerrainFactories();
}

} // namespace km
