// The client bus table and the server bus index allocator.
#include "Engine/Entity/BusTables.h"

#include "Engine/Core/Memory/Allocator.h"
#include "Engine/Entity/EntityBus.h"
#include "Engine/Entity/EntityWorld.h"

#include <new>

namespace km
{

namespace
{

SingleEntityBus* newSingleBus(EntityOwner* owner, EntityBus* parent, GameObjectData* data)
{
    void* memory = owner->allocator()->alloc(sizeof(SingleEntityBus), 16);
    return memory ? new (memory) SingleEntityBus(owner, parent, data) : nullptr;
}

} // namespace

// ---- Client ------------------------------------------------------------------------------------

ClientBusTable& ClientBusTable::instance()
{
    static ClientBusTable s_table;
    return s_table;
}

void ClientBusTable::prepare()
{
    m_maximumIndex = kMaximumIndex;
    m_buses.reserve(10000);
}

void ClientBusTable::clear()
{
    m_buses.clear();
    m_creationDone = false;
    m_root = nullptr;
}

void ClientBusTable::storeAt(uint32_t index, EntityBus* bus)
{
    if (m_buses.size() < index)
        m_buses.resize(index, nullptr);
    m_buses[index - 1] = bus;
}

EntityBus* ClientBusTable::busAt(uint32_t index) const
{
    return index != 0 && index <= m_buses.size() ? m_buses[index - 1] : nullptr;
}

void ClientBusTable::registerBus(EntityBus* bus, const int32_t* indexList, uint32_t listCount,
                                 int32_t* position)
{
    if (!bus->parent())
        m_root = bus;
    if (indexList && position)
    {
        // Index values come from the server: a position or value outside the list's or the
        // table's range counts as no index.
        int32_t index = 0;
        if (*position >= 0 && uint32_t(*position) < listCount)
            index = indexList[*position];
        --*position;
        if (index == -1)
            return;
        if (index > 0 && uint32_t(index) <= kMaximumIndex)
        {
            storeAt(uint32_t(index), bus);
            bus->setIndex(uint32_t(index));
            return;
        }
    }
    if (m_creationDone)
    {
        bus->setIndex(0);
        return;
    }
    m_buses.push_back(bus);
    bus->setIndex(uint32_t(m_buses.size()));
}

EntityBus* ClientBusTable::findOrCreateSingleBus(EntityOwner* owner, EntityBus* parent,
                                                 GameObjectData* data, int32_t index)
{
    if (index <= 0 || uint32_t(index) > kMaximumIndex)
        return newSingleBus(owner, parent, data);
    EntityBus* existing = busAt(uint32_t(index));
    if (existing && existing->parent() == parent && existing->networkId() == 0 &&
        existing->owner() == owner)
        return existing;
    SingleEntityBus* bus = newSingleBus(owner, parent, data);
    if (!bus)
        return nullptr;
    // The replaced bus no longer owns the entry: its destruction must not clear it.
    if (existing)
        existing->setIndex(0);
    storeAt(uint32_t(index), bus);
    bus->setIndex(uint32_t(index));
    return bus;
}

void ClientBusTable::replaceEntry(uint32_t index, EntityBus* bus)
{
    if (index == 0)
        return;
    EntityBus* existing = busAt(index);
    if (existing && existing != bus)
        existing->setIndex(0);
    storeAt(index, bus);
    bus->setIndex(index);
}

void ClientBusTable::clearEntry(uint32_t index)
{
    if (index != 0 && index <= m_buses.size())
        m_buses[index - 1] = nullptr;
}

void ClientBusTable::registerOwner(DataContainer* dataObject, EntityOwner* owner)
{
    if (dataObject)
        m_owners[dataObject] = owner;
}

void ClientBusTable::unregisterOwner(DataContainer* dataObject)
{
    auto it = m_owners.find(dataObject);
    if (it != m_owners.end())
        m_owners.erase(it);
}

EntityOwner* ClientBusTable::findOwner(DataContainer* dataObject) const
{
    auto it = m_owners.find(dataObject);
    return it != m_owners.end() ? it->second : nullptr;
}

// ---- Server ------------------------------------------------------------------------------------

ServerBusIndexAllocator& ServerBusIndexAllocator::instance()
{
    static ServerBusIndexAllocator s_allocator;
    return s_allocator;
}

void ServerBusIndexAllocator::reset()
{
    m_freed.clear();
    m_highest = 0;
    m_tick = 0;
    m_maximumIndex = 0;
    m_root = nullptr;
}

uint32_t ServerBusIndexAllocator::freedCount() const
{
    return uint32_t(m_freed.size());
}

uint32_t ServerBusIndexAllocator::assignIndex(EntityBus* bus)
{
    if (!bus->parent())
        m_root = bus;
    uint32_t index = 0;
    // An index is reused once it is at least kReuseDelay ticks old.
    const bool oldEnough = !m_freed.empty() && m_tick - m_freed.front().tick >= kReuseDelay;
    if (oldEnough)
    {
        index = m_freed.front().index;
        m_freed.pop_front();
    }
    else if (m_highest < m_maximumIndex)
        index = ++m_highest;
    else if (!m_freed.empty())
    {
        index = m_freed.front().index;
        m_freed.pop_front();
    }
    // Otherwise every index is live: the bus stays unindexed (0) rather than share one.
    bus->setIndex(index);
    return index;
}

void ServerBusIndexAllocator::releaseIndex(uint32_t index)
{
    if (index != 0)
        m_freed.push_back(Freed{index, m_tick});
}

SingleEntityBus* ServerBusIndexAllocator::createSingleBus(EntityOwner* owner, EntityBus* parent,
                                                          GameObjectData* data)
{
    SingleEntityBus* bus = newSingleBus(owner, parent, data);
    if (bus)
        assignIndex(bus);
    return bus;
}

} // namespace km
