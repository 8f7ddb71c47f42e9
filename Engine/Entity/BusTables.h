// The realms' tables of bus index values. The server hands index values out (from 1) and takes
// them back only after a delay of 150 ticks; the client keeps a table from index value to its own
// bus, filled in the server's creation order or from the index values the server sends. Each
// table is used only by its realm's thread.
#pragma once

#include "Engine/Core/Container/ContainerAllocator.h"
#include "External/Qv/qvstl/FixedPool.h"
#include "External/Qv/qvstl/HashMap.h"
#include "External/Qv/qvstl/List.h"
#include "External/Qv/qvstl/Vector.h"

#include <cstdint>

namespace km
{

class DataContainer;
class EntityBus;
class EntityOwner;
class GameObjectData;
class SingleEntityBus;

class ClientBusTable
{
public:
    static constexpr uint32_t kMaximumIndex = 0xffffff;

    static ClientBusTable& instance();

    // Level load: maximum index 0xffffff, room for 10,000 entries.
    void prepare();
    void markCreationDone() { m_creationDone = true; }
    bool creationDone() const { return m_creationDone; }
    // Level tear-down: empties the table and clears the creation-done flag.
    void clear();

    // Enters a bus. With a list, the entry at position is taken and position moves one entry
    // towards the list's start: -1 leaves the bus out, another non-zero value is its index. A
    // position outside the list counts as a list entry of 0. Without an index from the list the
    // bus is appended while the level is being created and stays unindexed afterwards.
    void registerBus(EntityBus* bus, const int32_t* indexList, uint32_t listCount,
                     int32_t* position);
    // Index -1: a new unindexed single bus. Otherwise the bus at that index when it has the same
    // parent and owner and no network id, else a new single bus stored there.
    EntityBus* findOrCreateSingleBus(EntityOwner* owner, EntityBus* parent, GameObjectData* data,
                                     int32_t index);
    // The entry of a destroyed bus.
    void clearEntry(uint32_t index);

    void registerOwner(DataContainer* dataObject, EntityOwner* owner);
    void unregisterOwner(DataContainer* dataObject);
    EntityOwner* findOwner(DataContainer* dataObject) const;

    EntityBus* busAt(uint32_t index) const;
    // Stores bus at index, growing the table; a bus it replaces loses its index (bits 0-29), so
    // that its destruction leaves the entry alone.
    void replaceEntry(uint32_t index, EntityBus* bus);
    // Index values read from the network may name entries up to this far past the table's
    // current end (or past 10,000, the room a level reserves): a hostile value must not make the
    // table grow to the maximum index.
    static constexpr uint32_t kMaxNetworkGrowth = 65536;
    bool acceptsNetworkIndex(uint32_t index) const
    {
        const uint32_t base = size() > 10000 ? size() : 10000;
        return index >= 1 && index <= kMaximumIndex && index <= base + kMaxNetworkGrowth;
    }
    uint32_t size() const { return uint32_t(m_buses.size()); }
    EntityBus* rootBus() const { return m_root; }
    uint32_t maximumIndex() const { return m_maximumIndex; }

private:
    void storeAt(uint32_t index, EntityBus* bus);

    qvstl::vector<EntityBus*, ContainerAllocator> m_buses;
    uint32_t m_maximumIndex = 0;
    bool m_creationDone = false;
    EntityBus* m_root = nullptr;
    qvstl::hash_map<DataContainer*, EntityOwner*, qvstl::hash<DataContainer*>,
                    std::equal_to<DataContainer*>, ContainerAllocator>
        m_owners;
};

class ServerBusIndexAllocator
{
public:
    static constexpr uint32_t kMaximumIndex = 0xffffff;
    // A freed index is reused once it is at least this many ticks old.
    static constexpr uint32_t kReuseDelay = 150;

    static ServerBusIndexAllocator& instance();

    // Empties the freed list; highest index, tick and maximum 0; no root bus.
    void reset();
    void setMaximumIndex() { m_maximumIndex = kMaximumIndex; }
    void setMaximumIndex(uint32_t maximum) { m_maximumIndex = maximum; }
    void tick() { ++m_tick; }

    // Gives the bus its index, counted from 1; 0 (unindexed) when every index is live. Answers
    // the index.
    uint32_t assignIndex(EntityBus* bus);
    // A destroyed bus's index goes to the freed list with the current tick.
    void releaseIndex(uint32_t index);
    SingleEntityBus* createSingleBus(EntityOwner* owner, EntityBus* parent, GameObjectData* data);

    uint32_t highestIndex() const { return m_highest; }
    uint32_t freedCount() const;
    EntityBus* rootBus() const { return m_root; }
    uint32_t currentTick() const { return m_tick; }

private:
    struct Freed
    {
        uint32_t index;
        uint32_t tick;
    };
    static constexpr size_t kNodeSize = sizeof(qvstl::ListNode<Freed>);
    using NodeAllocator =
        qvstl::FixedNodeAllocator<kNodeSize, 8192 / kNodeSize, alignof(qvstl::ListNode<Freed>),
                                  true, ContainerAllocator>;

    uint32_t m_highest = 0;
    uint32_t m_maximumIndex = 0;
    uint32_t m_tick = 0;
    qvstl::list<Freed, NodeAllocator> m_freed;
    EntityBus* m_root = nullptr;
};

} // namespace km
