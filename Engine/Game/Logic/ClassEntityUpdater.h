// One updater per entity class, realm and pass: the started entities of the class, each updated
// once per run of the pass through the class's own update. An updater is made on the first start
// in a (realm, pass) that has none and queued for registration; its table entry is emptied when
// the realm's level is torn down (the next level makes a new one). Adds and removes are queued
// and applied at the start of the next run, in the order they were made.
#pragma once

#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/EntityUpdater.h"

#include <cstdint>
#include <new>

namespace km
{

template <class E> class ClassEntityUpdater final : public EntityListUpdater
{
public:
    using EntityListUpdater::EntityListUpdater;

    // The updater in *slot, made when the slot is empty; null when it cannot be allocated (the
    // slot then stays empty and the entity is not registered).
    static EntityListUpdater* ensure(EntityListUpdater** slot, const char* name, uint32_t kind,
                                     int32_t realm, int32_t pass)
    {
        if (*slot == nullptr)
            if (void* memory = g_defaultAllocator.alloc(sizeof(ClassEntityUpdater), 16))
                *slot = new (memory) ClassEntityUpdater(name, kind, realm, pass, slot);
        return *slot;
    }

protected:
    void updateEntity(Entity* entity, const UpdateInfo& info) override
    {
        static_cast<E*>(entity)->update(info);
    }
};

} // namespace km
