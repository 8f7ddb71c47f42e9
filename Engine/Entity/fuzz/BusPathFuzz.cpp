// Bus identity records from the server: the input is read as a bus path record and then as a bus
// index list record, against a client table holding a root bus and a registry that knows one
// blueprint (blueprint id 1), one placing reference object (id 1) and one single-bus object
// (id 2), with the blueprint's owner registered.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/BusNetworkIdentity.h"
#include "Engine/Entity/BusTables.h"
#include "Engine/Entity/EntityWorld.h"

#include <cstddef>
#include <cstdint>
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

template <class T> T* make()
{
    T* object = static_cast<T*>(T::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    object->addRef();
    return object;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > 4096)
        return 0;
    TypeInfo::initializeAll();
    NetworkIdRegistry registry;
    registry.acquire();
    EntityOwner* owner =
        EntityOwner::create("fuzz", nullptr, &g_defaultAllocator, &g_defaultAllocator, 0);
    auto* rootData = make<EntityBusData>();
    auto* blueprint = make<ObjectBlueprint>();
    auto* placing = make<ReferenceObjectData>();
    placing->m_blueprint.reset(blueprint);
    auto* single = make<ReferenceObjectData>();
    auto* sub = make<RegistryContainer>();
    sub->m_blueprintRegistry.pushBack(blueprint);
    sub->m_referenceObjectRegistry.pushBack(placing);
    sub->m_referenceObjectRegistry.pushBack(single);
    registry.registerSubWorld(sub, 3);
    ClientBusTable& table = ClientBusTable::instance();
    table.clear();
    table.registerOwner(blueprint, owner);
    {
        EntityBusRef root;
        root.assign(EntityBus::createFor(owner, nullptr, nullptr, rootData));
        table.registerBus(root.get(), nullptr, 0, nullptr);
        const NetworkIdCodec codec = NetworkIdCodec::from(registry);
        FuzzIn in(bytes, size);
        GhostStreamReader reader(&in);
        {
            EntityBusRef held;
            EntityBus* bus = BusPath::read(reader, codec, table, held);
            if (bus != held.get())
                __builtin_trap();
        }
        std::vector<int32_t> indexes(BusIndexList::kMaxCount);
        const uint32_t count = BusIndexList::read(reader, table, indexes.data());
        for (uint32_t i = 0; i < count; ++i)
            if (indexes[i] != 0 && !table.acceptsNetworkIndex(uint32_t(indexes[i])))
                __builtin_trap();
        if (table.size() > 10000 + ClientBusTable::kMaxNetworkGrowth)
            __builtin_trap();
    }
    table.unregisterOwner(blueprint);
    table.clear();
    for (DataContainer* d : {(DataContainer*)sub, (DataContainer*)single, (DataContainer*)placing,
                             (DataContainer*)blueprint, (DataContainer*)rootData})
        d->release();
    owner->release();
    registry.release();
    return 0;
}
