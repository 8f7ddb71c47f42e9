// Ghost stream input for the logic entities that restore their state from one: the first byte
// picks the class (delay, random delay, bool, int, float), the rest is the stream their init or
// onCreate reads (state byte, timers and events; or the value).
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/GhostStream.h"
#include "Engine/Entity/Logic/EventLogicEntities.h"
#include "Engine/Entity/Logic/ValueLogicEntities.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

using namespace km;

namespace
{

struct FuzzIn : GhostInStream
{
    FuzzIn(const uint8_t* bytes, size_t size) : memory(bytes, bytes + size)
    {
        memory.resize(memory.size() + 8);
        m_bits.attachWords(memory.data(), uint32_t(size * 8));
    }
    std::vector<uint8_t> memory;
};

template <class E, class D> void restore(EntityBus* bus, GhostStreamReader& reader, bool onCreate)
{
    D* data = static_cast<D*>(D::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    data->addRef();
    EntityCreationInfo info;
    info.bus = bus;
    info.hasBus = 1;
    if (onCreate)
        info.ghostReader = &reader;
    void* memory = g_defaultAllocator.alloc(sizeof(E), 16);
    E* entity = new (memory) E(info, data);
    entity->onCreate(info);
    EntityInitInfo init;
    init.ghostReader = onCreate ? nullptr : &reader;
    entity->init(init);
    // Run the restored timers once, then destroy the entity (cancelling what is left).
    for (auto kind : {DelayTimerUpdater::Kind_Delay, DelayTimerUpdater::Kind_RandomDelay})
        if (DelayTimerUpdater* updater = DelayTimerUpdater::find(0, kind))
        {
            UpdateInfo step;
            step.deltaTime = 0.5f;
            updater->update(step, 0);
        }
    Entity::destroy(entity);
    data->release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    TypeInfo::initializeAll();
    EntityOwner* owner =
        EntityOwner::create("fuzz", nullptr, &g_defaultAllocator, &g_defaultAllocator, 0);
    auto* busData = static_cast<EntityBusData*>(
        EntityBusData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    busData->addRef();
    {
        EntityBusRef bus;
        bus.assign(EntityBus::create(owner, nullptr, nullptr, busData, busData->getType()));
        FuzzIn in(bytes + 1, size - 1);
        GhostStreamReader reader(&in);
        switch (bytes[0] % 5)
        {
        case 0:
            restore<DelayEntity, DelayEntityData>(bus.get(), reader, false);
            break;
        case 1:
            restore<RandomDelayEntity, RandomDelayEntityData>(bus.get(), reader, false);
            break;
        case 2:
            restore<BoolEntity, BoolEntityData>(bus.get(), reader, true);
            break;
        case 3:
            restore<IntEntity, IntEntityData>(bus.get(), reader, true);
            break;
        default:
            restore<FloatEntity, FloatEntityData>(bus.get(), reader, true);
            break;
        }
    }
    busData->release();
    owner->release();
    return 0;
}
