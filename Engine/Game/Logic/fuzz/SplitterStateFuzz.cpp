// The event splitter's saved state from a ghost stream: the first byte sets RunOnce, the rest is
// the stream its init reads (one bit, or nothing when the input is short). The restored splitter
// then receives two events.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/GhostStream.h"
#include "Engine/Game/Logic/GateEntities.h"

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
    void* objectForId(uint32_t) override { return nullptr; }
    std::vector<uint8_t> memory;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 1 || size > 256)
        return 0;
    TypeInfo::initializeAll();
    EntityOwner* owner =
        EntityOwner::create("fuzz", nullptr, &g_defaultAllocator, &g_defaultAllocator, 0);
    auto* busData = static_cast<EntityBusData*>(
        EntityBusData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    busData->addRef();
    auto* data = static_cast<EventSplitterEntityData*>(
        EventSplitterEntityData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    data->addRef();
    data->m_runOnce = (bytes[0] & 1) != 0;
    {
        EntityBusRef bus;
        bus.assign(EntityBus::create(owner, nullptr, nullptr, busData, busData->getType()));
        FuzzIn in(bytes + 1, size - 1);
        GhostStreamReader reader(&in);
        EntityCreationInfo info;
        info.bus = bus.get();
        info.hasBus = 1;
        void* memory = g_defaultAllocator.alloc(sizeof(EventSplitterEntity), 16);
        auto* splitter = new (memory) EventSplitterEntity(info, data);
        splitter->onCreate(info);
        EntityInitInfo init;
        init.ghostReader = &reader;
        splitter->init(init);
        const bool restored = splitter->hasFired();
        EntityEvent event(1);
        splitter->onEvent(event);
        splitter->onEvent(event);
        if (!splitter->hasFired() || event.m_id != 1 || (size == 1 && restored))
            __builtin_trap();
        Entity::destroy(splitter);
    }
    data->release();
    busData->release();
    owner->release();
    return 0;
}
