#include "Engine/Render/Terrain/TerrainObjectFactory.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Core/Thread/Sync.h"

#include <new>

namespace km
{

namespace
{

CriticalSection& slotLock()
{
    static CriticalSection s_lock;
    return s_lock;
}

TerrainObjectFactory* s_slots[kTerrainFactorySlotCount] = {};
std::atomic<bool> s_serverMode{false};

} // namespace

void TerrainObjectFactory::release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        destroy();
}

TerrainObject* NullTerrainObjectFactory::create(Allocator& allocator)
{
    void* block = allocator.alloc(sizeof(NullTerrainObject), 16);
    if (!block)
        return nullptr;
    auto* object = new (block) NullTerrainObject();
    object->m_serverMode = serverMode();
    return object;
}

void destroyTerrainObject(Allocator& allocator, TerrainObject* object)
{
    if (!object)
        return;
    object->~TerrainObject();
    allocator.free(object);
}

bool installTerrainFactory(uint32_t slot, TerrainObjectFactory* factory)
{
    if (slot >= kTerrainFactorySlotCount)
        return false;
    TerrainObjectFactory* previous = nullptr;
    {
        ScopedLock scope(slotLock());
        previous = s_slots[slot];
        if (previous == factory)
            return true;
        s_slots[slot] = factory;
        if (factory)
            factory->addRef();
    }
    if (previous)
        previous->release();
    return true;
}

TerrainObjectFactory* terrainFactory(uint32_t slot)
{
    if (slot >= kTerrainFactorySlotCount)
        return nullptr;
    ScopedLock scope(slotLock());
    return s_slots[slot];
}

void clearTerrainFactories()
{
    for (uint32_t slot = 0; slot < kTerrainFactorySlotCount; ++slot)
        installTerrainFactory(slot, nullptr);
}

void setTerrainServerMode(bool serverMode)
{
    s_serverMode.store(serverMode);
}
bool terrainServerMode()
{
    return s_serverMode.load();
}

} // namespace km
