// Index values that arrive from the server: a client bus index list entered through
// ClientBusTable::registerBus, single-bus indexes through findOrCreateSingleBus, and networked
// event deliveries by connection index. The input is a list of little-endian 32-bit words: the
// first is the bus count (at most 64), the rest serve as the index list and then as connection
// indexes.
#include "Engine/Core/Memory/EngineHeap.h"
#include "Engine/Entity/BusTables.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace km;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::vector<int32_t> words(size / 4);
    if (!words.empty())
        std::memcpy(words.data(), bytes, words.size() * 4);
    if (words.empty())
        return 0;
    TypeInfo::initializeAll();
    EntityOwner* owner =
        EntityOwner::create("fuzz", nullptr, &g_defaultAllocator, &g_defaultAllocator, 0);
    auto* busData = static_cast<EntityBusData*>(
        EntityBusData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    busData->addRef();
    auto* data = static_cast<EntityData*>(
        EntityData::s_typeInfo.createInstance(true, false, nullptr, nullptr));
    data->addRef();
    EventConnection connection;
    connection.m_source.reset(data);
    connection.m_target.reset(data);
    connection.m_targetType = EventConnectionTargetType_ClientAndServer;
    busData->m_eventConnections.pushBack(connection);

    ClientBusTable& table = ClientBusTable::instance();
    table.clear();
    table.prepare();
    const uint32_t busCount = uint32_t(words[0]) % 65;
    const int32_t* list = words.data() + 1;
    const uint32_t listCount = uint32_t(words.size() - 1);
    int32_t position = int32_t(listCount) - 1;
    std::vector<EntityBus*> buses;
    for (uint32_t i = 0; i < busCount; ++i)
    {
        EntityBus* bus =
            EntityBus::createFor(owner, buses.empty() ? nullptr : buses[0], nullptr, busData);
        bus->addRef();
        buses.push_back(bus);
        table.registerBus(bus, list, listCount, &position);
        if ((i & 3) == 3)
            table.markCreationDone();
    }
    EntityEvent event(0);
    for (uint32_t i = 0; i < listCount && !buses.empty(); ++i)
    {
        buses[i % buses.size()]->deliverByConnectionIndex(uint32_t(list[i]), event);
        if (i < 8)
        {
            EntityBus* single =
                table.findOrCreateSingleBus(owner, buses[0], data, list[i] % 0x2000000);
            single->addRef();
            buses.push_back(single);
        }
    }
    for (size_t i = buses.size(); i-- > 0;)
        EntityBus::release(buses[i]);
    table.clear();
    data->release();
    busData->release();
    owner->release();
    return 0;
}
