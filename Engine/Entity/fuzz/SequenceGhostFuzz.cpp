// The sequence entity's ghost init reader: the first byte shapes the sequence data (looping,
// start and end times, events), the rest is the ghost stream the entity reads its state, time
// and external-time bit from; a playing result is stepped once.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Core/Reflection/TypeInfo.h"
#include "Engine/Entity/GhostStream.h"
#include "Engine/Entity/SequenceEntity.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 1 || size > 1024)
        return 0;
    TypeInfo::initializeAll();
    auto* data = static_cast<SequenceEntityData*>(
        SequenceEntityData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    data->addRef();
    const uint8_t shape = bytes[0];
    data->m_looping = (shape & 1) != 0;
    data->m_sequenceStartTime = (shape & 2) ? 1000 : 0;
    data->m_sequenceLength = (shape & 4) ? 0 : ((shape & 8) ? 1000 : 5000);
    for (int32_t i = 0; i < int32_t(shape >> 4); ++i)
    {
        SequenceEventData e;
        e.m_event.m_id = i + 1;
        e.m_time = i * 700;
        data->m_events.pushBack(e);
    }
    EntityCreationInfo info;
    void* memory = g_defaultAllocator.alloc(sizeof(SequenceEntity), 16);
    auto* entity = new (memory) SequenceEntity(info, data, &g_defaultAllocator);
    entity->onCreate(info);
    FuzzIn in(bytes + 1, size - 1);
    GhostStreamReader reader(&in);
    EntityInitInfo init;
    init.ghostReader = &reader;
    entity->init(init);
    if (entity->state() == SequenceState_Playing)
        entity->seekPlaying(entity->currentTime() + 0.5f);
    EntityDeinitInfo deinit;
    entity->deinit(deinit);
    SequenceUpdater* updater = entity->updater();
    Entity::destroy(entity);
    if (updater != nullptr)
        updater->applyPendingOps();
    data->release();
    return 0;
}
